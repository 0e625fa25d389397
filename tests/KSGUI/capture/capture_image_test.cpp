// One frame into the current image by each interval kind, with the camera
// library's answers changed where a test needs a fault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "LibraryShim.h"
#include "CaptureFixture.h"
#include "capture/FrameGrabber.h"
#include "ksfile32.h"

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time, and the double keeps fractions of a
// millisecond.
double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The tests hook the camera library through the shim. A hook that returns -1 lets the real call go
// ahead; any other value becomes the library's answer.
class CaptureImageTest : public CaptureFixture {
protected:
    void TearDown() override {
        // The hooks hold references to locals of the test body, which are gone by now. They must
        // be cleared before the base class's teardown, where a library call could still run them.
        shim::Clear();
        CaptureFixture::TearDown();
    }
    // Captures until a frame comes (the worker may not have one yet).
    int16_t CaptureOne() {
        // Any status other than FG_NOT_READY ends the loop, errors included. After 200 empty tries
        // the caller gets FG_NOT_READY and its own check fails, so a silent camera cannot hang the
        // test.
        int16_t s = FG_NOT_READY;
        for (int i = 0; i < 200 && s == FG_NOT_READY; ++i) s = Image::CaptureImage();
        return s;
    }
    // The globals reach the camera library only through ApplyCaptureConfig. A failed ASSERT leaves
    // just this helper, not the test that called it.
    void SetInterval(int16_t kind, int32_t ms = 1000) {
        Capture::gnIntervalKind = kind;
        Capture::gnIntervalMs = ms;
        ASSERT_EQ(Capture::ApplyCaptureConfig(), 0);
    }
};

TEST_F(CaptureImageTest, AContinuousCaptureStampsTheImageAndCopiesTheTaggedFrame) {
    ScriptedUi ui;
    StartPipeline();
    int sets = 0;
    shim::OnXfr = [&](int32_t command, intptr_t mode, FrameTransfer*) {
        if (command == FGM_XFR_FRAME && mode == FG_SET) ++sets;
        return -1;
    };
    ImageRecord& r = Image::CurrentImage;
    // Stale text and a wrong camera index go in first, so the checks below show that the capture
    // itself stamps the record.
    std::memset(r.Text, 'x', sizeof r.Text);
    r.CameraIndex = 5;
    Camera::gnActiveCamera = 0;
    ASSERT_EQ(CaptureOne(), 0);
    EXPECT_NE(r.FrameTag, 0);
    EXPECT_EQ(r.FrameTag, Image::CurrentTransfer.FrameTag);
    EXPECT_EQ(r.CameraIndex, 0);
    EXPECT_EQ(r.Text[0], 0);
    EXPECT_NE(r.Date[0], 0);
    EXPECT_NE(r.Time[0], 0);
    // The buffer holds the frame the library keeps under that tag.
    std::vector<uint16_t> again(size_t(r.BufferSamples));
    // The tag in the request selects the frame to fetch, so this compares the image with that very
    // frame even if the worker has delivered newer ones since.
    FrameTransfer t{again.data(), uint32_t(again.size()), 0, 0, r.FrameTag};
    ASSERT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), 0);
    EXPECT_EQ(std::memcmp(again.data(), r.Pixels, again.size() * 2), 0);
    EXPECT_GT(*std::max_element(r.Pixels, r.Pixels + r.BufferSamples), 10000) << "the demo beam";
    EXPECT_EQ(sets, 0) << "without a subtracted map the frame is not handed back";
}

TEST_F(CaptureImageTest, ATimeIntervalNotYetDueAnswersNoFrameAtOnce) {
    ScriptedUi ui;
    StartPipeline();
    // A minute is far longer than the test runs, so the due flag can change only where the test or
    // a capture sets it.
    SetInterval(Capture::TimeInterval, 60000);
    // Run loads the interval and starts the timer; here it has stopped.
    Capture::SetCaptureState(Capture::Run);
    // This has to follow the switch to Run, which starts the timer; in the other order the timer
    // would be running again at the capture.
    CaptureTimer::tmrCaptureClear();
    int grabs = 0;
    shim::OnCapture = [&](int32_t command, intptr_t, void*) {
        if (command == FGM_GRAB) ++grabs;
        return -1;
    };
    CaptureTimer::gbCaptureDue = false;
    const int pumpsBefore = Services.Pumps;
    EXPECT_EQ(Image::CaptureImage(), FG_NOT_READY);
    // At once: no grab and no waiting on window events for the timer.
    EXPECT_EQ(grabs, 0);
    EXPECT_EQ(Services.Pumps, pumpsBefore);
    EXPECT_TRUE(CaptureTimer::Enabled()) << "the timer was not running: started";
    EXPECT_EQ(CaptureTimer::TimerInterval(), 60000);

    // Raised by hand in place of the timer running out.
    CaptureTimer::gbCaptureDue = true;
    ASSERT_EQ(CaptureOne(), 0);
    EXPECT_FALSE(CaptureTimer::gbCaptureDue) << "a successful capture lowers the flag";

    // A capture that fails leaves it raised, so the next pass tries again.
    CaptureTimer::gbCaptureDue = true;
    shim::OnCapture = [](int32_t command, intptr_t, void*) { return command == FGM_GRAB ? 7 : -1; };
    ui.Expect("Video signal not present.");
    EXPECT_EQ(Image::CaptureImage(), 7);
    EXPECT_TRUE(CaptureTimer::gbCaptureDue);
    EXPECT_TRUE(ui.Boxes.size() == 1u && ui.Boxes[0].Help == "Camera_Errors.htm");
}

TEST_F(CaptureImageTest, TheKeyPressWaitLetsEventsRunAndEndsWhenCaptureIsStopped) {
    ScriptedUi ui;
    StartPipeline();
    SetInterval(Capture::OnKey);
    Capture::SetCaptureState(Capture::Run);
    int grabs = 0;
    // With every grab answered as not ready, only the stop can end the wait.
    shim::OnCapture = [&](int32_t command, intptr_t, void*) {
        if (command != FGM_GRAB) return -1;
        ++grabs;
        return int32_t(FG_NOT_READY);
    };
    ScriptedDispatcher events;
    events.OnPump = [&](int n) {
        if (n == 5) Capture::SetCaptureState(Capture::Stop);
    };
    EXPECT_EQ(Image::CaptureImage(), FG_NOT_READY);
    // Each round is one grab and one pump. The fifth pump stops the capture and no sixth grab
    // follows, so both counts are 5.
    EXPECT_EQ(grabs, 5);
    EXPECT_EQ(events.Pumps, 5);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(CaptureImageTest, TheLiveKeyPressRetryIsBoundedAndHonoursStop) {
    ScriptedUi ui;
    StartPipeline();
    int grabs = 0;
    shim::OnCapture = [&](int32_t command, intptr_t, void*) {
        if (command != FGM_GRAB_SINGLE) return -1;
        ++grabs;
        return int32_t(FG_NOT_READY);
    };
    Capture::SetCaptureState(Capture::Live);
    SetInterval(Capture::OnKey);
    ScriptedDispatcher events;
    EXPECT_EQ(Image::CaptureLiveFrame(), FG_NOT_READY);
    // Nothing stops the capture in this first half, so the limit on tries is the only way out.
    EXPECT_EQ(grabs, Image::kLiveKeyPressTries) << "gives up after a bounded number of tries";
    EXPECT_GT(events.Pumps, 0) << "window events ran meanwhile";

    grabs = 0;
    events.OnPump = [&](int n) {
        if (n == 3) Capture::SetCaptureState(Capture::Stop);
    };
    // The pump number passed to OnPump follows this count, so it must start from zero again for
    // the stop to fall in the third pump.
    events.Pumps = 0;
    EXPECT_EQ(Image::CaptureLiveFrame(), FG_NOT_READY);
    // One grab more than the pump that stopped the capture, unlike the wait in CaptureImage, where
    // both counts are equal.
    EXPECT_EQ(grabs, 4) << "ends once capture is stopped";
    EXPECT_TRUE(ui.Boxes.empty()) << "14 has no message";
}

TEST_F(CaptureImageTest, ALostFrameTagIsReportedAndStopsTheCaptureWhileTheProgramGoesOn) {
    ScriptedUi ui;
    StartPipeline();
    Capture::SetCaptureState(Capture::Run);
    shim::OnXfr = [](int32_t command, intptr_t mode, FrameTransfer*) {
        return command == FGM_XFR_FRAME && mode == FG_GET ? int32_t(FG_BAD_RECORD) : -1;
    };
    ui.Expect("Internal Error: Data for Param2 is Invalid.");
    EXPECT_EQ(CaptureOne(), FG_BAD_RECORD);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    EXPECT_EQ(ui.Boxes.size(), 1u);

    // The same for the hand-back after a subtracted map.
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    // The hand-back with FG_SET happens only while subtraction is on, so without this the hook
    // below would never be reached.
    backgnd::gbSubtractionOn = true;
    // The failure above left the state at Stop, so Run is set again; otherwise the Stop checked
    // below would prove nothing.
    Capture::SetCaptureState(Capture::Run);
    shim::OnXfr = [](int32_t command, intptr_t mode, FrameTransfer*) {
        return command == FGM_XFR_FRAME && mode == FG_SET ? int32_t(FG_BAD_RECORD) : -1;
    };
    ui.Expect("Internal Error: Data for Param2 is Invalid.");
    EXPECT_EQ(CaptureOne(), FG_BAD_RECORD);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);

    // Capture goes on afterwards.
    shim::Clear();
    // Subtraction is still on, so this capture goes through both the fetch and the hand-back that
    // failed before.
    Capture::SetCaptureState(Capture::Run);
    EXPECT_EQ(CaptureOne(), 0);
}

TEST_F(CaptureImageTest, AModel202CameraWaitsBeforeEachLiveFrame) {
    ScriptedUi ui;
    StartPipeline();
    Services.SetModelCode(202);
    Capture::SetCaptureState(Capture::Live);
    shim::OnCapture = [](int32_t command, intptr_t, void*) { return command == FGM_GRAB_SINGLE ? 10 : -1; };
    const auto t0 = Clock::now();
    EXPECT_EQ(Image::CaptureLiveFrame(), 10);
    // The hooked grab answers at once, so the time measured is the wait. Only a lower bound is
    // checked, since a busy machine may take longer.
    EXPECT_GE(MsSince(t0), 25.0);
    EXPECT_TRUE(ui.Boxes.empty()) << "10 has no message";
}

TEST_F(CaptureImageTest, ThePreviewFrameIsDrawn) {
    ScriptedUi ui;
    StartPipeline();
    ASSERT_EQ(Services.InitViewPlot(Image::CurrentImage), 0);
    // Taken after the plot is set up, so that only what is presented from here on counts.
    const int before = Presented;
    int32_t tag = 0;
    // CaptureAndShowFrame's outcome is read from the image: the tag stays 0 until a frame has
    // come, and the first passes may find none ready.
    for (int i = 0; i < 100 && tag == 0; ++i) {
        Image::CaptureAndShowFrame();
        tag = Image::CurrentImage.FrameTag;
    }
    EXPECT_NE(tag, 0);
    EXPECT_GT(Presented, before);
}

TEST_F(CaptureImageTest, GeometryQueriesFallBackAndAFailedClearIsShown) {
    ScriptedUi ui;
    StartPipeline();
    // Both geometry queries fail, each with its own code. Each shows its message, in this order,
    // the later code 6 is returned, and the record is still filled with usable fallback values.
    shim::OnConfig = [](int32_t command, intptr_t, void*) {
        return command == FGM_RESOLUTION ? 5 : command == FGM_ROI_CONFIG ? 6 : -1;
    };
    ui.Expect("Internal Error: Data for Param1 is Invalid.");
    ui.Expect("Internal Error: Data for Param2 is Invalid.");
    CaptureRoi roi{};
    EXPECT_EQ(FrameGrabber::GetCaptureGeometry(roi), 6);
    EXPECT_EQ(roi.Resolution, 1);
    EXPECT_EQ(roi.WinWidth, 640);
    EXPECT_EQ(roi.WinHeight, 512);
    EXPECT_EQ(roi.FullWidth, 640);

    shim::Clear();
    shim::OnXfr = [](int32_t command, intptr_t, FrameTransfer*) { return command == FGM_XFR_CLEAR ? 3 : -1; };
    ui.Expect("Frame grabber feature is not supported");
    EXPECT_EQ(Image::AttachImageBuffer(Image::CurrentImage, Image::CurrentTransfer), 3);
    // The failed clear is returned as status 3, but the image still has its buffer.
    EXPECT_NE(Image::CurrentImage.Pixels, nullptr);
}

TEST_F(CaptureImageTest, AnOddCaptureWidthGetsAnEvenStrideAndABufferOfStrideRows) {
    ScriptedUi ui;
    StartPipeline();
    shim::OnConfig = [](int32_t command, intptr_t mode, void* record) {
        if (command != FGM_ROI_CONFIG || mode != FG_GET) return -1;
        // The real library fills the record before the window is overwritten. RealConfig is called
        // directly because fgConfig would come back into this hook.
        const int32_t s = shim::RealConfig(command, mode, record);
        auto* roi = static_cast<CaptureRoi*>(record);
        roi->FullArray = 0;
        roi->WinWidth = 641;
        roi->WinHeight = 480;
        return s;
    };
    ImageRecord& r = Image::CurrentImage;
    ASSERT_EQ(Image::AttachImageBuffer(r, Image::CurrentTransfer), 0);
    ASSERT_EQ(Image::InitImageRecord(r), 0);
    EXPECT_EQ(r.Width, 641);
    EXPECT_EQ(r.Height, 480);
    // The odd width 641 is rounded up to 642 samples a row, so the buffer holds 642 * 480 =
    // 308160. SizeX and the inclusion edge still go by the true width: the last column is 640.
    EXPECT_EQ(r.Stride, 642);
    EXPECT_EQ(r.BufferSamples, 642 * 480);
    EXPECT_EQ(Image::CurrentTransfer.Capacity, 642u * 480u);
    EXPECT_FLOAT_EQ(r.SizeX, 641 * 6.7f);
    EXPECT_EQ(r.InclusionX1, 640);
    // The sample store takes whole rows of the stride.
    Sample::OpenSampleBuffer(true);
    // The ramp wraps at 65536, so the last sample, 308159, is stored as 46015. Had the store taken
    // rows of 641, the final 480 samples would be missing and the last element read back would be
    // 0.
    for (int32_t i = 0; i < r.BufferSamples; ++i) r.Pixels[i] = uint16_t(i);
    // No frame was captured here, so the image needs a tag of its own under which the store can
    // file the sample and fileBufGet can find it.
    r.FrameTag = 901;
    Sample::StoreSample(r);
    std::vector<uint16_t> back(size_t(r.BufferSamples));
    ASSERT_EQ(fileBufGet(back.data(), 901), 0);
    EXPECT_EQ(back.back(), uint16_t(642 * 480 - 1));
}

}  // namespace
}  // namespace test
