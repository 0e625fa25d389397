/*
 * Applies camera selection, ID and exposure edits straight to the camera library, and keeps a
 * snapshot so that Cancel can put the camera description and user ID back. Loading, refreshing and
 * clicking an option all lead through MarkChannel, which selects a camera only when the chosen
 * option changes; that test is what ends the loop between UpdateUI and OptChannelClick. The shared
 * state is CameraDescription, gnSelectedCamera and Capture::CurrentCaptureConfig. OK writes the
 * exposure and ID first, then saves the settings and the geometry of three resolutions.
 */
#include "camsetup/SetupDialog.h"

#include <cmath>
#include <cstring>

#include "analysis/StatusBar.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Codepage.h"
#include "core/EventPump.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "core/Tools.h"
#include "core/Trace.h"
#include "core/Version.h"

namespace Camera {

bool gbSetupUnlocked = false;

namespace {

constexpr int kSerialLength = 8;
// An exposure read-back with every bit set is no exposure at all.
constexpr uint32_t kNoExposure = 0xFFFFFFFFu;

// "#######": the digits of a whole number, nothing for 0.
std::string Digits(uint32_t value) { return value == 0 ? std::string() : std::to_string(value); }

// Equal limits give the single-value sentence, different ones the span: 10 and 20 end in "10 and
// 20 uS". A limit of 0 leaves its place blank, because Digits returns nothing for it.
std::string RangeText(const std::string& lead, const std::string& between, const std::string& equal, uint32_t low,
                      uint32_t high) {
    if (low == high) return lead + "\r\n" + equal + Digits(low) + " uS";
    return lead + "\r\n" + between + Digits(low) + " and " + Digits(high) + " uS";
}

std::string ExposureBoxText(uint32_t exposure) { return exposure == kNoExposure ? std::string() : std::to_string(exposure); }

}  // namespace

std::string OperatingRangeText(uint32_t low, uint32_t high) {
    return RangeText("This exposure time is outside the operating range of the camera.  ",
                     "Exposure time must be between ", "Exposure time must be  ", low, high);
}

std::string CalibratedRangeText(uint32_t low, uint32_t high) {
    return RangeText("This exposure time is outside the calibrated operating range of the camera.  ",
                     "For optimal accuracy, exposure time should be between ",
                     "For optimal accuracy, exposure time should be  ", low, high);
}

SetupDialog& frmSetup() {
    static SetupDialog dialog;
    return dialog;
}

void SetupDialog::Notify() {
    if (listener_) listener_();
}

// loaded_ is set first because PrepareCameraTab can reach UpdateUI through MarkChannel, and
// UpdateUI would otherwise call Load again. Tabs 0 and 2 only leave a trace line.
void SetupDialog::Load() {
    loaded_ = true;
    Ports::Ui().SetBusyCursor(true);
    for (int16_t tab = 0; tab <= 2; ++tab) PrepareCameraTab(tab);
    gbSetupUnlocked = !gbSettingsLocked;
    // The snapshot for Cancel is taken after the tab is prepared, so it holds the camera that
    // loading settled on, including a negative number corrected to 0.
    saved_ = CameraDescription;
    savedUserId_ = gsUserID;
    gnSelectedCamera = CameraDescription.Number;
    Ports::Ui().SetBusyCursor(false);
    Notify();
}

// Clearing the options also clears their Chosen marks. The next Load therefore sees its camera as
// a change and selects it again.
void SetupDialog::Unload() {
    loaded_ = false;
    for (Option& o : options_) o = Option{};
    snCaption_ = exposureCaption_ = "Apply";
}

void SetupDialog::PrepareCameraTab(int16_t tab) {
    if (tab != 1) {
        View::DebugTrace("BUG invalid View tab:" + std::to_string(tab));
        return;
    }
    cameraCount_ = int16_t(fgGetNumOpenCameras());
    if (CameraDescription.Number < 0) CameraDescription.Number = 0;
    // Options below the number of open cameras are shown and enabled; with 2 open, options 0 and
    // 1. The others lose their mark, so that one reopened later counts as a change.
    for (int i = 0; i < kChannels; ++i) {
        const bool open = i < cameraCount_;
        options_[size_t(i)].Enabled = options_[size_t(i)].Visible = open;
        if (open && i == CameraDescription.Number) MarkChannel(i);
        if (!open) options_[size_t(i)].Chosen = false;
    }
    Capture::GetCaptureConfig();
    serial_ = std::string(Capture::CurrentCaptureConfig.Serial, kSerialLength);
    serialUnheld_.clear();
}

// The marks are updated before the click runs. OptChannelClick refreshes the dialog and comes back
// here, and it must find the option already chosen or the calls would not end.
void SetupDialog::MarkChannel(int index) {
    const bool changed = !options_[size_t(index)].Chosen;
    for (int i = 0; i < kChannels; ++i) options_[size_t(i)].Chosen = i == index;
    if (changed) OptChannelClick(index);
}

void SetupDialog::UpdateUI(int16_t tab, bool /*force*/) {
    if (!loaded_) Load();
    if (tab != 1) {
        View::DebugTrace("BUG invalid Setup tab:" + std::to_string(tab));
        return;
    }
    helpContext_ = kHelpContext;
    // A selection past the open cameras falls back to the first: with 2 open, index 2 gives 3 > 2
    // and becomes 0.
    if (gnSelectedCamera + 1 > cameraCount_) gnSelectedCamera = 0;
    if (gnSelectedCamera >= 0 && gnSelectedCamera < kChannels) MarkChannel(gnSelectedCamera);
    Capture::GetCaptureConfig();
    GetCameraInfo();

    char serial[kSerialLength + 1] = {};
    std::memset(serial, ' ', kSerialLength);
    // This read only tests whether the camera supports an ID. The text shown comes from the
    // capture configuration fetched above, and the buffer is dropped.
    serialEnabled_ = fgConfig(FGM_SERIAL, FG_GET, serial) != FG_NOT_SUPPORTED;
    serial_ = serialEnabled_ ? std::string(Capture::CurrentCaptureConfig.Serial, kSerialLength) : std::string();
    serialUnheld_.clear();

    uint32_t exposure = 0;
    // Again only a test for support: the box shows CameraDescription.ExposureTime, not the value
    // read here.
    exposureEnabled_ = fgConfig(FGM_EXPOSURE, FG_GET, &exposure) != FG_NOT_SUPPORTED;
    exposure_ = exposureEnabled_ ? ExposureBoxText(CameraDescription.ExposureTime) : std::string();
    okEnabled_ = true;
    Notify();
}

// When the form calls this directly, UpdateUI passes through MarkChannel and back here once more;
// the second pass finds the option marked and stops.
void SetupDialog::OptChannelClick(int index) {
    snCaption_ = "Apply";
    gnSelectedCamera = int16_t(index);
    CameraDescription.Number = int16_t(index);
    int16_t n = CameraDescription.Number;
    SelectCamera(n);
    UpdateUI(1, true);
}

void SetupDialog::CmdSNClick() {
    if (!serialEnabled_) return;
    // An ID that is empty or not what was typed is not sent: the camera
    // would keep blanks or other characters, and Cancel does not undo it.
    if (serial_.empty()) {
        Ports::MsgBox(" Please enter up to " + std::to_string(kSerialLength) + " characters", Ports::vbOKOnly,
                      Version::kProgramTitle);
        return;
    }
    if (!serialUnheld_.empty()) {
        Ports::MsgBox(Codepage::UnheldMessage(serialUnheld_), Ports::vbOKOnly | Ports::vbExclamation,
                      Version::kProgramTitle);
        return;
    }
    // Pads to the fixed 8 characters, so "CAM1" is sent with four trailing blanks and none of a
    // longer previous ID remains. Longer text is cut to its first 8.
    if (serial_.size() < size_t(kSerialLength)) serial_.append(size_t(kSerialLength) - serial_.size(), ' ');
    const std::string id = serial_.substr(0, kSerialLength);
    std::memcpy(Capture::CurrentCaptureConfig.Serial, id.data(), kSerialLength);
    Capture::ApplyCaptureConfig();
    // The library looks one character past the ID to tell a longer one.
    char text[kSerialLength + 1] = {};
    std::memcpy(text, id.data(), kSerialLength);
    fgConfig(FGM_SERIAL, FG_SET, text);
    // The caption changes only when the ID can be read back, not merely because it was sent.
    if (fgConfig(FGM_SERIAL, FG_GET, text) == 0) snCaption_ = "Written!";
    Notify();
}

// Sends the typed time, rounded to a whole number with negatives raised to 0, then reads back what
// the camera holds. The box ends up showing that read-back, which may differ from what was typed.
void SetupDialog::CmdExposureClick() {
    if (!exposureEnabled_) return;
    CameraDescription.ExposureTime = uint32_t(std::max(0.0, std::nearbyint(Globals::Val(exposure_))));
    uint32_t value = CameraDescription.ExposureTime;
    const int16_t set = int16_t(fgConfig(FGM_EXPOSURE, FG_SET, &value));
    if (set == FG_OUT_OF_RANGE) {
        uint32_t low = 0, high = 0;
        // The address of the low limit travels in the integer argument and the high limit in the
        // pointer argument.
        fgConfig(FGM_LIMITS_A, reinterpret_cast<intptr_t>(&low), &high);
        Ports::MsgBox(OperatingRangeText(low, high), Ports::vbOKOnly | Ports::vbExclamation, "Camera Calibration");
    } else if (set == 0) {
        exposureCaption_ = "Written!";
        Capture::Links().SetStatusPanel(StatusBar::Calibration, 1.0);
    } else {
        FrameGrabber::ShowFrameGrabberError(set);
    }
    const int16_t got = int16_t(fgConfig(FGM_EXPOSURE, FG_GET, &CameraDescription.ExposureTime));
    exposure_ = ExposureBoxText(CameraDescription.ExposureTime);
    // A time can be accepted and still lie outside the calibrated range, so this runs after the
    // set and replaces the panel value 1.0 with 2.0.
    if (got == FG_EXPOSURE_NOT_OPTIMAL) {
        Capture::Links().SetStatusPanel(StatusBar::Calibration, 2.0);
        uint32_t low = 0, high = 0;
        fgConfig(FGM_LIMITS_B, reinterpret_cast<intptr_t>(&low), &high);
        Ports::MsgBox(CalibratedRangeText(low, high), Ports::vbOKOnly | Ports::vbExclamation, "Camera Calibration");
    }
    Notify();
}

bool SetupDialog::CommandClick(int16_t index) {
    // The lock state is the one found at load. A refused authorization turns OK into Cancel, so
    // the edits are undone and the dialog still closes.
    if (index == OK && !gbSetupUnlocked && !Tools::AuthorizeProtectedAction()) index = Cancel;
    switch (index) {
        case OK:
            // Both commands run before the save, so that the settings are written with the new
            // values. A message from either does not keep the dialog open.
            CmdExposureClick();
            CmdSNClick();
            SaveCameraSettings(Brixel::gsMainIniPath);
            ApplySequence();
            StoreCameraGeometry();
            Unload();
            Image::CurrentImage.CameraIndex = CameraDescription.Number;
            Capture::Links().SetStatusPanel(StatusBar::Camera, std::monostate{});
            if (backgnd::IsBackgroundMapOn()) backgnd::SetBackgroundMap(true);
            return true;
        case Cancel: {
            // The record goes back first, because the number passed to SelectCamera is taken from
            // it.
            CameraDescription = saved_;
            gsUserID = savedUserId_;
            int16_t n = CameraDescription.Number;
            SelectCamera(n);
            Unload();
            return true;
        }
        case Help:
            Ports::Ui().ShowHelp("Setup_Menu.htm");
            return false;
        default:
            return false;
    }
}

// Reads the region record of the current resolution as a base, then writes it for resolutions 0, 1
// and 2 with each one's own pan extent and window size. Fields not assigned in the loop keep the
// values read. A failure is shown and the remaining steps still run.
void SetupDialog::StoreCameraGeometry() {
    CaptureRoi roi{};
    roi.RecordSize = int32_t(sizeof roi);
    int16_t resolution = 1;
    int16_t status = int16_t(fgConfig(FGM_RESOLUTION, FG_GET, &resolution));
    roi.Resolution = uint16_t(resolution);
    if (status == 0) status = int16_t(fgConfig(FGM_ROI_CONFIG, FG_GET, &roi));
    if (status != 0) FrameGrabber::ShowFrameGrabberError(status);
    for (int r = 0; r < 3; ++r) {
        roi.Resolution = uint16_t(r);
        const RegionSize extent = RegionPanArray(CameraDescription, r);
        roi.MaxX = extent.Width;
        roi.MaxY = extent.Height;
        const RegionSize size = RegionDataSize(CameraDescription, r);
        roi.WinWidth = size.Width;
        roi.WinHeight = size.Height;
        const int16_t s = int16_t(fgConfig(FGM_ROI_CONFIG, FG_SET, &roi));
        if (s != 0) FrameGrabber::ShowFrameGrabberError(s);
    }
    // The library saves its settings last, after the three regions have been set.
    const int16_t saved =
        int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(Brixel::gsMainIniPath.c_str())));
    if (saved != 0) FrameGrabber::ShowFrameGrabberError(saved);
}

}  // namespace Camera
