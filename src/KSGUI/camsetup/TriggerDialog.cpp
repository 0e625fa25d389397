/*
 * Edits the trigger source, interval, polarity and delay directly in the Capture globals, and the
 * rate divider in a timing record exchanged with the camera library. UpdateUI rebuilds what the
 * controls show from that state, while the Commit and Spin methods turn box text back into stored
 * units. Each parameter box keeps two strings, its text and the text last shown, and a difference
 * between them marks an edit not yet committed. Load saves the starting values and Restore writes
 * them back on Cancel. The updating_ flag keeps refreshes and list clicks from re-entering.
 */
#include "camsetup/TriggerDialog.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "camsetup/Camera.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "core/Brixel.h"
#include "core/Ports.h"
#include "core/StatusMessages.h"
#include "core/Tools.h"
#include "core/Units.h"
#include "core/Version.h"
#include "ksfg32.h"

namespace Camera {

// Indexed by the interval kind itself, so the order here must match the values of the Capture
// interval kinds.
const std::array<const char*, 5> kIntervalCaptions = {"Continuously", "On Time Interval of", "On Pulse Count of",
                                                      "On Key Press", "One Shot on Key Press"};

namespace {

constexpr int32_t kLongestDelayUs = 2147483647;
// Kept as a double so that values can be limited before they are cast to int32_t, where a larger
// one would not fit.
constexpr double kLongestIntervalMs = 2147483647.0;
constexpr int16_t kMostPulses = 32000;
constexpr float kHighestDivider = 32000.0f;

void ShowIfFailed(int16_t status) {
    if (status != 0) FrameGrabber::ShowFrameGrabberError(status);
}

// Text that is no number counts as 0, with a beep.
double BoxNumber(const std::string& text) {
    double v = 0;
    // A parsed infinity or NaN is refused as well, so callers can clamp and round the result.
    if (Globals::ParseNumber(text, v) && std::isfinite(v)) return v;
    Ports::Ui().Beep();
    return 0;
}

// Fetched on each use, so a change of the global time unit applies to the next format or commit.
UnitRecord TimeUnit() {
    UnitRecord unit{};
    Units::GetGlobalUnit(Units::Time, unit);
    return unit;
}

std::string LevelText(int32_t level) {
    return Units::FormatNumber(TriggerDialog::ConvertTriggerValue(TriggerDialog::LevelToPercent, float(level)), 5, 1);
}

std::string RateText(uint16_t divider) {
    return Units::FormatNumber(TriggerDialog::ConvertTriggerValue(TriggerDialog::DividerToRate, float(divider)), 6, 3);
}

}  // namespace

TriggerDialog& frmTrigger() {
    static TriggerDialog dialog;
    return dialog;
}

void TriggerDialog::Notify() {
    if (listener_) listener_();
}

// Rate and divider are both the frame rate over the other: at 30 frames per second a divider of 4
// is 7.5 Hz. Levels map 0 to 65535 onto 0 to 100 percent, so 13107 is 20 percent. A rate or
// divider of 0 returns the frame rate instead of dividing by zero.
float TriggerDialog::ConvertTriggerValue(int16_t kind, float value) {
    const float frameRate = CameraDescription.FrameRate;
    float out = 0;
    switch (kind) {
        case RateToDivider:
            if (value == 0) return frameRate;
            out = frameRate / value;
            Globals::ClampSingle(out, float(CameraDescription.MinDivideBy), kHighestDivider);
            return out;
        case DividerToRate:
            return value == 0 ? frameRate : frameRate / value;
        case LevelToPercent:
            out = value / 65535.0f * 100.0f;
            Globals::ClampSingle(out, 0.0f, 100.0f);
            return out;
        case PercentToLevel:
            out = value / 100.0f * 65535.0f;
            Globals::ClampSingle(out, 0.0f, 65535.0f);
            return out;
        default:
            return 0;
    }
}

void TriggerDialog::SetIntervalKind(int16_t kind) {
    Capture::gnIntervalKind = kind;
    ShowIfFailed(Capture::ApplyCaptureConfig());
}

void TriggerDialog::Load() {
    loaded_ = true;
    Ports::Ui().SetBusyCursor(true);
    ShowIfFailed(Capture::GetCaptureConfig());
    trigModeEntries_ = {"External", "Auto Trigger"};
    // Held while the fields are filled; it must be off again before the UpdateUI call below, which
    // returns at once while it is set.
    updating_ = true;
    sourceIndex_ = Capture::gbCWMode ? 0 : 1;
    savedSource_ = Capture::gnTriggerSource;
    savedKind_ = Capture::gnIntervalKind;
    savedCW_ = Analysis::IsCWMode();
    savedLevel_ = Capture::gnAutoTriggerLevel;
    savedInterval_ = Capture::gnIntervalMs;
    savedCount_ = Capture::gnPulseCount;
    savedPolarity_ = Capture::CurrentCaptureConfig.TriggerPolarity;
    edgeVisible_ = false;
    fallingVisible_ = true;
    trigTiming_ = TriggerTiming{};
    // The timing is read before it is copied, so Restore sends back what the library reported and
    // not the zeroed record.
    ShowIfFailed(int16_t(fgTiming(FGM_TRIGGER_TIMING, FG_GET, &trigTiming_)));
    savedTrigTiming_ = trigTiming_;
    // Text and shown text start equal, so the first refresh finds no pending edit left from an
    // earlier opening.
    modeParamText_ = modeParamShown_ = intParamText_ = intParamShown_ = std::string();
    updating_ = false;
    UpdateUI();
    Globals::StartSpinTimer(this);
    Ports::Ui().SetBusyCursor(false);
    Notify();
}

void TriggerDialog::Unload() {
    Globals::StopSpinTimer();
    loaded_ = false;
    updating_ = false;
}

void TriggerDialog::UpdateUI() {
    if (!loaded_ || updating_) return;
    // A box being typed in keeps what was typed while it means the same.
    const bool modeTyped = modeParamText_ != modeParamShown_;
    const bool intTyped = intParamText_ != intParamShown_;
    const std::string typedMode = modeParamText_, typedInt = intParamText_;
    const std::string modeMeaning = modeParamLabel_, intMeaning = intParamLabel_;
    // The option index runs against the stored value: nonzero polarity is option 0, zero is option
    // 1.
    polarityIndex_ = Capture::CurrentCaptureConfig.TriggerPolarity != 0 ? 0 : 1;
    updating_ = true;
    const std::array<int16_t, 3> three = {Capture::Continuous, Capture::TimeInterval, Capture::OnKey};
    // The map turns a list position into an interval kind, and intervalLast_ is its last valid
    // position. Entries beyond it may be left from the five-entry list and must not be read.
    auto useThree = [&] {
        std::copy(three.begin(), three.end(), intervalMap_.begin());
        intervalLast_ = 2;
    };
    useThree();
    switch (Capture::gnTriggerSource) {
        case Capture::SourceExternal:
            modeParamVisible_ = false;
            edgeVisible_ = true;
            delayVisible_ = true;
            // This camera takes the rising edge only.
            if (CameraDescription.ModelCode == kFgInfraredModel) {
                fallingVisible_ = false;
                polarityIndex_ = 0;
                OptPolClick(0);
            }
            break;
        case Capture::SourceAuto:
            modeParamLabel_ = "Qualify Level";
            modeParamText_ = LevelText(Capture::gnAutoTriggerLevel);
            modeParamUnits_ = Units::UnitName(Units::GetUnitRecord(kPercentRespUnit));
            modeParamVisible_ = true;
            delayVisible_ = false;
            break;
        case Capture::SourceSync:
            modeParamLabel_ = "Rep Rate";
            ShowIfFailed(int16_t(fgTiming(FGM_TRIGGER_TIMING, FG_GET, &trigTiming_)));
            modeParamText_ = RateText(trigTiming_.DivideBy);
            modeParamUnits_ = "Hz";
            modeParamVisible_ = true;
            delayVisible_ = false;
            // The sync source offers all five kinds, so position and kind are the same number.
            for (int16_t k = 0; k < 5; ++k) intervalMap_[size_t(k)] = k;
            intervalLast_ = 4;
            break;
        default:
            break;
    }
    // Must follow the switch, because it overrides what the source chose: the edge and delay are
    // hidden and the list goes back to three kinds, even for the sync source.
    if (Capture::gbCWMode) {
        laserSolid_ = true;
        triggerEnabled_ = false;
        edgeVisible_ = false;
        delayVisible_ = false;
        useThree();
    } else {
        laserSolid_ = false;
        triggerEnabled_ = true;
    }
    // The list has no entry for the sync source: nothing is selected then.
    trigModeIndex_ = Capture::gnTriggerSource == Capture::SourceExternal || Capture::gnTriggerSource == Capture::SourceAuto
                         ? Capture::gnTriggerSource
                         : -1;
    delayText_ = std::to_string(Capture::CurrentCaptureConfig.TriggerDelay);

    intervalEntries_.clear();
    intervalIndex_ = -1;
    for (int16_t i = 0; i <= intervalLast_; ++i) {
        const int16_t kind = intervalMap_[size_t(i)];
        intervalEntries_.push_back(kIntervalCaptions[size_t(kind)]);
        if (kind == Capture::gnIntervalKind) intervalIndex_ = i;
    }
    // The current kind may be absent from the rebuilt list, as when PulseCount was set under the
    // sync source and the source is now external. The first entry is then selected and Continuous
    // is applied to the capture configuration too, keeping list and state in step.
    if (intervalIndex_ < 0) {
        intervalIndex_ = 0;
        SetIntervalKind(Capture::Continuous);
    }
    Capture::Links().SetStatusPanel(StatusBar::CaptureMethod, double(Capture::gnIntervalKind));

    intParamVisible_ = false;
    if (Capture::gnIntervalKind == Capture::TimeInterval) {
        UnitRecord unit = TimeUnit();
        intParamLabel_ = "Interval";
        intParamText_ = Units::FormatValueX(float(Capture::gnIntervalMs), unit);
        intParamUnits_ = Units::UnitName(unit);
        intParamVisible_ = true;
    } else if (Capture::gnIntervalKind == Capture::PulseCount) {
        intParamLabel_ = "Count";
        intParamText_ = std::to_string(Capture::gnPulseCount);
        intParamUnits_ = "Pulses";
        intParamVisible_ = true;
    }
    // The formatted text is recorded as shown before typed text is put back. The two then differ,
    // so the edit still counts as pending. Text typed as a "Rep Rate" is dropped once the label
    // reads "Qualify Level".
    modeParamShown_ = modeParamText_;
    intParamShown_ = intParamText_;
    if (modeTyped && modeParamVisible_ && modeParamLabel_ == modeMeaning) modeParamText_ = typedMode;
    if (intTyped && intParamVisible_ && intParamLabel_ == intMeaning) intParamText_ = typedInt;
    updating_ = false;
    Notify();
}

void TriggerDialog::SetTrigModeParamText(const std::string& text) { modeParamText_ = text; }
void TriggerDialog::SetTrigIntParamText(const std::string& text) { intParamText_ = text; }

void TriggerDialog::OptSourceClick(int index) {
    if (updating_) return;
    Capture::SetCWMode(index == 0);
    sourceIndex_ = index == 0 ? 0 : 1;
    UpdateUI();
}

void TriggerDialog::CboTrigModeClick(int index) {
    if (updating_ || index < 0) return;
    Capture::gnTriggerSource = int16_t(index);
    Capture::Links().SetStatusPanel(StatusBar::TriggerMode, double(Capture::gnTriggerSource));
    // The refresh comes before the apply because it can force the rising edge or reset the
    // interval kind; the configuration is then sent with those corrections.
    UpdateUI();
    ShowIfFailed(Capture::ApplyCaptureConfig());
}

void TriggerDialog::CboTrigIntClick(int index) {
    if (updating_ || index < 0 || index > intervalLast_) return;
    // The list position is not the kind: in the three-entry list, position 2 stands for OnKey.
    // Choosing the current kind again sends nothing.
    const int16_t kind = intervalMap_[size_t(index)];
    if (kind == Capture::gnIntervalKind) return;
    SetIntervalKind(kind);
    UpdateUI();
}

// Changes only the configuration in memory; it reaches the camera with the next
// ApplyCaptureConfig.
void TriggerDialog::OptPolClick(int index) {
    Capture::CurrentCaptureConfig.TriggerPolarity = index == 0 ? 1 : 0;
    polarityIndex_ = index == 0 ? 0 : 1;
}

// Filters the key in place according to the source. With the external source the box is hidden and
// the key is left as it is.
void TriggerDialog::TrigModeParamKeyPress(int16_t& key) const {
    if (Capture::gnTriggerSource == Capture::SourceAuto || Capture::gnTriggerSource == Capture::SourceSync)
        Units::FilterDecimalKey(key);
}

void TriggerDialog::TrigIntParamKeyPress(int16_t& key) const {
    if (Capture::gnIntervalKind == Capture::TimeInterval)
        Units::FilterUnitKeyPress(TimeUnit(), key);
    else if (Capture::gnIntervalKind == Capture::PulseCount)
        Units::FilterIntegerKey(key);
}

void TriggerDialog::SetTiming() { ShowIfFailed(int16_t(fgTiming(FGM_TRIGGER_TIMING, FG_SET, &trigTiming_))); }

// Does nothing unless the text was edited, so leaving the box untouched cannot replace the stored
// value with its rounded display. Marking the text as shown first keeps the same edit from being
// committed twice.
void TriggerDialog::CommitModeValue() {
    if (modeParamText_ == modeParamShown_) return;
    modeParamShown_ = modeParamText_;
    const double value = BoxNumber(modeParamText_);
    if (Capture::gnTriggerSource == Capture::SourceAuto) {
        // 50 percent gives 32767.5, which rounds to the even 32768 in the default rounding mode.
        const double level = std::nearbyint(ConvertTriggerValue(PercentToLevel, float(value)));
        Capture::gnAutoTriggerLevel = int32_t(std::clamp(level, 0.0, 65535.0));
    } else if (Capture::gnTriggerSource == Capture::SourceSync) {
        // The wide clamp keeps the double within float range before the cast; the real limits
        // follow. At 30 frames per second, 7 Hz gives 4.29, so the divider becomes 4 and the
        // refreshed box shows the rate reached, 7.5 Hz.
        float rate = float(std::clamp(value, -1e30, 1e30));
        Globals::ClampSingle(rate, 0.001f, 60.0f);
        const double divider = std::nearbyint(ConvertTriggerValue(RateToDivider, rate));
        trigTiming_.DivideBy = uint16_t(std::clamp(divider, 0.0, 65535.0));
    }
    ShowIfFailed(Capture::ApplyCaptureConfig());
    SetTiming();
}

// The refresh after the commit replaces the typed text with the formatted stored value, which may
// have been limited or rounded.
void TriggerDialog::CommitTrigModeParam() {
    CommitModeValue();
    UpdateUI();
}

void TriggerDialog::CommitIntervalValue() {
    if (intParamText_ == intParamShown_) return;
    intParamShown_ = intParamText_;
    if (Capture::gnIntervalKind == Capture::TimeInterval) {
        const UnitRecord unit = TimeUnit();
        // FactorX is display units per millisecond: with 0.001, a typed 2.5 becomes 2500 ms. A
        // factor of 0 counts as 1 to avoid the division by zero.
        const double factor = unit.FactorX == 0 ? 1.0 : double(unit.FactorX);
        const double value = std::clamp(BoxNumber(intParamText_), 0.0, std::abs(factor) * kLongestIntervalMs);
        Capture::gnIntervalMs = int32_t(std::clamp(std::nearbyint(value / factor), 0.0, kLongestIntervalMs));
    } else if (Capture::gnIntervalKind == Capture::PulseCount) {
        // Rounded and limited before the cast to int16_t, so 40000 becomes 32000 instead of
        // wrapping.
        const double count = std::clamp(std::nearbyint(BoxNumber(intParamText_)), 0.0, double(kMostPulses));
        Capture::gnPulseCount = int16_t(count);
    }
    ShowIfFailed(Capture::ApplyCaptureConfig());
}

void TriggerDialog::CommitTrigIntParam() {
    CommitIntervalValue();
    UpdateUI();
}

// Commits pending text first, so the step starts from what was typed. With updating_ set, a
// refresh during the step returns at once; the box text is written here instead.
void TriggerDialog::SpinTrigModeParam(int16_t direction) {
    updating_ = true;
    CommitModeValue();
    if (Capture::gnTriggerSource == Capture::SourceAuto) {
        int32_t level = Capture::gnAutoTriggerLevel;
        // The stepped level is stored but not applied here, unlike the divider below, which goes
        // to the library at once.
        Globals::StepLong(direction, level);
        Globals::ClampLong(level, 0, 65535);
        Capture::gnAutoTriggerLevel = level;
        modeParamText_ = modeParamShown_ = LevelText(level);
    } else if (Capture::gnTriggerSource == Capture::SourceSync) {
        // Limited before the narrowing, since a divider above 32767 would turn negative as
        // int16_t.
        int16_t divider = int16_t(std::min<int>(trigTiming_.DivideBy, kMostPulses));
        // The direction is negated because a smaller divider is a higher rate: at 30 frames per
        // second, going from 4 to 3 raises 7.5 Hz to 10 Hz. An increment below 1 counts as 1.
        Globals::StepInteger(int16_t(-direction * std::max<int16_t>(CameraDescription.DivideIncrement, 1)), divider);
        Globals::ClampInteger(divider, CameraDescription.MinDivideBy, int16_t(kHighestDivider));
        trigTiming_.DivideBy = uint16_t(std::max<int16_t>(divider, 0));
        SetTiming();
        modeParamText_ = modeParamShown_ = RateText(trigTiming_.DivideBy);
    }
    updating_ = false;
    Notify();
}

void TriggerDialog::SpinTrigIntParam(int16_t direction) {
    updating_ = true;
    CommitIntervalValue();
    if (Capture::gnIntervalKind == Capture::TimeInterval) {
        UnitRecord unit = TimeUnit();
        float value = float(Capture::gnIntervalMs);
        Globals::SpinValue(direction, value, unit);
        // Clamped as a double: the float nearest to 2147483647 is 2147483648, one more than
        // int32_t holds.
        Capture::gnIntervalMs = int32_t(std::nearbyint(std::clamp(double(value), 0.0, kLongestIntervalMs)));
        intParamText_ = intParamShown_ = Units::FormatValueX(float(Capture::gnIntervalMs), unit);
    } else if (Capture::gnIntervalKind == Capture::PulseCount) {
        int16_t count = Capture::gnPulseCount;
        Globals::StepInteger(direction, count);
        Globals::ClampInteger(count, 0, kMostPulses);
        Capture::gnPulseCount = count;
        intParamText_ = intParamShown_ = std::to_string(count);
    }
    updating_ = false;
    Notify();
}

// Writes the globals first and applies them together. The trigger delay needs no restoring,
// because the dialog stores it only on OK.
void TriggerDialog::Restore() {
    Capture::gnTriggerSource = savedSource_;
    Capture::gnIntervalKind = savedKind_;
    Capture::SetCWMode(savedCW_);
    Capture::gnAutoTriggerLevel = savedLevel_;
    Capture::gnIntervalMs = savedInterval_;
    Capture::gnPulseCount = savedCount_;
    Capture::CurrentCaptureConfig.TriggerPolarity = savedPolarity_;
    ShowIfFailed(Capture::ApplyCaptureConfig());
    // The library gets a copy, so the saved record stays as it was read.
    TriggerTiming saved = savedTrigTiming_;
    ShowIfFailed(int16_t(fgTiming(FGM_TRIGGER_TIMING, FG_SET, &saved)));
    Capture::Links().SetStatusPanel(StatusBar::CaptureMethod, double(Capture::gnIntervalKind));
}

// OK parses only the delay text; the mode and interval boxes take effect through their own
// commits. If authorization is refused, OK becomes Cancel and the saved values return.
bool TriggerDialog::CommandClick(int16_t index) {
    if (index == OK && gbSettingsLocked && !Tools::AuthorizeProtectedAction()) index = Cancel;
    switch (index) {
        case OK: {
            // A zero interval can come from a commit or from spinning down; it is replaced
            // whatever the interval kind.
            if (Capture::gnIntervalMs == 0) {
                Ports::MsgBox("Zero interval is not valid. A value of 10msec. will be used.", Ports::vbOKOnly,
                              Version::kProgramTitle);
                Capture::gnIntervalMs = 10;
            }
            double delay = 0;
            // Unreadable text keeps the dialog open, before the delay is stored or anything is
            // saved.
            if (!Globals::ParseNumber(delayText_, delay) || !std::isfinite(delay)) {
                Ports::MsgBox("Please enter a valid trigger delay", Ports::vbOKOnly, "Parameter Error");
                Notify();
                return false;
            }
            // The camera takes the delay unsigned: no negative or wrapped value.
            delay = std::clamp(std::nearbyint(delay), 0.0, double(kLongestDelayUs));
            Capture::CurrentCaptureConfig.TriggerDelay = uint32_t(delay);
            Capture::ApplyCaptureConfig();
            ShowIfFailed(int16_t(fgConfig(FGM_TEST_VIDEO, 0, &Capture::gnLastResolution)));
            ShowIfFailed(
                int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(Brixel::gsMainIniPath.c_str()))));
            Unload();
            return true;
        }
        case Cancel:
            Restore();
            Unload();
            return true;
        case Help:
            Ports::Ui().ShowHelp("Capture_Trigger_Command.htm");
            return false;
        default:
            return false;
    }
}

}  // namespace Camera
