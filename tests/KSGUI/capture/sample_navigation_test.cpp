// Stepping through the stored samples: First, Previous, Next and Last over
// a ring that is full or not, samples without an image passed over, the
// sample reached shown and drawn, and the crosshair following the tracked
// results stored for it.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "CaptureFixture.h"
#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "capture/SampleNumberDialog.h"
#include "core/Globals.h"
#include "core/ViewRecords.h"

namespace test {
namespace {

using Sample::NavigateFirst;
using Sample::NavigateLast;
using Sample::NavigateNext;
using Sample::NavigatePrevious;

class SampleNavigationTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        StartPipeline();
    }
    void TearDown() override {
        View::Crosshair = CrosshairSpec{};
        View::Aperture = ApertureSpec{};
        CaptureFixture::TearDown();
    }
    // A ring of `size` slots holding `count` small frames; every pixel of a
    // frame is its tag, 100 + its slot.
    void Fill(int16_t size, int16_t count) {
        ImageRecord& r = Image::CurrentImage;
        r.Width = r.Stride = 64;
        r.Height = 8;
        if (r.Pixels) ZerudeHandler(gnVM_VBUFF_FREE, reinterpret_cast<intptr_t>(&r.Pixels), 0, 0);
        r.Pixels = nullptr;
        ASSERT_EQ(ZerudeHandler(gnVM_VBUFF_ALLOC, reinterpret_cast<intptr_t>(&r.Pixels), r.Stride * 2, r.Height), 0);
        pixels_ = std::span<uint16_t>(r.Pixels, size_t(r.Stride) * size_t(r.Height));
        r.BufferSamples = int32_t(pixels_.size());
        r.BitsPerPixel = 16;
        Image::CurrentTransfer.Buffer = r.Pixels;
        Image::CurrentTransfer.Capacity = uint32_t(pixels_.size());
        Sample::gBuffer.BufferSize = Sample::gBuffer.DiskLimit = size;
        Sample::gBuffer.BufferWrap = true;
        Sample::gBuffer.BufferPath = DataFolder();
        Sample::gBuffer.BufferFileName = "NAVI0001.$$$";
        Sample::OpenSampleBuffer(true);
        ASSERT_TRUE(Sample::gBuffer.StoreOpen);
        for (int16_t n = 1; n <= count; ++n) {
            r.FrameTag = 100 + n;
            std::fill(pixels_.begin(), pixels_.end(), uint16_t(100 + n));
            Sample::StoreSample(r);
        }
    }
    // Steps once from sample `from`; the sample reached and whether it beeped.
    std::pair<int16_t, bool> Step(int16_t direction, int16_t from) {
        Sample::gBuffer.CurrentSample = from;
        const int beeps = ui_.Beeps;
        Sample::NavigateSample(direction);
        return {Sample::GetCurrentSample(), ui_.Beeps != beeps};
    }
    // Five samples in a ring of 20, the crosshair on and following the
    // centroid and the ellipse's angle, whose results the tests store.
    void TrackCentroidAndAngle() {
        calcs::CalcsInit(Brixel::gsMainIniPath);
        Results::InitResults(Sample::kTableSize);
        Fill(20, 5);
        View::Crosshair.On = kTrue16;
        View::Crosshair.PosTrack = CalcKeys::Centroid;
        View::Crosshair.AngleTrack = CalcKeys::ElliptAngle;
        centroid = calcs::CalcIndexFromKey(CalcKeys::Centroid);
        angle = calcs::CalcIndexFromKey(CalcKeys::ElliptAngle);
    }
    void WithoutImage(std::initializer_list<int16_t> samples) {
        for (int16_t n : samples) Sample::gSamples[n].HasImage = kFalse16;
    }

    ScriptedUi ui_;
    std::span<uint16_t> pixels_;
    int16_t centroid = 0, angle = 0;
};

TEST_F(SampleNavigationTest, ARingThatIsNotFullStopsWithABeepAtItsEnds) {
    Fill(20, 5);
    using P = std::pair<int16_t, bool>;
    EXPECT_EQ(Step(NavigatePrevious, 1), P(1, true));
    EXPECT_EQ(Step(NavigateNext, 5), P(5, true));
    EXPECT_EQ(Step(NavigateNext, 2), P(3, false));
    EXPECT_EQ(Step(NavigatePrevious, 4), P(3, false));
    EXPECT_EQ(Step(NavigateFirst, 4), P(1, false));
    EXPECT_EQ(Step(NavigateLast, 2), P(5, false));
    // Samples without an image are passed over.
    WithoutImage({2, 3, 5});
    EXPECT_EQ(Step(NavigateNext, 1), P(4, false));
    EXPECT_EQ(Step(NavigatePrevious, 4), P(1, false));
    EXPECT_EQ(Step(NavigateLast, 1), P(4, false));
    EXPECT_EQ(Step(NavigateNext, 4), P(4, true));
}

TEST_F(SampleNavigationTest, AFullRingWrapsRoundWithoutABeep) {
    Fill(6, 8);
    ASSERT_EQ(Sample::GetSampleCount(), 6);
    using P = std::pair<int16_t, bool>;
    EXPECT_EQ(Step(NavigateNext, 6), P(1, false));
    EXPECT_EQ(Step(NavigatePrevious, 1), P(6, false));
    // Only one sample holds an image: the steps come back to it.
    WithoutImage({1, 2, 3, 5, 6});
    EXPECT_EQ(Step(NavigateNext, 4), P(4, false));
    EXPECT_EQ(Step(NavigatePrevious, 4), P(4, false));
    EXPECT_EQ(Step(NavigateFirst, 2), P(4, false));
    EXPECT_EQ(Step(NavigateLast, 2), P(4, false));
    // None does: First and Last beep and stay.
    WithoutImage({4});
    EXPECT_EQ(Step(NavigateFirst, 3), P(3, true));
    EXPECT_EQ(Step(NavigateLast, 3), P(3, true));
}

TEST_F(SampleNavigationTest, TheSampleReachedIsShownWithItsResultsAndDrawn) {
    Fill(20, 5);
    ASSERT_EQ(Services.InitViewPlot(Image::CurrentImage), 0);
    const int presented = Presented, shown = Services.Shown, profiles = Services.ProfilesPrepared;
    Sample::gBuffer.CurrentSample = 5;
    EXPECT_EQ(Sample::NavigateSample(NavigatePrevious), 0) << "the view library's status of the redraw";
    EXPECT_EQ(Image::CurrentImage.SampleNumber, 4);
    EXPECT_EQ(Image::CurrentImage.FrameTag, 104);
    EXPECT_EQ(pixels_[0], 104) << "the sample's image was loaded";
    EXPECT_EQ(Services.ProfilesPrepared, profiles + 1);
    EXPECT_EQ(Services.Shown, shown + 1);
    EXPECT_GT(Presented, presented);
    // Nothing stored, or a direction that is none: nothing shown.
    EXPECT_EQ(Sample::NavigateSample(0), 0);
    EXPECT_EQ(Sample::NavigateSample(5), 0);
    EXPECT_EQ(Services.Shown, shown + 1);
    Sample::OpenSampleBuffer(true);
    EXPECT_EQ(Sample::NavigateSample(NavigateFirst), 0);
    EXPECT_EQ(Services.Shown, shown + 1);
}

TEST_F(SampleNavigationTest, TheCrosshairFollowsTheTrackedResultsOfTheSampleReached) {
    TrackCentroidAndAngle();
    // The angle as stored and as the crosshair shows it.
    const std::pair<float, float> angles[] = {{100, 10}, {170, -10}, {200, 0}, {-30, -30}, {45, 45}};
    int16_t sample = 1;
    for (const auto& [stored, shown] : angles) {
        *Results::Stored(centroid, sample) = Results::StoredResult{ResultPosition, {100.0f * sample, 50.0f, 0}};
        *Results::Stored(angle, sample) = Results::StoredResult{ResultScalar, {stored, 0, 0}};
        ++sample;
    }
    for (int16_t n = 1; n <= 5; ++n) {
        Step(n == 1 ? NavigateFirst : NavigateNext, int16_t(n - 1));
        ASSERT_EQ(Sample::GetCurrentSample(), n);
        EXPECT_FLOAT_EQ(View::Crosshair.X, 100.0f * n);
        EXPECT_FLOAT_EQ(View::Aperture.X, 100.0f * n);
        EXPECT_FLOAT_EQ(View::Crosshair.Y, 50.0f);
        EXPECT_FLOAT_EQ(View::Crosshair.Angle, angles[n - 1].second) << angles[n - 1].first;
        EXPECT_FLOAT_EQ(View::Aperture.Angle, angles[n - 1].second);
    }
    // With the crosshair off nothing follows.
    View::Crosshair.On = kFalse16;
    Step(NavigateFirst, 5);
    EXPECT_FLOAT_EQ(View::Crosshair.X, 500.0f);
}

// A sample picked by its number in the Sample Number dialog stands where
// stepping to it puts it: the crosshair and the aperture on its stored
// centroid and angle, whichever of the dialog's controls picked it; Cancel
// puts them back where the opening sample has them.
TEST_F(SampleNavigationTest, TheSampleNumberDialogMovesCrosshairAndApertureAsSteppingDoes) {
    TrackCentroidAndAngle();
    for (int16_t n = 1; n <= 5; ++n) {
        *Results::Stored(centroid, n) = Results::StoredResult{ResultPosition, {100.0f * n, 10.0f * n, 0}};
        *Results::Stored(angle, n) = Results::StoredResult{ResultScalar, {100.0f + n, 0, 0}};
    }
    struct Placed {
        float X, Y, Angle, ApertureX, ApertureY, ApertureAngle;
        int16_t Shown;
    };
    auto placed = [] {
        return Placed{View::Crosshair.X,  View::Crosshair.Y,  View::Crosshair.Angle, View::Aperture.X,
                      View::Aperture.Y,   View::Aperture.Angle, Image::CurrentImage.SampleNumber};
    };
    auto expectSame = [](const Placed& a, const Placed& b) {
        EXPECT_FLOAT_EQ(a.X, b.X);
        EXPECT_FLOAT_EQ(a.Y, b.Y);
        EXPECT_FLOAT_EQ(a.Angle, b.Angle);
        EXPECT_FLOAT_EQ(a.ApertureX, b.ApertureX);
        EXPECT_FLOAT_EQ(a.ApertureY, b.ApertureY);
        EXPECT_FLOAT_EQ(a.ApertureAngle, b.ApertureAngle);
        EXPECT_EQ(a.Shown, b.Shown);
    };
    // Where stepping leaves each sample.
    std::vector<Placed> stepped(6);
    for (int16_t n = 1; n <= 5; ++n) {
        Step(n == 1 ? NavigateFirst : NavigateNext, int16_t(n - 1));
        stepped[size_t(n)] = placed();
        ASSERT_FLOAT_EQ(stepped[size_t(n)].X, 100.0f * n);
    }
    const struct {
        const char* Road;
        int16_t Sample;
        std::function<void(SampleNumberDialog&)> Pick;
    } roads[] = {
        {"typed", 3, [](SampleNumberDialog& d) {
             d.FocusText();
             d.LeaveText("3");
         }},
        {"scroll bar", 5, [](SampleNumberDialog& d) { d.ScrollChange(5); }},
        {"scroll key", 1, [](SampleNumberDialog& d) { d.ScrollKey(SampleNumberDialog::End); }},
        {"up-down", 2, [](SampleNumberDialog& d) { d.SpinClick(2); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.Road);
        Step(NavigateLast, 1);
        SampleNumberDialog d;
        d.Load();
        ASSERT_EQ(d.Selected(), 5);
        road.Pick(d);
        ASSERT_EQ(Sample::GetCurrentSample(), road.Sample);
        expectSame(placed(), stepped[size_t(road.Sample)]);
        d.Click(SampleNumberDialog::Cancel, d.Text());
        expectSame(placed(), stepped[5]);
    }
}

}  // namespace
}  // namespace test
