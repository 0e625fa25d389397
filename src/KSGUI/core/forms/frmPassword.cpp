/*
 * Shows a PasswordDialog presenter and feeds it keys and clicks. The text box is only a picture of
 * the presenter's state: typed characters go to the presenter, and Sync then writes its BoxText
 * back. OnCommand passes a button on and then either ends the dialog or moves the focus where the
 * presenter wants it. At program start the form registers itself as the modal view, so the
 * presenter's side needs no knowledge of the widgets.
 */
#include "core/forms/frmPassword.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "core/forms/FormHelpers.h"

namespace forms {

frmPassword::frmPassword(wxWindow* parent, PasswordDialog& presenter)
    : wxDialog(parent, wxID_ANY, PasswordDialog::kCaption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION),
      presenter_(presenter) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    lblStatus_ = new wxStaticText(this, wxID_ANY, "");
    lblDirections_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(360), FromDIP(84)),
                                      wxBORDER_SIMPLE | wxST_NO_AUTORESIZE);
    top->Add(lblStatus_, 0, wxALL, FromDIP(8));
    top->Add(lblDirections_, 0, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));

    auto* entry = new wxBoxSizer(wxHORIZONTAL);
    lblPassword_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(150), -1),
                                    wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    txtPassword_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(160), -1));
    txtPassword_->SetMaxLength(PasswordDialog::kMaxLength);
    entry->Add(lblPassword_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    entry->Add(txtPassword_, 0);
    top->Add(entry, 0, wxALL, FromDIP(8));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    cmdCommand_[PasswordDialog::OK] = new wxButton(this, wxID_OK, "OK");
    cmdCommand_[PasswordDialog::Cancel] = new wxButton(this, wxID_CANCEL, "Cancel");
    cmdCommand_[PasswordDialog::Help] = new wxButton(this, wxID_HELP, "Help");
    cmdCommand_[PasswordDialog::OK]->SetDefault();
    buttons->AddStretchSpacer();
    for (int16_t i = 0; i < 3; ++i) {
        buttons->Add(cmdCommand_[static_cast<size_t>(i)], 0, wxLEFT, FromDIP(6));
        cmdCommand_[static_cast<size_t>(i)]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(i); });
    }
    top->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    // Closing the window counts as Cancel, so the presenter is told of it like of a click.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(PasswordDialog::Cancel); });

    txtPassword_->Bind(wxEVT_CHAR, &frmPassword::OnChar, this);
    txtPassword_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        // Entering the box from another control clears it; the dialog merely
        // becoming active again (focus from outside the program) does not.
        if (event.GetWindow()) {
            presenter_.FocusBox();
            Sync();
        }
        event.Skip();
    });
    // Whatever reaches the box another way (pasting, cutting, Delete) is put
    // back to what the presenter holds.
    txtPassword_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (!syncing_ && txtPassword_->GetValue() != presenter_.BoxText()) Sync();
    });

    // Lets the presenter take the form away by itself. EndModal is valid only in a modal loop,
    // hence the test; a form shown without one is just hidden.
    presenter_.OnHide = [this] {
        if (IsModal()) EndModal(wxID_OK);
        Hide();
    };

    // The first Sync comes before the sizer fits the window, so the presenter's texts and the
    // button state are in place when it is measured.
    Sync();
    SetSizerAndFit(top);
    CentreOnParent();
}

// The presenter is held by reference and can outlive the form, so the callback that captured this
// form is removed.
frmPassword::~frmPassword() { presenter_.OnHide = nullptr; }

void frmPassword::Sync() {
    // While the flag is set, the box's text handler ignores text events, so filling the widgets
    // cannot start another Sync.
    syncing_ = true;
    lblStatus_->SetLabel(FromUtf8(presenter_.StatusText()));
    lblDirections_->SetLabel(FromUtf8(presenter_.Directions()));
    // SetLabel replaces the line breaks of an earlier Wrap, so the text is wrapped again each time
    // to the label's width.
    lblDirections_->Wrap(lblDirections_->GetClientSize().GetWidth());
    lblPassword_->SetLabel(FromUtf8(presenter_.PasswordLabel()));
    cmdCommand_[PasswordDialog::OK]->Enable(presenter_.OkEnabled());
    if (presenter_.OkIsDefault()) cmdCommand_[PasswordDialog::OK]->SetDefault();
    // An unchanged text is left alone. After a change the insertion point is put at the end, where
    // typing goes on.
    if (txtPassword_->GetValue() != presenter_.BoxText()) {
        txtPassword_->ChangeValue(presenter_.BoxText());
        txtPassword_->SetInsertionPointEnd();
    }
    syncing_ = false;
}

void frmPassword::OnChar(wxKeyEvent& event) {
    const int16_t code = FilterKeyCode(event);
    // Tab, Return and Escape are passed on, so they still move the focus or press a button.
    if (IsDialogKey(code)) {
        event.Skip();
        return;
    }
    if (code < 0) return;  // no character: the box's content stays as it is
    int16_t key = code;
    // The event is not skipped, so the box never inserts the character itself; what it shows comes
    // from the Sync below.
    presenter_.KeyPress(key);
    Sync();
}

void frmPassword::OnCommand(int16_t button) {
    presenter_.Click(button);
    if (presenter_.Closed()) {
        // The test is needed because the form can be used without a modal loop, where EndModal
        // must not be called.
        if (IsModal()) EndModal(button == PasswordDialog::OK ? wxID_OK : wxID_CANCEL);
        return;
    }
    Sync();
    // The focus is moved after Sync, because a button has to be enabled before it can take it.
    switch (presenter_.FocusTarget()) {
        case PasswordDialog::Focus::Box: txtPassword_->SetFocus(); break;
        case PasswordDialog::Focus::OkButton: cmdCommand_[PasswordDialog::OK]->SetFocus(); break;
        case PasswordDialog::Focus::CancelButton: cmdCommand_[PasswordDialog::Cancel]->SetFocus(); break;
        case PasswordDialog::Focus::None: break;
    }
}

namespace {

// The constant exists for its initializer, which registers the view while the program's static
// objects are set up.
[[maybe_unused]] const bool kInstalled = [] {
    ::frmPassword::SetModalView([](PasswordDialog& presenter) {
        forms::frmPassword form(MainWindow(), presenter);
        // A prompt a remote host waits on does not hold the link forever.
        wxTimer limit;
        // A limit of 0 or less means no timer. The timer counts in milliseconds, so 30 seconds
        // become 30000. It is declared after the form and so destroyed before it, and cannot fire
        // into a form that is gone.
        if (presenter.TimeLimitSeconds > 0) {
            limit.Bind(wxEVT_TIMER, [&form](wxTimerEvent&) { form.OnCommand(PasswordDialog::Cancel); });
            limit.StartOnce(presenter.TimeLimitSeconds * 1000);
        }
        // The return code is not used; the outcome stays in the presenter.
        form.ShowModal();
    });
    return true;
}();

}  // namespace

}  // namespace forms
