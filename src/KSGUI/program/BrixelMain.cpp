#include "program/BrixelMain.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "capture/Options.h"
#include "core/EventPump.h"
#include "core/GlobalsWindows.h"
#include "core/IniFiles.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "core/Setup.h"
#include "core/SingleInstance.h"
#include "core/Tools.h"
#include "core/Trace.h"
#include "core/Version.h"
#include "core/ViewRecords.h"
#include "durable.h"
#include "kscalc32.h"
#include "ksfg32.h"
#include "ksview32.h"
#include "mainwin/File.h"
#include "mainwin/MainWindow.h"
#include "program/ProgramAnswers.h"
#include "program/Zerude.h"
#include "remote/Program.h"
#include "remote/RemoteFiles.h"
#include "tcp.h"
#include "view/PrintScreen.h"
#include "view/View.h"

namespace fs = std::filesystem;

namespace Brixel {

namespace {

using View::DebugTrace;

// Why the camera library left cameras out, one cause a line.
std::string CameraProblem() {
    const int32_t n = fgGetCameraProblem(nullptr, 0);
    if (n <= 0) return {};
    std::string text(size_t(n) + 1, '\0');
    fgGetCameraProblem(text.data(), int32_t(text.size()));
    text.resize(size_t(n));
    return text;
}

// Of the kernel the program asks only one thing the C library's own floor
// does not promise: locks that belong to an open file (Linux 3.15), which
// guard the frame it shares with other programs. USB cameras are reached
// through usbfs on any kernel. A version that cannot be told is not held
// against the system.
bool KernelTooOld(int major, int minor) {
    if (major <= 0) return false;
    return major < 3 || (major == 3 && minor < 15);
}

// Last TCP socket state shown in the remote indicator.
int16_t gnLastTcpState = 0;

const char* const kSettingsFiles[] = {"ovtwin.ini", "ovtwenv.ini", "REMOTE.INI"};

// An error of a step of power-up or power-down: the number and text of the
// box that reports it.
struct StepError : std::runtime_error {
    StepError(int number, const std::string& text) : std::runtime_error(text), Number(number) {}
    int Number;
};

// Runs the steps of power-up: an error in a step shows its box, counts, and
// the next step runs.
class ReportingTrap {
public:
    void operator()(const std::function<void()>& step) {
        try {
            step();
        } catch (const StepError& e) {
            Report(e.Number, e.what());
        } catch (const std::exception& e) {
            Report(5, e.what());
        } catch (...) {
            Report(5, "Invalid procedure call or argument");
        }
    }
    int Errors() const { return errors_; }

private:
    void Report(int number, const std::string& text) {
        ++errors_;
        Ports::MsgBox(text, Ports::vbOKOnly, "Error " + std::to_string(number));
    }
    int errors_ = 0;
};

// Runs the steps of power-down: a failing step is passed over silently.
void Silently(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
    }
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A pause of the control loop that takes what arrives on the remote link at
// once, rather than at the next pass: each arrival gets a pump, as at the top
// of the loop, and the pause then goes on to its end. With pumpFirst the
// pause starts with a pump too (the window paints what it was holding). A
// command that changed the capture state has the state set as after that
// pump, and ends the pause; true then.
bool PauseServicingLink(int ms, NeighbourLinks& neighbours, bool pumpFirst = false) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    const auto pump = [&neighbours] {
        const int16_t before = Capture::gnCaptureState;
        EventPump::Pump();
        if (Capture::gnCaptureState == before) return false;
        neighbours.SetCaptureState(Capture::gnCaptureState);
        return true;
    };
    if (pumpFirst && pump()) return true;
    for (;;) {
        const auto left = duration_cast<milliseconds>(end - steady_clock::now() + microseconds(999));
        if (left.count() <= 0 || !Remote::WaitForLinkInput(int(left.count()))) break;
        if (pump()) return true;
    }
    std::this_thread::sleep_until(end);
    return false;
}

// A kept frame changes the windows (picture, results, status line); they are
// painted while the camera brings the next frame, not before the next frame
// is asked for. The main window holds its painting from the end of the
// frame's work until the capture call that follows returns: the pump at the
// top of the loop still takes every event, and the pause after a capture
// that found no frame starts with the paint.
bool gPaintingHeld = false;

void HoldPainting() { gPaintingHeld = Ports::Windows().HoldPainting(); }

// True when painting was held.
bool ReleasePainting() {
    if (!gPaintingHeld) return false;
    gPaintingHeld = false;
    Ports::Windows().ReleasePainting();
    return true;
}

// The classic number-to-text conversion: a blank where a sign would go.
std::string SignedText(long long v) { return v < 0 ? std::to_string(v) : " " + std::to_string(v); }

std::string TimeOfDay() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

std::string ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Redraws the current image; a failing redraw is reported (and stops capture).
void Redraw() {
    ImageRecord* image = Neighbours().CurrentImage();
    if (!image) return;
    int16_t s = int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(image), 0, 0));
    if (s != 0) Globals::ShowViewError(s);
}

// Asynchronous key state as the trace reports it: the high bit when down.
int KeyStateValue(bool down) { return down ? -32768 : 0; }

}  // namespace

ControlLoopState& LoopState() {
    static ControlLoopState state;
    return state;
}

void ResetProgramState() {
    Remote::ResetProgramLink();
    gbDebugShift = gbDebugMode = gbDebugCtrl = false;
    gbViewReady = false;
    gsDataFolder.clear();
    gsMainIniPath.clear();
    gsEnvIniPath.clear();
    gsHelpFile.clear();
    gbMultipleInstances = false;
    gnSystemMode = 0;
    gnCameraStartError = 0;
    gnTwipsPerPixelX = gnTwipsPerPixelY = 15;
    LoopState() = ControlLoopState{};
    SetInControlLoop(false);
    gnLastTcpState = 0;
    Capture::gnCaptureState = Capture::Stop;
    Camera::gnActiveCamera = 0;
    SingleInstance::Release();
    Links::RemoveProgramAnswers();
    gbSettingsLocked = gbAuthorized = false;
    gsSettingsPassword.clear();
    calcs::CalcCatalogue = calcs::CalcCatalogueRecord{};
    calcs::gbCalcsOn = true;
    calcs::gbStatsOn = false;
    calcs::TtlPolarity = false;
}

int Main() {
    if (gsProgramFolder.empty()) gsProgramFolder = ExecutableFolder();
    LoopState().gnCameraLinkState = 1;
    if (KernelTooOld(Ports::System().OsMajorVersion(), Ports::System().OsMinorVersion()))
        Ports::MsgBox("Kestrova-USB requires Linux 3.15 or later to share its frames with other programs.");
    LoopState().gcyPerfFrequency = 1000000000;

    gbDebugMode = gbDebugCtrl = false;
    bool shift = Ports::System().IsShiftDown();
    if (shift) gbDebugShift = gbDebugMode = true;
    DebugTrace("");
    DebugTrace("---- new debug session ----");
    DebugTrace("Shift Status = " + std::to_string(KeyStateValue(shift)));
    if (Ports::System().IsCtrlDown()) gbDebugMode = gbDebugCtrl = true;
    DebugTrace("Entering main()");
    DebugTrace("at " + TimeOfDay());

    Ports::Ui().SetBusyCursor(true);
    gbViewReady = false;
    Ports::Windows().ShowSplash();

    BuildDataFolderPath();
    CreateDataFolders();
    CopyDefaultIniFiles();

    if (PowerUp() == 0) {
        Ports::Ui().SetBusyCursor(false);
        ControlLoop();
        PowerDown();
    }

    MainWindow::Unload();
    Ports::Windows().UnloadMainWindow();
    DebugTrace("Exiting main()");
    return 0;
}

void BuildDataFolderPath() {
    std::string folder = File::GetSpecialFolderPath(File::kAppDataFolder);
    if (folder.empty() || folder.back() != '/') folder += '/';
    gsDataFolder = folder + "Marquell/Kestrova/";
}

void CreateDataFolders() {
    std::string folder = File::GetSpecialFolderPath(File::kAppDataFolder);
    if (folder.empty()) return;
    if (folder.back() != '/') folder += '/';
    // A fresh account may lack the application-data folder itself.
    std::error_code ec;
    fs::create_directories(folder, ec);
    folder += "Marquell";
    if (!fs::exists(folder, ec)) fs::create_directory(folder, ec);
    folder += "/Kestrova";
    if (!fs::exists(folder, ec)) fs::create_directory(folder, ec);
}

void CopyDefaultIniFiles() {
    std::error_code ec;
    for (const char* name : kSettingsFiles) {
        fs::path target = gsDataFolder + name;
        if (!fs::exists(fs::symlink_status(target, ec)))
            fs::copy_file(gsProgramFolder + name, target, fs::copy_options::none, ec);
    }
    for (const char* name : kSettingsFiles) {
        fs::path target = gsDataFolder + name;
        if (fs::is_regular_file(fs::symlink_status(target, ec)))
            fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

void DisableCaptureControls() {
    auto& w = MainWindow::State();
    w.SetButtonEnabled("Live", false);
    w.SetMenuEnabled("mnuCaptureItem", 0, false);
    w.SetButtonEnabled("Run", false);
    w.SetMenuEnabled("mnuViewItem", 0, false);
    w.SetMenuEnabled("mnuCaptureItem", 2, false);
    w.SetMenuEnabled("mnuSetupItem", 4, false);
}

void DisableFileMenus() {
    auto& w = MainWindow::State();
    for (int index : {5, 6, 8, 9, 10}) w.SetMenuEnabled("mnuFileItem", index, false);
}

namespace {

// The camera library started with the environment settings: its answer
// sets the system mode.
void StartCameraLibrary(intptr_t pane, MainWindow::WindowState& window, NeighbourLinks& neighbours) {
    DebugTrace("Initializing FG.");
    int32_t virtualMode = 0;
    int16_t f = int16_t(fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&virtualMode),
                               const_cast<char*>(gsEnvIniPath.c_str())));
    fgTiming(FGM_NOTIFY_WINDOW, pane, nullptr);
    fgConfig(FGM_SELECT_CAMERA, Camera::gnActiveCamera, nullptr);
    fgConfig(FGM_LOAD_CONFIG, 0, const_cast<char*>(gsMainIniPath.c_str()));
    switch (f) {
        case 0: {
            gnSystemMode = (virtualMode >= 0 && virtualMode <= 2) ? int16_t(virtualMode) : int16_t(CameraFailed);
            if (fgConfig(FGM_LEVELS, FG_QUERY, nullptr) != 0) window.SetMenuVisible("mnuSetupItem", 4, false);
            for (int i = 0; i < 10; ++i) {
                Pause(50);
                EventPump::Pump();
            }
            break;
        }
        case 13:
            neighbours.ShowFrameGrabberError(f);
            gnSystemMode = AnalysisOnly;
            break;
        case 16:
            neighbours.ShowFrameGrabberError(f);
            if (gnSystemMode < 0 || gnSystemMode > 2) gnSystemMode = CameraFailed;
            window.SetMenuVisible("mnuSetupItem", 4, false);
            break;
        default:
            gnSystemMode = CameraFailed;
            neighbours.ShowFrameGrabberError(f);
            gnCameraStartError = f;
            break;
    }
    if (f == 0 || f == 13 || f == 16) neighbours.ApplyCameraSettings();
}

// With no camera, capture is disabled and the operator told why; else the
// active camera is one of those open.
void ReportCameras(MainWindow::WindowState& window, NeighbourLinks& neighbours) {
    const std::string cause = CameraProblem();
    if (!cause.empty()) DebugTrace("Camera problem: " + cause);
    const int16_t cameraCount = LoopState().gnCameraCount;
    if (cameraCount == 0) {
        // A camera that is there but could not be opened is named with
        // its cause, so the message does not read as a missing camera.
        std::string text = "No cameras are connected to the system. Image capture will be disabled.";
        if (!cause.empty()) text += "\r\r" + cause;
        Ports::MsgBox(text);
        window.SetButtonEnabled("Live", false);
        window.SetMenuEnabled("mnuCaptureItem", 0, false);
        window.SetButtonEnabled("Run", false);
        window.SetMenuEnabled("mnuViewItem", 0, false);
        window.SetCaption(window.Caption() + " Analysis Only");
        StatusBar::Bar().SetEnabled(15, false);
        neighbours.SetStatusPanel(StatusBar::Calibration, 0.0);
    } else {
        if (Camera::gnActiveCamera + 1 > cameraCount) Camera::gnActiveCamera = int16_t(cameraCount - 1);
        fgConfig(FGM_SELECT_CAMERA, Camera::gnActiveCamera, nullptr);
        neighbours.UpdateCameraSetup();
        neighbours.SetStatusPanel(StatusBar::Camera, std::monostate{});
        neighbours.SetStatusPanel(StatusBar::Resolution, std::monostate{});
    }
}

// The window as the system mode allows it.
void ShowSystemMode(MainWindow::WindowState& window) {
    switch (gnSystemMode) {
        case AnalysisOnly:
            DisableCaptureControls();
            MainWindow::SetMainCaption("Analysis Only");
            break;
        case Demo:
            MainWindow::SetMainCaption("Demo");
            window.SetMenuEnabled("mnuSetupItem", 4, gbDebugCtrl);
            window.SetMenuEnabled("mnuCaptureItem", 2, gbDebugCtrl);
            break;
        case CameraFailed:
            DisableCaptureControls();
            DisableFileMenus();
            break;
        default:
            break;
    }
}

}  // namespace

int16_t PowerUp() {
    ReportingTrap trap;
    auto& window = MainWindow::State();
    NeighbourLinks& neighbours = Neighbours();
    intptr_t pane = 0;

    trap([] {
        LoopState().gfFramesCounted = 0;
        DebugTrace("Starting PowerUp().");
    });
    trap([] { Zerude::ProbeLibraries(); });
    trap([] {
        if (chdir(gsProgramFolder.c_str()) != 0)
            throw StepError(76, "Path not found: " + gsProgramFolder);
    });
    trap([] {
        gsMainIniPath = IniFiles::EnsureIniFile(gsDataFolder + "ovtwin.ini");
        gsEnvIniPath = IniFiles::EnsureIniFile(gsDataFolder + "ovtwenv.ini");
    });
    // The host's files live below one folder; made now, so that the host's
    // "C:\\" names it from the first command on.
    trap([] { RemoteFiles::MakeFolder(RemoteFiles::RemoteFilesFolder(gsEnvIniPath, gsDataFolder)); });
    // What killed writes of earlier runs left behind. A running instance's
    // temporary files, and another host's, are never touched.
    trap([] {
        durable::SweepTemporaries(gsDataFolder, durable::kStaleTemporaryAge);
        durable::SweepTemporaries(RemoteFiles::RemoteFilesFolder(gsEnvIniPath, gsDataFolder),
                                  durable::kStaleTemporaryAge);
    });
    trap([] { gbMultipleInstances = IniFiles::ReadOnOff("OVTWIN", "MultipleInstances", false, gsEnvIniPath); });
    bool mustEnd = false;
    trap([&] {
        if (SingleInstance::AnotherInstanceRunning(gsDataFolder) && !gbMultipleInstances) {
            Ports::MsgBox(std::string(Version::kProgramTitle) + " is currently run in single-instance mode.");
            mustEnd = true;
        }
    });
    if (mustEnd) return 1;
    trap([] { gsHelpFile = gsProgramFolder + "help/"; });
    trap([] {
        gnTwipsPerPixelX = int16_t(Ports::System().TwipsPerPixelX());
        gnTwipsPerPixelY = int16_t(Ports::System().TwipsPerPixelY());
    });
    trap([&] { neighbours.SetCWFlag(true); });
    trap([&] {
        Ports::Windows().LoadMainWindow();
        MainWindow::Load();
        pane = Ports::Windows().ImagePaneHandle();
        DebugTrace("frmBrixel.picImage.hWnd = " + std::to_string(pane));
    });
    trap([&] {
        int16_t s = int16_t(ZerudeHandler(gnVM_INIT, pane, 0, 0));
        if (s != 0) Globals::ShowViewError(s);
    });
    trap([] { fgInit(FGM_OPEN_LIMIT, gbMultipleInstances ? 1 : 0, nullptr); });
    trap([] { DebugTrace("Loading system INI settings."); });
    trap([&] { neighbours.LoadCameraSettings(); });
    trap([] { Setup::LoadUnitSettings(gsMainIniPath); });
    trap([] {
        calcs::InitFaultActions();
        calcs::LoadFaultActions(gsMainIniPath);
    });
    trap([] { calcs::CalcsInit(gsMainIniPath); });
    trap([] { File::LoadFileSettings(gsMainIniPath); });
    trap([] { PrintScreen::LoadViewSettings(gsMainIniPath); });
    trap([] { Analysis::LoadAnalysisSettings(); });
    trap([] { Tools::LoadSettingsLock(); });
    trap([] { Capture::LoadCaptureSettings(); });
    trap([] { Zerude::LoadWorkStation(); });
    trap([] {
        Options::SetDefaultOptions();
        Options::LoadOptions(gsMainIniPath);
        DebugTrace("  >Done loading INI files.");
    });
    trap([&] { StartCameraLibrary(pane, window, neighbours); });
    trap([&] { neighbours.PowerUpPipeline(); });
    trap([&] {
        neighbours.SetStatusPanel(StatusBar::Message, std::string("Stopped."));
        neighbours.InitViewPlot();
        neighbours.SetStatusPanel(StatusBar::Message, std::string("Stopped."));
    });
    trap([&] {
        Ports::Windows().UnloadSplash();
        Ports::Windows().ShowMainWindow();
        window.SetShown(true);
        window.SetEnabled(true);
        gbViewReady = true;
        DebugTrace("vView: View Open " + std::to_string(pane));
    });
    trap([&] {
        int16_t s = int16_t(ZerudeHandler(gnVM_VIEW_OPEN, pane, 0, 0));
        if (s != 0) Globals::ShowViewError(s);
        neighbours.ResetZoom();
        gbViewReady = false;
    });
    trap([] {
        DebugTrace("Initializing Results.");
        Results::InitResults(1024);
    });
    trap([&] {
        DebugTrace("Updating Plot Settings...");
        neighbours.SendViewSettings();
    });
    trap([] {
        DebugTrace("Updating CalcsOn Setting...");
        calcs::SetCalcsOn(true);
        DebugTrace("Updating StatsOn Setting...");
        calcs::SetStatsOn(false);
    });
    trap([&] { neighbours.PowerUpBackground(); });
    trap([&] {
        const int16_t s = neighbours.ReadCaptureConfig();
        if (s != 0) neighbours.ShowFrameGrabberError(s);
    });
    trap([&] {
        neighbours.SetStatusPanel(StatusBar::TriggerMode, double(neighbours.TriggerSource()));
        neighbours.SetStatusPanel(StatusBar::CaptureMethod, double(neighbours.IntervalKindSetting()));
        neighbours.ApplyCWMode();
        neighbours.SetStatusPanel(StatusBar::BackgroundMap, neighbours.IsBackgroundMapOn());
        neighbours.SetStatusPanel(StatusBar::PassFail, false);
        neighbours.SetStatusPanel(StatusBar::BackgroundWarning, false);
        neighbours.SetStatusPanel(StatusBar::Bias, std::monostate{});
    });
    trap([&] {
        Setup::UpdateConversionFactors();
        gbViewReady = true;
        neighbours.SetStatusPanel(StatusBar::SetupPanelsMessage, true);
        window.SetStatusBarVisible(true);
        EventPump::Pump();
    });
    trap([&] { neighbours.ShowDefaultCameraSetup(); });
    trap([] {
        ControlLoopState& loop = LoopState();
        loop.gbNextCamera = false;
        loop.gnCameraCount = int16_t(fgGetNumOpenCameras());
        if (loop.gnCameraCount == 0) loop.gnCameraCount = int16_t(fgGetNumOpenCameras());
    });
    trap([&] { ReportCameras(window, neighbours); });
    trap([&] {
        if (gnSystemMode == CameraFailed || gnSystemMode == AnalysisOnly || trap.Errors() > 0) {
            DebugTrace("Set Capture Setting to STOP");
            neighbours.SetCaptureState(Capture::Stop);
        } else if (Capture::gnCaptureState != Capture::Exit) {
            DebugTrace("Set Capture Setting to LIVE");
            neighbours.SetCaptureState(Capture::Stop);
        }
    });
    trap([&] { ShowSystemMode(window); });
    trap([] {
        Pause(500);
        DebugTrace("Ending PowerUp().");
    });
    return 0;
}

void ControlLoop() { ControlLoop(LoopState()); }

namespace {

// What each pass of the loop works on.
struct LoopPass {
    ControlLoopState& loop;
    NeighbourLinks& neighbours;
};

// Stop (and Exit): a pause that serves the link, and the frame rate of the
// run that ended. True when a command during the pause started capture.
bool StopPass(LoopPass& p) {
    ControlLoopState& loop = p.loop;
    const bool changedInPause = PauseServicingLink(5, p.neighbours);
    if (loop.gfFramesCounted > 1) {
        loop.gcyRateEnd = PerfCounter();
        const double seconds = double(loop.gcyRateEnd - loop.gcyRateStart) / double(loop.gcyPerfFrequency);
        loop.gdFrameRate = loop.gfFramesCounted / seconds;
        p.neighbours.SetStatusPanel(StatusBar::CaptureRate, loop.gdFrameRate);
        loop.gfFramesCounted = 0;
        loop.gdFrameRate = 0;
    }
    loop.gnRunPassCounter = 0;
    return changedInPause;
}

// While capturing: every gnCameraCheckPeriod passes, that a camera is still
// open; the program ends when none is.
void CheckCameraStillOpen(LoopPass& p, int& checkCounter) {
    if (++checkCounter < p.loop.gnCameraCheckPeriod) return;
    checkCounter = 0;
    if (fgGetNumOpenCameras() != 0) return;
    if (p.loop.gnCameraLinkState == 1)
        Ports::MsgBox(
            "The Zentacam QX USB connection has been interrupted. Please check and restart the "
            "application.");
    Capture::gnCaptureState = Capture::Exit;
    p.loop.gnCameraLinkState = 2;
}

void ShowAnalysedFrame(NeighbourLinks& neighbours) {
    neighbours.ShowSampleResults();
    neighbours.AccumulateStatistics();
    neighbours.UpdatePolarStatistics();
    if (neighbours.IsStatsOn())
        neighbours.ShowStatistics();
    else
        Redraw();
}

void RunPass(LoopPass& p) {
    ControlLoopState& loop = p.loop;
    NeighbourLinks& neighbours = p.neighbours;
    const int16_t captured = neighbours.CaptureImage();
    const bool held = ReleasePainting();
    if (captured != 0) {
        PauseServicingLink(5, neighbours, held);
        return;
    }
    loop.gnRunPassCounter = int16_t((loop.gnRunPassCounter + 1) % 32766);
    if (loop.gnRunPassCounter > 2 || neighbours.GetIntervalKind() == Capture::OnKey) {
        loop.gfFramesCounted += 1;
        neighbours.StoreSample();
        ShowAnalysedFrame(neighbours);
        if (neighbours.IsSampleFailed(neighbours.CurrentSampleNumber())) neighbours.RunFaultActions();
        // A capture on a key press waits for the key, pumping.
        if (neighbours.GetIntervalKind() != Capture::OnKey) HoldPainting();
    }
}

void LivePass(LoopPass& p) {
    ControlLoopState& loop = p.loop;
    loop.gnCameraCheckPeriod = 200;
    int16_t c = p.neighbours.CaptureLiveFrame();
    loop.gnRunPassCounter = int16_t((loop.gnRunPassCounter + 1) % 32536);
    if (c == 0) {
        loop.gfFramesCounted += 1;
        Redraw();
        if (gbDebugMode) p.neighbours.SetStatusPanel(StatusBar::RemoteOrTag, SignedText(p.neighbours.FrameTag()));
    }
}

void BurstPass(LoopPass& p) {
    if (p.neighbours.CaptureImage() == 0) {
        p.loop.gfFramesCounted += 1;
        p.neighbours.StoreSample();
    }
}

void CalcAllPass(LoopPass& p) {
    NeighbourLinks& neighbours = p.neighbours;
    int16_t n = neighbours.GetSampleCount();
    for (int16_t i = 1; i <= n; ++i) {
        int16_t shown = i;
        if (neighbours.ShowSample(shown) > 0) {
            ShowAnalysedFrame(neighbours);
            neighbours.SetStatusPanel(StatusBar::Message, "Analyzing Sample " + std::to_string(neighbours.CurrentSampleNumber()));
            EventPump::Pump();
        }
    }
    neighbours.SetCaptureState(Capture::Stop);
}

void RunCalcsOffPass(LoopPass& p) {
    NeighbourLinks& neighbours = p.neighbours;
    if (neighbours.CaptureImage() == 0) {
        if (neighbours.IsProfileOn()) {
            p.loop.gfFramesCounted += 1;
            calcs::CallCalc(gnCM_PREPARE_PROFILES, 1, 0, neighbours.CurrentImage());
            neighbours.PrepareProfiles();
        }
        Redraw();
    }
}

// The capture states whose pass does work; the others do nothing.
struct StatePass {
    int16_t State;
    void (*Pass)(LoopPass&);
};
constexpr StatePass kStatePasses[] = {
    {Capture::Run, RunPass},         {Capture::Live, LivePass},
    {Capture::Burst, BurstPass},     {Capture::CalcAll, CalcAllPass},
    {Capture::RunCalcsOff, RunCalcsOffPass},
};

void RunStatePass(LoopPass& p) {
    for (const StatePass& s : kStatePasses)
        if (s.State == Capture::gnCaptureState) return s.Pass(p);
}

// With Shift held at start, in remote mode: the link's state on the main
// window.
void ShowLinkState(NeighbourLinks& neighbours) {
    auto& window = MainWindow::State();
    if (!(gbDebugShift && neighbours.InRemoteMode())) {
        window.SetRemoteBoxesVisible(false);
        return;
    }
    window.SetRemoteBoxesVisible(true);
    int16_t tcp = neighbours.TcpServerState();
    if (tcp == gnLastTcpState) return;
    gnLastTcpState = tcp;
    if (!neighbours.UsingTcpIp()) {
        window.SetTcpStateText("RS232");
        return;
    }
    switch (tcp) {
        case tcp::Listening: window.SetTcpStateText("Lis"); break;
        case tcp::Connected: window.SetTcpStateText("Con"); break;
        case tcp::Error: window.SetTcpStateText("Err"); break;
        case tcp::Closed: window.SetTcpStateText(SignedText(0)); break;
        default: break;
    }
}

void ServeNextCamera(ControlLoopState& loop) {
    if (!loop.gbNextCamera) return;
    Camera::gnActiveCamera = int16_t(Camera::gnActiveCamera + 1);
    if (Camera::gnActiveCamera >= fgGetNumOpenCameras()) Camera::gnActiveCamera = 0;
    SwitchCamera(Camera::gnActiveCamera);
    loop.gbNextCamera = false;
}

}  // namespace

void ControlLoop(ControlLoopState& loop) {
    NeighbourLinks& neighbours = Neighbours();
    LoopPass pass{loop, neighbours};

    Capture::gnCaptureState = Capture::Stop;
    DebugTrace("Entering>>>>>>Control Loop!");
    if (InControlLoop()) {
        DebugTrace("<<<Preventing Control Loop Entry!>>>");
        return;
    }
    SetInControlLoop(true);
    LoopNotices& previousNotices = Loop();
    SetLoop(&loop);
    // The loop's waits (the camera library's frame wait, the pause) end when
    // they are due, not up to the system's default 50 us later.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Remote::ReleaseHeldCommands();
    loop.gnCameraCheckPeriod = 1;
    int checkCounter = 0;

    while (Capture::gnCaptureState != Capture::Exit) {
        int16_t before = Capture::gnCaptureState;
        EventPump::Pump();
        if (Capture::gnCaptureState != before) neighbours.SetCaptureState(Capture::gnCaptureState);
        if (Capture::gnCaptureState != Capture::Run) ReleasePainting();

        if (loop.gfFramesCounted == 0) loop.gcyRateStart = PerfCounter();

        const int16_t state = Capture::gnCaptureState;
        if (state == Capture::Stop || state == Capture::Exit) {
            // A command during the pause started capture: the next pass runs it.
            if (StopPass(pass)) continue;
        } else {
            CheckCameraStillOpen(pass, checkCounter);
        }
        RunStatePass(pass);
        ShowLinkState(neighbours);
        ServeNextCamera(loop);
    }
    ReleasePainting();
    SetLoop(&previousNotices);
}

void PowerDown() {
    NeighbourLinks& neighbours = Neighbours();
    Silently([] {
        DebugTrace("Starting PowerDown().");
        gbViewReady = true;
    });
    Silently([] { Ports::Ui().CloseHelp(); });
    Silently([&] { neighbours.PowerDownPipeline(); });
    Silently([&] {
        DebugTrace(" Shutting down FG.");
        int16_t s = int16_t(fgInit(FGM_EXIT, 0, nullptr));
        if (s != 0) neighbours.ShowFrameGrabberError(s);
    });
    Silently([] { PrintScreen::SaveViewSettings(gsMainIniPath); });
    Silently([] { calcHandler(gnCM_EXIT, 0, 0, nullptr); });
    Silently([] {
        DebugTrace("  Closing View Image.");
        int16_t s = int16_t(ZerudeHandler(gnVM_VIEW_CLOSE, 0, 0, 0));
        if (s != 0) Globals::ShowViewError(s);
    });
    for (int n = 1; n <= 4; ++n) {
        Silently([n] {
            DebugTrace("  Exiting View DLL (" + std::to_string(n) + ").");
            int16_t s = int16_t(ZerudeHandler(gnVM_EXIT, n, 0, 0));
            if (s != 0) Globals::ShowViewError(s);
        });
    }
    Silently([] { DebugTrace("Ending PowerDown()."); });
}

}  // namespace Brixel
