// The program's answers to what the units, the settings lock, the small
// windows and the analysis modules ask of the rest of the program. One
// object answers both link interfaces, so a question they share has one
// answer: the program's globals (the settings paths and start-up flags,
// which both interfaces already read by default), the main window's state
// and, for the capture pipeline, the neighbour port.
#pragma once

#include <functional>

#include "analysis/AnalysisCoreLinks.h"
#include "analysis/AnalysisLinks.h"

namespace Links {

class ProgramLinks final : public AnalysisCoreLinks, public AnalysisLinks {
public:
    // ---- shared by both interfaces
    ImageRecord* CurrentImage() override;

    // ---- core links
    // The front-end optics of the current camera record (0: not set).
    float ScaleFactor() override { return scaleFactor_; }
    float FocalLength() override { return focalLength_; }
    void SetScaleFactor(float value) override { scaleFactor_ = value; }
    void SetFocalLength(float value) override { focalLength_ = value; }
    const RefPointSpec* ReferencePoint() override;
    void SetPasswordMenuChecked(bool checked) override;
    AnalogSettings GetAnalogSettings() override;

    // ---- analysis links
    int16_t CaptureState() override;
    void SetCaptureState(int16_t state) override;
    int32_t FrameTag() override;
    int16_t ActiveCamera() override;
    void UpdateConversionFactors() override;
    void SetMenuChecked(const std::string& array, int index, bool checked) override;
    void SetMenuEnabled(const std::string& array, int index, bool enabled) override;
    void SetToolbarButtonState(const std::string& key, int16_t state) override;
    void SetImagePaneVisible(bool visible) override;
    void RequestNextCamera() override;
    // In the main window's font once the window is there.
    int TextWidth(const std::string& text) override;

    // The main window's measure of a text (Windows-1252) in pixels; null
    // while there is no window.
    using TextMeasure = std::function<int(const std::string&)>;
    void SetTextMeasure(TextMeasure measure) { measure_ = std::move(measure); }

    // The camera record's front-end values back to "not set".
    void ResetCameraRecord() { scaleFactor_ = focalLength_ = 0.0f; }

private:
    float scaleFactor_ = 0.0f;
    float focalLength_ = 0.0f;
    TextMeasure measure_;
};

// The program's links, installed as both the core and the analysis links.
ProgramLinks& Program();
void InstallProgramLinks();
// The defaults back (tests that run the program's road more than once).
void RemoveProgramLinks();

}  // namespace Links
