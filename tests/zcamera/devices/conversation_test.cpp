// The system's camera from a cold start to its first frames: the whole USB
// conversation against a fixture, and the capture starts of modes 1 and 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "SystemRig.h"
#include "zcamera.h"

namespace {

using ztest::SystemRig;

std::string Fixtures() { return std::string(std::getenv("KS_SOURCE_DIR")) + "/tests/zcamera/devices/fixtures/"; }

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') lines.push_back(l);
    return lines;
}

// ZCAMERA_WRITE_FIXTURES=1 writes what was seen beside the fixture, for review.
void Compare(const std::vector<std::string>& seen, const std::string& name) {
    if (std::getenv("ZCAMERA_WRITE_FIXTURES")) {
        std::ofstream out(Fixtures() + name + ".seen");
        for (const auto& l : seen) out << l << "\n";
    }
    EXPECT_EQ(seen, ReadLines(Fixtures() + name));
}

TEST(SystemCamera, ColdStartConversation) {
    SystemRig rig("zcam-cold", {simtest::CameraOn(0, 0x8640)});
    ZCamera* c = ZC_OpenCamera(0);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(ZC_IsInitialised(c), 0);
    EXPECT_EQ(rig.Traced("Basic initialization complete."), 1u);
    EXPECT_EQ(rig.Traced("Self starting initialization complete."), 0u);
    Compare(rig.Conversation(), "cold_start_8640.txt");
    // The camera took the settings as meant.
    {
        auto lock = rig.Sim->Bus.Lock();
        auto& cam = rig.Sim->Bus.Camera(0);
        EXPECT_TRUE(cam.LogicRunning());
        EXPECT_EQ(cam.ReadoutWords().back(), 0x9FFC0010u);
        EXPECT_EQ(cam.IntegrationTicks(), 40000u);
        EXPECT_EQ(cam.CurrentWindow(), (sim::zcam::Window{0, 0, 320, 256}));
    }
    ZC_CloseCamera(c);
}

// A camera that started its logic from its own flash: its settings cannot be
// loaded from the camera yet (not supported), so the full start runs.
TEST(SystemCamera, WarmStartWithoutStoredSettingsRunsTheFullStart) {
    auto spec = simtest::CameraOn(0, 0x8640);
    spec.Camera->Flash = sim::zcam::FlashContent::FormattedWithLogic;
    SystemRig rig("zcam-warm", {spec});
    ZCamera* c = ZC_OpenCamera(0);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(ZC_IsInitialised(c), 0);
    EXPECT_EQ(rig.Traced("Basic initialization complete."), 1u);
    EXPECT_EQ(rig.Traced("Self starting initialization complete."), 0u);
    const auto lines = rig.Conversation();
    // Status, the auxiliary registers, then the upload.
    const auto upload = std::find(lines.begin(), lines.end(), "A4");
    ASSERT_NE(upload, lines.end());
    EXPECT_NE(std::find(lines.begin(), upload, "A8 FD05"), upload);
    ZC_CloseCamera(c);
}

TEST(SystemCamera, CaptureStartInModesOneAndFour) {
    SystemRig rig("zcam-start", {simtest::CameraOn(0, 0x8640)});
    ZCamera* c = ZC_OpenCamera(0);
    ASSERT_NE(c, nullptr);
    auto* camera = static_cast<zcam::ZCameraImpl*>(c);
    std::vector<std::string> seen;
    for (int mode : {1, 4}) {
        rig.Sim->Bus.ClearRecord();
        {
            // The capture thread waits for the lock: only the start is heard.
            std::lock_guard hold(camera->CameraLock());
            ZC_SetCaptureMode(c, mode);
            ZC_StartCapture(c);
            seen.push_back("--- mode " + std::to_string(mode));
            for (auto& l : rig.Conversation()) seen.push_back(l);
        }
        ZC_StopCapture(c);
    }
    Compare(seen, "capture_start_8640.txt");
    ZC_CloseCamera(c);
}

}  // namespace
