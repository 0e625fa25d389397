// The Cameras dialog over the program's one SetupDialog presenter: the
// option buttons of the open cameras, the ID number and the exposure time.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "camsetup/SetupDialog.h"

class wxButton;
class wxRadioButton;
class wxTextCtrl;

namespace forms {

class frmSetup : public wxDialog {
public:
    explicit frmSetup(wxWindow* parent);
    ~frmSetup() override;

    // Shows the dialog modally over the main window.
    static void ShowDialog(wxWindow* parent = nullptr);

    Camera::SetupDialog& Presenter() { return Camera::frmSetup(); }
    wxRadioButton* Channel(int i) { return optChannel_[size_t(i)]; }
    wxTextCtrl* Serial() { return txtSerial_; }
    wxTextCtrl* Exposure() { return txtExposure_; }
    wxButton* SerialButton() { return cmdSN_; }
    wxButton* ExposureButton() { return cmdExposure_; }
    wxButton* Command(int16_t index) { return cmdCommand_[size_t(index)]; }

private:
    void Sync();
    // Texts typed into the boxes reach the presenter first.
    void Commit();
    void OnCommand(int16_t index);

    std::array<wxRadioButton*, Camera::SetupDialog::kChannels> optChannel_{};
    wxTextCtrl* txtSerial_ = nullptr;
    wxTextCtrl* txtExposure_ = nullptr;
    wxButton* cmdSN_ = nullptr;
    wxButton* cmdExposure_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
    bool syncing_ = false;
};

}  // namespace forms
