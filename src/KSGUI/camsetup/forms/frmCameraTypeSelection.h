// The Select Camera Type dialog over the CameraTypeDialog presenter, and the
// capture prompt over the CapturePrompt presenter.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "camsetup/CameraTypeDialog.h"
#include "camsetup/CapturePrompt.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxWindow;

namespace forms {

class frmCameraTypeSelection : public wxDialog {
public:
    explicit frmCameraTypeSelection(wxWindow* parent);
    // The Setup menu shows it without waiting; the import asks modally.
    static void ShowModeless(wxWindow* parent);
    static void ShowModal(wxWindow* parent);

private:
    void OnCommand(int16_t index);
    std::array<wxRadioButton*, 7> optCamType_{};
    wxCheckBox* CheckDefault_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
};

// The prompt lives from its first showing until Cancel; Ok only hides it.
class frmMsgBoxPos : public wxDialog {
public:
    explicit frmMsgBoxPos(wxWindow* parent);
    // Shows the prompt at the presenter's place until a button answers.
    static void ShowPrompt(wxWindow* parent);

private:
    void OnCommand(int16_t index);
    // Ends the modal show; an unloaded prompt goes.
    void Finish();
    std::array<wxButton*, 2> cmdCommand_{};
};

}  // namespace forms
