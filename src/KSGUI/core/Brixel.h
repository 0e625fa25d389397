// The program's state that start-up sets and every module reads: the
// start-up flags, the settings paths and the system mode. The start,
// power-up, control loop and power-down that set them belong to the program
// itself (program/BrixelMain.h), which also owns the control loop's counters
// (program/ControlLoopState.h); the other modules reach those only through
// the notices below.
#pragma once

#include <cstdint>
#include <string>

namespace Brixel {

// Set at start-up.
extern bool gbDebugShift;     // Shift held at start
extern bool gbDebugMode;      // Shift or Ctrl held at start
extern bool gbDebugCtrl;      // Ctrl held at start
extern bool gbViewReady;
extern std::string gsDataFolder;   // ends in "/"
extern std::string gsMainIniPath;
extern std::string gsEnvIniPath;
extern std::string gsProgramFolder;  // folder of the executable, ends in "/"
extern std::string gsHelpFile;
extern bool gbMultipleInstances;
extern int16_t gnSystemMode;
extern int16_t gnCameraStartError;
extern int16_t gnTwipsPerPixelX;
extern int16_t gnTwipsPerPixelY;

enum SystemMode : int16_t { LiveCapture = 0, AnalysisOnly = 1, Demo = 2, CameraFailed = 99 };

// What the other modules tell the control loop. The program's loop state
// answers them; until it is installed they go nowhere.
class LoopNotices {
public:
    virtual ~LoopNotices() = default;
    // A capture state was set: the camera check runs on the next pass.
    virtual void CameraCheckDue() {}
    // Capture restarted or the camera changed: the run passes count from 0.
    virtual void RestartRunPasses() {}
    // The operator asked for the next camera; the loop switches after its pass.
    virtual void RequestNextCamera() {}
};
LoopNotices& Loop();
// Null puts back the one that goes nowhere.
void SetLoop(LoopNotices* notices);

// True from the start of the control loop until the program state is reset.
bool InControlLoop();
void SetInControlLoop(bool running);

// Performance counter (nanoseconds).
int64_t PerfCounter();

// Makes camera n (0-based) the active one: capture stops, the camera is
// selected, the capture state is set again and the camera set-up and the
// camera panel are refreshed. Called by the control loop's camera cycling
// and by the remote camera selection.
void SwitchCamera(int16_t& n);

}  // namespace Brixel
