/*
 * Runs two dialogs that change exposure timing on the live camera while a timer shows fresh
 * frames. Each Load reads the current settings from the library and keeps a copy, edits are sent
 * to the camera, and Cancel sends the copy back. The gate dialog sends its boxes only on Apply or
 * Ok; the shutter dialog sends at every change. Ok stores gate values in CameraDescription, and
 * shutter settings through the library's timing file call.
 */
#include "camsetup/ExposureDialogs.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <variant>

#include "analysis/StatusBar.h"
#include "camsetup/Camera.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/Globals.h"

namespace Camera {
namespace {

constexpr int16_t kShortestShutter = 1;
constexpr int16_t kLongestShutter = 250;
constexpr int32_t kShutterDenominator = 15000;

// A box that holds no number counts as the fallback.
double BoxValue(const std::string& text, double fallback) {
    double v = 0;
    return Globals::ParseNumber(text, v) && std::isfinite(v) ? v : fallback;
}

int32_t BoxMicroseconds(const std::string& text) {
    // Clamped as a double before the cast, since converting an out-of-range double is undefined.
    // "12.6" gives 13, "abc" gives 0 and "3e9", if it parses, gives 2147483647.
    return int32_t(std::clamp(std::nearbyint(BoxValue(text, 0)), -2147483648.0, 2147483647.0));
}

}  // namespace

const char* const GateDialog::kTrigDirections =
    "When adjusting the Camera Gate, it is usually best to start the trig OUT signal near vertical blank. So the "
    "default Trig Start of 1400us should be changed to 1us. The default Trig Width of 200us should be OK, but may be "
    "changed if desired.";
const char* const GateDialog::kDirections =
    "Adjust the Camera Gate and width values. Values are in us, and the Gate starts ralative to VBLANK. Use the "
    "Apply button to make the changes take effect.";
const char* const ShutterDialog::kDirections =
    "The cameras electronic shutter operates in CW mode only. It is adjustable from 1/15000 second to 1/60 second, in "
    "increments of 1/15000. Note that when the shutter is disabled (always open), the camera integrates for 1/30 "
    "second";

GateDialog& frmCamGate() {
    static GateDialog dialog;
    return dialog;
}

ShutterDialog& frmCamShutter() {
    static ShutterDialog dialog;
    return dialog;
}

void GateDialog::Load() {
    loaded_ = true;
    // Cleared first, so a call that leaves it alone makes PairStart choose the pair at 2.
    resolution_ = 0;
    fgConfig(FGM_RESOLUTION, FG_GET, &resolution_);
    gate_ = GateTiming{};
    fgTiming(FGM_GATE, FG_GET, &gate_);
    // Taken only at load, so Cancel goes back to this state even after several Apply presses.
    savedGate_ = gate_;
    gateText_[0] = std::to_string(gate_.Values[PairStart()]);
    gateText_[1] = std::to_string(gate_.Values[PairStart() + 1]);
    trigger_ = TriggerTiming{};
    fgTiming(FGM_TRIGGER_TIMING, FG_GET, &trigger_);
    savedTrigger_ = trigger_;
    trigText_[0] = std::to_string(trigger_.TrigOutDelay);
    trigText_[1] = std::to_string(trigger_.TrigOutWidth);
    timerEnabled_ = true;
}

void GateDialog::Unload() {
    // The preview stops before the dialog's records go.
    timerEnabled_ = false;
    loaded_ = false;
}

void GateDialog::Timer() {
    // A tick may still arrive after the timer was turned off; it must not capture for a closed
    // dialog.
    if (!loaded_ || !timerEnabled_) return;
    CaptureAndDisplay();
}

int16_t GateDialog::CaptureAndDisplay() {
    Image::CaptureAndShowFrame(0);
    return 0;
}

// Writes only the pair of the current resolution; the other pair goes back to the library as it
// was read. The gate is sent before the trigger timing.
void GateDialog::ApplyBoxes() {
    gate_.Values[PairStart()] = BoxMicroseconds(gateText_[0]);
    gate_.Values[PairStart() + 1] = BoxMicroseconds(gateText_[1]);
    fgTiming(FGM_GATE, FG_SET, &gate_);
    trigger_.TrigOutDelay = BoxMicroseconds(trigText_[0]);
    trigger_.TrigOutWidth = BoxMicroseconds(trigText_[1]);
    fgTiming(FGM_TRIGGER_TIMING, FG_SET, &trigger_);
}

bool GateDialog::CommandClick(int16_t index) {
    switch (index) {
        case Apply:
            ApplyBoxes();
            return false;
        case Ok:
            // The preview stops before the timing changes, so no tick captures during the closing
            // steps.
            timerEnabled_ = false;
            ApplyBoxes();
            // The same split as PairStart: values 0 and 1 belong to Frame, 2 and 3 to the other
            // resolutions. Only the edited pair reaches the description.
            if (resolution_ == 2) {
                CameraDescription.FrameGateStart = gate_.Values[0];
                CameraDescription.FrameGateWidth = gate_.Values[1];
            } else {
                CameraDescription.FullGateStart = gate_.Values[2];
                CameraDescription.FullGateWidth = gate_.Values[3];
            }
            Unload();
            return true;
        case Cancel:
            timerEnabled_ = false;
            fgTiming(FGM_GATE, FG_SET, &savedGate_);
            fgTiming(FGM_TRIGGER_TIMING, FG_SET, &savedTrigger_);
            Unload();
            return true;
        default:
            return false;
    }
}

std::string ShutterText(int32_t n) {
    if (n <= 0) return "";
    // The greatest common divisor reduces the fraction: 250 gives "(1/60)", 4 gives "(1/3750)" and
    // 7 stays "(7/15000)".
    const int32_t g = std::gcd(n, kShutterDenominator);
    return "(" + std::to_string(n / g) + "/" + std::to_string(kShutterDenominator / g) + ")";
}

void ShutterDialog::GetShutterSettings() {
    ShutterRecord record{};
    FrameGrabber::GetShutter(&record);
    atLoad_ = record;
    enable_ = record.Enable;
    // The record counts the other way round: Rate 1 is n = 250 and Rate 250 is n = 1. The
    // subtraction is done in 32 bits, so an odd Rate is clamped instead of wrapping.
    n_ = int16_t(std::clamp<int32_t>(251 - int32_t(record.Rate), kShortestShutter, kLongestShutter));
}

void ShutterDialog::SetShutterSettings() {
    sent_ = ShutterRecord{enable_, int16_t(251 - n_)};
    // The library gets a copy through a non-const pointer, so sent_ keeps exactly what was asked
    // for.
    ShutterRecord record = sent_;
    FrameGrabber::SetShutter(&record);
}

void ShutterDialog::SaveShutterSettings() {
    fgTiming(FGM_TIMING_FILE, FG_SET, const_cast<char*>(Brixel::gsMainIniPath.c_str()));
}

void ShutterDialog::Load() {
    loaded_ = true;
    GetShutterSettings();
    timerEnabled_ = true;
}

void ShutterDialog::Timer() {
    if (!loaded_ || !timerEnabled_) return;
    // Off during the capture, so a tick that arrives while the frame is being shown does not start
    // another one inside it.
    timerEnabled_ = false;
    Image::CaptureAndShowFrame();
    // The dialog may have closed while the frame was shown.
    timerEnabled_ = loaded_;
}

void ShutterDialog::ChkEnableClick(bool checked) {
    enable_ = checked ? 1 : 0;
    SetShutterSettings();
}

void ShutterDialog::SliderChange(int value) {
    n_ = int16_t(std::clamp(value == 0 ? 1 : value, int(kShortestShutter), int(kLongestShutter)));
    SetShutterSettings();
}

void ShutterDialog::TextChange(const std::string& text) {
    // Text without a number counts as 1, and 600 is cut to 250. The clamp precedes the cast, so
    // huge numbers are harmless to the int16_t.
    const double typed = std::nearbyint(BoxValue(text, kShortestShutter));
    n_ = int16_t(std::clamp(typed, double(kShortestShutter), double(kLongestShutter)));
    SetShutterSettings();
}

bool ShutterDialog::CommandClick(int16_t index) {
    switch (index) {
        case OK:
            timerEnabled_ = false;
            SaveShutterSettings();
            Capture::Links().SetStatusPanel(StatusBar::Bias, std::monostate{});
            loaded_ = false;
            return true;
        case Cancel: {
            timerEnabled_ = false;
            ShutterRecord record = atLoad_;
            FrameGrabber::SetShutter(&record);
            // Sent() then reports the restored record and not the last edit.
            sent_ = atLoad_;
            loaded_ = false;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace Camera
