// Collecting a background map and measuring the noise, on frames the test
// makes: the camera library's frame and row transfers answer from here.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "CaptureFixture.h"
#include "LibraryShim.h"
#include "ksfile32.h"

namespace test {
namespace {

constexpr const char* kProblem =
    "Kestrova has encountered a problem. Please exit background map collection and try again.";

class BackgroundCollectionTest : public CaptureFixture {
protected:
    // The answers go in after StartPipeline, so the power-up calls still reach the real Demo
    // library. The check is needed because a failed ASSERT only leaves StartPipeline, not this
    // method.
    void SetUp() override {
        CaptureFixture::SetUp();
        StartPipeline();
        if (HasFatalFailure()) return;
        // Every grab is a frame; row y of grab g holds RowValue(g, x).
        shim::OnCapture = [this](int32_t command, intptr_t, void* record) {
            // Commands other than a grab pass on to the real library.
            if (command != FGM_GRAB) return -1;
            ++Grabs;
            if (OnGrab) OnGrab(Grabs);
            if (record) *static_cast<uint32_t*>(record) = uint32_t(Grabs);
            return NotReady ? int32_t(FG_NOT_READY) : 0;
        };
        shim::OnXfr = [this](int32_t command, intptr_t, FrameTransfer* t) {
            if (command != FGM_XFR_LINE) return -1;
            // The row takes its values from the latest grab, whatever row was asked for, so a
            // finished map shows which grabs went into it.
            for (int x = 0; x < kWorkFrameWidth; ++x) t->Buffer[x] = RowValue(Grabs, x);
            ++Rows;
            return 0;
        };
    }
    // The answers capture this fixture, so they are removed first; the closing calls of the base
    // class then go to the real libraries.
    void TearDown() override {
        shim::Clear();
        CaptureFixture::TearDown();
    }
    // The step of 37 per grab makes a wrong choice of frames visible in the average. Grab 2,
    // column 8 gives 1000 + 74 + 1 = 1075.
    static uint16_t RowValue(int grab, int x) { return uint16_t(1000 + 37 * grab + x % 7); }
    // ((sum of the frames) + n / 2) / n of column x over grabs first..last.
    static uint16_t Average(int first, int last, int x) {
        // Grabs 2 to 17 at column 0 sum to 21624; adding 8 and dividing by 16 gives 1352, so the
        // exact mean of 1351.5 rounds up.
        uint32_t sum = 0;
        for (int g = first; g <= last; ++g) sum += RowValue(g, x);
        const uint32_t n = uint32_t(last - first + 1);
        return uint16_t((sum + n / 2) / n);
    }
    int Grabs = 0;
    int Rows = 0;
    bool NotReady = false;
    std::function<void(int)> OnGrab;
};

TEST_F(BackgroundCollectionTest, SixteenFramesAreSummedAndAveraged) {
    ScriptedUi ui;
    EXPECT_EQ(backgnd::CollectBackgroundMap(), 0);
    EXPECT_EQ(Grabs, 17) << "a warm-up frame, then sixteen";
    // The warm-up frame is grabbed but no row of it is read, which is why the averages below start
    // at grab 2.
    EXPECT_EQ(Rows, 16 * 1024);
    EXPECT_EQ(backgnd::CollectedFrameCount(), 16);
    EXPECT_EQ(backgnd::BackgroundImage.FrameTag, -1);
    backgnd::SetBias(0);
    // Set beforehand, so that the check below proves that finishing the map clears it.
    backgnd::gbMapInvalid = true;
    ASSERT_EQ(backgnd::FinishBackgroundMap(), 0);
    EXPECT_EQ(backgnd::gMapHeader.State, backgnd::MapCollected);
    EXPECT_EQ(backgnd::gMapHeader.BufferSamples, 1280 * 1024);
    EXPECT_FALSE(backgnd::gbMapInvalid) << "a new collection makes the map valid";
    const ImageRecord& m = backgnd::BackgroundImage;
    for (int x : {0, 1, 6, 700, 1279}) {
        EXPECT_EQ(m.Pixels[x], Average(2, 17, x)) << x;
        EXPECT_EQ(m.Pixels[1023 * 1280 + x], Average(2, 17, x)) << x;
    }
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(BackgroundCollectionTest, AnEarlyEndAveragesTheFramesCollected) {
    ScriptedUi ui;
    // The wizard is cancelled while the fifth frame comes in.
    OnGrab = [this](int g) { Services.WizardAbort = g == 6; };
    // Grab 1 is the warm-up, so the abort at grab 6 falls on the fifth frame. That frame still
    // counts, and the average covers grabs 2 to 6.
    EXPECT_EQ(backgnd::CollectBackgroundMap(), 0);
    EXPECT_EQ(backgnd::CollectedFrameCount(), 5);
    backgnd::SetBias(0);
    ASSERT_EQ(backgnd::FinishBackgroundMap(), 0);
    for (int x : {0, 3, 1279}) EXPECT_EQ(backgnd::BackgroundImage.Pixels[x], Average(2, 6, x)) << x;
}

TEST_F(BackgroundCollectionTest, ACameraWithoutFramesEndsTheCollectionWithAMessage) {
    ScriptedUi ui;
    NotReady = true;
    ui.Expect(kProblem);
    ui.Expect(kProblem);
    const auto t0 = std::chrono::steady_clock::now();
    // The result is 0 even though no frame came; the failure shows in the frame count and in
    // FinishBackgroundMap.
    EXPECT_EQ(backgnd::CollectBackgroundMap(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(ui.Boxes.back().Title, "Background Map Collection Error");
    EXPECT_EQ(Grabs, 42) << "21 warm-up tries, 21 tries for the first frame";
    EXPECT_EQ(backgnd::CollectedFrameCount(), 0);
    EXPECT_NE(backgnd::FinishBackgroundMap(), 0) << "nothing to average";
    EXPECT_EQ(backgnd::gMapHeader.State, backgnd::MapNone);
}

TEST_F(BackgroundCollectionTest, TheNoiseLevelIsTheRoundedMeanOfFiveFrames) {
    ScriptedUi ui;
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    std::fill(backgnd::BackgroundImage.Pixels, backgnd::BackgroundImage.Pixels + backgnd::BackgroundImage.BufferSamples,
              uint16_t(0));
    // Frame g: 95 % of its pixels at level[g], the rest far above, so that
    // 90 % of the pixels lie at or below level[g].
    const uint16_t level[] = {0, 10, 10, 11, 11, 12};
    // Replaces the row answer of SetUp with whole frames. It holds the local table by reference,
    // so it must not be called after the test body ends; TearDown removes it before its other
    // calls.
    shim::OnXfr = [&](int32_t command, intptr_t mode, FrameTransfer* t) {
        if (command != FGM_XFR_FRAME || mode != FG_GET) return -1;
        const uint16_t v = level[std::min(Grabs, 5)];
        for (uint32_t i = 0; i < t->Capacity; ++i) t->Buffer[i] = i % 20 == 0 ? uint16_t(v + 50) : v;
        return 0;
    };
    EXPECT_EQ(backgnd::MeasureBackgroundNoise(), 0) << "Demo measures nothing";
    EXPECT_EQ(Grabs, 0);
    // Leaves Demo so that the measurement runs, while the frames still come from the answers
    // above.
    Brixel::gnSystemMode = 0;
    // The five levels 10, 10, 11, 11 and 12 average 10.8, which rounds to 11. A plain mean over
    // the pixels would add 2.5 for the bright twentieth and give 13.
    EXPECT_EQ(backgnd::MeasureBackgroundNoise(), 11);
    EXPECT_EQ(Grabs, 5);

    // A camera that never has a frame: the measurement ends all the same.
    NotReady = true;
    Grabs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(backgnd::MeasureBackgroundNoise(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(Grabs, 5 * (backgnd::kFrameTries + 1));
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(BackgroundCollectionTest, AFrameTheStoreCannotKeepIsReportedAndStopsTheCapture) {
    ScriptedUi ui;
    // Removes the made frames, so that the failing put below is the only fault.
    shim::Clear();
    shim::OnFileBufPut = [](uint16_t*, int32_t, int16_t) { return int32_t(kFileWriteFailed); };
    Capture::SetCaptureState(Capture::Run);
    Image::CurrentImage.FrameTag = 77;
    ui.Expect("could not be written to the capture buffer file");
    Port.StoreSample();
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    EXPECT_EQ(Sample::GetSampleCount(), 1) << "the sample is kept without its image";
    EXPECT_FALSE(Sample::ImageExists(77));
}

}  // namespace
}  // namespace test
