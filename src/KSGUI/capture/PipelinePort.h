// The capture pipeline as the control loop, power-up and power-down reach
// it: the capture operations of the program's neighbour port, and the
// pipeline's own steps of power-up and power-down.
#pragma once

#include <cstdint>

#include "core/Neighbours.h"

namespace Capture {

class PipelinePort : public NeighbourServices {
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

    void LoadModuleSettings() override;
    void PowerUpPipeline() override;
    void PowerUpBackground() override;
    void PowerDownPipeline() override;
};

// Power-up, with the settings of the modules: the units, the fault actions
// and the calculation catalogue (whose steps the analysis subsystem owns),
// then the analysis and capture settings.
void LoadPipelineSettings();
// Power-up, once the camera library has started: the view records' defaults,
// the capture configuration, the current image with its buffer, the noise
// check's region and the sample buffer.
void PowerUpPipeline();
// Power-up, once the view window is open: the results sized, the plot
// record sent, the calculation and statistics switches, the background
// map's start-up values and its status panel.
void PowerUpBackground();
// Power-down, before the camera library closes: the background maps kept or
// deleted, the sample buffer closed (its spill file deleted).
void PowerDownPipeline();

}  // namespace Capture
