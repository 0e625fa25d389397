// The program's road from Main: the trace of power-up and power-down, the
// keys held at start, and the single-instance rule; headless, against the
// real libraries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "KSGUI/core/ProgramFixture.h"
#include "core/SingleInstance.h"

namespace test {
namespace {

using MainRoadTest = ProgramFixture;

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


TEST_F(MainRoadTest, KeysHeldAtStartSwitchOnTheDiagnosticFlags) {
    struct Case {
        bool Shift, Ctrl, DebugShift, DebugMode, DebugCtrl;
    };
    for (Case c : {Case{false, false, false, false, false}, Case{true, false, true, true, false},
                   Case{false, true, false, true, true}, Case{true, true, true, true, true}}) {
        Brixel::ResetProgramState();
        Brixel::gsProgramFolder = binDir_;
        MainWindow::State().Reset();
        Trace.clear();
        ScriptedUi ui;
        ScriptedSystem system;
        system.Shift = c.Shift;
        system.Ctrl = c.Ctrl;
        CloseWhenLooping closer(Trace);
        EventPump::SetDispatcher(&closer);
        WriteEnvironment(2);
        ASSERT_EQ(Brixel::Main(), 0);
        EXPECT_EQ(Brixel::gbDebugShift, c.DebugShift);
        EXPECT_EQ(Brixel::gbDebugMode, c.DebugMode);
        EXPECT_EQ(Brixel::gbDebugCtrl, c.DebugCtrl);
        EXPECT_TRUE(Traced(c.Shift ? "Shift Status = -32768" : "Shift Status = 0"));
        EventPump::SetDispatcher(nullptr);
    }
}


TEST_F(MainRoadTest, AnOldSystemIsToldAndStartUpGoesOn) {
    ScriptedUi ui;
    ScriptedSystem system;
    system.OsMajor = 4;
    ui.Expect("Kestrova-USB requires Microsoft XP Operating System with USB 2.0 Port.");
    CloseWhenLooping closer(Trace);
    EventPump::SetDispatcher(&closer);
    WriteEnvironment(2);
    ASSERT_EQ(Brixel::Main(), 0);
    EXPECT_TRUE(Traced("Ending PowerDown()."));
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
