/*
 * Shows one number in four ways (text box, spin button, scroll bar and labels) while a presenter
 * holds the value, its limits and the texts. Input takes a single path: a handler passes the event
 * to presenter_, then Mirror writes the presenter's state back into the widgets. The presenter is
 * loaded before any widget is filled, and loading_ is set while Mirror moves the controls so that
 * the scroll handlers ignore its changes. A button only asks the presenter; the window ends when
 * Closed then says so.
 */
#include "capture/forms/frmSampleNumber.h"

#include <wx/button.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/forms/CommandButtons.h"
#include "core/forms/FormHelpers.h"

namespace forms {

// The labels and the box start empty; the Mirror call near the end fills them. It must come before
// SetSizerAndFit, so that the window is measured with its real texts.
frmSampleNumber::frmSampleNumber(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Sample Number", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    presenter_.Load();
    auto* top = new wxBoxSizer(wxVERTICAL);
    lblDirections_ = new wxStaticText(this, wxID_ANY, "");
    top->Add(lblDirections_, 0, wxALL, FromDIP(8));

    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, "Sample Number");
    fraSampleNumber_ = frame->GetStaticBox();
    auto* entry = new wxBoxSizer(wxHORIZONTAL);
    txtSampleNumber_ = new wxTextCtrl(fraSampleNumber_, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(60, -1)));
    spnSampleNumber_ = new wxSpinButton(fraSampleNumber_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    entry->Add(txtSampleNumber_, 0, wxALIGN_CENTER_VERTICAL);
    entry->Add(spnSampleNumber_, 0, wxLEFT, FromDIP(2));
    frame->Add(entry, 0, wxALL, FromDIP(4));
    hsbSampleNumber_ =
        new wxScrollBar(fraSampleNumber_, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(240, -1)), wxSB_HORIZONTAL);
    frame->Add(hsbSampleNumber_, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(4));
    auto* ends = new wxBoxSizer(wxHORIZONTAL);
    lblMin_ = new wxStaticText(fraSampleNumber_, wxID_ANY, "");
    lblMax_ = new wxStaticText(fraSampleNumber_, wxID_ANY, "");
    ends->Add(lblMin_);
    ends->AddStretchSpacer();
    ends->Add(lblMax_);
    frame->Add(ends, 0, wxALL | wxEXPAND, FromDIP(4));
    top->Add(frame, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));

    // The buttons and the help key and close binding share this callable, so both end in
    // OnCommand.
    const auto command = [this](int16_t i) { OnCommand(i); };
    top->Add(MakeCommandButtons(this, cmdCommand_, command), 0, wxALL | wxEXPAND, FromDIP(8));
    BindHelpKeyAndClose(this, command);

    // The scroll bar counts from 0 and the presenter from ScrollMin, so the offset is added here
    // and taken off again in Mirror. With a minimum of 1, thumb position 4 is number 5.
    auto position = [this](int pos) { return int16_t(pos + presenter_.ScrollMin()); };
    // A drag still in progress goes to ScrollDrag; finished movements go to ScrollChange below.
    hsbSampleNumber_->Bind(wxEVT_SCROLL_THUMBTRACK, [this, position](wxScrollEvent& e) {
        if (loading_) return;
        presenter_.ScrollDrag(position(e.GetPosition()));
        Mirror();
    });
    // A platform may send both a step event and wxEVT_SCROLL_CHANGED for one movement, so
    // ScrollChange can run twice for the same position.
    for (auto type : {wxEVT_SCROLL_CHANGED, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,
                      wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM})
        hsbSampleNumber_->Bind(type, [this, position](wxScrollEvent& e) {
            if (loading_) return;
            presenter_.ScrollChange(position(e.GetPosition()));
            Mirror();
        });
    hsbSampleNumber_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        using K = SampleNumberDialog::Key;
        // Left unset on purpose: the default case returns before the key is read.
        K key;
        switch (e.GetKeyCode()) {
            case WXK_PAGEUP: key = K::PageUp; break;
            case WXK_PAGEDOWN: key = K::PageDown; break;
            case WXK_UP: key = K::Up; break;
            case WXK_DOWN: key = K::Down; break;
            case WXK_HOME: key = K::Home; break;
            case WXK_END: key = K::End; break;
            default: return e.Skip();
        }
        // A key the presenter does not take goes on to the scroll bar's own handling; the widgets
        // are refreshed either way.
        if (!presenter_.ScrollKey(key)) e.Skip();
        Mirror();
    });
    // Mirror gives the spin button the presenter's own range, so its position is already the
    // number and needs no offset, unlike the scroll bar's.
    spnSampleNumber_->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& e) {
        presenter_.SpinClick(int16_t(e.GetPosition()));
        Mirror();
    });
    spnSampleNumber_->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& e) {
        presenter_.SpinClick(int16_t(e.GetPosition()));
        Mirror();
    });
    txtSampleNumber_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        presenter_.FocusText();
        // Selecting waits until the focus event is done, because the control's own focus handling
        // could undo a selection made here.
        CallAfter([this] { txtSampleNumber_->SelectAll(); });
        e.Skip();
    });
    txtSampleNumber_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        // The text is handed over only while the presenter still counts the box as focused, so an
        // edit it has already taken is not entered again.
        if (presenter_.TextHasFocus()) {
            presenter_.LeaveText(ToUtf8(txtSampleNumber_->GetValue()));
            Mirror();
        }
        e.Skip();
    });
    txtSampleNumber_->Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
        const int16_t code = FilterKeyCode(e);
        // Negative codes and dialog keys bypass the presenter and keep their normal effect.
        if (code < 0 || IsDialogKey(code)) return e.Skip();
        int16_t key = code;
        presenter_.KeyPress(key);
        // The presenter drops a key by setting it to 0; without Skip the character never reaches
        // the box.
        if (key != 0) e.Skip();
    });

    Mirror();
    SetSizerAndFit(top);
    // Beside the image pane, which takes the left three fifths of the
    // main window.
    if (parent) {
        const wxRect main = parent->GetScreenRect();
        // Multiplying before dividing matters in whole numbers, as 3 / 5 alone is 0. A main window
        // at left 100 and 1000 wide puts the dialog at 700.
        SetPosition(wxPoint(main.GetLeft() + main.GetWidth() * 3 / 5, main.GetTop() + FromDIP(60)));
    }
}

// The dialog lives on the stack and ShowModal returns only after EndModal, so the presenter and
// its state last for exactly one showing.
void frmSampleNumber::ShowDialog(wxWindow* parent) {
    frmSampleNumber dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

// Rewrites every control from the presenter, whatever changed. The limit is set before the text, 0
// meaning no limit, and ChangeValue is used because, unlike SetValue, it sends no text event.
void frmSampleNumber::Mirror() {
    loading_ = true;
    lblDirections_->SetLabel(FromUtf8(presenter_.Directions()));
    const bool on = presenter_.Enabled();
    fraSampleNumber_->Enable(on);
    txtSampleNumber_->Enable(on);
    hsbSampleNumber_->Enable(on);
    // "None" is longer than any number the box takes.
    txtSampleNumber_->SetMaxLength(on ? SampleNumberDialog::kMaxLength : 0);
    txtSampleNumber_->ChangeValue(FromUtf8(presenter_.Text()));
    // The range is a count of positions, hence the + 1: limits 1 to 20 give 20 positions, 0 to 19,
    // with a thumb of size 1.
    hsbSampleNumber_->SetScrollbar(presenter_.ScrollValue() - presenter_.ScrollMin(), 1,
                                   presenter_.ScrollMax() - presenter_.ScrollMin() + 1, presenter_.LargeChange());
    // The max keeps the range from being reversed when the presenter's maximum lies below its
    // minimum.
    spnSampleNumber_->SetRange(presenter_.ScrollMin(), std::max(presenter_.ScrollMax(), presenter_.ScrollMin()));
    spnSampleNumber_->SetValue(presenter_.ScrollValue());
    lblMin_->SetLabel(FromUtf8(presenter_.MinLabel()));
    lblMax_->SetLabel(FromUtf8(presenter_.MaxLabel()));
    loading_ = false;
}

// Moving the focus to OK makes the text box lose it, whichever button was used. The box's text is
// passed along as well, so Click does not depend on when the focus event arrives.
void frmSampleNumber::OnCommand(int16_t button) {
    cmdCommand_[SampleNumberDialog::OK]->SetFocus();
    presenter_.Click(button, ToUtf8(txtSampleNumber_->GetValue()));
    if (presenter_.Closed()) {
        // EndModal is valid only for a window shown modally, and this public method can also be
        // called on one that is not.
        if (IsModal()) EndModal(button == SampleNumberDialog::OK ? wxID_OK : wxID_CANCEL);
        return;
    }
    Mirror();
}

}  // namespace forms
