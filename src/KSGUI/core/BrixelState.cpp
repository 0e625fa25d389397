/*
 * Holds the program-wide start-up state with its values before start-up, and the pointer through
 * which other modules notify the control loop.
 */
#include "core/Brixel.h"

#include <chrono>
#include <variant>

#include "core/Neighbours.h"
#include "core/StatusMessages.h"

namespace Brixel {

bool gbDebugShift = false;
bool gbDebugMode = false;
bool gbDebugCtrl = false;
bool gbViewReady = false;
std::string gsDataFolder;
std::string gsMainIniPath;
std::string gsEnvIniPath;
std::string gsProgramFolder;
std::string gsHelpFile;
bool gbMultipleInstances = false;
int16_t gnSystemMode = 0;
int16_t gnCameraStartError = 0;
// A twip is 1/1440 inch, so 15 per pixel means 96 pixels per inch.
int16_t gnTwipsPerPixelX = 15;
int16_t gnTwipsPerPixelY = 15;

namespace {

LoopNotices gNoLoop;
// Never null, so Loop can be called before the program installs its own object. An installed
// object is not owned and must outlive its use here.
LoopNotices* gLoop = &gNoLoop;

// The control loop runs once in the program's life.
bool gbInControlLoop = false;

}  // namespace

LoopNotices& Loop() { return *gLoop; }

void SetLoop(LoopNotices* notices) { gLoop = notices ? notices : &gNoLoop; }

bool InControlLoop() { return gbInControlLoop; }

void SetInControlLoop(bool running) { gbInControlLoop = running; }

// The clock is steady: only differences between two readings mean something, and changes to the
// system time do not affect them.
int64_t PerfCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Capture is stopped before the selection and its state set again only afterwards, so the camera
// does not change under a running capture. The displays come last, when the new camera is in
// place.
void SwitchCamera(int16_t& n) {
    NeighbourLinks& neighbours = Neighbours();
    neighbours.SetCaptureState(Capture::Stop);
    Loop().RestartRunPasses();
    neighbours.SelectCamera(n);
    neighbours.SetCaptureState(Capture::gnCaptureState);
    neighbours.UpdateCameraSetup();
    neighbours.SetStatusPanel(StatusBar::Camera, std::monostate{});
}

}  // namespace Brixel
