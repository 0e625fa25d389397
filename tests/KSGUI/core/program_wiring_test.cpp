// The program joined with the units, the settings lock and the analysis
// modules, headless against the real libraries: what power-up loads for
// them, the program's links, the neighbour port's answers, and the menu
// commands that open their dialogs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "KSGUI/core/ProgramFixture.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "core/FrontEndDialog.h"
#include "core/PasswordDialog.h"
#include "program/ProgramAnswers.h"
#include "core/Setup.h"
#include "core/Tools.h"
#include "core/Units.h"
#include "core/HelpPages.h"
#include "camsetup/AtoDManual.h"
#include "camsetup/Wizard.h"
#include "capture/BufferDialog.h"
#include "capture/ClearBufferDialog.h"
#include "capture/ImageSelection.h"
#include "capture/SampleNumberDialog.h"
#include "reports/ReportSetup.h"
#include "reports/SystemStatus.h"
#include "session/TestInfoDialog.h"
#include "view/ViewDialog.h"
#include "analysis/CalculationsDialog.h"
#include "analysis/FaultActionsDialog.h"
#include "core/UnitsDialog.h"
#include "mainwin/File.h"
#include "mainwin/MainWindow.h"
#include "mainwin/Menus.h"

namespace test {
namespace {

// The program's links installed, as the program installs them at start; the
// neighbour port stays the test's (or the base without a capture pipeline).
class WiringTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        Links::InstallProgramAnswers();
    }
    void TearDown() override {
        Image::ResetImageState();
        ProgramFixture::TearDown();
    }
};

const char* const kDemoEnvironment = "[OVTWIN]\r\nMultipleInstances=off\r\n[FG Hardware]\r\nVirtualMode=2\r\n";

// Types a password into the dialog and presses OK, as the operator does.
void TypeAndOk(PasswordDialog& dialog, const std::string& text) {
    dialog.FocusBox();
    for (char c : text) {
        int16_t key = c;
        dialog.KeyPress(key);
    }
    dialog.Click(PasswordDialog::OK);
}

// The password dialog as an operator answers it: each showing takes the
// next list of passwords (one per OK); an empty list cancels.
class PasswordOperator {
public:
    using Showings = std::vector<std::vector<std::string>>;
    explicit PasswordOperator(Showings showings) : showings_(std::move(showings)) {
        frmPassword::SetModalView([this](PasswordDialog& d) {
            Modes.push_back(d.Mode());
            std::vector<std::string> typed;
            if (!showings_.empty()) {
                typed = showings_.front();
                showings_.erase(showings_.begin());
            }
            for (const auto& t : typed) {
                if (d.Closed()) break;
                TypeAndOk(d, t);
            }
            if (!d.Closed()) d.Click(PasswordDialog::Cancel);
        });
    }
    ~PasswordOperator() { frmPassword::SetModalView(nullptr); }
    std::vector<int16_t> Modes;

private:
    std::vector<std::vector<std::string>> showings_;
};

// Runs an action once the control loop runs, then closes the main window.
class ActThenClose : public EventPump::Dispatcher {
public:
    ActThenClose(const std::vector<std::string>& trace, std::function<void()> act)
        : trace_(trace), act_(std::move(act)) {
        EventPump::SetDispatcher(this);
    }
    ~ActThenClose() override { EventPump::SetDispatcher(nullptr); }
    void DispatchPending() override {
        if (std::find(trace_.begin(), trace_.end(), "Entering>>>>>>Control Loop!") == trace_.end()) return;
        if (act_) std::exchange(act_, nullptr)();
        MainWindow::QueryUnload();
    }

private:
    const std::vector<std::string>& trace_;
    std::function<void()> act_;
};

bool AnyRowLabelHas(const std::string& part) {
    const Results::GridState& grid = Results::Grid();
    for (int r = 0; r < grid.Rows(); ++r)
        if (grid.Text(r, Results::Label).find(part) != std::string::npos) return true;
    return false;
}

TEST_F(WiringTest, PowerUpLoadsUnitsFaultActionsCatalogueFileSettingsAndTheLock) {
    ScriptedUi ui;
    WriteDataFile("ovtwin.ini",
                  "[GlobalUnits]\r\nSpatial=101\r\n[FaultAction]\r\nBeep=on\r\nStop=on\r\n[Misc]\r\nLowOnPass=on\r\n");
    WriteDataFile("ovtwenv.ini", "[OVTWIN]\r\nMultipleInstances=off\r\nKey=SECRET1\r\n[FG Hardware]\r\nVirtualMode=2\r\n");
    PrepareDataFolder();
    for (auto& category : Units::UnitTable)
        for (auto& unit : category) unit = UnitRecord{};
    ASSERT_EQ(Brixel::PowerUp(), 0);
    EXPECT_EQ(Brixel::gnSystemMode, Brixel::Demo);

    // Units, fault actions, the catalogue and the file settings.
    EXPECT_EQ(Units::GlobalUnits[Units::Spatial].UnitId, 101);
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::Beep));
    EXPECT_TRUE(calcs::IsFaultActionOn(calcs::Stop));
    EXPECT_FALSE(calcs::IsFaultActionOn(calcs::TTL));
    EXPECT_TRUE(calcs::TtlPolarity);
    ASSERT_GT(calcs::CalcCatalogue.NumItems, 0);
    // The catalogue takes its units from the unit table, which the unit
    // settings built first.
    EXPECT_TRUE(AnyRowLabelHas("Aper. Diameter 86.5% [mm]"));
    EXPECT_FALSE(AnyRowLabelHas("[]"));

    // The lock, read from the environment file: the old plain key is now
    // stored as its hash, and the Setup item carries the check mark.
    EXPECT_TRUE(gbSettingsLocked);
    EXPECT_TRUE(MainWindow::State().Item("mnuSetupItem", 9).Checked);
    EXPECT_TRUE(Tools::PasswordMatches("SECRET1", gsSettingsPassword));
    const std::string env = ReadFile(DataFolder() + "ovtwenv.ini");
    EXPECT_EQ(env.find("SECRET1"), std::string::npos) << env;
    EXPECT_NE(env.find("Key=$"), std::string::npos) << env;

    // The results for 1024 samples, calculations on, statistics off.
    EXPECT_EQ(Results::StoredSamples(), 1024);
    EXPECT_GT(Results::RowCount(), 1);
    EXPECT_EQ(Results::Grid().Rows(), Results::RowCount());
    EXPECT_EQ(Results::Grid().Cols(), 3);
    EXPECT_TRUE(Results::Grid().Visible());
    EXPECT_TRUE(calcs::gbCalcsOn);
    EXPECT_FALSE(calcs::gbStatsOn);
    EXPECT_TRUE(MainWindow::State().Item("mnuViewItem", 4).Checked);
    EXPECT_FALSE(MainWindow::State().Item("mnuViewItem", 5).Checked);
    EXPECT_TRUE(MainWindow::State().Item("mnuViewItem", 5).Enabled);

    // The status bar's start-up messages.
    const StatusBar::BarState& bar = StatusBar::Bar();
    EXPECT_EQ(bar.Get(4).Text, "Stopped.");
    EXPECT_EQ(bar.Get(10).Text, "CW");
    EXPECT_EQ(bar.Get(13).Text, "Pass");
    EXPECT_FALSE(bar.Get(13).Enabled);
    EXPECT_FALSE(bar.Get(14).Enabled);
    EXPECT_EQ(bar.Get(7).Text, "BIAS:1");
    EXPECT_EQ(bar.Get(15).Text.rfind("CAM: 1 ", 0), 0u) << bar.Get(15).Text;
    EXPECT_TRUE(bar.Get(15).Enabled);
    EXPECT_TRUE(MainWindow::State().StatusBarVisible());
    Brixel::PowerDown();
}

// The capture pipeline as far as these tests need it: the image record gets
// its geometry before the first status message, as the pipeline fills it
// before that.
class PipelineWithImage : public NeighbourLinks {
public:
    PipelineWithImage() { SetNeighbours(this); }
    ~PipelineWithImage() override { SetNeighbours(nullptr); }
    ImageRecord* CurrentImage() override { return &Image::CurrentImage; }
    void SetStatusPanel(int16_t id, const StatusValue& value) override {
        if (id == StatusBar::Message) {
            Image::CurrentImage.PixelWidth = 5.0f;
            Image::CurrentImage.PixelHeight = 4.0f;
        }
        NeighbourLinks::SetStatusPanel(id, value);
    }
};

TEST_F(WiringTest, ConversionFactorsAreRecomputedFromTheImageRecordAtTheEndOfPowerUp) {
    ScriptedUi ui;
    // The image record here has no pixel buffer: the view refuses to draw it.
    ui.Allow("An expected memory buffer could not be found.");
    PipelineWithImage pipeline;
    WriteDataFile("ovtwenv.ini", kDemoEnvironment);
    PrepareDataFolder();
    ASSERT_EQ(Brixel::PowerUp(), 0);
    // The pixel rows of the spatial and area units follow the pixel size.
    EXPECT_FLOAT_EQ(Units::UnitTable[Units::Spatial][6].FactorX, 1.0f / 5.0f);
    EXPECT_FLOAT_EQ(Units::UnitTable[Units::Spatial][6].FactorY, 1.0f / 4.0f);
    EXPECT_FLOAT_EQ(Units::UnitTable[Units::Area][6].FactorY, 1.0f / 16.0f);
    Brixel::PowerDown();
}

TEST_F(WiringTest, SettingsLockSetFromTheMenuHoldsAcrossRestartsUntilUnlocked) {
    WriteDataFile("ovtwenv.ini", kDemoEnvironment);
    const std::string envPath = DataFolder() + "ovtwenv.ini";
    auto run = [&](std::function<void()> act) {
        Brixel::ResetProgramState();
        Brixel::gsProgramFolder = binDir_;
        MainWindow::State().Reset();
        Links::InstallProgramAnswers();
        Trace.clear();
        ActThenClose closer(Trace, std::move(act));
        ASSERT_EQ(Brixel::Main(), 0);
    };

    {
        ScriptedUi ui;
        ui.Expect("The test configuration information is now locked!");
        PasswordOperator op(PasswordOperator::Showings{{"abc12", "ABC12"}});
        run([] { Menus::Click("mnuSetupItem", 9); });
        EXPECT_EQ(op.Modes, std::vector<int16_t>{EnterNew});
    }
    std::string env = ReadFile(envPath);
    EXPECT_EQ(env.find("ABC12"), std::string::npos) << "never in the clear";
    ASSERT_NE(env.find("Key=$"), std::string::npos) << env;

    {
        // Started again: locked with the same password, shown by the tick
        // and asked for by the next menu use.
        ScriptedUi ui;
        ui.Expect("Sorry, Incorrect Password.");
        ui.Expect("The test configuration information has been Unlocked!");
        PasswordOperator op(PasswordOperator::Showings{{"WRONG", "ABC12"}});
        bool tickedAtStart = false;
        run([&] {
            tickedAtStart = MainWindow::State().Item("mnuSetupItem", 9).Checked;
            EXPECT_TRUE(gbSettingsLocked);
            Menus::Click("mnuSetupItem", 9);
        });
        EXPECT_TRUE(tickedAtStart);
        EXPECT_EQ(op.Modes, std::vector<int16_t>{Unlock});
        EXPECT_FALSE(gbSettingsLocked);
        EXPECT_FALSE(MainWindow::State().Item("mnuSetupItem", 9).Checked);
    }
    EXPECT_EQ(ReadFile(envPath).find("Key="), std::string::npos);

    {
        ScriptedUi ui;
        run(nullptr);
        EXPECT_FALSE(gbSettingsLocked);
    }
}

class RecordingDialogs : public Menus::DialogPort {
public:
    RecordingDialogs() { Menus::SetDialogPort(this); }
    ~RecordingDialogs() override { Menus::SetDialogPort(nullptr); }
    void Open(Menus::Dialog dialog) override {
        Opened.push_back(dialog);
        FrontEndItems.push_back(gnFrontEndItem);
    }
    std::vector<Menus::Dialog> Opened;
    std::vector<int16_t> FrontEndItems;
};

TEST_F(WiringTest, MenuItemsOpenTheirDialogsAfterStoppingACapture) {
    ScriptedUi ui;
    PasswordOperator op(PasswordOperator::Showings(1));
    using D = Menus::Dialog;
    struct Case {
        const char* Array;
        int16_t Index;
        int Dialog;      // -1: none through the port
        int16_t After;  // the capture state after a click during Live
    };
    // Every menu here but View stops a running capture.
    const Case cases[] = {
        {"mnuAnalysisItem", 0, int(D::Calculations), Capture::Stop},
        {"mnuAnalysisItem", 1, int(D::FaultActions), Capture::Stop},
        {"mnuAnalysisItem", 7, int(D::Units), Capture::Stop},
        {"mnuSetupItem", 6, int(D::FrontEnd), Capture::Stop},
        {"mnuSetupItem", 7, int(D::FrontEnd), Capture::Stop},
        {"mnuSetupItem", 9, -1, Capture::Stop},
        {"mnuHelpItem", 6, int(D::About), Capture::Stop},
        {"mnuSetupItem", 12, int(D::RemoteSettings), Capture::Stop},
        {"mnuViewItem", 4, -1, Capture::Live},
        // The Edit and Capture items stop it only when they open a dialog.
        {"mnuEditItem", 0, int(D::SampleNumber), Capture::Stop},
        {"mnuEditItem", 5, int(D::ClearBuffer), Capture::Stop},
        {"mnuEditItem", 3, -1, Capture::Live},
        {"mnuCaptureItem", 11, int(D::CaptureBuffer), Capture::Stop},
    };
    for (const Case& c : cases) {
        RecordingDialogs dialogs;
        Capture::gnCaptureState = Capture::Live;
        Menus::Click(c.Array, c.Index);
        EXPECT_EQ(Capture::gnCaptureState, c.After) << c.Array << c.Index;
        if (c.Dialog < 0) {
            EXPECT_TRUE(dialogs.Opened.empty()) << c.Array << c.Index;
        } else {
            ASSERT_EQ(dialogs.Opened.size(), 1u) << c.Array << c.Index;
            EXPECT_EQ(int(dialogs.Opened[0]), c.Dialog) << c.Array << c.Index;
        }
        if (std::string(c.Array) == "mnuSetupItem" && c.Index != 9) {
            EXPECT_EQ(dialogs.FrontEndItems.at(0), c.Index == 6 ? FrontEndDialog::ScaleFactorItem
                                                                : FrontEndDialog::FocalLengthItem);
        }
    }
    EXPECT_EQ(op.Modes, std::vector<int16_t>{EnterNew}) << "Pass&word... opens the password dialog";
    EXPECT_FALSE(gbSettingsLocked) << "a cancelled password dialog sets no lock";

    // The two switches of the View menu, with their check marks.
    EXPECT_FALSE(calcs::gbCalcsOn) << "the View case above switched calculations off";
    EXPECT_FALSE(MainWindow::State().Item("mnuViewItem", 4).Checked);
    EXPECT_FALSE(MainWindow::State().Item("mnuViewItem", 5).Enabled);
    Menus::Click("mnuViewItem", 4);
    EXPECT_TRUE(calcs::gbCalcsOn);
    Menus::Click("mnuViewItem", 5);
    EXPECT_TRUE(calcs::gbStatsOn);
    EXPECT_TRUE(MainWindow::State().Item("mnuViewItem", 5).Checked);
    EXPECT_FALSE(MainWindow::State().Item("mnuViewItem", 4).Enabled) << "no switching calculations off under stats";
    EXPECT_FALSE(MainWindow::State().ImagePaneVisible()) << "the statistics take the whole window";
    EXPECT_EQ(Results::Grid().Cols(), 7);
    Menus::Click("mnuViewItem", 5);
    EXPECT_FALSE(calcs::gbStatsOn);
    EXPECT_TRUE(MainWindow::State().ImagePaneVisible());
}

// Records the capture states the menus ask for.
class StateRecorder : public NeighbourLinks {
public:
    StateRecorder() { SetNeighbours(this); }
    ~StateRecorder() override { SetNeighbours(nullptr); }
    void SetCaptureState(int16_t state) override {
        Asked.push_back(state);
        Capture::gnCaptureState = state;
    }
    std::vector<int16_t> Asked;
};

TEST_F(WiringTest, CaptureMenuRunTogglesAndStopStops) {
    ScriptedUi ui;
    StateRecorder pipeline;
    Capture::gnCaptureState = Capture::Stop;
    Menus::Click("mnuCaptureItem", 0);  // Run from Stop
    Menus::Click("mnuCaptureItem", 0);  // Run again while running: Stop
    Capture::gnCaptureState = Capture::Live;
    Menus::Click("mnuCaptureItem", 0);  // Run from Live: Run
    Menus::Click("mnuCaptureItem", 1);  // Stop
    EXPECT_EQ(pipeline.Asked, (std::vector<int16_t>{Capture::Run, Capture::Stop, Capture::Run, Capture::Stop}));

    // While the remote link is in control the menu refuses and runs nothing.
    MainWindow::State().SetButtonPressed("Remote", true);
    const std::string text = Menus::RemoteRefusalText("mnuCaptureItem");
    EXPECT_EQ(text,
              "Remote Communication Port is currently active and controlling Kestrova. In order to use the Capture "
              "Pull Down Menu, remote Communication  must be turned off.");
    ui.Expect(text);
    Menus::Click("mnuCaptureItem", 0);
    EXPECT_EQ(pipeline.Asked.size(), 4u);
    MainWindow::State().SetButtonPressed("Remote", false);
}

TEST_F(WiringTest, MenusRefuseWhileTheRemoteLinkIsInControlExceptHelp) {
    ScriptedUi ui;
    RecordingDialogs dialogs;
    MainWindow::State().SetButtonPressed("Remote", true);
    ASSERT_TRUE(Neighbours().InRemoteMode());
    for (const char* array : {"mnuAnalysisItem", "mnuSetupItem", "mnuViewItem", "mnuFileItem"}) {
        const std::string text = Menus::RemoteRefusalText(array);
        ASSERT_FALSE(text.empty()) << array;
        ui.Expect(text);
    }
    Capture::gnCaptureState = Capture::Run;
    Menus::Click("mnuAnalysisItem", 7);
    Menus::Click("mnuSetupItem", 9);
    Menus::Click("mnuViewItem", 4);
    Menus::Click("mnuFileItem", 10);
    EXPECT_TRUE(dialogs.Opened.empty());
    EXPECT_EQ(Capture::gnCaptureState, Capture::Run) << "a refused command stops nothing";
    EXPECT_TRUE(calcs::gbCalcsOn);
    ASSERT_EQ(ui.Boxes.size(), 4u);
    EXPECT_EQ(ui.Boxes[3].Text,
              "Remote Communication is currently active and controlling Kestrova. In order to use the File Pull Down "
              "Menu, the remote communication must be turned off.");
    EXPECT_EQ(ui.Boxes[0].Text,
              "Remote communication is currently active and controlling Kestrova. In order to use the Analysis Pull "
              "Down Menu, the remote communication must be turned off.");
    EXPECT_EQ(ui.Boxes[0].Title, "Kestrova-USB");
    EXPECT_EQ(ui.Boxes[1].Text,
              "Remote communication is currently active and controlling Kestrova. In order to use the Setup Pull Down "
              "Menu, remote communication must be turned off.");

    Menus::Click("mnuHelpItem", 6);
    EXPECT_EQ(dialogs.Opened, std::vector<Menus::Dialog>{Menus::Dialog::About});
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    // The link's own settings open while it is in control, and the help
    // pages too; File > Exit ends the program.
    Menus::Click("mnuSetupItem", 12);
    Menus::Click("mnuHelpItem", 0);
    Menus::Click("mnuHelpItem", 2);
    Menus::Click("mnuHelpItem", 3);
    EXPECT_EQ(dialogs.Opened, (std::vector<Menus::Dialog>{Menus::Dialog::About, Menus::Dialog::RemoteSettings}));
    EXPECT_EQ(ui.HelpTopics, (std::vector<std::string>{"Contents.htm", "Help_Keyboard_Shortcuts.htm",
                                                       "Background_Noise_Level_Monitoring.htm"}));
    EXPECT_EQ(ui.Boxes.size(), 4u);
    Menus::Click("mnuFileItem", 19);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
    MainWindow::State().SetButtonPressed("Remote", false);
}

// Every help topic the program names has its page in the help folder of the
// program folder, and the help book lists it; a topic without a page, or one
// that names a folder, has none and the operator is told.
TEST_F(WiringTest, EveryHelpTopicTheProgramNamesHasItsPage) {
    Brixel::gsHelpFile = binDir_ + "help/";
    const std::string book = ReadFile(Brixel::gsHelpFile + HelpPages::kHelpBook);
    for (const std::string topic :
         {CalculationsDialog::kHelpTopic, FaultActionsDialog::kHelpTopic, PasswordDialog::kHelpTopic,
          FrontEndDialog::kHelpTopic, UnitsDialog::kHelpTopic, Menus::kContentsTopic, Menus::kKeyboardShortcutsTopic,
          Menus::kBackgroundWarningTopic, "Camera_Errors.htm", "Setup_Menu.htm", "Resolution_Command.htm",
          Menus::kIndexTopic, View::ViewDialog::kHelpTopic, Reports::ReportSetup::kHelpTopic, SystemStatus::kHelpTopic,
          TestInfoDialog::kHelpTopic, SampleNumberDialog::kHelpTopic, ImageSelection::kHelpTopic,
          ClearBufferDialog::kHelpTopic, BufferDialog::kHelpTopic, AtoDManual::kHelpTopic, Wizard::kHelpTopic,
          "Capture_Trigger_Command.htm"}) {
        const std::string page = HelpPages::PagePath(topic);
        EXPECT_EQ(page, Brixel::gsHelpFile + topic);
        EXPECT_NE(ReadFile(page).find("<title>"), std::string::npos) << topic;
        EXPECT_NE(book.find("\n" + topic + "\n"), std::string::npos) << topic;
    }
    for (const std::string topic : {"No_Such_Page.htm", "", "../ovtwin.ini", ".."})
        EXPECT_EQ(HelpPages::PagePath(topic), "") << topic;

    ScriptedUi ui;
    ui.Expect("The help page \"No_Such_Page.htm\" could not be found");
    HelpPages::ReportMissing("No_Such_Page.htm");
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Title, "Kestrova-USB Help");
}

// File > Export Results: the save dialog of the results, then the results
// table written where the operator chose (a name without extension gets
// ".txt"); cancelling writes nothing.
TEST_F(WiringTest, FileExportResultsWritesTheResultsWhereTheOperatorChose) {
    ScriptedUi ui;
    WriteDataFile("ovtwenv.ini", kDemoEnvironment);
    PrepareDataFolder();
    ASSERT_EQ(Brixel::PowerUp(), 0);
    ui.FileAnswers.push_back("");
    Menus::Click("mnuFileItem", 10);
    ASSERT_EQ(ui.FileRequests.size(), 1u);
    EXPECT_EQ(ui.FileRequests[0].Title, "Export analysis results");
    EXPECT_EQ(ui.FileRequests[0].Filter, "Result Data (*.txt)|*.txt|All Files|*.*");
    EXPECT_EQ(ui.FileRequests[0].InitialDir, DataFolder() + "image");
    EXPECT_TRUE(ui.FileRequests[0].Save);
    ui.FileAnswers.push_back(root_ + "/out/results");
    fs::create_directories(root_ + "/out");
    Menus::Click("mnuFileItem", 10);
    const std::string text = ReadFile(root_ + "/out/results.txt");
    EXPECT_EQ(text.rfind(Results::BuildExportHeader(), 0), 0u) << text;
    EXPECT_EQ(File::gsExportPath, root_ + "/out/");
    EXPECT_EQ(StatusBar::Bar().Get(4).Text, "Stopped.");
    Brixel::PowerDown();
}

TEST_F(WiringTest, ProgramAnswersComeFromTheProgramAndKeepTheFrontEndValues) {
    ScriptedUi ui;
    Links::CoreLinks& core = Links::Core();
    Links::AnalysisLinks& analysis = Links::Analysis();
    ASSERT_EQ(dynamic_cast<Links::ProgramAnswers*>(&core), &Links::Program());
    ASSERT_EQ(dynamic_cast<Links::ProgramAnswers*>(&analysis), &Links::Program());

    Brixel::gsMainIniPath = DataFolder() + "ovtwin.ini";
    Brixel::gsEnvIniPath = DataFolder() + "ovtwenv.ini";
    Brixel::gbDebugMode = true;
    Brixel::gbViewReady = true;
    Camera::gnActiveCamera = 1;
    EXPECT_EQ(core.MainIniPath(), Brixel::gsMainIniPath);
    EXPECT_EQ(analysis.MainIniPath(), Brixel::gsMainIniPath);
    EXPECT_EQ(core.EnvIniPath(), Brixel::gsEnvIniPath);
    EXPECT_TRUE(core.DebugMode());
    EXPECT_TRUE(analysis.DebugMode());
    EXPECT_TRUE(analysis.ViewReady());
    EXPECT_EQ(analysis.ActiveCamera(), 1);

    Capture::gnCaptureState = Capture::Live;
    EXPECT_EQ(analysis.CaptureState(), Capture::Live);
    Capture::gnCaptureState = Capture::Stop;
    // The current image is the pipeline's, for both interfaces.
    EXPECT_EQ(core.CurrentImage(), &Image::CurrentImage);
    EXPECT_EQ(analysis.CurrentImage(), &Image::CurrentImage);

    // The main window: menus, toolbar states 2 to 5, the image pane, the
    // next-camera request and the password tick.
    MainWindow::WindowState& w = MainWindow::State();
    analysis.SetMenuEnabled("mnuCaptureItem", 0, false);
    EXPECT_FALSE(w.Item("mnuCaptureItem", 0).Enabled);
    analysis.SetToolbarButtonState("Run", 2);
    EXPECT_TRUE(w.Button("Run").Pressed);
    analysis.SetToolbarButtonState("Run", 3);
    EXPECT_FALSE(w.Button("Run").Pressed);
    analysis.SetToolbarButtonState("Run", 5);
    EXPECT_FALSE(w.Button("Run").Enabled);
    analysis.SetToolbarButtonState("Run", 4);
    EXPECT_TRUE(w.Button("Run").Enabled);
    analysis.SetToolbarButtonState("Run", 7);
    EXPECT_TRUE(w.Button("Run").Enabled);
    analysis.SetImagePaneVisible(false);
    EXPECT_FALSE(w.ImagePaneVisible());
    analysis.RequestNextCamera();
    EXPECT_TRUE(Brixel::LoopState().gbNextCamera);
    core.SetPasswordMenuChecked(true);
    EXPECT_TRUE(w.Item("mnuSetupItem", 9).Checked);

    // The scale factor entered in its dialog stays with the image record
    // and scales the units.
    ::Setup::BuildUnitTable(::Setup::ConversionInputs{});
    FrontEndDialog dialog(FrontEndDialog::ScaleFactorItem);
    dialog.Load();
    dialog.FocusValue();
    dialog.Click(FrontEndDialog::OK, "2.5");
    EXPECT_TRUE(dialog.Closed());
    EXPECT_FLOAT_EQ(core.ScaleFactor(), 2.5f);
    EXPECT_FLOAT_EQ(Image::CurrentImage.ScaleFactor, 2.5f);
    EXPECT_FLOAT_EQ(Units::UnitTable[Units::Spatial][2].FactorX, 2.5f * 0.001f);
    FrontEndDialog again(FrontEndDialog::ScaleFactorItem);
    again.Load();
    EXPECT_FLOAT_EQ(again.Entry().Value(), 2.5f) << "the dialog opens with the stored value";

    // Without the program the defaults answer again: the settings paths and
    // flags still from the program's globals, the main window no more.
    Links::RemoveProgramAnswers();
    EXPECT_EQ(Links::Core().EnvIniPath(), Brixel::gsEnvIniPath);
    EXPECT_EQ(Links::Analysis().MainIniPath(), Brixel::gsMainIniPath);
    EXPECT_TRUE(Links::Analysis().DebugMode());
    Links::Core().SetPasswordMenuChecked(false);
    EXPECT_TRUE(w.Item("mnuSetupItem", 9).Checked);
}

// The base port (the program without a capture pipeline) answers with the
// analysis modules.
TEST_F(WiringTest, NeighbourPortAnswersWithTheAnalysisModules) {
    ScriptedUi ui;
    NeighbourLinks& n = Neighbours();
    n.SetStatusPanel(StatusBar::CaptureRate, 29.97);
    EXPECT_EQ(StatusBar::Bar().Get(1).Text, "29.97 Hz");
    n.SetStatusPanel(StatusBar::Message, std::string("Running..."));
    EXPECT_EQ(StatusBar::Bar().Get(4).Text, "Running...");
    calcs::gbStatsOn = true;
    EXPECT_TRUE(n.IsStatsOn());
    calcs::gbStatsOn = false;
    EXPECT_FALSE(n.IsStatsOn());

    calcs::InitFaultActions();
    calcs::FaultActionItem beep;
    calcs::GetFaultAction(beep, calcs::Beep);
    beep.Value = true;
    calcs::SetFaultAction(beep, calcs::Beep);
    n.RunFaultActions();
    EXPECT_EQ(ui.Beeps, 1);
    calcs::InitFaultActions();
}

// The control loop's frame-rate figure reaches the status bar through the
// neighbour port; the pipeline delivers a frame at every capture.
class FramesOnly : public NeighbourLinks {
public:
    FramesOnly() { SetNeighbours(this); }
    ~FramesOnly() override { SetNeighbours(nullptr); }
    int16_t CaptureImage() override {
        ++Captures;
        return 0;
    }
    int Captures = 0;
};

class Script : public EventPump::Dispatcher {
public:
    explicit Script(std::function<void(int)> onPump) : onPump_(std::move(onPump)) { EventPump::SetDispatcher(this); }
    ~Script() override { EventPump::SetDispatcher(nullptr); }
    void DispatchPending() override { onPump_(++pumps_); }

private:
    std::function<void(int)> onPump_;
    int pumps_ = 0;
};

TEST_F(WiringTest, ControlLoopReportsTheFrameRateOnTheStatusBar) {
    ScriptedUi ui;
    StartDemoCamera();
    FramesOnly pipeline;
    Brixel::LoopState().gcyPerfFrequency = 1000000000;
    Script script([](int pass) {
        if (pass == 2) Capture::gnCaptureState = Capture::Run;
        if (pass == 30) Capture::gnCaptureState = Capture::Stop;
        if (pass == 32) Capture::gnCaptureState = Capture::Exit;
    });
    Brixel::ControlLoop();
    EXPECT_GT(pipeline.Captures, 20);
    const std::string rate = StatusBar::Bar().Get(1).Text;
    ASSERT_GT(rate.size(), 3u);
    EXPECT_EQ(rate.substr(rate.size() - 3), " Hz") << rate;
    EXPECT_NE(rate, "Hz");
}

TEST_F(WiringTest, AChangedCalculationEmptiesTheSampleBufferAtTheNextRun) {
    Sample::gBuffer.BufferFull = false;
    Links::Analysis().SetResetSampleBuffer();
    EXPECT_TRUE(Sample::gBuffer.BufferFull);
    Sample::gBuffer.BufferFull = false;
}


}  // namespace
}  // namespace test
