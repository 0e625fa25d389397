// The program's catalogue copy, unit conversion of its records, labels, the
// calculation switches and running the calculations.
#include <cstring>

#include "AnalysisFixture.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "core/Units.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"

namespace antest {
namespace {

using calcs::CalcCatalogue;

// The tests fill `lib` first and call InitCatalogue afterwards, because the program's copy is
// built from what the library holds at that moment. Two numberings are in play. A key is group *
// 256 + item, both counted from 1, so 769 is the first item of group 3, while positions in
// CalcCatalogue.Items run on from 1 across the groups.
class Catalogue : public FakeLibraryTest {};

TEST_F(Catalogue, GroupTheLibraryDoesNotKnowContributesNoItemsAndLaterKeysStay) {
    lib.AddGroup("Base");
    lib.AddItem(1, "Peak", ResultPosition);
    lib.AddItem(1, "Centroid", ResultPosition);
    // The group keeps its number although it brings no items, so the next group is still 3 and its
    // item has the key 3 * 256 + 1 = 769, at position 3 of the copy.
    lib.AddGroup("Lost").Known = false;
    lib.AddGroup("Third");
    lib.AddItem(3, "Value", ResultScalar);
    InitCatalogue();

    EXPECT_EQ(CalcCatalogue.NumCategories, 1);
    EXPECT_EQ(CalcCatalogue.NumGroups, 3);
    EXPECT_EQ(CalcCatalogue.NumItems, 3);
    EXPECT_EQ(CalcCatalogue.ItemsPerGroup[1], 2);
    EXPECT_EQ(CalcCatalogue.ItemsPerGroup[2], 0);
    EXPECT_EQ(CalcCatalogue.ItemsPerGroup[3], 1);
    EXPECT_EQ(CalcCatalogue.Items[1].Key, 257);
    EXPECT_EQ(CalcCatalogue.Items[2].Key, 258);
    EXPECT_EQ(CalcCatalogue.Items[3].Key, 769);

    struct Case {
        int16_t key, index;
    };
    // The last four keys belong to no item of the copy: 770 is a second item in group 3, 513 lies
    // in the unknown group, 4097 is 16 * 256 + 1, and 0 has no group. They come back as position
    // 1, so a caller cannot tell an unknown key from the first item.
    for (const Case c : {Case{257, 1}, Case{258, 2}, Case{769, 3}, Case{770, 1}, Case{513, 1}, Case{4097, 1}, Case{0, 1}})
        EXPECT_EQ(calcs::CalcIndexFromKey(c.key), c.index) << c.key;
    // The unknown group shows no row.
    EXPECT_EQ(Results::RowCount(), 3);
}

TEST_F(Catalogue, CategoryTheLibraryRefusesCountsNoGroups) {
    lib.Categories = 2;
    lib.AddGroup("One", false, 1);
    lib.AddItem(1, "A", ResultScalar);
    lib.AddGroup("Two", false, 3);  // category 3 is beyond the library's count
    lib.AddItem(2, "B", ResultScalar);
    InitCatalogue();
    EXPECT_EQ(CalcCatalogue.NumGroups, 1);
    EXPECT_EQ(CalcCatalogue.NumItems, 1);
}

TEST_F(Catalogue, UnitsFollowTheProgramWhenBuiltAndWhenApplied) {
    lib.AddGroup("Base");
    lib.AddItem(1, "Centroid", ResultPosition, 2);  // the selected position unit
    lib.AddItem(1, "Density", ResultScalar, 403, "stale");
    lib.AddItem(1, "Ratio", ResultScalar, 99, "%");
    // Items 258 and 259 get factors that show where the final value comes from. Id 403 must be
    // refilled from UnitTable[4][3], which replaces both the 99 and the name "stale", while id 99
    // keeps its own "%" and 100.
    lib.Item(258).Unit.FactorX = 99.0f;
    lib.Item(259).Unit.FactorX = 100.0f;
    lib.Item(257).Param0.Unit.UnitId = 102;
    InitCatalogue();

    const CalcItem& a = CalcCatalogue.Items[1];
    // The id stays 2 although name and factor are now those of millimetres. Writing the resolved
    // unit's id here would cut the item off from later changes of the selected position unit.
    EXPECT_EQ(a.Unit.UnitId, 2);
    EXPECT_EQ(Units::UnitName(a.Unit), "mm");
    EXPECT_FLOAT_EQ(a.Unit.FactorX, 0.001f);
    EXPECT_EQ(a.Param0.Unit.UnitId, 102);
    EXPECT_FLOAT_EQ(a.Param0.Unit.FactorX, 0.001f);
    const CalcItem& b = CalcCatalogue.Items[2];
    EXPECT_EQ(Units::UnitName(b.Unit), "W/cm\xB2");
    EXPECT_FLOAT_EQ(b.Unit.FactorX, Units::UnitTable[4][3].FactorX);
    EXPECT_NE(b.Unit.FactorX, 99.0f);
    const CalcItem& c = CalcCatalogue.Items[3];
    EXPECT_EQ(Units::UnitName(c.Unit), "%");
    EXPECT_FLOAT_EQ(c.Unit.FactorX, 100.0f);
    // The library holds the converted records.
    EXPECT_EQ(Units::UnitName(lib.Item(257).Unit), "mm");
    EXPECT_FLOAT_EQ(lib.Item(258).Unit.FactorX, Units::UnitTable[4][3].FactorX);

    // The operator picks pixels for positions; the copy goes to the library
    // without being fetched first.
    Units::GlobalUnits[2] = Units::UnitTable[2][6];
    // The table entry changes after the copy was built, so the 8.0 expected below can reach the
    // library only if applying looks the units up again.
    Units::UnitTable[4][3].FactorX = 8.0f;
    lib.Item(257).CalcOn = 0;  // a change the library made is overwritten
    calcs::ApplyCalcCatalogue();
    EXPECT_EQ(Units::UnitName(lib.Item(257).Unit), "pixel");
    EXPECT_EQ(lib.Item(257).Unit.UnitId, 2);
    EXPECT_FLOAT_EQ(lib.Item(257).Unit.FactorY, 0.25f);
    EXPECT_NE(lib.Item(257).CalcOn, 0);
    EXPECT_FLOAT_EQ(lib.Item(258).Unit.FactorX, 8.0f);
    EXPECT_FLOAT_EQ(lib.Item(259).Unit.FactorX, 100.0f);
}

TEST_F(Catalogue, GroupParameterUnitsAreConverted) {
    // The reference points into the library's vector of groups, so it must be used before another
    // AddGroup, which could move the group.
    fakecalc::Group& g = lib.AddGroup("Flat Top", true);
    g.Record.Param0.InUse = 1;
    g.Record.Param0.Unit.UnitId = 1;  // selected spatial unit
    // InUse is set for Param0 alone here, yet the unit of Param1 is expected to be converted as
    // well.
    g.Record.Param1.Unit.UnitId = 303;
    lib.AddItem(1, "Uniformity", ResultScalar);
    InitCatalogue();
    EXPECT_EQ(Units::UnitName(CalcCatalogue.Groups[1].Param0.Unit), "mm");
    EXPECT_EQ(CalcCatalogue.Groups[1].Param0.Unit.UnitId, 1);
    EXPECT_EQ(Units::UnitName(CalcCatalogue.Groups[1].Param1.Unit), "W");
    // Building converts only the copy; applying sends it.
    EXPECT_EQ(Units::UnitName(lib.GroupOf(1).Record.Param0.Unit), "");
    // This differs from the items, whose converted records are already in the library once
    // InitCatalogue has run.
    calcs::ApplyCalcCatalogue();
    EXPECT_EQ(Units::UnitName(lib.GroupOf(1).Record.Param0.Unit), "mm");
}

// Six items before the percent-of-peak diameter, whose parameter 0.865 in
// a percent unit of one decimal reads 86.5.
void BuildFluenceCatalogue(fakecalc::Library& lib) {
    lib.AddGroup("Base");
    lib.AddItem(1, "Peak", ResultPosition, 2);
    lib.AddItem(1, "Centroid", ResultPosition, 2);
    lib.AddItem(1, "Peak % Resp.", ResultScalar, 99, "%");
    lib.AddGroup("Power");
    lib.AddItem(2, "Total Power", ResultScalar, 302);
    lib.AddItem(2, "Eff. Area", ResultScalar, 602);
    lib.AddItem(2, "Pk Pwr Density", ResultScalar, 403);
    lib.AddGroup("2D Diameters");
    // Three items in each of the first two groups put this one at position 7 of the copy, with the
    // key 3 * 256 + 1 = 769. The reference stays good because no item is added to the group after
    // it.
    CalcItem& d = lib.AddItem(3, "Eff. Diameter", ResultScalar, 102);
    d.Param0.InUse = 1;
    d.Param0.Value = 0.865f;
    d.Param0.Unit.UnitId = 99;
    std::strcpy(d.Param0.Unit.Name, "% Peak");
    d.Param0.Unit.Digits = 5;
    d.Param0.Unit.Decimals = 1;
    d.Param0.Unit.FactorX = d.Param0.Unit.FactorY = 100.0f;
    // A start value other than 86.5, so that the recomputation when the copy is built can be seen.
    d.FluenceVal = 5.0;
}

TEST_F(Catalogue, FluenceValueOfTheSeventhItemIsItsParameterAsShown) {
    BuildFluenceCatalogue(lib);
    InitCatalogue();
    // The position in the catalogue picks the item that gets this treatment, not its key. The
    // value is 0.865 * 100 = 86.5, and it must reach the library's record too.
    EXPECT_DOUBLE_EQ(CalcCatalogue.Items[7].FluenceVal, 86.5);
    EXPECT_DOUBLE_EQ(lib.Item(769).FluenceVal, 86.5);

    // A reload recomputes it only while fluence is on.
    lib.Item(769).FluenceVal = 3.0;
    // With FluenceOn still 0 the reload takes over the 3.0 unchanged. Once it is 1, the same
    // reload works the value out from the parameter, 0.5 * 100 = 50.
    lib.Item(769).Param0.Value = 0.5f;
    calcs::ReloadCalcCatalogue();
    EXPECT_DOUBLE_EQ(CalcCatalogue.Items[7].FluenceVal, 3.0);
    lib.Item(769).FluenceOn = 1;
    calcs::ReloadCalcCatalogue();
    EXPECT_DOUBLE_EQ(CalcCatalogue.Items[7].FluenceVal, 50.0);
}

TEST_F(Catalogue, LabelsShowTheGroupNameOnlyWhereTheGroupIsShown) {
    lib.AddGroup("Base");
    lib.AddItem(1, "Centroid", ResultPosition);
    lib.AddGroup("Ellipticity", true);
    lib.AddItem(2, "Angle", ResultScalar);
    lib.AddItem(2, "Fit Profile", ResultProfile).Shown = 0;
    lib.AddGroup("Hidden", false);
    lib.AddItem(3, "Helper", ResultProfile).Shown = 0;
    InitCatalogue();
    // Four cases follow: an item of an unshown group has its own name, a shown item of a shown
    // group has both names, a hidden item there has the group's name alone, and a hidden item of
    // an unshown group has an empty label.
    EXPECT_EQ(calcs::GetCalcLabel(1), "Centroid");
    EXPECT_EQ(calcs::GetCalcLabel(2), "Ellipticity:Angle");
    EXPECT_EQ(calcs::GetCalcLabel(3), "Ellipticity");
    EXPECT_EQ(calcs::GetCalcLabel(4), "");
    EXPECT_EQ(calcs::GetCalcLabel(5), "");  // outside the catalogue
}

TEST_F(Catalogue, HiddenItemsRunExactlyWhenAShownItemOfTheirGroupRuns) {
    lib.AddGroup("Base");
    lib.AddItem(1, "Centroid", ResultPosition);
    lib.AddGroup("Gaussian Fit", true);
    lib.AddItem(2, "Horizontal Profile", ResultProfile).Shown = 0;
    lib.AddItem(2, "Vertical Profile", ResultProfile).Shown = 0;
    lib.AddItem(2, "Coefficient", ResultPair);
    lib.AddItem(2, "Diameter", ResultPair);
    InitCatalogue();

    // Position 4 is Coefficient, after Centroid at 1 and the two hidden profiles at 2 and 3.
    // SetCalcOn takes the index by reference and moves it past the group, so it has to be set
    // again before the next call.
    int16_t index = 4;
    calcs::SetCalcOn(index, 2, false);
    EXPECT_EQ(index, 6);  // past the group
    EXPECT_TRUE(calcs::IsCalcOn(2)) << "another shown item still runs";
    EXPECT_TRUE(calcs::IsCalcOn(3));
    // Diameter is the last shown item of the group still running, so switching it off takes both
    // hidden profiles with it.
    index = 5;
    calcs::SetCalcOn(index, 2, false);
    EXPECT_FALSE(calcs::IsCalcOn(2));
    EXPECT_FALSE(calcs::IsCalcOn(3));
    EXPECT_TRUE(calcs::IsCalcOn(1)) << "other groups keep theirs";
    index = 4;
    calcs::SetCalcOn(index, 2, true);
    EXPECT_TRUE(calcs::IsCalcOn(2));
    EXPECT_TRUE(calcs::IsCalcOn(3));
    // Switching Coefficient on brings back the hidden items but not the other shown one.
    // Diameter's key is 512 + 4, and the library still has it running at this point.
    EXPECT_FALSE(calcs::IsCalcOn(5));
    // The library sees the switches only when the copy is applied.
    EXPECT_EQ(lib.Item(512 + 4).CalcOn, 1);
    calcs::ApplyCalcCatalogue();
    EXPECT_EQ(lib.Item(512 + 4).CalcOn, 0);
}

TEST_F(Catalogue, FluenceAndPassFailSwitches) {
    BuildFluenceCatalogue(lib);
    InitCatalogue();
    calcs::SetFluenceOn(256 + 7, true);  // taken modulo 256
    EXPECT_EQ(CalcCatalogue.Items[7].FluenceOn, 1);
    calcs::SetFluenceOn(7, false);
    EXPECT_EQ(CalcCatalogue.Items[7].FluenceOn, 0);
    calcs::SetPassFailOn(3, true);
    // PFOn counts as on at any non-zero value, and the library may hold -1, so it is compared with
    // 0. FluenceOn is exactly 1 when on.
    EXPECT_NE(CalcCatalogue.Items[3].PFOn, 0);
    calcs::SetPassFailOn(3, false);
    EXPECT_EQ(CalcCatalogue.Items[3].PFOn, 0);
}

TEST_F(Catalogue, SettingsFileCommands) {
    lib.AddGroup("Base");
    lib.AddItem(1, "Centroid", ResultPosition);
    InitCatalogue();
    // Written straight into the library after the copy was built, so the copy can learn of it only
    // by fetching the records again.
    lib.Item(257).PFOn = -1;  // what the library read from the file
    calcs::LoadCalcSettings("/some/test.atc");
    // An ASSERT, because the next line would read past the end of an empty vector.
    ASSERT_EQ(lib.SettingsPaths.size(), 1u);
    EXPECT_EQ(lib.SettingsPaths[0], "load:/some/test.atc");
    EXPECT_NE(CalcCatalogue.Items[1].PFOn, 0) << "reloaded after the load";
    EXPECT_EQ(calcs::SaveCalcSettings("/some/test.atc"), 0);
    EXPECT_EQ(lib.SettingsPaths[1], "save:/some/test.atc");
}

// Two shown items give the grid two rows, which the row counts and the GridSetup entry in the
// tests below rely on.
class Switches : public FakeLibraryTest {
protected:
    void SetUp() override {
        FakeLibraryTest::SetUp();
        lib.AddGroup("Base");
        lib.AddItem(1, "Centroid", ResultPosition, 2);
        lib.AddItem(1, "Peak % Resp.", ResultScalar, 99, "%");
        InitCatalogue();
    }
};

TEST_F(Switches, CalcsOffDuringRunTurnsTheRunIntoRunWithoutCalculations) {
    struct Case {
        int16_t state;
        bool on;
        int16_t after;
    };
    // Only 1 with the switch off and 5 with it on change the state, into each other. 1 with on and
    // 5 with off already agree with the switch, and the states 0 and 2 are left alone.
    for (const Case c : {Case{1, false, 5}, Case{5, true, 1}, Case{0, false, 0}, Case{0, true, 0}, Case{2, false, 2},
                         Case{1, true, 1}, Case{5, false, 5}}) {
        links.State = c.state;
        calcs::SetCalcsOn(c.on);
        EXPECT_EQ(links.State, c.after) << c.state << " " << c.on;
    }
}

TEST_F(Switches, CalcsSwitchDrivesMenuToolbarAndGrid) {
    calcs::SetCalcsOn(false);
    EXPECT_FALSE(calcs::gbCalcsOn);
    // In these entries menu item 4 is the calculations switch and item 5 the statistics switch.
    // Turning calculations off also disables the statistics entry.
    EXPECT_TRUE(links.Has("Checked mnuViewItem 4 0"));
    EXPECT_TRUE(links.Has("Button Calcs 3"));
    EXPECT_TRUE(links.Has("Button Stats 5"));
    EXPECT_TRUE(links.Has("Enabled mnuViewItem 5 0"));
    EXPECT_FALSE(Results::Grid().Visible());
    // The header stays visible while the grid itself is hidden.
    EXPECT_TRUE(Results::Grid().HeaderVisible());
    links.Log.clear();
    calcs::SetCalcsOn(true);
    EXPECT_TRUE(links.Has("Checked mnuViewItem 4 1"));
    EXPECT_TRUE(links.Has("Button Calcs 2"));
    EXPECT_TRUE(links.Has("Button Stats 4"));
    EXPECT_TRUE(links.Has("Enabled mnuViewItem 5 1"));
    EXPECT_TRUE(Results::Grid().Visible());
}

TEST_F(Switches, StatsOnLaysOutSevenColumnsAndOffGoesBackToThree) {
    calcs::SetStatsOn(true);
    EXPECT_TRUE(calcs::gbStatsOn);
    EXPECT_EQ(Results::Grid().Cols(), 7);
    EXPECT_EQ(Results::Grid().StatsHeaders()[3], "Sigma");
    // The dependency also runs the other way: while statistics are on, menu item 4 is disabled, so
    // calculations cannot be switched off from the menu underneath them.
    for (const char* e : {"Checked mnuViewItem 5 1", "Button Stats 2", "ImagePane 0", "OnResizeStats", "Button Calcs 5",
                          "Enabled mnuViewItem 4 0"})
        EXPECT_TRUE(links.Has(e)) << e;
    EXPECT_EQ(StatusBar::Bar().Get(5).ToolTip, "Sample Count") << "panels set up again";

    links.Log.clear();
    // The tool tip is blanked so that its return proves the panels were set up again, although the
    // unchanged value leaves no entry in the log.
    StatusBar::Bar().SetToolTip(5, "");
    calcs::SetStatsOn(true);  // the same value: only the panel set-up
    EXPECT_TRUE(links.Log.empty());
    EXPECT_EQ(StatusBar::Bar().Get(5).ToolTip, "Sample Count");

    calcs::SetStatsOn(false);
    EXPECT_FALSE(calcs::gbStatsOn);
    EXPECT_EQ(Results::Grid().Cols(), 3);
    EXPECT_EQ(Results::Grid().Rows(), 2);
    for (const char* e : {"Checked mnuViewItem 5 0", "Button Stats 3", "ImagePane 1", "OnResizeSession",
                          "Button Calcs 4", "Enabled mnuViewItem 4 1"})
        EXPECT_TRUE(links.Has(e)) << e;
    EXPECT_TRUE(links.Has("GridSetup " + std::to_string(Results::LabelWidth()) + " 2 3"));
}

// Three groups of one item each, with the group keys 256, 512 and 768. The log is cleared at the
// end of the set-up because building the copy calls the library too.
class Running : public FakeLibraryTest {
protected:
    void SetUp() override {
        FakeLibraryTest::SetUp();
        for (int g = 1; g <= 3; ++g) {
            lib.AddGroup("G" + std::to_string(g));
            lib.AddItem(g, "V", ResultScalar, 302);
        }
        InitCatalogue();
        lib.Calls.clear();
    }
    // Reduces the log to the calculation calls, in order, as command and group key. The key
    // travels in the call's Kind.
    std::vector<std::pair<int16_t, intptr_t>> GroupCalls() const {
        std::vector<std::pair<int16_t, intptr_t>> out;
        for (const auto& c : lib.Calls)
            if (c.Command == gnCM_GROUP_CALC || c.Command == gnCM_GROUP_CALC_FIXED) out.emplace_back(c.Command, c.Kind);
        return out;
    }
};

TEST_F(Running, AllGroupsInOrderWithOrWithoutTracking) {
    EXPECT_EQ(calcs::RunCalculations(0, true, &image.rec), 0);
    using P = std::vector<std::pair<int16_t, intptr_t>>;
    // Key 0 runs the groups one after another and a group's key runs that group alone. Tracking
    // selects command 6, a fixed run command 12.
    EXPECT_EQ(GroupCalls(), (P{{6, 256}, {6, 512}, {6, 768}}));
    lib.Calls.clear();
    calcs::RunCalculations(512, false, &image.rec);
    EXPECT_EQ(GroupCalls(), (P{{12, 512}}));
}

TEST_F(Running, FixedRunHoldsRecalibrationOffDuringTheCalls) {
    image.rec.Recalibrate = kTrue16;
    lib.CompleteCalibration = true;  // only a tracking run may complete it
    calcs::RunCalculations(0, false, &image.rec);
    // One entry per group, each seeing the flag at 0. The flag is put back afterwards, so a
    // pending calibration is still waiting for the next tracking run.
    EXPECT_EQ(lib.RecalibrateSeen, (std::vector<int16_t>{0, 0, 0}));
    EXPECT_EQ(image.rec.Recalibrate, kTrue16);
    EXPECT_FALSE(links.Has("SavePower " + settings));
}

TEST_F(Running, CompletedPowerCalibrationIsSavedAndUnitsReapplied) {
    image.rec.Recalibrate = kTrue16;
    lib.CompleteCalibration = true;
    Units::UnitTable[3][2].FactorX = 2.0f;  // what the new calibration gives
    // Only group 1 is calculated, yet item 513 of group 2 is checked below: a new power
    // calibration changes the factor for power units everywhere, here UnitTable[3][2] behind id
    // 302.
    calcs::RunCalculations(256, true, &image.rec);
    EXPECT_EQ(image.rec.Recalibrate, 0);
    const int save = links.IndexOf("SavePower " + settings);
    const int factors = links.IndexOf("UpdateConversionFactors");
    // The order matters here, saving first and then updating the factors. The ASSERT keeps a
    // missing entry from passing the comparison on the next line.
    ASSERT_GE(save, 0);
    EXPECT_GT(factors, save);
    EXPECT_FLOAT_EQ(lib.Item(513).Unit.FactorX, 2.0f) << "every item's units re-applied";

    links.Log.clear();
    // CompleteCalibration is still set, but the image's flag is already 0, so this run has no
    // calibration to finish and must not update the factors again.
    calcs::RunCalculations(256, true, &image.rec);  // nothing to complete now
    EXPECT_FALSE(links.Has("UpdateConversionFactors"));
}

}  // namespace
}  // namespace antest
