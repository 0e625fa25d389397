// Zoom steps of the image pane, the View menu's zoom items, the zoom panel
// and the image pane's scroll bars.
#include <string>

#include "capture/CaptureServices.h"
#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/GlobalsWindows.h"
#include "core/Trace.h"
#include "ksview32.h"
#include "mainwin/MainWindow.h"
#include "mainwin/ToolBar.h"
#include "view/View.h"
#include "view/ViewRecords.h"

namespace View {

int16_t gnZoomTable[kZoomSteps] = {100, 150, 200, 300, 400, 600, 800};
int16_t gnZoomIndex = 0;
int16_t gnMaxZoomIndex = kZoomSteps - 1;
int16_t gnLastZoom = 0;

namespace {

const char* const kZoomMenu = "mnuViewZoom";

void TraceLimits(const ZoomSpec& z) {
    DebugTrace("X Min:" + std::to_string(z.MinX) + " Pan:" + std::to_string(z.PanX) + " Max:" + std::to_string(z.MaxX));
    DebugTrace("Y Min:" + std::to_string(z.MinY) + " Pan:" + std::to_string(z.PanY) + " Max:" + std::to_string(z.MaxY));
}

void SetBar(bool vertical, int pan, int min, int max) {
    MainWindow::WindowState& w = MainWindow::State();
    const MainWindow::ScrollBar& bar = vertical ? w.VScroll() : w.HScroll();
    // A scroll bar refuses a value above its maximum.
    if (bar.Max < pan) {
        w.SetScrollMax(vertical, max);
        w.SetScrollValue(vertical, pan);
    } else {
        w.SetScrollValue(vertical, pan);
        w.SetScrollMax(vertical, max);
    }
    DebugTrace("VZoom (min, value, max): (" + std::to_string(min) + "," + std::to_string(pan) + "," +
               std::to_string(max) + ")");
    w.SetScrollRange(vertical, min, 5, 1);
}

}  // namespace

void InitZoomTable() {
    static constexpr int16_t kTable[kZoomSteps] = {100, 150, 200, 300, 400, 600, 800};
    std::copy(std::begin(kTable), std::end(kTable), std::begin(gnZoomTable));
    gnZoomIndex = 0;
}

bool SetZoomConfig(ZoomSpec& zoom) {
    TraceLimits(zoom);
    DebugTrace("gnVM_ZOOM_CONFIG Set Zoom Factor =" + std::to_string(zoom.Zoom));
    const int16_t s = int16_t(ZerudeHandler(gnVM_ZOOM_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&zoom)));
    TraceLimits(zoom);
    if (s != 0) Globals::ShowViewError(s);

    MainWindow::WindowState& w = MainWindow::State();
    for (int i = 0; i < kZoomSteps; ++i) w.SetMenuChecked(kZoomMenu, i, false);
    if (gnZoomIndex >= 0 && gnZoomIndex < kZoomSteps) w.SetMenuChecked(kZoomMenu, gnZoomIndex, true);

    bool relayout;
    if (zoom.Zoom == 100) {
        relayout = gnLastZoom != 100;
    } else {
        SetZoomScrollBars(zoom);
        relayout = gnLastZoom == 100;
    }
    gnLastZoom = zoom.Zoom;
    Capture::Services().SetStatusPanel(4, double(zoom.Zoom));

    if (Brixel::gbViewReady && relayout && s == 0) {
        MainWindow::OnResizeSession();
    } else {
        DebugTrace("VView:Show - after scrollbars.");
        Redraw();
    }
    return true;
}

bool ResetZoom(ZoomSpec& zoom) {
    gnZoomIndex = 0;
    zoom.Zoom = gnZoomTable[0];
    LimitZoom(Plot);
    return SetZoomConfig(zoom);
}

void LimitZoom(const PlotSpec& plot) {
    gnMaxZoomIndex = kZoomSteps - 1;
    MainWindow::WindowState& w = MainWindow::State();
    for (int i = 0; i < kZoomSteps; ++i) w.SetMenuEnabled(kZoomMenu, i, i <= gnMaxZoomIndex);
    if (gnZoomIndex > gnMaxZoomIndex) {
        gnZoomIndex = gnMaxZoomIndex;
        Zoom.Zoom = gnZoomTable[gnZoomIndex];
        if (plot.Type == kPlotPolar)
            ToolBar::CenterZoomOnPlotCenter();
        else
            ToolBar::CenterZoomOnCrosshair();
    }
}

void SetZoomScrollBars(const ZoomSpec& zoom) {
    SetBar(false, zoom.PanX, zoom.MinX, zoom.MaxX);
    SetBar(true, zoom.PanY, zoom.MinY, zoom.MaxY);
}

}  // namespace View
