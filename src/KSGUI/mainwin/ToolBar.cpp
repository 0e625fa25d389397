/*
 * Defines the toolbar's layout and runs the command behind each button. OnToolbarButton receives a
 * button's key, stops a running capture for the keys that need it, and then either changes a
 * shared View record and redraws or hands over to the menus, sample, capture or calculation code.
 * The same keys link the layout table, the dispatch and the window's button states, so a renamed
 * key has to change in all of them. SetToolbarButtonState keeps grouped buttons exclusive, and
 * EnableAnalysisButtons matches the analysis buttons to the plot type and capture state.
 */
#include "mainwin/ToolBar.h"

#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/GlobalsWindows.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "core/Trace.h"
#include "core/Units.h"
#include "core/ViewRecords.h"
#include "kscalc32.h"
#include "ksview32.h"
#include "mainwin/Edit.h"
#include "mainwin/File.h"
#include "mainwin/MainWindow.h"
#include "mainwin/Menus.h"
#include "view/View.h"
#include "view/ViewDialog.h"

namespace ToolBar {
namespace {

constexpr PositionKind B = PositionKind::Button;

// The order is the order on the bar. The number is the group: 0 stands alone, while buttons
// sharing another number exclude one another, as Run, Stop and Live do in group 1 and Cont, 3D and
// Polar in group 2.
const std::vector<ButtonDesign> kPositions = {
    {B, "Clear", "Clear Data", "Clears the Sample Data", 0, false},
    {B, "Open", "Open New Test Config", "Opens a Saved Test Session File", 0, false},
    {B, "Save", "Save Test Session", "Saves the Test Session", 0, false},
    {B, "Print", "Print window to printer", "Prints window to printer", 0, false},
    {B, "Copy", "Copy Image or Results to clipboard", "Copies Image or Results to the clipboard", 0, false},
    {PositionKind::Separator, "", "", "", 0, false},
    {B, "Background", "Collect Background Map", "Collect a background map.", 0, false},
    {PositionKind::Separator, "", "", "", 0, false},
    {B, "First", "First Sample", "Displays data for first sample", 0, false},
    {B, "Prev", "Previous Sample", "Displays data for the previously captured sample", 0, false},
    {B, "Run", "Start Sample Capture", "Starts Capturing Samples", 1, true},
    {B, "Stop", "Stop Capturing Samples", "Stops Capturing Samples", 1, true},
    {B, "Live", "Live Video", "Captures and Display video as fast as possible", 1, true},
    {B, "Next", "Next Sample", "Displays data for the next sample", 0, false},
    {B, "Last", "Last Sample", "Displays data for the last sample", 0, false},
    {B, "NextCam", "", "Change to the next camera", 0, false},
    {PositionKind::Placeholder, "", "", "", 0, false},
    {B, "Cross", "Crosshair On/Off", "Turns the Crosshair On & Off", 0, true},
    {B, "Rotate", "Rotates Crosshair", "Rotates the Crosshair Anglef", 0, false},
    {B, "Aper", "Aperture On/Off", "Turns the Aperture On & Off", 0, true},
    {B, "Prof", "Profiles On/Off", "Turns the Profiles On & Off", 0, true},
    {B, "Ref Pos", "Ref.Pos. On/Off", "Turns the Reference Position On & Off", 0, true},
    {B, "Scale", "Profile Autoscale On/Off", "Turns the Profile Auto-Scaling On & Off", 0, true},
    {B, "Fit Prof", "Fit.Prof. On/Off", "Turns the Fit Profiles On & Off", 0, true},
    {B, "Peak", "Peak Position", "Places Crosshair at the Peak of image.", 0, false},
    {B, "Cent", "Centriod Position", "Places Crosshair at the Centroid of image.", 0, false},
    {B, "Calcs", "Calcs On/Off", "Turns the Calculations On & Off", 0, true},
    {B, "Stats", "Statistics On/Off", "Turns Statistics Display On & Off", 0, true},
    {PositionKind::Separator, "", "", "", 0, false},
    {B, "Cont", "Contour Plot", "Selects the Contour Plot", 2, true},
    {B, "3D", "3D Plot", "Selects the 3D Plot", 2, true},
    {B, "Polar", "Polar Plot", "Selects the Polar Plot", 2, true},
    {PositionKind::Placeholder, "", "", "", 0, false},
    {B, "Zoom", "Zoom In/Out", "Adjusts the Graphical Zoom Level", 0, false},
    {B, "Color", "Color Style", "Adjusts the Coloring Style of the Plot", 0, false},
    {B, "Incl", "Inclusion Area", "Adjusts the Inclustion area for Calculations", 0, true},
    {PositionKind::Separator, "", "", "", 0, false},
    {B, "Remote", "Enable/Disable Remote Mode", "Enable/Disable Serial Communications", 0, true},
    {B, "GPIB", "Enable/Disable GPIB", "Enable Disable GPIB Communications", 0, false},
    {PositionKind::Separator, "", "", "", 0, false},
    {B, "Help", "", "", 0, false},
};

// Matches the key exactly, case included, and skips separators and placeholders, so their empty
// keys are never found. The pointer leads into the constant table and stays valid; it is null for
// an unknown key.
const ButtonDesign* Design(const std::string& key) {
    for (const ButtonDesign& d : kPositions)
        if (d.Kind == PositionKind::Button && key == d.Key) return &d;
    return nullptr;
}

void TraceAndRedraw() {
    View::DebugTrace("gnVM_VIEW_SHOW ReAnalyze and Show");
    View::Redraw();
}

// The test keeps SetCaptureState from being called again when the capture is already stopped.
void StopFirst() {
    if (Capture::gnCaptureState != Capture::Stop) Capture::SetCaptureState(Capture::Stop);
}

// The new type is validated within the whole plot record before the record is passed on, and the
// window's resize handling runs last, when the type is in place. Redrawing is left to the caller.
void ApplyPlot(int16_t type) {
    View::Plot.Type = type;
    View::ValidatePlotConfig(View::Plot);
    View::SetPlotConfig(View::Plot);
    MainWindow::OnResizeSession();
}

// The crosshair follows a position result from now on and is put there.
void PlaceCrosshairAt(int16_t item) {
    View::Crosshair.PosTrack = item;
    View::SetCrosshairConfig(View::Crosshair);
    // Starts zeroed, so a call that fills in nothing yields position 0, 0 rather than stray
    // values.
    CalcResult result{};
    calcs::CallCalc(gnCM_GET_RESULT, 1, item, &result);
    SetCrosshairPosition(result.Position.X, result.Position.Y);
    // Profiles are prepared after the crosshair records have their new position and before the
    // results are shown.
    calcs::CallCalc(gnCM_PREPARE_PROFILES, 1, 0, &Image::CurrentImage);
    Capture::Links().ShowSampleResults();
    Capture::Links().UpdatePolarStatistics();
    View::CenterZoomOnCrosshair();
    TraceAndRedraw();
}

// Run and RunCalcsOff both go to Stop. From any other state the target depends on gbCalcsOn:
// RunCalcsOff when calculations are off, otherwise Run, provided the camera type check passes. If
// the check fails the state stays as it was, for example Stop remains Stop.
void ToggleRun() {
    int16_t state = Capture::gnCaptureState;
    if (state == Capture::Run || state == Capture::RunCalcsOff) {
        state = Capture::Stop;
    } else if (calcs::gbCalcsOn) {
        // The camera's description refreshed, then the sample buffer's
        // camera type checked against it.
        if (Neighbours().CheckRunCameraType()) state = Capture::Run;
    } else {
        state = Capture::RunCalcsOff;
    }
    EnableAnalysisButtons(View::Plot.Type, state);
    // The shared state is written only here, so during the camera check it still holds the old
    // value.
    Capture::gnCaptureState = state;
}

}  // namespace

// Gives the whole table, separators and placeholders included, so an index into it is a position
// on the bar and not a count of buttons.
const std::vector<ButtonDesign>& Positions() { return kPositions; }


void SetToolbarButtonState(const std::string& key, int16_t state) {
    MainWindow::WindowState& w = MainWindow::State();
    switch (state) {
        case Pressed:
            // Pressing a grouped button first releases the others of its group: "Live" releases
            // "Run" and "Stop". A button in group 0 affects no other. Only the buttons' look
            // changes here; no command runs.
            if (const ButtonDesign* d = Design(key); d && d->Group != 0)
                for (const ButtonDesign& other : kPositions)
                    if (other.Group == d->Group && key != other.Key) w.SetButtonPressed(other.Key, false);
            w.SetButtonPressed(key, true);
            break;
        case Released: w.SetButtonPressed(key, false); break;
        case Enabled: w.SetButtonEnabled(key, true); break;
        case Disabled: w.SetButtonEnabled(key, false); break;
        default: break;
    }
}

void EnableAnalysisButtons(int16_t plotType, int16_t captureState) {
    static const char* const kKeys[] = {"Cross", "Aper", "Prof", "Ref Pos", "Peak", "Cent", "Calcs", "Stats", "Polar"};
    // Which of the nine each plot type enables, in the order above.
    static const bool kContour[] = {true, true, true, true, true, true, true, true, true};
    // With the 3D plot the first six keys are off, leaving Calcs, Stats and Polar.
    static const bool kThreeD[] = {false, false, false, false, false, false, true, true, true};
    // The polar plot differs from 3D only in the fourth entry, which also enables Ref Pos.
    static const bool kPolar[] = {false, false, false, true, false, false, true, true, true};
    const bool* enabled = nullptr;
    // Live video disables all nine whatever the plot type, so this test comes before the tables.
    if (captureState == Capture::Live) {
        for (const char* key : kKeys) SetToolbarButtonState(key, Disabled);
        return;
    }
    switch (plotType) {
        case kPlotContour: enabled = kContour; break;
        case kPlotThreeD: enabled = kThreeD; break;
        case kPlotPolar: enabled = kPolar; break;
        // An unknown plot type leaves the buttons as they are.
        default: return;
    }
    // The loop runs over kKeys, so each table needs an entry for every key; a shorter one would be
    // read past its end.
    for (size_t i = 0; i < std::size(kKeys); ++i) SetToolbarButtonState(kKeys[i], enabled[i] ? Enabled : Disabled);
}

void OnToolbarButton(const std::string& key, int16_t /*mouseButton*/) {
    using namespace View;
    // Keys whose command needs the capture stopped first. Keys not listed, such as Zoom, Color or
    // Cross, leave a running capture going.
    static const char* const kStopFirst[] = {"Clear", "Open", "Save", "Print", "Copy", "First", "Prev", "GPIB",
                                             "Remote", "Next", "Last", "Rotate", "Scale", "Fit Prof"};
    for (const char* k : kStopFirst)
        if (key == k) StopFirst();

    if (key == "NextCam") {
        Brixel::Loop().RequestNextCamera();
    } else if (key == "Background") {
        Capture::Links().RunBackgroundWizard();
    } else if (key == "Help") {
        Ports::Ui().ShowHelp(Menus::kIndexTopic);
    } else if (key == "Clear") {
        Menus::OpenDialog(Menus::Dialog::ClearBuffer);
    } else if (key == "Open") {
        // Going through Menus::Click gives the button the menu's preamble as well as its command.
        Menus::Click("mnuFileItem", 1);
    } else if (key == "Save") {
        Menus::Click("mnuFileItem", 2);
    } else if (key == "Print") {
        File::ShowPrintDialog(1);
    } else if (key == "Copy") {
        Edit::CopyToClipboard();
    } else if (key == "GPIB") {
        // Their commands are not wired yet; the buttons stay disabled.
    } else if (key == "First" || key == "Prev" || key == "Next" || key == "Last") {
        // The final 4 needs no test of its own, since the condition above leaves only "Last".
        Sample::NavigateSample(key == "First" ? 1 : key == "Prev" ? 2 : key == "Next" ? 3 : 4);
    } else if (key == "Remote") {
        // Toggle may be empty, in which case the click does nothing.
        if (MainWindow::RemoteLink().Toggle) MainWindow::RemoteLink().Toggle();
    } else if (key == "Run") {
        ToggleRun();
    } else if (key == "Stop") {
        Capture::gnCaptureState = Capture::Stop;
    } else if (key == "Cross") {
        // The pattern of the display switches below: flip the flag in the shared record, pass the
        // record on, then redraw.
        Crosshair.On = ToBool16(!FromBool16(Crosshair.On));
        SetCrosshairConfig(Crosshair);
        TraceAndRedraw();
    } else if (key == "Rotate") {
        // Has to be set before the dialog opens, because the dialog takes its starting tab from it
        // and is modal.
        View::ViewDialogTab = View::CrosshairTab;
        Menus::OpenDialog(Menus::Dialog::View);
    } else if (key == "Aper") {
        Aperture.On = ToBool16(!FromBool16(Aperture.On));
        SetApertureConfig(Aperture);
        TraceAndRedraw();
    } else if (key == "Prof") {
        Profile.On = ToBool16(!FromBool16(Profile.On));
        SetProfileConfig(Profile);
        TraceAndRedraw();
    } else if (key == "Ref Pos") {
        RefPoint.On = ToBool16(!FromBool16(RefPoint.On));
        // The reference is set only when switching on, and before the record is passed on, so that
        // both go together.
        if (FromBool16(RefPoint.On)) SetReferenceAt(RefPoint);
        SetRefPositionConfig(RefPoint);
        Capture::Links().ShowSampleResults();
        Capture::Links().UpdatePolarStatistics();
        TraceAndRedraw();
    } else if (key == "Scale") {
        Profile.AutoScale = ToBool16(!FromBool16(Profile.AutoScale));
        SetProfileConfig(Profile);
        TraceAndRedraw();
    } else if (key == "Fit Prof") {
        FitProfile.On = ToBool16(!FromBool16(FitProfile.On));
        SetFitProfileConfig(FitProfile);
        TraceAndRedraw();
    } else if (key == "Calcs") {
        calcs::SetCalcsOn(!calcs::gbCalcsOn);
    } else if (key == "Cont" || key == "3D") {
        ApplyPlot(key == "Cont" ? kPlotContour : kPlotThreeD);
        TraceAndRedraw();
    } else if (key == "Polar") {
        ApplyPlot(kPlotPolar);
        // Comes after ApplyPlot, which validates the plot record that PolarPoints is read from.
        Capture::Links().SendPolarPoints(Plot.PolarPoints);
        View::DebugTrace("gnVM_VIEW_SHOW ReAnalyze and Show");
        // The statistics are updated before the redraw, so TraceAndRedraw, which would draw at
        // once, is not used here.
        Capture::Links().UpdatePolarStatistics();
        Redraw();
    } else if (key == "Zoom") {
        View::StepZoom(1);
    } else if (key == "Color") {
        // Steps through the styles 0, 1, 2, 3 and back to 0; a value above 3 also returns to 0.
        Plot.ColorStyle = int16_t(Plot.ColorStyle >= 3 ? 0 : Plot.ColorStyle + 1);
        ValidatePlotConfig(Plot);
        SetPlotConfig(Plot);
        Redraw();
        // Passed by address, so it has to stay alive until the call returns; a nonzero answer is
        // reported as a view error.
        int16_t colourBar = 1;
        const int16_t s =
            int16_t(ZerudeHandler(gnVM_COLORBAR_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&colourBar)));
        if (s != 0) Globals::ShowViewError(s);
    } else if (key == "Live") {
        ToggleLiveVideo();
    } else if (key == "Stats") {
        calcs::SetStatsOn(!calcs::gbStatsOn);
    } else if (key == "Peak") {
        PlaceCrosshairAt(CalcKeys::PeakLocation);
    } else if (key == "Cent") {
        PlaceCrosshairAt(CalcKeys::Centroid);
    } else if (key == "Incl") {
        Inclusion.On = ToBool16(!FromBool16(Inclusion.On));
        SetInclusionConfig(Inclusion);
        // The inclusion area bears on the calculations, so the results and polar statistics are
        // refreshed as well as the picture.
        Capture::Links().ShowSampleResults();
        Capture::Links().UpdatePolarStatistics();
        TraceAndRedraw();
    } else {
        // A key without a branch above changes nothing and leaves only this trace.
        View::DebugTrace("No action set for \"" + key + "\" button.");
    }
}

// Keeps the aperture centred on the crosshair and sets the crosshair's fixed position along with
// its current one, so the two agree.
void SetCrosshairPosition(float x, float y) {
    View::Crosshair.X = View::Crosshair.FixedPosX = x;
    View::Crosshair.Y = View::Crosshair.FixedPosY = y;
    View::Aperture.X = x;
    View::Aperture.Y = y;
}

}  // namespace ToolBar
