#include "capture/PipelinePort.h"

#include "analysis/FaultActions.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "capture/CaptureServices.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Setup.h"
#include "core/ViewRecords.h"

namespace Capture {

void PipelinePort::SetCaptureState(int16_t state) { Capture::SetCaptureState(state); }

int16_t PipelinePort::CaptureImage() { return Image::CaptureImage(); }

int16_t PipelinePort::CaptureLiveFrame() { return Image::CaptureLiveFrame(); }

int16_t PipelinePort::GetIntervalKind() {
    if ((CurrentCaptureConfig.ModeWord & kFgIntervalMask) == kFgIntervalKeyPress) return OnKey;
    return gnIntervalKind;
}

int32_t PipelinePort::FrameTag() { return Image::CurrentImage.FrameTag; }

void PipelinePort::StoreSample() {
    Image::CurrentImage.BitsPerPixel = 16;
    Sample::StoreSample(Image::CurrentImage);
}

int16_t PipelinePort::GetSampleCount() { return Sample::GetSampleCount(); }

int16_t PipelinePort::ShowSample(int16_t n) { return Sample::ShowSample(n); }

int16_t PipelinePort::CurrentSampleNumber() { return Image::CurrentImage.SampleNumber; }

bool PipelinePort::IsSampleFailed(int16_t n) { return Sample::IsSampleFailed(n); }

void PipelinePort::ShowFrameGrabberError(int16_t status) { FrameGrabber::ShowFrameGrabberError(status); }

ImageRecord* PipelinePort::CurrentImage() { return &Image::CurrentImage; }

void PipelinePort::ShowSampleResults() { Services().ShowSampleResults(); }
void PipelinePort::AccumulateStatistics() { Services().AccumulateStatistics(); }
void PipelinePort::UpdatePolarStatistics() { Services().UpdatePolarStatistics(); }
bool PipelinePort::IsStatsOn() { return Services().IsStatsOn(); }
void PipelinePort::ShowStatistics() { Services().ShowStatistics(); }
void PipelinePort::RunFaultActions() { Services().RunFaultActions(); }
void PipelinePort::PrepareProfiles() { Services().PrepareProfiles(); }
void PipelinePort::SetStatusPanel(int16_t messageId, const StatusValue& value) {
    Services().SetStatusPanel(messageId, value);
}
bool PipelinePort::IsProfileOn() { return FromBool16(View::Profile.On); }

int16_t PipelinePort::InitViewPlot() { return Services().InitViewPlot(Image::CurrentImage); }

int16_t PipelinePort::ResetZoom() {
    Services().ResetZoom();
    return 0;
}

void PipelinePort::SendViewSettings() { Services().SendViewSettings(); }

void PipelinePort::PowerUpPipeline() { Capture::PowerUpPipeline(); }
void PipelinePort::PowerUpBackground() { Capture::PowerUpBackground(); }
void PipelinePort::PowerDownPipeline() { Capture::PowerDownPipeline(); }
void PipelinePort::SetCWFlag(bool cw) { Capture::SetCWFlag(cw); }
void PipelinePort::ApplyCWMode() { SetCWMode(gbCWMode); }
int16_t PipelinePort::ReadCaptureConfig() { return GetCaptureConfig(); }
int16_t PipelinePort::TriggerSource() { return gnTriggerSource; }
int16_t PipelinePort::IntervalKindSetting() { return gnIntervalKind; }
bool PipelinePort::IsBackgroundMapOn() { return backgnd::IsBackgroundMapOn(); }

void LoadPipelineSettings() {
    Setup::LoadUnitSettings(Brixel::gsMainIniPath);
    calcs::InitFaultActions();
    calcs::LoadFaultActions(Brixel::gsMainIniPath);
    calcs::CalcsInit(Brixel::gsMainIniPath);
    Analysis::LoadAnalysisSettings();
    LoadCaptureSettings();
}

void PowerUpPipeline() {
    Services().GetCameraInfo();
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
