// Start-up and power-up of the program against the real libraries, headless.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <tuple>

#include "KSGUI/core/ProgramFixture.h"
#include "KSGUI/core/ScriptedPorts.h"
#include "analysis/StatusBar.h"
#include "capture/Options.h"
#include "core/IniFiles.h"
#include "mainwin/MainWindow.h"
#include "program/Zerude.h"

namespace test {
namespace {

const char* const kSettingsFiles[] = {"ovtwin.ini", "ovtwenv.ini", "REMOTE.INI"};
const char* const kNoCamera = "No cameras are connected to the system. Image capture will be disabled.";

using StartupTest = ProgramFixture;

TEST_F(StartupTest, NewInstallationGetsDataFolderAndDefaultSettingsFiles) {
    PrepareDataFolder();
    EXPECT_EQ(Brixel::gsDataFolder, DataFolder());
    ASSERT_TRUE(fs::is_directory(DataFolder()));
    for (const char* name : kSettingsFiles) {
        ASSERT_TRUE(fs::exists(DataFolder() + name)) << name;
        EXPECT_EQ(ReadFile(DataFolder() + name), ReadFile(binDir_ + name)) << name;
    }
    // The shipped environment file starts a camera-less installation in Demo.
    EXPECT_NE(ReadFile(DataFolder() + "ovtwenv.ini").find("VirtualMode=2"), std::string::npos);
}

TEST_F(StartupTest, ExistingSettingsFilesAreKeptAndMadeWritable) {
    WriteDataFile("ovtwin.ini", "[Mine]\r\nKey=1\r\n");
    chmod((DataFolder() + "ovtwin.ini").c_str(), 0444);
    PrepareDataFolder();
    EXPECT_EQ(ReadFile(DataFolder() + "ovtwin.ini"), "[Mine]\r\nKey=1\r\n");
    auto perms = fs::status(DataFolder() + "ovtwin.ini").permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
    // The other two were missing and are copied.
    EXPECT_EQ(ReadFile(DataFolder() + "ovtwenv.ini"), ReadFile(binDir_ + "ovtwenv.ini"));
    EXPECT_EQ(ReadFile(DataFolder() + "REMOTE.INI"), ReadFile(binDir_ + "REMOTE.INI"));
}

TEST_F(StartupTest, DataFolderBelowAMissingApplicationDataFolderIsCreated) {
    std::string deeper = xdg_ + "/not/yet";
    setenv("XDG_DATA_HOME", deeper.c_str(), 1);
    PrepareDataFolder();
    EXPECT_TRUE(fs::exists(deeper + "/Marquell/Kestrova/ovtwin.ini"));
}

TEST_F(StartupTest, SettingsFilesMissingEverywhereAreCreatedWithTheirHeading) {
    ScriptedUi ui;
    ui.Allow(kNoCamera);
    // Without a REMOTE.INI the main window's load reports it once.
    ui.Expect("Need to initialize remote settings,");
    // An empty program folder has no palette files either.
    ui.Allow("The color palette file ");
    std::string emptyProgram = root_ + "/program/";
    fs::create_directories(emptyProgram);
    Brixel::gsProgramFolder = emptyProgram;
    PrepareDataFolder();
    EXPECT_FALSE(fs::exists(DataFolder() + "ovtwin.ini"));
    EXPECT_EQ(Brixel::PowerUp(), 0);
    const std::string heading = "# Kestrova-USB 4.8.3\r\n\r\n";
    EXPECT_EQ(ReadFile(DataFolder() + "ovtwin.ini"), heading);
    EXPECT_EQ(ReadFile(DataFolder() + "ovtwenv.ini"), heading);
    EXPECT_FALSE(fs::exists(DataFolder() + "REMOTE.INI"));
    Brixel::PowerDown();
}

// A new installation opens the main window maximised; the placement the
// window had when it closed wins at the next start: its size, centred on the
// screen, cut to the screen and raised to the window's minimum.
TEST_F(StartupTest, AFirstStartOpensTheWindowMaximisedAndTheStoredPlacementWinsLater) {
    PrepareDataFolder();
    Brixel::gsEnvIniPath = DataFolder() + "ovtwenv.ini";
    EXPECT_NE(ReadFile(Brixel::gsEnvIniPath).find("Maximize=on\r\n"), std::string::npos);
    auto& w = MainWindow::State();
    MainWindow::Load();
    EXPECT_EQ(w.Shape(), MainWindow::WindowShape::Maximized);
    EXPECT_EQ(w.NormalPlacement(), (MainWindow::Placement{(19200 - 12570) / 2, 240 * 15, (15360 - 5865) / 2, 215 * 15}))
        << "no stored size: the minimum size where the design size stands centred";

    // The operator restores the window to 600 x 400 pixels and closes it.
    w.Track(MainWindow::WindowShape::Normal, {1500, 9000, 1200, 6000});
    MainWindow::Unload();
    const std::string env = ReadFile(Brixel::gsEnvIniPath);
    EXPECT_NE(env.find("Maximize=off\r\n"), std::string::npos) << env;
    EXPECT_NE(env.find("MainWindow=1500,9000,1200,6000\r\n"), std::string::npos) << env;
    MainWindow::Load();
    EXPECT_EQ(w.Shape(), MainWindow::WindowShape::Normal);
    EXPECT_EQ(w.NormalPlacement(), (MainWindow::Placement{(19200 - 12570) / 2, 9000, (15360 - 5865) / 2, 6000}));

    // Closed while minimised: nothing is stored. A size beyond the screen
    // is cut to it; one below the minimum raised to 240 x 215 pixels.
    w.Track(MainWindow::WindowShape::Minimized, {0, 100, 0, 100});
    MainWindow::Unload();
    EXPECT_EQ(ReadFile(Brixel::gsEnvIniPath), env);
    // Sizes are 32-bit: 40000 is read as such, then cut to the screen.
    for (auto [stored, width, height] : {std::tuple{"30000,30000,0,30000", 19200, 15360},
                                         std::tuple{"0,40000,0,40000", 19200, 15360},
                                         std::tuple{"0,100,0,100", 240 * 15, 215 * 15}}) {
        IniFiles::WriteString("OVTWIN", "MainWindow", stored, Brixel::gsEnvIniPath);
        MainWindow::Load();
        EXPECT_EQ(w.NormalPlacement().Width, width) << stored;
        EXPECT_EQ(w.NormalPlacement().Height, height) << stored;
    }
    MainWindow::Unload();
}

// A screen whose work area leaves a panel along its top and one at its
// right, as a desktop has.
class PanelledSystem : public ScriptedSystem {
public:
    Area WorkArea() override { return {0, 30 * 15, 1200 * 15, 994 * 15}; }
};

// Whatever size the window closed at, it comes back whole on the screen's
// work area: a size that fits stays where its design size stands centred,
// a larger one is moved only as far as needed, one beyond the area is cut.
TEST_F(StartupTest, TheRestoredWindowLiesWholeOnTheWorkArea) {
    PrepareDataFolder();
    Brixel::gsEnvIniPath = DataFolder() + "ovtwenv.ini";
    IniFiles::WriteOnOff("OVTWIN", "Maximize", false, Brixel::gsEnvIniPath);
    const int32_t centredLeft = (19200 - 12570) / 2, centredTop = (15360 - 5865) / 2;
    const struct {
        const char* Stored;
        bool Panels;
        MainWindow::Placement Expected;
    } cases[] = {
        {"0,12000,0,7500", false, {centredLeft, 12000, centredTop, 7500}},
        {"0,18000,0,12000", false, {19200 - 18000, 18000, 15360 - 12000, 12000}},
        {"0,19200,0,15360", false, {0, 19200, 0, 15360}},
        {"0,12000,0,7500", true, {centredLeft, 12000, centredTop, 7500}},
        {"0,18000,0,12000", true, {0, 18000, 450 + 14910 - 12000, 12000}},
        {"0,19200,0,15360", true, {0, 18000, 450, 14910}},
        {"0,9000,0,14900", true, {centredLeft, 9000, 450 + 14910 - 14900, 14900}},
    };
    auto& w = MainWindow::State();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Stored) + (c.Panels ? " with panels" : ""));
        std::optional<PanelledSystem> panels;
        if (c.Panels) panels.emplace();
        IniFiles::WriteString("OVTWIN", "MainWindow", c.Stored, Brixel::gsEnvIniPath);
        MainWindow::Load();
        EXPECT_EQ(w.Shape(), MainWindow::WindowShape::Normal);
        EXPECT_EQ(w.NormalPlacement(), c.Expected);
    }
}

TEST_F(StartupTest, CaptionIsProductNameAndVersion) {
    EXPECT_EQ(MainWindow::MainCaptionText(), "Kestrova-USB 4. 8. 3 ");
    MainWindow::SetMainCaption("Demo");
    EXPECT_EQ(MainWindow::State().Caption(), "Kestrova-USB 4. 8. 3 ");
}

struct CameraStartCase {
    const char* Name;
    int VirtualMode;
    bool Ctrl;
    int16_t SystemMode;
    bool NoCameraMessage;
    bool CaptureEnabled;       // "&Run", "&Live Video", toolbar Live and Run
    bool BackgroundMapEnabled; // "&Background Map" and "&A/D Adjust..."
};

class CameraStartTest : public ProgramFixture, public ::testing::WithParamInterface<CameraStartCase> {};

TEST_P(CameraStartTest, SystemModeSetsCaptionAndMenus) {
    const CameraStartCase& c = GetParam();
    ScriptedUi ui;
    if (c.NoCameraMessage) ui.Expect(kNoCamera);
    WriteEnvironment(c.VirtualMode);
    Brixel::gbDebugCtrl = Brixel::gbDebugMode = c.Ctrl;
    PrepareDataFolder();
    ASSERT_EQ(Brixel::PowerUp(), 0);

    const auto& w = MainWindow::State();
    EXPECT_EQ(Brixel::gnSystemMode, c.SystemMode);
    EXPECT_EQ(Brixel::gnCameraStartError, 0);
    EXPECT_EQ(Brixel::LoopState().gnCameraCount == 0, c.NoCameraMessage);
    // Without a camera the caption gains " Analysis Only", unless the mode's
    // own caption follows.
    EXPECT_EQ(w.Caption(), std::string("Kestrova-USB 4. 8. 3 ") +
                               (c.NoCameraMessage && c.SystemMode == 0 ? " Analysis Only" : ""));
    EXPECT_EQ(w.Item("mnuCaptureItem", 0).Enabled, c.CaptureEnabled);
    EXPECT_EQ(w.Item("mnuViewItem", 0).Enabled, c.CaptureEnabled);
    EXPECT_EQ(w.Button("Live").Enabled, c.CaptureEnabled);
    EXPECT_EQ(w.Button("Run").Enabled, c.CaptureEnabled);
    EXPECT_EQ(w.Item("mnuCaptureItem", 2).Enabled, c.BackgroundMapEnabled);
    EXPECT_EQ(w.Item("mnuSetupItem", 4).Enabled, c.BackgroundMapEnabled);
    EXPECT_FALSE(w.Item("mnuSetupItem", 4).Visible);
    // The file menus stay usable whenever the camera library started.
    for (int index : {5, 6, 8, 9, 10}) EXPECT_TRUE(w.Item("mnuFileItem", index).Enabled) << index;
    EXPECT_TRUE(w.Shown());
    EXPECT_TRUE(Brixel::gbViewReady);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    EXPECT_TRUE(Traced("Ending PowerUp()."));
    Brixel::PowerDown();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CameraStartTest,
    ::testing::Values(CameraStartCase{"Demo", 2, false, 2, false, true, false},
                      CameraStartCase{"DemoWithCtrl", 2, true, 2, false, true, true},
                      CameraStartCase{"AnalysisOnly", 1, false, 1, true, false, false},
                      CameraStartCase{"LiveWithoutCamera", 0, false, 0, true, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(StartupTest, NoCameraAddsAnalysisOnlyToTheCaptionAndDisablesTheCameraPanel) {
    ScriptedUi ui;
    ui.Expect(kNoCamera);
    WriteEnvironment(0);
    PrepareDataFolder();
    ASSERT_EQ(Brixel::PowerUp(), 0);
    EXPECT_EQ(Brixel::gnSystemMode, 0);
    EXPECT_EQ(MainWindow::State().Caption(), "Kestrova-USB 4. 8. 3  Analysis Only");
    EXPECT_FALSE(StatusBar::Bar().Get(15).Enabled);
    Brixel::PowerDown();
}

TEST_F(StartupTest, AFailingStepIsReportedAndPowerUpGoesOnButEndsStopped) {
    ScriptedUi ui;
    WriteEnvironment(2);
    PrepareDataFolder();
    fs::current_path(binDir_);
    Brixel::gsProgramFolder = root_ + "/no-such-program-folder/";
    ui.Expect("Path not found");
    ui.Allow("The color palette file ");
    ASSERT_EQ(Brixel::PowerUp(), 0);
    ASSERT_GE(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Title, "Error 76");
    EXPECT_TRUE(Traced("Set Capture Setting to STOP"));
    EXPECT_FALSE(Traced("Set Capture Setting to LIVE"));
    EXPECT_TRUE(Traced("Ending PowerUp()."));
    EXPECT_EQ(Brixel::gnSystemMode, 2);
    Brixel::PowerDown();
}

// Power-up in a child process whose camera library is loaded from another
// program folder (LD_LIBRARY_PATH): the child prints what it ended with.
TEST(ChildPowerUp, Run) {
    if (!std::getenv("KS_CHILD_POWER_UP")) GTEST_SKIP() << "run by FailingCameraStart";
    ScriptedUi ui;
    ui.Allow("");
    Brixel::ResetProgramState();
    MainWindow::State().Reset();
    Brixel::gsProgramFolder = std::string(std::getenv("KS_BIN_DIR")) + "/";
    Brixel::BuildDataFolderPath();
    Brixel::CreateDataFolders();
    Brixel::CopyDefaultIniFiles();
    ASSERT_EQ(Brixel::PowerUp(), 0);
    const auto& w = MainWindow::State();
    std::printf("state mode=%d\n", Brixel::gnSystemMode);
    std::printf("state startError=%d\n", Brixel::gnCameraStartError);
    for (const auto& b : ui.Boxes) std::printf("state box=%s|%s\n", b.Title.c_str(), b.Text.c_str());
    for (auto [array, index] : {std::pair{"mnuCaptureItem", 0}, {"mnuViewItem", 0}, {"mnuCaptureItem", 2},
                                {"mnuSetupItem", 4}, {"mnuFileItem", 5}, {"mnuFileItem", 6}, {"mnuFileItem", 8},
                                {"mnuFileItem", 9}, {"mnuFileItem", 10}})
        std::printf("state %s(%d)=%d\n", array, index, w.Item(array, index).Enabled ? 1 : 0);
    std::printf("state Live=%d Run=%d\n", w.Button("Live").Enabled ? 1 : 0, w.Button("Run").Enabled ? 1 : 0);
    Brixel::PowerDown();
}

TEST_F(StartupTest, FailingCameraStartDisablesCaptureAndFileMenus) {
    // A program folder without the demo frame file: Demo cannot open its
    // camera, so the camera library's start fails.
    std::string program = root_ + "/program";
    fs::create_directories(program);
    for (const auto& e : fs::directory_iterator(binDir_))
        if (e.is_regular_file() && e.path().filename() != KSFG_DEMO_FRAME_FILE)
            fs::copy_file(e.path(), program / e.path().filename());
    WriteEnvironment(2);
    std::string command = "LD_LIBRARY_PATH='" + program + "' KS_BIN_DIR='" + program + "' XDG_DATA_HOME='" + xdg_ +
                          "' KS_CHILD_POWER_UP=1 /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=ChildPowerUp.Run 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buf[512];
    while (fgets(buf, sizeof buf, child)) output += buf;
    ASSERT_EQ(pclose(child), 0) << output;
    auto has = [&](const std::string& line) { return output.find("state " + line + "\n") != std::string::npos; };
    EXPECT_TRUE(has("mode=99")) << output;
    EXPECT_FALSE(has("startError=0")) << output;
    EXPECT_NE(output.find("state box=USB Camera Error|"), std::string::npos) << output;
    EXPECT_NE(output.find("state box=|" + std::string(kNoCamera)), std::string::npos) << output;
    for (const char* item : {"mnuCaptureItem(0)", "mnuViewItem(0)", "mnuCaptureItem(2)", "mnuSetupItem(4)",
                             "mnuFileItem(5)", "mnuFileItem(6)", "mnuFileItem(8)", "mnuFileItem(9)",
                             "mnuFileItem(10)"})
        EXPECT_TRUE(has(std::string(item) + "=0")) << item << "\n" << output;
    EXPECT_TRUE(has("Live=0 Run=0")) << output;
}

TEST_F(StartupTest, WorkStationAndOptionsAreReadAtPowerUp) {
    ScriptedUi ui;
    WriteDataFile("ovtwenv.ini", "[OVTWIN]\r\nWorkStation=Bench 4\r\n[FG Hardware]\r\nVirtualMode=2\r\n");
    WriteDataFile("ovtwin.ini", "[Options]\r\nVGAPixels=0\r\nCompress=-1\r\n");
    PrepareDataFolder();
    ASSERT_EQ(Brixel::PowerUp(), 0);
    EXPECT_EQ(Zerude::gsWorkStation, "Bench 4");
    EXPECT_EQ(Options::VGAPixels, 0);
    EXPECT_EQ(Options::Compress, -1);
    EXPECT_EQ(Options::UsePalette, 0);
    Brixel::PowerDown();
}

}  // namespace
}  // namespace test
