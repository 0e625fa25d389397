// Statistics over samples: Min, Mean, Max and Sigma from the library's sums,
// adding, resetting and rebuilding them, the statistics columns, and the
// polar statistics of the scatter plot.
#include <cmath>

#include "AnalysisFixture.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/Plot.h"
#include "core/Units.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Sample.h"

namespace antest {
namespace {

using Results::Grid;

// Drives the statistics code through a fake library with four items in two groups and checks
// formatted text, grid cells, status panels and raw sums. The Sample helper queues each item's
// next result, stores and shows it, then adds it to the sums, so the results must be queued before
// StoreAndShow runs. An item goes by two numbers: the library's id is 256 * group + position (259
// is the third item of group 1, 513 the first of group 2), while the catalogue index passed to
// Stat runs from 1 across both groups, so Value is 3 and Width is 4.
class Statistics : public FakeLibraryTest {
protected:
    // InitCatalogue comes last because the groups, items and limits must already be in the fake
    // library when the catalogue is built. The upper limit of 4.5 on Value is what lets a test
    // make a sample fail simply by passing 9.
    void SetUp() override {
        FakeLibraryTest::SetUp();
        lib.AddGroup("Base");
        lib.AddItem(1, "Peak (X,Y)R", ResultPosition, 201);
        lib.AddItem(1, "Centroid (X,Y)R", ResultPosition, 201);
        lib.AddItem(1, "Value", ResultScalar);
        lib.AddGroup("Pair");
        lib.AddItem(2, "Width", ResultPair);
        lib.Item(259).PFOn = -1;
        lib.Item(259).PFMax[0] = 4.5f;
        InitCatalogue();
    }
    // One sample through the control loop's steps: stored, shown, added.
    void Sample(float value, float x = 0, float y = 0, int32_t tag = 0) {
        // One value feeds two items: Value gets it as it is, Width gets the pair (value, 2 *
        // value). The peak lies one unit from the centroid in x and y, so a test can tell from 11
        // instead of 10 which of the two was used.
        lib.SetNext(259, {value});
        lib.SetNext(257, {x + 1, y + 1, 0});
        lib.SetNext(258, {x, y, std::sqrt(x * x + y * y)});
        lib.SetNext(513, {value, 2 * value});
        // A tag of 0 means the next automatic one, starting at 101. A tag passed in by the caller
        // does not advance tag_.
        StoreAndShow(image, tag ? tag : ++tag_);
        Results::AccumulateStatistics();
    }
    std::string Stat(int16_t index, int16_t kind) { return Results::FormatStatistic(index, kind); }
    // Reads the whole item, changes Value and writes it back, so the item's other fields keep what
    // they held.
    void SetAction(calcs::FaultActionIndex n, bool on) {
        calcs::FaultActionItem item;
        calcs::GetFaultAction(item, n);
        item.Value = on;
        calcs::SetFaultAction(item, n);
    }
    int32_t tag_ = 100;
};

// Sigma is the sample form, sqrt((n * sumSq - sum * sum) / (n * (n - 1))). For 1 and 3 that is (2
// * 10 - 16) / 2 = 2, giving 1.414. The pair's second values 2 and 6 give (2 * 40 - 64) / 2 = 8,
// giving 2.828.
TEST_F(Statistics, OneAndThreeGiveMeanTwoAndSigmaRootTwo) {
    Sample(1);
    Sample(3);
    EXPECT_EQ(Stat(3, Results::StatMin), "1.000");
    EXPECT_EQ(Stat(3, Results::StatMean), "2.000");
    EXPECT_EQ(Stat(3, Results::StatMax), "3.000");
    EXPECT_EQ(Stat(3, Results::StatSigma), "1.414");
    EXPECT_EQ(Stat(4, Results::StatMean), "2.000, 4.000") << "each value of a pair";
    EXPECT_EQ(Stat(4, Results::StatSigma), "1.414, 2.828");
}

TEST_F(Statistics, OneSampleHasNoSigmaAndTheColumnStaysEmpty) {
    calcs::SetStatsOn(true);
    Sample(1);
    // With n = 1 the divisor n * (n - 1) is zero, so the formatter answers "Invalid". The grid
    // shows an empty cell for the same case, not that word.
    EXPECT_EQ(Stat(3, Results::StatSigma), "Invalid");
    Results::ShowStatistics();
    // Rows: Peak 0, Centroid 1, Value 2, Width 3.
    EXPECT_EQ(Grid().Text(2, Results::Min), "1.000");
    EXPECT_EQ(Grid().Text(2, Results::Mean), "1.000");
    EXPECT_EQ(Grid().Text(2, Results::Max), "1.000");
    EXPECT_EQ(Grid().Text(2, Results::Sigma), "");
    Sample(3);
    Results::ShowStatistics();
    EXPECT_EQ(Grid().Text(2, Results::Sigma), "1.414");
    EXPECT_EQ(Grid().Text(3, Results::Mean), "2.000, 4.000");
    // Filling the columns must leave the grid on column 0 with painting switched on.
    EXPECT_EQ(Grid().Col(), 0);
    EXPECT_TRUE(Grid().Redraw());
}

TEST_F(Statistics, MeanOfNoSampleIsInvalid) {
    EXPECT_EQ(Stat(3, Results::StatMean), "Invalid");
    EXPECT_EQ(Stat(3, Results::StatSigma), "Invalid");
}

// Lays the sums directly into the library's latest result, since real samples would not reliably
// round this way. Here n * sumSq - sum * sum is 3.9998 - 4 = -0.0002, halved to -0.0001; the root
// is taken of the magnitude and the sign put back, giving -0.010 instead of a root of a negative
// number.
TEST_F(Statistics, RoundingBelowZeroGivesASmallNegativeSigma) {
    CalcResult& r = lib.Latest(259);
    r.Scalar.Count = 2;
    r.Scalar.Sum = 2.0;
    r.Scalar.SumSq = 1.9999;  // n * sumsq just below sum squared
    EXPECT_EQ(Stat(3, Results::StatSigma), "-0.010");
}

// A failed sample still raises the sample and fail counts, but with both actions on it stays out
// of the library's sums. Of 1, 9 and 3 the maximum is therefore 3. The panels show both views: 2
// samples in the statistics, and 1 failure out of all 3, with 33.3 percent rounded up to 34.
TEST_F(Statistics, DiscardedFailuresAreCountedButNotAdded) {
    SetAction(calcs::Image, true);
    SetAction(calcs::DiscardImage, true);
    calcs::SetStatsOn(true);
    Sample(1);
    Sample(9);  // fails (above 4.5): not added
    Sample(3);
    EXPECT_EQ(Results::GetStatsSampleCount(), 3);
    EXPECT_EQ(Results::GetStatsFailCount(), 1);
    EXPECT_EQ(lib.Latest(259).Scalar.Count, 2);
    EXPECT_EQ(Stat(3, Results::StatMax), "3.000");
    StatusBar::SetStatusPanel(StatusBar::StatusLine);
    EXPECT_EQ(StatusBar::Bar().Get(5).Text, "Samples: 2");
    EXPECT_EQ(StatusBar::Bar().Get(6).Text, "Fail: 1/3 (34%)");
}

TEST_F(Statistics, ResetEmptiesSumsCountsColumnsAndStoredValues) {
    calcs::SetStatsOn(true);
    Sample(1);
    Sample(3);
    Results::ShowStatistics();
    // Drops the calls logged while sampling, so the count below covers the reset alone. It expects
    // four reset calls, as many as there are items.
    lib.Calls.clear();
    EXPECT_EQ(Results::ResetStatistics(), 0);
    EXPECT_EQ(Grid().HeaderCaption(), "Sample ---");
    // Columns 1 to 6 are emptied, while column 0 keeps the item names.
    for (int col = 1; col < 7; ++col) EXPECT_EQ(Grid().Text(2, col), "") << col;
    EXPECT_EQ(Grid().Text(2, 0), "Value");
    EXPECT_EQ(lib.CountCalls(gnCM_RESET_STATS), 4);
    EXPECT_EQ(lib.Latest(259).Scalar.Count, 0);
    EXPECT_EQ(Results::GetStatsSampleCount(), 0);
    EXPECT_EQ(Results::GetStatsFailCount(), 0);
    EXPECT_FLOAT_EQ(Results::Stored(3, 2)->Values[0], 0.0f);
    EXPECT_EQ(Results::Stored(3, 2)->ResultKind, ResultScalar) << "the kinds stay";
}

TEST_F(Statistics, RebuildAfterSamplesAreRemoved) {
    Sample(1);
    Sample(3);
    Sample(9);  // fails
    EXPECT_EQ(Results::GetStatsFailCount(), 1);
    // Sample before :: means the capture code's scope and not the fixture's helper, because lookup
    // of a name in front of :: ignores functions.
    Sample::DiscardNewestSample();
    // Rebuilding starts from the stored samples, not from the old sums. With 9 gone, both the
    // sample count and the fail count drop, and the mean is that of 1 and 3 again.
    EXPECT_EQ(Results::RecomputeStatistics(), 0);
    EXPECT_EQ(Results::GetStatsSampleCount(), 2);
    EXPECT_EQ(Results::GetStatsFailCount(), 0);
    EXPECT_EQ(Stat(3, Results::StatMean), "2.000");
    EXPECT_EQ(Stat(3, Results::StatSigma), "1.414");
    EXPECT_EQ(Stat(4, Results::StatMax), "3.000, 6.000");

    // A calculation switched off is not rebuilt.
    int16_t index = 4;
    calcs::SetCalcOn(index, 2, false);
    Results::RecomputeStatistics();
    // The sums are emptied before stored samples are added back, so an item that is off ends at
    // zero rather than at its former count.
    EXPECT_EQ(lib.Latest(513).Pair.Count, 0);
    EXPECT_EQ(lib.Latest(259).Scalar.Count, 2);
}

// Three samples are counted but two remain stored, which is what triggers the question. Each
// expected question has to be set before the call that asks it. After OK the count is 2, equal to
// the stored samples, so the last call sets no expectation.
TEST_F(Statistics, RedoAfterTheReferenceMovedAsksWhenFewerSamplesAreStored) {
    Sample(1, 30, 40);
    Sample(1, 60, 80);
    Sample(1, 90, 120);
    Sample::DiscardNewestSample();
    image.refPoint.X = 30;
    image.refPoint.Y = 40;
    image.refPoint.On = kTrue16;
    const std::string question =
        "Statistics should be recalculated now that the reference position has changed. However, the current "
        "statistics are comprised of more samples than what are currently stored. Select OK to recalculate the "
        "statistics based on the smaller sample set, or CANCEL to leave them as they are.";

    ui.Expect(question, Ports::vbCancel, "ReDo Statistics");
    EXPECT_EQ(Results::RedoStatistics(), 0);
    EXPECT_EQ(lib.Latest(258).Position.Count, 3) << "declined: unchanged";

    ui.Expect(question, Ports::vbOK, "ReDo Statistics");
    Results::RedoStatistics();
    const CalcResultPosition& p = lib.Latest(258).Position;
    EXPECT_EQ(p.Count, 2);
    // The remaining centroids are (30, 40) and (60, 80), so SumX is 90. Only the radii depend on
    // the reference point: the first is 0 and the second is 50, from the offset (30, 40).
    EXPECT_DOUBLE_EQ(p.SumX, 90.0);
    EXPECT_NEAR(p.SumR, 0.0 + 50.0, 1e-4) << "radii from the new reference point";
    EXPECT_EQ(lib.Latest(259).Scalar.Count, 3) << "only positions are redone";

    // With as many stored as counted, no question.
    Results::RedoStatistics();
}

// The mean (20, 20) is shown relative to (100, 100), with y counted the other way: -80 and 80,
// radius 113.1. Sigma is a spread, so subtracting a reference point would falsify it. Its x part
// is sqrt(200) = 14.1, and its radius is formed from the x and y sigmas, not from the spread of
// the radii. The call must also leave the reference switch on.
TEST_F(Statistics, SigmaOfAPositionIsNeverShownFromTheReferencePoint) {
    Sample(1, 10, 20);
    Sample(1, 30, 20);
    image.refPoint.X = 100;
    image.refPoint.Y = 100;
    image.refPoint.On = kTrue16;
    EXPECT_EQ(Stat(2, Results::StatMean), "(-80.0, 80.0) 113.1");
    EXPECT_EQ(Stat(2, Results::StatSigma), "(14.1, 0.0) 14.1");
    EXPECT_EQ(image.refPoint.On, kTrue16);
}

// The centroids (0, 0), (6, 0) and (0, 6) have their mean at (2, 2) and lie sqrt(8), sqrt(20) and
// sqrt(20) from it. Sigma of these radii is about 0.949; the 6 in its formula is n * (n - 1).
TEST_F(Statistics, PolarStatisticsAboutTheMeanAndEachCentre) {
    Sample(1, 0, 0);
    Sample(1, 6, 0);
    Sample(1, 0, 6);
    PlotSpec& plot = links.ProgramPlot();
    plot.Type = 2;
    plot.PolarCenter = 1;
    ASSERT_EQ(Results::UpdatePolarStatistics(), 0);
    EXPECT_TRUE(links.Has("FormatPolarPlotValues"));
    EXPECT_TRUE(links.Has("FillPolarPlotValues"));

    const double r[3] = {std::sqrt(8.0), std::sqrt(20.0), std::sqrt(20.0)};
    const double sum = r[0] + r[1] + r[2], sumSq = 8 + 20 + 20;
    const double sigma = std::sqrt((3 * sumSq - sum * sum) / 6);
    // This and rows below are references, so the loop further down sees each new computation
    // without fetching them again.
    const PolarSummary& s = Results::PolarSummaryBlock();
    EXPECT_FLOAT_EQ(s.MeanX, 2);
    EXPECT_FLOAT_EQ(s.MeanY, 2);
    EXPECT_FLOAT_EQ(s.MaxRadiusFromMean, float(r[1]));
    EXPECT_FLOAT_EQ(s.CenterX, 2);
    EXPECT_FLOAT_EQ(s.MaxRadiusFromCenter, float(r[1]));
    EXPECT_EQ(s.Count, 3);
    const auto& rows = Plot::PolarStatistics;
    EXPECT_FLOAT_EQ(rows[3].RowValues[0], float(sigma));
    EXPECT_FLOAT_EQ(rows[6].RowValues[0], 0.0f) << "centre on the mean";
    EXPECT_FLOAT_EQ(Results::PolarPoints()[3].Y, 6);

    struct Case {
        int16_t mode;
        float cx, cy;
    };
    plot.PolarUserX = 6;
    plot.PolarUserY = 6;
    image.refPoint.X = -3;
    image.refPoint.Y = 4;
    // Centre mode 3 gives (160, 120) and mode 4 the reference point; 0, 2 and the unknown 9 give
    // the user point. For mode 4 the centre (-3, 4) is hypot(-5, 2) = 5.39 from the mean, and the
    // farthest sample is (6, 0) at 9.85.
    for (const Case c : {Case{0, 6, 6}, Case{3, 160, 120}, Case{4, -3, 4}, Case{2, 6, 6}, Case{9, 6, 6}}) {
        plot.PolarCenter = c.mode;
        Results::ComputePolarStatistics(plot, false);
        SCOPED_TRACE(c.mode);
        EXPECT_FLOAT_EQ(s.CenterX, c.cx);
        EXPECT_FLOAT_EQ(s.CenterY, c.cy);
        EXPECT_FLOAT_EQ(rows[4].RowValues[0], c.cx);
        EXPECT_FLOAT_EQ(rows[6].RowValues[0], float(std::hypot(c.cx - 2.0, c.cy - 2.0)));
        double maxRc = 0;
        for (auto [x, y] : {std::pair{0.0, 0.0}, {6.0, 0.0}, {0.0, 6.0}})
            maxRc = std::max(maxRc, std::hypot(x - c.cx, y - c.cy));
        EXPECT_NEAR(s.MaxRadiusFromCenter, maxRc, 1e-4);
    }
}

// With the flag set, the current sample's centroid (6, 0) overwrites the user point of the plot
// passed in, replacing the 50s. Later calls without the flag can then go on using that point.
TEST_F(Statistics, CurrentSampleIsAOneTimePickOfTheUserPoint) {
    Sample(1, 0, 0);
    Sample(1, 6, 0);
    PlotSpec plot = links.ProgramPlot();
    plot.PolarCenter = 2;
    plot.PolarUserX = plot.PolarUserY = 50;
    Results::ComputePolarStatistics(plot, true);
    EXPECT_FLOAT_EQ(plot.PolarUserX, 6);
    EXPECT_FLOAT_EQ(plot.PolarUserY, 0);
    EXPECT_FLOAT_EQ(Results::PolarSummaryBlock().CenterX, 6);
}

TEST_F(Statistics, PolarStatisticsOfOneSampleHaveNoSigmaAndPeakPointsFollowTheSwitch) {
    Sample(1, 10, 20);
    PlotSpec plot{};
    plot.Type = 2;
    plot.PolarPoints = 1;  // peak
    Results::ComputePolarStatistics(plot, false);
    // -5555 is the marker for "no sigma" in the numeric rows, where the text "Invalid" cannot be
    // stored.
    EXPECT_FLOAT_EQ(Plot::PolarStatistics[3].RowValues[0], -5555.0f);
    EXPECT_FLOAT_EQ(Results::PolarSummaryBlock().MeanX, 11);
    EXPECT_FLOAT_EQ(Results::PolarPoints()[1].X, 11);

    links.Log.clear();
    links.ProgramPlot().Type = 0;
    Results::UpdatePolarStatistics();
    EXPECT_TRUE(links.Log.empty()) << "only for the polar plot";

    image.rec.SampleNumber = 0;
    // 77 is a value no computation here would produce; finding it afterwards shows that the call
    // returned before writing to the block.
    Results::PolarSummaryBlock().Count = 77;
    Results::ComputePolarStatistics(plot, false);
    EXPECT_EQ(Results::PolarSummaryBlock().Count, 77) << "nothing without a current sample";
}

// The points sent to the plot are counted from 0, so Scatter[1] is the second sample, whereas
// PolarPoints() is read from 1. The ASSERT stops the test before Scatter is indexed if two points
// did not arrive.
TEST_F(Statistics, ScatterPointsOfCentroidsOrPeaks) {
    Sample(1, 10, 20);
    Sample(1, 30, 40);
    Results::SendPolarPoints(false);
    ASSERT_TRUE(links.Has("Scatter 2"));
    EXPECT_FLOAT_EQ(links.Scatter[1].X, 30);
    EXPECT_FLOAT_EQ(links.Scatter[1].Y, 40);
    Results::SendPolarPoints(true);
    EXPECT_FLOAT_EQ(links.Scatter[0].X, 11);
}

// Needs no fixture, as the function gets all it uses as arguments. A null reference and one that
// is switched off both mean the origin: (6, 8) gives 10. Switched on at (3, 4), the offset is (3,
// 4) and the radius 5.
TEST(RadiusFromReference, FromThePointWhenOnElseFromTheOrigin) {
    RefPointSpec ref{};
    ref.X = 3;
    ref.Y = 4;
    EXPECT_FLOAT_EQ(Results::RadiusFromReference(6, 8, nullptr), 10);
    EXPECT_FLOAT_EQ(Results::RadiusFromReference(6, 8, &ref), 10);
    ref.On = kTrue16;
    EXPECT_FLOAT_EQ(Results::RadiusFromReference(6, 8, &ref), 5);
    EXPECT_FLOAT_EQ(Results::RadiusFromReference(3, 4, &ref), 0);
}

}  // namespace
}  // namespace antest
