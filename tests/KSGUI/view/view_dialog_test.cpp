// The View dialog's presenter over the real display and calculations
// libraries: working and saved copies, OK, Cancel and the lock, spin steps
// and the spin timer, the frames' places, and every tab's lists, enabling,
// commits and clamps.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "KSGUI/view/ViewFixture.h"
#include "analysis/calcs.h"
#include "core/Brixel.h"
#include "core/PasswordDialog.h"
#include "core/Tools.h"
#include "core/Trace.h"
#include "core/Units.h"
#include "capture/Capture.h"
#include "mainwin/Menus.h"
#include "mainwin/ToolBar.h"
#include "view/ViewDialog.h"

namespace test {
namespace {

using View::ViewDialog;

// Each test drives the dialog by calling its event handlers directly, then reads the result from
// three places: the global View records, the trace lines and the dialog's own lists and boxes. The
// dialog and the records are shared between tests, so SetUp loads the settings anew and TearDown
// removes the hooks a test may have left.
class ViewDialogTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be tested here before going on.
        if (HasFatalFailure()) return;
        PrintScreen::LoadViewSettings(root_ + "/none.ini");
        PrintScreen::SendViewSettings();
        // The calculations are initialised from the path the base fixture left; only afterwards is
        // the path turned to stored.ini, the file Stored() looks for.
        ASSERT_EQ(calcs::CalcsInit(Brixel::gsMainIniPath), 0);
        // Micrometres as the position unit: values show as they are held.
        UnitRecord micrometres = Units::UnitTable[Units::Position][1];
        Units::SetGlobalUnit(Units::Position, micrometres);
        Brixel::gsMainIniPath = root_ + "/stored.ini";
        // The sink holds this fixture's pointer, so TearDown must take it out before the fixture
        // is gone.
        View::SetTraceSink([this](std::string_view line) { trace_.emplace_back(line); });
        Ui.Allow("Please enter a valid value");
    }
    void TearDown() override {
        // Several tests end with the dialog still open; without this the next test would start on
        // a loaded dialog.
        if (dialog.Loaded()) dialog.Unload();
        // The listener, the spin clock and the password view may hold references to locals of a
        // test that has already returned, so all three are cleared here.
        dialog.SetListener(nullptr);
        View::SetTraceSink(nullptr);
        Globals::SetSpinClock(nullptr);
        gbSettingsLocked = false;
        frmPassword::SetModalView(nullptr);
        ViewFixture::TearDown();
    }
    // The tab is handed over through the global, so it has to be set before Load.
    void Open(int16_t tab) {
        View::ViewDialogTab = tab;
        dialog.Load();
    }
    // Typed into a box that then loses the focus.
    void Type(int box, const std::string& text) {
        // The order copies a real loss of focus: the text arrives while the box has the focus, and
        // the handler runs when the focus is already elsewhere.
        dialog.SetFocusedBox(box);
        dialog.SetValueText(box, text);
        dialog.SetFocusedBox(-1);
        dialog.txtValue_LostFocus(box);
    }
    // Counts lines that contain the part, each line once however often it occurs there. "Set
    // Profile" does not match "Set Reference Profile" or "Set Fit Profile", so the tabs can be
    // told apart.
    int TraceCount(const std::string& part) const {
        int n = 0;
        for (const std::string& line : trace_) n += line.find(part) != std::string::npos;
        return n;
    }
    bool Stored() const { return std::filesystem::exists(Brixel::gsMainIniPath); }
    float Width() const { return Image::CurrentImage.SizeX; }
    float PixelWidth() const { return Image::CurrentImage.PixelWidth; }

    ViewDialog& dialog = View::frmView();
    std::vector<std::string> trace_;
};

template <typename Record>
bool Same(const Record& a, const Record& b) {
    // Compares raw bytes, padding included, and floats by their bits. It suits a record that was
    // saved and restored whole, not one rebuilt field by field.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// What the operator sets of an aperture (the display library keeps its own
// limits in the rest).
bool SameAperture(const ApertureSpec& a, const ApertureSpec& b) {
    // Position, angle and limits are left out; the sizes must match exactly, with no tolerance.
    return a.On == b.On && a.Shape == b.Shape && a.Color == b.Color && a.PosTrack == b.PosTrack &&
           a.ShapeBlock.Width == b.ShapeBlock.Width && a.ShapeBlock.Height == b.ShapeBlock.Height;
}

// ---------------------------------------------------------------- the frame

TEST_F(ViewDialogTest, EveryTabHasItsTitleAndHelpAndCancelWithoutChangeWritesNothing) {
    const struct {
        int16_t Tab;
        const char* Title;
        int Help;
        const char* SetWrapperTrace;
    } tabs[] = {
        {0, "Plot Type", 317, "Set Plot"},
        {1, "Crosshair", 318, "Set Xhair"},
        {2, "Profiles", 319, "Set Profile"},
        {3, "Reference Profiles", 320, "Set Reference Profile"},
        {4, "Fit Profiles", 321, "Set Fit Profile"},
        {5, "Apertures", 335, "Set Aperture"},
        {6, "Reference Position", 336, "Set Reference Position"},
        {7, "Inclusion Area", 340, "Set Inclusion Area"},
    };
    for (const auto& t : tabs) {
        // The copies are taken anew for each tab, so a change left behind by one tab shows up in
        // that tab's own round.
        const CrosshairSpec crosshair = View::Crosshair;
        ApertureSpec aperture{};
        View::GetApertureConfig(aperture);
        const RefPointSpec reference = View::RefPoint;
        Open(t.Tab);
        EXPECT_EQ(dialog.Title(), t.Title);
        EXPECT_EQ(dialog.HelpContext(), t.Help);
        EXPECT_TRUE(Globals::SpinTimerEnabled());
        // Cleared after Open, so that only what Cancel applies is counted.
        trace_.clear();
        EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::Cancel));
        EXPECT_EQ(TraceCount(t.SetWrapperTrace), 1) << t.Title << ": the record is applied again";
        EXPECT_FALSE(Globals::SpinTimerEnabled());
        EXPECT_FALSE(dialog.Loaded());
        EXPECT_TRUE(Same(View::Crosshair, crosshair));
        EXPECT_TRUE(SameAperture(View::Aperture, aperture));
        EXPECT_TRUE(Same(View::RefPoint, reference));
    }
    // Checked once after all eight tabs: one Cancel that stored anything would have left the file.
    EXPECT_FALSE(Stored());
}

TEST_F(ViewDialogTest, EnterAppliesTheTypedValueBeforeOkStoresAllSections) {
    Open(View::CrosshairTab);
    dialog.SetFocusedBox(0);
    // The text is set without calling the LostFocus handler, so OK itself has to commit it.
    dialog.SetValueText(0, "2000");
    // Enter presses OK with the box still in focus.
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::OK));
    // A typed position goes to both the fixed and the current coordinate; 2000 must be found in
    // each.
    EXPECT_EQ(View::Crosshair.FixedPosX, 2000.0f);
    EXPECT_EQ(View::Crosshair.X, 2000.0f);
    ASSERT_TRUE(Stored());
    const std::string text = ReadFile(Brixel::gsMainIniPath);
    // OK on the Crosshair tab writes the sections of the other tabs too, so the whole list is
    // looked for and not just [Crosshair].
    for (const char* section : {"Plot", "Crosshair", "Profile", "FitProfile", "RefProfile", "Aperture", "AperCircle",
                                "AperSquare", "AperRectangle", "AperEllipse", "Inclusion", "InclRectangle",
                                "ReferencePoint"})
        EXPECT_NE(text.find(std::string("[") + section + "]"), std::string::npos) << section;
    EXPECT_NE(text.find("FixedPosX=2000"), std::string::npos);
}

TEST_F(ViewDialogTest, EscapeAppliesTheTypedValueThenRestores) {
    const CrosshairSpec before = View::Crosshair;
    Open(View::CrosshairTab);
    // Cleared after loading, so the two lines expected below both come from Cancel.
    trace_.clear();
    dialog.SetFocusedBox(1);
    dialog.SetValueText(1, "1500");
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::Cancel));
    EXPECT_EQ(TraceCount("Set Xhair"), 2) << "the typed value, then the saved record";
    // The bytes must match the copy made before Open, so nothing of the 1500 may stay in any
    // field.
    EXPECT_TRUE(Same(View::Crosshair, before));
    EXPECT_FALSE(Stored());
}

TEST_F(ViewDialogTest, ARefusedPasswordActsAsCancel) {
    int asked = 0;
    // Stands in for the operator at the password prompt: it counts the request and presses Cancel
    // at once.
    frmPassword::SetModalView([&](PasswordDialog& d) {
        ++asked;
        d.Click(PasswordDialog::Cancel);
    });
    gbSettingsLocked = true;
    ApertureSpec before{};
    View::GetApertureConfig(before);
    Open(View::ApertureTab);
    dialog.cboAttrib_Click(0, View::Blue);
    ASSERT_EQ(View::Aperture.Color, View::Blue) << "applied at once";
    // The click still returns true because the dialog closes; only the changes are lost.
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::OK));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(SameAperture(View::Aperture, before));
    EXPECT_FALSE(Stored());
}

TEST_F(ViewDialogTest, AFailedStoreIsToldAndTheChangesStay) {
    // The folder does not exist, so the settings file cannot be created and the store must fail.
    Brixel::gsMainIniPath = root_ + "/no/such/folder/ovtwin.ini";
    Open(View::ProfileTab);
    dialog.cboAttrib_Click(0, View::Red);
    Ui.Expect("could not be stored in the settings file " + Brixel::gsMainIniPath);
    // A failed store neither keeps the dialog open nor takes the change back: the click returns
    // true and the colour stays red in memory.
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::OK));
    EXPECT_EQ(View::Profile.Color, View::Red);
}

TEST_F(ViewDialogTest, HelpShowsTheViewMenuPageAndStaysOpen) {
    Open(View::PlotTab);
    // The result of a click tells whether it closed the dialog: true for OK and Cancel in the
    // other tests, false here.
    EXPECT_FALSE(dialog.cmdCommand_Click(ViewDialog::Help));
    ASSERT_EQ(Ui.HelpTopics.size(), 1u);
    EXPECT_EQ(Ui.HelpTopics[0], "View_Menu.htm");
    EXPECT_TRUE(dialog.Loaded());
}

TEST_F(ViewDialogTest, QuickSpinClicksAccelerateAndTheTimerRefreshesOnItsThirdTick) {
    using namespace std::chrono;
    // The spin clock reads this variable, so time moves only when tick() advances it and the test
    // does not depend on real time.
    steady_clock::time_point now{};
    Globals::SetSpinClock([&] { return now; });
    View::Crosshair.FixedPosX = View::Crosshair.X = 1000;
    Open(View::CrosshairTab);
    int refreshes = 0;
    dialog.SetListener([&] { ++refreshes; });
    // One tick moves the clock by exactly one timer interval and then polls, so each poll finds
    // one interval gone by.
    auto tick = [&] {
        now += milliseconds(Globals::kSpinTimerIntervalMs);
        return Globals::PollSpinTimer();
    };
    // Thirty idle ticks put a pause before the first click, which must then move by a single step.
    for (int i = 0; i < 30; ++i) tick();
    UnitRecord unit{};
    Units::GetGlobalUnit(Units::Position, unit);
    const float step = Globals::UnitStep(unit);
    float last = dialog.Working().Crosshair.FixedPosX;
    // With just one tick between clicks the steps grow: click k moves k steps, so five clicks move
    // 1 + 2 + 3 + 4 + 5 = 15 steps from 1000.
    for (int k = 1; k <= 5; ++k) {
        dialog.spnValue_Change(0, 1);
        const float moved = dialog.Working().Crosshair.FixedPosX - last;
        EXPECT_NEAR(moved, float(k) * step, 1e-3f) << "click " << k;
        last = dialog.Working().Crosshair.FixedPosX;
        tick();
    }
    EXPECT_EQ(View::Crosshair.X, last) << "each step is applied";
    // The loop already ticked once after the fifth click, so the next two ticks are the second and
    // the third, and only the third may refresh.
    refreshes = 0;
    tick();
    EXPECT_EQ(refreshes, 0);
    tick();
    EXPECT_EQ(refreshes, 1) << "third tick after the last step";
    // Forty more ticks must bring no second refresh, and they are also the pause after which the
    // next click is a single step again.
    for (int i = 0; i < 40; ++i) tick();
    EXPECT_EQ(refreshes, 1);
    EXPECT_LE(Globals::gnSpinTicks, 101);
    dialog.spnValue_Change(0, 1);
    EXPECT_NEAR(dialog.Working().Crosshair.FixedPosX - last, step, 1e-3f) << "after a pause, one step again";
}

TEST_F(ViewDialogTest, ContourTo3DMakesTheDialogTallerAndPlacesItAgain) {
    View::Plot.Type = kPlotContour;
    Open(View::PlotTab);
    // Frame places are in twips. A contour plot shows no settings frame, so the attribute frame
    // takes the first place, 480.
    EXPECT_EQ(dialog.AttribFrame().Top, 480);
    EXPECT_FALSE(dialog.SettingsFrame(0).Visible);
    const int height = dialog.DialogHeight();
    const int placed = dialog.PlaceCount();
    const int twips = Ports::System().TwipsPerPixelY();
    // Button places are in pixels: the lower edge of the last frame divided by the twips per
    // pixel, plus a gap of 12.
    EXPECT_EQ(dialog.ButtonTop(), (480 + ViewDialog::kFrameHeight) / twips + 12);
    dialog.cboType_Click(kPlotThreeD);
    EXPECT_EQ(View::Plot.Type, kPlotThreeD);
    // Two settings frames now stand at 480 and 2280, 1800 apart, which pushes the attribute frame
    // to 4080. The dialog grows by those 3600 twips; at 15 twips per pixel, for example, that is
    // 240 pixels.
    EXPECT_EQ(dialog.SettingsFrame(0).Top, 480);
    EXPECT_EQ(dialog.SettingsFrame(1).Top, 2280);
    EXPECT_EQ(dialog.AttribFrame().Top, 4080);
    EXPECT_EQ(dialog.DialogHeight() - height, (4080 - 480) / twips);
    // The change of size must place the dialog once, not once for each frame that moves.
    EXPECT_EQ(dialog.PlaceCount(), placed + 1);
    EXPECT_EQ(dialog.SettingsFrame(1).Caption, "Zerudeg Angle");
}

TEST_F(ViewDialogTest, MenusAndTheRotateButtonOpenTheirTabs) {
    std::vector<int16_t> opened;
    std::vector<int16_t> statesAtOpening;
    // The opener replaces the real dialog and notes the tab and the capture state at that very
    // moment, so a stop that came only after opening would be seen as wrong.
    Menus::SetDialogOpener(Menus::Dialog::View, [&] {
        opened.push_back(View::ViewDialogTab);
        statesAtOpening.push_back(Capture::gnCaptureState);
    });
    const struct {
        const char* Array;
        int16_t Index;
        int16_t Tab;
        bool Stops;
    } openers[] = {
        {"mnuViewItem", 7, View::PlotTab, false},          {"mnuViewItem", 10, View::CrosshairTab, false},
        {"mnuViewItem", 11, View::ProfileTab, false},      {"mnuViewItem", 12, View::RefProfileTab, false},
        {"mnuViewItem", 13, View::FitProfileTab, false},   {"mnuAnalysisItem", 3, View::ApertureTab, true},
        {"mnuAnalysisItem", 4, View::RefPositionTab, true}, {"mnuAnalysisItem", 5, View::InclusionTab, true},
    };
    for (const auto& o : openers) {
        // Set again in every round, because an item that stops the capture leaves it stopped for
        // the next one.
        Capture::gnCaptureState = Capture::Run;
        opened.clear();
        statesAtOpening.clear();
        Menus::Click(o.Array, o.Index);
        ASSERT_EQ(opened.size(), 1u) << o.Array << " " << o.Index;
        EXPECT_EQ(opened[0], o.Tab);
        // Compares two truth values: the analysis items must have stopped the capture by now,
        // while the view items must leave it running.
        EXPECT_EQ(statesAtOpening[0] == Capture::Stop, o.Stops) << o.Array << " " << o.Index;
    }
    Capture::gnCaptureState = Capture::Run;
    opened.clear();
    statesAtOpening.clear();
    ToolBar::OnToolbarButton("Rotate");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], View::CrosshairTab);
    EXPECT_EQ(statesAtOpening[0], Capture::Stop) << "the toolbar stops a running capture first";
    Capture::gnCaptureState = Capture::Stop;
    // The opener refers to this test's vectors and TearDown does not clear it, so it has to be
    // removed here.
    Menus::SetDialogOpener(Menus::Dialog::View, nullptr);
}

// ---------------------------------------------------------------- tabs 0 and 1

TEST_F(ViewDialogTest, WiresAreHeldByTheDialogAndThenByTheLibrary) {
    View::Plot.Type = kPlotThreeD;
    View::Plot.NumberOfLines = 40;
    Open(View::PlotTab);
    EXPECT_EQ(dialog.Value(0).Caption, "Wires");
    dialog.spnValue_Change(0, 1);
    EXPECT_EQ(dialog.Value(0).Text, "100") << "40 + 65.535 is 106, held to 100";
    Type(0, "30");
    EXPECT_EQ(dialog.Value(0).Text, "30");
    Type(0, "1000");
    // The typed value meets the same upper limit as the spin step: 1000 becomes 100 in the box and
    // in the record.
    EXPECT_EQ(dialog.Value(0).Text, "100");
    EXPECT_EQ(View::Plot.NumberOfLines, 100);
    // Text that is no number keeps the value.
    for (const char* text : {"", "-", "abc"}) {
        // These number boxes ignore unreadable text, unlike the crosshair's unit boxes, where it
        // reads as 0 and brings a message.
        Type(0, text);
        EXPECT_EQ(View::Plot.NumberOfLines, 100) << text;
    }
    // The movement decides whether the rotation can be typed.
    for (const int movement : {1, 2, 0}) {
        // The order 1, 2, 0 ends on the movement that allows typing, so the last round also proves
        // that a disabled box is enabled again.
        dialog.cboSet_Click(1, movement);
        EXPECT_EQ(View::Plot.Rotate, movement);
        EXPECT_EQ(dialog.Value(2).Enabled, movement == 0) << movement;
    }
}

TEST_F(ViewDialogTest, PolarCentreEntriesFollowTheDataPointsAndCurrentIsAOneTimeMove) {
    View::Plot.Type = kPlotPolar;
    View::Plot.PolarUserX = 1234;
    View::Plot.PolarUserY = 567;
    Open(View::PlotTab);
    // The first list picks the data points, and the names in the second follow it: entry 1 gives
    // the Peak names, entry 0 the Centroid names.
    dialog.cboSet_Click(0, 1);
    EXPECT_EQ(dialog.SetList(1).Items, (std::vector<std::string>{"User Coordinate", "Mean Peak", "Current Peak",
                                                                  "Center of Image", "Reference Position"}));
    dialog.cboSet_Click(0, 0);
    EXPECT_EQ(dialog.SetList(1).Items[1], "Mean Centroid");
    EXPECT_EQ(dialog.SetList(1).Items[2], "Current Centroid");
    // No sample is current.
    ASSERT_LT(Image::CurrentImage.SampleNumber, 1);
    // Entry 2 is "Current Centroid". It is not kept as a mode: the centre falls back to entry 0,
    // "User Coordinate", and without a sample the coordinates stay at 1234 and 567.
    dialog.cboSet_Click(1, 2);
    EXPECT_EQ(View::Plot.PolarCenter, 0);
    EXPECT_EQ(dialog.SetList(1).ListIndex, 0);
    EXPECT_EQ(View::Plot.PolarUserX, 1234.0f);
    EXPECT_EQ(View::Plot.PolarUserY, 567.0f);
    EXPECT_TRUE(dialog.Value(2).Enabled);
    // "Center of Image" leaves nothing to type, so the coordinate box is disabled.
    dialog.cboSet_Click(1, 3);
    EXPECT_FALSE(dialog.Value(2).Enabled);
    // The passing samples' colour is the target's as well.
    dialog.cboAttrib_Click(0, 3);
    dialog.cboAttrib_Click(1, View::Yellow);
    EXPECT_EQ(View::Plot.PolarPassColor, View::Yellow);
    EXPECT_EQ(View::PolarTarget.Color, View::Yellow);
    // Changing the item must reload the colour list from the record; otherwise it would still show
    // the yellow just chosen.
    dialog.cboAttrib_Click(0, 0);
    EXPECT_EQ(dialog.AttribList(1).ListIndex, View::Plot.PolarMeanColor);
}

TEST_F(ViewDialogTest, CrosshairPositionsAreClampedAndTrackingDisablesTheBoxes) {
    Open(View::CrosshairTab);
    Type(0, "99999999");
    // The limit is the start of the last pixel, one pixel width short of the image's edge.
    EXPECT_EQ(View::Crosshair.X, Width() - PixelWidth());
    EXPECT_EQ(View::Crosshair.FixedPosX, Width() - PixelWidth());
    // The angle is held to 45 degrees at most, so 60 is cut back to it.
    Type(2, "60");
    EXPECT_EQ(View::Crosshair.Angle, 45.0f);
    // An empty or unreadable unit box reads as 0, with the message.
    Ui.Boxes.clear();
    Type(0, "-");
    EXPECT_EQ(View::Crosshair.X, 0.0f);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Title, "Parameter Error");

    // The rounds build on each other. Group 0 tracks the position and disables the X and Y boxes,
    // group 1 tracks the angle and disables the angle box and the zero button. Because {0, 0} ends
    // position tracking first, {1, 1} finds X and Y enabled; another order would need other
    // expectations.
    const struct {
        int Group, Index;
        bool XY, Angle, Zero;
    } cases[] = {{0, 1, false, true, true}, {0, 2, false, true, true}, {0, 0, true, true, true},
                 {1, 1, true, false, false}, {1, 0, true, true, true}};
    for (const auto& c : cases) {
        dialog.cboSet_Click(c.Group, c.Index);
        EXPECT_EQ(dialog.Value(0).Enabled, c.XY);
        EXPECT_EQ(dialog.Value(1).Enabled, c.XY);
        EXPECT_EQ(dialog.Value(2).Enabled, c.Angle);
        EXPECT_EQ(dialog.SetButton(1).Enabled, c.Zero);
    }
    EXPECT_EQ(dialog.Value(2).Caption, "Degrees");
    dialog.cmdSet_Click(1);
    EXPECT_EQ(View::Crosshair.Angle, 0.0f);
}

TEST_F(ViewDialogTest, OkTellsWhichTrackingCalculationIsOff) {
    const int16_t item = calcs::CalcIndexFromKey(CalcKeys::ElliptAngle);
    // The index is checked against the key it was looked up by, so that the next line cannot
    // switch off some other calculation.
    ASSERT_EQ(calcs::CalcCatalogue.Item(item)->Key, CalcKeys::ElliptAngle);
    calcs::CalcCatalogue.Item(item)->CalcOn = 0;
    ASSERT_FALSE(calcs::IsCalcOn(item));
    View::Crosshair.On = -1;
    // Position tracking is off, so the angle calculation is the only one the message can name.
    View::Crosshair.PosTrack = 0;
    Open(View::CrosshairTab);
    dialog.cboSet_Click(1, 1);
    Ui.Expect("Currently...");
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::OK));
    ASSERT_FALSE(Ui.Boxes.empty());
    EXPECT_EQ(Ui.Boxes.back().Title, "Tip");
    EXPECT_EQ(Ui.Boxes.back().Text, "Currently...\n\n" + calcs::GetCalcLabel(item) +
                                        " is OFF.\n\nRemember to turn the Calculation(s) ON, using the Calculation "
                                        "command under the Analysis Menu.");
}

TEST_F(ViewDialogTest, OkFromTheToolbarTracksAndTurnsTheCrosshairOn) {
    View::Crosshair.On = 0;
    Open(View::CrosshairTab);
    // Choice 2 does more than set the tracking: it also turns on the crosshair, which was off
    // before.
    dialog.OKFromToolBar(2);
    EXPECT_EQ(View::Crosshair.PosTrack, CalcKeys::Centroid);
    EXPECT_TRUE(FromBool16(View::Crosshair.On));
    // Choice 7 selects no tracking, so the one set by the call before must remain.
    dialog.OKFromToolBar(7);
    EXPECT_EQ(View::Crosshair.PosTrack, CalcKeys::Centroid);
}

// ---------------------------------------------------------------- tabs 2 to 7

TEST_F(ViewDialogTest, EachProfileTabNamesWhatItsListSelects) {
    const struct {
        int16_t Tab;
        const char* Caption;
    } tabs[] = {
        {View::ProfileTab, "Select Profile:"},
        {View::RefProfileTab, "Select Reference:"},
        {View::FitProfileTab, "Select Fit:"},
    };
    for (const auto& t : tabs) {
        // The dialog is not closed between rounds, so each Load finds it already loaded and must
        // still switch to the new tab's caption.
        Open(t.Tab);
        EXPECT_EQ(dialog.TypeList().Caption, t.Caption) << "tab " << t.Tab;
    }
}

TEST_F(ViewDialogTest, FitProfilesAlwaysStoreTheGaussianFit) {
    // Starts from 0 so that the 1 expected below can only come from the dialog; the list's only
    // entry has index 0 but is stored as 1.
    View::FitProfile.Type = 0;
    Open(View::FitProfileTab);
    EXPECT_EQ(dialog.TypeList().Items, (std::vector<std::string>{"Gaussian Fit"}));
    dialog.cboType_Click(0);
    EXPECT_EQ(View::FitProfile.Type, 1);
    // This tab has no settings frame above the attributes, so they take the first place.
    EXPECT_EQ(dialog.AttribFrame().Top, 480);
    dialog.cboAttrib_Click(1, View::Dash2);
    EXPECT_EQ(View::FitProfile.LineStyle, View::Dash2);
}

TEST_F(ViewDialogTest, ApertureTrackingSizesAndEqualSides) {
    // A round beam and its second-moment diameter switched on.
    ImageRecord& im = Image::CurrentImage;
    for (int y = 0; y < im.Height; ++y)
        for (int x = 0; x < im.Width; ++x) {
            // A Gaussian spot around pixel (600, 500). It falls to 1/e² where r² is 1600, a radius
            // of 40 pixels and so a diameter of 80, well above the 20 pixels asked for below. The
            // peak of 60000 fits into 16 bits.
            const double r2 = double((x - 600) * (x - 600) + (y - 500) * (y - 500));
            im.Pixels[size_t(y) * size_t(im.Stride) + size_t(x)] = uint16_t(60000.0 * std::exp(-r2 / 800.0));
        }
    // The effective aperture diameter, on by default.
    const CalcItem* diameter = calcs::CalcCatalogue.Item(calcs::CalcIndexFromKey(1026));
    ASSERT_NE(diameter, nullptr);
    ASSERT_EQ(diameter->Key, 1026);
    ASSERT_TRUE(FromBool16(diameter->CalcOn));
    ASSERT_EQ(calcs::RunCalculations(0, true, &im), 0);
    // Fetched straight from the calculations, so the size the dialog takes over can be compared
    // with an independent reading.
    CalcResult latest{};
    ASSERT_EQ(calcs::CallCalc(gnCM_GET_RESULT, 1, 1026, &latest), 0);
    ASSERT_GT(latest.Scalar.Raw, 20 * PixelWidth());

    View::Aperture.PosTrack = 0;
    // Selecting a shape copies its table entry but leaves the Shape field alone, so that is set by
    // hand. A rectangle has two free sides, which is why both size boxes must be enabled.
    View::SelectApertureShape(View::Aperture, View::ShapeRectangle);
    View::Aperture.Shape = View::ShapeRectangle;
    Open(View::ApertureTab);
    const auto& track = dialog.SetList(0);
    ASSERT_GE(track.Items.size(), 2u);
    EXPECT_EQ(track.Items[0], "User Size");
    // The entry's place depends on which calculations are on, so it is found by its key; TrackKeys
    // runs parallel to the list. Entry 0 is the user size, hence the check for more than 0.
    int d4Entry = -1;
    for (size_t i = 0; i < track.Items.size(); ++i)
        if (dialog.TrackKeys()[i] == 1026) d4Entry = int(i);
    ASSERT_GT(d4Entry, 0);
    EXPECT_TRUE(dialog.Value(0).Enabled);
    EXPECT_TRUE(dialog.Value(1).Enabled);

    // A width below ten pixels.
    Type(0, "1");
    // A width of 1 is raised to the smallest allowed size, ten pixels, rather than refused.
    EXPECT_FLOAT_EQ(View::Aperture.ShapeBlock.Width, 10 * PixelWidth());

    dialog.cboSet_Click(0, d4Entry);
    EXPECT_EQ(View::Aperture.PosTrack, 1026);
    EXPECT_FALSE(dialog.Value(0).Enabled);
    EXPECT_FALSE(dialog.Value(1).Enabled);
    const float tracked = View::Aperture.ShapeBlock.Width;
    EXPECT_FLOAT_EQ(tracked, latest.Scalar.Raw) << "the latest diameter";
    // One diameter sets both sides, even though the shape is still a rectangle.
    EXPECT_EQ(View::Aperture.ShapeBlock.Height, tracked);
    dialog.cboSet_Click(0, 0);
    EXPECT_EQ(View::Aperture.PosTrack, 0);
    EXPECT_TRUE(dialog.Value(0).Enabled);
    EXPECT_EQ(View::Aperture.ShapeBlock.Width, tracked) << "the user size starts from the last size";

    // Circle and square have one size.
    for (const int shape : {View::ShapeCircle, View::ShapeSquare}) {
        dialog.cboType_Click(shape);
        EXPECT_FALSE(dialog.Value(1).Enabled) << shape;
        // Only the width can be typed; the height has to follow it, as its box is disabled.
        Type(0, "500");
        EXPECT_EQ(View::Aperture.ShapeBlock.Height, View::Aperture.ShapeBlock.Width) << shape;
    }
}

TEST_F(ViewDialogTest, TheTrackListHoldsTwentyCalculationsAndANegativeChoiceShowsTheFirst) {
    // More qualifying calculations than the list takes.
    calcs::CalcCatalogueRecord& c = calcs::CalcCatalogue;
    // The catalogue is global, so a full copy is kept and put back once the dialog has been
    // closed.
    const calcs::CalcCatalogueRecord kept = c;
    CalcItem sized{};
    sized.Category = 3;
    sized.CalcOn = -1;
    std::strcpy(sized.Name, "Size");
    for (int16_t k = 0; k < 30; ++k) {
        sized.Key = int16_t(3000 + k);
        c.Items.push_back(sized);
    }
    // The count is one less than the vector's size and is kept apart from it, so it must be
    // renewed after entries are added.
    c.NumItems = int16_t(c.Items.size() - 1);
    View::Aperture.PosTrack = -4;
    Open(View::ApertureTab);
    // The limit covers the whole list, the "User Size" entry included; the thirty added entries
    // alone would exceed it.
    EXPECT_EQ(dialog.SetList(0).Items.size(), size_t(ViewDialog::kTrackKeys));
    EXPECT_EQ(dialog.SetList(0).ListIndex, 0);
    dialog.cmdCommand_Click(ViewDialog::Cancel);
    c = kept;
    // Showing entry 0 for a negative value is display only; opening and cancelling must not write
    // that 0 back.
    EXPECT_EQ(View::Aperture.PosTrack, -4) << "the record keeps its value";

    View::RefPoint.PosTrack = -3;
    Open(View::RefPositionTab);
    EXPECT_EQ(dialog.SetList(0).ListIndex, 0);
    EXPECT_EQ(dialog.SetList(0).Items[0], "Crosshair Position");
    EXPECT_EQ(dialog.Working().RefPoint.PosTrack, -3);
}

// Every way out of a box commits what was typed, even when the next box
// already has the focus and is being typed in; a box left as shown commits
// nothing, so its value is never rounded by its own text.
TEST_F(ViewDialogTest, TypedBoxesCommitWhereverTheFocusWentAndUntouchedBoxesKeepTheirValues) {
    // Sizes whose shown text, read back, would not give them again.
    const float width = Width() * 0.37f, height = Image::CurrentImage.SizeY * 0.43f;
    // Sets the current and the fixed sizes alike and hands them to the display library, so that
    // each part starts from the same unrounded values.
    auto setSizes = [&] {
        View::Aperture.PosTrack = 0;
        View::SelectApertureShape(View::Aperture, View::ShapeRectangle);
        View::Aperture.Shape = View::ShapeRectangle;
        View::Aperture.ShapeBlock.Width = View::Aperture.ShapeBlock.FixedWidth = width;
        View::Aperture.ShapeBlock.Height = View::Aperture.ShapeBlock.FixedHeight = height;
        View::SetApertureConfig(View::Aperture);
    };
    setSizes();
    UnitRecord unit = Units::GetUnitRecord(View::Aperture.ShapeBlock.UnitId);
    // If the height survived being formatted and read back, the checks below could not tell an
    // untouched box from one committed by mistake.
    ASSERT_NE(Units::ParseValueY(Units::FormatValueY(height, unit), unit), height) << "a height that would round";
    Open(View::ApertureTab);
    const std::string shownHeight = dialog.Value(1).Text;
    ASSERT_FALSE(shownHeight.empty());

    // Passed over: focus in and out.
    trace_.clear();
    dialog.SetFocusedBox(1);
    // Setting the text already shown is no edit, so the loss of focus that follows has nothing to
    // commit.
    dialog.SetValueText(1, shownHeight);
    dialog.SetFocusedBox(-1);
    dialog.txtValue_LostFocus(1);
    EXPECT_FALSE(dialog.Edited(1));
    EXPECT_EQ(TraceCount("Set Aperture"), 0) << "nothing applied";
    EXPECT_EQ(View::Aperture.ShapeBlock.Height, height);

    // Width typed; the focus is in the height box, typed in too, before the
    // width's loss of focus is handled.
    const std::string newWidth = Units::FormatValueX(Width() * 0.5f, unit);
    const std::string newHeight = Units::FormatValueY(Image::CurrentImage.SizeY * 0.25f, unit);
    dialog.SetFocusedBox(0);
    dialog.SetValueText(0, newWidth);
    dialog.SetFocusedBox(1);
    dialog.SetValueText(1, newHeight);
    // The width's handler runs while box 1 has the focus and holds uncommitted text. The width
    // must be applied without refreshing the other box over what was typed there.
    dialog.txtValue_LostFocus(0);
    // The expected value is read back from the text, because formatting may already have rounded
    // the half width.
    EXPECT_EQ(View::Aperture.ShapeBlock.Width, Units::ParseValueX(newWidth, unit));
    EXPECT_EQ(dialog.Value(1).Text, newHeight) << "the other box keeps what was typed";
    EXPECT_TRUE(dialog.Edited(1));
    // OK with the height box focused commits it first.
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::OK));
    EXPECT_EQ(View::Aperture.ShapeBlock.Height, Units::ParseValueY(newHeight, unit));
    EXPECT_EQ(View::Aperture.ShapeBlock.Width, Units::ParseValueX(newWidth, unit));

    // Reopened and left by OK untouched: both sizes exactly as they were.
    setSizes();
    Open(View::ApertureTab);
    // Focus alone is not an edit: OK must not read the box's rounded text back, so both sizes are
    // compared exactly.
    dialog.SetFocusedBox(1);
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::OK));
    EXPECT_EQ(View::Aperture.ShapeBlock.Width, width);
    EXPECT_EQ(View::Aperture.ShapeBlock.Height, height);

    // A spin click on an untouched box steps from the size it shows, even
    // when the stored fixed size is another (the shipped settings hold 0).
    setSizes();
    // With a fixed height of 0, a step from the fixed size would end near zero. The two bounds
    // below accept only a small step up from the height shown.
    View::Aperture.ShapeBlock.FixedHeight = 0;
    View::SetApertureConfig(View::Aperture);
    Open(View::ApertureTab);
    dialog.spnValue_Change(1, 1);
    EXPECT_GT(View::Aperture.ShapeBlock.Height, height);
    EXPECT_LT(View::Aperture.ShapeBlock.Height, height * 1.5f);
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::Cancel));

    // A spin click on another box: the typed box still commits.
    View::Inclusion.ShapeBlock.Width = View::Inclusion.ShapeBlock.Height = 20;
    Open(View::InclusionTab);
    // Picks a value that differs from the present one, since unchanged text would commit nothing
    // and prove nothing.
    const int x = std::lround(View::Inclusion.X) == 30 ? 31 : 30;
    dialog.SetFocusedBox(0);
    dialog.SetValueText(0, std::to_string(x));
    // The click comes while box 0 still has the focus and unsaved text; its refresh must not drop
    // that text before the handler below commits it.
    dialog.spnValue_Change(1, 1);
    dialog.txtValue_LostFocus(0);
    EXPECT_EQ(View::Inclusion.X, float(x));
    EXPECT_TRUE(dialog.cmdCommand_Click(ViewDialog::Cancel));
}

TEST_F(ViewDialogTest, TheReferenceMovesOnlyWithSetAndTheSameTextAppliesNothing) {
    // Value 1 is the typed position, the choice that leaves the boxes enabled.
    View::RefPoint.PosTrack = 1;
    View::RefPoint.X = 100;
    View::RefPoint.Y = 100;
    Open(View::RefPositionTab);
    EXPECT_TRUE(dialog.Value(0).Enabled);
    trace_.clear();
    Type(0, "100");
    EXPECT_EQ(TraceCount("Set Reference Position"), 0);
    Type(0, "250");
    // The trace was not cleared in between, so one line in all means that the unchanged "100"
    // added none.
    EXPECT_EQ(TraceCount("Set Reference Position"), 1);
    EXPECT_EQ(View::RefPoint.X, 250.0f);

    dialog.cboSet_Click(0, 3);  // "Centroid Mean"
    EXPECT_FALSE(dialog.Value(0).Enabled);
    EXPECT_EQ(View::RefPoint.X, 250.0f) << "nothing until Set";
    EXPECT_EQ(View::RefPoint.PosTrack, 1);
    float x = -1, y = -1;
    // Asks the library for the mean centroid itself, so that Set is checked against the same
    // source whatever the statistics hold.
    View::GetItemStatPosition(CalcKeys::Centroid, 1, x, y);
    dialog.cmdSet_Click(0);
    EXPECT_EQ(View::RefPoint.PosTrack, 3);
    // The limits are 0 and the full image size; the crosshair's limit, in contrast, is one pixel
    // less.
    EXPECT_FLOAT_EQ(View::RefPoint.X, std::clamp(x, 0.0f, Width()));
    EXPECT_FLOAT_EQ(View::RefPoint.Y, std::clamp(y, 0.0f, Image::CurrentImage.SizeY));
}

TEST_F(ViewDialogTest, InclusionValuesAreWholePixelsInsideTheImage) {
    Open(View::InclusionTab);
    EXPECT_EQ(dialog.SettingsFrame(0).Caption, "Center Position");
    // A search from position 0 that returns 0 means the caption starts with this text; what
    // follows the bracket is left open.
    EXPECT_EQ(dialog.Value(2).Caption.rfind("Horiz. [", 0), 0u);
    Type(2, "120");
    Type(3, "5");
    EXPECT_EQ(View::Inclusion.ShapeBlock.Width, 120.0f);
    EXPECT_EQ(View::Inclusion.ShapeBlock.Height, 10.0f) << "at least ten pixels";
    Type(0, "400");
    const ApertureSpec whole = View::Inclusion;
    trace_.clear();
    // 400 is already whole, so rounding leaves it unchanged; a real step would have moved it.
    dialog.spnValue_Change(0, 1);
    EXPECT_EQ(View::Inclusion.X, whole.X) << "a spin click only rounds";
    // Text that is no number keeps the values.
    for (const char* text : {"", "1e999", "12abc"}) Type(2, text);
    EXPECT_EQ(View::Inclusion.ShapeBlock.Width, 120.0f);
    // The key is passed by reference: the handler leaves an accepted key as it is and sets a
    // refused one to 0. The decimal point is refused because the values are whole pixels.
    int16_t key = '5';
    dialog.txtValue_KeyPress(1, key);
    EXPECT_EQ(key, '5');
    key = '.';
    dialog.txtValue_KeyPress(1, key);
    EXPECT_EQ(key, 0);
}

}  // namespace
}  // namespace test
