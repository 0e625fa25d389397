// The capture engine with a test grabber: the passes of the capture
// thread, the frame rules, the filters' messages and the copies.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "ZTestDoubles.h"
#include "zcamera/ZImageFilter.h"
#include "zcamera_calibration.h"

namespace {

using ztest::Eventually;
using ztest::Rig;

constexpr uint32_t kW = 320, kH = 256, kPixels = kW * kH;

// A filter that counts its messages and keeps the first pixel of each new frame.
struct Counter {
    std::atomic<int> Process{0}, Done{0}, Timeout{0};
    std::atomic<uint32_t> First{0}, Last{0};
    std::atomic<uint32_t> Answer{0};
    static uint32_t Callback(ZCamera* camera, intptr_t user, uint32_t message, intptr_t) {
        auto* c = reinterpret_cast<Counter*>(user);
        if (message == FltProcess) {
            ++c->Process;
            c->First = camera->GetFrame()[0];
            c->Last = camera->GetFrame()[camera->GetWidth() * camera->GetHeight() - 1];
            return c->Answer;
        }
        if (message == FltFrameDone) ++c->Done;
        if (message == FltTimeout) ++c->Timeout;
        return 0;
    }
};

class Engine : public ::testing::Test {
protected:
    Engine() : rig_("zcam-engine", {0x8640}) {}
    void SetUp() override {
        camera_ = std::make_unique<zcam::ZCameraImpl>(0, nullptr, 0);
        ASSERT_TRUE(camera_->IsInitialised());
        // The test grabber times out when it has no frame; with a capture
        // timeout that is no loss of the camera.
        camera_->SetCaptureTimeout(2000);
        id_ = camera_->AddImageFilter(Counter::Callback, reinterpret_cast<intptr_t>(&counter_));
    }
    void TearDown() override { camera_.reset(); }
    // Feeds a frame and waits until the filters saw it.
    void Frame(std::vector<uint16_t> frame) {
        const int before = counter_.Done;
        ASSERT_TRUE(rig_.Feed(std::move(frame)));
        ASSERT_TRUE(Eventually([&] { return counter_.Done > before && counter_.Process > 0; }));
    }
    Rig rig_;
    std::unique_ptr<zcam::ZCameraImpl> camera_;
    Counter counter_;
    int32_t id_ = 0;
};

TEST_F(Engine, MarkersAreClearedOnlyWhenBothAreThere) {
    camera_->StartCapture();
    camera_->MsgImageFilter(id_, 0, 0);
    std::vector<uint16_t> f(kPixels, 100);
    f.front() = 0x8123;
    f.back() = 0x4ABC;
    counter_.Process = 0;
    Frame(f);
    EXPECT_EQ(counter_.First.load(), 0x0123u);
    EXPECT_EQ(counter_.Last.load(), 0x0ABCu);
    f.back() = 0x0ABC;
    counter_.Process = 0;
    Frame(f);
    EXPECT_EQ(counter_.First.load(), 0x8123u);
    EXPECT_EQ(counter_.Last.load(), 0x0ABCu);
}

TEST_F(Engine, StartTwiceAndTheDefaultModeIsAppliedAgain) {
    camera_->SetCaptureMode(1);
    camera_->StartCapture();
    EXPECT_EQ(rig_.Traced("A capture mode was already set"), 1u);
    camera_->StartCapture();
    EXPECT_EQ(rig_.Traced("Already running!"), 1u);
    EXPECT_EQ(rig_.W.Count("StartCapture"), 1u);
    EXPECT_EQ(rig_.W.Count("SetImageInvert 1"), 1u);  // the model's hardware inversion
    camera_->StopCapture();
    EXPECT_FALSE(camera_->IsCapturing());
    camera_->StartCapture();
    EXPECT_EQ(rig_.Traced("Setting default capture mode"), 1u);
    int32_t mode = 0;
    camera_->GetCaptureMode(&mode);
    EXPECT_EQ(mode, 1);  // the continuous model's default
    camera_->StopCapture();
}

TEST_F(Engine, CaptureImageTakesOneFrameThenIdles) {
    camera_->StartCapture();
    camera_->CaptureImage();
    EXPECT_TRUE(camera_->IsCapturing());
    Frame(std::vector<uint16_t>(kPixels, 7));
    EXPECT_TRUE(Eventually([&] { return !camera_->IsCapturing(); }));
    int32_t mode = 0;
    camera_->GetCaptureMode(&mode);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(camera_->GetValue(0, 0), 7);
    // No further fetch once idle.
    const size_t fetches = rig_.G.Timeouts.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    std::lock_guard lock(rig_.G.Lock);
    EXPECT_EQ(rig_.G.Timeouts.size(), fetches);
}

TEST_F(Engine, ATimeoutTellsTheFiltersAndKeepsTheRate) {
    camera_->SetCaptureTimeout(2000);
    camera_->StartCapture();
    Frame(std::vector<uint16_t>(kPixels, 1));
    Frame(std::vector<uint16_t>(kPixels, 1));
    const double rate = camera_->GetFrameRate();
    const double count = camera_->GetFrameCount();
    EXPECT_GT(rate, 0.0);
    // The grabber has no frame: each fetch times out. (Fetches may have
    // timed out before the frames came, on a slow machine: count from here.)
    const int timeouts = counter_.Timeout;
    ASSERT_TRUE(Eventually([&] { return counter_.Timeout >= timeouts + 2; }));
    EXPECT_EQ(camera_->GetFrameRate(), rate);
    EXPECT_EQ(camera_->GetFrameCount(), count);
    EXPECT_TRUE(camera_->TimedOut());
    EXPECT_TRUE(camera_->IsCapturing());
    {
        // The capture timeout bounds each fetch, not 65535 ms.
        std::lock_guard lock(rig_.G.Lock);
        EXPECT_EQ(rig_.G.Timeouts.back(), 2000u);
    }
    Frame(std::vector<uint16_t>(kPixels, 1));
    EXPECT_FALSE(camera_->TimedOut());
    camera_->StopCapture();
}

TEST_F(Engine, TimedOutFlagIsPerCamera) {
    zcam::ZCameraImpl other(0, nullptr, 0);
    camera_->SetCaptureTimeout(2000);
    camera_->StartCapture();
    ASSERT_TRUE(Eventually([&] { return camera_->TimedOut(); }));
    EXPECT_FALSE(other.TimedOut());
    camera_->StopCapture();
}

TEST_F(Engine, CaptureTimeoutIsClamped) {
    const std::pair<int32_t, uint32_t> cases[] = {{50, 100}, {-5, 100}, {70000, 65535}, {0, 5001}};
    for (auto [set, fetch] : cases) {
        camera_->SetCaptureTimeout(set);
        EXPECT_EQ(camera_->FetchTimeoutMs(), fetch) << set;
    }
}

TEST_F(Engine, CopiesOfExactSizeAndOneByteMore) {
    camera_->StartCapture();
    std::vector<uint16_t> f(kPixels);
    for (uint32_t i = 0; i < kPixels; ++i) f[i] = static_cast<uint16_t>(i & 0x3FFF);
    Frame(f);
    camera_->StopCapture();
    std::vector<uint16_t> out(kPixels + 1);
    EXPECT_EQ(camera_->CopyFrameBuffer(out.data(), kPixels * 2), 0u);
    EXPECT_TRUE(std::equal(f.begin(), f.end(), out.begin()));
    EXPECT_EQ(camera_->CopyFrameBuffer(out.data(), kPixels * 2 + 1), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(camera_->CopyFrameBuffer(nullptr, 4), uint32_t(ZC_ERR_FAILED));
    std::vector<uint8_t> grey(kPixels + 1);
    EXPECT_EQ(camera_->CopyFrameBuffer8(grey.data(), kPixels), 0u);
    EXPECT_EQ(grey[kPixels - 1], std::min(255, f[kPixels - 1] >> 6));
    EXPECT_EQ(camera_->CopyFrameBuffer8(grey.data(), kPixels + 1), uint32_t(ZC_ERR_RANGE));
    std::vector<uint8_t> colour(kPixels * 4);
    EXPECT_EQ(camera_->CopyFrameBuffer32(colour.data(), kPixels * 4), 0u);
    EXPECT_EQ(camera_->GetValue(kW - 1, kH - 1), f.back());
    EXPECT_EQ(camera_->GetValue(kW, 0), 0);
}

TEST_F(Engine, ARetiredFilterGetsNoMoreFrames) {
    counter_.Answer = ZC_ERR_FILTER_DONE;
    camera_->StartCapture();
    Frame(std::vector<uint16_t>(kPixels, 2));
    EXPECT_FALSE(camera_->IsFilterRunning(id_));
    const int processed = counter_.Process;
    const int done = counter_.Done;
    ASSERT_TRUE(rig_.Feed(std::vector<uint16_t>(kPixels, 3)));
    ASSERT_TRUE(Eventually([&] { return counter_.Done > done; }));
    EXPECT_EQ(counter_.Process.load(), processed);
    camera_->StopCapture();
}

TEST_F(Engine, FilterHelpersThroughTheCamera) {
    EXPECT_EQ(ZFltGetValue(camera_.get(), 99, 1, 2), 0.0);
    EXPECT_EQ(ZFltSaveData(camera_.get(), 99, "a.dat"), uint32_t(ZC_ERR_NOT_FOUND));
    const int32_t second = camera_->AddImageFilter(
        [](ZCamera*, intptr_t, uint32_t message, intptr_t parameter) -> uint32_t {
            if (message == FltGetValue) {
                auto* r = reinterpret_cast<ZC_FltGetValueRecord*>(parameter);
                r->Result = r->First * 10.0 + r->Second;
            }
            return 0;
        },
        0);
    EXPECT_EQ(second, id_ + 1);
    EXPECT_EQ(ZFltGetValue(camera_.get(), second, 4, 2), 42.0);
    camera_->MoveImageFilter(second, 0);
    EXPECT_EQ(camera_->Chain().Ids(), (std::vector<int32_t>{second, id_}));
    camera_->RemImageFilter(second);
    Counter other;
    const int32_t third = camera_->AddImageFilter(Counter::Callback, reinterpret_cast<intptr_t>(&other));
    EXPECT_EQ(third, second + 1);  // identifiers are not reused
    camera_->RemImageFilter(third);
}

TEST_F(Engine, WindowOfInterestResizesTheFrame) {
    EXPECT_EQ(camera_->SetWindowOfInterest(16, 8, 64, 32), 0u);
    EXPECT_EQ(camera_->GetWidth(), 64u);
    EXPECT_EQ(camera_->GetHeight(), 32u);
    EXPECT_EQ(camera_->GetFrameSizeInBytes(), 64u * 32 * 2);
    camera_->StartCapture();
    Frame(std::vector<uint16_t>(64 * 32, 9));
    std::vector<uint16_t> out(64 * 32);
    EXPECT_EQ(camera_->CopyFrameBuffer(out.data(), 64 * 32 * 2), 0u);
    EXPECT_EQ(out.back(), 9);
    camera_->StopCapture();
}

// The 14-bit camera's frame shown at 8 bits, on a frame of odd size.
TEST_F(Engine, DisplayFrameOfAnOddWindow) {
    ASSERT_EQ(camera_->SetWindowOfInterest(0, 0, 13, 7), 0u);
    camera_->StartCapture();
    std::vector<uint16_t> f(13 * 7, 0);
    f[0] = 16383;
    f[1] = 64;
    f[2] = 63;
    f[13 * 7 - 1] = 16383;
    Frame(f);
    camera_->StopCapture();
    std::vector<uint8_t> grey(13 * 7);
    ASSERT_EQ(camera_->CopyFrameBuffer8(grey.data(), 13 * 7), 0u);
    EXPECT_EQ(grey[0], 255);
    EXPECT_EQ(grey[1], 1);
    EXPECT_EQ(grey[2], 0);
    EXPECT_EQ(grey[13 * 7 - 1], 255);
    // An unknown colour mode keeps 256 grey entries of 8 bits.
    camera_->SetColourMode(7);
    uint8_t r = 0, g = 0, b = 0;
    EXPECT_EQ(camera_->GetPaletteNdx(16383, &r, &g, &b), 0u);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
}

TEST_F(Engine, CallersCopyWhileTheThreadCaptures) {
    camera_->StartCapture();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<uint16_t> out(kPixels);
        while (!stop) {
            camera_->CopyFrameBuffer(out.data(), kPixels * 2);
            // A whole frame: every pixel of one value.
            ASSERT_EQ(std::count(out.begin(), out.end(), out[0]), std::ptrdiff_t(kPixels));
        }
    });
    for (uint16_t v = 1; v <= 30; ++v) ASSERT_TRUE(rig_.Feed(std::vector<uint16_t>(kPixels, v)));
    stop = true;
    reader.join();
    camera_->StopCapture();
}

// A caller asks for palette colours while another changes the colour mode,
// which builds the palette again (the thread sanitizer build sees a race).
TEST_F(Engine, PaletteColoursWhileTheColourModeChanges) {
    std::atomic<bool> stop{false};
    std::thread modes([&] {
        for (uint32_t k = 0; k < 200; ++k) camera_->SetColourMode(k % 8);
        stop = true;
    });
    uint32_t asked = 0;
    while (!stop) {
        uint8_t r = 0, g = 0, b = 0;
        EXPECT_EQ(camera_->GetPaletteNdx(asked++ % 16384, &r, &g, &b), 0u);
    }
    modes.join();
    EXPECT_GT(asked, 0u);
}

// A filter's status text is replaced at every frame on the capture thread
// while a caller reads it: every text read is whole (and the thread
// sanitizer build sees no race).
TEST_F(Engine, AStatusIsReadWholeWhileTheFramesReplaceIt) {
    ParmsImageAnalysis parameters{};
    parameters.darkThreshold = 250;
    const int32_t dark = int32_t(QueueStdDevCalc(camera_.get(), &parameters));
    ASSERT_NE(dark, 0);
    {
        std::lock_guard lock(rig_.G.Lock);
        rig_.G.Pattern.assign(kPixels, 100);
        rig_.G.Endless = true;
    }
    camera_->StartCapture();
    int reads = 0;
    std::string status;
    do {
        char text[zcam::kFilterTextSize] = {};
        camera_->MsgImageFilter(dark, FltGetStatus, reinterpret_cast<intptr_t>(text));
        status = text;
        const bool averaging = status.rfind("Averaging frame ", 0) == 0 && status.size() > 16 &&
                               status.find_first_not_of("0123456789", 16) == std::string::npos;
        // A reader that a busy machine keeps away past the last averaged
        // frame meets the analysis's result, whole as well.
        const bool result = std::regex_match(status, std::regex(R"(\d+ bad, \d+ good \(\d+% fallout\))"));
        ASSERT_TRUE(status == "no status" || averaging || result) << status;
        ++reads;
        if (result) break;
    } while (status.size() < 18 || status < "Averaging frame 40");  // forty frames or more
    camera_->StopCapture();
    EXPECT_GT(reads, 1);
}

}  // namespace
