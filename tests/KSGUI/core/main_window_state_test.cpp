// The main window's state as start-up changes it, and the window helpers.
#include <gtest/gtest.h>

#include <map>

#include "KSGUI/core/ScriptedPorts.h"
#include "analysis/StatusBar.h"
#include "program/BrixelMain.h"
#include "core/GlobalsWindows.h"
#include "core/Neighbours.h"
#include "mainwin/File.h"
#include "mainwin/MainWindow.h"

namespace {

// Items are addressed by array name and index, the same pair that callers pass to the setters, so
// a shifted index here would make them change the wrong item.
TEST(MainWindowStateTest, HoldsTheMenuItemsStartUpSetsByTheirNames) {
    MainWindow::WindowState w;
    struct Item {
        const char* Array;
        int Index;
        const char* Caption;
    };
    for (Item i : {Item{"mnuFileItem", 5, "&Load Config..."}, Item{"mnuFileItem", 6, "Save &Config..."},
                   Item{"mnuFileItem", 8, "&Import Image..."}, Item{"mnuFileItem", 9, "&Export Image..."},
                   Item{"mnuFileItem", 10, "Export &Results..."}, Item{"mnuViewItem", 0, "&Live Video"},
                   Item{"mnuCaptureItem", 0, "&Run"}, Item{"mnuCaptureItem", 2, "&Background Map"},
                   Item{"mnuSetupItem", 4, "&A/D Adjust..."}, Item{"mnuViewItem", 4, "&Calcs On"},
                   Item{"mnuViewItem", 5, "&Stats On"}, Item{"mnuAnalysisItem", 0, "&Calculations..."},
                   Item{"mnuAnalysisItem", 1, "&Fault Actions..."}, Item{"mnuAnalysisItem", 7, "&Units..."},
                   Item{"mnuSetupItem", 6, "&Scale Factor..."}, Item{"mnuSetupItem", 7, "Focal &Length..."},
                   Item{"mnuSetupItem", 9, "Pass&word..."}, Item{"mnuHelpItem", 6, "&About Kestrova Ovantis..."}}) {
        // Stops the test at a missing item before its fields are read.
        ASSERT_TRUE(w.HasMenuItem(i.Array, i.Index)) << i.Array << i.Index;
        EXPECT_EQ(w.Item(i.Array, i.Index).Caption, i.Caption);
        EXPECT_TRUE(w.Item(i.Array, i.Index).Enabled);
    }
    EXPECT_FALSE(w.Item("mnuSetupItem", 4).Visible) << "the A/D Adjust item is never offered";
    // A setter given an index the window lacks reports it by returning false.
    EXPECT_FALSE(w.SetMenuEnabled("mnuFileItem", 99, false));
    EXPECT_EQ(w.Item("mnuAnalysisItem", 0).Shortcut, "Ctrl+R");
    // Only the switches and the settings lock carry a check mark.
    for (const auto& [array, items] : {std::pair<std::string, std::vector<std::pair<int, MainWindow::MenuItem>>>{
                                           "mnuViewItem", w.MenuItems("mnuViewItem")},
                                       {"mnuSetupItem", w.MenuItems("mnuSetupItem")},
                                       {"mnuAnalysisItem", w.MenuItems("mnuAnalysisItem")}})
        for (const auto& [index, item] : items)
            EXPECT_EQ(item.Checkable, (array == "mnuViewItem" && (index == 4 || index == 5)) ||
                                          (array == "mnuSetupItem" && index == 9))
                << array << index;
    std::vector<std::string> menus;
    // An empty ParentArray marks a menu of the bar itself; those with a parent are submenus and
    // are gathered further down. The order of the bar is checked as well.
    for (const auto& m : w.Menus())
        if (m.ParentArray.empty()) menus.push_back(m.Caption);
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Edit", "&View", "&Capture", "&Analysis", "&Setup", "&Help"}));
    // Background Map is a submenu of the Capture menu, A/D Adjust of the
    // Setup menu (its parent item and Auto Adjust hidden).
    std::map<std::string, std::pair<std::string, int>> parents;
    // Maps each submenu's array to the item it hangs on, for example mnuSetupA2D to item 4 of
    // mnuSetupItem.
    for (const auto& m : w.Menus())
        if (!m.ParentArray.empty()) parents[m.Array] = {m.ParentArray, m.ParentIndex};
    EXPECT_EQ(parents["mnuCaptureBackground"], (std::pair<std::string, int>{"mnuCaptureItem", 2}));
    EXPECT_EQ(parents["mnuSetupA2D"], (std::pair<std::string, int>{"mnuSetupItem", 4}));
    EXPECT_EQ(w.Item("mnuCaptureBackground", 0).Shortcut, "Ctrl+B");
    EXPECT_EQ(w.Item("mnuSetupA2D", 0).Shortcut, "Ctrl+A");
    EXPECT_FALSE(w.Item("mnuSetupA2D", 0).Visible);
    // Visible is the item's own flag and is not inherited: this one is true although the parent,
    // mnuSetupItem 4, is hidden. ItemOffered is what takes the parents into account.
    EXPECT_TRUE(w.Item("mnuSetupA2D", 1).Visible);
    EXPECT_FALSE(w.Item("mnuSetupItem", 4).Visible);
    EXPECT_EQ(w.Item("mnuSetupItem", 5).Caption, "Calibrate &Power...");
    EXPECT_TRUE(w.ImagePaneVisible());
    EXPECT_FALSE(w.TcpState().Visible);
    EXPECT_EQ(w.DataArrival().Text, "TCP WINDOW\r\n");
}

// A shortcut acts only where its item could be chosen: the item and every
// submenu parent above it shown and enabled.
TEST(MainWindowStateTest, AnItemIsOfferedOnlyWithEveryParentAboveItShownAndEnabled) {
    MainWindow::WindowState w;
    // Each case changes one flag of the design state. Hiding item 2 of the Capture menu leaves the
    // flags of Collect Map untouched, yet it is no longer offered; disabling Run, which is not
    // above it, makes no difference to it.
    const struct {
        const char* Change;
        bool Collect;  // Capture > Background Map > Collect Map (Ctrl+B)
    } cases[] = {
        {"as designed", true},
        {"Background Map disabled", false},
        {"Collect Map disabled", false},
        {"Background Map hidden", false},
        {"Run disabled", true},
    };
    for (const auto& c : cases) {
        // Goes back to the design state, so that the change of one case does not carry over into
        // the next.
        w.Reset();
        const std::string change = c.Change;
        if (change == "Background Map disabled") w.SetMenuEnabled("mnuCaptureItem", 2, false);
        if (change == "Collect Map disabled") w.SetMenuEnabled("mnuCaptureBackground", 0, false);
        if (change == "Background Map hidden") w.SetMenuVisible("mnuCaptureItem", 2, false);
        if (change == "Run disabled") w.SetMenuEnabled("mnuCaptureItem", 0, false);
        EXPECT_EQ(w.ItemOffered("mnuCaptureBackground", 0), c.Collect) << c.Change;
        EXPECT_EQ(w.ItemOffered("mnuCaptureItem", 0), change != "Run disabled") << c.Change;
        // An item of another menu stays offered whatever happens in the Capture menu.
        EXPECT_TRUE(w.ItemOffered("mnuEditItem", 2)) << c.Change;
    }
    // Hidden items and items the window lacks are never offered.
    w.Reset();
    EXPECT_FALSE(w.ItemOffered("mnuFileItem", 0)) << "New Test (Ctrl+N) is hidden";
    EXPECT_FALSE(w.ItemOffered("mnuSetupA2D", 0)) << "Auto Adjust (Ctrl+A) hangs on a hidden item";
    // An unknown index gives false, so a caller need not look the item up first.
    EXPECT_FALSE(w.ItemOffered("mnuFileItem", 99));
}

TEST(MainWindowStateTest, ListenerHearsOnlyRealChanges) {
    MainWindow::WindowState w;
    int changes = 0;
    w.SetListener([&](MainWindow::WindowState::Change) { ++changes; });
    // The item is enabled by design, so setting it to true changes nothing and the listener stays
    // silent.
    w.SetMenuEnabled("mnuCaptureItem", 0, true);
    EXPECT_EQ(changes, 0);
    w.SetMenuEnabled("mnuCaptureItem", 0, false);
    w.SetCaption("x");
    w.SetImagePaneVisible(false);
    w.SetImagePaneVisible(false);
    // Disabling Run, the new caption and the first hiding of the pane make three; the second
    // hiding repeats a value and does not count.
    EXPECT_EQ(changes, 3);
}

// The status bar state is a single shared object, not a part of w, yet Reset on any WindowState
// restores its panels too. Code that resets a window state of its own therefore also loses what
// was written to the bar.
TEST(MainWindowStateTest, ItsDesignStateIncludesTheStatusBarPanels) {
    MainWindow::WindowState w;
    StatusBar::BarState& bar = StatusBar::Bar();
    EXPECT_EQ(bar.Get(1).Text, "Hz");
    EXPECT_EQ(bar.Get(15).Text, "CAMERA");
    EXPECT_EQ(bar.Get(11).ToolTip, "Capture method: Continuous, Time Interval, On Command");
    bar.SetText(4, "Stopped.");
    bar.SetEnabled(15, false);
    w.SetStatusBarVisible(false);
    w.Reset();
    EXPECT_EQ(bar.Get(4).Text, "Msg");
    EXPECT_TRUE(bar.Get(15).Enabled);
    EXPECT_TRUE(w.StatusBarVisible());
}

TEST(MainWindowStateTest, DisablingCaptureAndFileMenus) {
    // Works on the shared state because the Disable functions take no window and act on that one.
    // It is reset at both ends so that nothing leaks into or out of the test.
    auto& w = MainWindow::State();
    w.Reset();
    Brixel::DisableCaptureControls();
    EXPECT_FALSE(w.Button("Live").Enabled);
    EXPECT_FALSE(w.Button("Run").Enabled);
    for (auto [array, index] : {std::pair{"mnuCaptureItem", 0}, {"mnuViewItem", 0}, {"mnuCaptureItem", 2},
                                {"mnuSetupItem", 4}})
        EXPECT_FALSE(w.Item(array, index).Enabled) << array << index;
    // The capture controls and the file items are switched off separately: the first call must
    // leave these five enabled.
    for (int index : {5, 6, 8, 9, 10}) EXPECT_TRUE(w.Item("mnuFileItem", index).Enabled);
    Brixel::DisableFileMenus();
    for (int index : {5, 6, 8, 9, 10}) EXPECT_FALSE(w.Item("mnuFileItem", index).Enabled);
    w.Reset();
}

TEST(MainWindowStateTest, LoadSetsTheCaptionAndACloseRequestFirstAsksTheLoopToEnd) {
    Capture::gnCaptureState = Capture::Run;
    MainWindow::Load();
    EXPECT_TRUE(MainWindow::State().Loaded());
    EXPECT_EQ(MainWindow::State().Caption(), "Kestrova-USB 4. 8. 3 ");
    // True means that the close is refused. From Run the first request only sets Exit, so that the
    // capture loop can end; the second finds Exit already set, returns false and lets the window
    // go.
    EXPECT_TRUE(MainWindow::QueryUnload());
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
    EXPECT_FALSE(MainWindow::QueryUnload());
    MainWindow::Unload();
    EXPECT_FALSE(MainWindow::State().Loaded());
    // The capture state is global, so it is left stopped for the tests that follow.
    Capture::gnCaptureState = Capture::Stop;
}

// An absolute XDG_DATA_HOME is taken as it is, with a slash added. A relative one is ignored, as
// if it were unset, and the path is built from HOME instead. A folder number that is not known
// gives an empty string.
TEST(SpecialFolderTest, ApplicationDataFollowsXdgDataHome) {
    setenv("XDG_DATA_HOME", "/tmp/somewhere", 1);
    EXPECT_EQ(File::GetSpecialFolderPath(File::kAppDataFolder), "/tmp/somewhere/");
    setenv("XDG_DATA_HOME", "relative/path", 1);
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(File::GetSpecialFolderPath(File::kAppDataFolder), "/home/op/.local/share/");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(File::GetSpecialFolderPath(File::kAppDataFolder), "/home/op/.local/share/");
    EXPECT_EQ(File::GetSpecialFolderPath(5), "");
}

TEST(PlaceDialogTest, CentresOrPlacesRightOfTheImagePaneAndKeepsOnScreen) {
    using Globals::WindowRect;
    const WindowRect main{1500, 1200, 12000, 6000};
    const int sw = 19200, sh = 15360;
    struct Case {
        const char* Name;
        WindowRect Dialog;
        // With 0 the dialog is centred on the main window; with 1 its left edge goes to the
        // splitter, and only the height is centred.
        int16_t Mode;
        WindowRect Expected;
    };
    // Centring 4000 by 2000 gives 1500 + (12000 - 4000) / 2 = 5500 and 1200 + (6000 - 2000) / 2 =
    // 3200. The oversized dialog shows the order of the limits: its top comes to 1200 + (6000 -
    // 20000) / 2 = -5800, is raised to 0, and only then overruns the height of 15360 and is pulled
    // up to -4640.
    for (const Case& c : {
             Case{"centred", {0, 0, 4000, 2000}, 0, {1500 + 4000, 1200 + 2000, 4000, 2000}},
             Case{"right of pane", {0, 0, 4000, 2000}, 1, {1500 + 500 * 15, 1200 + 2000, 4000, 2000}},
             Case{"past the right edge", {0, 0, 4000, 2000}, 1, {1500 + 500 * 15, 3200, 4000, 2000}},
             Case{"larger than the screen", {0, 0, 30000, 20000}, 0, {sw - 30000, sh - 20000, 30000, 20000}},
         }) {
        WindowRect d = c.Dialog;
        // A splitter at 1100 gives 1500 + 1100 * 15 = 18000, and 4000 more would pass the screen
        // width of 19200. The expected left edge is therefore replaced below by 19200 - 4000 =
        // 15200.
        int splitter = std::string(c.Name) == "past the right edge" ? 1100 : 500;
        WindowRect e = c.Expected;
        if (splitter == 1100) e.Left = sw - 4000;
        Globals::PlaceDialog(d, c.Mode, main, splitter, 15, sw, sh);
        EXPECT_EQ(d.Left, e.Left) << c.Name;
        EXPECT_EQ(d.Top, e.Top) << c.Name;
    }
    // Above and left of the screen: clamped to 0.
    WindowRect d{0, 0, 4000, 9000};
    // Centring gives -3000 + (2000 - 4000) / 2 = -4000 and -2000 + (2000 - 9000) / 2 = -5500. Both
    // are raised to 0, where the dialog fits on the screen and is not moved again.
    Globals::PlaceDialog(d, 0, WindowRect{-3000, -2000, 2000, 2000}, 0, 15, sw, sh);
    EXPECT_EQ(d.Left, 0);
    EXPECT_EQ(d.Top, 0);
}

TEST(ViewErrorTest, ShowsTheLibraryTextStopsCaptureAndRemembersTheCode) {
    test::ScriptedUi ui;
    Capture::gnCaptureState = Capture::Run;
    // Code 0 means no error: no box appears, a running capture goes on and the remembered code
    // becomes 0.
    Globals::ShowViewError(0);
    EXPECT_TRUE(ui.Boxes.empty());
    EXPECT_EQ(Capture::gnCaptureState, Capture::Run);
    EXPECT_EQ(Globals::gnLastViewError, 0);

    ui.Allow("");
    Globals::ShowViewError(5);
    Globals::ShowViewError(8);
    ASSERT_EQ(ui.Boxes.size(), 2u);
    EXPECT_EQ(ui.Boxes[0].Title, "Plot Viewer Error");
    EXPECT_FALSE(ui.Boxes[0].Text.empty());
    // The two codes must give different texts, which shows that the message depends on the code.
    EXPECT_NE(ui.Boxes[0].Text, ui.Boxes[1].Text);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);

    Capture::gnCaptureState = Capture::Run;
    Globals::ShowViewError(-1);
    // The code is remembered and the capture stays stopped even though no box is shown for it, so
    // the count ends at 3 and not 4.
    Globals::ShowViewError(5);
    EXPECT_EQ(ui.Boxes.size(), 3u) << "the box after -1 is not shown";
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    EXPECT_EQ(Globals::gnLastViewError, 5);
    // Clears the remembered code, which is global and would otherwise reach later tests.
    Globals::ShowViewError(0);
}

TEST(FrameGrabberErrorTest, MessagesByStatus) {
    test::ScriptedUi ui;
    ui.Allow("");
    NeighbourLinks base;
    // These three statuses are passed over without a box.
    for (int16_t s : {0, 14, 99}) base.ShowFrameGrabberError(s);
    EXPECT_TRUE(ui.Boxes.empty());
    base.ShowFrameGrabberError(13);
    base.ShowFrameGrabberError(16);
    ASSERT_EQ(ui.Boxes.size(), 2u);
    EXPECT_EQ(ui.Boxes[0].Title, "USB Camera Error");
    EXPECT_EQ(ui.Boxes[0].Text,
              "IO Port Error: Could not find the frame grabber.\rPress Help to learn how to correct this problem.");
    EXPECT_EQ(ui.Boxes[0].Help, "Camera_Errors.htm");
    // Searching backwards from position 0 can match only at the start, so this compares just the
    // beginning of the text.
    EXPECT_EQ(ui.Boxes[1].Text.rfind("Warning: an error occured reading a camera initialization file.\r\r"
                                     "If this error is displayed, please contact Customer Support and\r",
                                     0),
              0u);
    EXPECT_EQ(ui.Boxes[1].Help, "");
    // Unlisted statuses stop a running capture; 17 stops it always.
    Capture::gnCaptureState = Capture::Run;
    // A status without a message of its own gets the general camera text, and the capture goes
    // from Run to Stop.
    base.ShowFrameGrabberError(42);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    EXPECT_EQ(ui.Boxes.back().Text, "Camera Error: The camera detected is not compatible with this application.");
    // After a failed camera start nothing is shown.
    Brixel::gnCameraStartError = 1;
    size_t shown = ui.Boxes.size();
    // Status 13 did show a box above, so the unchanged count comes from the start error flag
    // alone.
    base.ShowFrameGrabberError(13);
    EXPECT_EQ(ui.Boxes.size(), shown);
    // The flag is global and would keep later camera messages silent if it stayed set.
    Brixel::gnCameraStartError = 0;
}

}  // namespace
