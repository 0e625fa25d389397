// The program's main window under a real display: power-up builds it with
// the results grid and the one status bar, the menus open the dialogs of
// the units, the settings lock and the analysis, and the statistics layout
// takes the whole window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/evtloop.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "KSGUI/core/ScriptedPorts.h"
#include "KSGUI/core_forms/FormDriver.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "analysis/forms/ResultsGridView.h"
#include "analysis/forms/StatusBarView.h"
#include "analysis/forms/frmCalculations.h"
#include "analysis/forms/frmFaultActions.h"
#include "camsetup/Camera.h"
#include "camsetup/CameraLinks.h"
#include "camsetup/forms/frmCameraTypeSelection.h"
#include "camsetup/forms/frmExposure.h"
#include "camsetup/forms/frmRes.h"
#include "camsetup/forms/frmSetup.h"
#include "camsetup/forms/frmTrigger.h"
#include "camsetup/forms/frmAtoDManual.h"
#include "camsetup/forms/frmWizard.h"
#include "camsetup/AtoDManual.h"
#include "camsetup/Wizard.h"
#include "capture/Capture.h"
#include "capture/CaptureTimer.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/ImageSelection.h"
#include "capture/ProgressWindow.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "capture/forms/frmBuffer.h"
#include "capture/forms/frmClearBuffer.h"
#include "capture/forms/frmImage.h"
#include "capture/forms/frmProgress.h"
#include "capture/forms/frmSampleNumber.h"
#include "core/EventPump.h"
#include "core/Neighbours.h"
#include "core/PasswordDialog.h"
#include "core/Ports.h"
#include "core/TestInfo.h"
#include "core/Trace.h"
#include "core/forms/FormHelpers.h"
#include "core/forms/frmAbout.h"
#include "core/forms/frmFrontEnd.h"
#include "core/forms/frmPassword.h"
#include "core/forms/frmUnits.h"
#include "ksfile32.h"
#include "mainwin/ImageFiles.h"
#include "mainwin/Import.h"
#include "mainwin/MainWindow.h"
#include "mainwin/Menus.h"
#include "mainwin/forms/frmBrixel.h"
#include "program/BrixelMain.h"
#include "program/CaptureAnswers.h"
#include "program/ProgramAnswers.h"
#include "program/forms/WxPorts.h"
#include "session/TestSession.h"
#include "mainwin/ToolBar.h"
#include "mainwin/forms/ToolBarView.h"
#include "mainwin/forms/EditControls.h"
#include "core/forms/WxPicturePorts.h"
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace {

namespace fs = std::filesystem;
using namespace form_driver;

class MainWindowFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        char tmpl[] = "/tmp/ks-mainwin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        const std::string data = root_ + "/Marquell/Kestrova/";
        fs::create_directories(data);
        std::ofstream(data + "ovtwenv.ini", std::ios::binary)
            << "[OVTWIN]\r\nMultipleInstances=off\r\nMainWindow=0,12570,0,5865\r\n[FG Hardware]\r\nVirtualMode=2\r\n";
        Brixel::ResetProgramState();
        MainWindow::State().Reset();
        Brixel::gsProgramFolder = std::string(std::getenv("KS_BIN_DIR")) + "/";
        WxPorts::Install();
        // As the program starts: the capture pipeline's port and the links.
        Capture::InstallProgramAnswers();
        Camera::InstallCameraLinks();
        Links::InstallProgramAnswers();
        // Windows and events are wx's; message boxes are scripted.
        ui_ = std::make_unique<test::ScriptedUi>();
        loop_ = std::make_unique<wxGUIEventLoop>();
        active_ = std::make_unique<wxEventLoopActivator>(loop_.get());
    }

    void TearDown() override {
        if (poweredUp_) Brixel::PowerDown();
        MainWindow::Unload();
        Ports::Windows().UnloadMainWindow();
        EventPump::Pump();
        ui_.reset();
        active_.reset();
        loop_.reset();
        WxPorts::Uninstall();
        Camera::RemoveCameraLinks();
        Camera::ResetCameraState();
        SetNeighbours(nullptr);
        Capture::ResetCaptureState();
        Image::ResetImageState();
        Sample::ResetSampleState();
        backgnd::ResetBackgroundState();
        CaptureTimer::ResetTimer();
        Brixel::ResetProgramState();
        Brixel::gsProgramFolder.clear();
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::remove_all(root_, ec);
        unsetenv("XDG_DATA_HOME");
    }

    // What Main does up to the control loop.
    frmBrixel* StartProgram() {
        Brixel::BuildDataFolderPath();
        Brixel::CreateDataFolders();
        Brixel::CopyDefaultIniFiles();
        if (Brixel::PowerUp() != 0) return nullptr;
        poweredUp_ = true;
        EventPump::Pump();
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* f = dynamic_cast<frmBrixel*>(w); f && !f->IsBeingDeleted()) return f;
        return nullptr;
    }

    // The operator picks a menu item.
    static void PickMenu(frmBrixel* f, const std::string& array, int index) {
        const int id = f->MenuId(array, index);
        ASSERT_NE(id, wxID_NONE) << array << index;
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(f);
        f->ProcessWindowEvent(event);
    }

    std::unique_ptr<test::ScriptedUi> ui_;
    std::unique_ptr<wxGUIEventLoop> loop_;
    std::unique_ptr<wxEventLoopActivator> active_;
    std::string root_;
    fs::path oldCwd_;
    bool poweredUp_ = false;
};

TEST_F(MainWindowFormTest, ProgramShowsTheResultsGridAndOneStatusBar) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsShown());
    EXPECT_EQ(f->GetTitle(), "Kestrova-USB 4. 8. 3 ");

    // One status bar, the analysis one, with the start-up messages.
    forms::StatusBarView* bar = f->sbrStatusbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(static_cast<wxStatusBar*>(bar), f->GetStatusBar());
    EXPECT_TRUE(bar->IsShown());
    int bars = 0;
    for (wxWindow* child : f->GetChildren()) bars += dynamic_cast<wxStatusBar*>(child) != nullptr;
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(4)), "Capture Halted") << "the Stop at the end of power-up";
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(10)), "CW");
    EXPECT_TRUE(bar->GetStatusText(bar->FieldOfPanel(15)).StartsWith("CAM: 1 "));
    // The zoom panel shows the zoom power-up set, not its design text.
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(8)), "x1");
    // The remote panel holds the whole of "Remote Mode" at the window's
    // design size.
    StatusBar::Bar().SetVisible(2, true);
    StatusBar::SetStatusPanel(StatusBar::RemoteOrTag, std::string("Remote Mode"));
    EventPump::Pump();
    const int remote = bar->FieldOfPanel(2);
    ASSERT_GE(remote, 0);
    EXPECT_EQ(bar->GetStatusText(remote), "Remote Mode");
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(remote, field));
    EXPECT_GE(field.GetWidth(), bar->GetTextExtent("Remote Mode").GetWidth());
    EXPECT_LE(field.GetRight(), bar->GetClientSize().GetWidth());

    // The results grid beside the image pane, one row per result row, with
    // the catalogue's labels.
    forms::ResultsGridView* view = f->grdResults();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsShown());
    wxGrid* grid = view->Grid();
    EXPECT_TRUE(grid->IsShown());
    ASSERT_GT(Results::RowCount(), 1);
    ASSERT_EQ(grid->GetNumberRows(), Results::RowCount());
    EXPECT_EQ(grid->GetNumberCols(), 3);
    bool diameter = false;
    for (int r = 0; r < grid->GetNumberRows(); ++r) {
        EXPECT_EQ(grid->GetCellValue(r, 0), forms::FromCp1252(Results::Grid().Text(r, 0))) << r;
        diameter = diameter || grid->GetCellValue(r, 0) == "Aper. Diameter 86.5% [mm]";
    }
    EXPECT_TRUE(diameter);
    EXPECT_GT(view->GetScreenRect().GetLeft(), f->picImage()->GetScreenRect().GetLeft());
    EXPECT_GT(f->picImage()->GetSize().GetWidth(), 0);

    // The menus of the dialogs, the switches ticked as they stand.
    wxMenuBar* menus = f->GetMenuBar();
    EXPECT_EQ(menus->GetMenuCount(), 7u);
    for (auto [menu, item] : {std::pair{"Analysis", "Calculations..."}, {"Analysis", "Fault Actions..."},
                              {"Analysis", "Units..."}, {"Setup", "Scale Factor..."}, {"Setup", "Focal Length..."},
                              {"Setup", "Password..."}, {"Help", "About Kestrova Ovantis..."},
                              {"Edit", "Sample #..."}, {"Edit", "Clear Buffer..."}, {"Capture", "Buffer..."},
                              {"Analysis", "Average Images..."}})
        EXPECT_NE(menus->FindMenuItem(menu, item), wxNOT_FOUND) << menu << " " << item;
    wxMenuItem* calcsOn = menus->FindItem(f->MenuId("mnuViewItem", 4));
    ASSERT_NE(calcsOn, nullptr);
    EXPECT_TRUE(calcsOn->IsCheckable());
    EXPECT_TRUE(calcsOn->IsChecked());
    wxMenuItem* password = menus->FindItem(f->MenuId("mnuSetupItem", 9));
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->IsCheckable());
    EXPECT_FALSE(password->IsChecked());

    EXPECT_FALSE(Screenshot(f, "main_window_program").empty());

    // Stats On: the statistics columns take the whole window.
    PickMenu(f, "mnuViewItem", 5);
    EXPECT_TRUE(calcs::gbStatsOn);
    EXPECT_FALSE(f->picImage()->IsShown());
    EXPECT_EQ(grid->GetNumberCols(), 7);
    EXPECT_TRUE(menus->FindItem(f->MenuId("mnuViewItem", 5))->IsChecked());
    EXPECT_FALSE(menus->IsEnabled(f->MenuId("mnuViewItem", 4)));
    EXPECT_FALSE(Screenshot(f, "main_window_statistics").empty());
    PickMenu(f, "mnuViewItem", 5);
    EXPECT_FALSE(calcs::gbStatsOn);
    EXPECT_TRUE(f->picImage()->IsShown());
    EXPECT_EQ(grid->GetNumberCols(), 3);
}

// The layout's pieces as the operator sees them: the Setup menu's
// separator, the results grid's columns, the scroll bars of a zoomed image
// and the statistics headers, each in the layout that shows them.
TEST_F(MainWindowFormTest, TheLayoutsPlaceScrollBarsStatisticsHeadersAndColumns) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    wxMenuBar* menus = f->GetMenuBar();

    // Setup: "Camera...", a separator, "Calibrate Power...".
    wxMenu* setup = menus->GetMenu(size_t(menus->FindMenu("Setup")));
    ASSERT_NE(setup, nullptr);
    const wxMenuItemList& items = setup->GetMenuItems();
    ASSERT_GE(items.size(), 3u);
    auto it = items.begin();
    EXPECT_EQ((*it)->GetItemLabelText(), "Camera...");
    ++it;
    EXPECT_TRUE((*it)->IsSeparator());
    ++it;
    EXPECT_TRUE((*it)->GetItemLabelText().StartsWith("Calibrate ")) << (*it)->GetItemLabelText();

    // The results grid's columns: the label column as wide as the widest
    // label, the pass/fail column as wide as " F  ", and the value column
    // the rest less the six grid lines and, when the rows do not all fit,
    // the room of a vertical scroll bar.
    wxGrid* grid = f->grdResults()->Grid();
    EventPump::Pump();
    ASSERT_EQ(grid->GetNumberCols(), 3);
    EXPECT_EQ(grid->GetColSize(0), Results::Grid().LabelWidth());
    EXPECT_EQ(grid->GetColSize(1), f->GetTextExtent(" F  ").GetWidth());
    const bool fits = Results::Grid().Rows() * grid->GetDefaultRowSize() + 6 <= grid->GetSize().GetHeight();
    const int scroll = fits ? 0 : wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, f);
    EXPECT_NEAR(grid->GetColSize(0) + grid->GetColSize(1) + grid->GetColSize(2),
                grid->GetSize().GetWidth() - 6 - scroll, 2);

    // Zoomed beyond 100 %, the image has its scroll bars.
    PickMenu(f, "mnuViewZoom", 2);
    EventPump::Pump();
    EXPECT_TRUE(f->hsbImage()->IsShown());
    EXPECT_TRUE(f->vsbImage()->IsShown());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(f->grdResults()->StatsHeader(i)->IsShown()) << i;

    // Statistics on: no image pane and so no scroll bars over the grid; the
    // four headers stand above the statistics columns.
    PickMenu(f, "mnuViewItem", 5);
    EventPump::Pump();
    ASSERT_TRUE(calcs::gbStatsOn);
    EXPECT_FALSE(f->hsbImage()->IsShown());
    EXPECT_FALSE(f->vsbImage()->IsShown());
    const char* const names[] = {"Min", "Mean", "Max", "Sigma"};
    int x = grid->GetColSize(0) + grid->GetColSize(1) + grid->GetColSize(2);
    for (int i = 0; i < 4; ++i) {
        wxStaticText* header = f->grdResults()->StatsHeader(i);
        EXPECT_TRUE(header->IsShown()) << i;
        EXPECT_EQ(header->GetLabel(), names[i]);
        EXPECT_EQ(header->GetPosition().x, x) << i;
        x += grid->GetColSize(i + 3);
    }
    EXPECT_FALSE(Screenshot(f, "main_window_statistics_zoomed").empty());

    // Statistics off: the headers go, the zoomed image's scroll bars return.
    PickMenu(f, "mnuViewItem", 5);
    EventPump::Pump();
    ASSERT_FALSE(calcs::gbStatsOn);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(f->grdResults()->StatsHeader(i)->IsShown()) << i;
    EXPECT_TRUE(f->hsbImage()->IsShown());
    EXPECT_FALSE(Screenshot(f, "main_window_statistics_off").empty());
    PickMenu(f, "mnuViewZoom", 0);
    EventPump::Pump();
    EXPECT_FALSE(f->hsbImage()->IsShown());
}

TEST_F(MainWindowFormTest, TheLinkTraceBoxShowsTheWholeTraceWhenItShowsAgain) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    wxTextCtrl* box = f->txtDataArrival();
    ASSERT_NE(box, nullptr);
    auto& w = MainWindow::State();
    w.SetRemoteBoxesVisible(true);
    EventPump::Pump();
    ASSERT_TRUE(box->IsShown());
    View::TraceRecv("SAMPLE?");
    EXPECT_EQ(box->GetValue().utf8_string(), View::CommTraceText()) << "a shown box follows line by line";

    w.SetRemoteBoxesVisible(false);
    EventPump::Pump();
    ASSERT_FALSE(box->IsShown());
    const wxString before = box->GetValue();
    View::TraceRecv("BDIR 12?");
    View::TraceSend(std::string(300, '7'));
    EXPECT_EQ(box->GetValue(), before) << "a hidden box is not laid out line by line";
    w.SetRemoteBoxesVisible(true);
    EventPump::Pump();
    ASSERT_TRUE(box->IsShown());
    EXPECT_EQ(box->GetValue().utf8_string(), View::CommTraceText());
    View::TraceSend("OK");
    EXPECT_EQ(box->GetValue().utf8_string(), View::CommTraceText());
}

TEST_F(MainWindowFormTest, MenuItemsOpenTheirDialogs) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    Capture::gnCaptureState = Capture::Run;

    bool seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuAnalysisItem", 7); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmUnits>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     EXPECT_EQ(d->GetParent(), f);
                     Click(static_cast<wxButton*>(d->FindWindow(wxID_CANCEL)));
                 }});
    EXPECT_TRUE(seen);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop) << "the Analysis menu stops a running capture";

    seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuAnalysisItem", 0); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmCalculations>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     EXPECT_GT(d->Presenter().NodeCount(), 1);
                     Click(d->Command(CalculationsDialog::Cancel));
                 }});
    EXPECT_TRUE(seen);

    seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuAnalysisItem", 1); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmFaultActions>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     Click(d->Command(FaultActionsDialog::Cancel));
                 }});
    EXPECT_TRUE(seen);

    for (int index : {6, 7}) {
        seen = false;
        RunWhileOpen([&] { PickMenu(f, "mnuSetupItem", index); },
                     {[&] {
                         auto* d = OpenDialog<forms::frmFrontEnd>();
                         ASSERT_NE(d, nullptr);
                         seen = true;
                         EXPECT_EQ(d->Presenter().ItemNumber(), index == 6 ? FrontEndDialog::ScaleFactorItem
                                                                            : FrontEndDialog::FocalLengthItem);
                         d->OnCommand(FrontEndDialog::Cancel);
                     }});
        EXPECT_TRUE(seen) << index;
    }

    seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuSetupItem", 9); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmPassword>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     EXPECT_EQ(d->Presenter().Mode(), EnterNew);
                     Click(d->Command(PasswordDialog::Cancel));
                 }});
    EXPECT_TRUE(seen);
    EXPECT_FALSE(f->GetMenuBar()->FindItem(f->MenuId("mnuSetupItem", 9))->IsChecked());

    seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuHelpItem", 6); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmAbout>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     Click(static_cast<wxButton*>(d->FindWindow(wxID_OK)));
                 }});
    EXPECT_TRUE(seen);
}

// Samples as the control loop stores them in Run, from the demo camera.
void StoreDemoSamples(int n) {
    NeighbourLinks& program = Neighbours();
    for (int tries = 0; Sample::GetSampleCount() < n && tries < 2000; ++tries) {
        if (program.CaptureImage() == 0)
            program.StoreSample();
        else
            wxMilliSleep(2);
    }
    ASSERT_EQ(Sample::GetSampleCount(), n);
}

// The focus arrives at or leaves a control, as the window system tells it.
void SendFocus(wxWindow* control, wxEventType type) {
    wxFocusEvent event(type, control->GetId());
    event.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(event);
}

void Scroll(wxScrollBar* bar, int position) {
    bar->SetThumbPosition(position);
    wxScrollEvent event(wxEVT_SCROLL_CHANGED, bar->GetId(), position, bar->IsVertical() ? wxVERTICAL : wxHORIZONTAL);
    event.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(event);
}

// The toolbar's Help button opens the help's index, a page of the help
// folder that leads to every other page.
TEST_F(MainWindowFormTest, TheToolbarHelpButtonOpensTheHelpIndex) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    forms::ToolBarView* bar = f->Toolbar1();
    const int id = bar->ToolId("Help");
    ASSERT_NE(id, wxID_NONE);
    wxCommandEvent click(wxEVT_TOOL, id);
    click.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(click);
    ASSERT_FALSE(ui_->HelpTopics.empty());
    EXPECT_EQ(ui_->HelpTopics.back(), "index.htm");
    std::ifstream index(std::string(std::getenv("KS_BIN_DIR")) + "/help/index.htm");
    const std::string page((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
    for (const char* topic : {"Contents.htm", "View_Menu.htm", "Print_Command.htm", "Calculations_Command.htm"})
        EXPECT_NE(page.find(std::string("href=\"") + topic + "\""), std::string::npos) << topic;
}

TEST_F(MainWindowFormTest, SampleBufferItemsOpenTheirDialogs) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);

    // Edit > Sample # with an empty buffer offers nothing.
    bool seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuEditItem", 0); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmSampleNumber>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     EXPECT_EQ(d->lblDirections()->GetLabel(), "Sorry, No samples are available.");
                     EXPECT_EQ(d->txtSampleNumber()->GetValue(), "None");
                     EXPECT_FALSE(d->txtSampleNumber()->IsEnabled());
                     EXPECT_FALSE(Screenshot(d, "sample_number_empty").empty());
                     Click(d->cmdCommand(SampleNumberDialog::Cancel));
                 }});
    EXPECT_TRUE(seen);

    StoreDemoSamples(6);
    // Edit > Sample # stops a running capture and shows the typed sample.
    Capture::gnCaptureState = Capture::Run;
    seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuEditItem", 0); },
                 {[&] {
                      auto* d = OpenDialog<forms::frmSampleNumber>();
                      ASSERT_NE(d, nullptr);
                      seen = true;
                      EXPECT_EQ(d->txtSampleNumber()->GetValue(), "6");
                      EXPECT_EQ(d->hsbSampleNumber()->GetRange(), 6);
                      SendFocus(d->txtSampleNumber(), wxEVT_SET_FOCUS);
                  },
                  [&] {
                      auto* d = OpenDialog<forms::frmSampleNumber>();
                      ASSERT_NE(d, nullptr);
                      d->txtSampleNumber()->SelectAll();
                      TypeText(d->txtSampleNumber(), "3x");
                      EXPECT_EQ(ui_->Beeps, 1) << "only digits are taken";
                      d->txtSampleNumber()->ChangeValue("3");
                      SendFocus(d->txtSampleNumber(), wxEVT_KILL_FOCUS);
                  },
                  [&] {
                      auto* d = OpenDialog<forms::frmSampleNumber>();
                      ASSERT_NE(d, nullptr);
                      EXPECT_EQ(Sample::GetCurrentSample(), 3);
                      EXPECT_EQ(d->hsbSampleNumber()->GetThumbPosition(), 2);
                      EXPECT_FALSE(Screenshot(d, "sample_number").empty());
                      Click(d->cmdCommand(SampleNumberDialog::Cancel));
                  }});
    EXPECT_TRUE(seen);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop) << "the Sample # item stops a running capture";
    EXPECT_EQ(Sample::GetCurrentSample(), 6) << "Cancel shows the opening sample again";

    // Capture > Buffer...: size and sequence changed, then cancelled.
    seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuCaptureItem", 11); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmBuffer>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     EXPECT_EQ(d->txtBufferMax()->GetValue(), std::to_string(Sample::GetBufferSize()));
                     EXPECT_TRUE(d->chkBufferLoop()->IsChecked());
                     EXPECT_EQ(d->FolderBox()->GetValue(), Brixel::gsDataFolder);
                     Scroll(d->hsbBufferMax(), 9);
                     EXPECT_EQ(d->txtBufferMax()->GetValue(), "10");
                     EXPECT_EQ(d->hsbBufferMax()->GetThumbPosition(), 9);
                     EXPECT_EQ(d->hsbBufferMax()->GetRange(), Sample::gBuffer.DiskLimit);
                     Choose(d->cboTrigDoCalc(), 1);
                     EXPECT_FALSE(d->chkBufferLoop()->IsEnabled());
                     EXPECT_FALSE(d->chkBufferLoop()->IsChecked());
                     EXPECT_FALSE(Screenshot(d, "capture_buffer").empty());
                     Click(d->cmdCommand(BufferDialog::Cancel));
                 }});
    EXPECT_TRUE(seen);
    EXPECT_EQ(Sample::GetCalcSequence(), 0);
    EXPECT_TRUE(Sample::GetBufferWrap());
    EXPECT_EQ(Sample::GetSampleCount(), 6);

    // Edit > Clear Buffer...: an option picked, then cancelled.
    seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuEditItem", 5); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmClearBuffer>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     EXPECT_TRUE(d->optClear(0)->GetValue());
                     d->optClear(3)->SetValue(true);
                     wxCommandEvent e(wxEVT_RADIOBUTTON, d->optClear(3)->GetId());
                     e.SetEventObject(d->optClear(3));
                     d->optClear(3)->GetEventHandler()->ProcessEvent(e);
                     EXPECT_EQ(d->Presenter().Chosen(), ClearBufferDialog::KeepWithImages);
                     wxKeyEvent f1(wxEVT_CHAR_HOOK);
                     f1.m_keyCode = WXK_F1;
                     f1.SetEventObject(d);
                     d->GetEventHandler()->ProcessEvent(f1);
                     ASSERT_FALSE(ui_->HelpTopics.empty());
                     EXPECT_EQ(ui_->HelpTopics.back(), "Clear_Buffer_Command.htm");
                     for (const char* topic : {ClearBufferDialog::kHelpTopic, BufferDialog::kHelpTopic,
                                               SampleNumberDialog::kHelpTopic, ImageSelection::kHelpTopic})
                         EXPECT_TRUE(fs::exists(Brixel::gsHelpFile + topic)) << topic << ": the page ships";
                     EXPECT_FALSE(Screenshot(d, "clear_buffer").empty());
                     Click(d->cmdCommand(ClearBufferDialog::Cancel));
                 }});
    EXPECT_TRUE(seen);
    EXPECT_EQ(Sample::GetSampleCount(), 6);

    // Analysis > Average Images...: icons picked, then cancelled.
    seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuAnalysisItem", 9); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmImage>();
                     ASSERT_NE(d, nullptr);
                     seen = true;
                     EXPECT_EQ(d->GetTitle(), "Image Averaging");
                     EXPECT_FALSE(d->cmdCommand(ImageSelection::Ok)->IsEnabled());
                     forms::IconPanel* icons = d->picContain();
                     icons->ClickAt(icons->IconRect(0).GetPosition() + wxPoint(3, 3), false);
                     icons->ClickAt(icons->IconRect(2).GetPosition() + wxPoint(3, 3), true);
                     EXPECT_EQ(d->lblImgCt()->GetLabel(), "Images selected: 3");
                     EXPECT_TRUE(d->cmdCommand(ImageSelection::Ok)->IsEnabled());
                     EXPECT_FALSE(Screenshot(d, "average_images").empty());
                     Click(d->cmdCommand(ImageSelection::Cancel));
                 }});
    EXPECT_TRUE(seen);
    EXPECT_EQ(Sample::GetSampleCount(), 6);

    // ... and once confirmed: the average is the seventh sample.
    RunWhileOpen([&] { PickMenu(f, "mnuAnalysisItem", 9); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmImage>();
                     ASSERT_NE(d, nullptr);
                     Click(d->cmdCommand(ImageSelection::SelectAllButton));
                     EXPECT_EQ(d->lblImgCt()->GetLabel(), "Images selected: 6");
                     Click(d->cmdCommand(ImageSelection::Ok));
                 }});
    EXPECT_EQ(Sample::GetSampleCount(), 7);
    EXPECT_EQ(Sample::GetCurrentSample(), 7);
    EXPECT_EQ(std::string(Image::CurrentImage.Text), "Average");
    // The view shows the average: a beam, not a dark pane.
    PumpUntil([] { return false; }, 100);
    ASSERT_TRUE(f->picImage()->Picture().IsOk());
    const wxImage view = f->picImage()->Picture().ConvertToImage();
    size_t lit = 0;
    for (int y = 0; y < view.GetHeight(); ++y)
        for (int x = 20; x < view.GetWidth(); ++x) lit += view.GetRed(x, y) + view.GetGreen(x, y) + view.GetBlue(x, y) > 60;
    EXPECT_GT(lit, 500u) << "the averaged beam is drawn";
    EXPECT_FALSE(Screenshot(f, "main_window_average").empty());

    // The progress window, as a long operation shows it.
    ProgressWindow& progress = ::frmProgress();
    progress.ShowBar("Averaging Images ...");
    int16_t percent = 40;
    progress.Update(percent);
    forms::frmProgress* bar = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* p = dynamic_cast<forms::frmProgress*>(w); p && p->IsShown()) bar = p;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetTitle(), "Averaging Images ...");
    EXPECT_EQ(bar->sspProgress()->GetValue(), 40);
    EXPECT_FALSE(Screenshot(bar, "progress").empty());
    progress.Unload();
    PumpUntil([] { return false; }, 50);
    for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<forms::frmProgress*>(w), nullptr);

    // Edit > Clear Buffer... confirmed with Clear All: the test information
    // goes as well.
    TestInfo::TestInformation.TestTitle = "Run 7";
    RunWhileOpen([&] { PickMenu(f, "mnuEditItem", 5); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmClearBuffer>();
                     ASSERT_NE(d, nullptr);
                     Click(d->cmdCommand(ClearBufferDialog::OK));
                 }});
    EXPECT_EQ(Sample::GetSampleCount(), 0);
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "");
}

// The pixel at a point of a saved picture, or none when it cannot be read.
wxColour PictureColour(const std::string& path, int x, int y) {
    wxImage image;
    if (path.empty() || !image.LoadFile(path, wxBITMAP_TYPE_PNG) || x >= image.GetWidth() || y >= image.GetHeight())
        return wxNullColour;
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST_F(MainWindowFormTest, TheCameraMenusOpenTheCameraDialogsThatCancelRestores) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(OpenDialog<forms::frmSetup>(), nullptr) << "the shipped camera is no default camera";
    EXPECT_EQ(Image::CurrentImage.Width, 1280);
    EXPECT_EQ(Image::CurrentImage.Height, 1024);
    EXPECT_EQ(Camera::CameraDescription.ExposureTime, 10000u);
    ui_->Allow("calibrated operating range");

    // Setup > "&Camera..." and the command of the hidden "&Frame Grabber..."
    // open Cameras; the hidden item itself is never chosen.
    PickMenu(f, "mnuSetupItem", 1);
    EXPECT_EQ(OpenDialog<forms::frmSetup>(), nullptr);
    for (int index : {0, 1}) {
        bool seen = false;
        RunWhileOpen([&] {
                         if (index == 0)
                             PickMenu(f, "mnuSetupItem", index);
                         else
                             Menus::Click("mnuSetupItem", int16_t(index));
                     },
                     {[&] {
                          auto* d = OpenDialog<forms::frmSetup>();
                          ASSERT_NE(d, nullptr);
                          seen = true;
                          EXPECT_EQ(d->GetTitle(), "Cameras");
                          EXPECT_TRUE(d->Channel(0)->IsShown());
                          EXPECT_TRUE(d->Channel(0)->GetValue());
                          EXPECT_FALSE(d->Channel(1)->IsShown());
                          EXPECT_EQ(d->Serial()->GetValue(), "DEMO0001");
                          d->Exposure()->ChangeValue("20000");
                          Click(d->ExposureButton());
                          EXPECT_EQ(d->ExposureButton()->GetLabel(), "Written!");
                      },
                      [&] {
                          if (index == 0) {
                              const std::string path = Screenshot(OpenDialog<forms::frmSetup>(), "camsetup_cameras_changed");
                              // The dialog's face is not black.
                              EXPECT_NE(PictureColour(path, 4, 4), *wxBLACK);
                          }
                          Click(OpenDialog<forms::frmSetup>()->Command(Camera::SetupDialog::Cancel));
                      }});
        EXPECT_TRUE(seen) << index;
        // Apply wrote the exposure to the camera at once; Cancel restores the
        // description, which the camera switch then refreshes from it.
        uint32_t exposure = 0;
        fgConfig(FGM_EXPOSURE, FG_GET, &exposure);
        EXPECT_EQ(exposure, 20000u);
        EXPECT_EQ(Camera::CameraDescription.ExposureTime, 20000u);
        EXPECT_FALSE(Camera::frmSetup().Loaded());
    }

    // Capture > "R&esolution..." stops capture first and opens Capture
    // Resolution; Cancel restores the library's resolution and inversion.
    Capture::gnCaptureState = Capture::Run;
    int16_t resolutionBefore = -1;
    fgConfig(FGM_RESOLUTION, FG_GET, &resolutionBefore);
    bool seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuCaptureItem", 9); },
                 {[&] {
                      auto* d = OpenDialog<forms::frmRes>();
                      ASSERT_NE(d, nullptr);
                      seen = true;
                      EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
                      EXPECT_EQ(d->GetTitle(), "Capture Resolution");
                      EXPECT_EQ(d->Resolutions()->GetCount(), 3u);
                      EXPECT_FALSE(d->FullArray()->IsShown());
                      EXPECT_FALSE(d->PanFrame()->IsShown());
                      Choose(d->Resolutions(), 1);
                      EXPECT_EQ(d->SpeedNote()->GetLabel(), "Higher speed capture");
                      d->FlipY()->SetValue(true);
                      wxCommandEvent e(wxEVT_CHECKBOX, d->FlipY()->GetId());
                      e.SetInt(1);
                      e.SetEventObject(d->FlipY());
                      d->FlipY()->GetEventHandler()->ProcessEvent(e);
                      EXPECT_EQ(FrameGrabber::gnInvertY, 1);
                  },
                  [&] {
                      const std::string path = Screenshot(OpenDialog<forms::frmRes>(), "camsetup_resolution_changed");
                      EXPECT_NE(PictureColour(path, 4, 4), *wxBLACK);
                      Click(OpenDialog<forms::frmRes>()->Command(Camera::ResolutionDialog::Cancel));
                  }});
    EXPECT_TRUE(seen);
    int16_t resolutionAfter = -1;
    fgConfig(FGM_RESOLUTION, FG_GET, &resolutionAfter);
    EXPECT_EQ(resolutionAfter, resolutionBefore);
    EXPECT_EQ(FrameGrabber::gnInvertY, 0);
    EXPECT_EQ(Capture::CurrentCaptureConfig.Decimation, 0);
}

// The ID box is read as Windows-1252, the code page it is shown in: an ID
// with a character the code page cannot hold, or an empty one, stops after
// its message and leaves the camera's ID as it was; the euro sign, which
// the code page holds, is written.
TEST_F(MainWindowFormTest, TheCamerasDialogWritesOnlyAnIdTheCameraCanHold) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    auto cameraId = [] {
        char id[9] = {};
        fgConfig(FGM_SERIAL, FG_GET, id);
        return std::string(id, 8);
    };
    const std::string before = cameraId();
    bool seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuSetupItem", 0); },
                 {[&] {
                      auto* d = OpenDialog<forms::frmSetup>();
                      ASSERT_NE(d, nullptr);
                      seen = true;
                      const struct {
                          const char* typed;  // UTF-8
                          const char* message;
                      } refused[] = {{"\xCE\xA9" "9", "These characters cannot be stored: \xCE\xA9\r\n"},
                                     {"", " Please enter up to 8 characters"}};
                      for (const auto& c : refused) {
                          SCOPED_TRACE(c.typed);
                          ui_->Expect(c.message);
                          d->Serial()->ChangeValue(wxString::FromUTF8(c.typed));
                          Click(d->SerialButton());
                          EXPECT_EQ(cameraId(), before);
                          EXPECT_EQ(d->SerialButton()->GetLabel(), "Apply");
                          EXPECT_EQ(d->Serial()->GetValue(), wxString::FromUTF8(c.typed)) << "the box keeps the text";
                      }
                      d->Serial()->ChangeValue(wxString::FromUTF8("\xE2\x82\xAC" "7"));
                      Click(d->SerialButton());
                      EXPECT_EQ(cameraId(), "\x80" "7      ");
                      EXPECT_EQ(d->SerialButton()->GetLabel(), "Written!");
                      EXPECT_EQ(d->Serial()->GetValue(), wxString::FromUTF8("\xE2\x82\xAC" "7      "));
                  },
                  [&] { Click(OpenDialog<forms::frmSetup>()->Command(Camera::SetupDialog::Cancel)); }});
    EXPECT_TRUE(seen);
}

}  // namespace

namespace {

TEST_F(MainWindowFormTest, TriggerTypeGateAndShutterFormsWork) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    // Capture > "Capture/&Trigger..." stops capture and opens Capture Trigger.
    Capture::gnCaptureState = Capture::Run;
    bool seen = false;
    RunWhileOpen([&] { PickMenu(f, "mnuCaptureItem", 7); },
                 {[&] {
                      auto* d = OpenDialog<forms::frmTrigger>();
                      ASSERT_NE(d, nullptr);
                      seen = true;
                      EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
                      EXPECT_EQ(d->GetTitle(), "Capture Trigger");
                      EXPECT_TRUE(Globals::SpinTimerEnabled());
                  },
                  [&] {
                      const std::string path = Screenshot(OpenDialog<forms::frmTrigger>(), "camsetup_trigger");
                      EXPECT_NE(PictureColour(path, 4, 4), *wxBLACK);
                      OpenDialog<forms::frmTrigger>()->EndModal(wxID_CANCEL);
                  }});
    EXPECT_TRUE(seen);
    EXPECT_FALSE(Globals::SpinTimerEnabled());

    // Setup > "Camera Type" shows without waiting.
    PickMenu(f, "mnuSetupItem", 13);
    auto* types = OpenDialog<forms::frmCameraTypeSelection>();
    ASSERT_NE(types, nullptr);
    EXPECT_FALSE(types->IsModal());
    EXPECT_EQ(types->GetTitle(), "Select Camera Type");
    types->Close();
    EventPump::Pump();

    // Nothing in the program opens these two; shown here as they work.
    seen = false;
    const int32_t before = Camera::CameraDescription.FrameGateStart;
    RunWhileOpen([&] { forms::frmCamGate(f).ShowModal(); },
                 {[&] {
                      auto* d = OpenDialog<forms::frmCamGate>();
                      ASSERT_NE(d, nullptr);
                      seen = true;
                      EXPECT_EQ(d->GetTitle(), "Camera Gate");
                      const std::string path = Screenshot(d, "camsetup_gate");
                      EXPECT_NE(PictureColour(path, 4, 4), *wxBLACK);
                      Click(d->Command(Camera::GateDialog::Cancel));
                  }});
    EXPECT_TRUE(seen);
    EXPECT_EQ(Camera::CameraDescription.FrameGateStart, before);
    seen = false;
    RunWhileOpen([&] { forms::frmCamShutter(f).ShowModal(); },
                 {[&] {
                      auto* d = OpenDialog<forms::frmCamShutter>();
                      ASSERT_NE(d, nullptr);
                      seen = true;
                      EXPECT_EQ(d->ShutterBox()->GetValue(), "250");
                      EXPECT_EQ(d->Reduced()->GetLabel(), "(1/60)");
                      EXPECT_FALSE(d->Enable()->GetValue());
                      d->ShutterBox()->SetValue("30");
                      EXPECT_EQ(d->Reduced()->GetLabel(), "(1/500)");
                      const std::string path = Screenshot(d, "camsetup_shutter");
                      EXPECT_NE(PictureColour(path, 4, 4), *wxBLACK);
                      d->OnCommand(Camera::ShutterDialog::Cancel);
                  }});
    EXPECT_TRUE(seen);
    EXPECT_FALSE(Camera::frmCamShutter().Loaded());
}

}  // namespace

namespace {

// Dark (text) pixels of a saved picture inside a rectangle.
int DarkPixels(const std::string& path, int x0, int y0, int x1, int y1) {
    wxImage image;
    if (path.empty() || !image.LoadFile(path, wxBITMAP_TYPE_PNG)) return -1;
    int dark = 0;
    for (int y = y0; y < std::min(y1, image.GetHeight()); ++y)
        for (int x = x0; x < std::min(x1, image.GetWidth()); ++x)
            dark += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 240;
    return dark;
}

// A wizard page on screen: its picture, with the page's directions drawn
// right of the wizard picture.
void ExpectWizardPage(const std::string& name) {
    auto* d = OpenDialog<forms::frmWizard>();
    ASSERT_NE(d, nullptr) << name;
    const std::string path = Screenshot(d, name);
    const wxRect text = d->Directions()->GetRect();
    EXPECT_GT(DarkPixels(path, text.x, text.y, text.GetRight(), text.GetBottom()), 50) << name;
}

// A click that arrives as the operator's does, from the event loop, not from
// inside the step: a Next that starts a page's live loop returns only when
// that loop ends, which the next steps bring about.
void ClickLater(wxButton* button) {
    button->CallAfter([button] { Click(button); });
}

// The wizard shows this page (and no page action runs). The set-up display
// at load already leaves page 1 current and a page shown, before the dialog
// is on screen and its first activation has displayed page 1: until the
// dialog is visible to its presenter, no page of it has been displayed.
std::function<bool()> OnPage(int16_t page) {
    return [page] {
        return Wizard::frmWizard().Visible() && Wizard::State().CurrentPage == page && Wizard::State().PageShown;
    };
}

// Capture > Background Map > Collect Map in the program's own power-up:
// Next collects over the live frames, Next takes the proposed bias, Finish
// stores the map and shows the bias in its panel.
TEST_F(MainWindowFormTest, CollectMapRunsTheBackgroundWizardToItsEnd) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    ui_->Allow("save your background maps", Ports::vbNo);
    const std::string map = backgnd::GetBackgroundMapPath(backgnd::CurrentMapName());
    fs::remove(map);
    // Demo offers no Background Map menu: its Collect Map does nothing
    // there. A camera that can capture offers it.
    PickMenu(f, "mnuCaptureBackground", 0);
    EXPECT_EQ(OpenDialog<forms::frmWizard>(), nullptr);
    ASSERT_FALSE(MainWindow::State().ItemOffered("mnuCaptureBackground", 0));
    MainWindow::State().SetMenuEnabled("mnuCaptureItem", 2, true);
    bool finished = false;
    RunWhileOpen([&] { PickMenu(f, "mnuCaptureBackground", 0); },
                 {When(OnPage(1), [&] {
                      ExpectWizardPage("camsetup_wizard_background_page1");
                      auto* d = OpenDialog<forms::frmWizard>();
                      EXPECT_EQ(d->GetTitle(), "Collect New Background");
                      EXPECT_FALSE(d->Back()->IsEnabled());
                      EXPECT_FALSE(d->Text()->IsShown());
                      ClickLater(d->Next());
                  }),
                  When(OnPage(4), [&] {
                      auto* d = OpenDialog<forms::frmWizard>();
                      EXPECT_TRUE(d->Text()->IsShown());
                      EXPECT_EQ(d->Label(0)->GetLabel(), "Bias Value:");
                      ExpectWizardPage("camsetup_wizard_background_page4");
                      ClickLater(d->Next());
                  }),
                  When(OnPage(5), [&] {
                      auto* d = OpenDialog<forms::frmWizard>();
                      EXPECT_TRUE(d->Check()->IsShown() && d->Check()->GetValue());
                      EXPECT_TRUE(d->Label(0)->GetLabel().StartsWith("Bias factor set to: "));
                      EXPECT_EQ(d->Next()->GetLabel(), "&Finish");
                      ExpectWizardPage("camsetup_wizard_background_page5");
                      ClickLater(d->Next());
                      finished = true;
                  })});
    EXPECT_TRUE(finished);
    EXPECT_EQ(OpenDialog<forms::frmWizard>(), nullptr);
    EXPECT_TRUE(fs::exists(map)) << map;
    EXPECT_TRUE(backgnd::IsSubtractionOn());
    PumpUntil([] { return false; }, 100);
    forms::StatusBarView* bar = f->sbrStatusbar();
    EXPECT_TRUE(bar->GetStatusText(bar->FieldOfPanel(7)).StartsWith("BIAS:")) << bar->GetStatusText(bar->FieldOfPanel(7));

    // The toolbar's Background button opens the same wizard; Cancel with the
    // map on keeps the stored map.
    EXPECT_TRUE(MainWindow::State().Button("Background").Enabled);
    const auto stored = fs::file_size(map);
    RunWhileOpen([&] { ToolBar::OnToolbarButton("Background", 1); },
                 {When(OnPage(1), [&] {
                     Click(OpenDialog<forms::frmWizard>()->Cancel());
                 })});
    EXPECT_TRUE(Wizard::State().Aborted);
    EXPECT_TRUE(backgnd::IsSubtractionOn());
    EXPECT_EQ(fs::file_size(map), stored);
}

// Setup > Calibrate Power: the entered value is stored; a second run is
// cancelled and stores nothing.
TEST_F(MainWindowFormTest, CalibratePowerRunsTheRelativeCalibrationWizard) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    RunWhileOpen([&] { PickMenu(f, "mnuSetupItem", 5); },
                 {When(OnPage(1), [&] {
                      auto* d = OpenDialog<forms::frmWizard>();
                      EXPECT_EQ(d->GetTitle(), "Calibrate Relative Power");
                      EXPECT_EQ(d->Label(0)->GetLabel(), "Power value:");
                      EXPECT_EQ(d->Next()->GetLabel(), "&Finish");
                      d->Text()->ChangeValue("7.25");
                      ExpectWizardPage("camsetup_wizard_calibration");
                      ClickLater(d->Next());
                  })});
    EXPECT_EQ(OpenDialog<forms::frmWizard>(), nullptr);
    EXPECT_FLOAT_EQ(Image::CurrentImage.PowerCal, 7.25f);
    EXPECT_TRUE(FromBool16(Image::CurrentImage.Recalibrate));
    RunWhileOpen([&] { PickMenu(f, "mnuSetupItem", 5); },
                 {When(OnPage(1), [&] {
                     auto* d = OpenDialog<forms::frmWizard>();
                     d->Text()->ChangeValue("99");
                     Click(d->Cancel());
                 })});
    EXPECT_FLOAT_EQ(Image::CurrentImage.PowerCal, 7.25f);
}

// The A/D items stay hidden in Demo, whose camera library has no software
// levels; their commands still run the A/D wizard and the Manual A to D
// dialog, driven here page by page and cancelled.
TEST_F(MainWindowFormTest, TheADWizardAndManualADFormsWork) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetMenuBar()->FindItem(f->MenuId("mnuSetupItem", 4)), nullptr) << "A/D Adjust... is hidden";
    // Nor does its shortcut (Ctrl+A, Auto Adjust) reach the command.
    PickMenu(f, "mnuSetupA2D", 0);
    EXPECT_EQ(OpenDialog<forms::frmWizard>(), nullptr);
    // The demo beam never saturates the camera: the gain loop says so.
    ui_->Expect("The Gain level has reached its maximum level.");
    RunWhileOpen([&] { Menus::Click("mnuSetupA2D", 0); },
                 {When(OnPage(1), [&] {
                      auto* d = OpenDialog<forms::frmWizard>();
                      EXPECT_EQ(d->GetTitle(), "Automatic A/D Adjustment");
                      EXPECT_TRUE(d->Option(0)->IsShown() && d->Option(1)->IsShown());
                      ExpectWizardPage("camsetup_wizard_ad_page1");
                      d->Option(1)->SetValue(true);
                      wxCommandEvent e(wxEVT_RADIOBUTTON, d->Option(1)->GetId());
                      e.SetEventObject(d->Option(1));
                      d->Option(1)->GetEventHandler()->ProcessEvent(e);
                      EXPECT_TRUE(Wizard::State().GainStep);
                      ClickLater(d->Next());
                  }),
                  When(OnPage(2), [&] {
                      EXPECT_TRUE(Wizard::frmWizard().LoopRunning()) << "page 2 shows the live image";
                      auto* d = OpenDialog<forms::frmWizard>();
                      EXPECT_EQ(d->Label(0)->GetLabel(), "Black: 255");
                      ExpectWizardPage("camsetup_wizard_ad_page2");
                      ClickLater(d->Next());
                  }),
                  When(OnPage(3), [&] {
                      ExpectWizardPage("camsetup_wizard_ad_page3");
                      ClickLater(OpenDialog<forms::frmWizard>()->Next());
                  }),
                  When(OnPage(4), [&] {
                      ExpectWizardPage("camsetup_wizard_ad_page4");
                      Click(OpenDialog<forms::frmWizard>()->Cancel());
                  })});
    EXPECT_EQ(OpenDialog<forms::frmWizard>(), nullptr);
    EXPECT_TRUE(Wizard::State().Aborted);
    EXPECT_FALSE(Capture::gbAdjustmentMode);

    RunWhileOpen([&] { Menus::Click("mnuSetupA2D", 1); },
                 {When([] { return !AtoDManual::Dialog().Statistics().empty(); }, [&] {
                      auto* d = OpenDialog<forms::frmAtoDManual>();
                      ASSERT_NE(d, nullptr);
                      EXPECT_EQ(d->GetTitle(), "Manual A to D");
                      EXPECT_EQ(d->Level(0)->GetValue(), "255");
                      EXPECT_EQ(d->Level(1)->GetValue(), "255");
                      EXPECT_TRUE(d->ImageInfo()->GetValue().StartsWith("Minimum     "));
                      EXPECT_TRUE(AtoDManual::InAdjustLoop());
                      const std::string path = Screenshot(d, "camsetup_manual_ad");
                      const wxRect info = d->ImageInfo()->GetRect();
                      EXPECT_GT(DarkPixels(path, info.x, info.y, info.GetRight(), info.GetBottom()), 50);
                      const wxRect text = d->Directions()->GetRect();
                      EXPECT_GT(DarkPixels(path, text.x, text.y, text.GetRight(), text.GetBottom()), 50);
                      // Help shows the A/D page of the help book, and the dialog stays.
                      d->OnCommand(2);
                      ASSERT_FALSE(ui_->HelpTopics.empty());
                      EXPECT_EQ(ui_->HelpTopics.back(), "Manual_AD_Adjust.htm");
                      EXPECT_TRUE(fs::exists(std::string(std::getenv("KS_BIN_DIR")) + "/help/Manual_AD_Adjust.htm"));
                      EXPECT_TRUE(d->IsShown());
                      // The white level's down arrow steps it by one.
                      wxSpinEvent down(wxEVT_SPIN_DOWN, d->Arrows(1)->GetId());
                      down.SetEventObject(d->Arrows(1));
                      d->Arrows(1)->GetEventHandler()->ProcessEvent(down);
                      EXPECT_EQ(d->Level(1)->GetValue(), "254");
                      EXPECT_EQ(AtoDManual::Dialog().WorkingLevels().WhiteLevel, 1);
                      d->Level(0)->ChangeValue("200");
                      d->OnCommand(1);
                  })});
    EXPECT_EQ(OpenDialog<forms::frmAtoDManual>(), nullptr);
    EXPECT_FALSE(AtoDManual::InAdjustLoop());
    EXPECT_FALSE(Capture::gbAdjustmentMode);
}

}  // namespace

namespace test_edit {

using namespace form_driver;

// Edit > Copy on the real main window: with the image pane active the
// display library's picture of the view goes to the X clipboard as a bitmap
// of the view's size; with the results grid active its block goes as text.
TEST_F(MainWindowFormTest, EditCopyPutsTheViewOrTheResultsOnTheClipboard) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    forms::EditControls::Install();
    WxPicturePorts::Install();
    f->Show();
    EventPump::Pump();
    f->picImage()->SetFocus();
    EventPump::Pump();
    PickMenu(f, "mnuEditItem", 2);
    EventPump::Pump();
    const Ports::ViewPicture view = f->GetViewPicture();
    ASSERT_TRUE(wxTheClipboard->Open());
    wxBitmapDataObject data;
    const bool got = wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    ASSERT_TRUE(got);
    const wxImage copied = data.GetBitmap().ConvertToImage();
    ASSERT_TRUE(copied.IsOk());
    // The view without its colour bar.
    EXPECT_GT(copied.GetWidth(), 100);
    EXPECT_LE(copied.GetWidth(), view.Image.Width);
    EXPECT_GT(copied.GetHeight(), 100);
    EXPECT_LE(copied.GetHeight(), view.Image.Height);
    long lit = 0;
    for (int y = 0; y < copied.GetHeight(); ++y)
        for (int x = 0; x < copied.GetWidth(); ++x)
            if (copied.GetGreen(x, y) > 100) ++lit;
    EXPECT_GT(lit, 100) << "the overlays are in the picture";

    // The results grid: one cell in column 2 copies columns 0 to 2.
    wxGrid* grid = f->grdResults()->Grid();
    grid->SetFocus();
    grid->SetGridCursor(1, 2);
    EventPump::Pump();
    PickMenu(f, "mnuEditItem", 2);
    const std::string& text = ui_->Clipboard;
    ASSERT_GE(text.size(), 47u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text[45], '\t');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 2);
    WxPicturePorts::Uninstall();
    forms::EditControls::Uninstall();
}

// The test information is stored as Windows-1252: the box shows it decoded
// so, and its selected text is what Edit > Copy takes, with CR LF line ends
// and one CR LF after it.
TEST_F(MainWindowFormTest, TheInformationBoxShowsTheStoredTextAndIsACopySource) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    forms::EditControls::Install();
    TestInfo::TestInformation = TestInfo::TestInformationRecord{};
    TestInfo::TestInformation.TestTitle = "M\xFCller";
    TestInfo::TestInformation.TestComments = "caf\xE9\r\n50 \xB5m";
    TestInfo::TestInformation.AppVersion = "4.8.3";
    f->Show();
    MainWindow::State().RequestLayout();
    EventPump::Pump();
    wxTextCtrl* box = f->txtInfo();
    ASSERT_TRUE(box->IsShown());
    const wxString expected = wxString::FromUTF8("Title:  M\u00fcller\ncaf\u00e9\n50 \u00b5m\nKestrova Version:  4.8.3\n");
    EXPECT_EQ(box->GetValue(), expected) << box->GetValue().ToStdString(wxConvUTF8);
    // The layout's own text, decoded as Windows-1252, is what shows.
    static wxCSConv cp1252(wxFONTENCODING_CP1252);
    Layout::Metrics m;
    m.LineHeight = 10;
    wxString stored(Layout::LayoutTestInfo(m, TestInfo::TestInformation, 0, 100, 0, 1000).Text.c_str(), cp1252);
    stored.Replace("\r\n", "\n");
    EXPECT_EQ(box->GetValue(), stored);

    box->SetFocus();
    EventPump::Pump();
    const struct {
        long From, To;
        const char* Clipboard;
    } selections[] = {
        {0, 14, "Title:  M\xFCller\r\n"},
        {8, 20, "M\xFCller\r\ncaf\xE9\r\n\r\n"},
        {3, 3, "\r\n"},
    };
    for (const auto& s : selections) {
        box->SetSelection(s.From, s.To);
        ui_->Clipboard.clear();
        PickMenu(f, "mnuEditItem", 2);
        EXPECT_EQ(ui_->Clipboard, s.Clipboard) << s.From << ".." << s.To;
    }
    TestInfo::TestInformation = TestInfo::TestInformationRecord{};
    forms::EditControls::Uninstall();
}

}  // namespace test_edit

namespace test_names {

using namespace form_driver;

// A session file named outside ASCII: File > Open Test shows its name as
// the system spells it, in the status bar and in the results header.
TEST_F(MainWindowFormTest, ASessionNamedOutsideAsciiShowsItsNameAsItIs) {
    frmBrixel* f = StartProgram();
    ASSERT_NE(f, nullptr);
    f->Show();
    // A sample in the buffer, kept in a session file of that name.
    const ImageRecord& image = Image::CurrentImage;
    ImageFileHeader fileHeader{};
    File::BuildImageFileHeader(image, kImageFileBinary, 1, fileHeader);
    const std::vector<uint16_t> frame(size_t(image.Stride) * size_t(image.Height), 100);
    const std::string bin = root_ + "/beam-V1.bin";
    ASSERT_EQ(fileImgSave(bin.c_str(), &fileHeader, frame.data(), 0), 0);
    int16_t type = 0;
    ASSERT_EQ(File::ImportImageFile(bin, type), 0);
    ImageSelection::SetShower([](ImageSelection& s) {
        s.SelectAll(true);
        s.Click(ImageSelection::Ok);
    });
    const std::string name = "M\xC3\xBC\xC3\x9F-V1.ATS";
    const std::string path = root_ + "/" + name;
    ASSERT_EQ(Storage::SaveTestSession(path), 0);
    ImageSelection::SetShower(nullptr);

    // File > Open Test as the program wires it.
    Menus::SetDialogOpener(Menus::Dialog::OpenTest, [] { File::OpenTestSessionDialog(); });
    ui_->FileAnswers.push_back(path);
    PickMenu(f, "mnuFileItem", 1);
    EventPump::Pump();
    Menus::SetDialogOpener(Menus::Dialog::OpenTest, nullptr);
    forms::StatusBarView* bar = f->sbrStatusbar();
    EXPECT_EQ(bar->GetStatusText(bar->FieldOfPanel(4)), wxString::FromUTF8(name + " loaded."));
    const wxString header = f->grdResults()->Header()->GetLabel();
    EXPECT_TRUE(header.Contains(wxString::FromUTF8("  -  " + name))) << header.utf8_string();
}

}  // namespace test_names
