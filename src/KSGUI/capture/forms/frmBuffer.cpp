/*
 * Lets the user set the size of the capture buffer, whether capture wraps over old images, when
 * calculations run and which folder holds the buffer. The controls keep no state of their own:
 * each user event goes to the presenter, and Mirror then copies the presenter's values back into
 * the controls. The constructor therefore loads the presenter first and calls Mirror once
 * everything is built. The loading_ flag is shared by Mirror and the handlers, so that filling the
 * controls is not taken for user input.
 */
#include "capture/forms/frmBuffer.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/forms/CommandButtons.h"
#include "core/forms/FormHelpers.h"

namespace forms {

frmBuffer::frmBuffer(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Capture Buffer", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    presenter_.Load();
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* size = new wxStaticBoxSizer(wxVERTICAL, this, "Size");
    wxWindow* box = size->GetStaticBox();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(box, wxID_ANY, "Maximum number of samples to capture:"), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    txtBufferMax_ = new wxTextCtrl(box, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(60, -1)));
    txtBufferMax_->SetMaxLength(BufferDialog::kSizeMaxLength);
    row->Add(txtBufferMax_);
    size->Add(row, 0, wxALL, FromDIP(4));
    auto* bar = new wxBoxSizer(wxHORIZONTAL);
    lblBufferMaxMin_ = new wxStaticText(box, wxID_ANY, "");
    hsbBufferMax_ = new wxScrollBar(box, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(220, -1)), wxSB_HORIZONTAL);
    lblBufferMaxMax_ = new wxStaticText(box, wxID_ANY, "");
    bar->Add(lblBufferMaxMin_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    bar->Add(hsbBufferMax_, 1);
    bar->Add(lblBufferMaxMax_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(4));
    size->Add(bar, 0, wxALL | wxEXPAND, FromDIP(4));
    chkBufferLoop_ = new wxCheckBox(box, wxID_ANY, "Capture continuously over old images");
    size->Add(chkBufferLoop_, 0, wxALL, FromDIP(4));
    top->Add(size, 0, wxALL | wxEXPAND, FromDIP(8));

    auto* calc = new wxBoxSizer(wxHORIZONTAL);
    calc->Add(new wxStaticText(this, wxID_ANY, "Do Calculations..."), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
              FromDIP(6));
    cboTrigDoCalc_ = new wxChoice(this, wxID_ANY);
    // The position in this list is the index exchanged through CalcClick and CalcIndex, so the
    // order of kCalcItems matters.
    for (const char* item : BufferDialog::kCalcItems) cboTrigDoCalc_->Append(item);
    calc->Add(cboTrigDoCalc_, 1);
    top->Add(calc, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));

    auto* location = new wxStaticBoxSizer(wxVERTICAL, this, "Location for image buffer:");
    auto* where = new wxBoxSizer(wxHORIZONTAL);
    txtFolder_ = new wxTextCtrl(location->GetStaticBox(), wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(260, -1)),
                                wxTE_READONLY);
    auto* browse = new wxButton(location->GetStaticBox(), wxID_ANY, "Browse...");
    where->Add(txtFolder_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    where->Add(browse, 0);
    location->Add(where, 0, wxALL | wxEXPAND, FromDIP(4));
    // The chooser opens at the presenter's current folder. Cancelling it leaves the presenter
    // untouched.
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        wxDirDialog chooser(this, "Location for image buffer:", FromUtf8(presenter_.Folder()),
                            wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (chooser.ShowModal() == wxID_OK) OnFolder(chooser.GetPath());
    });
    top->Add(location, 0, wxALL | wxEXPAND, FromDIP(8));

    // The buttons and the help and close keys share this one handler, so both routes pass through
    // OnCommand.
    const auto command = [this](int16_t i) { OnCommand(i); };
    top->Add(MakeCommandButtons(this, cmdCommand_, command), 0, wxALL | wxEXPAND, FromDIP(8));
    BindHelpKeyAndClose(this, command);

    // One movement of the bar can raise more than one of these events, so OnScroll may run
    // repeatedly for the same position.
    for (auto type : {wxEVT_SCROLL_CHANGED, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                      wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM})
        hsbBufferMax_->Bind(type, &frmBuffer::OnScroll, this);
    txtBufferMax_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        presenter_.FocusSize();
        // Selecting is put off until the focus event is over, because the native control may set
        // its own caret or selection while it handles the focus or the mouse click.
        CallAfter([this] { txtBufferMax_->SelectAll(); });
        e.Skip();
    });
    txtBufferMax_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        // The typed text is handed over only while the presenter still counts the box as focused.
        // Mirror then shows the size as the presenter holds it.
        if (presenter_.SizeHasFocus()) {
            presenter_.LeaveSize(ToUtf8(txtBufferMax_->GetValue()));
            Mirror();
        }
        // wxWidgets needs focus events skipped so that the native text control can finish its own
        // focus handling.
        e.Skip();
    });
    txtBufferMax_->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
        const int16_t code = FilterKeyCode(e);
        // Negative codes and dialog keys bypass the presenter and keep their default handling.
        if (code < 0 || IsDialogKey(code)) return e.Skip();
        int16_t key = code;
        presenter_.KeyPress(key);
        // The presenter may change key to 0, which swallows the keystroke. Any other result lets
        // the original event through, not a replaced character.
        if (key != 0) e.Skip();
    });
    chkBufferLoop_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (loading_) return;
        presenter_.WrapClick(e.IsChecked());
        Mirror();
    });
    cboTrigDoCalc_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        if (loading_) return;
        presenter_.CalcClick(int16_t(e.GetSelection()));
        Mirror();
    });

    Mirror();
    SetSizerAndFit(top);
    CentreOnParent();
}

void frmBuffer::ShowDialog(wxWindow* parent) {
    frmBuffer dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

// Copies the presenter's state into the controls. The bar starts at position 0, so with a minimum
// of 1, a maximum of 100 and a value of 30 it gets position 29 and range 100; with a thumb of 1,
// its last position, 99, stands for 100. ChangeValue is used for the text boxes because, unlike
// SetValue, it sends no text event.
void frmBuffer::Mirror() {
    loading_ = true;
    txtBufferMax_->ChangeValue(FromUtf8(presenter_.SizeText()));
    // The bar's positions count from 0; the sizes from its minimum.
    hsbBufferMax_->SetScrollbar(presenter_.ScrollValue() - presenter_.ScrollMin(), 1,
                                presenter_.ScrollMax() - presenter_.ScrollMin() + 1, presenter_.LargeChange());
    lblBufferMaxMin_->SetLabel(FromUtf8(presenter_.MinLabel()));
    lblBufferMaxMax_->SetLabel(FromUtf8(presenter_.MaxLabel()));
    chkBufferLoop_->SetValue(presenter_.WrapTicked());
    chkBufferLoop_->Enable(presenter_.WrapEnabled());
    cboTrigDoCalc_->SetSelection(presenter_.CalcIndex());
    txtFolder_->ChangeValue(FromUtf8(presenter_.Folder()));
    loading_ = false;
}

// Reverses the offset used in Mirror: position 29 with a minimum of 1 gives size 30. The sum is
// narrowed to int16_t, so sizes on the bar must stay within 32767.
void frmBuffer::OnScroll(wxScrollEvent& event) {
    if (loading_) return;
    presenter_.ScrollChange(int16_t(event.GetPosition() + presenter_.ScrollMin()));
    Mirror();
}

void frmBuffer::OnFolder(const wxString& path) {
    if (loading_) return;
    presenter_.ChooseFolder(ToUtf8(path));
    // A refused folder shows the previous one again.
    Mirror();
}

void frmBuffer::OnCommand(int16_t button) {
    // Moving the focus away first lets the size box's focus handler pass on what was typed. The
    // text is read afterwards, for the click itself.
    cmdCommand_[BufferDialog::OK]->SetFocus();
    presenter_.Click(button, ToUtf8(txtBufferMax_->GetValue()));
    if (presenter_.Closed()) {
        // EndModal is valid only for a dialog shown with ShowModal. Every button but OK that
        // closes the dialog returns wxID_CANCEL.
        if (IsModal()) EndModal(button == BufferDialog::OK ? wxID_OK : wxID_CANCEL);
        return;
    }
    Mirror();
}

}  // namespace forms
