// A camera for the filter suites: uninitialised, in display mode at the
// size a test asks for (frames are written straight into its working
// frame), in a working folder of its own with a data folder beside it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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
    }
    ~DisplayCamera() { camera_.reset(); }
    zcam::ZCameraImpl* Camera() { return camera_.get(); }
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

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ftest
