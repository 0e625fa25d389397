// A camera on the simulated bus whose sensor has a known fixed pattern, for
// the calibration suites: frames are either captured from the simulator or
// written straight into the camera's frame (capture stopped) and handed to
// a filter as the capture thread would.
#pragma once

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "CalibrationScene.h"
#include "zcamera/ZImageFilter.h"
#include "devices/SystemRig.h"
#include "zcamera/filters/ZCalibration.h"
#include "zcamera.h"
#include "zcamera_calibration.h"

namespace ctest {

inline sim::zcam::PixelPattern Pattern() {
    sim::zcam::PixelPattern p;
    p.On = true;
    p.Seed = 4711;
    p.OffsetSpread = 20;
    p.GainSpread = 0.1;
    p.Noise = 2;
    p.NoisyPixels = 12;
    p.NoisyNoise = 60;
    p.HotPixels = 9;
    p.HotLevel = 600;
    p.QuietPixels = 3;
    return p;
}

inline sim::zcam::DeviceSpec Camera(uint16_t product) {
    auto d = simtest::CameraOn(0, product);
    d.Camera->DarkLevel = 100;
    return d;
}

// A filter object driven on the caller's thread through the dispatcher,
// outside the camera's chain (whose idle passes would hand it frames of
// their own): message 0 when made, message 1 when removed or destroyed.
class Filter {
public:
    Filter(ZCamera* camera, zcam::ZImgFilterCls* object) : camera_(camera), object_(object) { Send(FltAdd); }
    ~Filter() { Remove(); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    uint32_t Send(uint32_t message, intptr_t parameter = 0) {
        return object_ ? zcam::ImageFilterDispatch(camera_, reinterpret_cast<intptr_t>(object_), message, parameter)
                       : uint32_t{ZC_ERR_NOT_FOUND};
    }
    uint32_t Process() {
        const uint32_t r = Send(FltProcess);
        Send(FltFrameDone);
        return r;
    }
    std::string Status() {
        char text[512] = {};
        Send(FltGetStatus, reinterpret_cast<intptr_t>(text));
        return text;
    }
    void Remove() {
        if (object_) Send(FltRemove);
        object_ = nullptr;
    }
    template <typename T>
    T& As() {
        return *static_cast<T*>(object_);
    }

private:
    ZCamera* camera_;
    zcam::ZImgFilterCls* object_;
};

class CalibCamera {
public:
    explicit CalibCamera(const char* name, uint16_t product = 0x8640, sim::zcam::PixelPattern pattern = Pattern())
        : rig_(name, {Camera(product)}) {
        {
            auto lock = rig_.Sim->Bus.Lock();
            sim_ = &rig_.Sim->Bus.Camera(0);
            Truth = sim::zcam::AttachScene(sim_, pattern, 320, 256, 100).Truth;
        }
        const auto logic = sim::zcam::MakeLogicImage(300);
        std::ofstream("ttb/usb3fendra.ttb", std::ios::binary)
            .write(reinterpret_cast<const char*>(logic.data()), static_cast<std::streamsize>(logic.size()));
        Cam = ZC_OpenCamera(0);
        if (Cam) ZC_StopCapture(Cam);
    }
    ~CalibCamera() {
        if (Cam) ZC_CloseCamera(Cam);
        sim::zcam::DetachScene(sim_);
    }
    ztest::SystemRig& Rig() { return rig_; }
    uint32_t Width() { return ZC_GetWidth(Cam); }
    uint32_t Height() { return ZC_GetHeight(Cam); }
    uint32_t Pixels() { return Width() * Height(); }
    void SetScene(sim::zcam::SceneKind scene, double level = 0) {
        auto lock = rig_.Sim->Bus.Lock();
        sim::zcam::CalibrationScene* s = sim::zcam::SceneOf(sim_);
        s->Scene = scene;
        s->Level = level;
    }
    // A frame of the given values (by the pixel's place in the frame).
    void Fill(const std::function<uint16_t(uint32_t x, uint32_t y)>& value) {
        uint16_t* f = ZC_GetFrame(Cam);
        const uint32_t w = Width(), h = Height();
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) f[size_t(y) * w + x] = value(x, y);
    }
    // A dark frame of the sensor as the truth says, noise drawn here.
    void FillDark(double darkCurrentPerUs = 0) {
        uint32_t us = 0;
        ZC_GetIntegrationTime(Cam, &us);
        Fill([&](uint32_t x, uint32_t y) {
            const size_t i = size_t(y) * Truth.Width + x;
            const double v = Truth.Offset[i] + darkCurrentPerUs * us + Truth.Noise[i] * normal_(rng_);
            return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 16383L));
        });
    }
    template <typename T, typename... Args>
    std::unique_ptr<Filter> Make(Args... args) {
        return std::make_unique<Filter>(Cam, new T(args...));
    }
    std::vector<uint16_t> Frame() { return {ZC_GetFrame(Cam), ZC_GetFrame(Cam) + Pixels()}; }

    ZCamera* Cam = nullptr;
    sim::zcam::PixelTruth Truth;

private:
    ztest::SystemRig rig_;
    const void* sim_ = nullptr;
    std::mt19937 rng_{99};
    std::normal_distribution<double> normal_{0, 1};
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace ctest
