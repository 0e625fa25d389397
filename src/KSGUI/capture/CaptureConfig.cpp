// The acquisition record and its decoded copy, the beam mode and the
// adjustment mode.
#include <cstring>

#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/Ports.h"
#include "core/StatusMessages.h"
#include "core/Units.h"
#include "core/ViewRecords.h"
#include "kscalc32.h"

namespace Capture {

// Shared by reading, applying and Live. Fields that EncodeCaptureConfig does not write, such as
// Decimation, keep their value from the last read or direct assignment.
CaptureConfig CurrentCaptureConfig{};
int16_t gnTriggerSource = SourceExternal;
int16_t gnIntervalKind = Continuous;
int32_t gnIntervalMs = 0;
int16_t gnPulseCount = 0;
int32_t gnAutoTriggerLevel = 0;
int16_t gnReservedMirror = 0;
// Not filled by DecodeCaptureConfig; encoding places it in the mode word from bit 16 up.
int16_t gnVideoInput = 0;

// Guards the three saved values below: they are written only when the mode is entered and used
// only while this is true.
bool gbAdjustmentMode = false;
bool gbAdjustSavedCWMode = false;
bool gbAdjustSavedFitOn = false;
int16_t gnAdjustSavedPosTrack = 0;

namespace {

// The destructor restores the cursor when the scope ends. In ApplyCaptureConfig that is after the
// return expression, so the cursor stays busy during the library call.
struct BusyCursor {
    BusyCursor() { Ports::Ui().SetBusyCursor(true); }
    ~BusyCursor() { Ports::Ui().SetBusyCursor(false); }
};

// Names of the power and intensity units, single-byte: 181 is the micro
// sign, 178 the superscript two.
const char* const kPowerUnits[2][5] = {{"\xB5W", "mW", "W", "KW", "GW"}, {"\xB5J", "mJ", "J", "KJ", "GJ"}};
const char* const kIntensityUnits[2][4] = {{"\xB5W/cm\xB2", "mW/cm\xB2", "W/cm\xB2", "KW/cm\xB2"},
                                           {"\xB5J/cm\xB2", "mJ/cm\xB2", "J/cm\xB2", "KJ/cm\xB2"}};

}  // namespace

// Values with no matching case leave the decoded variable unchanged. CW also leaves
// gnTriggerSource alone, so the last pulsed source is still there when the beam mode goes back to
// pulsed.
void DecodeCaptureConfig(const CaptureConfig& config) {
    const uint32_t m = config.ModeWord & kFgTimingModeMask;
    const uint32_t k = config.ModeWord & kFgIntervalMask;
    if (m == TrigCW) {
        gbCWMode = true;
    } else {
        gbCWMode = false;
        switch (m) {
            case TrigSync: gnTriggerSource = SourceSync; break;
            case TrigExternal: gnTriggerSource = SourceExternal; break;
            case TrigAuto: gnTriggerSource = SourceAuto; break;
            case TrigOneShot: gnTriggerSource = SourceSync; break;
            default: break;
        }
    }
    // One-shot is recognised by the timing mode, not the interval bits. Encoding gives it the
    // key-press interval, so reading those bits here would turn OneShot into OnKey.
    if (m == TrigOneShot) {
        gnIntervalKind = OneShot;
    } else {
        switch (k) {
            case kFgIntervalContinuous: gnIntervalKind = Continuous; break;
            case kFgIntervalTime: gnIntervalKind = TimeInterval; break;
            case kFgIntervalPulseCount: gnIntervalKind = PulseCount; break;
            case kFgIntervalKeyPress: gnIntervalKind = OnKey; break;
            default: break;
        }
    }
    gnIntervalMs = config.TimeInterval;
    gnPulseCount = int16_t(config.PulseCount);
    gnAutoTriggerLevel = config.TriggerLevel;
    gnReservedMirror = config.Reserved2;
}

// Rebuilds the mode word from the decoded variables. The order of the trigger tests matters: CW
// wins over one-shot, and one-shot over the trigger source. With CW on and an external source,
// TrigCW is written and the source is ignored.
void EncodeCaptureConfig(CaptureConfig& config, int16_t videoType) {
    uint32_t trigger = TrigNone;
    if (gbCWMode)
        trigger = TrigCW;
    else if (gnIntervalKind == OneShot)
        trigger = TrigOneShot;
    else if (gnTriggerSource == SourceSync)
        trigger = TrigSync;
    else if (gnTriggerSource == SourceExternal)
        trigger = TrigExternal;
    else if (gnTriggerSource == SourceAuto)
        trigger = TrigAuto;

    uint32_t interval = 0;
    switch (gnIntervalKind) {
        case Continuous: interval = kFgIntervalContinuous; break;
        case TimeInterval: interval = kFgIntervalTime; break;
        case PulseCount: interval = kFgIntervalPulseCount; break;
        case OnKey:
        case OneShot: interval = kFgIntervalKeyPress; break;
        default: break;
    }
    uint32_t video = 0;
    switch (videoType) {
        case 0: video = kFgVideoRs170; break;
        case 1: video = kFgVideoCcir; break;
        case 2: video = kFgVideoDigital; break;
        default: break;
    }
    // Of the old mode word only the field alignment bits survive, so stale trigger or interval
    // bits cannot mix with new ones. Input 2 adds 0x20000. The shift is done unsigned, which keeps
    // it defined for a negative input too.
    config.ModeWord = (config.ModeWord & kFgFieldAlignMask) | trigger | interval | video |
                      (uint32_t(int32_t(gnVideoInput)) << 16);
    config.TimeInterval = gnIntervalMs;
    config.PulseCount = uint16_t(gnPulseCount);
    config.TriggerLevel = gnAutoTriggerLevel;
    config.Reserved2 = gnReservedMirror;
}

int16_t GetCaptureConfig() {
    const int16_t status = int16_t(fgConfig(FGM_ACQ_CONFIG, FG_GET, &CurrentCaptureConfig));
    DecodeCaptureConfig(CurrentCaptureConfig);
    UpdateCaptureStatus();
    return status;
}

// Encoding comes first, so callers change the decoded variables and then call this. A trigger or
// interval bit set directly in the record's mode word would be overwritten.
int16_t ApplyCaptureConfig() {
    EncodeCaptureConfig(CurrentCaptureConfig, Links().CameraDescription().VideoType);
    BusyCursor busy;
    return int16_t(fgConfig(FGM_ACQ_CONFIG, FG_SET, &CurrentCaptureConfig));
}

// Carries the beam mode through in order: camera library, settings file, unit names, global units,
// calculation library. The catalogue is reloaded last, once the calculation library knows the new
// mode. Camera errors are reported, but the remaining steps still run.
void SetBeamModeUnits(bool cw) {
    gbCWMode = cw;
    const int16_t applied = ApplyCaptureConfig();
    if (applied != 0) FrameGrabber::ShowFrameGrabberError(applied);
    const int16_t saved =
        int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(Brixel::gsMainIniPath.c_str())));
    if (saved != 0) FrameGrabber::ShowFrameGrabberError(saved);
    const int mode = cw ? 0 : 1;
    Units::gsUnitCategoryNames[Units::Power] = cw ? "Power" : "Energy";
    // Table entries are addressed from 1 and the name arrays from 0: entry 2 becomes "mW" for CW
    // and "mJ" for pulsed.
    for (int i = 1; i <= 5; ++i) Units::SetUnitName(Units::UnitTable[Units::Power][i], kPowerUnits[mode][i - 1]);
    for (int i = 1; i <= 4; ++i)
        Units::SetUnitName(Units::UnitTable[Units::Intensity][i], kIntensityUnits[mode][i - 1]);
    // The chosen units are set again from the renamed table at the same index, so the choice keeps
    // its place in the list while its name follows the mode.
    for (int16_t category : {int16_t(Units::Power), int16_t(Units::Intensity)}) {
        const int16_t index = Units::GetUnitIndex(Units::GlobalUnits[category].UnitId);
        UnitRecord unit = Units::GetUnitRecord(Units::MakeUnitId(category, index));
        Units::SetGlobalUnit(category, unit);
    }
    Links().SetMenuCaption("mnuSetupItem", 5, cw ? "Calibrate Power" : "Calibrate Energy");
    int16_t flag = ToBool16(cw);
    calcHandler(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&flag), nullptr);
    Links().ReloadCalcCatalogue();
}

// The full switch: after the units, the catalogue is applied before the result rows and their
// labels are built. Results are shown again only if samples exist, and statistics only if they are
// on.
void SetCWMode(bool cw) {
    SetBeamModeUnits(cw);
    Links().ApplyCalcCatalogue();
    Links().BuildResultRows();
    Links().FillRowLabels();
    if (Sample::GetSampleCount() > 0) {
        Links().ShowSampleResults();
        Links().UpdatePolarStatistics();
    }
    if (Links().IsStatsOn()) Links().ShowStatistics();
    UpdateCaptureStatus();
}

void UpdateCaptureStatus() {
    Links().SetStatusPanel(StatusBar::SetupPanelsMessage, std::monostate{});
    Links().SetStatusPanel(StatusBar::TriggerMode, double(gnTriggerSource));
    Links().SetStatusPanel(StatusBar::Bias, std::monostate{});
    Links().SetMenuChecked("mnuCaptureItem", 4, gbCWMode);
    Links().SetMenuChecked("mnuCaptureItem", 5, !gbCWMode);
}

void EnterAdjustmentMode() {
    // Stopping must come before the beam mode is saved. Leaving Live puts the operator's mode
    // back, and saving earlier would keep the CW mode that Live had set.
    if (gnCaptureState != Stop) SetCaptureState(Stop);
    fgConfig(FGM_TEST_VIDEO, 0, &gnLastResolution);
    // A repeated call still stops capture and tests the video, but returns here so that the
    // adjustment settings are not saved over the original ones.
    if (gbAdjustmentMode) return;
    gbAdjustSavedCWMode = gbCWMode;
    // Only the record changes to CW. Unit names and the calculation catalogue are left alone,
    // unlike with SetCWMode, which LeaveAdjustmentMode uses to return.
    gbCWMode = true;
    ApplyCaptureConfig();
    gbAdjustmentMode = true;
    gbAdjustSavedFitOn = FromBool16(View::FitProfile.On);
    View::FitProfile.On = kTrue16;
    Links().SetFitProfileConfig();
    gnAdjustSavedPosTrack = View::Crosshair.PosTrack;
    View::Crosshair.PosTrack = CalcKeys::Centroid;
}

void LeaveAdjustmentMode() {
    // Without a matching entry the saved values are not meaningful, so nothing is restored.
    if (!gbAdjustmentMode) return;
    gbCWMode = gbAdjustSavedCWMode;
    SetCWMode(gbAdjustSavedCWMode);
    View::FitProfile.On = ToBool16(gbAdjustSavedFitOn);
    Links().SetFitProfileConfig();
    View::Crosshair.PosTrack = gnAdjustSavedPosTrack;
    gbAdjustmentMode = false;
}

}  // namespace Capture
