// The infrared camera over the real infrared-camera library and its
// simulated camera: a scene of one flat level, so that every sample is the
// same known value, on the system's camera behind a camera of another model.
// One process, one scenario: the library reads it once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FgTestSupport.h"
#include "ksfg32/QuorixCamera.h"
#include "ks_types.h"

namespace {

namespace fs = std::filesystem;
using ksfg::QuorixCamera;
using Clock = std::chrono::steady_clock;

// A flat level of 0x1234 on the 14-bit sensor, no beam and no noise.
constexpr uint16_t kLevel = 0x1234;

struct RealLibrary : ::testing::Test {
    void SetUp() override {
        // The simulated cameras take the logic files the build made beside
        // the simulator; the library's settings live in a folder of the
        // test's own.
        fs::create_directories(folder.File("config/Quorix"));
        std::ofstream(folder.File("config/Quorix/Z-Api")) << "[Z-Api]\r\n";
        setenv("XDG_CONFIG_HOME", folder.File("config").c_str(), 1);
        std::ofstream(folder.File("flat.scenario"))
            << "busses = 1\nclock = real\n\n[camera]\nbus = 0\nproduct = 0x8108\n\n"
               "[camera]\nbus = 0\nproduct = 0x8640\nserial = 20110401\nserial_block = quorix\n"
               "flash = factory\nbeam_peak = 0\ndark = "
            << kLevel << "\nnoise = 0\n";
        setenv("ZCAMERA_SIMULATOR", folder.File("flat.scenario").c_str(), 1);
        // The camera's own section of the program's settings.
        std::ofstream(folder.DataFolder() + "/ovtwin.ini")
            << "[Zentacam-QX-InGaAs]\r\nExposureTime=1000\r\nGain=1\r\nTrigger=cw\r\n";
        api = ksfg::LoadZcamApi(KS_BIN_DIR);
        ASSERT_NE(api, nullptr);
    }
    void TearDown() override {
        api.reset();
        unsetenv("ZCAMERA_SIMULATOR");
        unsetenv("XDG_CONFIG_HOME");
    }
    // Grabs until a frame is delivered or the time is up: the result of the last grab.
    int Grab(QuorixCamera& camera, std::vector<uint16_t>& work, double seconds = 5) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        int r = 1;
        while ((r = camera.GrabFrame(work.data())) != 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return r;
    }
    // Puts a user-data file into the camera as the host program would.
    uint32_t Store(const std::string& text) {
        const std::string path = folder.File("store.nv");
        std::ofstream(path, std::ios::binary) << text;
        return api->SaveUserDataToCamera(api->OpenCamera(1), path.c_str());
    }
    fgtest::TempFolder folder;
    std::shared_ptr<const ksfg::ZcamApi> api;
};

TEST_F(RealLibrary, TheSystemCameraAtIndexOneThroughTheLibrary) {
    ASSERT_EQ(QuorixCamera::FindCameras(*api), (std::vector<int32_t>{1}));
    auto camera = std::make_unique<QuorixCamera>(api, 1);
    // The start-up settings took: the camera is there, 1000 us with low gain.
    ASSERT_EQ(camera->IsPresent(), 1);
    EXPECT_EQ(camera->GetExposure(), 1000u);
    EXPECT_EQ(camera->GetGain(), 1.0f);
    EXPECT_EQ(camera->GetWidth(), 320);
    EXPECT_EQ(camera->GetHeight(), 256);

    // The factory's user data: its curves, model code, serial and map name.
    EXPECT_EQ(camera->Initialize(folder.DataFolder()), 0);
    EXPECT_EQ(camera->UserDataPath(), folder.DataFolder() + "/1QX-InGaAs.nv");
    EXPECT_EQ(camera->GetBitsPerPixel(), 14);
    EXPECT_EQ(camera->GetSerial(), "20110401");
    EXPECT_EQ(camera->GetModelCode(), 202);
    EXPECT_EQ(camera->GetMapName(), "QXMAP");
    EXPECT_EQ(camera->CorrectionTable1()[0x48D0], 0x48D0);

    // Exposure within 20 to 25000 us, gain as low gain, no other resolution.
    struct Case { uint32_t Us; uint16_t Result; uint32_t After; };
    for (auto c : {Case{19, 20, 1000}, Case{20, 0, 20}, Case{25000, 0, 25000}, Case{25001, 20, 25000}}) {
        EXPECT_EQ(camera->SetExposure(c.Us), c.Result) << c.Us;
        EXPECT_EQ(camera->GetExposure(), c.After) << c.Us;
    }
    EXPECT_EQ(camera->SetExposure(1000), 0);
    EXPECT_EQ(camera->SetGain(1.5f), 0);
    EXPECT_EQ(camera->GetGain(), 2.0f);
    EXPECT_EQ(camera->SetGain(1.0f), 0);
    EXPECT_EQ(camera->GetGain(), 1.0f);
    EXPECT_EQ(camera->SetResolution(1), FG_NOT_SUPPORTED);
    EXPECT_EQ(camera->GetResolution(), 0);

    // Frames: every 14-bit sample 0x1234 becomes 0x48D0 in a 4 x 4 block,
    // sensor row 0 at rows 1020 to 1023 (FlipY 0).
    std::vector<uint16_t> work(kWorkFrameSamples, 0);
    camera->SetFlipY(0);
    camera->SetApplyCorrection(0);
    EXPECT_EQ(camera->SetTriggerMode(1), 0);
    EXPECT_EQ(camera->EnableStream(1), 0);
    // The first grab after the start may still hand over the frame of the
    // test captures; the next is a frame of this run.
    ASSERT_EQ(Grab(*camera, work), 0);
    ASSERT_EQ(Grab(*camera, work), 0);
    for (int r = 1020; r < 1024; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(work[size_t(r) * 1280 + c], 0x48D0) << r << "," << c;
    EXPECT_EQ(std::count(work.begin(), work.end(), 0x48D0), ptrdiff_t(work.size()));
    // Stopped and started again, frames come again.
    EXPECT_EQ(camera->EnableStream(0), 0);
    std::fill(work.begin(), work.end(), 7);
    EXPECT_EQ(camera->SetTriggerMode(1), 0);
    EXPECT_EQ(camera->EnableStream(1), 0);
    EXPECT_EQ(Grab(*camera, work), 0);
    EXPECT_EQ(Grab(*camera, work), 0) << "frames come again in continuous mode";
    EXPECT_EQ(work[0], 0x48D0);
    camera->EnableStream(0);
}

// User-data files the camera hands back: the malformed ones give 18 and
// leave what they would have set.
TEST_F(RealLibrary, HostileUserDataFromTheCamera) {
    auto camera = std::make_unique<QuorixCamera>(api, 1);
    ASSERT_EQ(camera->IsPresent(), 1);
    ASSERT_EQ(camera->Initialize(folder.DataFolder()), 0);
    std::string factory;
    {
        std::ifstream in(camera->UserDataPath(), std::ios::binary);
        factory.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto replaced = [&](int line, const std::string& text) {
        std::string s = factory;
        size_t at = 0;
        for (int i = 1; i < line; ++i) at = s.find("\r\n", at) + 2;
        return s.replace(at, s.find("\r\n", at) - at, text);
    };
    struct Case { const char* Name; std::string Text; };
    const Case cases[] = {
        {"line 130 of 4 characters", replaced(130, "QX12")},
        {"line 129 of 3 characters", replaced(129, "CAB")},
        {"line 131 too long", replaced(131, "MAPNAME8")},
        {"a line over 20 characters", replaced(5, std::string(21, '9'))},
        {"no end line", factory.substr(0, factory.rfind("1A"))},
        {"binary without line ends", std::string(2000, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Store(c.Text), 0u);
        EXPECT_EQ(camera->LoadUserData(), FG_NEEDS_CALIBRATION);
        EXPECT_EQ(camera->GetSerial(), "20110401");
    }
    // More than the camera keeps is refused by the library.
    EXPECT_EQ(Store(std::string(2561, '1')), 10004u);
    ASSERT_EQ(Store(factory), 0u);
    EXPECT_EQ(camera->LoadUserData(), 0);
}

}  // namespace
