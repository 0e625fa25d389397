// The unit table, its factors and the selected units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "KSGUI/units/ScriptedUi.h"
#include "KSGUI/units/TempFolder.h"
#include "core/Setup.h"
#include "core/Units.h"

using namespace testing_support;
using Units::UnitTable;

namespace {

// Checks the conversion table, in which each category holds numbered rows of units, and the units
// selected from it. The fixture sets the inputs in links; Setup::LoadUnitSettings then reads the
// selections from the settings file and works out the factors from those inputs. A test that
// changes an input afterwards calls Setup::UpdateConversionFactors before it looks at the table
// again. UnitTable and GlobalUnits are shared by the whole program, so tests that read them load
// first and do not build on what an earlier test left there.
class UnitTableTest : public ::testing::Test {
protected:
    // Width and height differ on purpose: the pixel rows then expect 1 / 5 = 0.2 along X and 1 /
    // 10 = 0.1 along Y, so swapped axes would show.
    void SetUp() override {
        links.Image.PixelWidth = 5.0f;
        links.Image.PixelHeight = 10.0f;
        links.Image.PowerPerCount = 0.5f;
        links.Scale = 2.0f;
        links.Focal = 1000.0f;
        links.MainIni = folder.File("ovtwin.ini");
    }

    ScriptedUi ui;
    // The code under test is not handed this object, yet the factors follow its values, so it has
    // to live as long as the test does.
    RecordingLinks links;
    TempFolder folder;
};

// One expected row. Category and index are the subscripts into UnitTable, both counted from 1. The
// id is mostly category * 100 + index, but Spatial rows 7 to 10 carry 207 to 210, the ids of the
// XY Position rows. The factors turn a base value into the shown one by multiplication.
struct RowCase {
    int category;
    int index;
    const char* name;
    int id;
    int digits;
    int decimals;
    double factorX;
    double factorY;
};

// Inputs S = 2, F = 1000 µm, PX = 5 µm, PY = 10 µm, P = 0.5 mW per count;
// pixel area A = (5 * 2e-4) * (10 * 2e-4) = 2e-6 cm².
const RowCase kRowCases[] = {
    {1, 1, "\xB5m", 101, 9, 1, 2.0, 2.0},
    {1, 2, "mm", 102, 9, 3, 0.002, 0.002},
    {1, 3, "cm", 103, 9, 4, 0.0002, 0.0002},
    {1, 4, "m", 104, 9, 5, 2e-6, 2e-6},
    {1, 5, "inch", 105, 9, 4, 2.0 / 25400, 2.0 / 25400},
    {1, 6, "pixel", 106, 5, 1, 0.2, 0.1},
    {1, 7, "\xB5rad", 207, 9, 3, 1000.0, 1000.0},
    {1, 8, "mrad", 208, 9, 3, 1.0, 1.0},
    {1, 9, "rad", 209, 9, 3, 0.001, 0.001},
    {1, 10, "deg", 210, 9, 3, 0.0572957795, 0.0572957795},
    {2, 1, "\xB5m", 201, 9, 1, 2.0, 2.0},
    {2, 2, "mm", 202, 9, 3, 0.002, 0.002},
    {2, 3, "cm", 203, 9, 4, 0.0002, 0.0002},
    {2, 4, "m", 204, 9, 5, 2e-6, 2e-6},
    {2, 5, "inch", 205, 9, 4, 2.0 / 25400, 2.0 / 25400},
    {2, 6, "pixel", 206, 5, 1, 0.2, 0.1},
    {2, 7, "\xB5rad", 207, 9, 3, 1000.0, 1000.0},
    {2, 8, "mrad", 208, 9, 3, 1.0, 1.0},
    {2, 9, "rad", 209, 9, 3, 0.001, 0.001},
    {2, 10, "degree", 210, 9, 3, 0.0572957795, 0.0572957795},
    {3, 1, "\xB5W", 301, 9, 3, 1000.0, 1000.0},
    {3, 2, "mW", 302, 9, 3, 1.0, 1.0},
    {3, 3, "W", 303, 9, 3, 0.001, 0.001},
    {3, 4, "KW", 304, 9, 3, 1e-6, 1e-6},
    {3, 5, "GW", 305, 9, 3, 1e-12, 1e-12},
    {4, 1, "\xB5W/cm\xB2", 401, 7, 3, 2.5e8, 2.5e8},
    {4, 2, "mW/cm\xB2", 402, 7, 3, 2.5e5, 2.5e5},
    {4, 3, "W/cm\xB2", 403, 7, 3, 250.0, 250.0},
    {4, 4, "KW/cm\xB2", 404, 7, 3, 0.25, 0.25},
    {4, 5, "digital", 405, 5, 1, 1.0, 1.0},
    {4, 6, "% resp.", 406, 5, 1, 100.0 / 65536, 100.0 / 65536},
    {5, 1, "milliseconds", 501, 9, 0, 1.0, 1.0},
    {5, 2, "seconds", 502, 9, 3, 0.001, 0.001},
    {5, 3, "minutes", 503, 9, 3, 1.0 / 60000, 1.0 / 60000},
    {6, 1, "\xB5m\xB2", 601, 9, 1, 4.0, 4.0},
    {6, 2, "mm\xB2", 602, 9, 3, 4e-6, 4e-6},
    {6, 3, "cm\xB2", 603, 9, 4, 4e-8, 4e-8},
    {6, 4, "m\xB2", 604, 9, 5, 4e-12, 4e-12},
    {6, 5, "inch\xB2", 605, 9, 4, (2.0 / 25400) * (2.0 / 25400), (2.0 / 25400) * (2.0 / 25400)},
    {6, 6, "pixel\xB2", 606, 5, 1, 0.04, 0.01},
};

// The tolerance is one millionth of the expected value, because the factors run from 1e-12 to
// 2.5e8 and no fixed tolerance would suit both ends. An expected value of 0 would demand an exact
// match.
void ExpectNear(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-6) << what;
}

TEST_F(UnitTableTest, EveryRowHasItsNameFormatAndFactors) {
    Setup::LoadUnitSettings(links.MainIni);
    for (const RowCase& c : kRowCases) {
        const UnitRecord& u = UnitTable[c.category][c.index];
        // All rows share the same assertions, so this label is what tells a failing row from the
        // others.
        const std::string where = "row " + std::to_string(c.category) + "/" + std::to_string(c.index);
        EXPECT_EQ(Units::UnitName(u), c.name) << where;
        EXPECT_EQ(u.UnitId, c.id) << where;
        EXPECT_EQ(u.Digits, c.digits) << where;
        EXPECT_EQ(u.Decimals, c.decimals) << where;
        EXPECT_EQ(u.Reserved, 0) << where;
        // With the fixture's inputs, mW/cm² is P / A = 0.5 / 2e-6 = 2.5e5, µrad is 1e6 / F = 1000,
        // and pixel² along X is 0.2 * 0.2 = 0.04.
        ExpectNear(u.FactorX, c.factorX, where + " factor X");
        ExpectNear(u.FactorY, c.factorY, where + " factor Y");
    }
    // Rows the table does not list stay all zero and are skipped by the lists.
    const UnitRecord zero{};
    // Each pair is a category and its first unlisted row; categories 1 and 2 fill all ten rows and
    // so are absent. Only the first entry names std::pair, and the others take their type from it.
    for (auto [category, first] : {std::pair{3, 6}, {4, 7}, {5, 4}, {6, 7}}) {
        // The upper limit is included because rows count from 1: for category 3 this visits rows 6
        // to 10. The comparison covers the whole record, so a stray byte in the name fails as
        // well.
        for (int index = first; index <= Units::kRowsPerCategory; ++index)
            EXPECT_EQ(0, std::memcmp(&UnitTable[category][index], &zero, sizeof zero)) << category << "/" << index;
    }
    EXPECT_EQ(Units::gsUnitCategoryNames[1], "Spatial");
    EXPECT_EQ(Units::gsUnitCategoryNames[2], "XY Position");
    EXPECT_EQ(Units::gsUnitCategoryNames[3], "Power");
    EXPECT_EQ(Units::gsUnitCategoryNames[4], "Intensity");
    EXPECT_EQ(Units::gsUnitCategoryNames[5], "Time");
    EXPECT_EQ(Units::gsUnitCategoryNames[6], "");
    EXPECT_EQ(Units::gsUnitCategoryNotes[1], "(Inclusion and Aperture dialogs)");
    EXPECT_EQ(Units::gsUnitCategoryNotes[2], "(Status bar display of Crosshair position)");
    EXPECT_EQ(Units::gsUnitCategoryNotes[3], "(Power Calibration wizard)");
    EXPECT_EQ(Units::gsUnitCategoryNotes[4], "(Status bar display of Crosshair pixel)");
    EXPECT_EQ(Units::gsUnitCategoryNotes[5], "(Capture/Trigger dialog)");
}

TEST_F(UnitTableTest, ZeroInputsTakeTheirSubstitutes) {
    links.Scale = 0.0f;
    links.Focal = 0.0f;
    links.Image.PixelWidth = 0.0f;
    links.Image.PixelHeight = 0.0f;
    Setup::LoadUnitSettings(links.MainIni);
    EXPECT_FLOAT_EQ(UnitTable[1][1].FactorX, 1.0f);           // S = 1
    EXPECT_FLOAT_EQ(UnitTable[1][7].FactorX, 10000.0f);       // 1e6 / F with F = 100
    EXPECT_FLOAT_EQ(UnitTable[1][6].FactorX, 1.0f);           // 1 / PX with PX = 1
    EXPECT_FLOAT_EQ(UnitTable[6][6].FactorY, 1.0f);
    // The area is taken from the raw sizes, not from their substitutes. Sizes of 1 µm would give
    // 1e-4 * 1e-4 = 1e-8 cm² and a factor of 5e7 instead of 0.5.
    EXPECT_FLOAT_EQ(UnitTable[4][2].FactorX, 0.5f);           // P / A with A = 0 -> 1
    // The same 0.5 mW per unit area, times 1000 µW per mW.
    EXPECT_FLOAT_EQ(UnitTable[4][1].FactorX, 500.0f);

    // Only one pixel size zero: the area is 0 and counts as 1 as well.
    links.Image.PixelWidth = 4.0f;
    Setup::UpdateConversionFactors();
    EXPECT_FLOAT_EQ(UnitTable[4][2].FactorX, 0.5f);
    // Each axis is substituted separately: the width of 4 gives 1 / 4, while the height is still 0
    // and counts as 1.
    EXPECT_FLOAT_EQ(UnitTable[1][6].FactorX, 0.25f);
    EXPECT_FLOAT_EQ(UnitTable[1][6].FactorY, 1.0f);
}

TEST_F(UnitTableTest, ScaleFactorScalesLengthsAndAreasButNotPixels) {
    links.Scale = 1.0f;
    Setup::LoadUnitSettings(links.MainIni);
    // Taken as a value, since the recompute below overwrites the table row in place.
    const float pixelBefore = UnitTable[1][6].FactorX;
    links.Scale = 2.0f;
    Setup::UpdateConversionFactors();
    EXPECT_FLOAT_EQ(UnitTable[1][1].FactorX, 2.0f);
    // Areas grow with the square of the scale: 2 * 2 = 4.
    EXPECT_FLOAT_EQ(UnitTable[6][1].FactorX, 4.0f);
    EXPECT_FLOAT_EQ(UnitTable[1][6].FactorX, pixelBefore);
}

TEST_F(UnitTableTest, MissingSectionSelectsTheDefaults) {
    // The file exists and even holds a Spatial key, but under another section. Picking it up would
    // select 101 instead of the default 102.
    WriteFile(links.MainIni, "[Other]\r\nSpatial=101\r\n");
    // A missing section is not a failure: the result is still 0.
    EXPECT_EQ(Setup::LoadUnitSettings(links.MainIni), 0);
    const struct {
        int category;
        int id;
        const char* name;
    } expected[] = {{1, 102, "mm"}, {2, 202, "mm"}, {3, 302, "mW"}, {4, 406, "% resp."}, {5, 502, "seconds"},
                    {6, 602, "mm\xB2"}};
    for (const auto& e : expected) {
        UnitRecord u{};
        Units::GetGlobalUnit(static_cast<int16_t>(e.category), u);
        EXPECT_EQ(u.UnitId, e.id);
        EXPECT_EQ(Units::UnitName(u), e.name);
    }
}

// The kind follows from the number alone. Full hundreds from 100 to 600 are auto range and the
// other numbers from 101 to 699 are table units, so 150 and 699 count as table units although no
// row has them.
TEST_F(UnitTableTest, ClassifiesIdentifiers) {
    const struct {
        int16_t id;
        Units::UnitIdKind kind;
    } cases[] = {{0, Units::None},        {1, Units::SelectedUnit}, {6, Units::SelectedUnit}, {7, Units::Invalid},
                 {98, Units::Invalid},    {99, Units::OwnUnit},     {100, Units::AutoRange},  {500, Units::AutoRange},
                 {600, Units::AutoRange}, {101, Units::TableUnit},  {699, Units::TableUnit},  {150, Units::TableUnit},
                 {700, Units::Invalid},   {-5, Units::Invalid},     {-100, Units::Invalid}};
    for (const auto& c : cases) EXPECT_EQ(Units::ClassifyUnitId(c.id), c.kind) << c.id;
}

// The category is id / 100 rounded, with a half going to the even neighbour: 150 gives 1.5 and so
// 2, 250 gives 2.5 and also 2. The index is the remainder with the sign of the id. The two
// therefore do not always rebuild the id: 150 splits into 2 and 50, which would make 250.
TEST_F(UnitTableTest, CategoryRoundsHalvesToEvenAndIndexKeepsTheSign) {
    const struct {
        int16_t id;
        int16_t category;
        int16_t index;
    } cases[] = {{99, 1, 99},    {1, 0, 1},       {6, 0, 6},      {49, 0, 49},     {50, 0, 50},  {51, 1, 51},
                 {102, 1, 2},    {150, 2, 50},    {250, 2, 50},   {350, 4, 50},    {210, 2, 10}, {699, 7, 99},
                 {-5, 0, -5},    {-150, -2, -50}, {-250, -2, -50}, {-251, -3, -51}, {0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Units::GetUnitCategory(c.id), c.category) << c.id;
        EXPECT_EQ(Units::GetUnitIndex(c.id), c.index) << c.id;
    }
    EXPECT_EQ(Units::MakeUnitId(2, 7), 207);
    // This is the id by position. Row 10 of Spatial itself stores 210, so the id asked for and the
    // id in the record can differ.
    EXPECT_EQ(Units::MakeUnitId(1, 10), 110);
}

TEST_F(UnitTableTest, GetUnitRecordByCategory) {
    Setup::LoadUnitSettings(links.MainIni);

    // Category 0 with index 1..6: the selected unit, keeping its table id.
    UnitRecord selected = Units::GetUnitRecord(3);
    EXPECT_EQ(selected.UnitId, 302);
    EXPECT_EQ(Units::UnitName(selected), "mW");

    // Other category-0 ids: the default record.
    for (int16_t id : {0, 7, 50, -5}) {
        const UnitRecord d = Units::GetUnitRecord(id);
        EXPECT_EQ(Units::UnitName(d), "") << id;
        EXPECT_EQ(d.UnitId, 0);
        EXPECT_EQ(d.Digits, 9);
        EXPECT_EQ(d.Decimals, 0);
        EXPECT_EQ(d.FactorX, 1.0f);
        EXPECT_EQ(d.FactorY, 1.0f);
    }

    // Table ids, the Spatial angle rows giving the XY Position rows.
    EXPECT_EQ(Units::UnitName(Units::GetUnitRecord(105)), "inch");
    EXPECT_EQ(Units::UnitName(Units::GetUnitRecord(210)), "degree");
    EXPECT_EQ(Units::GetUnitRecord(107).UnitId, 207);  // Spatial row 7 carries id 207

    // An index beyond the ten rows reads as the default, never outside the table.
    EXPECT_EQ(Units::GetUnitRecord(111).UnitId, 0);
    EXPECT_EQ(Units::GetUnitRecord(111).FactorX, 1.0f);

    // Another category: the internal-error box and an all-zero record.
    ui.ExpectBox("Invalid Unit Catagory:7", "OVTWin Error: Please Report");
    UnitRecord bad = Units::GetUnitRecord(701);
    const UnitRecord zero{};
    EXPECT_EQ(0, std::memcmp(&bad, &zero, sizeof zero));
    ui.ExpectBox("Invalid Unit Catagory:-2", "OVTWin Error: Please Report");
    Units::GetUnitRecord(-200);
    // The mask keeps the icon part of the message box style, so the button bits do not matter
    // here.
    EXPECT_EQ(ui.Shown.back().Style & 0x70, Ports::vbInformation);
}

TEST_F(UnitTableTest, SetGlobalUnitStoresTheCallersCopyAndReturnsTheTableRow) {
    Setup::LoadUnitSettings(links.MainIni);
    // A copy of the row. The 42 and 43 set next differ from the table's 0.0002, so the checks can
    // tell the caller's factors from the table's.
    UnitRecord mine = UnitTable[1][3];
    mine.FactorX = 42.0f;
    mine.FactorY = 43.0f;
    Units::SetGlobalUnit(1, mine);
    EXPECT_FLOAT_EQ(Units::GlobalUnits[1].FactorX, 42.0f);
    EXPECT_FLOAT_EQ(Units::GlobalUnits[1].FactorY, 43.0f);
    // The argument is also an output: after its factors are stored, the caller's record is
    // overwritten with those of the table row.
    EXPECT_FLOAT_EQ(mine.FactorX, UnitTable[1][3].FactorX);
    EXPECT_FLOAT_EQ(mine.FactorY, UnitTable[1][3].FactorY);

    // LookupUnit leaves records of other categories alone.
    UnitRecord own = Units::DefaultUnitRecord();
    own.UnitId = 99;
    own.FactorX = 7.0f;
    Units::LookupUnit(99, own);
    EXPECT_EQ(own.FactorX, 7.0f);
}

TEST_F(UnitTableTest, UpdateRefreshesSelectedUnitsAndKeepsNames) {
    links.Scale = 1.0f;
    WriteFile(links.MainIni, "[GlobalUnits]\r\nSpatial=101\r\nPosition=0\r\n");
    Setup::LoadUnitSettings(links.MainIni);
    // The beam-mode switch renames rows in place; a recompute keeps the names.
    Units::SetUnitName(UnitTable[3][2], "mJ");
    links.Scale = 3.0f;
    Setup::UpdateConversionFactors();
    EXPECT_EQ(Units::UnitName(UnitTable[3][2]), "mJ");
    // The selected units are copies of table rows, so the recompute has to refresh them as well as
    // the table. The id stays as it was.
    EXPECT_FLOAT_EQ(Units::GlobalUnits[1].FactorX, 3.0f);
    EXPECT_EQ(Units::GlobalUnits[1].UnitId, 101);
    // The selected default record stays the default record.
    EXPECT_EQ(Units::GlobalUnits[2].UnitId, 0);
    EXPECT_EQ(Units::GlobalUnits[2].Digits, 9);
    EXPECT_EQ(Units::GlobalUnits[2].FactorX, 1.0f);
}

TEST_F(UnitTableTest, AngleUnitsRoundTripThroughTheirPositionIds) {
    Setup::LoadUnitSettings(links.MainIni);
    UnitRecord micro = Units::GetUnitRecord(Units::MakeUnitId(1, 7));
    Units::SetGlobalUnit(1, micro);
    UnitRecord deg = Units::GetUnitRecord(Units::MakeUnitId(1, 10));
    // The record comes from Spatial row 10 and is named "deg", but it carries id 210. Saving
    // writes that id, so the reload finds XY Position row 10 and the name becomes "degree".
    Units::SetGlobalUnit(2, deg);
    ASSERT_EQ(Setup::SaveUnitSettings(links.MainIni), 0);
    const std::string text = ReadFile(links.MainIni);
    EXPECT_NE(text.find("Spatial=207"), std::string::npos) << text;
    EXPECT_NE(text.find("Position=210"), std::string::npos) << text;

    Setup::LoadUnitSettings(links.MainIni);
    EXPECT_EQ(Units::UnitName(Units::GlobalUnits[1]), "\xB5rad");
    EXPECT_EQ(Units::GlobalUnits[1].UnitId, 207);
    EXPECT_FLOAT_EQ(Units::GlobalUnits[1].FactorX, UnitTable[1][7].FactorX);
    EXPECT_EQ(Units::UnitName(Units::GlobalUnits[2]), "degree");
}

TEST_F(UnitTableTest, SaveWritesAllSixKeysAndReportsFailures) {
    WriteFile(links.MainIni, "[GlobalUnits]\r\nSpatial=0\r\nArea=601\r\n");
    Setup::LoadUnitSettings(links.MainIni);
    // An explicit 0 selects the default record with factor 1. A missing key is different: it
    // selects the category's default unit, as Position does below with 202.
    EXPECT_EQ(Units::GlobalUnits[1].UnitId, 0);
    EXPECT_EQ(Units::GlobalUnits[1].FactorX, 1.0f);
    ASSERT_EQ(Setup::SaveUnitSettings(links.MainIni), 0);
    const std::string text = ReadFile(links.MainIni);
    for (const char* line : {"Spatial=0", "Position=202", "Power=302", "Time=502", "Intensity=406", "Area=601"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // The folder in this path does not exist, so nothing can be written and the result is 1.
    EXPECT_EQ(Setup::SaveUnitSettings(folder.File("missing/folder/ovtwin.ini")), 1);
}

}  // namespace
