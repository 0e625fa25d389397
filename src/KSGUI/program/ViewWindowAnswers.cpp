// The main window's answers to the view.
#include "mainwin/MainWindow.h"
#include "view/View.h"
#include "mainwin/ToolBar.h"
#include "view/ViewWindow.h"

namespace View::ViewWindow {
namespace {

const char* const kZoomMenu = "mnuViewZoom";

}  // namespace

void SetToolbarButtonState(const char* key, int16_t state) { ToolBar::SetToolbarButtonState(key, state); }

void EnableAnalysisButtons(int16_t plotType, int16_t captureState) {
    ToolBar::EnableAnalysisButtons(plotType, captureState);
}

// Clears all the steps before checking one, so at most one item carries the mark. An index outside
// the steps, such as -1, leaves none checked.
void CheckZoomItem(int index) {
    MainWindow::WindowState& w = MainWindow::State();
    for (int i = 0; i < kZoomSteps; ++i) w.SetMenuChecked(kZoomMenu, i, false);
    if (index >= 0 && index < kZoomSteps) w.SetMenuChecked(kZoomMenu, index, true);
}

// Item numbers start at 0 and maxIndex is included: 2 enables items 0, 1 and 2, and -1 disables
// them all.
void EnableZoomItems(int maxIndex) {
    MainWindow::WindowState& w = MainWindow::State();
    for (int i = 0; i < kZoomSteps; ++i) w.SetMenuEnabled(kZoomMenu, i, i <= maxIndex);
}

void SetScrollBar(bool vertical, int value, int max) {
    MainWindow::WindowState& w = MainWindow::State();
    const MainWindow::ScrollBar& bar = vertical ? w.VScroll() : w.HScroll();
    // The order keeps the value within the maximum at each step. With an old maximum of 100, a
    // value of 150 needs the new maximum first; going from 200 down to 80 with value 50, the value
    // moves first.
    if (bar.Max < value) {
        w.SetScrollMax(vertical, max);
        w.SetScrollValue(vertical, value);
    } else {
        w.SetScrollValue(vertical, value);
        w.SetScrollMax(vertical, max);
    }
}

void SetScrollRange(bool vertical, int min) { MainWindow::State().SetScrollRange(vertical, min, 5, 1); }

void Relayout() { MainWindow::OnResizeSession(); }

}  // namespace View::ViewWindow
