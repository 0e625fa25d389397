// Zoom steps of the image pane, the View menu's zoom items, the zoom panel
// and the image pane's scroll bars.
#include <cmath>
#include <string>

#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/GlobalsWindows.h"
#include "core/StatusMessages.h"
#include "core/Trace.h"
#include "core/ViewRecords.h"
#include "ksview32.h"
#include "analysis/Results.h"
#include "core/Units.h"
#include "view/ViewWindow.h"
#include "view/View.h"

namespace View {

int16_t gnZoomTable[kZoomSteps] = {100, 150, 200, 300, 400, 600, 800};
int16_t gnZoomIndex = 0;
int16_t gnMaxZoomIndex = kZoomSteps - 1;
// Factor of the latest SetZoomConfig call. It starts at 0, which differs from 100, so a first call
// at 100 also asks for a relayout.
int16_t gnLastZoom = 0;

namespace {

void TraceLimits(const ZoomSpec& z) {
    DebugTrace("X Min:" + std::to_string(z.MinX) + " Pan:" + std::to_string(z.PanX) + " Max:" + std::to_string(z.MaxX));
    DebugTrace("Y Min:" + std::to_string(z.MinY) + " Pan:" + std::to_string(z.PanY) + " Max:" + std::to_string(z.MaxY));
}

void SetBar(bool vertical, int pan, int min, int max) {
    ViewWindow::SetScrollBar(vertical, pan, max);
    DebugTrace("VZoom (min, value, max): (" + std::to_string(min) + "," + std::to_string(pan) + "," +
               std::to_string(max) + ")");
    ViewWindow::SetScrollRange(vertical, min);
}

// Rounds to the nearest integer, an exact half to the even one.
int16_t RoundEven(double v) { return int16_t(std::nearbyint(v)); }

// Scales the point to pixels and sends the result on through SetZoomConfig. With 0.5 added before
// rounding half to even, a product of 10.2 becomes 10.7 and gives 11, while 10.0 becomes 10.5 and
// gives 10.
void CenterOn(float x, float y) {
    const UnitRecord pixel = Units::GetUnitRecord(206);
    Zoom.CenterX = RoundEven(double(x * pixel.FactorX) + 0.5);
    Zoom.CenterY = RoundEven(double(y * pixel.FactorY) + 0.5);
    SetZoomConfig(Zoom);
}

}  // namespace

void InitZoomTable() {
    static constexpr int16_t kTable[kZoomSteps] = {100, 150, 200, 300, 400, 600, 800};
    std::copy(std::begin(kTable), std::end(kTable), std::begin(gnZoomTable));
    gnZoomIndex = 0;
}

// The handler gets the record's address, so the limits are traced before and after the call. A
// nonzero status is shown to the user, but the menu, scroll bars and status panel are still
// updated and the result is still true.
bool SetZoomConfig(ZoomSpec& zoom) {
    TraceLimits(zoom);
    DebugTrace("gnVM_ZOOM_CONFIG Set Zoom Factor =" + std::to_string(zoom.Zoom));
    const int16_t s = int16_t(ZerudeHandler(gnVM_ZOOM_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&zoom)));
    TraceLimits(zoom);
    if (s != 0) Globals::ShowViewError(s);

    ViewWindow::CheckZoomItem(gnZoomIndex);

    // The layout changes only when the factor enters or leaves 100: going from 100 to 150 asks for
    // a relayout, going from 150 to 200 just redraws.
    bool relayout;
    if (zoom.Zoom == 100) {
        relayout = gnLastZoom != 100;
    } else {
        SetZoomScrollBars(zoom);
        relayout = gnLastZoom == 100;
    }
    gnLastZoom = zoom.Zoom;
    Capture::Links().SetStatusPanel(StatusBar::Zoom, double(zoom.Zoom));

    if (Brixel::gbViewReady && relayout && s == 0) {
        ViewWindow::Relayout();
    } else {
        DebugTrace("VView:Show - after scrollbars.");
        Redraw();
    }
    return true;
}

bool ResetZoom(ZoomSpec& zoom) {
    gnZoomIndex = 0;
    zoom.Zoom = gnZoomTable[0];
    // The index is already 0 here, so LimitZoom only refreshes the limit and the menu items and
    // doesn't recentre.
    LimitZoom(Plot);
    return SetZoomConfig(zoom);
}

void LimitZoom(const PlotSpec& plot) {
    gnMaxZoomIndex = kZoomSteps - 1;
    ViewWindow::EnableZoomItems(gnMaxZoomIndex);
    if (gnZoomIndex > gnMaxZoomIndex) {
        gnZoomIndex = gnMaxZoomIndex;
        Zoom.Zoom = gnZoomTable[gnZoomIndex];
        if (plot.Type == kPlotPolar)
            CenterZoomOnPlotCenter();
        else
            CenterZoomOnCrosshair();
    }
}

void SetZoomScrollBars(const ZoomSpec& zoom) {
    SetBar(false, zoom.PanX, zoom.MinX, zoom.MaxX);
    SetBar(true, zoom.PanY, zoom.MinY, zoom.MaxY);
}

void StepZoom(int16_t step) {
    // Stepping past either end wraps around: from index 6 (800) a step of 1 gives 7 and so 0
    // (100), and from 0 a step of -1 gives 6.
    int16_t index = int16_t(gnZoomIndex + step);
    if (index > gnMaxZoomIndex) index = 0;
    if (index < 0) index = gnMaxZoomIndex;
    gnZoomIndex = index;
    Zoom.Zoom = gnZoomTable[index];
    // Either centring call ends in SetZoomConfig, which applies the new factor, so no separate
    // call is needed.
    if (Plot.Type == kPlotPolar)
        CenterZoomOnPlotCenter();
    else
        CenterZoomOnCrosshair();
}

void CenterZoomOnCrosshair() { CenterOn(Crosshair.X, Crosshair.Y); }

void CenterZoomOnPlotCenter() {
    const PolarSummary& polar = Results::PolarSummaryBlock();
    CenterOn(polar.CenterX, polar.CenterY);
}

}  // namespace View
