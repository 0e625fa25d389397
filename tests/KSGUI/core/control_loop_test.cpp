// The control loop and power-down, headless, with a scripted capture
// pipeline and scripted window events.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "KSGUI/core/LoopbackClient.h"
#include "KSGUI/core/ProgramFixture.h"
#include "analysis/calcs.h"
#include "kscalc32.h"
#include "remote/Program.h"

namespace test {
namespace {

// The capture pipeline as a test scripts it: every capture delivers a frame
// unless told otherwise; every call is counted.
class ScriptedPipeline : public NeighbourLinks {
public:
    // The pipeline stands in for the neighbours during its own lifetime. As a local of a test it
    // is gone before the fixture's TearDown runs.
    ScriptedPipeline() { SetNeighbours(this); }
    ~ScriptedPipeline() override { SetNeighbours(nullptr); }

    void SetCaptureState(int16_t state) override {
        // Recorded before the base class handles it, so the list keeps the order in which the
        // changes were applied.
        StateChanges.push_back(state);
        NeighbourLinks::SetCaptureState(state);
    }
    int16_t CaptureImage() override {
        ++Captures;
        // The script runs after the count and before CaptureStatus is read. It can therefore
        // decide the result of the very capture that called it, and it sees 1 on the first.
        if (OnCapture) OnCapture();
        return CaptureStatus;
    }
    int16_t CaptureLiveFrame() override {
        ++LiveCaptures;
        if (OnCapture) OnCapture();
        return CaptureStatus;
    }
    int16_t GetIntervalKind() override { return Interval; }
    void StoreSample() override { ++Stored; }
    int16_t GetSampleCount() override { return SampleCount; }
    // Returns 0 for a sample beyond the count. With the default SampleCount of 0 even the first
    // sample is refused, which is how a test gets an empty buffer.
    int16_t ShowSample(int16_t n) override { return n <= SampleCount ? n : 0; }
    void ShowSampleResults() override { ++Analysed; }
    void SetStatusPanel(int16_t id, const StatusValue& value) override { Messages.emplace_back(id, value); }
    void SelectCamera(int16_t& n) override { Selected.push_back(n); }
    bool IsProfileOn() override { return ProfileOn; }
    void PrepareProfiles() override { Prepared.push_back("results"); }
    bool InRemoteMode() override { return Remote; }
    bool UsingTcpIp() override { return Tcp; }
    int16_t TcpServerState() override { return TcpState; }

    int Count(int16_t id) const {
        int n = 0;
        // Each comparison adds 1 or 0, so n ends as the number of messages sent to that panel id.
        for (const auto& m : Messages) n += m.first == id;
        return n;
    }

    std::function<void()> OnCapture;
    int16_t CaptureStatus = 0;
    int16_t Interval = Capture::Continuous;
    int16_t SampleCount = 0;
    bool Remote = false;
    bool Tcp = true;
    int16_t TcpState = 0;
    int Captures = 0, LiveCaptures = 0, Stored = 0, Analysed = 0;
    std::vector<int16_t> StateChanges;
    std::vector<std::pair<int16_t, StatusValue>> Messages;
    std::vector<int16_t> Selected;
    bool ProfileOn = false;
    std::vector<std::string> Prepared;
};

// The calculation library's calls, in the scripted pipeline's list.
class RecordingCalcs {
public:
    explicit RecordingCalcs(std::vector<std::string>& log) {
        log_ = &log;
        // The lambda captures nothing and reaches the list through the static log_, so one
        // recorder can be in use at a time. Declare it after the list's owner: it is then
        // destroyed first, and the entry is cleared while the list still exists.
        calcs::SetCalcEntry([](int16_t command, intptr_t argument, intptr_t kind, void*) -> int16_t {
            log_->push_back("calc " + std::to_string(command) + " " + std::to_string(argument) + " " +
                            std::to_string(kind));
            return 0;
        });
    }
    ~RecordingCalcs() { calcs::SetCalcEntry(nullptr); }

private:
    static inline std::vector<std::string>* log_ = nullptr;
};

// Window events as a test scripts them: each pump runs the next action.
class ScriptedEvents : public EventPump::Dispatcher {
public:
    ScriptedEvents() { EventPump::SetDispatcher(this); }
    ~ScriptedEvents() override { EventPump::SetDispatcher(nullptr); }
    void DispatchPending() override {
        // Counted before the script runs, so OnPump sees 1 on the first pump. The tests time their
        // actions by this number.
        ++Pumps;
        if (OnPump) OnPump(Pumps);
    }
    std::function<void(int)> OnPump;
    int Pumps = 0;
};

class ControlLoopTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // One billion ticks per second, matching the tests below, which divide differences of
        // PerfCounter by 1e9 to get seconds.
        loop.gcyPerfFrequency = 1000000000;
    }

    // The loop's counters, built fresh for each case.
    Brixel::ControlLoopState loop;
};

TEST_F(ControlLoopTest, ClosingTheMainWindowEndsTheLoopAndPowerDownRuns) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    // No data folder here: the link settings report their missing file.
    ui.Expect("Need to initialize remote settings,");
    MainWindow::Load();
    bool cancelled = false;
    events.OnPump = [&](int n) {
        // The request comes from inside the loop's own pump, as a real window event would. The
        // loop must then end without another pass, which is why the pump count stays at 3.
        if (n == 3) cancelled = MainWindow::QueryUnload();
    };
    Brixel::ControlLoop(loop);
    EXPECT_TRUE(cancelled) << "the first close request only asks the loop to end";
    EXPECT_EQ(events.Pumps, 3);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
    // Asked again after the loop has returned; the answer now depends on the Exit state that the
    // first request left behind.
    EXPECT_FALSE(MainWindow::QueryUnload()) << "once the state is Exit the window closes";
    Brixel::PowerDown();
    EXPECT_TRUE(Traced("Starting PowerDown()."));
    EXPECT_TRUE(Traced("Ending PowerDown()."));
    EXPECT_EQ(ui.HelpClosed, 1);
}

TEST_F(ControlLoopTest, RunOfHundredFramesThenStopReportsTheFrameRateOnce) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    // A capturing state needs at least one counted camera. Without it the loop shows the lost
    // connection message and exits, as a later test checks.
    StartDemoCamera();
    int64_t start = 0, firstCapture = 0, stop = 0;
    // 102 captures: the first two after a start are not counted.
    pipeline.OnCapture = [&] {
        if (pipeline.Captures == 1) firstCapture = Brixel::PerfCounter();
        if (pipeline.Captures == 102) {
            stop = Brixel::PerfCounter();
            Capture::gnCaptureState = Capture::Stop;
        }
    };
    // Ten passes after the report the loop ends, to see that it comes once.
    int passesAfterReport = 0;
    events.OnPump = [&](int n) {
        if (n == 2) {
            start = Brixel::PerfCounter();
            Capture::gnCaptureState = Capture::Run;
        }
        // The count of messages is tested first, so passes before the report do not add to
        // passesAfterReport. A repeated report in the following passes would make Count(13) exceed
        // 1.
        if (pipeline.Count(13) > 0 && ++passesAfterReport == 10) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    ASSERT_EQ(pipeline.Count(13), 1);
    // 102 captures less the two uncounted ones leave 100, for storing and for analysing alike.
    EXPECT_EQ(pipeline.Stored, 100);
    EXPECT_EQ(pipeline.Analysed, 100);
    double rate = 0;
    // std::get throws if the panel was sent something other than a double, so the type of the
    // reported value is checked as well.
    for (const auto& m : pipeline.Messages)
        if (m.first == 13) rate = std::get<double>(m.second);
    // The measured run lies between what the test saw from outside.
    double slowest = 100.0 / (double(Brixel::PerfCounter() - start) / 1e9);
    // The shortest span the run can have gives the highest rate. The measured time must start
    // between the pump that set Run and the first capture, and end no earlier than capture 102. If
    // the inner span were 1 s and the outer 1.25 s, the rate would have to lie between 80 and 100.
    double fastest = 100.0 / (double(stop - firstCapture) / 1e9);
    EXPECT_GE(rate, slowest);
    EXPECT_LE(rate, fastest);
    // After a report the counters are back at 0, unlike after the run too short to report in the
    // next test.
    EXPECT_EQ(loop.gfFramesCounted, 0);
    EXPECT_EQ(loop.gdFrameRate, 0);
    EXPECT_EQ(loop.gnRunPassCounter, 0);
}

TEST_F(ControlLoopTest, RunOfOneCountedFrameReportsNothing) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    StartDemoCamera();
    pipeline.OnCapture = [&] {
        // Three captures less the two uncounted ones leave one counted frame.
        if (pipeline.Captures == 3) Capture::gnCaptureState = Capture::Stop;
    };
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Run;
        // The many passes between the stop and the exit give a report the chance to appear, so
        // that its absence means something.
        if (n == 50) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    EXPECT_EQ(pipeline.Count(13), 0);
    EXPECT_EQ(loop.gfFramesCounted, 1) << "the count carries into the next run";
}

TEST_F(ControlLoopTest, KeyPressCaptureAnalysesTheFirstFramesToo) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    StartDemoCamera();
    pipeline.Interval = Capture::OnKey;
    // All three captures must be stored, where a continuous run would have skipped the first two.
    // The third sets Exit from inside the capture, and its frame still counts.
    pipeline.OnCapture = [&] {
        if (pipeline.Captures == 3) Capture::gnCaptureState = Capture::Exit;
    };
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Run;
    };
    Brixel::ControlLoop(loop);
    EXPECT_EQ(pipeline.Stored, 3);
}

TEST_F(ControlLoopTest, AStateSetByAHandlerIsAppliedInTheSamePass) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    StartDemoCamera();
    int16_t periodInLive = 0;
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Live;
        if (n == 2) {
            // Read on the second pump, after the pass that applied Live. Exit is set in the same
            // pump, so the single live capture can only have come from the first pass.
            periodInLive = loop.gnCameraCheckPeriod;
            Capture::gnCaptureState = Capture::Exit;
        }
    };
    Brixel::ControlLoop(loop);
    ASSERT_GE(pipeline.StateChanges.size(), 1u);
    EXPECT_EQ(pipeline.StateChanges[0], Capture::Live);
    EXPECT_EQ(pipeline.LiveCaptures, 1) << "the Live step ran in the pass of the change";
    EXPECT_EQ(periodInLive, 200);
}

TEST_F(ControlLoopTest, LosingTheLastCameraWhileCapturingEndsTheProgramWithOneMessage) {
    // No camera library was started, so it counts no camera.
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    // The expectation is used up by the first box, so a second one would fail the test as
    // unexpected. No script sets Exit here: the loop has to end by itself.
    ui.Expect("The Zentacam QX USB connection has been interrupted. Please check and restart the application.");
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Run;
    };
    Brixel::ControlLoop(loop);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
    EXPECT_EQ(loop.gnCameraLinkState, 2);
    EXPECT_EQ(pipeline.Captures, 0) << "a state that became Exit runs no step";
}

TEST_F(ControlLoopTest, CalcAllOverAnEmptyBufferStops) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    StartDemoCamera();
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::CalcAll;
        // Leaves the second pump without an action, so the loop has time to apply the Stop that it
        // chose for itself.
        if (n == 3) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    EXPECT_EQ(pipeline.Analysed, 0);
    // The test sets CalcAll and Exit; the Stop between them comes from the loop, once the first
    // sample turns out not to exist.
    EXPECT_EQ(pipeline.StateChanges, (std::vector<int16_t>{Capture::CalcAll, Capture::Stop, Capture::Exit}));
}

TEST_F(ControlLoopTest, RunWithCalculationsOffPreparesTheProfilesOfEachNewFrameWhileTheyAreShown) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    // Logging into pipeline.Prepared puts the library calls and PrepareProfiles in one list, so
    // their order can be checked: the calculation first, then its results.
    RecordingCalcs calcsLog(pipeline.Prepared);
    StartDemoCamera();
    pipeline.ProfileOn = true;
    // Two frames with the profiles shown, a capture without a frame, then a
    // frame with the profiles hidden.
    pipeline.OnCapture = [&] {
        // Set again on each capture, so the third alone returns 14 and the fourth delivers a frame
        // once more.
        pipeline.CaptureStatus = pipeline.Captures == 3 ? 14 : 0;
        if (pipeline.Captures == 4) {
            pipeline.ProfileOn = false;
            Capture::gnCaptureState = Capture::Exit;
        }
    };
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::RunCalcsOff;
    };
    Brixel::ControlLoop(loop);
    EXPECT_EQ(pipeline.Captures, 4);
    const std::string prepare = "calc " + std::to_string(gnCM_PREPARE_PROFILES) + " 1 0";
    // One pair each for captures 1 and 2, so here the first frames after a start are not skipped.
    // Capture 3 has no frame and capture 4 has hidden profiles, and neither adds an entry.
    EXPECT_EQ(pipeline.Prepared, (std::vector<std::string>{prepare, "results", prepare, "results"}));
    EXPECT_EQ(loop.gfFramesCounted, 2);
}

TEST_F(ControlLoopTest, ANestedEntryIsRefused) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    // Starts at -1 so that a nested call that was never reached cannot pass for a refused one.
    int nestedPumps = -1;
    events.OnPump = [&](int n) {
        if (n == 2) {
            Brixel::ControlLoop(loop);
            // Still 2 if the inner call returned at once; a pass of its own would have pumped and
            // raised it.
            nestedPumps = events.Pumps;
        }
        if (n == 3) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    EXPECT_TRUE(Traced("<<<Preventing Control Loop Entry!>>>"));
    EXPECT_EQ(nestedPumps, 2) << "the refused entry ran no pass of its own";
    EXPECT_EQ(events.Pumps, 3);
}

TEST_F(ControlLoopTest, AnIdleLoopSleeps) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    int64_t start = Brixel::PerfCounter();
    std::clock_t cpuStart = std::clock();
    events.OnPump = [&](int n) {
        // Pump 41 ends the loop, so 40 full idle passes lie before it: at 5 ms each, at least 0.2
        // s.
        if (n == 41) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    double wall = double(Brixel::PerfCounter() - start) / 1e9;
    double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    EXPECT_GE(wall, 40 * 0.005) << "every idle pass sleeps 5 ms";
    // std::clock counts processor time, not elapsed time, so a loop that spun instead of sleeping
    // would bring the two close together.
    EXPECT_LT(cpu, wall * 0.5);
}

TEST_F(ControlLoopTest, ACommandThatArrivesWhileNoFrameIsReadyIsAnsweredBeforeTheNextCapture) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    StartDemoCamera();
    // The settings file and gsDataFolder must both be in place before MainWindow::Load, which sets
    // up the link from them and leaves the socket listening.
    WriteDataFile("REMOTE.INI", "TCP/IP\r\n0\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\nTerminalMode\r\n");
    Brixel::gsDataFolder = DataFolder();
    MainWindow::Load();
    const Remote::TcpControl& socket = Remote::LinkWindow().link.tcpServer;
    ASSERT_EQ(socket.State(), tcp::Listening);
    // A host connected before the loop starts.
    LoopbackClient host(socket.BoundPort());
    // The system completes a connection to a listening socket by itself, so this holds before the
    // loop has had a chance to accept it.
    ASSERT_TRUE(host.connected());

    // The camera never has a frame: each pass ends in the pause after the
    // capture. The host asks just after the first capture.
    pipeline.CaptureStatus = FG_NOT_READY;
    pipeline.OnCapture = [&] {
        // Sent from inside the first capture, so the command cannot have been seen by the pump
        // before it. The earliest chance to answer is the pump in the pause that follows.
        if (pipeline.Captures == 1) host.Send("*IDN?\r\n");
        if (pipeline.Captures == 3) Capture::gnCaptureState = Capture::Exit;
    };
    std::string received;
    int capturesWhenAnswered = -1;
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Run;
        received += host.Take();
        // Keeps the capture count at the first sign of an answer. A reply that waited for the next
        // regular pass could still show 1, but one that came after the second capture would show 2
        // or more.
        if (capturesWhenAnswered < 0 && !received.empty()) capturesWhenAnswered = pipeline.Captures;
    };
    Brixel::ControlLoop(loop);
    // Collects what was sent after the last pump had looked.
    received += host.Take();
    EXPECT_EQ(received, "Kestrova-USB 32-bit 4.8.3\r\n");
    EXPECT_EQ(capturesWhenAnswered, 1) << "answered in the pause of the pass that waited for a frame";
    // Run is the single change, so waiting for a frame does not alter the state. The Exit set
    // inside a capture ends the loop without being applied, unlike one set in a pump.
    EXPECT_EQ(pipeline.StateChanges, (std::vector<int16_t>{Capture::Run}));
}

// The main window as the loop drives its painting, in a shared log.
class LoggingWindows : public Ports::WindowsPort {
public:
    explicit LoggingWindows(std::vector<std::string>& log) : log_(log) { Ports::SetWindows(this); }
    ~LoggingWindows() override { Ports::SetWindows(nullptr); }
    void ShowSplash() override {}
    void UnloadSplash() override {}
    void LoadMainWindow() override {}
    void ShowMainWindow() override {}
    void UnloadMainWindow() override {}
    intptr_t ImagePaneHandle() override { return 0; }
    void RefreshImagePane() override {}
    // Grants each hold, so the log shows when the loop takes the painting and when it gives it
    // back.
    bool HoldPainting() override {
        log_.push_back("hold");
        return true;
    }
    void ReleasePainting() override { log_.push_back("release"); }

private:
    std::vector<std::string>& log_;
};

// The loop over a main window whose painting it holds, with the captures,
// the pumps and the painting in one log.
class HeldPaintingTest : public ControlLoopTest {
protected:
    void SetUp() override {
        // The base SetUp comes first, because starting the camera needs the folders it prepares.
        ControlLoopTest::SetUp();
        StartDemoCamera();
        pipeline.OnCapture = [this] { log.push_back("capture"); };
    }
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    std::vector<std::string> log;
    // Declared after log, whose reference it keeps: members are built in this order and destroyed
    // in reverse.
    LoggingWindows windows{log};
};

TEST_F(HeldPaintingTest, AKeptFrameIsPaintedInThePauseAfterTheNextCaptureNotBeforeIt) {
    // Frames at every capture but the fourth; the third is the first kept.
    pipeline.OnCapture = [&] {
        log.push_back("capture");
        pipeline.CaptureStatus = pipeline.Captures == 4 ? int16_t(FG_NOT_READY) : int16_t(0);
    };
    // Pump 5 is the extra one in the pause after capture 4, so it starts no capture. Pump 6 leads
    // to capture 5, the second kept frame, and the Stop of pump 7 finds that frame still
    // unpainted.
    events.OnPump = [&](int n) {
        log.push_back("pump");
        if (n == 1) Capture::gnCaptureState = Capture::Run;
        if (n == 7) Capture::gnCaptureState = Capture::Stop;
        if (n == 8) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    const std::vector<std::string> expected{
        "pump", "capture", "pump", "capture", "pump", "capture", "hold",  // the first kept frame
        "pump", "capture", "release", "pump",                             // no frame: the pause paints first
        "pump", "capture", "hold",                                        // the next frame is kept
        "pump", "release",                                                // a stop in the pump paints at once
        "pump"};
    EXPECT_EQ(log, expected);
    // Captures 3 and 5: the first two are not counted and the fourth has no frame.
    EXPECT_EQ(pipeline.Stored, 2);
}

TEST_F(HeldPaintingTest, CaptureOnAKeyPressHoldsNoPainting) {
    pipeline.Interval = Capture::OnKey;
    events.OnPump = [&](int n) {
        if (n == 1) Capture::gnCaptureState = Capture::Run;
        if (n == 4) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    EXPECT_EQ(pipeline.Stored, 3);
    // The pumps are not logged in this test, so any hold or release would stand out between the
    // three captures.
    EXPECT_EQ(log, (std::vector<std::string>{"capture", "capture", "capture"}));
}

TEST_F(ControlLoopTest, NextCameraRequestIsServedAndCleared) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    Camera::gnActiveCamera = 1;
    events.OnPump = [&](int n) {
        // Requested during a pump, while the loop is running. No camera library was started, but
        // no capturing state is set either, so the lost connection box does not appear.
        if (n == 1) Brixel::Loop().RequestNextCamera();
        if (n == 2) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    EXPECT_FALSE(loop.gbNextCamera);
    EXPECT_EQ(Camera::gnActiveCamera, 0) << "no open camera: the index wraps to 0";
    ASSERT_EQ(pipeline.Selected.size(), 1u);
    EXPECT_EQ(pipeline.Selected[0], 0);
    EXPECT_EQ(pipeline.Count(15), 1);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
}

TEST_F(ControlLoopTest, RemoteIndicatorShowsTheLinkStateWithShiftHeld) {
    ScriptedUi ui;
    ScriptedPipeline pipeline;
    ScriptedEvents events;
    Brixel::gbDebugShift = true;
    pipeline.Remote = true;
    const auto& w = MainWindow::State();
    std::vector<std::string> shown;
    events.OnPump = [&](int n) {
        // Each pump looks before it sets the next state, so it sees what the previous pass made of
        // the last one: shown[0] belongs to the state set in pump 1, and so on.
        if (n > 1) shown.push_back(w.TcpState().Visible ? w.TcpState().Text : "hidden");
        static const int16_t states[] = {2, 7, 9, 0, 5};
        if (n <= 5) pipeline.TcpState = states[n - 1];
        // The comma puts both assignments under the one condition. State 2 would show "Lis" over
        // TCP/IP, so "RS232" proves that the kind of link decides first.
        if (n == 6) pipeline.Tcp = false, pipeline.TcpState = 2;
        if (n == 7) pipeline.Remote = false;
        if (n == 9) Capture::gnCaptureState = Capture::Exit;
    };
    Brixel::ControlLoop(loop);
    std::vector<std::string> expected = {"Lis", "Con", "Err", " 0", " 0", "RS232", "hidden"};
    // Pumps 2 to 9 give eight entries; the seventh shows the indicator hidden after pump 7 ended
    // remote mode.
    ASSERT_GE(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << i;
    EXPECT_FALSE(w.DataArrival().Visible);
}

}  // namespace
}  // namespace test
