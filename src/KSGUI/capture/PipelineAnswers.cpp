#include "capture/PipelineAnswers.h"

#include "analysis/FaultActions.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Setup.h"
#include "core/ViewRecords.h"

namespace Capture {

void PipelineAnswers::SetCaptureState(int16_t state) { Capture::SetCaptureState(state); }

int16_t PipelineAnswers::CaptureImage() { return Image::CaptureImage(); }

int16_t PipelineAnswers::CaptureLiveFrame() { return Image::CaptureLiveFrame(); }

int16_t PipelineAnswers::GetIntervalKind() {
    if ((CurrentCaptureConfig.ModeWord & kFgIntervalMask) == kFgIntervalKeyPress) return OnKey;
    return gnIntervalKind;
}

int32_t PipelineAnswers::FrameTag() { return Image::CurrentImage.FrameTag; }

void PipelineAnswers::StoreSample() {
    Image::CurrentImage.BitsPerPixel = 16;
    Sample::StoreSample(Image::CurrentImage);
}

int16_t PipelineAnswers::GetSampleCount() { return Sample::GetSampleCount(); }

int16_t PipelineAnswers::ShowSample(int16_t n) { return Sample::ShowSample(n); }

int16_t PipelineAnswers::CurrentSampleNumber() { return Image::CurrentImage.SampleNumber; }

bool PipelineAnswers::IsSampleFailed(int16_t n) { return Sample::IsSampleFailed(n); }

void PipelineAnswers::ShowFrameGrabberError(int16_t status) { FrameGrabber::ShowFrameGrabberError(status); }

ImageRecord* PipelineAnswers::CurrentImage() { return &Image::CurrentImage; }

void PipelineAnswers::ShowSampleResults() { Links().ShowSampleResults(); }
void PipelineAnswers::AccumulateStatistics() { Links().AccumulateStatistics(); }
void PipelineAnswers::UpdatePolarStatistics() { Links().UpdatePolarStatistics(); }
bool PipelineAnswers::IsStatsOn() { return Links().IsStatsOn(); }
void PipelineAnswers::ShowStatistics() { Links().ShowStatistics(); }
void PipelineAnswers::RunFaultActions() { Links().RunFaultActions(); }
void PipelineAnswers::PrepareProfiles() { Links().PrepareProfiles(); }
void PipelineAnswers::SetStatusPanel(int16_t messageId, const StatusValue& value) {
    Links().SetStatusPanel(messageId, value);
}
bool PipelineAnswers::IsProfileOn() { return FromBool16(View::Profile.On); }

int16_t PipelineAnswers::InitViewPlot() { return Links().InitViewPlot(Image::CurrentImage); }

int16_t PipelineAnswers::ResetZoom() {
    Links().ResetZoom();
    return 0;
}

void PipelineAnswers::SendViewSettings() { Links().SendViewSettings(); }

void PipelineAnswers::PowerUpPipeline() { Capture::PowerUpPipeline(); }
void PipelineAnswers::PowerUpBackground() { Capture::PowerUpBackground(); }
void PipelineAnswers::PowerDownPipeline() { Capture::PowerDownPipeline(); }
void PipelineAnswers::SetCWFlag(bool cw) { Capture::SetCWFlag(cw); }
void PipelineAnswers::ApplyCWMode() { SetCWMode(gbCWMode); }
int16_t PipelineAnswers::ReadCaptureConfig() { return GetCaptureConfig(); }
int16_t PipelineAnswers::TriggerSource() { return gnTriggerSource; }
int16_t PipelineAnswers::IntervalKindSetting() { return gnIntervalKind; }
bool PipelineAnswers::IsBackgroundMapOn() { return backgnd::IsBackgroundMapOn(); }

void LoadPipelineSettings() {
    Setup::LoadUnitSettings(Brixel::gsMainIniPath);
    calcs::InitFaultActions();
    calcs::LoadFaultActions(Brixel::gsMainIniPath);
    calcs::CalcsInit(Brixel::gsMainIniPath);
    Analysis::LoadAnalysisSettings();
    LoadCaptureSettings();
}

void PowerUpPipeline() {
    Links().GetCameraInfo();
    GetCaptureConfig();
    Image::AttachImageBuffer(Image::CurrentImage, Image::CurrentTransfer);
    Image::InitImageRecord(Image::CurrentImage, &Image::CurrentTransfer);
    backgnd::UpdateMapRegion();
    int16_t size = Sample::kTableSize;
    bool wrap = true;
    Sample::InitSampleBuffer(size, wrap);
    Sample::ComputeBufferLimits();
}

void PowerUpBackground() {
    backgnd::InitBackground(Brixel::gsMainIniPath);
}

void PowerDownPipeline() {
    backgnd::ConfirmKeepBackgroundMaps();
    Sample::CloseSampleBuffer();
}

}  // namespace Capture
