/*
 * Connects the capture pipeline to the modules around it through one replaceable object:
 * Services() hands out the built-in instance until SetServices installs another. Most methods pass
 * straight on to the results, calculation, plot or status bar code. The camera description comes
 * from an installed camera link, or else from a record filled from the camera library on first use
 * and then kept. The background wizard is reached through a second optional link. Both links are
 * plain pointers that are not owned here, so whoever installs one must keep it alive until it is
 * replaced.
 */
#include "capture/CaptureServices.h"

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

CaptureServices gDefault;
CaptureServices* gServices = &gDefault;
CameraLink* gCameraLink = nullptr;

}  // namespace

CaptureServices& Services() { return *gServices; }

// gServices is kept non-null here, which is why Services() can dereference it without a check.
void SetServices(CaptureServices* services) { gServices = services ? services : &gDefault; }

void SetCameraLink(CameraLink* link) { gCameraLink = link; }

CameraLink* InstalledCameraLink() { return gCameraLink; }

void CaptureServices::SetStatusPanel(int16_t messageId, const StatusValue& value) {
    StatusBar::SetStatusPanel(messageId, value);
}

void CaptureServices::ResetResultsGridColours() {
    Results::Grid().SetColours(Results::SystemColour::WindowBackground, Results::SystemColour::WindowText);
}

void CaptureServices::ShowSampleResults() { Results::ShowSampleResults(); }
void CaptureServices::AccumulateStatistics() { Results::AccumulateStatistics(); }
void CaptureServices::UpdatePolarStatistics() { Results::UpdatePolarStatistics(); }
void CaptureServices::ShowStatistics() { Results::ShowStatistics(); }
bool CaptureServices::IsStatsOn() { return calcs::gbStatsOn; }
void CaptureServices::RunFaultActions() { calcs::RunFaultActions(); }
void CaptureServices::InitResults(int16_t sampleCount) { Results::InitResults(sampleCount); }
void CaptureServices::ResetStatistics() { Results::ResetStatistics(); }
void CaptureServices::ClearPolarPlotValues() { Plot::ClearPolarPlotValues(); }
void CaptureServices::SendPolarPoints(int16_t selector) { Results::SendPolarPoints(selector != 0); }
void CaptureServices::ClearResultsGrid(ImageRecord&, const std::string& header) { Results::ClearResultsGrid(header); }
void CaptureServices::ApplyCalcCatalogue() { calcs::ApplyCalcCatalogue(); }
void CaptureServices::ReloadCalcCatalogue() { calcs::ReloadCalcCatalogue(); }
void CaptureServices::BuildResultRows() { Results::BuildResultRows(); }
void CaptureServices::FillRowLabels() { Results::FillRowLabels(); }
void CaptureServices::PrepareProfiles() { Results::PrepareProfiles(); }

int16_t CaptureServices::InitViewPlot(ImageRecord& image) {
    int16_t type = View::Plot.Type;
    // The plot's On flag counts only outside Live. In Live a contour or polar plot becomes the
    // plain image, and other types go through unchanged even while the plot is off.
    if (gnCaptureState == Live) {
        if (type == kPlotContour || type == kPlotPolar) type = kPlotPlainImage;
    } else if (!FromBool16(View::Plot.On)) {
        type = kPlotNone;
    }
    View::DebugTrace("***gnVM_VIEW_INIT: Initialize Plot:" + std::to_string(type));
    const int16_t status = int16_t(ZerudeHandler(gnVM_VIEW_INIT, type, reinterpret_cast<intptr_t>(&image), 0));
    // The polar rows are selected after the view was initialised with the type, whatever status
    // that returned; the caller gets the status of the initialisation.
    Plot::SelectPolarPlotRows(Plot::PolarStatistics, View::Plot);
    return status;
}

void CaptureServices::SetViewTitle(const std::string& text, int16_t x, int16_t y, bool shown) {
    Globals::SetViewTitle(text, x, y, shown);
}

int16_t CaptureServices::RunCalculations(int16_t groupKey, bool tracking, ImageRecord& image) {
    return calcs::RunCalculations(groupKey, tracking, &image);
}

PolarSummary* CaptureServices::PolarStatisticsRecord() { return &Results::PolarSummaryBlock(); }

const CameraFacts& CaptureServices::CameraDescription() {
    // With a link the facts are fetched anew on each call and copied into camera_, so the returned
    // reference stays valid but its contents change with the next call.
    if (gCameraLink) {
        camera_ = gCameraLink->Facts();
        return camera_;
    }
    if (!cameraKnown_) GetCameraInfo();
    return camera_;
}

void CaptureServices::GetCameraInfo() {
    if (gCameraLink) {
        gCameraLink->Refresh();
        return;
    }
    // Set before the queries, so a query that fails is not repeated by each CameraDescription
    // call; the fields it would have filled keep their earlier values or the defaults.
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
    full.RecordSize = int32_t(sizeof full);
    full.Resolution = 1;
    if (fgConfig(FGM_ROI_CONFIG, FG_GET, &full) == 0) {
        camera_.MaxPixelsX = full.FullWidth;
        camera_.MaxPixelsY = full.FullHeight;
    }
}

int16_t CaptureServices::ShowMessageAt(const std::string& text, const std::string& title, int16_t, int16_t) {
    // An answer of 0 means the link has no prompt of its own, and only then does the message box
    // open. The position is not used by either.
    if (gCameraLink)
        if (const int16_t answer = gCameraLink->ShowCapturePrompt(); answer != 0) return answer;
    return Ports::MsgBox(text, Ports::vbOKCancel, title) == Ports::vbCancel ? 2 : 1;
}

void CaptureServices::PumpEvents() { EventPump::Pump(); }

namespace {
WizardLink* gWizardLink = nullptr;
}  // namespace

void SetWizardLink(WizardLink* link) { gWizardLink = link; }

void CaptureServices::RunBackgroundWizard() {
    if (gWizardLink) gWizardLink->RunBackgroundWizard();
}

bool CaptureServices::WizardAborted() { return gWizardLink && gWizardLink->WizardAborted(); }

}  // namespace Capture
