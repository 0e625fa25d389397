// Presenters of the Units dialog, the scale-factor and focal-length dialog,
// the tool tip and the About window, and the value-entry helper they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSGUI/units/ScriptedUi.h"
#include "KSGUI/units/TempFolder.h"
#include "core/AboutBox.h"
#include "core/FrontEndDialog.h"
#include "core/PasswordDialog.h"
#include "core/IniFiles.h"
#include "core/Setup.h"
#include "core/ToolTip.h"
#include "core/Tools.h"
#include "core/UnitsDialog.h"
#include "core/ValueEntry.h"

using namespace testing_support;

namespace {

using Calls = std::vector<std::string>;

// Drives the dialog presenters without any window: each test loads a presenter, feeds it choices,
// text or clicks, and checks the globals, the ini file and the log of display calls. The fixture
// supplies scripted message boxes, recording links and a temporary folder, and resets the global
// settings before each test because they outlive it. Units are loaded from a fresh ini file, so a
// test starts from the same selections. Tests of the lock go through the password prompt, which a
// script answers in place of the operator.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        links.MainIni = folder.File("ovtwin.ini");
        links.EnvIni = folder.File("ovtwenv.ini");
        links.Image.PixelWidth = 6.7f;
        links.Image.PixelHeight = 6.7f;
        links.Image.PowerPerCount = 1.0f;
        links.Scale = 1.0f;
        links.Focal = 50000.0f;
        // These globals belong to the program and not to the fixture, so a lock left by an earlier
        // test would make OK ask for a password here.
        gbSettingsLocked = false;
        gbAuthorized = false;
        gsSettingsPassword.clear();
        // Only Area is given; the other five categories fall back to their defaults, which the
        // tests below rely on, such as 102 for Spatial.
        WriteFile(links.MainIni, "[GlobalUnits]\r\nArea=604\r\n");
        Setup::LoadUnitSettings(links.MainIni);
    }
    void TearDown() override {
        // The view is global too; a script left installed could answer a prompt in a later test.
        frmPassword::SetModalView(nullptr);
        gbSettingsLocked = false;
    }

    // Locks the settings and answers the next authorisation prompt with a
    // wrong password, then Cancel.
    void LockAndRefuseNextPrompt() {
        // The lock holds a hash, so the plain word cannot be assigned directly.
        gsSettingsPassword = Tools::MakeStoredPassword("GOOD");
        gbSettingsLocked = true;
        // Announcing the box also proves that the prompt came up: if OK never asks, the ui
        // destructor fails the test.
        ui.ExpectBox("Sorry, Incorrect Password. Please enter it again or select Cancel to restore configuration.",
                     "Oops!");
        frmPassword::SetModalView([](PasswordDialog& d) {
            d.FocusBox();
            for (const char c : std::string("BAD")) {
                // KeyPress takes the key by reference and may change it, hence a fresh variable
                // for each character.
                int16_t key = c;
                d.KeyPress(key);
            }
            d.Click(PasswordDialog::OK);
            // A wrong password leaves the dialog open, so Cancel is needed to end the prompt.
            d.Click(PasswordDialog::Cancel);
        });
    }

    // Members are destroyed in reverse order, so ui goes last and checks its queue after the other
    // doubles are gone.
    ScriptedUi ui;
    RecordingLinks links;
    TraceLog trace;
    TempFolder folder;
};

// --- value entry ---

TEST_F(DialogTest, ValueEntryShowsCommitsAndClamps) {
    UnitRecord mm = Units::GetUnitRecord(102);
    // The value and both bounds are in the base unit and only the text is in mm: 1500 times 0.001
    // shows as 1.500.
    ValueEntry e(mm, 1500.0f, 100.0f, 5000.0f);
    EXPECT_EQ(e.Text(), "1.500");
    EXPECT_EQ(e.UnitName(), "mm");
    EXPECT_TRUE(e.Commit("2.25"));
    // The typed number is divided by the factor: 2.25 / 0.001 = 2250.
    EXPECT_FLOAT_EQ(e.Value(), 2250.0f);
    EXPECT_EQ(e.Text(), "2.250");
    EXPECT_TRUE(e.Commit("9"));
    // 9 mm is 9000, above the bound, so the value becomes 5000; a clamped entry still counts as a
    // success and shows no box.
    EXPECT_EQ(e.Value(), 5000.0f);
    EXPECT_EQ(e.Text(), "5.000");
    EXPECT_TRUE(e.Commit("-1"));
    // -1 mm is -1000 and is raised to the lower bound of 100.
    EXPECT_EQ(e.Value(), 100.0f);
    ui.ExpectBox("Please enter a valid value", "Parameter Error");
    // Empty text is an error and not a zero: it brings up the box, returns false and keeps the
    // last value.
    EXPECT_FALSE(e.Commit(""));
    EXPECT_EQ(e.Value(), 100.0f);
    // Beyond a single: the box, and the value stays (not the upper bound).
    ui.ExpectBox("Please enter a valid value", "Parameter Error");
    // The largest single is about 3.4E38, so 1E39 cannot be held and is refused before any
    // clamping.
    EXPECT_FALSE(e.Commit("1E39"));
    EXPECT_EQ(e.Value(), 100.0f);
    EXPECT_EQ(e.Text(), "0.100");

    int16_t key = '.';
    e.FilterKey(key);
    // A key that is let through comes back unchanged, and a refused one comes back as 0.
    EXPECT_EQ(key, '.');
    // Unit 501, milliseconds, is entered without decimals, so the same period is refused.
    ValueEntry whole(Units::GetUnitRecord(501), 10.0f, 0.0f, 100.0f);
    key = '.';
    whole.FilterKey(key);
    EXPECT_EQ(key, 0);

    // Values along Y use the Y factor.
    UnitRecord pixel = Units::GetUnitRecord(206);
    pixel.FactorY = 0.5f;
    ValueEntry y(pixel, 20.0f, 0.0f, 1000.0f, ValueEntry::Axis::Y);
    // 20 times 0.5 shows as 10.0, and the 30 typed next goes back as 30 / 0.5 = 60.
    EXPECT_EQ(y.Text(), "10.0");
    y.Commit("30");
    EXPECT_EQ(y.Value(), 60.0f);
}

// --- Units dialog ---

TEST_F(DialogTest, UnitsDialogLoadsRowsAndSelections) {
    UnitsDialog d;
    d.Load();
    const char* captions[] = {"Spatial", "XY Position", "Power", "Intensity", "Time"};
    // Positions in each combo count from 0; 5 for Intensity is the sixth entry, unit 406.
    const int selected[] = {1, 1, 1, 5, 1};  // mm, mm, mW, % resp., seconds
    for (int i = 0; i < UnitsDialog::kRows; ++i) {
        EXPECT_EQ(d.RowAt(i).Caption, captions[i]);
        EXPECT_EQ(d.RowAt(i).Description, Units::gsUnitCategoryNotes[static_cast<size_t>(i + 1)]);
        EXPECT_TRUE(d.RowAt(i).Combo.Enabled);
        EXPECT_TRUE(d.RowAt(i).Combo.Visible);
        EXPECT_EQ(d.RowAt(i).Combo.ListIndex, selected[i]) << i;
        // Rows count from 0 but categories from 1, so row i edits category i + 1. Working is the
        // dialog's own copy, which starts out equal to the global unit.
        EXPECT_EQ(d.Working(i + 1).UnitId, Units::GlobalUnits[i + 1].UnitId);
    }
    EXPECT_EQ(d.RowAt(0).Combo.Items.size(), 10u);
    // The micro sign is the single byte B5 and not UTF-8; the escape ends before W, which is no
    // hex digit.
    EXPECT_EQ(d.RowAt(2).Combo.Items, (std::vector<std::string>{"\xB5W", "mW", "W", "KW", "GW"}));
    EXPECT_EQ(d.RowAt(3).Combo.Items.size(), 6u);
    EXPECT_EQ(d.RowAt(4).Combo.Items.size(), 3u);
    // Loading must not redraw anything, since the operator may still cancel.
    EXPECT_TRUE(links.Calls.empty());
}

TEST_F(DialogTest, UnitsDialogOkStoresSavesAndRebuildsDisplays) {
    // Samples and statistics switch on the three optional calls: ShowSampleResults, ShowStatistics
    // and UpdatePolarStatistics.
    links.Samples = 3;
    links.Stats = true;
    UnitsDialog d;
    d.Load();
    d.ChooseUnit(0, 6);  // "µrad"
    d.ChooseUnit(4, 0);  // "milliseconds"
    // The combo position maps to a unit id through the dialog's list: position 6 of Spatial is
    // 207, so an id cannot be computed from the position and the row.
    EXPECT_EQ(d.Working(1).UnitId, 207);
    d.Click(UnitsDialog::OK);
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(Units::GlobalUnits[1].UnitId, 207);
    EXPECT_EQ(Units::UnitName(Units::GlobalUnits[1]), "\xB5rad");
    EXPECT_EQ(Units::GlobalUnits[5].UnitId, 501);
    // The default of 0 is no unit looked for here, so a missing key cannot pass for a saved one.
    EXPECT_EQ(IniFiles::ReadInteger("GlobalUnits", "Spatial", 0, links.MainIni, 0, 0), 207);
    EXPECT_EQ(IniFiles::ReadInteger("GlobalUnits", "Time", 0, links.MainIni, 0, 0), 501);
    // The whole sequence is compared, so a changed order fails as well as a missing or repeated
    // call.
    EXPECT_EQ(links.Calls, (Calls{"ApplyCalcCatalogue", "BuildResultRows", "FillRowLabels", "ShowSampleResults",
                                  "ShowStatistics", "SetStatusPanel 0 True", "SelectPolarPlotRows",
                                  "FillPolarPlotCaptions", "UpdatePolarStatistics"}));

    // Reopening selects "µrad" again, also after a reload of the settings.
    Setup::LoadUnitSettings(links.MainIni);
    UnitsDialog again;
    again.Load();
    EXPECT_EQ(again.RowAt(0).Combo.ListIndex, 6);
    EXPECT_EQ(again.Working(1).UnitId, 207);
}

TEST_F(DialogTest, UnitsDialogOkWithoutChangeWritesAllSixKeys) {
    UnitsDialog d;
    d.Load();
    // The ini file held only Area, so finding all six lines shows that OK writes the defaults too.
    // Area has no row in the dialog but must survive with its value.
    d.Click(UnitsDialog::OK);
    const std::string text = ReadFile(links.MainIni);
    for (const char* line : {"Spatial=102", "Position=202", "Power=302", "Time=502", "Intensity=406", "Area=604"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // Without samples and statistics the sample displays are left alone.
    EXPECT_EQ(links.Calls, (Calls{"ApplyCalcCatalogue", "BuildResultRows", "FillRowLabels", "SetStatusPanel 0 True",
                                  "SelectPolarPlotRows", "FillPolarPlotCaptions"}));
}

TEST_F(DialogTest, UnitsDialogCancelChangesNothing) {
    const std::string before = ReadFile(links.MainIni);
    // One element more than there are categories, because index 0 is not a category; the
    // comparison below starts at 1.
    UnitRecord saved[Units::kCategoryCount + 1];
    std::copy(std::begin(Units::GlobalUnits), std::end(Units::GlobalUnits), saved);
    UnitsDialog d;
    d.Load();
    // Entry 0 is selected in none of the rows after loading, so each of these choices is a real
    // change that Cancel has to drop.
    for (int row = 0; row < UnitsDialog::kRows; ++row) d.ChooseUnit(row, 0);
    d.Click(UnitsDialog::Cancel);
    EXPECT_TRUE(d.Closed());
    for (int n = 1; n <= Units::kCategoryCount; ++n) EXPECT_EQ(Units::GlobalUnits[n].UnitId, saved[n].UnitId);
    EXPECT_EQ(ReadFile(links.MainIni), before);
    // Cancel still makes this one call, which OK makes as well.
    EXPECT_EQ(links.Calls, Calls{"SetStatusPanel 0 True"});
}

TEST_F(DialogTest, UnitsDialogOkRefusedByTheLockActsAsCancel) {
    const std::string before = ReadFile(links.MainIni);
    // Installed before the click, because the prompt opens and closes inside Click.
    LockAndRefuseNextPrompt();
    UnitsDialog d;
    d.Load();
    d.ChooseUnit(0, 0);
    d.Click(UnitsDialog::OK);
    EXPECT_TRUE(d.Closed());
    // The choice reached only the working copy; 102 is the default from SetUp.
    EXPECT_EQ(Units::GlobalUnits[1].UnitId, 102);
    EXPECT_EQ(ReadFile(links.MainIni), before);
    EXPECT_EQ(links.Calls, Calls{"SetStatusPanel 0 True"});
}

TEST_F(DialogTest, UnitsDialogHelpAndIgnoredChoices) {
    UnitsDialog d;
    d.Load();
    d.Click(UnitsDialog::Help);
    EXPECT_EQ(ui.HelpTopics, std::vector<std::string>{"Units_Command.htm"});
    EXPECT_FALSE(d.Closed());
    d.ChooseUnit(2, 5);  // beyond the five Power rows
    // Positions run from 0 to 4 here, so both calls fall outside the list and the working unit
    // stays 302, the mW chosen on load.
    d.ChooseUnit(2, -1);
    EXPECT_EQ(d.Working(3).UnitId, 302);
    // A selected default record (id 0) has no entry and stays the default.
    UnitRecord none = Units::DefaultUnitRecord();
    Units::SetGlobalUnit(1, none);
    UnitsDialog withDefault;
    withDefault.Load();
    EXPECT_EQ(withDefault.RowAt(0).Combo.ListIndex, -1);
    EXPECT_EQ(withDefault.Working(1).UnitId, 0);
}

// --- scale factor and focal length ---

TEST_F(DialogTest, FrontEndItemsShowTheirLabelsUnitsAndRanges) {
    // The constructor without an argument takes its item from this global, so it is set first; 0
    // is the scale factor and 1 the focal length.
    gnFrontEndItem = 0;
    FrontEndDialog scale;
    scale.Load();
    EXPECT_EQ(scale.Caption(), "Scale Factor");
    EXPECT_EQ(scale.HelpContext(), 342);
    EXPECT_EQ(scale.UnitsLabel(), "");
    EXPECT_EQ(scale.ValueText(), "1.00000");
    EXPECT_EQ(scale.Directions(),
              "The Pixel sizes are multiplied by the Scale Factor to account for any magnification or reduction in "
              "the beam.");
    EXPECT_EQ(scale.Entry().Min(), 0.00001f);
    EXPECT_EQ(scale.Entry().Max(), 99999.0f);
    // One pair from one Load: the busy cursor is switched on and then off again.
    EXPECT_EQ(ui.BusyCalls, (std::vector<bool>{true, false}));

    // With a scale factor of 2 the focal length still shows in plain centimetres.
    links.Scale = 2.0f;
    // Writing the field of the double recomputes nothing; the unit table follows only after this
    // call.
    Setup::UpdateConversionFactors();
    gnFrontEndItem = 1;
    FrontEndDialog focal;
    focal.Load();
    EXPECT_EQ(focal.Caption(), "Focal Length");
    EXPECT_EQ(focal.HelpContext(), 344);
    EXPECT_EQ(focal.UnitsLabel(), "cm");
    // The focal length is 50000 in the base unit and a centimetre is 10000 of these, so 5.0000
    // shows. Had the scale of 2 leaked in, it would read 10.0000.
    EXPECT_EQ(focal.ValueText(), "5.0000");
    EXPECT_EQ(focal.Directions(),
              "Use the Focal Length parameter if a lens is being used with this camera to measure divergence.");
    // The range is kept in the base unit as well: 1 cm up to 10000 cm.
    EXPECT_EQ(focal.Entry().Min(), 10000.0f);
    EXPECT_EQ(focal.Entry().Max(), 100000000.0f);

    // No scale factor set: the table counts it as 1, and so does the dialog.
    links.Scale = 0.0f;
    Setup::UpdateConversionFactors();
    FrontEndDialog unscaled(1);
    unscaled.Load();
    EXPECT_EQ(unscaled.ValueText(), "5.0000");
}

TEST_F(DialogTest, FrontEndClampsWhenTheBoxLosesFocus) {
    FrontEndDialog d(0);
    d.Load();
    d.FocusValue();
    d.LeaveValue("0");
    // Leaving the box commits its text: 0 lies below the minimum and is raised to it without a
    // message.
    EXPECT_EQ(d.Entry().Value(), 0.00001f);
    EXPECT_EQ(d.ValueText(), "0.00001");
    d.FocusValue();
    d.LeaveValue("123456");
    EXPECT_EQ(d.Entry().Value(), 99999.0f);
    ui.ExpectBox("Please enter a valid value", "Parameter Error");
    d.FocusValue();
    d.LeaveValue("");
    // Refused text does not keep the earlier 99999 here: after the box the value is the minimum,
    // unlike a bare ValueEntry, which keeps its value.
    EXPECT_EQ(d.Entry().Value(), 0.00001f);
    int16_t key = 'x';
    d.KeyPress(key);
    EXPECT_EQ(key, 0);
}

TEST_F(DialogTest, FrontEndOkTakesTheTypedTextAndApplies) {
    // Given a start value so that the check for 3 shows OK writing to the current image as well as
    // to the link.
    links.Image.ScaleFactor = 1.0f;
    FrontEndDialog d(0);
    d.Load();
    d.FocusValue();
    // OK while the box still has the focus: the text is read and clamped first.
    d.Click(FrontEndDialog::OK, "3");
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(links.Scale, 3.0f);
    EXPECT_EQ(links.Image.ScaleFactor, 3.0f);
    // The base factor of 1 becomes 1 * 3, and mm becomes 0.001 * 3 = 0.003. The selected global
    // unit is refreshed along with the table.
    EXPECT_FLOAT_EQ(Units::UnitTable[1][1].FactorX, 3.0f) << "factors recomputed";
    EXPECT_FLOAT_EQ(Units::GlobalUnits[1].FactorX, 0.003f);
    // Samples is 0 and Stats is off, yet both sample displays are called; unlike the Units dialog,
    // this OK does not depend on them.
    EXPECT_EQ(links.Calls, (Calls{"SetScaleFactor", "ApplyCalcCatalogue", "ShowSampleResults",
                                  "UpdatePolarStatistics"}));

    links.Calls.clear();
    FrontEndDialog f(1);
    f.Load();
    f.FocusValue();
    f.Click(FrontEndDialog::OK, "0.5");  // 0.5 cm is below the 1 cm minimum
    // 0.5 cm is 5000 and is raised to 10000 before it is stored in the link and the image.
    EXPECT_EQ(links.Focal, 10000.0f);
    EXPECT_EQ(links.Image.FocalLength, 10000.0f);
    // 1000 / 10000 = 0.1. The scale factor is still 3 from the first half and does not enter this
    // angular factor.
    EXPECT_FLOAT_EQ(Units::UnitTable[1][8].FactorX, 0.1f);  // mrad = 1000 / F
}

TEST_F(DialogTest, FrontEndCancelHelpAndUnknownButtons) {
    FrontEndDialog d(0);
    d.Load();
    d.Click(FrontEndDialog::Help, d.ValueText());
    EXPECT_EQ(ui.HelpTopics, std::vector<std::string>{"Setup_Command.htm"});
    // An index without a meaning is traced under the caption and otherwise ignored, so the dialog
    // stays open.
    d.Click(3, d.ValueText());
    EXPECT_EQ(trace.Lines.back(), "Scale Factor: An Unprogrammed Command Button has been used!");
    EXPECT_FALSE(d.Closed());
    d.FocusValue();
    // Committed to the dialog's entry only; the link keeps 1 until OK, so Cancel has nothing to
    // undo.
    d.LeaveValue("7");
    d.Click(FrontEndDialog::Cancel, d.ValueText());
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(links.Scale, 1.0f);
    EXPECT_TRUE(links.Calls.empty());
}

TEST_F(DialogTest, FrontEndOkRefusedByTheLockChangesNothing) {
    LockAndRefuseNextPrompt();
    FrontEndDialog d(0);
    d.Load();
    d.FocusValue();
    d.Click(FrontEndDialog::OK, "4");
    EXPECT_TRUE(d.Closed());
    EXPECT_EQ(links.Scale, 1.0f);
    // The image starts zeroed and SetUp leaves this field alone, so 0 means it was never written.
    EXPECT_EQ(links.Image.ScaleFactor, 0.0f);
    EXPECT_TRUE(links.Calls.empty());
}

// --- tool tip and About ---

TEST_F(DialogTest, ToolTipTakesItsTextAndClosesAtTheFirstTick) {
    // Set before Load, which takes the text from this global.
    gsToolTipText = "Copied Results to Clipboard";
    ToolTip t;
    t.Load();
    EXPECT_EQ(t.Text(), "Copied Results to Clipboard");
    EXPECT_EQ(links.Calls, Calls{"RedrawResultsGrid"});
    EXPECT_EQ(ToolTip::kIntervalMs, 2000);
    EXPECT_FALSE(t.Closed());
    // The tick is called by hand, so the test does not wait out the interval; the first one closes
    // the tip.
    t.Tick();
    EXPECT_TRUE(t.Closed());
}

TEST(AboutBoxTexts, CaptionAndProjectLabel) {
    EXPECT_EQ(AboutBox::Caption(), "About Kestrova-USB");
    // The release is named " 32-bit" on every build, as the remote
    // identification names it.
    EXPECT_EQ(AboutBox::ProjectLabel(), "Kestrova-USB 32-bit 4.8.3");
    // The splash window writes each number with the blank of a positive one.
    EXPECT_EQ(AboutBox::SplashVersionLabel(), "Version:  4. 8. 3 ");
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(AboutBox::InformationLabel().rfind("Copyright", 0), 0u);
    EXPECT_FALSE(AboutBox::WarningText().empty());
}

}  // namespace
