// The system's camera driven as the instrument drives it: its settings in
// the instrument's order, a single frame, then continuous frames through a
// filter, frames that stop, a camera unplugged and found again elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "SystemRig.h"
#include "zcamera.h"

namespace {

using sim::zcam::Fault;
using ztest::Eventually;
using ztest::SystemRig;

struct Messages {
    std::atomic<int> Process{0}, Timeout{0};
};

uint32_t Count(ZCamera*, intptr_t user, uint32_t message, intptr_t) {
    auto* m = reinterpret_cast<Messages*>(user);
    if (message == FltProcess) ++m->Process;
    if (message == FltTimeout) ++m->Timeout;
    return 0;
}

// Closes the camera however the test leaves, so the capture thread never
// calls the filter with the test's messages gone.
struct OpenCamera {
    ZCamera* c;
    int32_t filter = -1;
    ~OpenCamera() {
        if (!c) return;
        if (filter >= 0) ZC_RemImageFilter(c, filter);
        ZC_CloseCamera(c);
    }
};

size_t SimFrames(SystemRig& rig) {
    auto lock = rig.Sim->Bus.Lock();
    return rig.Sim->Bus.Camera(0).Frames().size();
}

TEST(HostRun, TheInstrumentsOrderOnTheSystemCamera) {
    // A second camera ahead on another bus gives the system camera a new
    // index when it is plugged in there.
    SystemRig rig("zcam-host", {simtest::CameraOn(0, 0x8640), simtest::CameraOn(1, 0x8108)});
    Messages m;
    OpenCamera open{ZC_OpenCamera(0)};
    ZCamera* c = open.c;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(ZC_IsInitialised(c), 0);
    rig.Sim->Bus.ClearRecord();

    EXPECT_EQ(ZC_SetCaptureTimeout(c, 2000), 0u);
    EXPECT_EQ(ZC_SetIntegrationTime(c, 1000), 0u);
    const size_t wordsBefore = rig.Words().size();
    EXPECT_EQ(ZC_SetLowGain(c, 1), 0u);
    EXPECT_EQ(ZC_SetADCVIN(c, 2830), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(ZC_SetADCVREF(c, 2430), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(ZC_SetPID(c, 4000, 2000, 2), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(ZC_SetFan(c, 1), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(ZC_SetCoolingTemperature(c, 228), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(rig.Words().size(), wordsBefore) << "the low gain was already set; the rest the camera lacks";
    ZC_StopCapture(c);
    EXPECT_EQ(ZC_SetCaptureMode(c, 1), 0u);
    EXPECT_EQ(ZC_SetCaptureMode(c, 4), 0u);
    open.filter = ZC_AddImageFilter(c, Count, reinterpret_cast<intptr_t>(&m));
    ASSERT_GE(open.filter, 0);

    // Mode 4: one frame, then the camera idles.
    ZC_StartCapture(c);
    ASSERT_TRUE(Eventually([&] { return SimFrames(rig) == 1 && ZC_IsCapturing(c) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(SimFrames(rig), 1u);

    // Mode 1: message 2 for every frame; whole frames, markers cleared.
    EXPECT_EQ(ZC_SetCaptureMode(c, 1), 0u);
    ZC_StartCapture(c);
    ASSERT_TRUE(Eventually([&] { return SimFrames(rig) >= 6 && ZC_GetFrameCount(c) >= 5; }));
    std::vector<uint16_t> frame(320 * 256 + 1);
    EXPECT_EQ(ZC_CopyFrameBuffer(c, frame.data(), 163840), 0u);
    EXPECT_EQ(ZC_CopyFrameBuffer(c, frame.data(), 163842), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(frame[0] & 0x8000, 0);
    EXPECT_EQ(frame[320 * 256 - 1] & 0x4000, 0);
    sim::BeamAnswer answer;
    {
        auto lock = rig.Sim->Bus.Lock();
        answer = rig.Sim->Bus.Camera(0).Frames().back().Answer;
    }
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x) {
            const double v = std::max(0.0, double(frame[y * 320 + x]) - 1000.0);
            sum += v, sx += v * x, sy += v * y;
        }
    ASSERT_GT(sum, 0);
    EXPECT_NEAR(sx / sum, answer.CentroidX, 0.5);
    EXPECT_NEAR(sy / sum, answer.CentroidY, 0.5);
    EXPECT_GE(m.Process.load(), 5);

    // Frames stop: message 13 within two fetch time-outs (2000 + 20 ms each).
    const auto stopped = std::chrono::steady_clock::now();
    rig.Sim->Bus.FailBulkRead(0, Fault::Timeout, -1);
    ASSERT_TRUE(Eventually([&] { return m.Timeout.load() > 0; }, 8000));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(2 * 2020));
    EXPECT_NE(ZC_IsCapturing(c), 0) << "with a capture timeout a missing frame is not a lost camera";

    // Unplugged: no crash; without a capture timeout the camera is lost and
    // found again at its new index, and frames come again.
    ZC_SetCaptureTimeout(c, 0);
    rig.Sim->Bus.Unplug(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rig.Sim->Bus.FailBulkRead(0, Fault::Timeout, 0);
    rig.Sim->Bus.Replug(0, 1);
    zcam::ZCameraImpl::ResetReconnectClock();
    ASSERT_TRUE(Eventually([&] { return rig.Traced("Camera rebooted!") >= 1; }));
    const double before = ZC_GetFrameCount(c);
    EXPECT_TRUE(Eventually([&] { return ZC_IsCapturing(c) != 0 && ZC_GetFrameCount(c) > before + 3; }));
    EXPECT_EQ(static_cast<zcam::ZCameraImpl*>(c)->CameraIndex, 1u);
}

}  // namespace
