// The flat exported functions. Nothing thrown inside may cross them.
#include <algorithm>
#include <cstring>
#include <string>

#include "ksfg32/FrameGrabber.h"
#include "ksfg32.h"

using ksfg::TheFrameGrabber;

namespace {

// Runs the body and passes its status through; whatever it throws becomes FG_CAMERA_FAILED, so
// callers see an ordinary error code.
template <typename F>
uint16_t Guarded(F&& body) {
    try {
        return body();
    } catch (...) {
        return FG_CAMERA_FAILED;
    }
}

}  // namespace

KS_EXPORT uint16_t fgInit(int32_t command, intptr_t mode, void* record) {
    return Guarded([&] { return TheFrameGrabber().Init(command, mode, record); });
}

KS_EXPORT uint16_t fgConfig(int32_t command, intptr_t mode, void* record) {
    return Guarded([&] { return TheFrameGrabber().Config(command, mode, record); });
}

KS_EXPORT uint16_t fgCapture(int32_t command, intptr_t mode, void* record) {
    return Guarded([&] { return TheFrameGrabber().Capture(command, mode, record); });
}

KS_EXPORT uint16_t fgTiming(int32_t command, intptr_t mode, void* record) {
    return Guarded([&] { return TheFrameGrabber().Timing(command, mode, record); });
}

KS_EXPORT uint16_t fgXfr(int32_t command, intptr_t mode, FrameTransfer* record) {
    return Guarded([&] { return TheFrameGrabber().Xfr(command, mode, record); });
}

// Returns the full length of the problem text, not the number of characters copied, so a caller
// can tell that its buffer was short. With size 10 and a text of 25 characters it copies 9, adds
// the terminator and returns 25.
KS_EXPORT int32_t fgGetCameraProblem(char* text, int32_t size) {
    try {
        const std::string& problem = TheFrameGrabber().CameraProblem();
        // A null buffer or a size below 1 skips the copy and just asks for the length; it also
        // keeps size - 1 from wrapping.
        if (text && size > 0) {
            const size_t n = std::min<size_t>(problem.size(), size_t(size) - 1);
            std::memcpy(text, problem.data(), n);
            text[n] = '\0';
        }
        return int32_t(problem.size());
    } catch (...) {
        return 0;
    }
}

KS_EXPORT int32_t fgGetNumOpenCameras() {
    try {
        return TheFrameGrabber().NumOpenCameras();
    } catch (...) {
        return 0;
    }
}
