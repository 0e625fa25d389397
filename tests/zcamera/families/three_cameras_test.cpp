// The instrument's own camera among cameras of the other families on the
// bus: a DRUMEL at index 0, a line-scan camera at 1 and the system's camera
// at 2. The instrument finds its camera by the boot memory alone, opens
// only that one and measures the beam as the scene made it.
#include <gtest/gtest.h>

#include <cmath>

#include "../devices/SystemRig.h"
#include "zcamera.h"

namespace {

using ztest::Eventually;
using ztest::SystemRig;

TEST(ThreeCameras, OnlyTheSystemCameraOpensAndMeasuresTheBeam) {
    SystemRig rig("zcam-three", {simtest::CameraOn(0, 0x8500), simtest::CameraOn(1, 0x8200),
                                 simtest::CameraOn(2, 0x8640)});
    // The instrument's search: the product of each index's boot memory.
    std::vector<int32_t> found;
    for (uint32_t index = 0; index < 4; ++index) {
        uint16_t product = 0;
        uint32_t serial = 0;
        if (ZC_RegCam(index, 0, &product, &serial) == 0 && product == 0x8640) found.push_back(int32_t(index));
    }
    ASSERT_EQ(found, (std::vector<int32_t>{2}));
    ZCamera* c = ZC_OpenCamera(2);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(ZC_IsInitialised(c), 0);
    EXPECT_EQ(ZC_SetIntegrationTime(c, 1000), 0u);
    EXPECT_EQ(ZC_SetCaptureMode(c, 1), 0u);
    ZC_StartCapture(c);
    auto frames = [&] {
        auto lock = rig.Sim->Bus.Lock();
        return rig.Sim->Bus.Camera(2).Frames().size();
    };
    ASSERT_TRUE(Eventually([&] { return frames() >= 4 && ZC_GetFrameCount(c) >= 3; }));
    std::vector<uint16_t> frame(320 * 256);
    ASSERT_EQ(ZC_CopyFrameBuffer(c, frame.data(), 163840), 0u);
    sim::BeamAnswer answer;
    {
        auto lock = rig.Sim->Bus.Lock();
        answer = rig.Sim->Bus.Camera(2).Frames().back().Answer;
    }
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x) {
            const double v = std::max(0.0, double(frame[y * 320 + x]) - 1000.0);
            sum += v, sx += v * x, sy += v * y;
        }
    ASSERT_GT(sum, 0);
    EXPECT_NEAR(sx / sum, answer.CentroidX, 0.01 * answer.CentroidX);
    EXPECT_NEAR(sy / sum, answer.CentroidY, 0.01 * answer.CentroidY);
    EXPECT_NEAR(sum, answer.Power, 0.01 * answer.Power);
    ZC_StopCapture(c);
    ZC_CloseCamera(c);

    // The other cameras were only asked for their boot memory.
    for (const auto& t : rig.Sim->Bus.Transfers()) {
        if (t.Camera != 0 && t.Camera != 1) continue;
        EXPECT_EQ(t.Type, sim::zcam::Transfer::Control) << "camera " << t.Camera;
        EXPECT_EQ(t.Request, 0xA7) << "camera " << t.Camera;
    }
}

}  // namespace
