// The control loop's counters and rates: one state, owned by the program.
// The loop reads and writes it; the other modules reach it only through the
// notices of core/Brixel.h, which it answers. Tests build one of their own
// and hand it to Brixel::ControlLoop.
#pragma once

#include <cstdint>

#include "core/Brixel.h"

namespace Brixel {

struct ControlLoopState final : LoopNotices {
    // Passes between two checks that a camera is still open: 1 while
    // running, 200 in live video.
    int16_t gnCameraCheckPeriod = 1;
    // Passes since capture started; the first two frames of a run are not
    // counted (the camera settles).
    int16_t gnRunPassCounter = 0;
    // Frames counted since gcyRateStart, and the rate shown when capture
    // stops.
    float gfFramesCounted = 0;
    int64_t gcyRateStart = 0;
    int64_t gcyRateEnd = 0;
    double gdFrameRate = 0;
    // Set by the Next Camera button; the loop switches after its pass.
    bool gbNextCamera = false;
    // Ticks of PerfCounter() in a second, set at start-up; the frame rate
    // is counted in them.
    int64_t gcyPerfFrequency = 0;
    // 1 while the camera link stands; 2 once the loop found no camera open
    // and ended the program (the operator is told once).
    int16_t gnCameraLinkState = 1;
    // Cameras the camera library opened at power-up.
    int16_t gnCameraCount = 0;

    void CameraCheckDue() override { gnCameraCheckPeriod = 1; }
    void RestartRunPasses() override { gnRunPassCounter = 0; }
    void RequestNextCamera() override { gbNextCamera = true; }
};

// The program's own; installed with the program's links.
ControlLoopState& LoopState();

}  // namespace Brixel
