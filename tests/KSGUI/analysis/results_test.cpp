// The results grid: rows and labels, showing a sample the first time, again
// while its image is kept, and from its stored values after the image is
// gone; pass/fail marks, colours, caption, and the lookups of other modules.
#include <cstring>

#include "AnalysisFixture.h"
#include "analysis/AnalysisCoreAnswers.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "core/Neighbours.h"
#include "core/Units.h"
#include "core/UnitsDialog.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Sample.h"

namespace antest {
namespace {

using Results::Grid;

// The factor of 100 and one decimal turn a value of 0.865 into the 86.5 seen in the labels.
void PercentParam(CalcParam& p, float value) {
    p.InUse = 1;
    p.Value = value;
    p.Unit.UnitId = 99;
    std::strcpy(p.Unit.Name, "% Peak");
    p.Unit.Digits = 5;
    p.Unit.Decimals = 1;
    p.Unit.FactorX = p.Unit.FactorY = 100.0f;
}

// Collects the column so that a test can compare it whole and a failure prints the full list.
std::vector<std::string> Labels() {
    std::vector<std::string> out;
    for (const auto& r : Results::Rows()) out.push_back(r.Label);
    return out;
}

// SetUp does not call Build: a test fills the library, with Build or groups of its own, and then
// calls InitCatalogue. Changes to the library's items belong between the two.
class Rows : public FakeLibraryTest {
protected:
    // Base (no group name): Peak, Centroid, Peak % Resp.; Power: Total,
    // Area, Density; Diameters: Eff. Diameter (item 7, with a parameter),
    // d4 Sigma (off); Flat Top (group name, parameter): two items.
    void Build() {
        lib.AddGroup("Base");
        lib.AddItem(1, "Peak (X,Y)R", ResultPosition, 2);
        lib.AddItem(1, "Centroid (X,Y)R", ResultPosition, 2);
        lib.AddItem(1, "Peak % Resp.", ResultScalar, 99, "%");
        lib.AddGroup("Power");
        lib.AddItem(2, "Total Rel. Power ", ResultScalar, 302);
        lib.AddItem(2, "Eff. Area", ResultScalar, 602);
        lib.AddItem(2, "Pk Pwr Density", ResultScalar, 403);
        lib.AddGroup("2D Diameters");
        lib.AddItem(3, "Eff. Diameter", ResultScalar, 102);
        // Item 8 is switched off, so it has no row until a test selects it.
        lib.AddItem(3, "d4 Sigma Diam", ResultScalar, 102).CalcOn = 0;
        // Keys are 256 times the group number plus the place in the group: 3 x 256 + 1 = 769 is
        // Eff. Diameter.
        PercentParam(lib.Item(769).Param0, 0.865f);
        fakecalc::Group& flat = lib.AddGroup("Flat Top", true);
        PercentParam(flat.Record.Param0, 0.14f);
        lib.AddItem(4, "Beam Uniformity", ResultScalar);
        lib.AddItem(4, "Flatness Factor", ResultScalar);
        // Selected for calculation but not shown, so it must not get a row.
        lib.AddItem(4, "helper", ResultProfile).Shown = 0;
    }
};

TEST_F(Rows, LabelsHeadersIndentsParametersAndUnits) {
    Build();
    InitCatalogue();
    // Ten rows from eleven items: item 8 is off and the helper hidden, while the named group adds
    // a header. Total Rel. Power has two blanks before its unit because the name itself ends in
    // one.
    const std::vector<std::string> expected = {
        "Peak (X,Y)R [mm]",
        "Centroid (X,Y)R [mm]",
        "Peak % Resp. [%]",
        "Total Rel. Power  [mW]",
        "Eff. Area [mm\xB2]",
        "Pk Pwr Density [W/cm\xB2]",
        "Eff. Diameter 86.5% [mm]",
        "Flat Top 14.0%",
        "   Beam Uniformity",
        "   Flatness Factor",
    };
    EXPECT_EQ(Labels(), expected);
    // Index 0 marks a header, so code that goes from a row to the catalogue has to test for it.
    EXPECT_EQ(Results::Rows()[7].CalcIndex, 0);
    // The header above adds a row and the switched-off item 8 removes one, so row 8, counted from
    // 0, holds item 9.
    EXPECT_EQ(Results::Rows()[8].CalcIndex, 9);
    EXPECT_EQ(Results::RowCount(), 10);
    // The widest label is 24 characters of 10 pixels, times 1.05.
    EXPECT_EQ(Results::LabelWidth(), 252);
    // The grid: one label per row, value columns empty, 3 columns.
    EXPECT_EQ(Grid().Rows(), 10);
    EXPECT_EQ(Grid().Cols(), 3);
    EXPECT_EQ(Grid().Text(8, 0), "   Beam Uniformity");
    EXPECT_TRUE(Grid().Visible());
}

TEST_F(Rows, ReferencePositionMarksPositionsUntilRebuilt) {
    Build();
    InitCatalogue();
    image.refPoint.On = kTrue16;
    EXPECT_EQ(Results::Rows()[1].Label, "Centroid (X,Y)R [mm]") << "labels are built when asked";
    // A changed reference setting reaches the labels through this call. Positions get the
    // plus-minus sign, while the scalar in the same group stays as it was.
    Results::BuildResultRows();
    EXPECT_EQ(Results::Rows()[0].Label, "Peak (X,Y)R \xB1 [mm]");
    EXPECT_EQ(Results::Rows()[1].Label, "Centroid (X,Y)R \xB1 [mm]");
    EXPECT_EQ(Results::Rows()[2].Label, "Peak % Resp. [%]");
    image.refPoint.On = kFalse16;
    Results::BuildResultRows();
    EXPECT_EQ(Results::Rows()[1].Label, "Centroid (X,Y)R [mm]");
}

TEST_F(Rows, FluenceReplacesTheDiameterLabel) {
    Build();
    InitCatalogue();
    calcs::SetFluenceOn(7, true);
    // With no fluence value of its own the label falls back on the parameter's 86.5 and changes
    // just the unit; a value of 2.5 replaces the number as well.
    calcs::CalcCatalogue.Items[7].FluenceVal = 0;
    Results::BuildResultRows();
    EXPECT_EQ(Results::Rows()[6].Label, "Eff. Diameter 86.5W/cm\xB2 [mm]");
    calcs::CalcCatalogue.Items[7].FluenceVal = 2.5;
    Results::BuildResultRows();
    EXPECT_EQ(Results::Rows()[6].Label, "Eff. Diameter 2.5W/cm\xB2 [mm]");
    // Switching off brings the percentage back even though FluenceVal still holds 2.5.
    calcs::SetFluenceOn(7, false);
    Results::BuildResultRows();
    EXPECT_EQ(Results::Rows()[6].Label, "Eff. Diameter 86.5% [mm]");
}

TEST_F(Rows, EmptySelectionGivesOneEmptyRowAndAHiddenGrid) {
    lib.AddGroup("Base");
    // One item is not calculated and the other not shown; either is enough to keep an item out of
    // the rows.
    lib.AddItem(1, "Centroid", ResultPosition).CalcOn = 0;
    lib.AddItem(1, "Hidden", ResultScalar).Shown = 0;
    InitCatalogue();
    Results::RebuildResultsGrid();
    // One blank row remains instead of an empty list, so reading row 0 stays valid; the grid is
    // hidden instead.
    EXPECT_EQ(Results::RowCount(), 1);
    EXPECT_EQ(Results::Rows()[0].CalcIndex, 0);
    EXPECT_EQ(Results::Rows()[0].Label, "");
    EXPECT_FALSE(Grid().Visible());
    EXPECT_EQ(Results::LabelWidth(), 0);
}

TEST_F(Rows, RebuildAfterSelectionChangeKeepsStoredResults) {
    Build();
    InitCatalogue();
    lib.SetNext(259, {0.5f});
    StoreAndShow(image, 11);
    // Item 8 in group 3 is d4 Sigma Diam, which Build left switched off.
    int16_t index = 8;
    calcs::SetCalcOn(index, 3, true);
    EXPECT_EQ(Results::RebuildResultsGrid(), 0);
    EXPECT_EQ(Results::RowCount(), 11);
    EXPECT_EQ(Grid().Rows(), 11);
    // The new row goes in by catalogue order, ahead of the Flat Top header, which moves down to
    // row 8.
    EXPECT_EQ(Grid().Text(7, 0), "d4 Sigma Diam [mm]");
    EXPECT_EQ(Grid().Text(2, 2), "") << "value columns emptied";
    // Stored results are found by item index and sample number, not by row, so the shifted rows do
    // not disturb them.
    EXPECT_FLOAT_EQ(Results::Stored(3, 1)->Values[0], 0.5f);
}

TEST_F(Rows, RowKeysForOtherModules) {
    Build();
    InitCatalogue();
    EXPECT_EQ(Results::GetRowCalcKey(0), 257);
    // 1025 is 4 x 256 + 1, the first item of Flat Top.
    EXPECT_EQ(Results::GetRowCalcKey(7), 1025) << "a header answers with the row below";
    EXPECT_EQ(Results::GetRowCalcKey(9), 1026);
    // Rows run from 0 to 9; a row past either end gives key 0.
    EXPECT_EQ(Results::GetRowCalcKey(10), 0);
    EXPECT_EQ(Results::GetRowCalcKey(-1), 0);
}

// Four items cover the position, scalar, pair and triple kinds. Limits are set on 258 (10 to 90)
// and on both values of 513 (0 to 100). SetUp queues values that pass, and a test overrides the
// ones it wants to fail before calling StoreAndShow.
class Showing : public FakeLibraryTest {
protected:
    void SetUp() override {
        FakeLibraryTest::SetUp();
        lib.AddGroup("Base");
        lib.AddItem(1, "Centroid (X,Y)R", ResultPosition, 2);
        lib.AddItem(1, "Peak % Resp.", ResultScalar, 99, "%");
        lib.AddGroup("Ellipticity", true);
        lib.AddItem(2, "Major, Minor", ResultPair, 102);
        lib.AddItem(2, "Min, Mean, Max", ResultTriple, 405);
        lib.Item(258).PFOn = -1;
        lib.Item(258).PFMin[0] = 10, lib.Item(258).PFMax[0] = 90;
        lib.Item(513).PFOn = -1;
        lib.Item(513).PFMin[0] = 0, lib.Item(513).PFMax[0] = 100;
        lib.Item(513).PFMin[1] = 0, lib.Item(513).PFMax[1] = 100;
        InitCatalogue();
        image.Stamp("Jan. 5, 2024", "10:11:12 AM", 0);
        Passing();
    }
    // Queued values stay in force until replaced, so a test need not repeat them for later
    // samples. 2236.068 is the radius of (1000, 2000).
    void Passing() {
        lib.SetNext(257, {1000, 2000, 2236.068f});
        lib.SetNext(258, {50});
        lib.SetNext(513, {40, 30});
        lib.SetNext(514, {1, 2, 3});
    }
    // Rows: Centroid 0, Peak % 1, header 2, Major 3, Min/Mean/Max 4.
    std::string Mark(int row) const { return Grid().Text(row, Results::PassFail); }
    std::string Value(int row) const { return Grid().Text(row, Results::Value); }
};

TEST_F(Showing, FirstShowCalculatesStoresAndCounts) {
    EXPECT_EQ(StoreAndShow(image, 21), 0);
    // One command for either group, not one per item.
    EXPECT_EQ(lib.CountCalls(gnCM_GROUP_CALC), 2);
    // The library works in micrometres, and the grid shows the position in millimetres with three
    // decimals.
    EXPECT_EQ(Value(0), "(1.000, 2.000) 2.236");
    EXPECT_EQ(Value(1), "50.000");
    EXPECT_EQ(Value(3), "0.040, 0.030");
    EXPECT_EQ(Value(4), "1.0, 2.0, 3.0");
    // A blank is the mark of a tested or unlimited result without failure; an empty text, as in
    // the header row, means there is no result.
    EXPECT_EQ(Mark(0), " ");
    EXPECT_EQ(Mark(1), " ");
    EXPECT_EQ(Mark(2), "") << "header rows carry no mark";
    SampleRecord r{};
    ASSERT_EQ(Sample::GetSampleRecord(1, r), 1);
    EXPECT_TRUE(FromBool16(r.Analysed));
    EXPECT_FALSE(FromBool16(r.Failed));
    EXPECT_EQ(Results::GetStatsSampleCount(), 1);
    EXPECT_EQ(Results::GetStatsFailCount(), 0);
    // The arguments are the item index and the sample number. What is stored is the library's
    // number, 40, and not the 0.040 shown in the grid.
    const Results::StoredResult* pair = Results::Stored(3, 1);
    EXPECT_EQ(pair->ResultKind, ResultPair);
    EXPECT_FLOAT_EQ(pair->Values[0], 40);
    EXPECT_FLOAT_EQ(pair->Values[1], 30);
    const Results::StoredResult* position = Results::Stored(1, 1);
    EXPECT_EQ(position->ResultKind, ResultPosition);
    EXPECT_FLOAT_EQ(position->Values[2], 2236.068f);
    EXPECT_EQ(StatusBar::Bar().Get(13).Text, "Pass");
    EXPECT_TRUE(Grid().Redraw());
}

TEST_F(Showing, AgainWhileTheImageIsKeptRecalculatesWithoutCountingOrStoring) {
    StoreAndShow(image, 21);
    // Cleared so that the counts below cover the second show alone.
    lib.Calls.clear();
    lib.SetNext(258, {95});  // the crosshair moved, say: the value now fails
    EXPECT_EQ(Results::ShowSampleResults(), 0);
    EXPECT_EQ(lib.CountCalls(gnCM_GROUP_CALC), 0);
    // A sample already analysed goes through the other group command, again once for either group.
    EXPECT_EQ(lib.CountCalls(gnCM_GROUP_CALC_FIXED), 2);
    EXPECT_EQ(Value(1), "95.000");
    EXPECT_EQ(Mark(1), "F");
    // The sample's flag, the mark and the status panel follow the new value, while the fail count
    // keeps the outcome of the first show.
    EXPECT_TRUE(Sample::IsSampleFailed(1));
    EXPECT_EQ(Results::GetStatsSampleCount(), 1);
    EXPECT_EQ(Results::GetStatsFailCount(), 0);
    EXPECT_FLOAT_EQ(Results::Stored(2, 1)->Values[0], 50) << "the stored result is the first one";
    EXPECT_EQ(StatusBar::Bar().Get(13).Text, "FAIL");
}

TEST_F(Showing, AfterTheImageIsGoneTheStoredValuesAreRetestedWithTheSameMarks) {
    // 95 is above the limit of 90, and 130 above the 100 set for the pair's second value.
    lib.SetNext(258, {95});
    lib.SetNext(513, {40, 130});
    StoreAndShow(image, 21);
    // Row 2 is the group's header and has neither mark nor value, so it is left out.
    const std::vector<std::string> marks = {Mark(0), Mark(1), Mark(3), Mark(4)};
    const std::vector<std::string> values = {Value(0), Value(1), Value(3), Value(4)};
    EXPECT_EQ(marks, (std::vector<std::string>{" ", "F", "F", " "}));
    EXPECT_TRUE(Sample::IsSampleFailed(1));
    EXPECT_EQ(Results::GetStatsFailCount(), 1);

    Sample::DiscardStoredImage(21);
    Passing();  // a fresh calculation would pass now
    // Without this the old texts would still be in the cells and would match even if nothing were
    // written.
    for (int row : {0, 1, 3, 4}) Grid().SetText(row, Results::Value, "stale");
    lib.Calls.clear();
    Results::ShowSampleResults();
    EXPECT_EQ(lib.CountCalls(gnCM_GROUP_CALC) + lib.CountCalls(gnCM_GROUP_CALC_FIXED), 0);
    // The four stored results are handed back to the library one by one, which gives text and
    // marks without a group calculation.
    EXPECT_EQ(lib.CountCalls(gnCM_RECALC_RESULT), 4);
    EXPECT_EQ((std::vector<std::string>{Mark(0), Mark(1), Mark(3), Mark(4)}), marks);
    EXPECT_EQ((std::vector<std::string>{Value(0), Value(1), Value(3), Value(4)}), values);
    EXPECT_EQ(Results::GetStatsSampleCount(), 1) << "not counted twice";
    EXPECT_TRUE(Sample::IsSampleFailed(1)) << "flags untouched";
}

TEST_F(Showing, PairWithOneFailingValueFailsTheSample) {
    // The first value, 40, is within its limits; one value outside is enough for the whole pair.
    lib.SetNext(513, {40, 130});
    StoreAndShow(image, 21);
    EXPECT_EQ(Mark(3), "F");
    EXPECT_EQ(Mark(1), " ");
    EXPECT_TRUE(Sample::IsSampleFailed(1));
    EXPECT_EQ(Results::GetStatsFailCount(), 1);
    EXPECT_EQ(StatusBar::Bar().Get(13).Text, "FAIL");
    EXPECT_TRUE(StatusBar::Bar().Get(13).Enabled);
}

TEST_F(Showing, FailingFetchLeavesTheSampleToBeCalculatedAgain) {
    lib.GroupOf(2).Known = false;  // the library lost the group: its fetches fail
    StoreAndShow(image, 21);
    SampleRecord r{};
    Sample::GetSampleRecord(1, r);
    // With a fetch failed the sample stays unanalysed and uncounted, so the next show treats it as
    // new.
    EXPECT_FALSE(FromBool16(r.Analysed));
    EXPECT_EQ(Results::GetStatsSampleCount(), 0);
    lib.GroupOf(2).Known = true;
    lib.Calls.clear();
    Results::ShowSampleResults();
    // The command of a first show, although the image was stored before: the choice depends on the
    // analysed flag.
    EXPECT_EQ(lib.CountCalls(gnCM_GROUP_CALC), 2) << "calculated afresh";
    EXPECT_EQ(Results::GetStatsSampleCount(), 1);
}

TEST_F(Showing, NothingWithoutASample) {
    // The fixture's set-up has already called the library, and those calls must not count here.
    lib.Calls.clear();
    EXPECT_EQ(Results::ShowSampleResults(), 0);
    EXPECT_TRUE(lib.Calls.empty());
    StoreAndShow(image, 21);
    lib.Calls.clear();
    // Sample number 0 means no sample, even with one in the store.
    image.rec.SampleNumber = 0;
    EXPECT_EQ(Results::ShowSampleResults(), 0);
    EXPECT_TRUE(lib.Calls.empty());
}

TEST_F(Showing, ProfilesAreResentAfterACalculation) {
    links.FitOn = links.RefOn = true;
    StoreAndShow(image, 21);
    // Once by the calculation, once more by the show.
    EXPECT_EQ(links.Count("FitProfile"), 2u);
    // Unlike the fit, the reference profile goes out once for the whole show.
    EXPECT_EQ(links.Count("RefProfile"), 1u);
    links.Log.clear();
    Sample::DiscardStoredImage(21);
    Results::ShowSampleResults();
    EXPECT_EQ(links.Count("FitProfile"), 0u) << "not for stored values";
}

TEST_F(Showing, ReversedColoursLastUntilAPassingSample) {
    calcs::FaultActionItem item;
    calcs::GetFaultAction(item, calcs::ColorChange);
    item.Value = true;
    calcs::SetFaultAction(item, calcs::ColorChange);

    lib.SetNext(258, {95});
    StoreAndShow(image, 21);
    // StoreAndShow does not run the actions, so the reversal needs this call.
    calcs::RunFaultActions();
    EXPECT_TRUE(Grid().Reversed());
    EXPECT_EQ(Grid().BackColor(), Results::SystemColour::WindowText);
    // The actions are not run again here: a failing sample must leave the colours as they are.
    StoreAndShow(image, 22);  // fails again
    EXPECT_TRUE(Grid().Reversed());
    Passing();
    StoreAndShow(image, 23);
    EXPECT_FALSE(Grid().Reversed());

    // Without the action a failed sample shows the normal colours.
    Grid().SetColours(Results::SystemColour::WindowText, Results::SystemColour::WindowBackground);
    item.Value = false;
    calcs::SetFaultAction(item, calcs::ColorChange);
    lib.SetNext(258, {95});
    StoreAndShow(image, 24);
    EXPECT_FALSE(Grid().Reversed());
}

TEST_F(Showing, CaptionNamesSampleStampCameraFileAndSaved) {
    image.rec.CameraIndex = 0;
    StoreAndShow(image, 21);
    // The sample number is padded to three digits, and camera index 0 is shown as 1.
    EXPECT_EQ(Grid().HeaderCaption(), "  Sample  001  -  Jan. 5, 2024  -  10:11:12 AM  -  Cam:  1");
    // The blanks around the name must not reach the caption or the file name.
    std::strcpy(image.rec.Text, "  beam.bin  ");
    // A captured sample is the active camera's.
    Camera::gnActiveCamera = 1;
    StoreAndShow(image, 22);
    // Put back before the caption is asked for, so the 2 in it has to come from the record and not
    // from the active camera. It also keeps the global from leaking into later tests.
    Camera::gnActiveCamera = 0;
    Sample::SetSampleSaved(2, true);
    EXPECT_EQ(Results::GetSampleCaption(image.rec),
              "  Sample  002  -  Jan. 5, 2024  -  10:11:12 AM  -  Cam:  2  -  beam.bin   Saved");
    EXPECT_EQ(Results::GetImageFileName(image.rec), "beam.bin");
}

TEST_F(Showing, DiagnosticModeShowsTheFrameTag) {
    links.Debug = true;
    links.Tag = 4711;
    // The tag given here is 21, but the panel must show the links' own 4711.
    StoreAndShow(image, 21);
    EXPECT_EQ(StatusBar::Bar().Get(2).Text, " 4711");
}

TEST_F(Showing, StoredPositionsAndValuesForOtherModules) {
    StoreAndShow(image, 21);
    // -1 is not among the stored values, so it reveals whether a call wrote its output.
    float x = -1, y = -1, v = -1;
    // Success returns the key itself. A result of the wrong kind or a sample out of range gives 0,
    // and sample 0 gives an empty optional.
    EXPECT_EQ(Results::GetSamplePosition(1, 257, x, y), int16_t(257));
    EXPECT_FLOAT_EQ(x, 1000);
    EXPECT_FLOAT_EQ(y, 2000);
    EXPECT_EQ(Results::GetSampleValue(1, 258, v), int16_t(258));
    EXPECT_FLOAT_EQ(v, 50);
    // Reset, so the checks at the end prove that the refused calls left their outputs alone.
    x = y = v = -1;
    EXPECT_EQ(Results::GetSamplePosition(1, 258, x, y), int16_t(0)) << "not a position";
    EXPECT_EQ(Results::GetSampleValue(1, 513, v), int16_t(0)) << "not a scalar";
    EXPECT_EQ(Results::GetSampleValue(2000, 258, v), int16_t(0));
    EXPECT_FALSE(Results::GetSamplePosition(0, 257, x, y).has_value());
    EXPECT_FLOAT_EQ(x, -1);
    EXPECT_FLOAT_EQ(v, -1);
}

TEST_F(Showing, ApertureSizeFollowsItsTrackedCalculation) {
    StoreAndShow(image, 21);
    ApertureSpec a{};
    a.PosTrack = 258;
    a.ShapeBlock.Width = a.ShapeBlock.Height = 7;
    int16_t index = -1;
    // Looks the tracked key up and reports its catalogue index through the second argument. A
    // scalar sets both sides to 50, while a pair, as for 513 below, sets width and height
    // separately.
    Results::SetApertureSizeFromCalc(a, index);
    EXPECT_EQ(index, 2);
    EXPECT_FLOAT_EQ(a.ShapeBlock.Width, 50);
    EXPECT_FLOAT_EQ(a.ShapeBlock.Height, 50);
    a.PosTrack = 513;
    index = -1;
    Results::SetApertureSizeFromCalc(a, index);
    EXPECT_FLOAT_EQ(a.ShapeBlock.Width, 40);
    EXPECT_FLOAT_EQ(a.ShapeBlock.Height, 30);
    // A key nobody has: the sizes stay, the aperture is still validated and sent.
    links.Log.clear();
    // 1025 would lie in a fourth group and there are just two, so the search ends one past the
    // last item.
    a.PosTrack = 1025;
    index = -1;
    Results::SetApertureSizeFromCalc(a, index);
    EXPECT_EQ(index, calcs::CalcCatalogue.NumItems + 1);
    EXPECT_FLOAT_EQ(a.ShapeBlock.Width, 40);
    EXPECT_EQ(links.Log, (std::vector<std::string>{"ValidateAperture", "SetAperture 40.000000 30.000000"}));
}

TEST_F(Showing, StoredValuesResizeTheTrackedAperture) {
    image.aperture.PosTrack = 258;
    StoreAndShow(image, 21);
    Sample::DiscardStoredImage(21);
    // Cleared so that the call found below can come just from the show of stored values.
    links.Log.clear();
    Results::ShowSampleResults();
    EXPECT_TRUE(links.Has("SetAperture 50.000000 50.000000"));
}

TEST_F(Showing, StatsLayoutGivesSevenColumnsAndSwitchingOffThree) {
    calcs::SetStatsOn(true);
    // The three columns for label, value and mark, plus Min, Max, Mean and Sigma.
    EXPECT_EQ(Grid().Cols(), 7);
    // Initialising again has to keep the layout that the statistics setting asks for.
    Results::InitResults(1024);
    EXPECT_EQ(Grid().Cols(), 7);
    calcs::SetStatsOn(false);
    EXPECT_EQ(Grid().Cols(), 3);
}

}  // namespace
}  // namespace antest

namespace antest {
namespace {

// The units dialog reaches the results through the core's links.
TEST_F(Showing, UnitsDialogRefreshesLabelsAndValuesThroughTheCoreLinks) {
    Links::AnalysisCoreAnswers core;
    // The dialog finds the results through this pointer. It is reset below while core still
    // exists, since core is local to the test.
    Links::SetCore(&core);
    StoreAndShow(image, 21);
    EXPECT_EQ(Grid().Text(0, Results::Label), "Centroid (X,Y)R [mm]");
    UnitsDialog dialog;
    dialog.Load();
    dialog.ChooseUnit(1, 5);  // XY Position: pixel
    // No sample is stored or shown after this, so the new texts must come from the dialog's own
    // notification.
    dialog.Click(UnitsDialog::OK);
    Links::SetCore(nullptr);
    EXPECT_EQ(Grid().Text(0, Results::Label), "Centroid (X,Y)R [pixel]");
    // 1000 and 2000 micrometres on pixels of 5 x 4 micrometres.
    EXPECT_EQ(Grid().Text(0, Results::Value), "(200.0, 500.0) 447.2");
}

// What the grid's window has to bring over after a sample: only the cells
// whose text changed, once each, and only the kinds of change that arrived
// while Redraw was off.
TEST(GridChanges, ListsChangedCellsOnceAndHoldsBackKindsWhileRedrawIsOff) {
    Results::GridState g;
    std::vector<Results::GridState::Change> heard;
    // Collects what would reach the window. The listener captures heard by reference, and both
    // live until the end of the test.
    g.SetListener([&](Results::GridState::Change c) { heard.push_back(c); });
    g.Setup(100, 3, 3);
    // Setup itself counts as a change, so the lists are emptied to start from a known state.
    g.ClearChangedCells();
    g.ClearPending();
    heard.clear();

    g.SetRedraw(false);
    // Drops whatever switching Redraw off may have reported, so the list shows just what the texts
    // below cause.
    heard.clear();
    g.SetText(1, 2, "4.153");
    g.SetText(2, 2, "1.628");
    g.SetText(1, 2, "4.154");  // changed twice, listed once
    g.SetText(0, 1, "");       // unchanged: not listed
    g.SetHeaderCaption("Sample 1");
    EXPECT_TRUE(heard.empty()) << "nothing reaches the window while Redraw is off";
    // A cell's number is row x columns + column: (1, 2) gives 5 and (2, 2) gives 8, in the order
    // of their first change.
    EXPECT_EQ(g.ChangedCells(), (std::vector<int>{1 * 3 + 2, 2 * 3 + 2}));
    using C = Results::GridState::Change;
    EXPECT_TRUE(g.Pending(C::Cells));
    EXPECT_TRUE(g.Pending(C::Header));
    EXPECT_FALSE(g.Pending(C::Shape));
    EXPECT_FALSE(g.Pending(C::Colours));

    g.SetRedraw(true);
    // The backlog is not replayed. One Redraw arrives, and the receiver reads Pending and
    // ChangedCells to learn what to bring over.
    EXPECT_EQ(heard, (std::vector<C>{C::Redraw}));
    // Clearing is left to the receiver, once it has taken the changes over; the grid still lists
    // them after Redraw.
    g.ClearChangedCells();
    g.ClearPending();
    g.SetText(1, 2, "4.154");
    EXPECT_TRUE(g.ChangedCells().empty()) << "the same text again is no change";
    g.SetStatsHeader(0, "Mean");
    g.SetStatsHeader(0, "Mean");
    // The Redraw from before and one change of caption; the repeated text and the second identical
    // caption add nothing.
    EXPECT_EQ(heard.size(), 2u) << "a caption set twice notifies once";

    // A new shape takes every cell: the list starts again.
    g.SetText(0, 0, "x");
    g.Setup(100, 4, 3);
    EXPECT_TRUE(g.ChangedCells().empty());
    // The texts survive the added row although the list of changes was emptied.
    EXPECT_EQ(g.Text(1, 2), "4.154");
}

}  // namespace
}  // namespace antest
