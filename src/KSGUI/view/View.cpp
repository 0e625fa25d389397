/*
 * Keeps the current view records and passes changes to the view library through ZerudeHandler. A
 * typical setter stores the record in its global, sends it and updates the toolbar button; a
 * validator corrects a record in place before it is set. The validators and the inclusion bounds
 * depend on the current image, while the fitted curves, result positions and polar target come
 * from the calculations library. SetPlotConfig differs from the other setters: it sends first and
 * stores the record only if the library accepted it.
 */
#include "view/View.h"

#include <cmath>

#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/Neighbours.h"
#include "core/StatusMessages.h"
#include "core/Trace.h"
#include "core/ViewRecords.h"
#include "kscalc32.h"
#include "ksview32.h"
#include "view/ViewWindow.h"

namespace View {

// The capture state that was in force before the last ToggleLiveVideo call, and so the state to go
// back to when live video is switched off.
int16_t gnStateBeforeLive = Capture::Stop;

namespace {

// Sends a record with the set selector; a refusal is reported.
template <typename Record>
int16_t Send(uint16_t command, Record& record) {
    // The library receives the record's address as an integer, so the type is not checked by the
    // compiler: command and record must belong together.
    const int16_t s = int16_t(ZerudeHandler(command, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&record)));
    if (s != 0) Globals::ShowViewError(s);
    return s;
}

void Mark(const char* key, Bool16 on) {
    ViewWindow::SetToolbarButtonState(key, FromBool16(on) ? ViewWindow::Pressed : ViewWindow::Released);
}

// The function may share its name with the namespace, because a name before :: is looked up among
// namespaces and types, not functions.
ImageRecord& Image() { return Image::CurrentImage; }

// Takes the fitted curve of one axis from the calculations library.
void TakeFittedCurve(int16_t item, int16_t& count, uint16_t*& values) {
    // Zeroed first, so that a call that writes nothing gives a count of 0 and a null pointer
    // instead of stray values.
    ProfileRecord fitted{};
    calcs::CallCalc(gnCM_GET_RESULT, 1, item, &fitted);
    count = fitted.Count;
    values = fitted.Values;
}

void TakeFittedCurves(ProfileSpec& profile) {
    // A profile that is off or of another type keeps the counts and pointers it came with.
    if (!FromBool16(profile.On) || profile.Type != 1) return;
    TakeFittedCurve(CalcKeys::GaussProfileX, profile.CountX, profile.ValuesX);
    TakeFittedCurve(CalcKeys::GaussProfileY, profile.CountY, profile.ValuesY);
}

// Limits a value; false when it had to change. Every limit runs even after
// an earlier one failed, so the results are combined with &=.
bool Limit(float& value, float min, float max) { return Globals::ClampSingle(value, min, max); }
bool Limit(int16_t& value, int16_t min, int16_t max) { return Globals::ClampInteger(value, min, max); }

}  // namespace

void Redraw() {
    // Without the capture pipeline there is no image to draw.
    ImageRecord* image = Neighbours().CurrentImage();
    if (!image) return;
    const int16_t s = int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(image), 0, 0));
    if (s != 0) Globals::ShowViewError(s);
}

// ---------------------------------------------------------------- plot

int16_t SetPlotConfig(PlotSpec& plot) {
    DebugTrace("gnVM_PLOT_CONFIG: Set Plot");
    // The caller's record is sent before it is stored, so a refused one leaves Plot, the buttons
    // and the palette as they were.
    const int16_t sent = int16_t(ZerudeHandler(gnVM_PLOT_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&plot)));
    if (sent != 0) {
        Globals::ShowViewError(sent);
        return 0;
    }
    Plot = plot;
    static const char* const kPlotButtons[] = {"Cont", "3D", "Polar"};
    // The type is checked because it indexes the three button names; a plot that is on with
    // another type changes no button.
    if (FromBool16(Plot.On) && Plot.Type >= 0 && Plot.Type <= 2) {
        ViewWindow::SetToolbarButtonState(kPlotButtons[Plot.Type], ViewWindow::Pressed);
        ViewWindow::EnableAnalysisButtons(Plot.Type, Capture::gnCaptureState);
    } else if (!FromBool16(Plot.On)) {
        // A plot that is switched off releases all three buttons, whichever one was pressed.
        for (const char* key : kPlotButtons) ViewWindow::SetToolbarButtonState(key, ViewWindow::Released);
        ViewWindow::EnableAnalysisButtons(Plot.Type, Capture::gnCaptureState);
    }
    const int16_t status = Capture::Links().InitViewPlot(Image());
    // The target is taken from the catalogue item chosen by Plot.PolarPoints, so Plot must already
    // hold the new record.
    if (Plot.Type == kPlotPolar) SetPolarPlotTarget(PolarTarget);
    // LoadPalette reads Plot.ColorScale as well as the style passed to it, which is another reason
    // why the record is stored first.
    LoadPalette(Plot.ColorStyle, 0);
    Capture::Links().SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    return status;
}

// Corrects the record in place and returns true whether or not a value had to change.
bool ValidatePlotConfig(PlotSpec& plot) {
    Limit(plot.Type, 0, 2);
    LimitZoom(plot);
    return true;
}

// ---------------------------------------------------------------- crosshair

int16_t GetCrosshairConfig(CrosshairSpec& crosshair) {
    crosshair = Crosshair;
    return 0;
}

// Sends the stored global, not the parameter. If the library refuses it, Send shows the error, but
// the global keeps the new values and the result is still 0.
int16_t SetCrosshairConfig(const CrosshairSpec& crosshair) {
    Crosshair = crosshair;
    DebugTrace("gnVM_XHAIR_CONFIG: Set Xhair");
    Send(gnVM_XHAIR_CONFIG, Crosshair);
    Mark("Cross", Crosshair.On);
    return 0;
}

// Positions are held on the image and angles within 45 degrees either way: an angle of 60 becomes
// 45 and the result is false, although the record is then usable.
bool ValidateCrosshairConfig(CrosshairSpec& c) {
    const ImageRecord& im = Image();
    bool ok = Limit(c.X, 0, im.SizeX);
    ok &= Limit(c.Y, 0, im.SizeY);
    ok &= Limit(c.FixedPosX, 0, im.SizeX);
    ok &= Limit(c.FixedPosY, 0, im.SizeY);
    ok &= Limit(c.Angle, -45, 45);
    ok &= Limit(c.FixedAngle, -45, 45);
    ok &= Limit(c.Color, 0, 6);
    ok &= Limit(c.LineStyle, 0, 2);
    return ok;
}

// ---------------------------------------------------------------- profiles

int16_t GetProfileConfig(ProfileSpec& profile) {
    profile = Profile;
    return 0;
}

int16_t SetProfileConfig(const ProfileSpec& profile) {
    Profile = profile;
    DebugTrace("gnVM_PROF_CONFIG: Set Profile");
    Send(gnVM_PROF_CONFIG, Profile);
    Mark("Prof", Profile.On);
    // The Scale button shows the profile's automatic scaling and is independent of whether the
    // profile is on.
    Mark("Scale", Profile.AutoScale);
    return 0;
}

bool ValidateProfileConfig(ProfileSpec&) { return true; }

int16_t GetRefProfileConfig(ProfileSpec& profile) {
    profile = RefProfile;
    return 0;
}

int16_t SetRefProfileConfig(const ProfileSpec& profile) {
    RefProfile = profile;
    // Runs on the stored copy and before sending, so the library gets the current fitted curve
    // while the caller's record keeps its own pointers.
    TakeFittedCurves(RefProfile);
    DebugTrace("gnVM_REFPROF_CONFIG: Set Reference Profile");
    Send(gnVM_REFPROF_CONFIG, RefProfile);
    return 0;
}

int16_t GetFitProfileConfig(ProfileSpec& profile) {
    profile = FitProfile;
    return 0;
}

int16_t SetFitProfileConfig(const ProfileSpec& profile) {
    FitProfile = profile;
    // As for the reference profile, the curve must be fetched before the record goes out.
    TakeFittedCurves(FitProfile);
    DebugTrace("gnVM_FITPROF_CONFIG: Set Fit Profile");
    Send(gnVM_FITPROF_CONFIG, FitProfile);
    Mark("Fit Prof", FitProfile.On);
    return 0;
}

// The clear command takes one curve at a time, so the same small record is filled for X and then
// for Y, and the profile is sent again after each.
void ClearFitProfile(ProfileSpec& profile) {
    ProfileRecord curve{};
    curve.Count = profile.CountX;
    curve.Values = profile.ValuesX;
    calcs::CallCalc(gnCM_CLEAR_PROFILE, reinterpret_cast<intptr_t>(&curve), 0, nullptr);
    SetFitProfileConfig(profile);
    // Read only now: if the caller passed FitProfile itself, the call above may have refreshed its
    // Y count and pointer.
    curve.Count = profile.CountY;
    curve.Values = profile.ValuesY;
    calcs::CallCalc(gnCM_CLEAR_PROFILE, reinterpret_cast<intptr_t>(&curve), 0, nullptr);
    SetFitProfileConfig(profile);
}

// ---------------------------------------------------------------- aperture

int16_t GetApertureConfig(ApertureSpec& aperture) {
    // Unlike the other getters, this one first renews the global's block from the shape table, so
    // the caller sees the size remembered for the shape.
    SelectApertureShape(Aperture, Aperture.Shape);
    aperture = Aperture;
    return 0;
}

int16_t SetApertureConfig(const ApertureSpec& aperture) {
    Aperture = aperture;
    DebugTrace("gnVM_APER_CONFIG: Set Aperture");
    Send(gnVM_APER_CONFIG, Aperture);
    // The shape table remembers the size of each shape. A shape outside the
    // table has no entry to remember it in.
    if (Aperture.Shape >= 0 && Aperture.Shape < kApertureShapeCount) {
        ApertureShape& entry = ApertureShapes[Aperture.Shape];
        const ApertureShape& block = Aperture.ShapeBlock;
        // EqualSides and LineStyle are left out and stay the table entry's own. A rectangle set to
        // 800 by 600 is remembered with that size for the next time the shape is selected.
        std::copy(std::begin(block.Name), std::end(block.Name), std::begin(entry.Name));
        entry.Width = block.Width;
        entry.Height = block.Height;
        entry.UnitId = block.UnitId;
        entry.MinWidth = block.MinWidth;
        entry.MinHeight = block.MinHeight;
        entry.MaxWidth = block.MaxWidth;
        entry.MaxHeight = block.MaxHeight;
        entry.FixedWidth = block.FixedWidth;
        entry.FixedHeight = block.FixedHeight;
    }
    Mark("Aper", Aperture.On);
    return 0;
}

bool ValidateApertureConfig(ApertureSpec& aperture) {
    const ImageRecord& im = Image();
    ApertureShape& b = aperture.ShapeBlock;
    // A MinWidth of 0 means that no limits were set yet. They become ten pixels at least and the
    // whole image at most; with pixels 5 micrometres wide, the minimum width is 50.
    if (b.MinWidth == 0) {
        b.MinWidth = 10.0f * im.PixelWidth;
        b.MinHeight = 10.0f * im.PixelHeight;
        b.MaxWidth = im.SizeX;
        b.MaxHeight = im.SizeY;
    }
    if (FromBool16(b.EqualSides)) {
        // Both axes get the stricter limit, so that one size fits both: minima of 50 and 60 become
        // 60, maxima of 6000 and 5000 become 5000.
        b.MinWidth = b.MinHeight = Globals::MaxSingle(b.MinWidth, b.MinHeight);
        b.MaxWidth = b.MaxHeight = Globals::MinSingle(b.MaxWidth, b.MaxHeight);
        // Height follows width before the limits are applied, and with equal limits the two sides
        // come out equal.
        b.Height = b.Width;
    }
    bool ok = Limit(b.Width, b.MinWidth, b.MaxWidth);
    ok &= Limit(b.FixedWidth, b.MinWidth, b.MaxWidth);
    ok &= Limit(b.Height, b.MinHeight, b.MaxHeight);
    ok &= Limit(b.FixedHeight, b.MinHeight, b.MaxHeight);
    return ok;
}

// ---------------------------------------------------------------- reference position

int16_t GetRefPositionConfig(RefPointSpec& reference) {
    reference = RefPoint;
    return 0;
}

int16_t SetRefPositionConfig(const RefPointSpec& reference) {
    RefPoint = reference;
    DebugTrace("gnVM_REFPT_CONFIG: Set Reference Position");
    Send(gnVM_REFPT_CONFIG, RefPoint);
    Mark("Ref Pos", RefPoint.On);
    // Positions are reported relative to the reference from now on.
    Capture::CaptureLinks& services = Capture::Links();
    // The catalogue is applied first, then the rows are built and labelled, and the values are
    // shown last, so results do not land in rows laid out for the old reference.
    services.ApplyCalcCatalogue();
    services.BuildResultRows();
    services.FillRowLabels();
    // With no samples there are no results to show again, so just the rows and labels are renewed.
    if (Sample::GetSampleCount() > 0) {
        services.ShowSampleResults();
        services.UpdatePolarStatistics();
    }
    if (services.IsStatsOn()) services.ShowStatistics();
    return 0;
}

bool ValidateRefPositionConfig(RefPointSpec& reference) {
    const ImageRecord& im = Image();
    bool ok = Limit(reference.X, 0, im.SizeX);
    ok &= Limit(reference.Y, 0, im.SizeY);
    return ok;
}

void SetReferenceAt(RefPointSpec& reference) {
    // 0 takes the crosshair; 2 to 4 take the minimum, mean and maximum of the centroid, and 5 to 7
    // those of the peak location. For example, 6 gives 6 - 5 = 1, the mean peak location. Other
    // values leave X and Y as they are.
    switch (reference.PosTrack) {
        case 0:
            reference.X = Crosshair.X;
            reference.Y = Crosshair.Y;
            break;
        case 2:
        case 3:
        case 4:
            GetItemStatPosition(CalcKeys::Centroid, int16_t(reference.PosTrack - 2), reference.X, reference.Y);
            break;
        case 5:
        case 6:
        case 7:
            GetItemStatPosition(CalcKeys::PeakLocation, int16_t(reference.PosTrack - 5), reference.X, reference.Y);
            break;
        default: break;
    }
}

void GetItemStatPosition(int16_t item, int16_t which, float& x, float& y) {
    // Zeroed first, so the fields read below are defined even if the call writes nothing.
    CalcResult result{};
    calcs::CallCalc(gnCM_GET_RESULT, 1, item, &result);
    const CalcResultPosition& p = result.Position;
    switch (which) {
        case 0:
            x = p.MinX;
            y = p.MinY;
            break;
        case 1:
            // The count is checked to avoid a division by zero. Sums of 3600 over 3 samples give
            // 1200; with a count of 0 the sum itself is returned.
            x = float(p.Count > 0 ? p.SumX / p.Count : p.SumX);
            y = float(p.Count > 0 ? p.SumY / p.Count : p.SumY);
            break;
        case 2:
            x = p.MaxX;
            y = p.MaxY;
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- inclusion region

int16_t GetInclusionConfig(ApertureSpec& inclusion) {
    inclusion = Inclusion;
    return 0;
}

namespace {

// Holds the centre so that a region of that size stays on the image; false
// when it had to move.
bool HoldInclusionCentre(ApertureSpec& inclusion, const ImageRecord& im) {
    // Works in pixels. On an image 1280 wide, a region 100 wide has h = 50, and its centre may lie
    // from 49 to 1229. A region of the full 1280 has h = 640, which leaves 639 as the one allowed
    // centre.
    const float h = inclusion.ShapeBlock.Width / 2.0f;
    const float v = inclusion.ShapeBlock.Height / 2.0f;
    bool ok = Limit(inclusion.X, std::floor(h - 1.0f), std::floor(float(im.Width) - h - 1.0f));
    ok &= Limit(inclusion.Y, std::floor(v - 1.0f), std::floor(float(im.Height) - v - 1.0f));
    return ok;
}

}  // namespace

int16_t SetInclusionConfig(const ApertureSpec& inclusion) {
    Inclusion = inclusion;
    ImageRecord& im = Image();
    // The bounds are written into the current image, so they have to be applied again when the
    // record changes.
    Image::ApplyInclusionBounds(im, Inclusion);
    // A centre beyond the image would leave no pixel to measure, and every
    // calculation would lose its outputs: the region is then cut around a
    // centre held on the image (the record keeps its own centre).
    if (im.InclusionX0 > im.InclusionX1 || im.InclusionY0 > im.InclusionY1) {
        // A copy is moved, so that the stored and sent record keeps the centre the caller chose.
        ApertureSpec held = Inclusion;
        HoldInclusionCentre(held, im);
        Image::ApplyInclusionBounds(im, held);
    }
    DebugTrace("gnVM_INCL_CONFIG: Set Inclusion Area, " + std::to_string(im.InclusionX0) + ", " +
               std::to_string(im.InclusionY0) + ", " + std::to_string(im.InclusionX1) + ", " +
               std::to_string(im.InclusionY1));
    // The library gets the record itself; a centre held for the bounds above does not appear in
    // it.
    Send(gnVM_INCL_CONFIG, Inclusion);
    Mark("Incl", Inclusion.On);
    return 0;
}

bool ValidateInclusionConfig(ApertureSpec& inclusion) {
    const ImageRecord& im = Image();
    ApertureShape& b = inclusion.ShapeBlock;
    // The size is limited before the centre, because the range allowed for the centre depends on
    // the size.
    bool ok = Limit(b.Width, 10, float(im.Width));
    ok &= Limit(b.Height, 10, float(im.Height));
    // Centres are whole pixels. Rounding alone does not make the result false; in the default
    // rounding mode, halves go to the even number, so 118.5 becomes 118.
    inclusion.X = std::nearbyint(inclusion.X);
    inclusion.Y = std::nearbyint(inclusion.Y);
    ok &= HoldInclusionCentre(inclusion, im);
    return ok;
}

// ---------------------------------------------------------------- polar target

int16_t SetPolarPlotTarget(ApertureSpec& target) {
    const int16_t key = Plot.PolarPoints == 1 ? CalcKeys::PeakLocation : CalcKeys::Centroid;
    // If the catalogue has no such item, the target keeps its position and size and is sent as it
    // stands.
    if (const CalcItem* item = calcs::CalcCatalogue.Item(calcs::CalcIndexFromKey(key))) {
        target.On = item->PFOn;
        target.X = item->PFCenterX;
        target.Y = item->PFCenterY;
        // The first limit is used as a radius, so it is doubled for the width: a limit of 1000
        // gives a circle 2000 across.
        target.ShapeBlock.Width = target.ShapeBlock.Height = 2.0f * item->PFMax[0];
    }
    // The library's answer goes back to the caller and is not shown here, unlike in the setters
    // that use Send.
    return int16_t(ZerudeHandler(gnVM_SCATTER_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&target)));
}

// ---------------------------------------------------------------- live video

int16_t ToggleLiveVideo() {
    const int16_t current = Capture::gnCaptureState;
    // The next state is worked out before the remembered one is overwritten. From Stop, the first
    // call goes live and remembers Stop; the second goes back to Stop and remembers Live.
    const int16_t next = current == Capture::Live ? gnStateBeforeLive : int16_t(Capture::Live);
    gnStateBeforeLive = current;
    return Capture::SetCaptureState(next);
}

void ResetViewCommands() {
    gnStateBeforeLive = Capture::Stop;
    gnLastZoom = 0;
    gnZoomIndex = 0;
    // The highest valid index of the zoom table, not the number of its steps.
    gnMaxZoomIndex = kZoomSteps - 1;
    // With the flag cleared, RestorePalette returns without doing anything.
    gbImportedPaletteInUse = false;
}

}  // namespace View

namespace PrintScreen {

int16_t GetPlotConfig(PlotSpec& plot) {
    // The library writes straight into View::Plot, so this getter refreshes the global too. If it
    // refuses, the error is shown and the caller gets what the global holds.
    const int16_t s =
        int16_t(ZerudeHandler(gnVM_PLOT_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&View::Plot)));
    if (s != 0) Globals::ShowViewError(s);
    plot = View::Plot;
    return 0;
}

}  // namespace PrintScreen
