// The flat exported functions. Nothing thrown inside may cross them.
#include "FrameGrabber.h"
#include "Png16.h"
#include "ksfg32.h"

using ksfg::TheFrameGrabber;

namespace {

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

KS_EXPORT int32_t fgGetNumOpenCameras() {
    try {
        return TheFrameGrabber().NumOpenCameras();
    } catch (...) {
        return 0;
    }
}

KS_EXPORT uint16_t fileImgSavePng16(const char* path, const uint16_t* frame, int32_t) {
    return Guarded([&] { return ksfg::SavePng16(path, frame); });
}

KS_EXPORT uint16_t fileImgLoadPng16(const char* path, uint16_t* frame, int32_t) {
    return Guarded([&] { return ksfg::LoadPng16(path, frame); });
}

KS_EXPORT uint16_t isFileImgPng16(const char* path) {
    try {
        return ksfg::IsPng16(path);
    } catch (...) {
        return 0;
    }
}
