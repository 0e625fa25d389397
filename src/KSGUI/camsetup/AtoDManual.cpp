/*
 * Runs the manual adjustment of the frame grabber's black and white levels while live frames and
 * their statistics are shown. Load saves the current levels, Activate grabs frames in a loop that
 * pumps the dialog's events, and edits or spins send new levels at once through SendLevel. OkClick
 * keeps and stores the levels, CancelClick sends the saved ones back, and both stop the loop by
 * clearing liveUpdate_ and setting closeRequested_. Notify tells the listener when there is
 * something new to show. Unload must follow a successful Load, to leave the adjustment mode again.
 */
#include "camsetup/AtoDManual.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "camsetup/Camera.h"
#include "camsetup/CameraLinks.h"
#include "camsetup/Wizard.h"
#include "capture/Capture.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/EventPump.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "core/Trace.h"
#include "core/Units.h"

namespace AtoDManual {
namespace {

AtoDManualDialog gDialog;
// True while Activate's loop runs. The loop pumps events, so Activate can be called again from
// within it, and this keeps a second loop from starting.
bool gInAdjustLoop = false;
constexpr int16_t kLevelsSet = 0x1000;
constexpr int16_t kNotSupported = 3;

// Format(value, "0.0").
std::string OneDecimal(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Format(value, "0.###"): at most three decimals, trailing zeros dropped,
// the point always written ("5.", "0.25").
std::string ThreeDecimals(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", double(value));
    // Dropping zeros ends at the point at the latest: 5 becomes "5.000" and then "5.".
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // A tiny negative value such as -0.0001 rounds to "-0.000" and would otherwise keep its sign.
    if (s == "-0.") s = "0.";
    return s;
}

// Full scale is the largest 16-bit level, so 32768 comes out as 50.0 after rounding.
float PercentOfFullScale(float value) { return value / 65535.0f * 100.0f; }

}  // namespace

AtoDManualDialog& Dialog() { return gDialog; }
bool InAdjustLoop() { return gInAdjustLoop; }

std::string StatisticsText(const ImageRecord& image) {
    const float lowest = float(image.MinLevel), highest = float(image.MaxLevel);
    // An empty region gives a mean of 0 instead of a division by zero, and a mean of 0 in turn
    // gives a ratio of 0.
    const float mean = image.RoiPixelCount == 0 ? 0.0f : image.TotalCounts / float(image.RoiPixelCount);
    const float ratio = mean > 0 ? highest / mean : 0.0f;
    std::string text;
    text += "Minimum     " + std::to_string(image.MinLevel) + "\t(" + OneDecimal(PercentOfFullScale(lowest)) + "%)\r\n";
    text += "Mean         " + ThreeDecimals(mean) + "\t(" + OneDecimal(PercentOfFullScale(mean)) + "%)\r\n";
    text += "Maximum    " + std::to_string(image.MaxLevel) + "\t(" + OneDecimal(PercentOfFullScale(highest)) + "%)\r\n";
    text += "Max/Mean " + ThreeDecimals(ratio) + "\t(" + OneDecimal(PercentOfFullScale(ratio)) + "%)\r\n";
    return text;
}

void AtoDManualDialog::Notify() {
    if (listener_) listener_();
}

bool AtoDManualDialog::Load() {
    Ports::Ui().SetBusyCursor(true);
    minLevel_ = 0;
    maxLevel_ = 255;
    // Set before the grabber is asked, because Unload does nothing unless loaded_ is true and the
    // refusal below relies on it to leave the adjustment mode.
    loaded_ = true;
    closeRequested_ = false;
    liveUpdate_ = false;
    statistics_.clear();
    directions_.clear();
    Capture::EnterAdjustmentMode();
    if (fgConfig(FGM_LEVELS, FG_GET, &saved_) == kNotSupported) {
        Ports::Ui().SetBusyCursor(false);
        Ports::MsgBox("Software controlled A/D converter adjustment \r\nis not supported by this frame grabber",
                      Ports::vbOKOnly | Ports::vbInformation, "Not Supported");
        Unload();
        return false;
    }
    working_ = saved_;
    // The boxes show levels inverted against the grabber's: a BlackLevel of 55 is shown as 255 -
    // 55 = 200.
    shown_ = {int16_t(maxLevel_ - working_.BlackLevel), int16_t(maxLevel_ - working_.WhiteLevel)};
    for (size_t i = 0; i < 2; ++i) text_[i] = std::to_string(shown_[i]);
    Ports::Ui().SetBusyCursor(false);
    Notify();
    return true;
}

void AtoDManualDialog::Activate() {
    if (!loaded_ || closeRequested_) return;
    directions_ = kDirections;
    liveUpdate_ = true;
    Notify();
    if (gInAdjustLoop) {
        View::DebugTrace("<<<Preventing Adjust Loop Entry!>>>");
        return;
    }
    gInAdjustLoop = true;
    // Each pass shows one frame and then handles waiting events, through which OK, Cancel or the
    // end of the program stop the loop.
    while (liveUpdate_ && !closeRequested_ && Capture::gnCaptureState != Capture::Exit) {
        UpdateUI();
        // The dialog is opened from a menu, inside the control loop's pump:
        // its events come through the dialog's own event loop.
        const long refused = EventPump::RefusedCount();
        EventPump::PumpModalLoop();
        // Where no events reach this loop it could not be stopped.
        if (EventPump::RefusedCount() != refused) break;
    }
    gInAdjustLoop = false;
}

void AtoDManualDialog::UpdateUI() {
    // No background subtraction and no flip: the levels as the camera gives them.
    Wizard::GrabFrame(0);
    Wizard::AnalyseFrame();
    statistics_ = StatisticsText(Image::CurrentImage);
    Notify();
    Wizard::RedrawFrame();
}

int16_t AtoDManualDialog::TextKeyPress(int16_t key) {
    Units::FilterIntegerKey(key);
    return key;
}

// Limits the shown level to 0-255 and derives both grabber levels from shown_, so an entry of 300
// becomes 255 and is sent as 0. The box text is rewritten with the level really used.
void AtoDManualDialog::SendLevel(size_t index, int32_t shown) {
    shown_[index] = int16_t(std::clamp<int32_t>(shown, minLevel_, maxLevel_));
    working_.BlackLevel = int16_t(maxLevel_ - shown_[0]);
    working_.WhiteLevel = int16_t(maxLevel_ - shown_[1]);
    fgConfig(FGM_LEVELS, kLevelsSet, &working_);
    text_[index] = std::to_string(shown_[index]);
    Notify();
}

void AtoDManualDialog::TextLostFocus(int16_t index, const std::string& text) {
    if (index < 0 || index > 1) return;
    const size_t i = size_t(index);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // An empty or unreadable box keeps its level.
    if (text.empty() || end == text.c_str() || *end != 0 || !std::isfinite(value)) {
        text_[i] = std::to_string(shown_[i]);
        Notify();
        return;
    }
    // Clamped before the conversion, since a double beyond the integer's range has no defined
    // result. Halves go to the even number in the default rounding mode: 12.5 becomes 12.
    const int32_t level = int32_t(std::nearbyint(std::clamp(value, 0.0, 65535.0)));
    // An unchanged level isn't sent to the grabber again.
    if (level == shown_[i]) {
        text_[i] = std::to_string(shown_[i]);
        return;
    }
    SendLevel(i, level);
}

// Moves one step by the sign of the direction; at either end SendLevel's limit holds the level. A
// frame is grabbed at once to show the effect.
void AtoDManualDialog::SpinClick(int16_t index, int16_t direction) {
    if (index < 0 || index > 1 || direction == 0) return;
    SendLevel(size_t(index), shown_[size_t(index)] + (direction > 0 ? 1 : -1));
    UpdateUI();
}

void AtoDManualDialog::OkClick() {
    if (!loaded_ || closeRequested_) return;
    liveUpdate_ = false;
    Camera::SetVideoLevels(working_);
    // fgConfig takes a writable buffer, so it gets a copy and the global path can't be altered.
    std::string path = Brixel::gsMainIniPath;
    const int16_t saved = int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, path.data()));
    // A failed save is reported, but the dialog still closes with the new levels in use.
    if (saved != 0) FrameGrabber::ShowFrameGrabberError(saved);
    backgnd::InvalidateBackgroundMap();
    Sample::gBuffer.BufferFull = true;
    closeRequested_ = true;
    Notify();
}

void AtoDManualDialog::CancelClick() {
    if (!loaded_ || closeRequested_) return;
    liveUpdate_ = false;
    VideoLevels saved = saved_;
    fgConfig(FGM_LEVELS, kLevelsSet, &saved);
    closeRequested_ = true;
    Notify();
}

// The loaded_ test makes repeated calls harmless, so the adjustment mode is left once for each
// Load.
void AtoDManualDialog::Unload() {
    if (!loaded_) return;
    liveUpdate_ = false;
    closeRequested_ = true;
    Capture::LeaveAdjustmentMode();
    Globals::StopSpinTimer();
    loaded_ = false;
}

void OpenManualAdjust() {
    if (Camera::SetupWindows* w = Camera::Windows()) w->ShowManualAdjust();
}

}  // namespace AtoDManual
