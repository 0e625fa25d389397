// The capture state machine and the capture configuration: the switch
// between the capture states with its checks, saved settings and marks, the
// acquisition record exchanged with the camera library and its decoded
// copy, the beam mode (CW or pulsed) and the adjustment mode.
#pragma once

#include <cstdint>

#include "core/Neighbours.h"  // CaptureState, IntervalKind, gnCaptureState
#include "ksfg32.h"

namespace Capture {

// Trigger modes (mode-word bits 0-3): the camera library's timing modes.
enum TriggerMode : int16_t {
    TrigNone = 0,
    TrigCW = FG_TIMING_CW,
    TrigSync = FG_TIMING_SYNC,
    TrigExternal = FG_TIMING_ASYNC,
    TrigAuto = FG_TIMING_AUTO,
    TrigOneShot = FG_TIMING_ONESHOT,
};
// Pulsed trigger sources.
enum TriggerSource : int16_t { SourceExternal = 0, SourceAuto = 1, SourceSync = 2 };
// The resolution field value of the fastest mode, "640 x 512 x 8".
constexpr uint16_t kFastestDecimation = 2;

// ---- state machine ----

extern int16_t gnLastCaptureState;
extern bool gbCWMode;
extern CaptureConfig SavedCaptureConfig;
extern bool gbSavedCWMode;
extern int16_t gnSavedIntervalKind;
extern int32_t gnLastResolution;

// 1 for the states 0 to 5, 0 for any other value.
int16_t SetCaptureState(int16_t state);
void UpdateCaptureControls(int16_t state);
void ClearAllSamples();
void SetCWFlag(bool cw);
void LoadCaptureSettings();

// ---- configuration ----

// The program's acquisition record.
extern CaptureConfig CurrentCaptureConfig;
extern int16_t gnTriggerSource;
extern int16_t gnIntervalKind;
extern int32_t gnIntervalMs;
extern int16_t gnPulseCount;
extern int32_t gnAutoTriggerLevel;
extern int16_t gnReservedMirror;
extern int16_t gnVideoInput;

extern bool gbAdjustmentMode;
extern bool gbAdjustSavedCWMode;
extern bool gbAdjustSavedFitOn;
extern int16_t gnAdjustSavedPosTrack;

// Decoded settings from a record (steps 2-5 of reading the configuration).
void DecodeCaptureConfig(const CaptureConfig& config);
// The decoded settings into a record (steps 1-5 of applying it); videoType
// is the camera description's.
void EncodeCaptureConfig(CaptureConfig& config, int16_t videoType);

int16_t GetCaptureConfig();
int16_t ApplyCaptureConfig();
void SetBeamModeUnits(bool cw);
void SetCWMode(bool cw);
void UpdateCaptureStatus();
void EnterAdjustmentMode();
void LeaveAdjustmentMode();

// Every value of this module back to its start (tests).
void ResetCaptureState();

}  // namespace Capture

namespace Analysis {

bool IsCWMode();
void LoadAnalysisSettings();

}  // namespace Analysis
