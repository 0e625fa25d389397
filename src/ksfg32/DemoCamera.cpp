/*
 * Plays a mapped frame file as if it were a live camera. The constructor fixes the limits and
 * identity and opens the file, and each successful grab copies out one frame and moves next_ on,
 * wrapping at the end. Gain, trigger delay and exposure are stored and read back but do not alter
 * the samples.
 */
#include "ksfg32/DemoCamera.h"

#include <cstring>

namespace ksfg {

DemoCamera::DemoCamera(const std::string& framePath) : CameraDevice(kWorkFrameWidth, kWorkFrameHeight) {
    exposureMin_ = 1000;
    exposureMax_ = 1000000;
    optimalExposureLow_ = 10000;
    optimalExposureHigh_ = 10000;
    modelCode_ = kModelCode;
    serial_ = kSerial;
    mapName_ = "Demo";
    // Identity tables: entry i holds i, so a look-up gives back the sample it was given.
    for (int i = 0; i < kCorrectionEntries; ++i) {
        correctionTable1_[i] = static_cast<uint16_t>(i);
        correctionTable2_[i] = static_cast<uint16_t>(i);
    }
    present_ = frames_.Open(framePath) ? 1 : 0;
}

uint16_t DemoCamera::Initialize(const std::string& folder) {
    // The second file is tried only when the first load returns non-zero; its own result is
    // dropped, so settings stay optional here.
    if (LoadCameraSection(folder, "camera.ini", "") != 0) LoadCameraSection(folder, "ovtwin.ini", kModelSection);
    return 0;
}

std::string DemoCamera::GetModelName() { return kModelName; }
uint16_t DemoCamera::SelectOutput(int32_t) { return 0; }
uint16_t DemoCamera::WriteOutput(int32_t) { return 0; }

uint16_t DemoCamera::EnableStream(int32_t on) {
    streaming_ = on;
    return 0;
}

uint32_t DemoCamera::GetTriggerDelay() { return triggerDelay_; }

uint16_t DemoCamera::SetTriggerDelay(uint32_t microseconds) {
    triggerDelay_ = microseconds;
    return 0;
}

int32_t DemoCamera::GetBitsPerPixel() { return 16; }
int32_t DemoCamera::GetMaxBits() { return 16; }
uint32_t DemoCamera::GetExposure() { return exposure_; }

uint16_t DemoCamera::SetGain(float gain) {
    gain_ = gain;
    return 0;
}

float DemoCamera::GetGain() { return gain_; }

uint16_t DemoCamera::SetExposure(uint32_t microseconds) {
    // Both limits are accepted: 1000 passes, while 999 is refused and leaves the stored exposure
    // as it was.
    if (microseconds < exposureMin_ || microseconds > exposureMax_) return FG_OUT_OF_RANGE;
    exposure_ = microseconds;
    return 0;
}

uint16_t DemoCamera::ResetAndTest() { return 0; }

uint16_t DemoCamera::GrabFrame(uint16_t* workingFrame) {
    // The count test also protects the remainder below from dividing by zero.
    if (!workingFrame || frames_.Count() == 0) return 1;
    const uint16_t* frame = frames_.Frame(next_);
    if (GetFlipY() != 0) {
        // The flip turns the frame upside down, as the preview shows it.
        for (int row = 0; row < kWorkFrameHeight; ++row)
            std::memcpy(workingFrame + size_t(row) * kWorkFrameWidth,
                        frame + size_t(kWorkFrameHeight - 1 - row) * kWorkFrameWidth, kWorkFrameWidth * sizeof(uint16_t));
    } else {
        std::memcpy(workingFrame, frame, kDemoFrameBytes);
    }
    next_ = (next_ + 1) % frames_.Count();
    return 0;
}

int32_t DemoCamera::GetWidth() { return kWorkFrameWidth; }
int32_t DemoCamera::GetHeight() { return kWorkFrameHeight; }

}  // namespace ksfg
