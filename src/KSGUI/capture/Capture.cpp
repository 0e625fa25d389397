// The capture state machine.
#include "capture/Capture.h"

#include "capture/CaptureLinks.h"
#include "capture/CaptureTimer.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/StatusMessages.h"
#include "core/Trace.h"
#include "core/ViewRecords.h"
#include "ksview32.h"

namespace Capture {

// The state last asked for, after the camera check. It can differ from gnCaptureState: Run with
// calculation sequence 1 leaves Run here and Burst there.
int16_t gnLastCaptureState = Stop;
bool gbCWMode = true;
// The record, beam mode and interval kind as they were before Live. They are written on entering
// Live from another state and put back on leaving it.
CaptureConfig SavedCaptureConfig{};
bool gbSavedCWMode = true;
int16_t gnSavedIntervalKind = Continuous;
int32_t gnLastResolution = 0;

namespace {

constexpr int16_t kPressed = 2;
constexpr int16_t kReleased = 3;

const char* const kCameraErrorText =
    " error:       "
    "Please check your USB camera connection. "
    "If camera appears to be properly connected, "
    "Please close the application, disconnect and reconnect the USB cable, and try again.";

bool IsRunKind(int16_t s) { return s == Run || s == Burst || s == RunCalcsOff; }

void ShowCurrentResults() {
    Links().ShowSampleResults();
    Links().AccumulateStatistics();
    Links().UpdatePolarStatistics();
}

// The last live frame becomes a sample.
void StoreLastLiveFrame() {
    // The sample count is tested after storing, because results, statistics and fault actions need
    // a sample in the buffer.
    Sample::StoreSample(Image::CurrentImage);
    if (Sample::GetSampleCount() > 0) {
        ShowCurrentResults();
        if (Sample::IsSampleFailed(Image::CurrentImage.SampleNumber)) Links().RunFaultActions();
    }
}

// Steps shared by the run states. The configuration is read back first, so the interval test sees
// the settings the camera library reports. SetCaptureState has already cleared the timer, so it
// runs only for the time interval kind. A failed video test is reported, but the state stays as
// set.
void CommonRunSteps(int16_t requested) {
    GetCaptureConfig();
    if ((CurrentCaptureConfig.ModeWord & kFgIntervalMask) == kFgIntervalTime) {
        CaptureTimer::tmrCaptureLoad(CurrentCaptureConfig.TimeInterval);
        CaptureTimer::tmrCaptureStart();
    }
    const int16_t tested = int16_t(fgConfig(FGM_TEST_VIDEO, 0, &gnLastResolution));
    if (tested != 0) FrameGrabber::ShowFrameGrabberError(tested);
    UpdateCaptureControls(requested);
    Links().InitViewPlot(Image::CurrentImage);
}

void EnterStop() {
    View::DebugTrace("        -> Capture Stop");
    gnCaptureState = Stop;
    UpdateCaptureControls(Stop);
    Links().SetStatusPanel(StatusBar::Message, std::string("Capture Halted"));
    Links().SetPlotConfig();
    if (Sample::GetSampleCount() > 0) {
        Links().ShowSampleResults();
        Links().UpdatePolarStatistics();
    }
    View::DebugTrace("gnVM_VIEW_SHOW ReAnalyze and Show");
    const int16_t v = int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0));
    if (v != 0) Globals::ShowViewError(v);
}

void EnterRunOrBurst(int16_t requested) {
    View::DebugTrace("        -> Capture RUN/BURST");
    // Settled before the state changes: the operator either goes through the wizard or the map is
    // switched off for the run.
    if (backgnd::IsMapInvalid()) {
        if (backgnd::AskBackgroundMapInvalid(3) == Ports::vbYes)
            Links().RunBackgroundWizard();
        else
            backgnd::SetBackgroundMap(false);
    }
    // Sequence 1 calculates after all samples are captured, so a Run request becomes a Burst. The
    // controls still receive the requested state.
    if (Sample::GetCalcSequence() == 1) {
        gnCaptureState = Burst;
        Links().SetStatusPanel(StatusBar::Message, std::string("Capturing..."));
    } else {
        gnCaptureState = requested;
        Links().SetStatusPanel(StatusBar::Message, std::string("Running..."));
    }
    // A buffer filled without wrap is cleared together with statistics and plots: size 20, count
    // 20. If the flag was set with room left, as the buffer dialog does at OK, count 12 of 20 only
    // reopens the buffer.
    if (Sample::gBuffer.BufferFull) {
        if (!Sample::gBuffer.BufferWrap && Sample::gBuffer.Count >= Sample::gBuffer.BufferSize)
            ClearAllSamples();
        else
            Sample::OpenSampleBuffer(false);
        Links().InitResults(Sample::kTableSize);
    }
    CommonRunSteps(requested);
}

void EnterLive() {
    View::DebugTrace("        -> Capture LIVE");
    gnCaptureState = Live;
    // Saved only when coming from another state. A second Live request would otherwise overwrite
    // the operator's settings with the live ones.
    if (gnLastCaptureState != Live) {
        SavedCaptureConfig = CurrentCaptureConfig;
        gbSavedCWMode = gbCWMode;
        gnSavedIntervalKind = gnIntervalKind;
        gbCWMode = true;
        gnIntervalKind = Continuous;
        // Written straight into the record, because EncodeCaptureConfig does not set Decimation.
        // Beam mode and interval kind go through the decoded variables instead, as encoding
        // rebuilds the mode word from them.
        CurrentCaptureConfig.Decimation = kFastestDecimation;
        const int16_t applied = ApplyCaptureConfig();
        if (applied != 0) FrameGrabber::ShowFrameGrabberError(applied);
    }
    UpdateCaptureControls(Live);
    Links().InitViewPlot(Image::CurrentImage);
    Links().SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    Links().SetStatusPanel(StatusBar::Message, std::string("Live Video."));
}

}  // namespace

// Switches the state in a fixed order: clear the timer, check the camera, undo the Live settings,
// then enter the new state. The previous state is read from gnLastCaptureState, which is therefore
// updated last. The result tells whether the state value is known, not whether capture started:
// Run without a camera becomes Stop and still returns 1.
int16_t SetCaptureState(int16_t state) {
    int16_t s = state;
    Brixel::Loop().CameraCheckDue();
    Brixel::Loop().RestartRunPasses();
    // Taken before the saved record returns, so on leaving Live it holds the decimation used
    // there.
    gnLastResolution = CurrentCaptureConfig.Decimation;
    CaptureTimer::tmrCaptureClear();
    Links().RestorePalette();

    // The current state counts as well as the requested one, so leaving Run or Live without a
    // camera also shows the message.
    if (gnCaptureState == Run || gnCaptureState == Live || s == Run || s == Live) {
        if (fgGetNumOpenCameras() == 0) {
            Ports::MsgBox(kCameraErrorText, Ports::vbExclamation, "Camera Error");
            s = Stop;
        }
    }
    if (gnLastCaptureState == Live || s == Live) Links().EnableAnalysisButtons(View::Plot.Type, s);

    if (gnLastCaptureState == Live && s != Live) {
        gnCaptureState = s;
        Links().SetPlotConfig();
        // The decoded values must come back along with the record, because ApplyCaptureConfig
        // encodes them into it. Restoring the record alone would send the Live beam mode and
        // interval again.
        gbCWMode = gbSavedCWMode;
        gnIntervalKind = gnSavedIntervalKind;
        CurrentCaptureConfig = SavedCaptureConfig;
        const int16_t applied = ApplyCaptureConfig();
        // The frame is stored before EnterStop runs, so the sample count and results there already
        // include it. Going from Live to a run state stores nothing.
        if (s == Stop && applied == 0) StoreLastLiveFrame();
    }
    Links().SetViewTitle("", 0, 0, true);

    int16_t result = 1;
    switch (s) {
        case Stop: EnterStop(); break;
        case Run:
        case Burst: EnterRunOrBurst(s); break;
        case Live: EnterLive(); break;
        case CalcAll:
            View::DebugTrace("        -> Capture Calc ALL");
            gnCaptureState = CalcAll;
            Links().SetStatusPanel(StatusBar::Message, std::string("What's this?"));
            break;
        // Goes straight to the common steps, without the background map question or the reopening
        // of a full buffer that Run and Burst have.
        case RunCalcsOff:
            gnCaptureState = s;
            CommonRunSteps(s);
            Links().SetStatusPanel(StatusBar::Message, std::string("Running..."));
            break;
        default: result = 0; break;
    }
    gnLastCaptureState = s;
    return result;
}

// Menu marks and toolbar buttons are set from the same three flags, of which exactly one is true.
// For CalcAll or an unknown state the function returns early and the marks stay as they were.
void UpdateCaptureControls(int16_t state) {
    bool live, run, stop;
    if (state == Stop) {
        live = false, run = false, stop = true;
    } else if (IsRunKind(state)) {
        live = false, run = true, stop = false;
    } else if (state == Live) {
        live = true, run = false, stop = false;
    } else {
        return;
    }
    CaptureLinks& services = Links();
    services.SetMenuChecked("mnuViewItem", 0, live);
    services.SetMenuChecked("mnuCaptureItem", 0, run);
    services.SetMenuChecked("mnuCaptureItem", 1, stop);
    services.SetToolbarButtonState("Live", live ? kPressed : kReleased);
    services.SetToolbarButtonState("Run", run ? kPressed : kReleased);
    services.SetToolbarButtonState("Stop", stop ? kPressed : kReleased);
}

// Empties the buffer and then everything derived from it: statistics, polar values, the shown
// image, grid colours and profiles. The polar points are sent last, after their values have been
// cleared.
void ClearAllSamples() {
    Sample::OpenSampleBuffer(false);
    Links().ResetStatistics();
    Links().ClearPolarPlotValues();
    // Without pixels there is no image to clear or redraw, so both library calls are skipped.
    if (Image::CurrentImage.Pixels) {
        fgXfr(FGM_XFR_CLEAR, FG_GET, &Image::CurrentTransfer);
        ZerudeHandler(gnVM_VIEW_RENDER, 0, 0, 0);
    }
    Links().ResetResultsGridColours();
    if (Camera::gnActiveCamera >= 0) Image::CurrentImage.CameraType = 0;
    Image::ClearProfileArrays();
    Links().ClearFitProfile();
    Links().SendPolarPoints(View::Plot.PolarPoints);
}

void SetCWFlag(bool cw) { gbCWMode = cw; }

void LoadCaptureSettings() {}

// Assigns the variables directly, without calling the camera library or refreshing the controls.
// It also covers the configuration and adjustment variables, so a new module variable needs a line
// here.
void ResetCaptureState() {
    gnCaptureState = Stop;
    gnLastCaptureState = Stop;
    gbCWMode = true;
    SavedCaptureConfig = CaptureConfig{};
    gbSavedCWMode = true;
    gnSavedIntervalKind = Continuous;
    gnLastResolution = 0;
    CurrentCaptureConfig = CaptureConfig{};
    gnTriggerSource = SourceExternal;
    gnIntervalKind = Continuous;
    gnIntervalMs = 0;
    gnPulseCount = 0;
    gnAutoTriggerLevel = 0;
    gnReservedMirror = 0;
    gnVideoInput = 0;
    gbAdjustmentMode = false;
    gbAdjustSavedCWMode = false;
    gbAdjustSavedFitOn = false;
    gnAdjustSavedPosTrack = 0;
}

}  // namespace Capture

namespace Analysis {

bool IsCWMode() { return Capture::gbCWMode; }

void LoadAnalysisSettings() { View::DebugTrace("Loading Analysis Stuff."); }

}  // namespace Analysis
