// What the capture pipeline asks of the main window and the view, answered
// by the program's own main window and view unless a test installs other
// services.
#include "capture/CaptureServices.h"

#include "core/ViewRecords.h"
#include "mainwin/MainWindow.h"
#include "mainwin/ToolBar.h"
#include "view/PrintScreen.h"
#include "view/View.h"

namespace Capture {

void CaptureServices::SetMenuChecked(const std::string& array, int index, bool checked) {
    MainWindow::State().SetMenuChecked(array, index, checked);
}

void CaptureServices::SetMenuCaption(const std::string& array, int index, const std::string& caption) {
    MainWindow::State().SetMenuCaption(array, index, caption);
}

void CaptureServices::SetToolbarButtonState(const std::string& key, int16_t state) {
    ToolBar::SetToolbarButtonState(key, state);
}

void CaptureServices::EnableAnalysisButtons(int16_t plotType, int16_t captureState) {
    ToolBar::EnableAnalysisButtons(plotType, captureState);
}

void CaptureServices::SetMenuVisible(const std::string& array, int index, bool visible) {
    MainWindow::State().SetMenuVisible(array, index, visible);
}

// The view's own commands.
int16_t CaptureServices::SetPlotConfig() { return View::SetPlotConfig(View::Plot); }
void CaptureServices::RestorePalette() { View::RestorePalette(); }
void CaptureServices::ClearFitProfile() { View::ClearFitProfile(View::FitProfile); }
void CaptureServices::SetFitProfileConfig() { View::SetFitProfileConfig(View::FitProfile); }

void CaptureServices::ResetZoom() { View::ResetZoom(View::Zoom); }
void CaptureServices::SendViewSettings() { PrintScreen::SendViewSettings(); }

void CaptureServices::ApplyInclusionConfig(ApertureSpec& inclusion) {
    View::ValidateInclusionConfig(inclusion);
    View::SetInclusionConfig(inclusion);
}

}  // namespace Capture
