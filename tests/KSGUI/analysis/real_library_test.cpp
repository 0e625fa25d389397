// The results of synthetic beams through the real calculations library:
// the grid's labels, units, marks and values, a stored sample shown again
// from its raw results, statistics, and a power calibration completed by a
// tracking run.
#include <cmath>
#include <cstring>
#include <vector>

#include "AnalysisFixture.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "core/Units.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "kscalc32_views.h"
#include "capture/Sample.h"

namespace antest {
namespace {

using Results::Grid;

// Beam renders a frame into the 320 x 240 image, StoreAndShow or RunCalculations sends it through
// the library, and Row and Cell find the outcome in the grid by calculation key, so tests need not
// know row numbers.
class RealLibrary : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        InitCatalogue();
    }
    // A round Gaussian of the given peak at pixel (x, y) on a dark frame.
    void Beam(double x, double y, double peak) {
        sim::BeamSpec desc;
        // The size comes from the image's record, so the generated frame fits the image it is
        // loaded into.
        desc.Width = big.rec.Width;
        desc.Height = big.rec.Height;
        desc.CenterX = x;
        desc.CenterY = y;
        desc.SigmaX = desc.SigmaY = 12;
        desc.Peak = peak;
        // The frame is kept as a member because its Answer holds the centroid that tests compare
        // with.
        frame = sim::Generate(desc);
        big.Load(frame);
    }
    // Goes from the grid row to its catalogue item and compares keys. Rows without an item, such
    // as headers, are skipped; -1 means the key has no row.
    int16_t Row(int16_t key) const {
        for (int16_t r = 0; r < Results::RowCount(); ++r)
            if (calcs::CalcCatalogue.Item(Results::Rows()[size_t(r)].CalcIndex) &&
                calcs::CalcCatalogue.Item(Results::Rows()[size_t(r)].CalcIndex)->Key == key)
                return r;
        return -1;
    }
    std::string Cell(int16_t key, int col) const { return Grid().Text(Row(key), col); }
    // Pixels of 5 micrometres: pixel 200 lies at 1000 micrometres, shown as 1.000 mm.
    TestImage big{320, 240, 5.0f};
    sim::Frame frame;
};

TEST_F(RealLibrary, TheFirstGroupLeadsTheCatalogue) {
    // An ASSERT, because the lines below index the first items and need at least one group.
    ASSERT_GE(calcs::CalcCatalogue.NumGroups, 1);
    EXPECT_EQ(calcs::CalcCatalogue.Items[1].Key, 257);
    EXPECT_EQ(calcs::CalcCatalogue.Items[2].Key, 258);
    EXPECT_EQ(calcs::CalcCatalogue.Items[3].Key, 259);
    EXPECT_EQ(calcs::CalcIndexFromKey(259), 3);
    EXPECT_EQ(Units::UnitName(calcs::CalcCatalogue.Items[2].Unit), "mm") << "table unit 202 refreshed";
    EXPECT_EQ(Results::Rows()[0].Label, "Peak (X,Y)R [mm]");
    EXPECT_EQ(Results::Rows()[1].Label, "Centroid (X,Y)R [mm]");
    EXPECT_EQ(Results::Rows()[2].Label, "Peak % Resp. [%]");
    EXPECT_EQ(Grid().Text(1, 0), "Centroid (X,Y)R [mm]");
}

TEST_F(RealLibrary, SampleShowsValuesUnitsAndMarks) {
    // The links must name this image as well, since the test runs on big.
    links.Image = &big.rec;
    Beam(200, 150, 200);
    ASSERT_EQ(StoreAndShow(big, 1), 0);
    // The beam's centre, 1000 and 750 micrometres, in millimetres.
    const double cx = frame.Answer.CentroidX * 5 / 1000, cy = frame.Answer.CentroidY * 5 / 1000;
    char expected[64];
    std::snprintf(expected, sizeof expected, "(%.3f, %.3f) %.3f", cx, cy, std::hypot(cx, cy));
    EXPECT_EQ(Cell(258, Results::Value), expected);
    // The literal also pins the generator's answer: 200 x 5 = 1000 and 150 x 5 = 750 micrometres,
    // and the radius of 1.000 and 0.750 is 1.250.
    EXPECT_EQ(Cell(258, Results::Value), "(1.000, 0.750) 1.250");
    // 200 of 65535 counts is 0.305 percent, shown with one decimal.
    EXPECT_EQ(Cell(259, Results::Value), "0.3") << "200 counts as percent of full scale";
    EXPECT_EQ(Cell(259, Results::PassFail), " ");
    EXPECT_EQ(Cell(258, Results::PassFail), " ");
    EXPECT_FALSE(Sample::IsSampleFailed(1));
    EXPECT_EQ(StatusBar::Bar().Get(13).Text, "Pass");

    // A bright beam leaves the peak's range (166 to 252 counts).
    Beam(240, 150, 40000);
    StoreAndShow(big, 2);
    // 40000 of 65535 counts is 61.04 percent.
    EXPECT_EQ(Cell(259, Results::Value), "61.0");
    EXPECT_EQ(Cell(259, Results::PassFail), "F");
    // 240 x 5 = 1200 micrometres; the radius of 1.2 and 0.75 is 1.4151.
    EXPECT_EQ(Cell(258, Results::Value), "(1.200, 0.750) 1.415");
    EXPECT_TRUE(Sample::IsSampleFailed(2));
    EXPECT_EQ(StatusBar::Bar().Get(13).Text, "FAIL");
    EXPECT_EQ(Results::GetStatsSampleCount(), 2);
    EXPECT_EQ(Results::GetStatsFailCount(), 1);
}

TEST_F(RealLibrary, StoredSampleShownAgainFromItsRawResultsIsNotCountedTwice) {
    links.Image = &big.rec;
    Beam(200, 150, 40000);
    StoreAndShow(big, 1);
    Results::AccumulateStatistics();
    // Copied now, because the same cells are written again further down.
    const std::string centroid = Cell(258, Results::Value), peak = Cell(259, Results::Value);
    const std::string mark = Cell(259, Results::PassFail);

    // Another image goes through the library, then sample 1 is shown again
    // after its image was dropped from the store.
    Beam(100, 60, 200);
    // Leaves the library holding another beam's results, so a match below cannot come from values
    // left over from sample 1.
    calcs::RunCalculations(0, true, &big.rec);
    // The argument is the frame tag given to StoreAndShow, which here equals the sample number.
    Sample::DiscardStoredImage(1);
    // Points the record back at sample 1; the show goes by the number and tag found there.
    big.rec.SampleNumber = 1;
    big.rec.FrameTag = 1;
    Results::ShowSampleResults();
    EXPECT_EQ(Cell(258, Results::Value), centroid);
    EXPECT_EQ(Cell(259, Results::Value), peak);
    EXPECT_EQ(Cell(259, Results::PassFail), mark);
    EXPECT_EQ(Results::GetStatsSampleCount(), 1);
    CalcResult r{};
    // Asks the library directly. A return of 0 is success, and without it r would hold nothing to
    // check.
    ASSERT_EQ(calcHandler(gnCM_GET_RESULT, 1, 258, &r), 0);
    EXPECT_EQ(r.Position.Count, 1) << "the library's sums hold the one sample";
}

TEST_F(RealLibrary, StatisticsOverTwoBeams) {
    links.Image = &big.rec;
    // Switched on first, so the grid has the Min, Max, Mean and Sigma columns that are read below.
    calcs::SetStatsOn(true);
    for (double x : {200.0, 240.0}) {
        Beam(x, 150, 200);
        // The x position serves as the tag, which gives the two frames the different tags 200 and
        // 240.
        StoreAndShow(big, int32_t(x));
        Results::AccumulateStatistics();
        Results::ShowStatistics();
    }
    EXPECT_EQ(Cell(258, Results::Min), "(1.000, 0.750) 1.250");
    EXPECT_EQ(Cell(258, Results::Max), "(1.200, 0.750) 1.415");
    // The mean of 1.0 and 1.2. Seven characters cover the x value, and the rest of the text is
    // left unchecked.
    EXPECT_EQ(Cell(258, Results::Mean).substr(0, 7), "(1.100,");
    // The x spread of 1.0 and 1.2 mm: 0.1414 mm.
    EXPECT_EQ(Cell(258, Results::Sigma).substr(0, 7), "(0.141,");
}

TEST_F(RealLibrary, TrackingRunThatCompletesAPowerCalibration) {
    links.Image = &big.rec;
    Beam(200, 150, 200);
    // The flag asks for a calibration against the power in PowerCal. The run has to clear it, or
    // the next run would find it still set.
    big.rec.Recalibrate = kTrue16;
    big.rec.PowerCal = 10.0f;
    calcs::RunCalculations(0, true, &big.rec);
    EXPECT_EQ(big.rec.Recalibrate, 0);
    // The factor derived from the measured counts has to be positive before it is saved and the
    // conversion factors are updated.
    EXPECT_GT(big.rec.PowerPerCount, 0.0f);
    EXPECT_TRUE(links.Has("SavePower " + settings));
    EXPECT_TRUE(links.Has("UpdateConversionFactors"));
}

// Every result of the catalogue as the library holds it, with the image
// record and its view objects as the computations left them.
struct Outcome {
    // Entry i belongs to catalogue item i + 1, because the catalogue counts from 1.
    std::vector<CalcResult> Results;
    ImageRecord Record{};
    CrosshairSpec Crosshair{};
    ApertureSpec Aperture{};
    std::vector<uint16_t> HorzProfile;
};

Outcome Take(const TestImage& img) {
    Outcome o;
    for (int16_t i = 1; i <= calcs::CalcCatalogue.NumItems; ++i) {
        const CalcItem& item = calcs::CalcCatalogue.Items[size_t(i)];
        // Zeroed, so that fields the library leaves alone are equal when two results are compared
        // byte by byte.
        CalcResult r{};
        r.Kind = item.ResultKind;
        // Kinds outside this range are not fetched. They still get an entry holding just the Kind,
        // which keeps the positions in line with the catalogue.
        if (item.ResultKind >= ResultScalar && item.ResultKind <= ResultPosition)
            calcHandler(gnCM_GET_RESULT, 1, item.Key, &r);
        o.Results.push_back(r);
    }
    // Copies the raw bytes, padding included, because ExpectSame compares the record with memcmp.
    std::memcpy(&o.Record, &img.rec, sizeof o.Record);
    o.Crosshair = img.crosshair;
    o.Aperture = img.aperture;
    o.HorzProfile = img.horzValues;
    return o;
}

// Compares bytes rather than values within a tolerance: a partial computation has to give exactly
// what the full one gives.
void ExpectSame(const Outcome& a, const Outcome& b) {
    // Ends the function on a mismatch, so the loop cannot read past the shorter list.
    ASSERT_EQ(a.Results.size(), b.Results.size());
    for (size_t i = 0; i < a.Results.size(); ++i)
        EXPECT_EQ(std::memcmp(&a.Results[i], &b.Results[i], sizeof(CalcResult)), 0)
            << "item " << calcs::CalcCatalogue.Items[i + 1].Key;
    EXPECT_EQ(std::memcmp(&a.Record, &b.Record, sizeof a.Record), 0);
    EXPECT_EQ(std::memcmp(&a.Crosshair, &b.Crosshair, sizeof a.Crosshair), 0);
    EXPECT_EQ(std::memcmp(&a.Aperture, &b.Aperture, sizeof a.Aperture), 0);
    EXPECT_EQ(a.HorzProfile, b.HorzProfile);
}

// The image record, its view objects and profiles as they are.
struct Views {
    ImageRecord Record{};
    CrosshairSpec Crosshair{};
    ApertureSpec Aperture{};
    RefPointSpec RefPoint{};
    std::vector<uint16_t> Horz, Vert;
};

// Keeps the image's views in v, or puts those of v back.
void ExchangeViews(TestImage& t, Views& v, bool putBack) {
    // One lambda serves both directions: putBack selects the side assigned to. The pixels are not
    // among the parts copied, so a changed pixel stays changed.
    const auto copy = [putBack](auto& live, auto& kept) { putBack ? void(live = kept) : void(kept = live); };
    copy(t.rec, v.Record);
    copy(t.crosshair, v.Crosshair);
    copy(t.aperture, v.Aperture);
    copy(t.refPoint, v.RefPoint);
    copy(t.horzValues, v.Horz);
    copy(t.vertValues, v.Vert);
}

// The shown sample's results again after a view object moved: only the
// groups that read it are computed, with what every group computed again
// gives, grid included.
TEST_F(RealLibrary, ShownAgainAfterAMoveComputesWhatReadsItWithTheFullResults) {
    calcs::CalcCatalogueRecord& c = calcs::CalcCatalogue;
    // With the whole catalogue switched on, a group left out by mistake would show up as a
    // difference in Take.
    for (int16_t i = 1; i <= c.NumItems; ++i) c.Items[size_t(i)].CalcOn = c.Items[size_t(i)].Shown = 1;
    // The selection is sent to the library before the grid is rebuilt, so both work from the same
    // items.
    calcs::ApplyCalcCatalogue();
    Results::RebuildResultsGrid();
    links.Image = &big.rec;
    Beam(170, 120, 30000);
    big.crosshair.X = big.crosshair.FixedPosX = 800;
    big.crosshair.Y = big.crosshair.FixedPosY = 600;
    big.crosshair.Angle = big.crosshair.FixedAngle = 20;
    big.aperture.Shape = 1;
    big.aperture.ShapeBlock.Width = 400;
    big.aperture.ShapeBlock.Height = 300;
    StoreAndShow(big, 1);
    // Leaves the unmoved state as the one last shown, so the first move is counted against it.
    Results::RecalculateAndShow();

    struct Move {
        const char* What;
        void (*Apply)(TestImage&);
        bool Partial;  // fewer commands than every group
    };
    // The moves add up, since the image is not reset in between: the crosshair Y case relies on
    // the AngleTrack set one step earlier. The pixel case keeps the frame tag, so an equal tag
    // alone must not pass for an unchanged image.
    const Move moves[] = {
        {"crosshair X", [](TestImage& t) { t.crosshair.X = t.crosshair.FixedPosX = 900; }, true},
        {"crosshair angle", [](TestImage& t) { t.crosshair.Angle = t.crosshair.FixedAngle = 35; }, true},
        {"crosshair follows the ellipse", [](TestImage& t) { t.crosshair.AngleTrack = 1794; }, true},
        {"crosshair Y, turned by the ellipse", [](TestImage& t) { t.crosshair.Y = t.crosshair.FixedPosY = 500; }, true},
        {"aperture size", [](TestImage& t) { t.aperture.ShapeBlock.Width = 520; }, true},
        {"aperture tracks the second-moment diameter", [](TestImage& t) { t.aperture.PosTrack = 1028; }, true},
        {"reference position", [](TestImage& t) { t.refPoint.X = 300, t.refPoint.On = kTrue16; }, false},
        {"a pixel under the same tag", [](TestImage& t) { t.pixels[1000] = uint16_t(t.pixels[1000] + 7); }, false},
        {"nothing", [](TestImage&) {}, true},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.What);
        m.Apply(big);
        Views moved;
        // Taken after the move but before the computation, because tracking lets the computation
        // itself change the crosshair and aperture.
        ExchangeViews(big, moved, false);
        const uint64_t count = calcStateCount();
        Results::RecalculateAndShow();
        // The difference of the library's counter gives the commands sent for this one show.
        const uint64_t commands = calcStateCount() - count;
        const Outcome again = Take(big);
        for (int16_t r = 0; r < Results::RowCount(); ++r) {
            const int16_t index = Results::Rows()[size_t(r)].CalcIndex;
            // Header rows have index 0 and no result. Scalars carry the library's own text, which
            // the grid cell must repeat.
            if (index > 0 && c.Items[size_t(index)].ResultKind == ResultScalar) {
                EXPECT_EQ(Grid().Text(r, Results::Value), again.Results[size_t(index - 1)].Scalar.Text);
            }
        }

        // The same move with every group computed.
        ExchangeViews(big, moved, true);
        // Starts from the same views as the partial run and computes the whole set of groups,
        // giving the reference for comparison.
        calcs::RunCalculations(0, false, &big.rec);
        ExpectSame(again, Take(big));
        if (m.Partial) {
            // A full run takes at least one command per group, so a count below the number of
            // groups proves that some were left out.
            EXPECT_LT(commands, uint64_t(c.NumGroups));
        } else {
            EXPECT_GE(commands, uint64_t(c.NumGroups));
        }
        // Shows once more after the direct run, so the next move is measured by its own change
        // alone.
        Results::RecalculateAndShow();
    }
}

}  // namespace
}  // namespace antest
