// The library's hidden user-interface thread. It keeps the lifecycle the
// library's cameras rely on (started by the first camera, ready before the
// camera is built, stopped after the cameras within 500 ms) but runs no
// toolkit application and makes no window: the host may be a wx program
// that owns the GUI thread. It registers the image handlers the library's
// files need when the host has not registered them.
#pragma once

namespace zcam {

// Returns at once when the thread runs; otherwise starts it and waits until it is ready.
void StartUiThread();
// Nothing when it never started; else asks it to end and waits at most 500 ms.
void StopUiThread();
bool UiThreadRunning();
// The handlers of the image files the library reads and writes (BMP, PNG,
// GIF, JPEG, TIFF), each added when the host has not registered it.
void EnsureImageHandlers();
// The image handlers the thread added, taken out (the library's unload, after the thread stopped).
void ReleaseImageHandlers();

}  // namespace zcam
