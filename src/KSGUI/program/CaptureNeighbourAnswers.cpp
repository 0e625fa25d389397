// What the capture pipeline asks of the main window and the view, answered
// by the program's own main window and view unless a test installs other
// services.
#include "capture/CaptureLinks.h"

#include "core/ViewRecords.h"
#include "mainwin/MainWindow.h"
#include "mainwin/ToolBar.h"
#include "view/PrintScreen.h"
#include "view/View.h"

namespace Capture {

void CaptureLinks::SetMenuChecked(const std::string& array, int index, bool checked) {
    MainWindow::State().SetMenuChecked(array, index, checked);
}

void CaptureLinks::SetMenuCaption(const std::string& array, int index, const std::string& caption) {
    MainWindow::State().SetMenuCaption(array, index, caption);
}

void CaptureLinks::SetToolbarButtonState(const std::string& key, int16_t state) {
    ToolBar::SetToolbarButtonState(key, state);
}

void CaptureLinks::EnableAnalysisButtons(int16_t plotType, int16_t captureState) {
    ToolBar::EnableAnalysisButtons(plotType, captureState);
}

void CaptureLinks::SetMenuVisible(const std::string& array, int index, bool visible) {
    MainWindow::State().SetMenuVisible(array, index, visible);
}

// The view's own commands.
int16_t CaptureLinks::SetPlotConfig() { return View::SetPlotConfig(View::Plot); }
void CaptureLinks::RestorePalette() { View::RestorePalette(); }
void CaptureLinks::ClearFitProfile() { View::ClearFitProfile(View::FitProfile); }
void CaptureLinks::SetFitProfileConfig() { View::SetFitProfileConfig(View::FitProfile); }

void CaptureLinks::ResetZoom() { View::ResetZoom(View::Zoom); }
void CaptureLinks::SendViewSettings() { PrintScreen::SendViewSettings(); }

void CaptureLinks::ApplyInclusionConfig(ApertureSpec& inclusion) {
    View::ValidateInclusionConfig(inclusion);
    View::SetInclusionConfig(inclusion);
}

}  // namespace Capture
