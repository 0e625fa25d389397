// The program's start, power-up, control loop and power-down.
#pragma once

#include <cstdint>
#include <string>

namespace Brixel {

// Set at start-up.
extern bool gbDebugShift;     // Shift held at start
extern bool gbDebugMode;      // Shift or Ctrl held at start
extern bool gbDebugCtrl;      // Ctrl held at start
extern int64_t gcyPerfFrequency;
extern int16_t gnCameraLinkState;
extern bool gbViewReady;
extern std::string gsDataFolder;   // ends in "/"
extern std::string gsMainIniPath;
extern std::string gsEnvIniPath;
extern std::string gsProgramFolder;  // folder of the executable, ends in "/"
extern std::string gsHelpFile;
extern bool gbMultipleInstances;
extern int16_t gnSystemMode;
extern int16_t gnCameraStartError;
extern int16_t gnCameraCount;
extern int16_t gnTwipsPerPixelX;
extern int16_t gnTwipsPerPixelY;

// The control loop's.
extern int16_t gnCameraCheckPeriod;
extern int16_t gnRunPassCounter;
extern float gfFramesCounted;
extern int64_t gcyRateStart;
extern int64_t gcyRateEnd;
extern double gdFrameRate;
extern bool gbNextCamera;

enum SystemMode : int16_t { LiveCapture = 0, AnalysisOnly = 1, Demo = 2, CameraFailed = 99 };

// Program entry after the window system is up; returns the exit code.
int Main();

void BuildDataFolderPath();
void CreateDataFolders();
void CopyDefaultIniFiles();

// 0: go on to the control loop; 1: this instance must end.
int16_t PowerUp();
void ControlLoop();
// True from the start of the control loop until the program state is reset.
bool InControlLoop();
void PowerDown();
void SwitchCamera(int16_t& n);

// The caption is the product name and version; the name (a test's name,
// "Analysis Only", "Demo"; empty stands for "Test") does not reach it.
void SetMainCaption(const std::string& name);
// The caption for this program's version: "Kestrova-USB 4. 8. 3 ".
std::string MainCaptionText();
void DisableCaptureControls();
void DisableFileMenus();

// Performance counter (nanoseconds).
int64_t PerfCounter();

// Every value above back to its start, the control loop's in-loop flag
// cleared, and the single-instance lock released: for tests that run the
// program's road more than once in one process.
void ResetProgramState();

}  // namespace Brixel
