// The camera of virtual mode 2 ("Demo"): serves the frames of the demo frame
// file in a loop, one per grab, with the settings of the maker's 1280 x 1024
// camera so that the program runs as with a live camera.
#pragma once

#include <memory>
#include <string>

#include "ksfg32/CameraDevice.h"
#include "ksfg32/DemoFrames.h"

namespace ksfg {

class DemoCamera : public CameraDevice {
public:
    static constexpr int32_t kModelCode = 170;
    static constexpr const char* kSerial = "DEMO0001";
    static constexpr const char* kModelName = "Demo";
    static constexpr const char* kModelSection = "Demo";

    explicit DemoCamera(const std::string& framePath);

    uint16_t Initialize(const std::string& folder) override;
    std::string GetModelName() override;
    uint16_t SelectOutput(int32_t output) override;
    uint16_t WriteOutput(int32_t value) override;
    uint16_t EnableStream(int32_t on) override;
    uint32_t GetTriggerDelay() override;
    uint16_t SetTriggerDelay(uint32_t microseconds) override;
    int32_t GetBitsPerPixel() override;
    int32_t GetMaxBits() override;
    uint32_t GetExposure() override;
    uint16_t SetGain(float gain) override;
    float GetGain() override;
    uint16_t SetExposure(uint32_t microseconds) override;
    uint16_t ResetAndTest() override;
    uint16_t GrabFrame(uint16_t* workingFrame) override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;


private:
    DemoFrames frames_;
    int next_ = 0;
    uint32_t exposure_ = 10000;
    float gain_ = 2.0f;
    uint32_t triggerDelay_ = 0;
};

}  // namespace ksfg
