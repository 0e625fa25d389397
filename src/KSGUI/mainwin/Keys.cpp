#include "mainwin/Keys.h"

#include <variant>

#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "core/KeyRate.h"
#include "core/Units.h"
#include "core/ViewRecords.h"
#include "kscalc32.h"
#include "mainwin/ToolBar.h"
#include "view/View.h"

namespace Keys {
namespace {

// The key codes and shift bits the key rate tells keys apart by.
constexpr int16_t kShiftBit = 1;
constexpr int16_t kCtrlBit = 2;
constexpr int16_t kAltBit = 4;
constexpr int16_t kPositionCategory = 2;

bool IsArrow(Key key) { return key == Left || key == Right || key == Up || key == Down; }

int16_t KeyCode(Key key) {
    switch (key) {
        case Left: return 37;
        case Up: return 38;
        case Right: return 39;
        default: return 40;
    }
}

// The crosshair one step (of the key rate) along the key's axis, clamped
// into the image by the view, then shown with the status line.
void Nudge(Key key, int16_t shiftBits) {
    KeyRate::UpdateKeyRate(KeyCode(key), shiftBits);
    CrosshairSpec& c = View::Crosshair;
    c.FixedPosX = c.X;
    c.FixedPosY = c.Y;
    UnitRecord unit{};
    Units::GetGlobalUnit(kPositionCategory, unit);
    switch (key) {
        case Left: KeyRate::NudgeValue(-1, c.FixedPosX, unit); break;
        case Right: KeyRate::NudgeValue(1, c.FixedPosX, unit); break;
        case Up: KeyRate::NudgeValue(-1, c.FixedPosY, unit); break;
        default: KeyRate::NudgeValue(1, c.FixedPosY, unit); break;
    }
    c.X = c.FixedPosX;
    c.Y = c.FixedPosY;
    View::ValidateCrosshairConfig(c);
    View::SetCrosshairConfig(c);
    View::Redraw();
    Capture::Links().SetStatusPanel(StatusBar::StatusLine, std::monostate{});
}

// The results at the crosshair where the arrow key left it.
void Recalculate() {
    KeyRate::ResetKeyRate();
    calcs::CallCalc(gnCM_PREPARE_PROFILES, 1, 0, &Image::CurrentImage);
    Capture::Links().ShowSampleResults();
    Capture::Links().UpdatePolarStatistics();
    View::Redraw();
}

}  // namespace

bool KeyDown(Key key, bool shift, bool ctrl, bool alt) {
    if (!IsArrow(key)) return false;
    Nudge(key, int16_t((shift ? kShiftBit : 0) | (ctrl ? kCtrlBit : 0) | (alt ? kAltBit : 0)));
    return true;
}

bool KeyUp(Key key, bool shift, bool ctrl, bool alt) {
    // An arrow released while a modifier is still held recalculates too, so
    // that the results never stay behind a moved crosshair.
    if (IsArrow(key)) {
        Recalculate();
        return true;
    }
    const char* button = nullptr;
    if (!shift && !ctrl && !alt) {
        switch (key) {
            case F2: button = "Prof"; break;
            case F4: button = "Ref Pos"; break;
            case F5: button = "Cross"; break;
            case F8: button = "Zoom"; break;
            case F11: button = "Color"; break;
            case Home: button = "First"; break;
            case End: button = "Last"; break;
            case PageDown: button = "Prev"; break;
            case PageUp: button = "Next"; break;
            default: break;
        }
    } else {
        if (key == F5) button = "Peak";
        if (key == F6) button = "Cent";
        if (key == F7) {
            Capture::SetCWMode(!Analysis::IsCWMode());
            return true;
        }
    }
    if (!button) return false;
    ToolBar::OnToolbarButton(button);
    return true;
}

}  // namespace Keys
