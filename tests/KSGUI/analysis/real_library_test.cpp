// The results of synthetic beams through the real calculations library:
// the grid's labels, units, marks and values, a stored sample shown again
// from its raw results, statistics, and a power calibration completed by a
// tracking run.
#include <cmath>

#include "AnalysisFixture.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/Seams.h"
#include "core/Units.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Sample.h"

namespace antest {
namespace {

using Results::Grid;

class RealLibrary : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        InitCatalogue();
    }
    // A round Gaussian of the given peak at pixel (x, y) on a dark frame.
    void Beam(double x, double y, double peak) {
        sim::BeamSpec desc;
        desc.Width = big.rec.Width;
        desc.Height = big.rec.Height;
        desc.CenterX = x;
        desc.CenterY = y;
        desc.SigmaX = desc.SigmaY = 12;
        desc.Peak = peak;
        frame = sim::Generate(desc);
        big.Load(frame);
    }
    int16_t Row(int16_t key) const {
        for (int16_t r = 0; r < Results::RowCount(); ++r)
            if (calcs::CalcCatalogue.Item(Results::Rows()[size_t(r)].CalcIndex) &&
                calcs::CalcCatalogue.Item(Results::Rows()[size_t(r)].CalcIndex)->Key == key)
                return r;
        return -1;
    }
    std::string Cell(int16_t key, int col) const { return Grid().Text(Row(key), col); }
    TestImage big{320, 240, 5.0f};
    sim::Frame frame;
};

TEST_F(RealLibrary, TheFirstGroupLeadsTheCatalogue) {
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
    links.Image = &big.rec;
    Beam(200, 150, 200);
    ASSERT_EQ(StoreAndShow(big, 1), 0);
    // The beam's centre, 1000 and 750 micrometres, in millimetres.
    const double cx = frame.Answer.CentroidX * 5 / 1000, cy = frame.Answer.CentroidY * 5 / 1000;
    char expected[64];
    std::snprintf(expected, sizeof expected, "(%.3f, %.3f) %.3f", cx, cy, std::hypot(cx, cy));
    EXPECT_EQ(Cell(258, Results::Value), expected);
    EXPECT_EQ(Cell(258, Results::Value), "(1.000, 0.750) 1.250");
    EXPECT_EQ(Cell(259, Results::Value), "0.3") << "200 counts as percent of full scale";
    EXPECT_EQ(Cell(259, Results::PassFail), " ");
    EXPECT_EQ(Cell(258, Results::PassFail), " ");
    EXPECT_FALSE(Sample::IsSampleFailed(1));
    EXPECT_EQ(StatusBar::Bar().Get(13).Text, "Pass");

    // A bright beam leaves the peak's range (166 to 252 counts).
    Beam(240, 150, 40000);
    StoreAndShow(big, 2);
    EXPECT_EQ(Cell(259, Results::Value), "61.0");
    EXPECT_EQ(Cell(259, Results::PassFail), "F");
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
    const std::string centroid = Cell(258, Results::Value), peak = Cell(259, Results::Value);
    const std::string mark = Cell(259, Results::PassFail);

    // Another image goes through the library, then sample 1 is shown again
    // after its image was dropped from the store.
    Beam(100, 60, 200);
    calcs::RunCalculations(0, true, &big.rec);
    Sample::DiscardStoredImage(1);
    big.rec.SampleNumber = 1;
    big.rec.FrameTag = 1;
    Results::ShowSampleResults();
    EXPECT_EQ(Cell(258, Results::Value), centroid);
    EXPECT_EQ(Cell(259, Results::Value), peak);
    EXPECT_EQ(Cell(259, Results::PassFail), mark);
    EXPECT_EQ(Results::GetStatsSampleCount(), 1);
    CalcResult r{};
    ASSERT_EQ(calcHandler(gnCM_GET_RESULT, 1, 258, &r), 0);
    EXPECT_EQ(r.Position.Count, 1) << "the library's sums hold the one sample";
}

TEST_F(RealLibrary, StatisticsOverTwoBeams) {
    links.Image = &big.rec;
    calcs::SetStatsOn(true);
    for (double x : {200.0, 240.0}) {
        Beam(x, 150, 200);
        StoreAndShow(big, int32_t(x));
        Results::AccumulateStatistics();
        Results::ShowStatistics();
    }
    EXPECT_EQ(Cell(258, Results::Min), "(1.000, 0.750) 1.250");
    EXPECT_EQ(Cell(258, Results::Max), "(1.200, 0.750) 1.415");
    EXPECT_EQ(Cell(258, Results::Mean).substr(0, 7), "(1.100,");
    // The x spread of 1.0 and 1.2 mm: 0.1414 mm.
    EXPECT_EQ(Cell(258, Results::Sigma).substr(0, 7), "(0.141,");
}

TEST_F(RealLibrary, TrackingRunThatCompletesAPowerCalibration) {
    links.Image = &big.rec;
    Beam(200, 150, 200);
    big.rec.Recalibrate = kTrue16;
    big.rec.PowerCal = 10.0f;
    calcs::RunCalculations(0, true, &big.rec);
    EXPECT_EQ(big.rec.Recalibrate, 0);
    EXPECT_GT(big.rec.PowerPerCount, 0.0f);
    EXPECT_TRUE(links.Has("SavePower " + settings));
    EXPECT_TRUE(links.Has("UpdateConversionFactors"));
}

}  // namespace
}  // namespace antest
