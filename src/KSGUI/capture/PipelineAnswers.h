// The capture pipeline as the control loop, power-up and power-down reach
// it: the capture operations of the program's neighbour port, and the
// pipeline's own steps of power-up and power-down.
#pragma once

#include <cstdint>

#include "core/Neighbours.h"

namespace Capture {

class PipelineAnswers : public NeighbourLinks {
public:
    void SetCaptureState(int16_t state) override;
    int16_t CaptureImage() override;
    int16_t CaptureLiveFrame() override;
    // Key press for both key-press kinds, as the capture step treats them.
    int16_t GetIntervalKind() override;
    int32_t FrameTag() override;
    // Marks the current image as 16-bit and stores it as the next sample.
    void StoreSample() override;
    int16_t GetSampleCount() override;
    int16_t ShowSample(int16_t n) override;
    int16_t CurrentSampleNumber() override;
    bool IsSampleFailed(int16_t n) override;
    void ShowFrameGrabberError(int16_t status) override;
    ImageRecord* CurrentImage() override;

    // What the control loop asks of the results, the status bar and the
    // view objects, through the pipeline's own neighbours.
    void ShowSampleResults() override;
    void AccumulateStatistics() override;
    void UpdatePolarStatistics() override;
    bool IsStatsOn() override;
    void ShowStatistics() override;
    void RunFaultActions() override;
    void PrepareProfiles() override;
    void SetStatusPanel(int16_t messageId, const StatusValue& value) override;
    bool IsProfileOn() override;
    int16_t InitViewPlot() override;
    int16_t ResetZoom() override;
    void SendViewSettings() override;

    void PowerUpPipeline() override;
    void PowerUpBackground() override;
    void PowerDownPipeline() override;
    void SetCWFlag(bool cw) override;
    void ApplyCWMode() override;
    int16_t ReadCaptureConfig() override;
    int16_t TriggerSource() override;
    int16_t IntervalKindSetting() override;
    bool IsBackgroundMapOn() override;
};

// The settings of the modules around the pipeline, in power-up's order: the
// units, the fault actions and the calculation catalogue (whose steps the
// analysis subsystem owns), then the analysis and capture settings. For a
// pipeline run without the program's power-up.
void LoadPipelineSettings();
// Power-up, once the camera library has started: the view records' defaults,
// the capture configuration, the current image with its buffer, the noise
// check's region and the sample buffer. The beam mode is applied later, with
// the status bar (ApplyCWMode).
void PowerUpPipeline();
// Power-up, once the view window is open and the results and switches are
// set: the plot record sent and the background map's start-up values.
void PowerUpBackground();
// Power-down, before the camera library closes: the background maps kept or
// deleted, the sample buffer closed (its spill file deleted).
void PowerDownPipeline();

}  // namespace Capture
