// The camera set-up in the program: its answers to power-up, the control
// loop's camera switch and the capture pipeline, and the window port through
// which it shows its dialogs.
#pragma once

namespace Camera {

// The camera set-up's windows, shown modally; the forms provide them.
class SetupWindows {
public:
    virtual ~SetupWindows() = default;
    virtual void ShowCameras() = 0;
    virtual void ShowResolution() = 0;
    // The wizard dialog, modal, for the wizard the opener chose.
    virtual void ShowWizard() {}
    virtual void ShowManualAdjust() {}
    virtual void ShowCameraType() {}
    // Shows the capture prompt (frmMsgBoxPos()) modally until a button
    // answers it.
    virtual void ShowCapturePrompt() {}
};

// Until a form installs one no window opens.
void SetSetupWindows(SetupWindows* windows);
SetupWindows* Windows();

// Installs the camera set-up's answers for the life of the program (after
// the capture pipeline's, which they extend) and the openers of its wizards
// and of the Manual A to D dialog on the menus.
void InstallCameraLinks();
// The pipeline's own answers back.
void RemoveCameraLinks();

}  // namespace Camera
