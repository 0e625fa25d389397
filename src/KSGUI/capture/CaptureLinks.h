// What the capture pipeline uses of the subsystems around it that it does
// not own: the results and statistics, the status bar and toolbar, the view
// object commands, the camera set-up, the remote link and a few windows.
// One object provides them; tests install a recording one. The defaults call
// the owning modules where they exist in the program, and otherwise do what
// can be done without them (nothing, or the plain library call the
// operation makes).
#pragma once

#include <cstdint>
#include <string>

#include "core/Neighbours.h"  // StatusValue
#include "ks_records.h"

namespace Capture {

// The fields of the current camera's description the pipeline reads.
struct CameraFacts {
    float PixelSizeX = 0;  // micrometres
    float PixelSizeY = 0;
    int32_t ModelCode = 0;
    float FocalLength = 1000000;  // micrometres
    float ScaleFactor = 1;
    int16_t MaxPixelsX = 0;  // the camera's largest image, pixels
    int16_t MaxPixelsY = 0;
    int16_t VideoType = 2;  // 0 RS-170, 1 CCIR, 2 digital
};

class CaptureLinks {
public:
    CaptureLinks() = default;
    CaptureLinks(const CaptureLinks&) = delete;
    CaptureLinks& operator=(const CaptureLinks&) = delete;
    virtual ~CaptureLinks() = default;

    // Main window, status bar and toolbar.
    virtual void SetMenuChecked(const std::string& array, int index, bool checked);
    virtual void SetMenuCaption(const std::string& array, int index, const std::string& caption);
    virtual void SetMenuVisible(const std::string& array, int index, bool visible);
    // state 2 pressed, 3 released.
    virtual void SetToolbarButtonState(const std::string& key, int16_t state);
    virtual void EnableAnalysisButtons(int16_t plotType, int16_t captureState);
    virtual void SetStatusPanel(int16_t messageId, const StatusValue& value);
    virtual void ResetResultsGridColours();
    virtual bool IsMainWindowMinimised() { return false; }

    // View objects and the view.
    virtual void RestorePalette();
    // Sends the program's plot record and initialises the view with the
    // current image; the status of the initialisation.
    virtual int16_t SetPlotConfig();
    // The view with the image and the plot type (the plain image in Live,
    // none while the plot is off).
    virtual int16_t InitViewPlot(ImageRecord& image);
    // The line of text over the view, its placements, and whether the view
    // draws its overlays (and the 3D surface) under it.
    virtual void SetViewTitle(const std::string& text, int16_t x, int16_t y, bool shown);
    // The zoom back to 100 %; the view records sent to the display library.
    virtual void ResetZoom();
    virtual void SendViewSettings();
    virtual void ClearFitProfile();
    virtual void SetFitProfileConfig();
    // Validates the inclusion record against the image and sends it.
    virtual void ApplyInclusionConfig(ApertureSpec& inclusion);

    // Results, statistics and calculations.
    virtual void ShowSampleResults();
    virtual void AccumulateStatistics();
    virtual void UpdatePolarStatistics();
    virtual void ShowStatistics();
    virtual bool IsStatsOn();
    virtual void RunFaultActions();
    virtual void InitResults(int16_t sampleCount);
    virtual void ResetStatistics();
    virtual void ClearPolarPlotValues();
    virtual void SendPolarPoints(int16_t selector);
    virtual void ClearResultsGrid(ImageRecord& image, const std::string& header);
    // The results' polar-plot statistics record the image records point to.
    virtual PolarSummary* PolarStatisticsRecord();
    virtual void ApplyCalcCatalogue();
    virtual void ReloadCalcCatalogue();
    virtual void BuildResultRows();
    virtual void FillRowLabels();
    virtual void PrepareProfiles();
    // A calculation group on an image (tracking: calcHandler 6, else 12).
    virtual int16_t RunCalculations(int16_t groupKey, bool tracking, ImageRecord& image);

    // Camera set-up: the current camera's description, and its refresh from
    // the camera library (after a camera selection). Both come from the
    // camera link when the camera set-up installed one.
    virtual const CameraFacts& CameraDescription();
    virtual void GetCameraInfo();
    // The background collection wizard, modal; and its abort flag. Both go
    // to the wizard link when the camera set-up installed one.
    virtual void RunBackgroundWizard();
    virtual bool WizardAborted();

    // Remote link.
    virtual bool InRemoteMode() { return Neighbours().InRemoteMode(); }
    virtual bool RemoteBusy() { return false; }

    // The capture prompt at a position: 1 OK, 2 cancelled.
    virtual int16_t ShowMessageAt(const std::string& text, const std::string& title, int16_t x, int16_t y);
    virtual void SetTestName(const std::string& /*name*/) {}
    // Lets pending window events run.
    virtual void PumpEvents();

protected:
    CameraFacts camera_;
    bool cameraKnown_ = false;
};

CaptureLinks& Links();

// The camera set-up's wizards as the pipeline reaches them.
class WizardLinks {
public:
    virtual ~WizardLinks() = default;
    virtual void RunBackgroundWizard() = 0;
    virtual bool WizardAborted() = 0;
};
// nullptr: no wizard opens and none counts as aborted.
void SetWizardLinks(WizardLinks* link);
// nullptr restores the defaults.
void SetLinks(CaptureLinks* services);

// What the camera set-up tells the pipeline of the active camera. Without
// one (the pipeline on its own) the facts come from the camera library.
class CameraLinks {
public:
    virtual ~CameraLinks() = default;
    virtual CameraFacts Facts() = 0;
    // Refreshes the description from the camera library.
    virtual void Refresh() = 0;
    // The front-end optics the scale-factor and focal-length window edits.
    virtual void SetScaleFactor(float value) = 0;
    virtual void SetFocalLength(float value) = 0;
    // The capture prompt at its stored place: 1 Ok, 2 Cancel; 0 when the
    // camera set-up has none.
    virtual int16_t ShowCapturePrompt() { return 0; }
    // Stores the camera's section of the main settings file, where the
    // optics are kept for the next start.
    virtual void SaveSettings() {}
};

CameraLinks* InstalledCameraLinks();

void SetCameraLinks(CameraLinks* link);

}  // namespace Capture
