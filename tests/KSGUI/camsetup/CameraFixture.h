// The camera set-up's suites: the program's pipeline in Demo (or no camera
// library at all), the scripted camera library over it, and the camera
// description back at its start.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "KSGUI/capture/CaptureFixture.h"
#include "ScriptedLibrary.h"
#include "analysis/StatusBar.h"
#include "camsetup/Camera.h"
#include "camsetup/CameraLinks.h"

namespace test {

class CameraFixture : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        scripted::Clear();
        Camera::ResetCameraState();
        Brixel::gsDataFolder = DataFolder();
        fs::create_directories(DataFolder());
    }
    void TearDown() override {
        scripted::Clear();
        Camera::ResetCameraState();
        Capture::SetCameraLinks(nullptr);
        CaptureFixture::TearDown();
    }

    static std::string Fixture(const std::string& name) {
        return ReadFile(std::string(KS_CAMSETUP_FIXTURES) + "/" + name);
    }
    // The pipeline in Demo and the description as power-up leaves it: the
    // shipped section read and refreshed from the camera library.
    void StartDescribedDemoCamera() {
        StartPipeline();
        Camera::SetDefaultCamera();
        Camera::LoadCameraSettings(Brixel::gsMainIniPath, true);
        Camera::GetCameraInfo();
        scripted::Calls.clear();
    }
    // A settings file of the data folder with this [Camera] section body.
    std::string WriteSection(const std::string& name, const std::string& body) {
        WriteDataFile(name, "[Camera]\r\n" + body);
        return DataFolder() + name;
    }
};

}  // namespace test
