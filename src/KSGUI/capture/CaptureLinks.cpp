/*
 * Connects the capture code to results, plots, status bar and message boxes through one
 * replaceable object. Callers go through Links(), which gives the default object unless SetLinks
 * installed another. Most methods simply forward; the plot start, the camera facts and the capture
 * prompt make decisions of their own. Camera facts come from an installed CameraLinks or else from
 * the camera library, and the background wizard is reached through its own optional link.
 */
#include "capture/CaptureLinks.h"

#include <cstring>

#include "analysis/FaultActions.h"
#include "analysis/Plot.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/EventPump.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/Trace.h"
#include "core/ViewRecords.h"
#include "kscalc32.h"
#include "ksfg32.h"
#include "ksview32.h"

namespace Capture {
namespace {

CaptureLinks gDefault;
// Not null: SetLinks replaces a null argument with the default object. Only the pointer is kept,
// so an installed object must outlive its use here.
CaptureLinks* gLinks = &gDefault;
CameraLinks* gCameraLink = nullptr;

}  // namespace

CaptureLinks& Links() { return *gLinks; }

void SetLinks(CaptureLinks* services) { gLinks = services ? services : &gDefault; }

void SetCameraLinks(CameraLinks* link) { gCameraLink = link; }

CameraLinks* InstalledCameraLinks() { return gCameraLink; }

void CaptureLinks::SetStatusPanel(int16_t messageId, const StatusValue& value) {
    StatusBar::SetStatusPanel(messageId, value);
}

void CaptureLinks::ResetResultsGridColours() {
    Results::Grid().SetColours(Results::SystemColour::WindowBackground, Results::SystemColour::WindowText);
}

void CaptureLinks::ShowSampleResults() { Results::ShowSampleResults(); }
void CaptureLinks::AccumulateStatistics() { Results::AccumulateStatistics(); }
void CaptureLinks::UpdatePolarStatistics() { Results::UpdatePolarStatistics(); }
void CaptureLinks::ShowStatistics() { Results::ShowStatistics(); }
bool CaptureLinks::IsStatsOn() { return calcs::gbStatsOn; }
void CaptureLinks::RunFaultActions() { calcs::RunFaultActions(); }
void CaptureLinks::InitResults(int16_t sampleCount) { Results::InitResults(sampleCount); }
void CaptureLinks::ResetStatistics() { Results::ResetStatistics(); }
void CaptureLinks::ClearPolarPlotValues() { Plot::ClearPolarPlotValues(); }
void CaptureLinks::SendPolarPoints(int16_t selector) { Results::SendPolarPoints(selector != 0); }
void CaptureLinks::ClearResultsGrid(ImageRecord&, const std::string& header) { Results::ClearResultsGrid(header); }
void CaptureLinks::ApplyCalcCatalogue() { calcs::ApplyCalcCatalogue(); }
void CaptureLinks::ReloadCalcCatalogue() { calcs::ReloadCalcCatalogue(); }
void CaptureLinks::BuildResultRows() { Results::BuildResultRows(); }
void CaptureLinks::FillRowLabels() { Results::FillRowLabels(); }
void CaptureLinks::PrepareProfiles() { Results::PrepareProfiles(); }

// Depends on gnCaptureState, which callers must set first. Live shows a plain image in place of a
// contour or polar plot, even when plots are off; in other states a plot that is off becomes
// kPlotNone. Only the local type changes, so the operator's choice in View::Plot returns after
// Live.
int16_t CaptureLinks::InitViewPlot(ImageRecord& image) {
    int16_t type = View::Plot.Type;
    if (gnCaptureState == Live) {
        if (type == kPlotContour || type == kPlotPolar) type = kPlotPlainImage;
    } else if (!FromBool16(View::Plot.On)) {
        type = kPlotNone;
    }
    View::DebugTrace("***gnVM_VIEW_INIT: Initialize Plot:" + std::to_string(type));
    const int16_t status = int16_t(ZerudeHandler(gnVM_VIEW_INIT, type, reinterpret_cast<intptr_t>(&image), 0));
    Plot::SelectPolarPlotRows(Plot::PolarStatistics, View::Plot);
    return status;
}

void CaptureLinks::SetViewTitle(const std::string& text, int16_t x, int16_t y, bool shown) {
    Globals::SetViewTitle(text, x, y, shown);
}

int16_t CaptureLinks::RunCalculations(int16_t groupKey, bool tracking, ImageRecord& image) {
    return calcs::RunCalculations(groupKey, tracking, &image);
}

PolarSummary* CaptureLinks::PolarStatisticsRecord() { return &Results::PolarSummaryBlock(); }

// An installed link is asked on every call, the camera library only until cameraKnown_ is set. The
// reference is to the member camera_, so a later call can change what it shows.
const CameraFacts& CaptureLinks::CameraDescription() {
    if (gCameraLink) {
        camera_ = gCameraLink->Facts();
        return camera_;
    }
    if (!cameraKnown_) GetCameraInfo();
    return camera_;
}

void CaptureLinks::GetCameraInfo() {
    if (gCameraLink) {
        gCameraLink->Refresh();
        return;
    }
    // Set before the queries, so CameraDescription does not repeat them after a failure. A failed
    // query leaves its fields as they were, and calling GetCameraInfo directly asks again.
    cameraKnown_ = true;
    int32_t model = 0;
    if (fgConfig(FGM_MODEL_CODE, FG_GET, &model) == 0) camera_.ModelCode = model;
    PixelPitch pitch{};
    // The pitch is asked for by model code, so the model query has to come first.
    if (fgConfig(FGM_PIXEL_PITCH, camera_.ModelCode, &pitch) == 0) {
        camera_.PixelSizeX = pitch.PixelWidth;
        camera_.PixelSizeY = pitch.PixelHeight;
    }
    CaptureRoi full{};
    // Size and resolution are filled in before the call; the full width and height are read from
    // the same record afterwards.
    full.RecordSize = int32_t(sizeof full);
    full.Resolution = 1;
    if (fgConfig(FGM_ROI_CONFIG, FG_GET, &full) == 0) {
        camera_.MaxPixelsX = full.FullWidth;
        camera_.MaxPixelsY = full.FullHeight;
    }
}

// A nonzero answer from the camera link is returned as it is, while 0 falls through to the message
// box. The box gives 2 for Cancel and 1 otherwise. The position arguments are not used.
int16_t CaptureLinks::ShowMessageAt(const std::string& text, const std::string& title, int16_t, int16_t) {
    if (gCameraLink)
        if (const int16_t answer = gCameraLink->ShowCapturePrompt(); answer != 0) return answer;
    return Ports::MsgBox(text, Ports::vbOKCancel, title) == Ports::vbCancel ? 2 : 1;
}

void CaptureLinks::PumpEvents() { EventPump::Pump(); }

namespace {
// Null until a wizard is installed; then RunBackgroundWizard does nothing and WizardAborted
// returns false.
WizardLinks* gWizardLink = nullptr;
}  // namespace

void SetWizardLinks(WizardLinks* link) { gWizardLink = link; }

void CaptureLinks::RunBackgroundWizard() {
    if (gWizardLink) gWizardLink->RunBackgroundWizard();
}

bool CaptureLinks::WizardAborted() { return gWizardLink && gWizardLink->WizardAborted(); }

}  // namespace Capture
