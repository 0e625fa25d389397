// The messages through which every part of the program changes the main
// window's status bar (SetStatusPanel): which panel, or the layout, a value
// is for. The status bar itself lives with the results (analysis/).
#pragma once

#include <cstdint>

namespace StatusBar {

enum StatusMessageId : int16_t {
    SetupPanelsMessage = 0,
    Message = 1,
    StatusLine = 2,
    Zoom = 4,
    TriggerMode = 5,
    CaptureMethod = 6,
    BackgroundMap = 7,
    Resolution = 8,
    PassFail = 10,
    BackgroundWarning = 11,
    RemoteOrTag = 12,
    CaptureRate = 13,
    Bias = 14,
    Camera = 15,
    Calibration = 16,
};

}  // namespace StatusBar
