/*
 * Each answer is read from, or written to, the owner of the value at the moment of the call:
 * capture pipeline, view records, camera library or main window. The two classes hold no fields,
 * so nothing is cached and a changed setting shows in the next answer. Scale factor and focal
 * length live in two places, the installed camera link and the current image record; their setters
 * write both and their getters prefer the link. InstallProgramAnswers separately gives the
 * pipeline its own port.
 */
#include "program/CaptureAnswers.h"

#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/PipelineAnswers.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Setup.h"
#include "core/ViewRecords.h"
#include "ksfg32.h"
#include "ksview32.h"
#include "mainwin/MainWindow.h"

namespace Capture {

std::string AnalysisAnswers::MainIniPath() { return Brixel::gsMainIniPath; }
bool AnalysisAnswers::DebugMode() { return Brixel::gbDebugMode; }
bool AnalysisAnswers::ViewReady() { return Brixel::gbViewReady; }
int16_t AnalysisAnswers::CaptureState() { return gnCaptureState; }
// The qualified name reaches the namespace function; the bare name would find this method first
// and call itself without end.
void AnalysisAnswers::SetCaptureState(int16_t state) { Capture::SetCaptureState(state); }

int16_t AnalysisAnswers::CaptureResolution() {
    // Starts at 1, so 1 is the answer if fgConfig leaves the variable unwritten; the call's own
    // result is not looked at.
    int16_t resolution = 1;
    fgConfig(FGM_RESOLUTION, FG_GET, &resolution);
    return resolution;
}

bool AnalysisAnswers::IsCWMode() { return gbCWMode; }
int16_t AnalysisAnswers::ResolutionIndex() { return int16_t(CurrentCaptureConfig.Decimation); }
std::string AnalysisAnswers::CaptureSerial() { return std::string(CurrentCaptureConfig.Serial, 8); }
int32_t AnalysisAnswers::FrameTag() { return Image::CurrentTransfer.FrameTag; }
int16_t AnalysisAnswers::GetBias() { return backgnd::GetBias(); }
bool AnalysisAnswers::IsSubtractionOn() { return backgnd::IsSubtractionOn(); }
bool AnalysisAnswers::HasShutterControl() { return FrameGrabber::HasShutterControl(); }
bool AnalysisAnswers::SavePowerSettings(const std::string& path) { return Image::SavePowerSettings(path) != 0; }
// Hands out the address of the pipeline's own record, so what a caller writes through it changes
// the current image for everyone.
ImageRecord* AnalysisAnswers::CurrentImage() { return &Image::CurrentImage; }
int16_t AnalysisAnswers::ActiveCamera() { return Camera::gnActiveCamera; }
int32_t AnalysisAnswers::CameraModelCode() { return Links().CameraDescription().ModelCode; }
void AnalysisAnswers::UpdateConversionFactors() { Setup::UpdateConversionFactors(); }
PlotSpec& AnalysisAnswers::PlotConfig() { return View::Plot; }
bool AnalysisAnswers::IsFitProfileOn() { return FromBool16(View::FitProfile.On); }
bool AnalysisAnswers::IsRefProfileOn() { return FromBool16(View::RefProfile.On); }

void AnalysisAnswers::SetFitProfileConfig() {
    // The handler takes the record's address packed into an integer argument, so it works from
    // View::FitProfile as it stands at this call.
    ZerudeHandler(gnVM_FITPROF_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&View::FitProfile));
}

void AnalysisAnswers::SetRefProfileConfig() {
    ZerudeHandler(gnVM_REFPROF_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&View::RefProfile));
}

void AnalysisAnswers::ShowNoiseLevelHelp() { backgnd::ShowNoiseLevelHelp(); }
void AnalysisAnswers::RequestNextCamera() { Brixel::Loop().RequestNextCamera(); }

void AnalysisAnswers::SetMenuChecked(const std::string& array, int index, bool checked) {
    MainWindow::State().SetMenuChecked(array, index, checked);
}

// Nothing is emptied here: the buffer is only marked full, and the emptying is left to the next
// Run.
void AnalysisAnswers::SetResetSampleBuffer() { Sample::gBuffer.BufferFull = true; }

void AnalysisAnswers::SetMenuEnabled(const std::string& array, int index, bool enabled) {
    MainWindow::State().SetMenuEnabled(array, index, enabled);
}

void AnalysisAnswers::SetToolbarButtonState(const std::string& key, int16_t state) {
    // Codes 2 and 3 press and release the button, 4 and 5 enable and disable it; other codes
    // change nothing. State 3, for example, calls SetButtonPressed with false and makes no call
    // about enabling.
    switch (state) {
        case 2: MainWindow::State().SetButtonPressed(key, true); break;
        case 3: MainWindow::State().SetButtonPressed(key, false); break;
        case 4: MainWindow::State().SetButtonEnabled(key, true); break;
        case 5: MainWindow::State().SetButtonEnabled(key, false); break;
        default: break;
    }
}

std::string CoreAnswers::MainIniPath() { return Brixel::gsMainIniPath; }
std::string CoreAnswers::EnvIniPath() { return Brixel::gsEnvIniPath; }
bool CoreAnswers::DebugMode() { return Brixel::gbDebugMode; }
// The camera description holds the front-end optics; the image record
// carries a copy.
float CoreAnswers::ScaleFactor() {
    // Without an installed camera link there is no description to ask, so the copy in the current
    // image answers instead.
    return InstalledCameraLinks() ? Links().CameraDescription().ScaleFactor : Image::CurrentImage.ScaleFactor;
}
float CoreAnswers::FocalLength() {
    return InstalledCameraLinks() ? Links().CameraDescription().FocalLength : Image::CurrentImage.FocalLength;
}
// The values reach the settings file with the camera's section, so that
// the next start has them.
void CoreAnswers::SetScaleFactor(float value) {
    // The image copy is written whether or not a camera link is installed: with none, setting 2.5
    // makes ScaleFactor() return 2.5 from this record. With a link, the value must be set before
    // SaveSettings, or the old one would be stored.
    Image::CurrentImage.ScaleFactor = value;
    if (CameraLinks* link = InstalledCameraLinks()) {
        link->SetScaleFactor(value);
        link->SaveSettings();
    }
}
void CoreAnswers::SetFocalLength(float value) {
    Image::CurrentImage.FocalLength = value;
    if (CameraLinks* link = InstalledCameraLinks()) {
        link->SetFocalLength(value);
        link->SaveSettings();
    }
}
ImageRecord* CoreAnswers::CurrentImage() { return &Image::CurrentImage; }
const RefPointSpec* CoreAnswers::ReferencePoint() { return &View::RefPoint; }

void CoreAnswers::SetPasswordMenuChecked(bool checked) { MainWindow::State().SetMenuChecked("mnuSetupItem", 9, checked); }

void InstallProgramAnswers() {
    // Static because SetNeighbours receives its address, which must stay valid after this function
    // returns; a second call installs the same object again.
    static PipelineAnswers port;
    SetNeighbours(&port);
}

}  // namespace Capture
