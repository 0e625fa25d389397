// The password dialog of the settings lock over the PasswordDialog
// presenter. The box shows one "*" per typed character; what was typed is
// held by the presenter alone. The form installs itself as the modal view of
// frmPassword::ShowProtect and frmPassword::ShowAuthorize.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "core/PasswordDialog.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace forms {

class frmPassword : public wxDialog {
public:
    frmPassword(wxWindow* parent, PasswordDialog& presenter);
    ~frmPassword() override;

    PasswordDialog& Presenter() { return presenter_; }
    wxTextCtrl* PasswordBox() { return txtPassword_; }
    wxButton* Command(int16_t button) { return cmdCommand_[static_cast<size_t>(button)]; }

    // Runs the presenter's answer to a command button as a click does.
    void OnCommand(int16_t button);

private:
    void Sync();
    void OnChar(wxKeyEvent& event);

    PasswordDialog& presenter_;
    wxStaticText* lblStatus_ = nullptr;
    wxStaticText* lblDirections_ = nullptr;
    wxStaticText* lblPassword_ = nullptr;
    wxTextCtrl* txtPassword_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
    bool syncing_ = false;
};

}  // namespace forms
