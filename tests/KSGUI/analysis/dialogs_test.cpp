// The Calculations dialog and the Fault Actions dialog as presenters over
// the program's catalogue copy (from the real library) and fault-action
// table.
#include "AnalysisFixture.h"
#include "analysis/CalculationsDialog.h"
#include "analysis/FaultActions.h"
#include "analysis/FaultActionsDialog.h"
#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "core/PasswordDialog.h"
#include "core/Tools.h"
#include "core/Units.h"

namespace antest {
namespace {

using D = CalculationsDialog;

// Types a text into a box as the operator would and leaves it.
void Type(D& d, D::Box box, const std::string& text, bool leave = true) {
    // KeyPress refuses a key by setting it to 0. The ASSERT leaves this function only, so after a
    // refusal the calling test carries on with the box unchanged. The text is set in one go
    // afterwards, and leaving the box is what commits it to the record.
    for (char c : text) {
        // The cast through unsigned char keeps characters above 127 from becoming negative key
        // codes.
        int16_t key = int16_t(static_cast<unsigned char>(c));
        d.KeyPress(box, key);
        ASSERT_NE(key, 0) << "key refused: " << c;
    }
    d.SetBoxText(box, text);
    if (leave) d.LeaveBox(box);
}

// Works on two sets of records: Item gives the program's copy, which changes as soon as a box is
// left, and LibraryItem fetches the library's record, which shows whether the copy has been
// applied.
class CalculationsDialogTest : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        // This global outlives a dialog. Left over from another test, it would open the tree on
        // some other node than the first.
        gnLastCalcKey = 0;
        InitCatalogue();
    }
    void TearDown() override {
        // The modal view and the lock are globals as well and would otherwise reach into the next
        // test.
        frmPassword::SetModalView(nullptr);
        gbSettingsLocked = false;
        AnalysisTest::TearDown();
    }
    // Nodes count from 1, so 0 stands for a key that is not in the tree, as with hidden items.
    int NodeOf(int16_t key) const {
        for (int n = 1; n <= dialog.NodeCount(); ++n)
            if (dialog.NodeAt(n).Key == key) return n;
        return 0;
    }
    // Group nodes all have the key 0 and can be told apart only by their text.
    int NodeNamed(const std::string& group) const {
        for (int n = 1; n <= dialog.NodeCount(); ++n)
            if (dialog.NodeAt(n).Key == 0 && dialog.NodeAt(n).Text == group) return n;
        return 0;
    }
    // CalcIndexFromKey answers an unknown key with position 1, so a mistyped key here silently
    // reads the first item.
    CalcItem& Item(int16_t key) { return calcs::CalcCatalogue.Items[size_t(calcs::CalcIndexFromKey(key))]; }
    CalcItem LibraryItem(int16_t key) {
        CalcItem item{};
        calcHandler(gnCM_CALC_CONFIG, gnCONFIG_GET, key, &item);
        return item;
    }
    D dialog;
};

TEST_F(CalculationsDialogTest, TreeListsTheCatalogue) {
    dialog.Load();
    // Group 1 has no group name: its items stand at the top level.
    for (int n = 1; n <= 3; ++n) {
        // In group 1 node number, item number and catalogue position agree. Further down they
        // part, because group nodes are added and hidden items left out.
        EXPECT_EQ(dialog.NodeAt(n).Key, 256 + n);
        EXPECT_EQ(dialog.NodeAt(n).Parent, 0);
        EXPECT_EQ(dialog.NodeAt(n).Category, 1);
        EXPECT_EQ(dialog.NodeAt(n).Index, n);
    }
    EXPECT_EQ(dialog.NodeAt(2).Text, "Centroid (X,Y)R");
    const int ellipticity = NodeNamed("Ellipticity");
    ASSERT_GT(ellipticity, 0);
    EXPECT_EQ(dialog.NodeAt(ellipticity).Index, 0);
    // 1793 is 7 * 256 + 1, the first item of group 7. The children of a group follow its node
    // directly, so they can be reached by adding to its number.
    EXPECT_EQ(dialog.NodeAt(ellipticity + 1).Key, 1793);
    EXPECT_EQ(dialog.NodeAt(ellipticity + 1).Parent, ellipticity);
    EXPECT_EQ(dialog.NodeAt(ellipticity + 3).Parent, ellipticity);
    // Hidden items are not offered.
    EXPECT_EQ(NodeOf(2049), 0);
    EXPECT_EQ(NodeOf(2050), 0);
    const int fit = NodeNamed("Gaussian Fit");
    // Items 2049 and 2050 of group 8 are hidden, so the group's first child is its third item, 8 *
    // 256 + 3 = 2051.
    EXPECT_EQ(dialog.NodeAt(fit + 1).Key, 2051);
    // Check marks follow CalcOn; groups with a running child are expanded.
    EXPECT_TRUE(dialog.NodeAt(NodeOf(1026)).Checked);
    EXPECT_FALSE(dialog.NodeAt(NodeOf(1025)).Checked);
    EXPECT_TRUE(dialog.NodeAt(fit).Expanded);
    EXPECT_FALSE(dialog.NodeAt(ellipticity).Expanded);
    EXPECT_FALSE(dialog.LowerLevelHasCalcsOn(1)) << "an item has no children";
    EXPECT_EQ(dialog.IDToOutlineIndex(1794), ellipticity + 2);
    // Zero, negative and unknown keys give node 0 here, unlike CalcIndexFromKey, which falls back
    // to the first item.
    EXPECT_EQ(dialog.IDToOutlineIndex(0), 0);
    EXPECT_EQ(dialog.IDToOutlineIndex(-3), 0);
    EXPECT_EQ(dialog.IDToOutlineIndex(4097), 0);
    // With no remembered key the first node is selected.
    EXPECT_EQ(dialog.Selected(), 1);
    EXPECT_EQ(dialog.HelpContext(), 332);
}

TEST_F(CalculationsDialogTest, ReopensOnTheNodeSelectedAtClosing) {
    dialog.Load();
    const int last = dialog.NodeCount();
    dialog.SelectNode(last);
    dialog.Click(D::Cancel);
    EXPECT_TRUE(dialog.Closed());
    EXPECT_EQ(gnLastCalcKey, dialog.NodeAt(last).Key);
    D again;
    again.Load();
    EXPECT_EQ(again.Selected(), last);
    // A group node has the key 0, which is also the value for nothing remembered, so the dialog
    // that follows opens on its first node.
    again.SelectNode(NodeNamed("Flat Top"));
    again.Click(D::Cancel);
    EXPECT_EQ(gnLastCalcKey, 0);
    D third;
    third.Load();
    EXPECT_EQ(third.Selected(), 1);
}

TEST_F(CalculationsDialogTest, SwitchingShownItemsDrivesTheHiddenOnes) {
    dialog.Load();
    // These are the five shown items of group 8. The hidden 2049 and 2050 go off once the last of
    // them is off.
    for (int16_t key = 2051; key <= 2055; ++key) dialog.CheckNode(NodeOf(key), false);
    EXPECT_FALSE(calcs::IsCalcOn(calcs::CalcIndexFromKey(2049)));
    EXPECT_FALSE(calcs::IsCalcOn(calcs::CalcIndexFromKey(2050)));
    EXPECT_TRUE(dialog.Changed());
    // Checking a node also selects it. The item panel's box below therefore acts on 2055 without
    // another SelectNode.
    EXPECT_EQ(dialog.Selected(), NodeOf(2055));
    dialog.CheckCalcNameOn(true);  // the item panel's box of Roughness of Fit
    EXPECT_TRUE(calcs::IsCalcOn(calcs::CalcIndexFromKey(2049)));
    EXPECT_TRUE(calcs::IsCalcOn(calcs::CalcIndexFromKey(2050)));
    EXPECT_TRUE(dialog.NodeAt(NodeOf(2055)).Checked);
    // A group node's box switches nothing.
    dialog.CheckNode(NodeNamed("Ellipticity"), true);
    EXPECT_FALSE(calcs::IsCalcOn(calcs::CalcIndexFromKey(1793)));
}

TEST_F(CalculationsDialogTest, MinimumAboveMaximumIsRefusedWithTheRangeError) {
    dialog.Load();
    const int diam = NodeOf(1028);
    dialog.SelectNode(diam);
    ASSERT_TRUE(dialog.Shown().PassFailFrame);
    EXPECT_EQ(dialog.Shown().Limits[0].Label, "Range");
    // Both texts are in millimetres and the records in micrometres, so this makes a minimum of
    // 5000 against a maximum of 3000. Either box can be left like that; the pair is tested when
    // the node changes or OK is clicked.
    Type(dialog, D::TxtPFMin0, "5");
    Type(dialog, D::TxtPFMax0, "3");
    // The expected message and its answer are queued before the step that raises it, because the
    // call does not return until the message is answered.
    ui.Expect(D::kRangeError, Ports::vbOK, D::kRangeErrorTitle);
    dialog.SelectNode(1);
    EXPECT_EQ(dialog.Selected(), diam) << "back to the node";
    EXPECT_FALSE(dialog.Typed());
    // Mended, the change of node goes through.
    Type(dialog, D::TxtPFMax0, "6");
    dialog.SelectNode(1);
    EXPECT_EQ(dialog.Selected(), 1);
    EXPECT_FLOAT_EQ(Item(1028).PFMin[0], 5000.0f);
    EXPECT_FLOAT_EQ(Item(1028).PFMax[0], 6000.0f);

    // OK is refused the same way, and the dialog stays open.
    dialog.SelectNode(diam);
    // The maximum is still 6 from before, so a minimum of 7 breaks the range again.
    Type(dialog, D::TxtPFMin0, "7");
    ui.Expect(D::kRangeError, Ports::vbOK, D::kRangeErrorTitle);
    dialog.Click(D::OK);
    EXPECT_FALSE(dialog.Closed());
}

TEST_F(CalculationsDialogTest, PositionItemHasCentreAndRadius) {
    // The highest limit the radius may take, 5 mm, set before the dialog loads.
    Item(258).PFHigh[0] = 5000.0f;
    dialog.Load();
    dialog.SelectNode(NodeOf(258));
    const D::Panels& p = dialog.Shown();
    EXPECT_TRUE(p.PassFailFrame);
    EXPECT_EQ(p.MinCaption, "X");
    EXPECT_EQ(p.MaxCaption, "Y");
    EXPECT_EQ(p.Limits[0].Label, "Center");
    // A position uses the first row for the centre and the third for the radius, with the second
    // row hidden. The rows do not match the array positions: the box TxtPFMax2 edits PFMax[0], and
    // the first row edits PFCenterX and PFCenterY.
    EXPECT_FALSE(p.Limits[1].Visible);
    EXPECT_EQ(p.Limits[2].Label, "Maximum Radius from Center");
    EXPECT_EQ(p.Limits[2].Unit, "mm");
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMin0).Text, "1.785");
    EXPECT_FALSE(dialog.BoxAt(D::TxtPFMin2).Visible);
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMax2).Text, "1.000");
    // 9 mm would be 9000, which is above PFHigh[0], so 5000 is stored and the box is rewritten to
    // show the value really held.
    Type(dialog, D::TxtPFMax2, "9");
    EXPECT_FLOAT_EQ(Item(258).PFMax[0], 5000.0f) << "held to the highest limit";
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMax2).Text, "5.000");
    Type(dialog, D::TxtPFMin0, "-2.5");
    Type(dialog, D::TxtPFMax0, "99");
    EXPECT_FLOAT_EQ(Item(258).PFCenterX, -2500.0f);
    EXPECT_FLOAT_EQ(Item(258).PFCenterY, 99000.0f) << "the centre is not held to a range";
    dialog.SelectNode(1);
    EXPECT_EQ(dialog.Selected(), 1);
}

TEST_F(CalculationsDialogTest, PairRowsUseTheYFactorAndTripleRowsTheX) {
    // Raw micrometres. In pixels of 5 x 4 the Y factor is 1 / 4, so this reads 25.0.
    Item(1027).PFMax[1] = 100.0f;
    CalcItem& triple = Item(2817);
    triple.Unit = Units::UnitTable[1][6];  // pixels of 5 x 4 micrometres
    triple.PFMin[1] = triple.PFMin[2] = 20.0f;
    triple.PFMax[1] = triple.PFMax[2] = 40.0f;
    dialog.Load();
    dialog.SelectNode(NodeOf(1027));
    ASSERT_EQ(dialog.Shown().UnitsCombo.Items[5], "pixel");
    // The unit is chosen by its place in the list, counted from 0. ChooseUnit puts the unit into
    // the record and refills the boxes.
    dialog.ChooseUnit(5);
    EXPECT_EQ(Units::UnitName(Item(1027).Unit), "pixel");
    EXPECT_TRUE(dialog.Shown().Limits[1].Visible);
    EXPECT_FALSE(dialog.Shown().Limits[2].Visible);
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMax1).Text, "25.0") << "100 / 4";
    // Typing runs the conversion backwards with the factor of its row: 10 pixels in the second row
    // are 10 * 4 = 40, and 10 in the first row are 10 * 5 = 50.
    Type(dialog, D::TxtPFMin1, "10");
    EXPECT_FLOAT_EQ(Item(1027).PFMin[1], 40.0f);
    Type(dialog, D::TxtPFMin0, "10");
    EXPECT_FLOAT_EQ(Item(1027).PFMin[0], 50.0f);

    dialog.SelectNode(NodeOf(2817));
    EXPECT_TRUE(dialog.Shown().Limits[2].Visible);
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMin1).Text, "4.0") << "20 / 5";
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMax2).Text, "8.0");
    // The third row of a triple uses the X factor too, so 10 * 5 = 50 is stored.
    Type(dialog, D::TxtPFMax2, "10");
    EXPECT_FLOAT_EQ(Item(2817).PFMax[2], 50.0f);
}

TEST_F(CalculationsDialogTest, UnitsAndDecimalsFollowTheProgram) {
    dialog.Load();
    dialog.SelectNode(NodeOf(1028));
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMin0).Text, "2.000");
    EXPECT_EQ(dialog.Shown().Limits[0].Unit, "mm");
    // List place 1 is millimetres, which is UnitTable[1][2], and place 0 is micrometres. Changing
    // the unit changes the texts but not the stored 2000.
    EXPECT_EQ(dialog.Shown().UnitsCombo.ListIndex, 1);
    EXPECT_TRUE(dialog.Shown().UnitsCombo.Enabled);
    // Micrometres: one decimal.
    dialog.ChooseUnit(0);
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMin0).Text, "2000.0");
    EXPECT_EQ(dialog.Shown().Limits[0].Unit, "\xB5m");
    // The program changes the format of millimetres; the copy follows when
    // applied.
    dialog.ChooseUnit(1);
    // The record carries its own copy of the decimals, so the table change shows only after
    // ApplyCalcCatalogue has refreshed the unit and the node has been selected again to refill the
    // box.
    Units::UnitTable[1][2].Decimals = 2;
    calcs::ApplyCalcCatalogue();
    dialog.SelectNode(NodeOf(1028));
    EXPECT_EQ(dialog.BoxAt(D::TxtPFMin0).Text, "2.00");
    // A unit of its own is shown but cannot be changed.
    dialog.SelectNode(NodeOf(259));
    EXPECT_EQ(dialog.Shown().UnitsCombo.Items, std::vector<std::string>{"%"});
    EXPECT_FALSE(dialog.Shown().UnitsCombo.Enabled);
}

TEST_F(CalculationsDialogTest, FluenceOnAndOffChangesTheShownValue) {
    dialog.Load();
    // Fluence goes with position 7 of the catalogue. If the library listed its items differently,
    // the rest of this test would be looking at the wrong one.
    ASSERT_EQ(calcs::CalcCatalogue.Items[7].Key, 1025);
    dialog.SelectNode(NodeOf(1025));
    const D::Panels& p = dialog.Shown();
    EXPECT_TRUE(p.UseFluenceVisible);
    EXPECT_FALSE(p.UseFluence);
    EXPECT_EQ(p.ItemParam.Unit, "% Peak");
    EXPECT_EQ(dialog.BoxAt(D::TxtCalcParam).Text, "86.5");

    // Switching fluence on starts both the fluence value and the parameter at 0 instead of
    // converting the 86.5 shown before.
    dialog.CheckUseFluence(true);
    EXPECT_EQ(dialog.Shown().ItemParam.Label, "Power Density");
    EXPECT_EQ(dialog.Shown().ItemParam.Unit, " [W/cm\xB2]");
    EXPECT_EQ(dialog.BoxAt(D::TxtCalcParam).Text, "0");
    EXPECT_EQ(Item(1025).FluenceOn, 1);
    EXPECT_FLOAT_EQ(Item(1025).Param0.Value, 0.0f);
    // One typed number sets two fields: FluenceVal takes the 5 as it stands, and the parameter
    // takes it through its percent factor, 5 / 100 = 0.05.
    Type(dialog, D::TxtCalcParam, "5");
    EXPECT_DOUBLE_EQ(Item(1025).FluenceVal, 5.0);
    EXPECT_FLOAT_EQ(Item(1025).Param0.Value, 0.05f);
    EXPECT_EQ(dialog.BoxAt(D::TxtCalcParam).Text, "5");
    EXPECT_TRUE(dialog.Shown().UseFluence);

    // Switching off brings the parameter back to 0.865 and clears FluenceVal, so the 5 typed
    // meanwhile is gone.
    dialog.CheckUseFluence(false);
    EXPECT_EQ(dialog.BoxAt(D::TxtCalcParam).Text, "86.5");
    EXPECT_FLOAT_EQ(Item(1025).Param0.Value, 0.865f);
    EXPECT_DOUBLE_EQ(Item(1025).FluenceVal, 0.0);
    EXPECT_EQ(Item(1025).FluenceOn, 0);
    EXPECT_EQ(dialog.Shown().ItemParam.Unit, "% Peak");

    // The label depends on this flag at the moment fluence is switched on: "Power Density" while
    // it is true, "Fluence Value" when false.
    links.CW = false;
    dialog.CheckUseFluence(true);
    EXPECT_EQ(dialog.Shown().ItemParam.Label, "Fluence Value");
    // No other item offers fluence.
    dialog.SelectNode(NodeOf(1026));
    EXPECT_FALSE(dialog.Shown().UseFluenceVisible);
}

TEST_F(CalculationsDialogTest, GroupPanels) {
    dialog.Load();
    const int flat = NodeNamed("Flat Top");
    dialog.SelectNode(flat);
    const D::Panels& p = dialog.Shown();
    EXPECT_TRUE(p.GroupPanel);
    EXPECT_EQ(p.GroupNameText, "Flat Top");
    // A group with a parameter shows its name beside it. Ellipticity, further down, uses the
    // separate GroupName place instead.
    EXPECT_TRUE(p.GroupNameAtParams);
    EXPECT_EQ(p.GroupParams[0].Label, "Threshold");
    EXPECT_EQ(p.GroupParams[0].Unit, "% of Peak");
    EXPECT_FALSE(p.GroupParams[1].Visible);
    EXPECT_FALSE(p.ItemPanel);
    EXPECT_FALSE(p.PassFailFrame);
    EXPECT_EQ(dialog.BoxAt(D::TxtGroupParam0).Text, "14.0");
    // The percent factor applies to group parameters too, so 20 is stored as 20 / 100 = 0.2.
    Type(dialog, D::TxtGroupParam0, "20");
    EXPECT_FLOAT_EQ(calcs::CalcCatalogue.Groups[12].Param0.Value, 0.2f);
    EXPECT_TRUE(dialog.Changed());

    dialog.SelectNode(NodeNamed("Ellipticity"));
    EXPECT_TRUE(dialog.Shown().GroupName);
    EXPECT_FALSE(dialog.Shown().GroupNameAtParams);
    dialog.SelectNode(NodeOf(1794));
    EXPECT_TRUE(dialog.Shown().GroupPanel) << "an item of a named group shows its group";
    EXPECT_TRUE(dialog.Shown().ItemPanel);
    EXPECT_EQ(dialog.Shown().ItemName, "Angle");
    // The first node belongs to group 1, which has no name, so no group panel appears for it.
    dialog.SelectNode(1);
    EXPECT_FALSE(dialog.Shown().GroupPanel);
    EXPECT_TRUE(dialog.Shown().Iso);
    EXPECT_EQ(dialog.Shown().Format, "(X,Y)R");
}

TEST_F(CalculationsDialogTest, OkAppliesStoresAndRefreshes) {
    dialog.Load();
    dialog.SelectNode(NodeOf(1026));
    Type(dialog, D::TxtCalcParam, "50");
    // This also selects 1028, which is why the pass/fail switch on the next line goes to that item
    // and why its key is the one remembered at closing.
    dialog.CheckNode(NodeOf(1028), true);
    dialog.CheckPassFailOn(true);
    // Set directly and not through a dialog, to show that OK on this dialog writes the polarity to
    // the settings file as well.
    calcs::TtlPolarity = true;
    dialog.Click(D::OK);
    EXPECT_TRUE(dialog.Closed());
    EXPECT_EQ(gnLastCalcKey, 1028);
    // Read from the library, since the program's copy already had the value before OK and would
    // prove nothing.
    EXPECT_FLOAT_EQ(LibraryItem(1026).Param0.Value, 0.5f);
    EXPECT_NE(LibraryItem(1028).CalcOn, 0);
    EXPECT_NE(LibraryItem(1028).PFOn, 0);
    const std::string file = testfiles::Get(settings);
    EXPECT_NE(file.find("[Misc]\r\nLowOnPass=on\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("Param0Value=0.5"), std::string::npos);
    EXPECT_TRUE(links.Has("PolarPlotTarget"));
    EXPECT_TRUE(links.Has("ResetSampleBuffer"));
    EXPECT_TRUE(links.Has("OnResizeSession"));
    bool rowShown = false;
    // rfind with position 0 tests whether the label starts with this text, so whatever follows it
    // in the row does not matter.
    for (const auto& r : Results::Rows()) rowShown = rowShown || r.Label.rfind("d4 Sigma Diam", 0) == 0;
    EXPECT_TRUE(rowShown) << "the grid follows the selection";
}

TEST_F(CalculationsDialogTest, OkAsksForTheBufferToBeResetOnlyAfterAChange) {
    dialog.Load();
    dialog.Click(D::OK);
    EXPECT_FALSE(links.Has("ResetSampleBuffer"));
}

// Boxes left as shown commit nothing, on leaving them and at OK: their
// texts, read back, would round the values they came from and count as a
// change.
TEST_F(CalculationsDialogTest, UntouchedBoxesKeepTheirExactValues) {
    Item(1026).Param0.Value = 0.4567f;
    // A minimum of 10 under a maximum of 100.123 lets the range check at OK pass.
    Item(1027).PFMin[1] = 10.0f;
    Item(1027).PFMax[1] = 100.123f;
    dialog.Load();
    dialog.SelectNode(NodeOf(1026));
    const std::string shown = dialog.BoxAt(D::TxtCalcParam).Text;
    // If the shown text read back to exactly the same value, an unwanted commit would go
    // unnoticed, so this makes sure that it does not.
    ASSERT_NE(Units::ParseValueX(shown, Item(1026).Param0.Unit), 0.4567f) << shown;
    Type(dialog, D::TxtCalcParam, shown);
    // EXPECT_EQ on purpose: EXPECT_FLOAT_EQ allows a few units in the last place and could hide a
    // rewritten value.
    EXPECT_EQ(Item(1026).Param0.Value, 0.4567f) << "left as shown";
    dialog.SelectNode(NodeOf(1027));
    // This box is filled but not left, so it is still pending when OK is clicked. OK has to treat
    // it as LeaveBox does and commit nothing.
    dialog.SetBoxText(D::TxtPFMax1, dialog.BoxAt(D::TxtPFMax1).Text);
    dialog.Click(D::OK);
    EXPECT_TRUE(dialog.Closed());
    EXPECT_EQ(LibraryItem(1026).Param0.Value, 0.4567f);
    EXPECT_EQ(LibraryItem(1027).PFMax[1], 100.123f);
    EXPECT_FALSE(links.Has("ResetSampleBuffer")) << "nothing changed";
}

TEST_F(CalculationsDialogTest, CancelRestoresWhatTheSettingsFileHolds) {
    dialog.Load();
    dialog.SelectNode(NodeOf(1026));
    Type(dialog, D::TxtCalcParam, "50");
    // Writes 0.5 to the settings file, which makes it the value Cancel has to return to below, not
    // the 0.865 the item began with.
    dialog.Click(D::OK);
    D second;
    second.Load();
    second.SelectNode(NodeOf(1026));
    Type(second, D::TxtCalcParam, "30");
    second.CheckNode(NodeOf(1025), true);
    second.SelectNode(NodeOf(258));
    second.CheckPassFailOn(true);
    Type(second, D::TxtPFMax2, "2");
    // The edits above are already in the program's copy, because leaving a box and checking a node
    // take effect there at once. Cancel therefore has to bring back the stored state, including
    // the switches and the radius of 1000.
    second.Click(D::Cancel);
    EXPECT_TRUE(second.Closed());
    EXPECT_FLOAT_EQ(Item(1026).Param0.Value, 0.5f);
    EXPECT_FALSE(calcs::IsCalcOn(calcs::CalcIndexFromKey(1025)));
    EXPECT_EQ(Item(258).PFOn, 0);
    EXPECT_FLOAT_EQ(Item(258).PFMax[0], 1000.0f);
}

TEST_F(CalculationsDialogTest, RefusedPasswordActsAsCancel) {
    gbSettingsLocked = true;
    gsSettingsPassword = Tools::MakeStoredPassword("SECRET");
    dialog.Load();
    dialog.SelectNode(NodeOf(1026));
    Type(dialog, D::TxtCalcParam, "50");
    // The view stands in for the operator. It runs while OK waits for the password and cancels the
    // prompt.
    frmPassword::SetModalView([](PasswordDialog& d) { d.Click(PasswordDialog::Cancel); });
    dialog.Click(D::OK);
    EXPECT_TRUE(dialog.Closed());
    EXPECT_FLOAT_EQ(Item(1026).Param0.Value, 0.865f);
    EXPECT_FLOAT_EQ(LibraryItem(1026).Param0.Value, 0.865f);
    // The refusal comes before anything is written, so not even the polarity line is in the file.
    EXPECT_EQ(testfiles::Get(settings).find("LowOnPass"), std::string::npos);

    // The right password lets OK through.
    D again;
    again.Load();
    // No node is selected first: the refused dialog remembered key 1026 when it closed, so this
    // one opens on that item and the box is its parameter.
    Type(again, D::TxtCalcParam, "50");
    frmPassword::SetModalView([](PasswordDialog& d) {
        // The password goes in one key at a time, as KeyPress is the way its dialog receives text.
        for (char c : std::string("SECRET")) {
            int16_t key = c;
            d.KeyPress(key);
        }
        d.Click(PasswordDialog::OK);
    });
    ui.Expect("Configuration changes accepted.", Ports::vbOK, "Password Accepted");
    again.Click(D::OK);
    EXPECT_FLOAT_EQ(LibraryItem(1026).Param0.Value, 0.5f);
}

TEST_F(CalculationsDialogTest, HelpAndFaultActionsKeepTheDialogOpen) {
    dialog.Load();
    int opened = 0;
    // The button only calls this hook, so whoever shows the dialog decides what opens.
    dialog.OnFaultActions = [&] { ++opened; };
    dialog.Click(D::FaultActions);
    dialog.Click(D::Help);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ui.Help, std::vector<std::string>{"Calculations_Command.htm"});
    EXPECT_FALSE(dialog.Closed());
}

TEST_F(CalculationsDialogTest, KeysFollowTheBoxUnit) {
    dialog.Load();
    dialog.SelectNode(NodeOf(1028));
    int16_t letter = 'a';
    dialog.KeyPress(D::TxtPFMin0, letter);
    EXPECT_EQ(letter, 0);
    EXPECT_EQ(ui.Beeps, 1);
    // A refused key still marks the box as typed in.
    EXPECT_TRUE(dialog.Typed());
    // The decimal point passes because millimetres are shown with decimals.
    int16_t point = '.';
    dialog.KeyPress(D::TxtPFMin0, point);
    EXPECT_EQ(point, '.');
}

TEST(CalculationsText, ParameterAndLimitsAreHeldToTheirRanges) {
    CalcParam block{};
    block.Min = 0.0f;
    block.Max = 1.0f;
    block.Value = 0.5f;
    block.Unit.FactorX = block.Unit.FactorY = 100.0f;
    block.Unit.Digits = 5;
    block.Unit.Decimals = 1;
    const Units::Bounds range{block.Min, block.Max};
    // The result tells whether the stored value changed: 86.5 / 100 replaces 0.5 by 0.865, and the
    // same text a second time returns false.
    EXPECT_TRUE(Units::SetTypedValue("86.5", block.Unit, Units::Factor::X, range, block.Value));
    EXPECT_FLOAT_EQ(block.Value, 0.865f);
    EXPECT_FALSE(Units::SetTypedValue("86.5", block.Unit, Units::Factor::X, range, block.Value));
    // 250 / 100 = 2.5 is above the range, so 1 is stored. That still counts as a change from
    // 0.865.
    EXPECT_TRUE(Units::SetTypedValue("250", block.Unit, Units::Factor::X, range, block.Value));
    EXPECT_FLOAT_EQ(block.Value, 1.0f);
    UnitRecord unit = block.Unit;
    unit.FactorY = 50.0f;
    float target = 0;
    // Here the Y factor divides, 10 / 50 = 0.2. The X factor would have given 0.1.
    EXPECT_TRUE(Units::SetTypedValue("10", unit, Units::Factor::Y, Units::Bounds{0, 1}, target));
    EXPECT_FLOAT_EQ(target, 0.2f);
    // -10 / 100 = -0.1 is below the range and is held to 0.
    EXPECT_TRUE(Units::SetTypedValue("-10", unit, Units::Factor::X, Units::Bounds{0, 1}, target));
    EXPECT_FLOAT_EQ(target, 0.0f);
}

// ---- Fault Actions dialog ------------------------------------------------------

class FaultActionsDialogTest : public AnalysisTest {
protected:
    void TearDown() override {
        frmPassword::SetModalView(nullptr);
        gbSettingsLocked = false;
        AnalysisTest::TearDown();
    }
    // Reads the entry before writing it back, so that its other fields stay as they are.
    void Set(calcs::FaultActionIndex n, bool on) {
        calcs::FaultActionItem item;
        calcs::GetFaultAction(item, n);
        item.Value = on;
        calcs::SetFaultAction(item, n);
    }
    FaultActionsDialog dialog;
};

TEST_F(FaultActionsDialogTest, RowsAreBuiltFromTheTable) {
    Set(calcs::SaveImage, true);
    dialog.Load(15);
    std::vector<std::string> rows;
    std::vector<int> tops;
    // The check boxes are collected before the option buttons, so "Save" and "Discard" come last
    // in the list although their tops, 2490 and 2865, lie between "Image" and "TTL Pulse".
    for (const auto* list : {&dialog.CheckBoxes(), &dialog.OptionButtons()})
        for (const auto& c : *list) rows.push_back(c.Caption), tops.push_back(c.Top);
    EXPECT_EQ(rows, (std::vector<std::string>{"Beep", "Stop", "Reverse Background Color", "Image", "TTL Pulse", "Save",
                                              "Discard"}));
    EXPECT_EQ(tops, (std::vector<int>{990, 1365, 1740, 2115, 3240, 2490, 2865}));
    // A tag is the entry's place in the fault-action table, not in its own list of controls.
    // "Save" is option 0 with tag 4, and "TTL Pulse" is check box 4 with tag 6.
    EXPECT_EQ(dialog.OptionButtons()[0].Tag, 4);
    EXPECT_EQ(dialog.CheckBoxes()[4].Tag, 6);
    EXPECT_EQ(dialog.CheckBoxes()[4].TabIndex, dialog.CheckBoxes()[0].TabIndex + 6);
    // At 15 twips per pixel a row is 25 * 15 = 375 high, so seven rows from 990 end at 3615. The
    // buttons stand two and a half rows lower, 3615 + 375 + 375 + 187, with the half row cut to a
    // whole number.
    EXPECT_EQ(dialog.FrameTop(), 3615);
    EXPECT_EQ(dialog.ButtonsTop(), 4552);
    EXPECT_EQ(dialog.FormHeight(), 5351);
    EXPECT_TRUE(dialog.Ready());
    EXPECT_EQ(dialog.HelpContext(), 334);
    // "Image" is off: its options are shown disabled, with their selection.
    EXPECT_TRUE(dialog.OptionButtons()[0].Value);
    EXPECT_FALSE(dialog.OptionButtons()[0].Enabled);
    EXPECT_FALSE(dialog.OptionButtons()[1].Enabled);
    EXPECT_FALSE(dialog.TtlEnabled());
}

TEST_F(FaultActionsDialogTest, LayoutFollowsTheScreensTwipsPerPixel) {
    dialog.Load(12);
    // At 12 twips per pixel a row is 25 * 12 = 300 high, while the start at 990 does not scale.
    EXPECT_EQ(dialog.CheckBoxes()[1].Top, 1290);
    EXPECT_EQ(dialog.FrameTop(), 990 + 7 * 300);
    EXPECT_EQ(dialog.ButtonsTop(), 3090 + 300 + 300 + 150);
    EXPECT_EQ(dialog.FormHeight(), 3840 + 330 + 375);
}

TEST_F(FaultActionsDialogTest, ImageEnablesItsOptionsAndTheyExcludeEachOther) {
    dialog.Load();
    // ClickCheck and ClickOption take the position in the dialog's own lists, whereas Working
    // takes the index of the fault-action table.
    dialog.ClickCheck(3, true);  // Image
    EXPECT_TRUE(dialog.Working(calcs::Image).Value);
    EXPECT_TRUE(dialog.OptionButtons()[0].Enabled);
    EXPECT_TRUE(dialog.OptionButtons()[1].Enabled);
    dialog.ClickOption(0);  // Save
    EXPECT_TRUE(dialog.Working(calcs::SaveImage).Value);
    dialog.ClickOption(1);  // Discard
    EXPECT_FALSE(dialog.Working(calcs::SaveImage).Value);
    EXPECT_TRUE(dialog.Working(calcs::DiscardImage).Value);
    EXPECT_FALSE(dialog.OptionButtons()[0].Value);
    dialog.ClickCheck(3, false);
    EXPECT_FALSE(dialog.OptionButtons()[1].Enabled);
    EXPECT_TRUE(dialog.OptionButtons()[1].Value) << "the selection is kept while disabled";
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::Image)) << "only the copy changes";
}

TEST_F(FaultActionsDialogTest, PolarityIsStoredEvenWhileTtlPulseIsOff) {
    calcs::TtlPolarity = true;
    dialog.Load();
    EXPECT_TRUE(dialog.TtlHigh());
    EXPECT_FALSE(dialog.TtlEnabled());
    dialog.ClickCheck(4, true);
    EXPECT_TRUE(dialog.TtlEnabled());
    dialog.ClickCheck(4, false);
    EXPECT_FALSE(dialog.TtlEnabled());
    // Chosen while "TTL Pulse" is off and the choice disabled. OK must take it over all the same,
    // turning the polarity from true to false.
    dialog.ChooseTtl(false);
    dialog.Click(FaultActionsDialog::OK);
    EXPECT_TRUE(dialog.Closed());
    EXPECT_FALSE(calcs::TtlPolarity);
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::TTL));
    // Stored at once: the dialog also opens from the menu, where no
    // Calculations OK follows to store the polarity.
    EXPECT_NE(testfiles::Get(settings).find("[Misc]\r\nLowOnPass=off\r\n"), std::string::npos);
    FaultActionsDialog high;
    high.Load();
    high.ChooseTtl(true);
    high.Click(FaultActionsDialog::OK);
    EXPECT_NE(testfiles::Get(settings).find("[Misc]\r\nLowOnPass=on\r\n"), std::string::npos);
}

TEST_F(FaultActionsDialogTest, OkWritesTheSectionInKeyOrder) {
    // Starting from an empty file lets the whole text be compared, so an extra key or section
    // would show.
    testfiles::Put(settings, "");
    dialog.Load();
    dialog.ClickCheck(0, true);   // Beep
    dialog.ClickCheck(3, true);   // Image
    dialog.ClickOption(1);        // Discard
    dialog.ClickCheck(4, true);   // TTL Pulse
    dialog.Click(FaultActionsDialog::OK);
    // The keys are not in table order: TTL is written before the image entries although its table
    // index is the highest of the seven rows.
    EXPECT_EQ(testfiles::Get(settings),
              "[FaultAction]\r\nBeep=on\r\nStop=off\r\nColorChange=off\r\nTTL=on\r\nImage=on\r\nSaveImage=off\r\n"
              "DiscardImage=on\r\n\r\n[Misc]\r\nLowOnPass=off\r\n");
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::DiscardImage));
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::Beep));
}

TEST_F(FaultActionsDialogTest, CancelAndARefusedPasswordChangeNothing) {
    testfiles::Put(settings, "");
    calcs::TtlPolarity = true;
    // The first pass cancels with the settings unlocked. The second clicks OK with them locked,
    // and this test gives no password, so both have to leave the table, the polarity and the file
    // untouched.
    for (bool locked : {false, true}) {
        gbSettingsLocked = locked;
        FaultActionsDialog d;
        d.Load();
        d.ClickCheck(1, true);
        d.ChooseTtl(false);
        d.Click(locked ? FaultActionsDialog::OK : FaultActionsDialog::Cancel);
        EXPECT_TRUE(d.Closed());
        EXPECT_FALSE(calcs::IsFaultActionOn(calcs::Stop));
        EXPECT_TRUE(calcs::TtlPolarity);
    }
    EXPECT_EQ(testfiles::Get(settings), "");
}

TEST_F(FaultActionsDialogTest, ClicksBeforeTheRowsAreReadyChangeNoRecord) {
    // Not loaded on purpose. The lists of controls have no rows yet, so a click must be ignored
    // and not looked up, while Help works without them.
    FaultActionsDialog d;
    d.ClickCheck(0, true);
    d.ClickOption(0);
    d.Click(FaultActionsDialog::Help);
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::Beep));
    EXPECT_EQ(ui.Help, std::vector<std::string>{"Fault_Actions_Command.htm"});
    EXPECT_FALSE(d.Closed());
}

}  // namespace
}  // namespace antest
