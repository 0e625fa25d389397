// The capture and camera commands (background, beam mode, trigger, interval,
// delay, exposure, camera, resolution, pan, inversion, scale, focal length,
// power or energy calibration) and the unit and fault-action commands. They
// change what the camera and capture dialogs change, through the same
// operations; the link window keeps working copies of the camera library's
// records, refreshed before every use.
#pragma once

#include <array>
#include <cstdint>

#include "kscalc32.h"
#include "ksfg32.h"
#include "remote/RemoteCommand.h"

namespace Remote {

class RemoteMode;

// The working copies of the link window.
struct CaptureCopies {
    CaptureConfig RemoteCaptureConfig{};
    // Low four bits of the mode word: 1 CW, 2 SYNC, 3 ASYNC, 4 AUTO, 5 one shot.
    int32_t RemoteTriggerMode = 0;
    // Bits 4-7 of the mode word: 0x10 continuous, 0x20 time, 0x30 pulse
    // count, 0x40 on key.
    int32_t RemoteIntervalKind = 0;
    TriggerTiming RemoteTriggerTiming{};
    CaptureRoi RemoteCaptureRoi{};
    // The resolution before SCCR; changed it.
    int16_t RemotePrevResolution = 0;
    // One per unit category, 1 to 6.
    std::array<UnitRecord, 7> RemoteUnits{};
};

// The helpers of these commands, on the link window's copies.
class CaptureCommands {
public:
    CaptureCopies copies;

    // The program's and the camera library's capture settings and the
    // trigger timing; the sum of the statuses (0: all read).
    int16_t ReadCaptureSettings();
    int16_t ReadTriggerTiming();
    // True when the region could not be read ("ERROR 0024" in the reply).
    bool ReadCaptureRegion(RemoteCommand& c);
    // Applies the capture configuration and the trigger timing and stores
    // the camera library's settings; the first failing status.
    int16_t ApplyTriggerSettings();
    // Completes a change of resolution or window; a failure goes into the
    // reply.
    int16_t CommitCaptureRegion(RemoteCommand& c);
    // A new background map; keepBias false takes the measured noise as
    // the bias.
    int16_t CollectRemoteBackground(int32_t bias, bool keepBias);
    // After a change of scale factor or focal length.
    void ApplyOpticsChange();
    // Makes unit index (0-based) of the category the selected one, stores
    // the selection and rebuilds the results.
    void SelectRemoteUnit(int16_t index, int16_t category);

    // The command families, each taking the line (true) or leaving it.
    // Row 7: SCBS, SCBB, SCCS, SCCT, SCCI.
    bool RunCaptureFirst(RemoteCommand& c);
    // Row 9, in parts around the sample buffer's commands: SCCD, CMEXT,
    // SCAP, SCAN; then SCCR, SCCP, SCYI; then SCSF, SCFL, SCEC, SCPC.
    bool RunCameraCommands(RemoteCommand& c);
    bool RunRegionCommands(RemoteCommand& c);
    bool RunOpticsAndPower(RemoteCommand& c);
    // Row 10: SCUA, SCUL, SCUP, SCUE, SCUI, SCUT, SCFA.
    bool RunUnitCommands(RemoteCommand& c);

    // The commands of row 7, each read and set.
    void QueryBackgroundMap(RemoteCommand& c);
    void SetBackgroundMap(RemoteCommand& c, const std::string& a);
    void QueryBackgroundBias(RemoteCommand& c);
    void SetBackgroundBias(RemoteCommand& c, const std::string& a);
    void QueryCaptureSource(RemoteCommand& c);
    void SetCaptureSource(RemoteCommand& c, const std::string& a);
    void QueryCaptureTrigger(RemoteCommand& c);
    void SetCaptureTrigger(RemoteCommand& c, const std::string& a);
    void QueryCaptureInterval(RemoteCommand& c);
    void SetCaptureInterval(RemoteCommand& c, const std::string& a);

    // The link window's whole part of the capture family, in test order.
    bool RunAll(RemoteCommand& c);

private:
    // The region refresh after the window or the inversion changed.
    void RefreshRegion();
    void StopCapture();
    bool InPulsedMode();
};

}  // namespace Remote
