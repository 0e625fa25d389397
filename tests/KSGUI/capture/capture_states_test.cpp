// The capture states as the control loop runs them, with the camera library
// in Demo: what is stored in Run, Burst and Live, the key-press capture,
// Calc All, and the switches of the state machine.
#include <gtest/gtest.h>

#include <set>

#include "CaptureFixture.h"
#include "ksview32.h"

namespace test {
namespace {

// The pipeline's own port, counting the frames it captured.
class CountingPort : public Capture::PipelineAnswers {
public:
    // The base call runs first, because the frame tag read afterwards must be that of the new
    // frame. A capture that answers anything but 0 (a cancelled prompt, for instance) leaves both
    // the count and the tags alone.
    int16_t CaptureImage() override {
        const int16_t s = PipelineAnswers::CaptureImage();
        if (s == 0) {
            ++Captured;
            Tags.push_back(Image::CurrentImage.FrameTag);
        }
        return s;
    }
    // Live frames get their own count but share the tag list, so a position in Tags equals a
    // capture number only in a test that uses one of the two capture calls.
    int16_t CaptureLiveFrame() override {
        const int16_t s = PipelineAnswers::CaptureLiveFrame();
        if (s == 0) {
            ++LiveCaptured;
            Tags.push_back(Image::CurrentImage.FrameTag);
        }
        return s;
    }
    // Counts the requests that come through the port, in Run as well as in Calc All; a test that
    // wants only one of them has to take a difference.
    void ShowSampleResults() override {
        ++LoopAnalysed;
        PipelineAnswers::ShowSampleResults();
    }
    int Captured = 0, LiveCaptured = 0, LoopAnalysed = 0;
    std::vector<int32_t> Tags;
};

// Runs the real pipeline through the counting port, so a test can compare what was captured with
// what the sample buffer kept.
class CaptureStatesTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        // Set after the base SetUp so that this port is the one in use when the test body starts
        // the pipeline.
        SetNeighbours(&Counting);
    }

    // Runs the control loop: the requested state at the first pass, Stop
    // once `frames` frames came in, then Exit a few passes later.
    void RunLoop(int16_t state, int frames, bool live = false) {
        ScriptedDispatcher events;
        // Stays -1 until the frames have come and Stop is requested. The check after the loop
        // relies on this to tell a normal end from one forced by the pass limit.
        int stopAt = -1;
        events.OnPump = [&](int n) {
            const int got = live ? Counting.LiveCaptured : Counting.Captured;
            if (n == 1) Capture::gnCaptureState = state;
            // Later passes cannot request Stop again, since stopAt is then positive. The request
            // is made from the pump, so the loop itself carries out the switch.
            if (n > 1 && stopAt < 0 && got >= frames) {
                stopAt = n;
                Capture::gnCaptureState = Capture::Stop;
            }
            // Leaves the loop time to work in Stop before it ends: a Stop requested at pass 12 is
            // followed by Exit at pass 15.
            if (stopAt > 0 && n == stopAt + 3) Capture::gnCaptureState = Capture::Exit;
            // Ends the loop if the frames never come, so that the test fails instead of hanging.
            if (n > 20000) Capture::gnCaptureState = Capture::Exit;
        };
        Brixel::ControlLoop();
        // A fatal assertion in a helper leaves only the helper. The calling test still goes on to
        // its own checks after this fails.
        ASSERT_GT(stopAt, 0) << "the frames did not come";
    }

    CountingPort Counting;
};

// Nine frames less the two dropped after a stop leave seven samples, and each stored sample is
// analysed once by the loop.
TEST_F(CaptureStatesTest, RunStoresEveryFrameFromTheThirdAfterAStop) {
    ScriptedUi ui;
    StartPipeline();
    RunLoop(Capture::Run, 9);
    EXPECT_EQ(Counting.Captured, 9);
    ASSERT_EQ(Sample::GetSampleCount(), 7);
    EXPECT_EQ(Counting.LoopAnalysed, 7);
    // The samples are the frames from the third on, each in the frame store.
    for (int16_t n = 1; n <= 7; ++n) {
        // Samples count from 1 and Tags from 0, with two frames dropped: sample 1 is Tags[2], the
        // third frame, and sample 7 is Tags[8], the ninth.
        EXPECT_EQ(Sample::GetSampleImageId(n), Counting.Tags[size_t(n + 1)]) << n;
        EXPECT_TRUE(Sample::ImageExists(Sample::GetSampleImageId(n))) << n;
    }
    EXPECT_EQ(Capture::gnLastCaptureState, Capture::Exit);
    EXPECT_EQ(Services.LastText(1), "Capture Halted");
}

TEST_F(CaptureStatesTest, KeyPressCaptureStoresFromTheFirstFrameAndCancelStops) {
    ScriptedUi ui;
    StartPipeline();
    // The interval kind takes effect through ApplyCaptureConfig, so both come before the loop.
    // With a key press for each frame none is dropped: four frames give four samples, where a
    // continuous run would keep two.
    Capture::gnIntervalKind = Capture::OnKey;
    ASSERT_EQ(Capture::ApplyCaptureConfig(), 0);
    RunLoop(Capture::Run, 4);
    EXPECT_EQ(Sample::GetSampleCount(), 4);
    ASSERT_GE(Services.Prompts.size(), 4u);
    EXPECT_EQ(Services.Prompts[0], "Capture Image|Capture Next Sample");

    // Cancel: no message, and Stop (Calc All with calculations after all).
    for (int16_t sequence : {0, 1}) {
        // Decides where a cancelled prompt leads: 0 ends in Stop, 1 in Calc All, so that samples
        // stored without analysis still get their results.
        Sample::gBuffer.CalcSequence = sequence;
        Capture::SetCaptureState(Capture::Run);
        // Answer 2 stands for Cancel in the scripted prompt. It is put back to 1 after the checks
        // so that the next round starts from the accepting answer.
        Services.PromptAnswer = 2;
        EXPECT_EQ(Image::CaptureImage(), Image::kPromptCancelled);
        EXPECT_EQ(Capture::gnCaptureState, sequence == 1 ? Capture::CalcAll : Capture::Stop);
        Services.PromptAnswer = 1;
    }
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(CaptureStatesTest, BurstStoresEveryFrame) {
    ScriptedUi ui;
    StartPipeline();
    // With this sequence a request for Run is turned into Burst, which the second pass of the pump
    // confirms.
    Sample::gBuffer.CalcSequence = 1;
    ScriptedDispatcher events;
    int16_t entered = -1;
    events.OnPump = [&](int n) {
        if (n == 1) Capture::SetCaptureState(Capture::Run);
        if (n == 2) entered = Capture::gnCaptureState;
        // Goes from Burst straight to Exit, without a Stop, so no Calc All can follow and the
        // analysis count stays at what Burst itself did.
        if (Counting.Captured >= 6 && Capture::gnCaptureState == Capture::Burst) Capture::gnCaptureState = Capture::Exit;
        if (n > 20000) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop();
    EXPECT_EQ(entered, Capture::Burst);
    EXPECT_EQ(Services.LastText(1), "Capturing...");
    // Six captured frames give six samples: Burst does not drop the first two as a continuous Run
    // does.
    EXPECT_EQ(Sample::GetSampleCount(), 6);
    EXPECT_EQ(Counting.LoopAnalysed, 0) << "Burst only stores";
    // Run requested: the Run marks show although the state is Burst.
    EXPECT_TRUE(Services.IsChecked("mnuCaptureItem", 0));
    EXPECT_EQ(Services.Buttons["Run"], 2);
}

TEST_F(CaptureStatesTest, LiveRedrawsWithoutStoringAndStopKeepsTheLastFrame) {
    ScriptedUi ui;
    StartPipeline();
    // A copy taken before Live changes the settings, to compare with what Stop puts back.
    const CaptureConfig before = Capture::CurrentCaptureConfig;
    // Pictures may already have been drawn while the pipeline started, so only the increase
    // counts.
    const int pictures = Presented;
    ScriptedDispatcher events;
    int stopAt = -1;
    int32_t lastLiveTag = 0;
    int16_t countInLive = -1;
    uint16_t decimationInLive = 0;
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Live;
        if (n > 1 && stopAt < 0 && Counting.LiveCaptured >= 5) {
            stopAt = n;
            // These values are read before Stop is requested, because Stop stores the last frame
            // and restores the decimation; after the loop they would no longer show the state
            // during Live.
            countInLive = Sample::GetSampleCount();
            decimationInLive = Capture::CurrentCaptureConfig.Decimation;
            lastLiveTag = Image::CurrentImage.FrameTag;
            Capture::gnCaptureState = Capture::Stop;
        }
        if (stopAt > 0 && n == stopAt + 2) Capture::gnCaptureState = Capture::Exit;
        if (n > 20000) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop();
    ASSERT_GT(stopAt, 0);
    EXPECT_EQ(countInLive, 0) << "Live stores nothing";
    EXPECT_EQ(decimationInLive, Capture::kFastestDecimation);
    EXPECT_GE(Presented - pictures, 5) << "every live frame is drawn";
    ASSERT_EQ(Sample::GetSampleCount(), 1) << "the last live frame becomes a sample";
    EXPECT_EQ(Sample::GetSampleImageId(1), lastLiveTag);
    EXPECT_TRUE(Sample::ImageExists(lastLiveTag));
    // Its results are shown as it is stored, and again by the Stop.
    EXPECT_EQ(Services.Shown, 2);
    // Shown twice but accumulated once: the redraw by Stop must not count the same frame again in
    // the statistics.
    EXPECT_EQ(Services.Accumulated, 1);
    EXPECT_EQ(Capture::CurrentCaptureConfig.Decimation, before.Decimation) << "the saved settings are back";
    EXPECT_EQ(Capture::CurrentCaptureConfig.ModeWord, before.ModeWord);
}

TEST_F(CaptureStatesTest, LiveTwiceKeepsTheFirstSavedSettingsAndLiveToRunStoresNothing) {
    ScriptedUi ui;
    StartPipeline();
    // A pulsed set-up differs from what Live forces (continuous beam, continuous interval), so the
    // checks can tell saved values from Live's own.
    Capture::gbCWMode = false;
    Capture::gnTriggerSource = Capture::SourceAuto;
    Capture::gnIntervalKind = Capture::PulseCount;
    ASSERT_EQ(Capture::ApplyCaptureConfig(), 0);
    const uint32_t pulsedWord = Capture::CurrentCaptureConfig.ModeWord;
    Capture::SetCaptureState(Capture::Live);
    EXPECT_TRUE(Capture::gbCWMode);
    EXPECT_EQ(Capture::gnIntervalKind, Capture::Continuous);
    Capture::SetCaptureState(Capture::Live);
    // Had the second entry saved again, it would have stored Live's own continuous mode, and the
    // pulsed settings would be lost on leaving.
    EXPECT_FALSE(Capture::gbSavedCWMode) << "the second entry saved nothing";
    EXPECT_EQ(Capture::SavedCaptureConfig.ModeWord, pulsedWord);
    EXPECT_TRUE(Services.IsChecked("mnuViewItem", 0));
    EXPECT_EQ(Services.LastText(1), "Live Video.");

    Capture::SetCaptureState(Capture::Run);
    EXPECT_FALSE(Capture::gbCWMode);
    EXPECT_EQ(Capture::gnIntervalKind, Capture::PulseCount);
    // Only the low eight bits are compared; the test makes no claim about the higher ones.
    EXPECT_EQ(Capture::CurrentCaptureConfig.ModeWord & 0xFF, pulsedWord & 0xFF);
    // Leaving Live for Run drops the last live frame, whereas leaving it for Stop turns that frame
    // into a sample.
    EXPECT_EQ(Sample::GetSampleCount(), 0);
    EXPECT_FALSE(Services.IsChecked("mnuViewItem", 0));
    EXPECT_TRUE(Services.IsChecked("mnuCaptureItem", 0));
    EXPECT_EQ(Services.LastText(1), "Running...");
}

TEST_F(CaptureStatesTest, CalcAllShowsEverySampleAndEndsInStop) {
    ScriptedUi ui;
    StartPipeline();
    // One run of the loop: Run until four samples are stored, Stop, Calc All,
    // then Exit once the state is back at Stop.
    ScriptedDispatcher events;
    // Steps: 0 requests Run, 1 waits for four samples, 2 requests Calc All, 3 waits for its end.
    // Each step takes at least one pass, so the loop sees every request before the next is made.
    int phase = 0;
    int analysedBeforeCalcAll = 0;
    events.OnPump = [&](int n) {
        if (phase == 0) {
            Capture::gnCaptureState = Capture::Run;
            phase = 1;
        } else if (phase == 1 && Sample::GetSampleCount() == 4) {
            Capture::gnCaptureState = Capture::Stop;
            phase = 2;
        } else if (phase == 2) {
            // Read after the run has stopped, so the analyses made during Run are left out of the
            // difference.
            analysedBeforeCalcAll = Counting.LoopAnalysed;
            Capture::gnCaptureState = Capture::CalcAll;
            phase = 3;
        } else if (phase == 3 && Capture::gnCaptureState == Capture::Stop) {
            Capture::gnCaptureState = Capture::Exit;
        }
        if (n > 20000) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop();
    ASSERT_EQ(phase, 3);
    EXPECT_EQ(Counting.LoopAnalysed - analysedBeforeCalcAll, 4);
    EXPECT_EQ(Services.LastText(1), "Capture Halted");
    // Calc All goes through the samples up to the newest and leaves that one as the current image.
    EXPECT_EQ(Image::CurrentImage.SampleNumber, 4);
    EXPECT_EQ(Image::CurrentImage.FrameTag, Sample::GetSampleImageId(4));
}

TEST_F(CaptureStatesTest, RunWithoutACameraShowsTheCameraErrorAndStaysStopped) {
    ScriptedUi ui;
    StartView();
    // No camera library started: an image of its own for the Stop redraw.
    ImageRecord& image = Image::CurrentImage;
    // The record has to be consistent by itself: sizes are pixels times pitch (64 × 6.7 = 428.8),
    // and the inclusion corners are the last pixel indices, 63 and 47, not the counts.
    image.Width = image.Stride = 64;
    image.Height = 48;
    image.PixelWidth = image.PixelHeight = 6.7f;
    image.SizeX = 64 * 6.7f;
    image.SizeY = 48 * 6.7f;
    image.InclusionX1 = 63;
    image.InclusionY1 = 47;
    // The row length is given in bytes, 64 samples of two bytes making 128, while BufferSamples
    // below counts samples, 64 × 48 = 3072.
    ASSERT_EQ(ZerudeHandler(gnVM_VBUFF_ALLOC, reinterpret_cast<intptr_t>(&image.Pixels), 128, 48), 0);
    image.BufferSamples = 64 * 48;
    ui.Expect("Please check your USB camera connection.");
    // The answer is 1 even though the run was refused; the refusal shows in the message box and in
    // the state, which falls back to Stop.
    EXPECT_EQ(Capture::SetCaptureState(Capture::Run), 1);
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Text,
              " error:       Please check your USB camera connection. If camera appears to be properly connected, "
              "Please close the application, disconnect and reconnect the USB cable, and try again.");
    EXPECT_EQ(ui.Boxes[0].Title, "Camera Error");
    EXPECT_EQ(ui.Boxes[0].Style, Ports::vbExclamation);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    EXPECT_EQ(Capture::gnLastCaptureState, Capture::Stop);
    EXPECT_TRUE(Services.IsChecked("mnuCaptureItem", 1));
    // Stop and Calc All need no camera.
    EXPECT_EQ(Capture::SetCaptureState(Capture::CalcAll), 1);
    EXPECT_EQ(Capture::gnCaptureState, Capture::CalcAll);
    EXPECT_EQ(Capture::SetCaptureState(Capture::Stop), 1);
    // Still the one box from the refused Run: neither Calc All nor Stop added another.
    EXPECT_EQ(ui.Boxes.size(), 1u);
    // The test allocated these pixels itself, so it also has to give them back to the display
    // library.
    ZerudeHandler(gnVM_VBUFF_FREE, reinterpret_cast<intptr_t>(&image.Pixels), 0, 0);
}

TEST_F(CaptureStatesTest, AFullBufferWithoutWrapIsClearedWhenRunStarts) {
    ScriptedUi ui;
    StartPipeline();
    // Size and wrap are set before the buffer is opened, so that it is opened as a ring of three.
    Sample::gBuffer.BufferSize = 3;
    Sample::gBuffer.BufferWrap = false;
    Sample::OpenSampleBuffer(true);
    ScriptedDispatcher events;
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Run;
        // The store that fills the ring stops the run by itself.
        if ((n > 1 && Capture::gnCaptureState == Capture::Stop) || n > 20000) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop();
    EXPECT_EQ(Sample::GetSampleCount(), 3);
    EXPECT_TRUE(Sample::gBuffer.BufferFull);
    // The third stored frame stopped the run.
    EXPECT_EQ(Counting.Captured, 5);
    // Cleared here so that the counts below belong to the new Run alone and not to opening the
    // buffer or the first run.
    Services.StatisticsReset = Services.GridColoursReset = 0;
    Capture::SetCaptureState(Capture::Run);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
    EXPECT_FALSE(Sample::gBuffer.BufferFull);
    EXPECT_EQ(Services.StatisticsReset, 1) << "Clear All";
    EXPECT_EQ(Services.GridColoursReset, 1);
    ASSERT_FALSE(Services.ResultsSizedFor.empty());
    EXPECT_EQ(Services.ResultsSizedFor.back(), 1024);
    EXPECT_EQ(Image::CurrentImage.CameraType, 0);
}

TEST_F(CaptureStatesTest, AValueOutsideTheStatesStillDoesTheCommonStepsAndAnswersZero) {
    ScriptedUi ui;
    StartPipeline();
    Capture::gbCWMode = false;
    ASSERT_EQ(Capture::ApplyCaptureConfig(), 0);
    Capture::SetCaptureState(Capture::Live);
    EXPECT_TRUE(Capture::gbCWMode);
    // Started by hand so that there is a running timer for the switch to stop.
    CaptureTimer::tmrCaptureLoad(1000);
    CaptureTimer::tmrCaptureStart();
    // Counts from before the switch; the start-up and the entry into Live may have added to them
    // already.
    const int palettes = Services.PaletteRestored;
    const size_t titles = Services.Titles.size();
    EXPECT_EQ(Capture::SetCaptureState(9), 0);
    EXPECT_FALSE(CaptureTimer::Enabled());
    EXPECT_EQ(Services.PaletteRestored, palettes + 1);
    ASSERT_EQ(Services.Titles.size(), titles + 1);
    EXPECT_EQ(Services.Titles.back(), "");
    ViewTextSpec title{};
    ZerudeHandler(gnVM_TITLE_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&title));
    EXPECT_EQ(title.ShowGraphics, 1) << "a cleared title leaves the overlays drawn";
    EXPECT_EQ(Capture::gnLastCaptureState, 9);
    EXPECT_EQ(Capture::gnCaptureState, 9) << "leaving Live wrote the request";
    EXPECT_FALSE(Capture::gbCWMode) << "the beam mode of before Live is back";
    EXPECT_EQ(Capture::SetCaptureState(Capture::Exit), 0);
}

TEST_F(CaptureStatesTest, ATimeIntervalStartsTheTimerOnEveryRunKindAndEverySwitchStopsIt) {
    ScriptedUi ui;
    StartPipeline();
    Capture::gnIntervalKind = Capture::TimeInterval;
    Capture::gnIntervalMs = 1500;
    ASSERT_EQ(Capture::ApplyCaptureConfig(), 0);
    for (int16_t s : {Capture::Run, Capture::Burst, Capture::RunCalcsOff}) {
        Capture::SetCaptureState(s);
        EXPECT_TRUE(CaptureTimer::Enabled()) << s;
        EXPECT_EQ(CaptureTimer::lCaptureInterval, 1500);
        // Stopping between the kinds makes each round begin with the timer off, so a timer found
        // running was started by that kind.
        Capture::SetCaptureState(Capture::Stop);
        EXPECT_FALSE(CaptureTimer::Enabled()) << s;
    }
}

}  // namespace
}  // namespace test
