/*
 * Puts widgets around a FrontEndDialog presenter, which holds the value and decides what each key,
 * focus change and button does. Events go from the widgets to the presenter, and Refresh copies
 * the presenter's texts back. The window closes only after a click that leaves the presenter
 * closed.
 */
#include "core/forms/frmFrontEnd.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/forms/FormHelpers.h"

namespace forms {

frmFrontEnd::frmFrontEnd(wxWindow* parent, int16_t item)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxCAPTION),
      presenter_(item) {
    // The presenter is loaded first, because the Refresh at the end of the constructor copies its
    // texts into the widgets.
    presenter_.Load();

    auto* top = new wxBoxSizer(wxVERTICAL);
    lblDirections_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(340), FromDIP(48)),
                                      wxST_NO_AUTORESIZE);
    top->Add(lblDirections_, 0, wxALL | wxEXPAND, FromDIP(8));

    auto* entry = new wxBoxSizer(wxHORIZONTAL);
    lblLabel_ = new wxStaticText(this, wxID_ANY, "");
    txtValue_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(110), -1));
    txtValue_->SetMaxLength(FrontEndDialog::kMaxLength);
    lblUnits_ = new wxStaticText(this, wxID_ANY, "");
    entry->Add(lblLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    entry->Add(txtValue_, 0, wxRIGHT, FromDIP(6));
    entry->Add(lblUnits_, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(entry, 0, wxLEFT | wxRIGHT, FromDIP(8));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    cmdCommand_[FrontEndDialog::OK] = new wxButton(this, wxID_OK, "OK");
    cmdCommand_[FrontEndDialog::Cancel] = new wxButton(this, wxID_CANCEL, "Cancel");
    cmdCommand_[FrontEndDialog::Help] = new wxButton(this, wxID_HELP, "Help");
    cmdCommand_[FrontEndDialog::OK]->SetDefault();
    buttons->AddStretchSpacer();
    for (int16_t i = 0; i < 3; ++i) {
        buttons->Add(cmdCommand_[static_cast<size_t>(i)], 0, wxLEFT, FromDIP(6));
        cmdCommand_[static_cast<size_t>(i)]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(i); });
    }
    top->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    // Closing the window takes the same path as the Cancel button, so the presenter hears of it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(FrontEndDialog::Cancel); });

    txtValue_->Bind(wxEVT_CHAR, &frmFrontEnd::OnChar, this);
    txtValue_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        presenter_.FocusValue();
        // The selection waits until the focus change has been handled, since the toolkit's own
        // focus handling could otherwise undo it.
        CallAfter([this] { txtValue_->SelectAll(); });
        event.Skip();
    });
    txtValue_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        // The typed text is handed over only while the presenter counts the box as focused. The
        // Refresh then shows what the presenter made of it.
        if (presenter_.ValueHasFocus()) {
            presenter_.LeaveValue(ToUtf8(txtValue_->GetValue()));
            Refresh(false);
        }
        event.Skip();
    });

    // The labels are filled before SetSizerAndFit, so the window is sized for the real texts.
    Refresh(true);
    SetSizerAndFit(top);
    CentreOnParent();
}

void frmFrontEnd::ShowDialog(wxWindow* parent) {
    // gnFrontEndItem is read once, here, so it must be set before the call.
    frmFrontEnd dialog(parent ? parent : MainWindow(), gnFrontEndItem);
    dialog.ShowModal();
}

// Hides wxWindow::Refresh: within this class the call fills the widgets from the presenter and
// does not ask for a repaint.
void frmFrontEnd::Refresh(bool withLabels) {
    if (withLabels) {
        lblDirections_->SetLabel(FromUtf8(presenter_.Directions()));
        lblDirections_->Wrap(lblDirections_->GetClientSize().GetWidth());
        lblLabel_->SetLabel(FromUtf8(presenter_.Label()));
        SetTitle(FromUtf8(presenter_.Caption()));
        lblUnits_->SetLabel(FromCp1252(presenter_.UnitsLabel()));
    }
    // ChangeValue sets the text without sending a text event.
    txtValue_->ChangeValue(FromUtf8(presenter_.ValueText()));
}

void frmFrontEnd::OnChar(wxKeyEvent& event) {
    const int16_t code = FilterKeyCode(event);
    if (code < 0 || IsDialogKey(code)) {
        event.Skip();
        return;
    }
    int16_t key = code;
    presenter_.KeyPress(key);
    // A key set to 0 is dropped: the event is not skipped, so the box never gets the character.
    if (key == 0) return;
    if (key == code) {
        event.Skip();
    } else {
        // The filter replaced the character, so the new one is inserted by hand and the original
        // event ends here.
        txtValue_->WriteText(wxString(wxUniChar(static_cast<unsigned>(key))));
    }
}

void frmFrontEnd::OnCommand(int16_t button) {
    presenter_.Click(button, ToUtf8(txtValue_->GetValue()));
    if (presenter_.Closed()) {
        if (IsModal()) EndModal(button == FrontEndDialog::OK ? wxID_OK : wxID_CANCEL);
        return;
    }
    Refresh(false);
}

}  // namespace forms
