// The program's road from Main: the trace of power-up and power-down, the
// keys held at start, and the single-instance rule; headless, against the
// real libraries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "KSGUI/core/ProgramFixture.h"
#include "core/SingleInstance.h"

namespace test {
namespace {

class MainRoadTest : public ProgramFixture {
protected:
    // A program state as fresh as a new process's, for Main to run again.
    void ResetForMain() {
        Brixel::ResetProgramState();
        Brixel::gsProgramFolder = binDir_;
        MainWindow::State().Reset();
        Trace.clear();
    }
    // Main on the ports installed, closed at the control loop's first pass.
    int RunMain() {
        CloseWhenLooping closer(Trace);
        EventPump::SetDispatcher(&closer);
        WriteEnvironment(2);
        const int result = Brixel::Main();
        EventPump::SetDispatcher(nullptr);
        return result;
    }
};

// Another instance on the same data folder, in a child process that holds
// the instance lock until the test ends it.
class OtherInstance {
public:
    explicit OtherInstance(const std::string& folder) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            SingleInstance::AnotherInstanceRunning(folder);
            char c = 1;
            (void)!write(ready[1], &c, 1);
            pause();
            _exit(0);
        }
        char c;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        close(ready[1]);
    }
    ~OtherInstance() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};


TEST_F(MainRoadTest, PowerUpAndPowerDownTraceTheirStepsInOrder) {
    ScriptedUi ui;
    CloseWhenLooping closer(Trace);
    EventPump::SetDispatcher(&closer);
    WriteEnvironment(2);
    ASSERT_EQ(Brixel::Main(), 0);
    std::vector<std::string> expected = {
        "",
        "---- new debug session ----",
        "Shift Status = 0",
        "Entering main()",
        "at *",
        "Starting PowerUp().",
        "frmBrixel.picImage.hWnd = *",
        "Loading system INI settings.",
        "   CalcsInit()",
        "Loading Analysis Stuff.",
        "Loading Tools Stuff.",
        "  >Done loading INI files.",
        "Initializing FG.",
        "vView: View Open *",
        "Initializing Results.",
        "Updating Plot Settings...",
        "Updating CalcsOn Setting...",
        "Updating StatsOn Setting...",
        "Set Capture Setting to LIVE",
        "Ending PowerUp().",
        "Entering>>>>>>Control Loop!",
        "Starting PowerDown().",
        " Shutting down FG.",
        "  Closing View Image.",
        "  Exiting View DLL (1).",
        "  Exiting View DLL (2).",
        "  Exiting View DLL (3).",
        "  Exiting View DLL (4).",
        "Ending PowerDown().",
        "Exiting main()",
    };
    ASSERT_EQ(Trace.size(), expected.size()) << ::testing::PrintToString(Trace);
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& e = expected[i];
        if (!e.empty() && e.back() == '*')
            EXPECT_EQ(Trace[i].rfind(e.substr(0, e.size() - 1), 0), 0u) << i << ": " << Trace[i];
        else
            EXPECT_EQ(Trace[i], e) << i;
    }
    EXPECT_TRUE(std::regex_match(Trace[4], std::regex("at \\d\\d:\\d\\d:\\d\\d")));
    EXPECT_FALSE(MainWindow::State().Loaded());
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
}


// The capture pipeline's side of power-up, recorded in one list with the
// trace lines seen so far.
class RecordingPipeline : public NeighbourLinks {
public:
    explicit RecordingPipeline(const std::vector<std::string>& trace) : trace_(trace) { SetNeighbours(this); }
    ~RecordingPipeline() override { SetNeighbours(nullptr); }

    void SetCWFlag(bool cw) override {
        Calls.push_back(std::string("SetCWFlag ") + (cw ? "True" : "False"));
        windowLoadedAtFlag = std::count_if(trace_.begin(), trace_.end(), [](const std::string& l) {
                                 return l.rfind("frmBrixel.picImage.hWnd", 0) == 0;
                             }) > 0;
    }
    void PowerUpPipeline() override { Calls.push_back("PowerUpPipeline"); }
    void PowerUpBackground() override {
        Calls.push_back("PowerUpBackground");
        calcsOnTraced = std::count(trace_.begin(), trace_.end(), "Updating StatsOn Setting...") == 1;
    }
    void ApplyCWMode() override { Calls.push_back("ApplyCWMode"); }
    int16_t ReadCaptureConfig() override {
        Calls.push_back("ReadCaptureConfig");
        return 16;
    }
    void ShowFrameGrabberError(int16_t status) override {
        Calls.push_back("ShowFrameGrabberError " + std::to_string(status));
    }
    int16_t TriggerSource() override { return 2; }
    int16_t IntervalKindSetting() override { return Capture::OneShot; }
    bool IsBackgroundMapOn() override { return true; }
    void SetStatusPanel(int16_t id, const StatusValue& value) override {
        std::string text = "Status " + std::to_string(id);
        if (const bool* b = std::get_if<bool>(&value)) text += *b ? " True" : " False";
        if (const double* d = std::get_if<double>(&value)) text += " " + std::to_string(int(*d));
        Calls.push_back(text);
    }

    std::vector<std::string> Calls;
    bool windowLoadedAtFlag = true;
    bool calcsOnTraced = false;

private:
    const std::vector<std::string>& trace_;
};

TEST_F(MainRoadTest, PowerUpShowsTheCaptureSettingsAndAppliesTheBeamModeBetweenThem) {
    ScriptedUi ui;
    RecordingPipeline pipeline(Trace);
    CloseWhenLooping closer(Trace);
    EventPump::SetDispatcher(&closer);
    WriteEnvironment(2);
    ASSERT_EQ(Brixel::Main(), 0);
    EventPump::SetDispatcher(nullptr);

    EXPECT_FALSE(pipeline.windowLoadedAtFlag) << "the CW flag is set before the main window loads";
    EXPECT_TRUE(pipeline.calcsOnTraced) << "the background map starts after the results and switches";
    const auto& calls = pipeline.Calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "SetCWFlag True");
    EXPECT_EQ(calls[1], "PowerUpPipeline");
    // The acquisition settings read again (a failing read shows its error),
    // then the source (pulsed, sync), the interval kind (one shot), the beam
    // mode applied, the map switch, the pass/fail and warning panels, the bias.
    const std::vector<std::string> shown = {"PowerUpBackground", "ReadCaptureConfig", "ShowFrameGrabberError 16",
                                            "Status 5 2",        "Status 6 4",        "ApplyCWMode",
                                            "Status 7 True",     "Status 10 False",   "Status 11 False",
                                            "Status 14"};
    auto at = std::find(calls.begin(), calls.end(), "PowerUpBackground");
    ASSERT_GE(size_t(calls.end() - at), shown.size()) << ::testing::PrintToString(calls);
    EXPECT_EQ(std::vector<std::string>(at, at + long(shown.size())), shown) << ::testing::PrintToString(calls);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ApplyCWMode"), 1);
}


TEST_F(MainRoadTest, KeysHeldAtStartSwitchOnTheDiagnosticFlags) {
    struct Case {
        bool Shift, Ctrl, DebugShift, DebugMode, DebugCtrl;
    };
    for (Case c : {Case{false, false, false, false, false}, Case{true, false, true, true, false},
                   Case{false, true, false, true, true}, Case{true, true, true, true, true}}) {
        ResetForMain();
        ScriptedUi ui;
        ScriptedSystem system;
        system.Shift = c.Shift;
        system.Ctrl = c.Ctrl;
        ASSERT_EQ(RunMain(), 0);
        EXPECT_EQ(Brixel::gbDebugShift, c.DebugShift);
        EXPECT_EQ(Brixel::gbDebugMode, c.DebugMode);
        EXPECT_EQ(Brixel::gbDebugCtrl, c.DebugCtrl);
        EXPECT_TRUE(Traced(c.Shift ? "Shift Status = -32768" : "Shift Status = 0"));
    }
}


// The kernel is asked only for what the program uses of it: a kernel
// without the locks that guard the shared frame (before 3.15) is told and
// start-up goes on; any later one, and one whose version cannot be told,
// starts without a box. The other system's message never appears.
TEST_F(MainRoadTest, OnlyAKernelWithoutWhatTheProgramUsesIsToldAndStartUpGoesOn) {
    struct Case {
        int Major, Minor;
        bool Told;
    } cases[] = {{4, 19, false}, {5, 10, false}, {6, 1, false}, {3, 15, false}, {0, 0, false},
                 {3, 14, true},  {2, 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Major) + "." + std::to_string(c.Minor));
        ResetForMain();
        ScriptedUi ui;
        ScriptedSystem system;
        system.OsMajor = c.Major;
        system.OsMinor = c.Minor;
        if (c.Told) ui.Expect("Kestrova-USB requires Linux 3.15 or later to share its frames with other programs.");
        ASSERT_EQ(RunMain(), 0);
        EXPECT_TRUE(Traced("Ending PowerDown()."));
        for (const auto& box : ui.Boxes) EXPECT_EQ(box.Text.find("Microsoft"), std::string::npos) << box.Text;
        EXPECT_EQ(ui.Boxes.size(), c.Told ? 1u : 0u);
    }
}


TEST_F(MainRoadTest, SecondInstanceIsRefusedInSingleInstanceMode) {
    ScriptedUi ui;
    ui.Expect("Kestrova-USB is currently run in single-instance mode.");
    WriteEnvironment(2);
    PrepareDataFolder();
    OtherInstance other(DataFolder());
    EXPECT_EQ(Brixel::PowerUp(), 1);
    EXPECT_FALSE(MainWindow::State().Loaded());
    EXPECT_FALSE(Traced("Ending PowerUp()."));
}


TEST_F(MainRoadTest, SecondInstanceStartsWithMultipleInstancesOn) {
    ScriptedUi ui;
    WriteEnvironment(2, true);
    PrepareDataFolder();
    OtherInstance other(DataFolder());
    EXPECT_EQ(Brixel::PowerUp(), 0);
    EXPECT_TRUE(Brixel::gbMultipleInstances);
    EXPECT_TRUE(Traced("Ending PowerUp()."));
    Brixel::PowerDown();
}


}  // namespace
}  // namespace test
