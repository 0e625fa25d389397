// The results text export, byte for byte against a fixture, its failures,
// the cutting of texts into columns, and the report's calculation table.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "AnalysisFixture.h"
#include "analysis/Results.h"
#include "analysis/Plot.h"
#include "analysis/ResultsGrid.h"
#include "core/Units.h"
#include "analysis/calcs.h"
#include "capture/Sample.h"
#include "durable.h"

namespace antest {
namespace {

namespace fs = std::filesystem;

// Falls back to the current directory when KS_SOURCE_DIR is not set, so the tests must then be
// started from the top of the source tree.
std::string FixturePath(const std::string& name) {
    const char* source = std::getenv("KS_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/KSGUI/analysis/data/" + name;
}

// Fills a fake calculation library with known items, then feeds it chosen results so that each
// exported figure can be predicted. An item's key is its group times 256 plus its place in the
// group: the second item of group 1 is 258, the first of group 3 is 769.
class Export : public FakeLibraryTest {
protected:
    // Rows: Centroid (position), Peak % Resp. (scalar, tested), the
    // Ellipticity header, Major, Minor (pair), Angle (scalar, not tested),
    // Coefficient (pair without a comma in its label), Min, Mean, Max
    // (triple).
    void SetUp() override {
        FakeLibraryTest::SetUp();
        lib.AddGroup("Base");
        lib.AddItem(1, "Centroid (X,Y)R", ResultPosition, 2);
        lib.AddItem(1, "Peak % Resp.", ResultScalar, 99, "%");
        lib.AddGroup("Ellipticity", true);
        lib.AddItem(2, "Major, Minor", ResultPair, 102);
        lib.AddItem(2, "Angle", ResultScalar, 99, "degrees");
        lib.AddGroup("Gaussian Fit");
        lib.AddItem(3, "Coefficient", ResultPair);
        lib.AddItem(3, "Min, Mean, Max", ResultTriple, 405);
        CalcItem& peak = lib.Item(258);
        // Any nonzero PFOn turns the pass/fail test on. With limits of 40 to 60, the 50 of the
        // first sample passes and the 70 of the second fails.
        peak.PFOn = -1;
        peak.PFMin[0] = 40, peak.PFMax[0] = 60;
        CalcItem& major = lib.Item(513);
        major.PFOn = -1;
        // Both values of the pair get the limit of 5000. Limits are in the library's own unit, a
        // thousandth of the shown one: 5400 appears as 5.400 mm and fails.
        major.PFMax[0] = major.PFMax[1] = 5000;
        // Must come after the items and their limits are in place. A test that adds items later
        // calls it again.
        InitCatalogue();
    }
    // Takes one sample. The results are queued first because showing the image is what picks them
    // up, and the statistics are accumulated last so that they include this sample. Only the peak
    // and the major axis vary; the centroid stays the same, which gives it a sigma of zero.
    void Take(float peak, float major, const char* date, const char* time) {
        lib.SetNext(257, {1500, 2500, 2915.476f});
        lib.SetNext(258, {peak});
        lib.SetNext(513, {major, 1200});
        lib.SetNext(514, {12.5f});
        lib.SetNext(769, {0.98f, 0.97f});
        lib.SetNext(770, {10, 20, 30});
        image.Stamp(date, time, 0);
        // A new tag for each call makes the reused image count as a new sample; the first sample
        // gets tag 1.
        StoreAndShow(image, ++tag_);
        Results::AccumulateStatistics();
    }
    // The first sample passes both tests and the second fails both.
    void TakeTwo() {
        Take(50, 2400, "Jan. 5, 2024", "10:11:12 AM");
        Take(70, 5400, "Jan. 5, 2024", "10:11:13 AM");
    }
    int32_t tag_ = 0;
};

TEST_F(Export, FileMatchesTheFixtureByteForByte) {
    TakeTwo();
    const std::string path = dir / "results.txt";
    ASSERT_EQ(Results::ExportResults(path), 0);
    const std::string written = testfiles::Get(path);
    const std::string fixture = testfiles::Get(FixturePath("results_export.txt"));
    // Without this check an empty export would match a fixture that could not be read.
    ASSERT_FALSE(fixture.empty()) << "fixture missing";
    EXPECT_EQ(written, fixture);
}

TEST_F(Export, HeaderAndLinesCutIntoColumns) {
    TakeTwo();
    // Position and triple labels take three columns, pairs two and scalars one, each followed by a
    // P/F column. The Ellipticity header has no column, but the items under it are indented by
    // three blanks. Labels are cut at the comma and the blank after it stays, hence " Minor"; a
    // pair label without a comma is repeated with X and Y.
    EXPECT_EQ(Results::BuildExportHeader(),
              "Sample\tDate\tTime\tCentroid X\tY\tR [mm]\tP/F\tPeak % Resp. [%]\tP/F\t   Major\t Minor [mm]\tP/F\t"
              "   Angle [degrees]\tP/F\tCoefficient X\tCoefficient Y\tP/F\tMin\t Mean\t Max [digital]\tP/F");
    // Samples count from 1. One value out of limits fails the whole pair: 5.400 is above 5.000
    // while 1.200 is within. Calculations without a test carry a blank mark. The date is quoted
    // since it contains a comma.
    EXPECT_EQ(Results::BuildExportSampleLine(2),
              "2\t\"Jan. 5, 2024\"\t\"10:11:13 AM\"\t1.500\t 2.500\t 2.915\t \t70.000\tF\t5.400\t 1.200\tF\t"
              "12.500\t \t0.980\t 0.970\t \t10.0\t 20.0\t 30.0\t ");
    EXPECT_EQ(Results::BuildExportStatisticLine(3).substr(0, 22), "4\t\"SIGMA\"\t\"\"\t0.000\t 0.");
    EXPECT_EQ(Results::BuildExportStatisticLine(4), "");
    EXPECT_EQ(Results::BuildExportStatisticLine(-1), "");
    // Every statistics line carries a single blank in each P/F column.
    const std::string mean = Results::BuildExportStatisticLine(1);
    EXPECT_EQ(mean.substr(0, 14), "2\t\"MEAN\"\t\"\"\t1.");
    // The mean of 50 and 70 is 60, which lies within the limits, yet the mark stays blank.
    EXPECT_NE(mean.find("\t60.000\t \t"), std::string::npos) << mean;
}

TEST_F(Export, SamplesNeverAnalysedCarryZeros) {
    TakeTwo();
    // Tag 99 differs from the tags 1 and 2 already used, so the record is stored as a third
    // sample. It keeps the date and time of the second, since the same image is reused.
    image.rec.FrameTag = 99;
    Sample::StoreSample(image.rec);  // stored, not shown
    const std::string line = Results::BuildExportSampleLine(3);
    // The zeros are tested like measured values: 0 is below the peak's minimum of 40, so the mark
    // is F.
    EXPECT_EQ(line.substr(0, 61), "3\t\"Jan. 5, 2024\"\t\"10:11:13 AM\"\t0.000\t 0.000\t 0.000\t \t0.000\tF\t");
}

TEST_F(Export, UnwritablePathsReportTheErrorAndLeaveTheOldFile) {
    TakeTwo();
    const std::string path = dir / "results.txt";
    testfiles::Put(path, "old results\r\n");

    EXPECT_EQ(Results::ExportResults(dir / "no-such-folder/results.txt"), 76);
    EXPECT_EQ(Results::ExportErrorText(76), "Path not found");
    fs::create_directory(dir / "taken");
    EXPECT_EQ(Results::ExportResults(dir / "taken"), 75) << "a folder in the way";
    EXPECT_TRUE(fs::is_directory(dir / "taken"));

    // A write that fails half-way (the file-size limit stands in for a full
    // disk): the old file stays as it was and no partial file is left.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights. The header line alone is longer than 64 bytes, so the write must
    // fail.
    small.rlim_cur = 64;
    // The default action of SIGXFSZ ends the process. When it is ignored, the write returns an
    // error that the export can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int16_t status = Results::ExportResults(path);
    // The limit holds for the whole process, so it is lifted before any check that may write
    // output.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(Results::ExportErrorText(status).empty());
    EXPECT_EQ(testfiles::Get(path), "old results\r\n");
    // Counts regular files at the top level only, so the folder "taken" does not count and a
    // leftover temporary file would make three.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 2u) << "only the settings file and the old results";

    // Interrupted after the new file is on disk, before it replaces the old.
    durable::SetBeforeRenameHook([](const std::string&) { return EIO; });
    const int16_t interrupted = Results::ExportResults(path);
    // The hook stays in force until cleared, and the last export below has to get past the rename.
    durable::SetBeforeRenameHook(nullptr);
    EXPECT_EQ(interrupted, 57) << "Device I/O error";
    EXPECT_EQ(testfiles::Get(path), "old results\r\n");

    // Writable again: the new file replaces the old one, keeping its mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(Results::ExportResults(path), 0);
    EXPECT_EQ(testfiles::Get(path).substr(0, 6), "Sample");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SplitText, PairTripleAndPositionColumns) {
    struct Case {
        std::string (*split)(const std::string&);
        const char* text;
        const char* columns;
    };
    // A pair is cut at its first comma only, so "a,b,c" keeps "b,c" together. Triples and
    // positions give two tabs even when parts are missing, which keeps later columns in line: "1,
    // 2" ends in an empty third column. In a position the opening bracket is dropped, and the
    // comma and closing bracket end the first and second columns; "(1 2) 3" has no comma, so its
    // second column is empty.
    const Case cases[] = {
        {Results::SplitPairText, "1.5, 2.5", "1.5\t 2.5"},
        {Results::SplitPairText, "Coefficient", "Coefficient X\tCoefficient Y"},
        {Results::SplitPairText, "a,b,c", "a\tb,c"},
        {Results::SplitTripleText, "1, 2, 3", "1\t 2\t 3"},
        {Results::SplitTripleText, "Min, Mean, Max [digital]", "Min\t Mean\t Max [digital]"},
        {Results::SplitTripleText, "1, 2", "1\t 2\t"},
        {Results::SplitTripleText, "Invalid", "Invalid\t\t"},
        {Results::SplitPositionText, "(12.3, 45.6) 7.8", "12.3\t 45.6\t 7.8"},
        {Results::SplitPositionText, "Centroid (X,Y)R [mm]", "Centroid X\tY\tR [mm]"},
        {Results::SplitPositionText, "Peak (X,Y)R \xB1 [mm]", "Peak X\tY\tR \xB1 [mm]"},
        {Results::SplitPositionText, "Invalid", "Invalid\t\t"},
        {Results::SplitPositionText, "(1 2) 3", "1 2\t\t 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.split(c.text), c.columns) << c.text;
}

// The first argument says whether the test is on, the second whether it passed. The third is the
// text for a pass; a failure gives "F" regardless.
TEST(PassFailMark, OffPassAndFail) {
    EXPECT_EQ(Results::GetPassFailMark(false, false, "P"), " ");
    EXPECT_EQ(Results::GetPassFailMark(false, true, "P"), " ");
    EXPECT_EQ(Results::GetPassFailMark(true, true, "P"), "P");
    EXPECT_EQ(Results::GetPassFailMark(true, false, "P"), "F");
}

// Gives the report tests a suite name of their own on the same library and samples.
class Report : public Export {};

// The figures of a value text, in order, without its brackets and commas.
std::vector<std::string> Figures(const std::string& text) {
    std::vector<std::string> figures;
    std::string figure;
    // The added blank ends a figure that stands last in the text; without it that figure would be
    // lost.
    for (const char c : text + " ") {
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            figure += c;
        } else if (!figure.empty()) {
            figures.push_back(figure);
            figure.clear();
        }
    }
    return figures;
}

TEST_F(Report, CalculationTableOfOneSample) {
    TakeTwo();
    Results::ReportCalcTable table;
    Results::FillReportCalcs(table, 1);
    // Columns count from 1 as in the report: label, mark, then three values. Rows count from 0.
    auto cell = [&](int column, int row) { return table.Columns[size_t(column - 1)][size_t(row)].Caption; };
    EXPECT_EQ(cell(1, 0), "Centroid (X,Y)R [mm]");
    EXPECT_EQ(cell(2, 0), " ");
    EXPECT_EQ(cell(2, 1), "P");
    EXPECT_EQ(cell(3, 0), "1.500");
    // Unlike in the export, the blank left by cutting at the comma is gone.
    EXPECT_EQ(cell(4, 0), "2.500");
    EXPECT_EQ(cell(5, 0), "2.915");
    EXPECT_EQ(cell(1, 2), "Ellipticity") << "a header row: its label, no values";
    EXPECT_EQ(cell(2, 2), "");
    EXPECT_EQ(cell(3, 2), "");
    EXPECT_TRUE(table.Columns[4][2].Visible);
    EXPECT_EQ(cell(3, 3), "2.400");
    EXPECT_EQ(cell(4, 3), "1.200");
    EXPECT_EQ(cell(2, 4), " ") << "no test on the angle";
    EXPECT_EQ(cell(3, 6), "10.0");
    EXPECT_EQ(cell(5, 6), "30.0");
    // The items and the Ellipticity header fill rows 0 to 6, so row 7 is the first unused one.
    EXPECT_FALSE(table.Columns[0][7].Visible);
    EXPECT_FALSE(table.DividerVisible) << "fewer than 20 rows";

    Results::ReportCalcTable untouched;
    // There is no sample 0, so nothing in the table is touched.
    Results::FillReportCalcs(untouched, 0);
    EXPECT_FALSE(untouched.Columns[0][0].Visible);
}

// The table holds what the results grid shows for its sample: values
// computed again on the kept image (a view object moved, a calculation
// switched on after the sample was taken), and for a sample whose image is
// gone its stored values, where a value it does not hold is left blank in
// the grid and in the table alike.
TEST_F(Report, TheTableHoldsWhatTheGridShows) {
    lib.AddItem(3, "Late", ResultScalar);
    // Switched off before the samples are taken, so neither of them stores a value for it.
    lib.Item(771).CalcOn = 0;
    InitCatalogue();
    TakeTwo();
    const int16_t late = calcs::CalcIndexFromKey(771);
    int16_t index = late;  // the call walks it through the group
    calcs::SetCalcOn(index, 3, true);
    // The rows are rebuilt to take in the calculation just switched on; its row is then found by
    // its index.
    Results::RebuildResultsGrid();
    int lateRow = -1;
    for (size_t row = 0; row < Results::Rows().size(); ++row)
        if (Results::Rows()[row].CalcIndex == late) lateRow = int(row);
    ASSERT_GT(lateRow, 0);
    lib.SetNext(771, {1.027f});
    lib.SetNext(258, {55});  // the crosshair moved: the peak passes now
    Results::ShowSampleResults();
    // A reference, so the checks further down see the grid as it is after each later show.
    const Results::GridState& grid = Results::Grid();
    ASSERT_EQ(grid.Text(lateRow, Results::Value), "1.027");
    ASSERT_EQ(grid.Text(1, Results::Value), "55.000");

    auto expectGrid = [&](int16_t sample) {
        Results::ReportCalcTable table;
        Results::FillReportCalcs(table, sample);
        auto cell = [&](int column, int row) { return table.Columns[size_t(column - 1)][size_t(row)].Caption; };
        for (int row = 0; row < Results::RowCount(); ++row) {
            SCOPED_TRACE(Results::Rows()[size_t(row)].Label);
            const std::string value = grid.Text(row, Results::Value);
            // The grid holds a value as one text and the table spreads it over three cells, so
            // only the figures are compared. The blanks between the cells keep neighbouring
            // figures apart.
            EXPECT_EQ(Figures(cell(3, row) + " " + cell(4, row) + " " + cell(5, row)), Figures(value));
            const bool tested = Results::Rows()[size_t(row)].CalcIndex > 0 &&
                                calcs::CalcCatalogue.Item(Results::Rows()[size_t(row)].CalcIndex)->PFOn != 0;
            if (value.empty())
                EXPECT_EQ(cell(2, row), "") << "no mark without a value";
            else if (tested)
                EXPECT_EQ(cell(2, row), grid.Text(row, Results::PassFail) == "F" ? "F" : "P");
        }
        return table;
    };
    const Results::ReportCalcTable shown = expectGrid(2);
    EXPECT_EQ(shown.Columns[2][size_t(lateRow)].Caption, "1.027") << "not the zero never stored";
    EXPECT_EQ(shown.Columns[1][1].Caption, "P");

    // Sample 1 with its image gone: the late calculation has no value.
    Sample::DiscardStoredImage(1);
    // Tag and number together make the image stand for the first sample again, whose tag was 1.
    image.rec.FrameTag = 1;
    image.rec.SampleNumber = 1;
    Results::ShowSampleResults();
    EXPECT_EQ(grid.Text(lateRow, Results::Value), "");
    EXPECT_EQ(grid.Text(1, Results::Value), "50.000");
    const Results::ReportCalcTable first = expectGrid(1);
    EXPECT_TRUE(first.Columns[0][size_t(lateRow)].Visible);
    EXPECT_EQ(first.Columns[0][size_t(lateRow)].Caption, "Late");
    EXPECT_EQ(first.Columns[2][size_t(lateRow)].Caption, "");

    // Sample 2 is not in the grid now: its stored values, the late one blank.
    Results::ReportCalcTable second;
    Results::FillReportCalcs(second, 2);
    // The 55 computed again earlier was only shown; the stored value is still 70, and so the mark
    // is F.
    EXPECT_EQ(second.Columns[2][1].Caption, "70.000");
    EXPECT_EQ(second.Columns[1][1].Caption, "F");
    EXPECT_EQ(second.Columns[2][size_t(lateRow)].Caption, "");
    EXPECT_EQ(second.Columns[1][size_t(lateRow)].Caption, "");
}

TEST_F(Report, DividerShownFromTwentyRows) {
    for (int i = 0; i < 18; ++i) lib.AddItem(3, "Extra " + std::to_string(i), ResultScalar);
    InitCatalogue();
    TakeTwo();
    // The seven rows of the fixture plus 18 extra ones, which fill rows 0 to 24.
    ASSERT_EQ(Results::RowCount(), 25);
    Results::ReportCalcTable table;
    Results::FillReportCalcs(table, 2);
    EXPECT_TRUE(table.DividerVisible);
    EXPECT_TRUE(table.Columns[0][24].Visible);
    EXPECT_FALSE(table.Columns[0][25].Visible);
}

TEST_F(Report, PolarTable) {
    // Fills one line of the polar statistics. These count from 1, so line n lands in table row n -
    // 1.
    auto row = [](int n, const char* name, const char* unit, const char* value) {
        Plot::PolarPlotRow& r = Plot::PolarStatistics[size_t(n)];
        r.Shown = true;
        std::strcpy(r.RowName, name);
        Units::SetUnitName(r.RowUnit, unit);
        std::strcpy(r.ValueText, value);
    };
    row(1, "Mean", "mm", "(1.00, 2.00)");
    // The blank at the end of the name must not double the one before the unit, and the blanks
    // leading the value must not reach the cell.
    row(2, "Max radius from mean ", "mm", "  2.24");
    row(4, "Plot center", "mm", "(0.50, 0.60) 0.78");
    Results::ReportCalcTable table;
    table.DividerVisible = true;
    table.Columns[0][2].Caption = "kept";
    Results::FillReportPolarTable(table, 1);
    auto cell = [&](int column, int r) { return table.Columns[size_t(column - 1)][size_t(r)].Caption; };
    EXPECT_EQ(cell(1, 0), "Mean [mm]");
    EXPECT_EQ(cell(3, 0), "1.00");
    EXPECT_EQ(cell(4, 0), "2.00");
    EXPECT_EQ(cell(5, 0), "");
    EXPECT_EQ(cell(1, 1), "Max radius from mean [mm]");
    EXPECT_EQ(cell(3, 1), "2.24");
    EXPECT_EQ(cell(1, 2), "kept") << "rows not shown are left alone";
    EXPECT_EQ(cell(3, 3), "0.50");
    EXPECT_EQ(cell(4, 3), "0.60");
    EXPECT_EQ(cell(5, 3), "0.78");
    EXPECT_FALSE(table.DividerVisible);
}

}  // namespace
}  // namespace antest
