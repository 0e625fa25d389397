// The main window's menus against the program's logic with scripted ports:
// the preamble of each menu (remote refusal, capture stop), the commands of
// the items and the state of the item table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "KSGUI/core/ProgramFixture.h"
#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/FrontEndDialog.h"
#include "core/Neighbours.h"
#include "core/PasswordDialog.h"
#include "core/Setup.h"
#include "core/Tools.h"
#include "core/ViewRecords.h"
#include "mainwin/MainWindow.h"
#include "mainwin/Menus.h"
#include "program/ProgramAnswers.h"
#include "view/View.h"

namespace test {
namespace {

// Clicks menu items by array name and index through Menus::Click and checks what that leaves
// behind in the program's globals, in the message boxes and in the environment file.
// RecordingDialogs and StateRecorder hook themselves in as the dialog port and the neighbour links
// for as long as they live, and ScriptedUi answers the boxes in the order a test expects them. The
// capture state, the Remote button and the password view are shared by the whole program, so tests
// set the state they start from and TearDown clears what would leak into the next one.
class RecordingDialogs : public Menus::DialogPort {
public:
    RecordingDialogs() { Menus::SetDialogPort(this); }
    ~RecordingDialogs() override { Menus::SetDialogPort(nullptr); }
    void Open(Menus::Dialog dialog) override { Opened.push_back(dialog); }
    std::vector<Menus::Dialog> Opened;
};

// Records the capture states the menus ask for and keeps them.
class StateRecorder : public NeighbourLinks {
public:
    // The destructor puts null back and not the former links, so a second recorder inside the life
    // of the first would leave the first one unhooked.
    StateRecorder() { SetNeighbours(this); }
    ~StateRecorder() override { SetNeighbours(nullptr); }
    void SetCaptureState(int16_t state) override {
        Asked.push_back(state);
        // The request goes on to the base class, so recording a state does not swallow it.
        NeighbourLinks::SetCaptureState(state);
    }
    std::vector<int16_t> Asked;
};

class MenusTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        Links::InstallProgramAnswers();
        Brixel::gsEnvIniPath = root_ + "/ovtwenv.ini";
        // The unnamed stream closes at the end of the statement, so the file is complete on disk
        // before a menu reads or rewrites it.
        std::ofstream(Brixel::gsEnvIniPath) << "[OVTWIN]\r\nMultipleInstances=off\r\n";
    }
    void TearDown() override {
        // The modal view can hold references to a test's locals, so it has to go before the next
        // test could ask for a password.
        frmPassword::SetModalView(nullptr);
        MainWindow::State().SetButtonPressed("Remote", false);
        ProgramFixture::TearDown();
    }
    static std::string Read(const std::string& path) {
        // Binary keeps the CR LF pairs as they are. A file that cannot be opened reads as an empty
        // text, which makes the searches for a setting fail.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(MenusTest, TheItemTableHoldsEveryItemWithItsStates) {
    const MainWindow::WindowState& w = MainWindow::State();
    struct Case {
        const char* Array;
        int Index;
        const char* Caption;
        const char* Shortcut;
        bool Visible;
        bool Enabled;
    };
    const Case cases[] = {
        {"mnuFileItem", 0, "&New Test...", "Ctrl+N", false, false},
        {"mnuFileItem", 1, "&Open Test...", "Ctrl+O", true, true},
        {"mnuFileItem", 2, "&Save Test", "Ctrl+S", true, true},
        {"mnuFileItem", 11, "Export &Profiles...", "", true, true},
        {"mnuFileItem", 13, "&Test Information...", "Ctrl+I", true, true},
        {"mnuFileItem", 14, "&Multiple Instances...", "Ctrl+M", true, true},
        {"mnuFileItem", 17, "&Print", "Ctrl+P", true, true},
        {"mnuFileItem", 20, "-", "", false, true},
        {"mnuRecentFile", 5, "", "", false, true},
        {"mnuEditItem", 2, "&Copy", "Ctrl+C", true, true},
        {"mnuEditItem", 3, "Sc&reen Capture...", "", false, false},
        {"mnuViewItem", 12, "&Ref. Profiles...", "F3", true, true},
        {"mnuViewItem", 14, "", "", false, false},
        {"mnuCaptureItem", 8, "Capture &Mode...", "", false, false},
        {"mnuCaptureBackground", 0, "&Collect Map", "Ctrl+B", true, true},
        {"mnuCaptureBackground", 3, "&Show Map", "", true, true},
        {"mnuAnalysisItem", 5, "&Inclusion...", "Shift+F8", true, true},
        {"mnuSetupItem", 4, "&A/D Adjust...", "", false, true},
        {"mnuSetupItem", 5, "Calibrate &Power...", "", true, true},
        {"mnuSetupItem", 15, "&GPIB...", "", false, true},
        {"mnuSetupA2D", 0, "&Auto Adjust", "Ctrl+A", false, true},
        {"mnuWindowsItem", 3, "&Setup...", "", false, false},
        {"mnuHelpItem", 2, "&Keyboard Shortcuts", "", true, true},
    };
    for (const Case& c : cases) {
        // Fatal, so that Item is not asked for an entry the table does not hold.
        ASSERT_TRUE(w.HasMenuItem(c.Array, c.Index)) << c.Array << c.Index;
        const MainWindow::MenuItem item = w.Item(c.Array, c.Index);
        EXPECT_EQ(item.Caption, c.Caption) << c.Array << c.Index;
        EXPECT_EQ(item.Shortcut, c.Shortcut) << c.Array << c.Index;
        EXPECT_EQ(item.Visible, c.Visible) << c.Array << c.Index;
        EXPECT_EQ(item.Enabled, c.Enabled) << c.Array << c.Index;
    }
    EXPECT_TRUE(w.Item("mnuCaptureBackground", 1).Checkable);
    EXPECT_TRUE(w.Item("mnuCaptureBackground", 2).Checkable);
    // The indices have gaps: the setup menu has an item 15 but no item 14.
    EXPECT_FALSE(w.HasMenuItem("mnuSetupItem", 14));
}

TEST_F(MenusTest, WithTheLinkOnARefusedItemShowsItsTextAndNothingElse) {
    ScriptedUi ui;
    RecordingDialogs dialogs;
    StateRecorder pipeline;
    MainWindow::State().SetButtonPressed("Remote", true);
    const std::pair<const char*, int16_t> refused[] = {
        {"mnuFileItem", 5},     {"mnuFileItem", 14},   {"mnuEditItem", 0},          {"mnuViewItem", 4},
        {"mnuCaptureItem", 0},  {"mnuCaptureItem", 4}, {"mnuCaptureBackground", 1}, {"mnuAnalysisItem", 0},
        {"mnuSetupItem", 9},
    };
    for (const auto& [array, index] : refused) {
        // Set again for each item, so that a click that stopped the capture would show at that
        // item and not at a later one.
        Capture::gnCaptureState = Capture::Run;
        const bool calcsOn = calcs::gbCalcsOn;
        // Emptied for each item, so that a size of 1 means one box from this click.
        ui.Boxes.clear();
        ui.Expect(Menus::RemoteRefusalText(array));
        Menus::Click(array, index);
        ASSERT_EQ(ui.Boxes.size(), 1u) << array << index;
        EXPECT_EQ(ui.Boxes[0].Text, Menus::RemoteRefusalText(array));
        EXPECT_EQ(ui.Boxes[0].Style, Ports::vbOKOnly);
        EXPECT_EQ(Capture::gnCaptureState, Capture::Run) << array << index;
        EXPECT_EQ(calcs::gbCalcsOn, calcsOn);
    }
    // Stronger than looking at the final state: an item that stopped the capture and started it
    // again would leave Run behind, but it would show up in this list.
    EXPECT_TRUE(pipeline.Asked.empty());
    EXPECT_TRUE(dialogs.Opened.empty());
    EXPECT_EQ(Menus::RemoteRefusalText("mnuCaptureBackground"),
              "Remote Communication is currently active and controlling Kestrova. In order to use the Capture "
              "BackGround Pull Down Menu, the Remote communication must be turned off.");

    // These act while the link is on.
    Capture::gnCaptureState = Capture::Stop;
    // With the capture at Stop beforehand, the clicks from here on are judged by the dialog, help
    // topic or zoom they bring about.
    Menus::Click("mnuSetupItem", 12);
    ASSERT_EQ(dialogs.Opened.size(), 1u);
    EXPECT_EQ(dialogs.Opened[0], Menus::Dialog::RemoteSettings);
    Menus::Click("mnuHelpItem", 2);
    Menus::Click("mnuHelpItem", 3);
    EXPECT_EQ(ui.HelpTopics,
              (std::vector<std::string>{"Help_Keyboard_Shortcuts.htm", "Background_Noise_Level_Monitoring.htm"}));
    Menus::Click("mnuViewZoom", 1);
    // The index is the place in the zoom menu and Zoom the percentage: index 1 is 150 %.
    EXPECT_EQ(View::gnZoomIndex, 1);
    EXPECT_EQ(View::Zoom.Zoom, 150);
    Capture::gnCaptureState = Capture::Run;
    Menus::Click("mnuFileItem", 19);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
}

TEST_F(MenusTest, WhichItemsStopARunningCapture) {
    ScriptedUi ui;
    RecordingDialogs dialogs;
    struct Case {
        const char* Array;
        int16_t Index;
        int16_t From;
        int16_t After;
    };
    // The stop depends on the menu an item is in and not on the dialog it opens, so the same
    // dialog appears with two different outcomes. A new item needs its own row here.
    const Case cases[] = {
        {"mnuCaptureItem", 0, Capture::Run, Capture::Stop},   // Run while running stops
        {"mnuCaptureItem", 0, Capture::Live, Capture::Run},   // and from Live runs
        {"mnuViewItem", 7, Capture::Run, Capture::Run},       // the View dialog from the View menu
        {"mnuViewItem", 12, Capture::Run, Capture::Run},
        {"mnuEditItem", 0, Capture::Run, Capture::Stop},      // Sample #
        {"mnuAnalysisItem", 3, Capture::Run, Capture::Stop},  // the View dialog from the Analysis menu
        {"mnuAnalysisItem", 5, Capture::Run, Capture::Stop},
        {"mnuHelpItem", 2, Capture::Run, Capture::Stop},
        {"mnuFileItem", 13, Capture::Run, Capture::Stop},
    };
    for (const Case& c : cases) {
        // Each row starts from its own state; without this the first stop would make the later
        // rows start from Stop and prove nothing.
        Capture::gnCaptureState = c.From;
        Menus::Click(c.Array, c.Index);
        EXPECT_EQ(Capture::gnCaptureState, c.After) << c.Array << c.Index;
    }
}

TEST_F(MenusTest, CWAfterARefusedPasswordChangesNothing) {
    ScriptedUi ui;
    const bool cw = Capture::gbCWMode;
    gbSettingsLocked = true;
    int asked = 0;
    // Runs in place of the dialog's modal loop. The counter tells a refused password from a click
    // that did not ask for one.
    frmPassword::SetModalView([&](PasswordDialog& d) {
        ++asked;
        d.Click(PasswordDialog::Cancel);
    });
    // The index follows the mode found at the start, 5 with CW on and 4 with it off, so the test
    // does not depend on how the program came up.
    Menus::Click("mnuCaptureItem", cw ? 5 : 4);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Capture::gbCWMode, cw);
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(MenusTest, MapOnWithoutAMapAnsweredNoSwitchesOffAndEmptiesTheNextRun) {
    ScriptedUi ui;
    StartDemoCamera();
    // Cleared first, so that the true found at the end must come from the click.
    Sample::gBuffer.BufferFull = false;
    backgnd::gbBackgroundMapOn = true;
    ui.Expect("There is no background map for this camera. Would you like to capture one?", Ports::vbNo);
    Menus::Click("mnuCaptureBackground", 1);
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Title, "Collection Background Map");
    EXPECT_EQ(ui.Boxes[0].Style, Ports::vbYesNo);
    EXPECT_FALSE(backgnd::IsBackgroundMapOn());
    EXPECT_FALSE(backgnd::IsSubtractionOn());
    EXPECT_TRUE(Sample::gBuffer.BufferFull);
}

TEST_F(MenusTest, MultipleInstancesAnsweredOkWritesTheOtherModeForTheNextStart) {
    ScriptedUi ui;
    Brixel::gbMultipleInstances = false;
    // The expected text is the tail of the whole question: a part of the box's text is enough to
    // match. Cancel ends the click here, with no second box and the file unchanged.
    ui.Expect("Do you want to switch to Multiple-Instance mode?", Ports::vbCancel);
    Menus::Click("mnuFileItem", 14);
    EXPECT_NE(Read(Brixel::gsEnvIniPath).find("MultipleInstances=off"), std::string::npos);

    ui.Expect("The application is currently running in Single-Instance mode.\r\nDo you want to switch to "
              "Multiple-Instance mode?");
    ui.Expect("Please exit the application and open it again to run in the updated application mode.");
    Menus::Click("mnuFileItem", 14);
    // The list runs on across clicks: one box from the cancelled click, then the question and the
    // notice from the accepted one.
    ASSERT_EQ(ui.Boxes.size(), 3u);
    EXPECT_EQ(ui.Boxes[1].Title, "Application Mode");
    EXPECT_EQ(ui.Boxes[1].Style, Ports::vbOKCancel);
    EXPECT_EQ(ui.Boxes[2].Title, "Application Mode");
    EXPECT_NE(Read(Brixel::gsEnvIniPath).find("MultipleInstances=on"), std::string::npos);

    // The question now names Multiple-Instance as the current mode, so accepting it takes the file
    // back from on to off.
    ui.Expect("The application is currently running in Multiple-Instance mode.\r\nDo you want to switch to "
              "Single-Instance mode?");
    ui.Expect("Please exit");
    Menus::Click("mnuFileItem", 14);
    EXPECT_NE(Read(Brixel::gsEnvIniPath).find("MultipleInstances=off"), std::string::npos);
}

}  // namespace
}  // namespace test
