// The program's windows under Xvfb: the splash opens and goes, the main
// window mirrors the state the logic sets and turns a close into Exit.
#include <cstdlib>

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>

#include <cstdlib>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "KSGUI/core/ScriptedPorts.h"
#include "analysis/StatusBar.h"
#include "program/BrixelMain.h"
#include "ksview32.h"
#include "core/EventPump.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "program/forms/WxPorts.h"
#include "mainwin/MainWindow.h"
#include "mainwin/forms/frmBrixel.h"

namespace {

// wx is started once for the whole suite, while each test gets its own event loop, scripted
// message boxes and a reset program state.
class FormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because wx takes argc by reference and may go on using the arguments after this
        // function returns.
        static int argc = 1;
        static char name[] = "forms";
        static char* argv[] = {name, nullptr};
        // The instance has to be set before wxEntryStart, which would otherwise create an
        // application object of its own. wxEntryCleanup deletes it.
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv));
        wxTheApp->CallOnInit();
        // Tests delete their frames while the suite goes on, and the last one gone must not ask
        // the application to exit.
        wxTheApp->SetExitOnFrameDelete(false);
        // A failed wx check fails the test instead of opening a dialog.
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE_AT(file.utf8_str(), line) << "wx check failed: " << cond.utf8_str() << " " << msg.utf8_str();
        });
        WxPorts::Install();
    }
    static void TearDownTestSuite() {
        WxPorts::Uninstall();
        wxEntryCleanup();
    }
    void SetUp() override {
        // Windows and events are wx's; message boxes are scripted.
        ui_ = std::make_unique<test::ScriptedUi>();
        // The tests never run this loop. It is only made the active one, so that wx has a current
        // loop while they pump.
        loop_ = std::make_unique<wxGUIEventLoop>();
        active_ = std::make_unique<wxEventLoopActivator>(loop_.get());
        Brixel::ResetProgramState();
    }
    void TearDown() override {
        Brixel::ResetProgramState();
        // The activator goes first: its destructor puts the former loop back, and it must not
        // outlive the loop it made active.
        active_.reset();
        loop_.reset();
        ui_.reset();
        // The scripted boxes are destroyed by now, so the port is cleared before Install sets up
        // the wx ports again for the next test.
        Ports::SetUi(nullptr);
        WxPorts::Install();
    }
    static frmBrixel* MainFrame() {
        // A destroyed frame can stay in wx's list until its deletion is carried out, so such a
        // frame is passed over. Null means that no live main window is left.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* f = dynamic_cast<frmBrixel*>(w); f && !f->IsBeingDeleted()) return f;
        return nullptr;
    }
    std::unique_ptr<test::ScriptedUi> ui_;
    std::unique_ptr<wxGUIEventLoop> loop_;
    std::unique_ptr<wxEventLoopActivator> active_;
};

TEST_F(FormsTest, SplashShowsAndUnloads) {
    Ports::Windows().ShowSplash();
    EventPump::Pump();
    int shown = 0;
    for (wxWindow* w : wxTopLevelWindows) shown += w->IsShown();
    EXPECT_EQ(shown, 1);
    Ports::Windows().UnloadSplash();
    EventPump::Pump();
    // wx deletes top-level windows with a delay, so a splash still in the list passes if it is
    // hidden or on its way out.
    for (wxWindow* w : wxTopLevelWindows) EXPECT_TRUE(!w->IsShown() || w->IsBeingDeleted());
}

TEST_F(FormsTest, MainWindowMirrorsTheStateAndTurnsACloseIntoExit) {
    // The window's load reads the remote link settings of the data folder;
    // the shipped ones leave the link off.
    Brixel::gsDataFolder = std::string(std::getenv("KS_BIN_DIR")) + "/";
    Ports::Windows().LoadMainWindow();
    MainWindow::Load();
    frmBrixel* f = MainFrame();
    ASSERT_NE(f, nullptr);
    intptr_t pane = Ports::Windows().ImagePaneHandle();
    ASSERT_NE(pane, 0);
    Ports::Windows().ShowMainWindow();
    EventPump::Pump();
    EXPECT_TRUE(f->IsShown());
    EXPECT_EQ(f->GetTitle(), "Kestrova-USB 4. 8. 3 ");

    // The display library draws into the pane through its window record;
    // like power-up, it starts in the program folder.
    ASSERT_EQ(chdir(std::getenv("KS_BIN_DIR")), 0);
    EXPECT_FALSE(f->picImage()->Picture().IsOk());
    ASSERT_EQ(ZerudeHandler(gnVM_INIT, pane, 0, 0), 0);
    // The picture is empty before the two calls and valid after both, as wide as the pane's client
    // area.
    ASSERT_EQ(ZerudeHandler(gnVM_VIEW_OPEN, pane, 0, 0), 0);
    ASSERT_TRUE(f->picImage()->Picture().IsOk());
    EXPECT_EQ(f->picImage()->Picture().GetWidth(), f->picImage()->GetClientSize().GetWidth());

    wxMenuBar* bar = f->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetMenuCount(), 7u);
    // wx compares labels without their mnemonics, so "Run" finds "&Run".
    int run = bar->FindMenuItem("Capture", "Run");
    ASSERT_NE(run, wxNOT_FOUND);
    EXPECT_TRUE(bar->IsEnabled(run));
    Brixel::DisableCaptureControls();
    EXPECT_FALSE(bar->IsEnabled(run));
    EXPECT_EQ(bar->FindMenuItem("Setup", "A/D Adjust..."), wxNOT_FOUND) << "hidden items are not offered";
    // A change of visibility in the state must reach the live menu bar, where the item was absent
    // a moment ago.
    MainWindow::State().SetMenuVisible("mnuSetupItem", 4, true);
    EXPECT_NE(bar->FindMenuItem("Setup", "A/D Adjust..."), wxNOT_FOUND);

    StatusBar::Bar().SetText(4, "Stopped.");
    // The state's panel 4 is field 3 in wx, which counts fields from 0.
    EXPECT_EQ(f->GetStatusBar()->GetStatusText(3), "Stopped.");

    Capture::gnCaptureState = Capture::Stop;
    // Close(false) allows the handler to veto, and a veto makes it return false. The request has
    // its effect through the capture state, which goes from Stop to Exit.
    EXPECT_FALSE(f->Close(false)) << "the first close request is refused";
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
    for (int n = 1; n <= 4; ++n) ZerudeHandler(gnVM_EXIT, n, 0, 0);
    MainWindow::Unload();
    Ports::Windows().UnloadMainWindow();
    // Carries out the pending deletion, so that MainFrame finds nothing afterwards.
    EventPump::Pump();
    EXPECT_EQ(MainFrame(), nullptr);
    EXPECT_FALSE(MainWindow::State().Loaded());
}

}  // namespace
