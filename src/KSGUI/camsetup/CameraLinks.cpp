/*
 * Connects the camera set-up to the rest of the program by implementing the interfaces through
 * which power-up, the control loop and the capture pipeline ask for camera work. Three static
 * objects carry the answers and are registered by address in InstallCameraLinks. They hold no
 * state of their own: calls pass on to the Camera functions, the global description, the wizard or
 * the window port.
 */
#include "camsetup/CameraLinks.h"

#include "camsetup/AtoDManual.h"
#include "camsetup/Camera.h"
#include "camsetup/CapturePrompt.h"
#include "camsetup/SetupDialog.h"
#include "camsetup/Wizard.h"
#include "capture/CaptureLinks.h"
#include "capture/PipelineAnswers.h"
#include "core/Brixel.h"

namespace Camera {
namespace {

// Not owned, and null until a form sets it, so it is tested before use.
SetupWindows* gWindows = nullptr;

class CameraNeighbours : public Capture::PipelineAnswers {
public:
    void LoadCameraSettings() override {
        // The built-in values go in before the section is read. This must run before
        // ApplyCameraSettings below, which relies on the section status the read leaves.
        SetDefaultCamera();
        Camera::LoadCameraSettings(Brixel::gsMainIniPath, true);
    }
    void ApplyCameraSettings() override { ApplyStartupCameraSettings(); }
    void ShowDefaultCameraSetup() override {
        if (!IsDefaultCamera()) return;
        // The title cleared, the overlays still drawn.
        Capture::Links().SetViewTitle("", 0, 0, true);
        if (gWindows) gWindows->ShowCameras();
    }
    // The Camera:: prefix is needed: without it the name would find this member and call itself
    // without end.
    void SelectCamera(int16_t& n) override { Camera::SelectCamera(n); }
    void UpdateCameraSetup() override { frmSetup().UpdateUI(1, true); }
    bool CheckRunCameraType() override { return Camera::CheckRunCameraType(); }
};

class CameraAnswers : public Capture::CameraLinks {
public:
    // The facts are a copy, so later changes to the description show only in a new call.
    Capture::CameraFacts Facts() override {
        const CameraDescriptionRecord& d = CameraDescription;
        Capture::CameraFacts f;
        f.PixelSizeX = d.PixelSizeX;
        f.PixelSizeY = d.PixelSizeY;
        f.ModelCode = d.ModelCode;
        f.FocalLength = d.FocalLength;
        f.ScaleFactor = d.ScaleFactor;
        f.MaxPixelsX = d.MaxPixelsX;
        f.MaxPixelsY = d.MaxPixelsY;
        f.VideoType = d.VideoType;
        return f;
    }
    void Refresh() override { GetCameraInfo(); }
    // The setters change the description in memory; SaveSettings writes it to the file.
    void SetScaleFactor(float value) override { CameraDescription.ScaleFactor = value; }
    void SetFocalLength(float value) override { CameraDescription.FocalLength = value; }
    int16_t ShowCapturePrompt() override { return Camera::ShowCapturePrompt(); }
    void SaveSettings() override { SaveCameraSettings(Brixel::gsMainIniPath); }
};

class WizardAnswers : public Capture::WizardLinks {
public:
    void RunBackgroundWizard() override { Wizard::OpenWizard(Wizard::CollectBackground); }
    bool WizardAborted() override { return Wizard::State().Aborted; }
};

// Static, so the registered addresses stay valid while the program runs.
CameraNeighbours gNeighbours;
WizardAnswers gWizards;
CameraAnswers gLink;

}  // namespace

void SetSetupWindows(SetupWindows* windows) { gWindows = windows; }
SetupWindows* Windows() { return gWindows; }

void InstallCameraLinks() {
    SetNeighbours(&gNeighbours);
    Capture::SetCameraLinks(&gLink);
    Capture::SetWizardLinks(&gWizards);
}

void RemoveCameraLinks() {
    // Another object installed since then is left in place.
    if (&Neighbours() == &gNeighbours) SetNeighbours(nullptr);
    Capture::SetCameraLinks(nullptr);
    Capture::SetWizardLinks(nullptr);
}

}  // namespace Camera
