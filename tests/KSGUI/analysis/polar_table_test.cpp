// The polar plot's statistics table: which rows a plot shows, their texts,
// the captions and values in the polar grid, and clearing it.
#include <cmath>
#include <cstring>

#include "AnalysisFixture.h"
#include "analysis/Plot.h"
#include "analysis/calcs.h"
#include "core/Units.h"

namespace antest {
namespace {

// Works on a hand-built catalogue instead of a library's. SetUp leaves an initialised table and a
// grid of eight rows, and the tests then select rows and fill the grid.
class PolarTable : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        // One group with the peak (257) and centroid (258) positions.
        calcs::CalcCatalogueRecord& c = calcs::CalcCatalogue;
        // The catalogue is a global, so it is emptied before being filled here and once more in
        // TearDown, to keep these items out of other tests.
        c = calcs::CalcCatalogueRecord{};
        c.NumCategories = 1;
        c.NumGroups = 1;
        c.NumItems = 2;
        // Groups and items count from 1. Slot 0 is a blank, which is why the vectors are one
        // longer than the counts.
        c.GroupsPerCategory = {0, 1};
        c.ItemsPerGroup = {0, 2};
        c.Groups.resize(2);
        c.Groups[1].Key = 256;
        c.Items.resize(3);
        c.Items[1].Key = 257;
        c.Items[2].Key = 258;
        // The limits differ between the two items, so a value in the table tells which item it
        // came from.
        c.Items[1].PFCenterX = 11, c.Items[1].PFCenterY = 12, c.Items[1].PFMax[0] = 13;
        c.Items[2].PFCenterX = 21, c.Items[2].PFCenterY = 22, c.Items[2].PFMax[0] = 23;
        Plot::InitPolarPlotTable(table);
        Plot::Grid().SetRows(8);
        plot.Type = kPlotPolar;
    }
    void TearDown() override {
        calcs::CalcCatalogue = calcs::CalcCatalogueRecord{};
        Plot::Grid().SetRows(0);
        AnalysisTest::TearDown();
    }
    // Stops at the first empty caption: shown rows are packed from the top, so a gap means the
    // end.
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (int r = 0; r < Plot::Grid().Rows() && !Plot::Grid().Text(r, 0).empty(); ++r)
            out.push_back(Plot::Grid().Text(r, 0));
        return out;
    }
    // Asks for the unit selected at the moment, so the expected captions do not depend on a fixed
    // unit name.
    static std::string Unit(int16_t category) {
        UnitRecord u{};
        Units::GetGlobalUnit(category, u);
        return Units::UnitName(u);
    }

    Plot::Table table;
    PlotSpec plot{};
};

TEST_F(PolarTable, TheDefinitionStartsHidden) {
    EXPECT_EQ(Plot::ShownRows(table), 0);
    // The table counts from 1 as well; at both ends the ItemId is 256 plus the row number.
    EXPECT_EQ(table[1].ItemId, 257);
    EXPECT_EQ(table[8].ItemId, 264);
    EXPECT_EQ(table[4].RowKind, Plot::Position);
    EXPECT_EQ(table[5].RowKind, Plot::SingleValue);
    EXPECT_STREQ(table[6].RowName, "Plot center to Mean");
    // The hundreds of a unit id give its category: 101 belongs to category 1, 206 to category 2.
    EXPECT_EQ(table[2].RowUnit.UnitId, 101);
    EXPECT_EQ(table[7].RowUnit.UnitId, 206);
}

TEST_F(PolarTable, RowsFollowThePlotSettings) {
    struct Case {
        int16_t Type, Points, Center;
        bool PassFail;
        const char* Shown;  // rows 1 to 8
        const char* FirstName;
    };
    // Character i - 1 of Shown stands for row i. Center 1 hides rows 4 to 6, and pass/fail adds
    // rows 7 and 8, so Center 1 with pass/fail gives 11100011.
    const Case cases[] = {
        {0, 0, 0, true, "00000000", "Mean"},
        {kPlotPolar, 0, 0, false, "11111100", "Mean Centroid"},
        {kPlotPolar, 1, 1, false, "11100000", "Mean peak"},
        {kPlotPolar, 0, 1, true, "11100011", "Mean Centroid"},
        {kPlotPolar, 1, 2, true, "11111111", "Mean peak"},
    };
    for (const Case& c : cases) {
        // Selecting rows writes names, units and limits into the table, so the definition is
        // restored before the next case.
        Plot::InitPolarPlotTable(table);
        plot.Type = c.Type;
        plot.PolarPoints = c.Points;
        plot.PolarCenter = c.Center;
        // Points 0 tracks the centroid, item 2, and Points 1 the peak, item 1. The check is
        // switched on for the tracked item alone.
        calcs::CalcCatalogue.Items[c.Points ? 1 : 2].PFOn = c.PassFail ? -1 : 0;
        Plot::SelectPolarPlotRows(table, plot);
        for (int i = 1; i <= 8; ++i) EXPECT_EQ(table[size_t(i)].Shown, c.Shown[i - 1] == '1') << c.Shown << " row " << i;
        EXPECT_STREQ(table[1].RowName, c.FirstName);
        calcs::CalcCatalogue.Items[1].PFOn = calcs::CalcCatalogue.Items[2].PFOn = 0;
    }
    // The pass/fail rows take the limits of the tracked item: peak here.
    EXPECT_FLOAT_EQ(table[7].RowValues[0], 11);
    EXPECT_FLOAT_EQ(table[7].RowValues[1], 12);
    EXPECT_FLOAT_EQ(table[8].RowValues[0], 13);
    EXPECT_EQ(table[2].RowUnit.UnitId / 100, 1) << "a shown row takes the selected unit of its category";
}

TEST_F(PolarTable, CaptionsValuesAndTheirWidthInTheGrid) {
    plot.PolarCenter = 1;
    // PolarPoints is 0 in the zeroed plot, so the centroid is the tracked item and its check
    // brings in rows 7 and 8.
    calcs::CalcCatalogue.Items[2].PFOn = -1;
    Plot::SelectPolarPlotRows(table, plot);
    const std::string distance = " [" + Unit(1) + "]", position = " [" + Unit(2) + "]";
    const int16_t width = Plot::FillPolarPlotCaptions(table, Plot::kLastRow);
    // Table rows 1, 2, 3, 7 and 8 are shown and land without gaps on grid rows 0 to 4.
    const std::vector<std::string> expected = {"Mean Centroid" + position, "Max radius from mean" + distance,
                                               "Sigma radius from mean" + distance, "Pass/Fail center" + position,
                                               "Pass/Fail radius" + distance};
    EXPECT_EQ(Captions(), expected);
    size_t widest = 0;
    for (const auto& e : expected) widest = std::max(widest, e.size());
    // The width allows 10 pixels a character plus 5 percent; a widest caption of 20 characters
    // would give 210.
    EXPECT_EQ(width, int16_t(std::lround(double(widest) * 10 * 1.05)));
    EXPECT_TRUE(Plot::Grid().Redraw());

    // One stored sample: no sigma.
    table[2].RowValues[0] = 2.0f;
    table[3].RowValues[0] = Plot::kInvalid;
    // Formatting comes before filling, so that the new values reach column 1 of the grid as text.
    Plot::FormatPolarPlotValues(table, Plot::kLastRow);
    Plot::FillPolarPlotValues(table, Plot::kLastRow);
    EXPECT_EQ(Plot::Grid().Text(2, 1), "Invalid");
    EXPECT_FALSE(Plot::Grid().Text(1, 1).empty());
    EXPECT_EQ(Plot::Grid().Text(1, 1), Units::FormatValueX(2.0f, table[2].RowUnit));
    EXPECT_EQ(Plot::Grid().Text(0, 1).front(), '(') << "a position: (X, Y) R";

    Plot::ClearPolarPlotValues();
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(Plot::Grid().Text(r, 1).empty()) << r;
    EXPECT_EQ(Captions(), expected) << "captions stay";
}

TEST_F(PolarTable, AGridWithFewerRowsTakesOnlyWhatFits) {
    Plot::SelectPolarPlotRows(table, plot);  // rows 1 to 6
    // Shrunk after the selection, so six shown rows meet a grid with room for two.
    Plot::Grid().SetRows(2);
    Plot::FillPolarPlotCaptions(table, Plot::kLastRow);
    Plot::FormatPolarPlotValues(table, Plot::kLastRow);
    Plot::FillPolarPlotValues(table, Plot::kLastRow);
    EXPECT_EQ(Captions().size(), 2u);
    EXPECT_EQ(Plot::Grid().Text(1, 0).rfind("Max radius from mean", 0), 0u);
    // Row 2 is outside the grid now, and asking for it gives an empty text.
    EXPECT_TRUE(Plot::Grid().Text(2, 0).empty());
}

}  // namespace
}  // namespace antest
