// What the analysis modules (catalogue, results, statistics, status bar,
// fault actions and their dialogs) need of modules that live elsewhere in
// the program: start-up state, the capture pipeline, the camera library's
// output line, the view objects and the view library, and the main window's
// menus, toolbar and layout. The program installs one object that answers
// from the real modules; tests install their own and record the calls. The
// default answers as the program would before anything is loaded.
#pragma once

#include <cstdint>
#include <string>

#include "core/SampleRecord.h"
#include "ks_records.h"
#include "ksview32.h"

namespace Links {

class AnalysisLinks {
public:
    virtual ~AnalysisLinks() = default;

    // ---- start-up state
    // The defaults read the program's globals.
    virtual std::string MainIniPath();  // gsMainIniPath
    virtual bool DebugMode();           // gbDebugMode
    virtual bool ViewReady();           // gbViewReady

    // ---- sample buffer (the defaults are the program's buffer)
    virtual int16_t GetSampleCount();
    // n with the record of stored sample n; 0 (the record untouched) for a
    // number outside the buffer.
    virtual int16_t GetSampleRecord(int16_t n, SampleRecord& out);
    virtual bool HasSampleImage(int16_t n);
    virtual bool IsSampleFailed(int16_t n);
    virtual void SetSampleFailed(int16_t n, bool failed);
    virtual bool IsSampleSaved(int16_t n);
    virtual void SetSampleSaved(int16_t n, bool saved);
    virtual void SetSampleAnalysed(int16_t n, bool analysed);
    virtual void DiscardNewestSample();
    // The buffer's sample limit as its settings text holds it.
    virtual std::string GetBufferLimitText();
    // The frame store still holds the image of that frame tag.
    virtual bool ImageExists(int32_t frameTag);

    // ---- capture pipeline
    virtual int16_t CaptureState() { return 0; }  // gnCaptureState
    virtual void SetCaptureState(int16_t /*state*/) {}
    virtual int16_t CaptureResolution() { return 0; }  // gnCaptureResolution
    virtual bool IsCWMode() { return true; }
    // Resolution index (Decimation) and serial of the acquisition record.
    virtual int16_t ResolutionIndex() { return 0; }
    virtual std::string CaptureSerial() { return std::string(8, ' '); }
    // Frame tag of the frame-transfer record.
    virtual int32_t FrameTag() { return 0; }
    virtual int16_t GetBias() { return 1; }
    virtual bool IsSubtractionOn() { return false; }
    // fgTiming 403 with the query mode answers 0.
    virtual bool HasShutterControl();
    // Writes the [Power] section; true when a write failed.
    virtual bool SavePowerSettings(const std::string& /*path*/) { return false; }
    // gbResetSampleBuffer = True: the next Run starts with an empty buffer.
    virtual void SetResetSampleBuffer() {}
    // The current image record, or null before it exists.
    virtual ImageRecord* CurrentImage() { return nullptr; }

    // ---- camera
    virtual int16_t ActiveCamera() { return 0; }     // gnActiveCamera
    virtual int32_t CameraModelCode() { return 0; }  // of the current camera record
    // The pass/fail output line: fgConfig 116 with this mode and a 16-bit
    // zero as its record.
    virtual void SetOutputLine(int16_t mode);
    // A pulse on the camera's TTL output: fgTiming 411, mode -2, value 100.
    virtual void PulseOutput();

    // ---- units
    virtual void UpdateConversionFactors() {}

    // ---- view objects and view library
    // The program's plot settings record.
    virtual PlotSpec& PlotConfig() { return plot_; }
    // Reads the plot settings back from the view library (ZerudeHandler 10).
    virtual void GetPlotConfig(PlotSpec& out);
    virtual bool IsFitProfileOn() { return false; }
    virtual bool IsRefProfileOn() { return false; }
    // Re-sends the fit or reference profile record to the view library.
    virtual void SetFitProfileConfig() {}
    virtual void SetRefProfileConfig() {}
    virtual bool ValidateApertureConfig(ApertureSpec& /*aperture*/) { return true; }
    virtual void SetApertureConfig(ApertureSpec& /*aperture*/) {}
    virtual void SetPolarPlotTarget() {}
    // Hands the scatter points to the view library (ZerudeHandler 42, set).
    virtual void SendScatterPoints(int16_t count, const ScatterPoint* points);
    // Status-bar clicks: the zoom steps, the noise-level help, the next camera.
    virtual void StepZoom(int16_t /*direction*/) {}
    virtual void ShowNoiseLevelHelp() {}
    virtual void RequestNextCamera() {}

    // ---- main window
    virtual void SetMenuChecked(const std::string& /*array*/, int /*index*/, bool /*checked*/) {}
    virtual void SetMenuEnabled(const std::string& /*array*/, int /*index*/, bool /*enabled*/) {}
    // ToolBar::SetToolbarButtonState: 2 pressed, 3 released, 4 enabled, 5 disabled.
    virtual void SetToolbarButtonState(const std::string& /*key*/, int16_t /*state*/) {}
    // picImage and picVSplitterBar.
    virtual void SetImagePaneVisible(bool /*visible*/) {}
    // frmBrixel::GridSetup (-1 keeps rows or columns): the default sets the
    // results grid's shape.
    virtual void GridSetup(int16_t labelWidth, int rows, int cols);
    virtual void OnResizeSession() {}
    // The default gives the results grid its 7 columns and the statistics
    // column captions.
    virtual void OnResizeStats();
    // Width of a text in the main window's font, in pixels.
    virtual int TextWidth(const std::string& text) { return int(text.size()) * 7; }
    // The program's polar-plot table into its grid.
    virtual void FormatPolarPlotValues();
    virtual void FillPolarPlotValues();

protected:
    PlotSpec plot_{};
};

AnalysisLinks& Analysis();
// Installs the program's links; null restores the default.
void SetAnalysis(AnalysisLinks* links);

}  // namespace Links
