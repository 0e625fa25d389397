// A camera for the filter suites: uninitialised, in display mode at the
// size a test asks for (frames are written straight into its working
// frame), in a working folder of its own with a data folder beside it.
// The rigs hold the camera lock for their life, as the capture thread holds
// it while it runs the filters: the camera's own idle pass, which would run
// the filters on the frame between a test's steps, waits until the end.
// Calls that take the frame lock first go through BetweenFrames, which lets
// go of it, so that the locks are always taken in the program's order.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZTestDoubles.h"
#include "zcamera_filters.h"

namespace ftest {

class DisplayCamera {
public:
    DisplayCamera(const char* name, uint32_t width, uint32_t height, uint32_t bits = 14) : rig_(name) {
        rig_.W.ConnectOk = false;  // no camera answers
        camera_ = std::make_unique<zcam::ZCameraImpl>(0, nullptr, 0);
        camera_->SetWindowOfInterest(0, 0, width, height);
        camera_->SetBitSize(bits);
        camera_->CameraLock().lock();
    }
    ~DisplayCamera() {
        camera_->CameraLock().unlock();
        camera_.reset();
    }
    zcam::ZCameraImpl* Camera() { return camera_.get(); }
    // Calls that take the frame lock before the camera lock (the window,
    // the colour mode) made as the program's callers make them: between
    // frames, the capture thread's camera lock not held.
    template <class Call>
    void BetweenFrames(Call call) {
        camera_->CameraLock().unlock();
        call(camera_.get());
        camera_->CameraLock().lock();
    }
    uint32_t Pixels() { return camera_->GetWidth() * camera_->GetHeight(); }
    void Fill(const std::vector<uint16_t>& frame) {
        std::copy(frame.begin(), frame.begin() + std::min<size_t>(frame.size(), Pixels()), camera_->GetFrame());
    }
    std::vector<uint16_t> Frame() { return {camera_->GetFrame(), camera_->GetFrame() + Pixels()}; }
    // One frame through the filter as the capture thread hands it over.
    std::vector<uint16_t> Run(uint32_t id, const std::vector<uint16_t>& frame) {
        Fill(frame);
        camera_->MsgImageFilter(static_cast<int32_t>(id), FltProcess, 0);
        camera_->MsgImageFilter(static_cast<int32_t>(id), FltFrameDone, 0);
        return Frame();
    }
    ztest::Rig& Rig() { return rig_; }

private:
    ztest::Rig rig_;
    std::unique_ptr<zcam::ZCameraImpl> camera_;
};

// What the camera of the correction suites answers beyond the test device:
// its integration time, its window, and for a line sensor its lines and
// pixel selection.
struct Sensor {
    bool Line = false;
    bool WindowReadable = true;
    uint32_t Selection[4] = {1, 1, 1, 1};
    uint32_t XInvert = 0, YInvert = 0;
};

class SensorReadout : public ztest::TestReadout {
public:
    SensorReadout(zcam::ZCameraImpl* camera, ztest::World& w, Sensor& s) : TestReadout(camera, w), s_(s) {}
    uint32_t SetXInvert(uint32_t on) override { return s_.XInvert = on != 0, 0; }
    uint32_t SetYInvert(uint32_t on) override { return s_.YInvert = on != 0, 0; }
    uint32_t GetXInvert(uint32_t* on) override { return *on = s_.XInvert, 0; }
    uint32_t GetYInvert(uint32_t* on) override { return *on = s_.YInvert, 0; }

private:
    Sensor& s_;
};

class SensorDevice : public ztest::TestDevice {
public:
    SensorDevice(zcam::ZCameraImpl* camera, ztest::World& w, Sensor& s) : TestDevice(camera, w), s_(s) {}
    uint32_t GetIntegrationTime(uint32_t* us) override {
        *us = Camera->S.IntegrationTime;
        return 0;
    }
    uint32_t GetWindowOfInterest(uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h) override {
        if (!s_.WindowReadable) return ZC_ERR_NOT_SUPPORTED;
        *x = Camera->S.X, *y = Camera->S.Y, *w = Camera->S.Width, *h = Camera->S.Height;
        return 0;
    }
    uint32_t GetNumberOfLines(int32_t* lines) override {
        if (!s_.Line) return ZC_ERR_NOT_SUPPORTED;
        if (lines) *lines = Camera->S.Height;
        return 0;
    }
    uint32_t GetPixelSelection(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override {
        *a = s_.Selection[0], *b = s_.Selection[1], *c = s_.Selection[2], *d = s_.Selection[3];
        return 0;
    }

private:
    Sensor& s_;
};

// An initialised camera whose sensor is width x height (its largest frame).
class SensorCamera {
public:
    SensorCamera(const char* name, uint32_t width, uint32_t height, uint32_t bits = 14, Sensor sensor = {})
        : rig_(name, {0x8640}), sensor_(sensor) {
        for (int family = 0; family <= 3; ++family)
            zcam::RegisterDeviceFactory(family, [this](zcam::ZCameraImpl* c) {
                return std::make_unique<SensorDevice>(c, rig_.W, sensor_);
            });
        zcam::RegisterReadoutFactory(0, [this](zcam::ZCameraImpl* c) {
            return std::make_unique<SensorReadout>(c, rig_.W, sensor_);
        });
        camera_ = std::make_unique<zcam::ZCameraImpl>(0, nullptr, 0);
        camera_->S.MaxWidth = static_cast<uint16_t>(width);
        camera_->S.MaxHeight = static_cast<uint16_t>(height);
        camera_->SetWindowOfInterest(0, 0, width, height);
        camera_->SetBitSize(bits);
        camera_->SetIntegrationTime(1000);
        camera_->CameraLock().lock();
    }
    ~SensorCamera() {
        camera_->CameraLock().unlock();
        camera_.reset();
    }
    zcam::ZCameraImpl* Camera() { return camera_.get(); }
    // Calls that take the frame lock before the camera lock (the window,
    // the colour mode) made as the program's callers make them: between
    // frames, the capture thread's camera lock not held.
    template <class Call>
    void BetweenFrames(Call call) {
        camera_->CameraLock().unlock();
        call(camera_.get());
        camera_->CameraLock().lock();
    }
    Sensor& Sense() { return sensor_; }
    uint32_t Pixels() { return camera_->GetWidth() * camera_->GetHeight(); }
    std::vector<uint16_t> Run(uint32_t id, const std::vector<uint16_t>& frame) {
        std::copy(frame.begin(), frame.begin() + std::min<size_t>(frame.size(), Pixels()), camera_->GetFrame());
        camera_->MsgImageFilter(static_cast<int32_t>(id), FltProcess, 0);
        return {camera_->GetFrame(), camera_->GetFrame() + Pixels()};
    }

private:
    ztest::Rig rig_;
    Sensor sensor_;
    std::unique_ptr<zcam::ZCameraImpl> camera_;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ftest
