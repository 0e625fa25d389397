// The questions the analysis modules and the core's units and windows ask
// of the rest of the program, answered from the capture pipeline, the view
// records, the camera library and the main window; and the installation of
// the pipeline's ports in the program.
#pragma once

#include <string>

#include "analysis/AnalysisCoreAnswers.h"
#include "analysis/AnalysisLinks.h"

namespace Capture {

class AnalysisAnswers : public Links::AnalysisLinks {
public:
    std::string MainIniPath() override;
    bool DebugMode() override;
    bool ViewReady() override;
    int16_t CaptureState() override;
    void SetCaptureState(int16_t state) override;
    int16_t CaptureResolution() override;
    bool IsCWMode() override;
    int16_t ResolutionIndex() override;
    std::string CaptureSerial() override;
    int32_t FrameTag() override;
    int16_t GetBias() override;
    bool IsSubtractionOn() override;
    bool HasShutterControl() override;
    bool SavePowerSettings(const std::string& path) override;
    ImageRecord* CurrentImage() override;
    int16_t ActiveCamera() override;
    int32_t CameraModelCode() override;
    void UpdateConversionFactors() override;
    PlotSpec& PlotConfig() override;
    bool IsFitProfileOn() override;
    bool IsRefProfileOn() override;
    void SetFitProfileConfig() override;
    void SetRefProfileConfig() override;
    void ShowNoiseLevelHelp() override;
    void RequestNextCamera() override;
    void SetMenuChecked(const std::string& array, int index, bool checked) override;
    void SetMenuEnabled(const std::string& array, int index, bool enabled) override;
    void SetToolbarButtonState(const std::string& key, int16_t state) override;
    // A changed calculation empties the sample buffer at the next Run.
    void SetResetSampleBuffer() override;
};

class CoreAnswers : public Links::AnalysisCoreAnswers {
public:
    std::string MainIniPath() override;
    std::string EnvIniPath() override;
    bool DebugMode() override;
    float ScaleFactor() override;
    float FocalLength() override;
    void SetScaleFactor(float value) override;
    void SetFocalLength(float value) override;
    ImageRecord* CurrentImage() override;
    const RefPointSpec* ReferencePoint() override;
    void SetPasswordMenuChecked(bool checked) override;
};

// Installs the pipeline's neighbour port for the control loop, power-up and
// power-down, for the life of the program. The answers above are installed
// by the program's links, which extend them.
void InstallProgramAnswers();

}  // namespace Capture
