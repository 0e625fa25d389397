/*
 * Starts the camera, switches its trigger modes, sizes its frames and builds finished images from
 * raw 512-value lines. A change of pixel groups, line count or converter stops a running capture,
 * stores the new value, passes it through ApplyGeometry and starts the capture again. Groups and
 * sample count decide whether a work buffer exists. When it does, PstGrabFrame composes the raw
 * lines in it into the camera's frame. Camera state is shared with the capture thread, so geometry
 * is written under the camera lock.
 */
#include "zcamera/devices/ZCameraDevLin.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/devices/ZDeviceTrace.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

// Joins the name to the class prefix at compile time, so it takes a string literal only. The scope
// object lives until the method returns.
#define ZC_SCOPE(name) ZDeviceScope scope_(Camera->Trace(), "ZCameraDevLin::" name "()")

// Values in one raw line for one sample. At two bytes each that is the 1024 bytes used in the
// fetch and block sizes below.
constexpr int32_t kLinePixels = 512;
constexpr int32_t kMostLines = 512;

}  // namespace

// Fills in the starting values without sending any command; InitCamera sends them later. The
// groups and lines_ must be final before AllocateWorkBuffer, which sizes the buffer from them.
ZCameraDevLin::ZCameraDevLin(ZCameraImpl* camera) : ZCameraDev(camera) {
    const Minimums m = Defaults();
    times_[Sample] = m.Sample, times_[Clock] = m.Clock12, times_[Reset] = m.Reset;
    times_[AutoZero] = m.AutoZero, times_[ShortWait] = m.ShortWait;
    if (NarrowModel()) groups_[2] = groups_[3] = false;
    ZCameraState& s = Camera->S;
    s.CoolingSetPoint = 300;
    s.IntegrationTime = 1000;
    s.AdcVin = 2963;
    s.AdcVref = 2763;
    s.VdetCom = 3400;
    s.Fan = 0;
    s.MaxWidth = s.MaxHeight = kMostLines;
    lines_ = kMostLines;
    AllocateWorkBuffer();
}

ZCameraDevLin::~ZCameraDevLin() {
    Camera->Trace().Trace("> %s", "ZCameraDevLin::~ZCameraDevLin()");
    Camera->Trace().Trace("< %s", "ZCameraDevLin::~ZCameraDevLin()");
}

uint32_t ZCameraDevLin::Product() const { return Camera->S.Row().ProductId & 0xFFFF; }
bool ZCameraDevLin::BoardModel() const { return Camera->S.Row().NeedsBoard != 0; }
bool ZCameraDevLin::NarrowModel() const { return Product() == 0x8201 || Product() == 0x8203; }
// Any table value other than 2 counts as one sample, so the result can be used as a factor or
// divisor.
int32_t ZCameraDevLin::Samples() const { return Camera->S.Row().Samples == 2 ? 2 : 1; }

// With all four groups on and one sample, a raw line already has the frame's 512 pixels and
// nothing has to be dropped or subtracted. Any other setup needs the raw lines kept apart from the
// frame.
bool ZCameraDevLin::NeedsWorkBuffer() const {
    return !(groups_[0] && groups_[1] && groups_[2] && groups_[3]) || Samples() == 2;
}

// Must run after every change of groups or line count. An empty vector makes WorkBuffer() return
// null, which is how other code learns that no composing is needed. At 512 lines and two samples
// it holds 512 * 2 * 512 = 524288 values.
void ZCameraDevLin::AllocateWorkBuffer() {
    work_.clear();
    work_.shrink_to_fit();
    if (NeedsWorkBuffer()) work_.assign(static_cast<size_t>(lines_) * Samples() * kLinePixels, 0);
}

// Must agree with the pixels Compose keeps. All four groups give 4 * 128 = 512; groups 1 and 2 of
// a narrow model give 64 + 64 = 128.
uint32_t ZCameraDevLin::FrameWidth(const bool groups[4], bool narrow) {
    uint32_t width = 0;
    for (int g = 0; g < 4; ++g)
        if (groups[g]) width += narrow && g < 2 ? 64 : 128;
    return width;
}

uint32_t ZCameraDevLin::Width() const { return FrameWidth(groups_, NarrowModel()); }

// Callers use the result as a gate: the matching command goes to the camera only when this returns
// true.
bool ZCameraDevLin::Param(uint32_t parameter, uint32_t value, const char* description) {
    return Announce(Camera->S, parameter, value, description);
}

// All switches are announced under the one parameter 26, whichever switch the value addresses.
void ZCameraDevLin::Bit(uint16_t value, const char* description) {
    if (Param(26, value, description)) ZCC_CmdBit(Camera->S.Transport, value);
}

void ZCameraDevLin::BlockedMode() {
    Camera->Trace().Trace("Camera in blocked mode, there will be no triggers");
    Camera->CmdFPGA(0xFC00, "Set in blocked mode");
    PauseMs(10);
    Camera->CmdFPGA(0xFD00, "Set in blocked mode");
    PauseMs(10);
}

// ---- connection, start-up, capture modes ----

bool ZCameraDevLin::Connect() {
    ZC_SCOPE("Connect");
    const auto index = static_cast<int32_t>(Camera->CameraIndex);
    Camera->S.Transport = ZCC_Open(index);
    if (Camera->S.Transport) Camera->Trace().Log("Camera %d opened", index);
    else Camera->Trace().Log("Camera %d not found", index);
    Camera->SetInitialised(Camera->S.Transport != nullptr);
    return Camera->S.Transport != nullptr;
}

// A camera that can load its stored setup only gets progress messages and a line count. Otherwise
// the logic file is loaded and each setting is sent one by one. Both ways end with one line per
// frame and the camera in blocked mode, so nothing is captured until a capture mode is set.
uint32_t ZCameraDevLin::InitCamera() {
    ZC_SCOPE("InitCamera");
    ZCameraState& s = Camera->S;
    uint16_t status = 0;
    // A missing transport or a failed read leaves 0. That differs from 0xFFFF, so the stored setup
    // is still tried.
    if (!s.Transport || ZCC_GetStatus(s.Transport, &status) != 0) status = 0;
    PauseMs(10);
    bool stored = false;
    if (status != 0xFFFF) {
        const uint32_t loaded = Camera->LoadFromCamera(static_cast<uint32_t>(-1));
        stored = loaded != ZC_ERR_NOT_FOUND && loaded != ZC_ERR_NOT_SUPPORTED;
    }
    if (stored) {
        PostStatus(5, 0, 5000);
        for (int k = 0; k <= 50; ++k) PostStatus(5, k, 3200);
        SetNumberOfLines(1);
    } else {
        // A failed load returns before any setting is sent.
        if (zcam::LoadLogic(s, s.LogicPath) != 0) return ZC_ERR_NOT_FOUND;
        SetCoolingTemperature(s.CoolingSetPoint);
        SetPID(0, 0, 0);
        InitCapture();
        SetImageSource(0);
        SetNumberOfLines(lines_);
        Camera->SetIntegrationTime(s.IntegrationTime);
        Camera->SetSampleTime(times_[Sample]);
        Camera->SetClockTime(times_[Clock]);
        Camera->SetResetTime(times_[Reset]);
        Camera->SetAutoZeroTime(times_[AutoZero]);
        Camera->SetShortWaitTime(times_[ShortWait]);
        Camera->SetVrefTopBottom(vrefTop_, vrefBottom_);
        Camera->SetFan(s.Fan);
        SetSelectedADC(static_cast<uint32_t>(adc_));
        Camera->SetVDETCOM(s.VdetCom);
        Camera->SetGainCamera(gain_);
        SetPixelSelection(groups_[0], groups_[1], groups_[2], groups_[3]);
        SetImageSource(0);
        SetDoubleSamplingNoiseDeduction(noiseDeduction_);
        SetNumberOfLines(1);
    }
    BlockedMode();
    // Waits out the integration time plus 5 ms: at 1000 us, (1000 + 5000) / 1000 = 6 ms.
    PauseMs((s.IntegrationTime + 5000) / 1000);
    return 0;
}

uint32_t ZCameraDevLin::CloseCamera() {
    ZC_SCOPE("CloseCamera");
    StopCapture();
    return 0;
}

// Goes back to the mode last stored in CaptureMode. StopCapture leaves that field alone, so a stop
// and start pair keeps the mode.
void ZCameraDevLin::StartCapture() {
    ZC_SCOPE("StartCapture");
    InitCapture();
    SetCaptureMode(Camera->S.CaptureMode);
}

void ZCameraDevLin::InitCapture() {
    ZC_SCOPE("InitCapture");
    // The register takes the index of the last line, not the count, in the low 12 bits of the
    // command: 512 lines give 511, sent as 0x91FF.
    const auto last = static_cast<uint32_t>(lines_ - 1);
    if (Param(8, last, "CC_PAR_YEND, SetNumberOfLines, sets the number of lines"))
        ZCC_CmdFPGA(Camera->S.Transport, static_cast<uint16_t>(0x9000 | (last & 0xFFF)));
    if (Param(8, 0, "CC_PAR_YEND, init camera, sets the number of lines")) ZCC_CmdFPGA(Camera->S.Transport, 0x9000);
    if (Param(11, 512, "XEND       , init camera")) ZCC_CmdFPGA(Camera->S.Transport, 0xB200);
}

void ZCameraDevLin::StopCapture() {
    ZC_SCOPE("StopCapture");
    Camera->Trace().Trace("Camera in blocked mode, there will be no triggers");
    Camera->CmdFPGA(0xFC00, "Set in blocked mode");
    PauseMs(10);
    Camera->CmdFPGA(0xFD00, "Set in blocked mode");
    // Longer than the pause in BlockedMode, so that an exposure already under way can end before
    // the caller changes anything.
    PauseMs((Camera->S.IntegrationTime + 5000) / 1000);
}

uint32_t ZCameraDevLin::SetCaptureMode(int32_t mode) {
    ZC_SCOPE("SetCaptureMode");
    ZCameraState& s = Camera->S;
    BlockedMode();
    PauseMs(s.IntegrationTime / 1000);
    if (BoardModel()) {
        if (Product() == 0x8205) Bit(0x201, "Integrate Then Read");
        else Bit(0x200, "Integrate While Read");
        PauseMs(10);
    }
    static constexpr const char* kActivation[] = {
        "SetCaptureMode - Activating external trigger mode", "SetCaptureMode - Activating continuous mode",
        "SetCaptureMode - Activating Software Trigger mode", "SetCaptureMode - Activating burst triggered mode",
        "SetCaptureMode - Activating software trigger"};
    // The mode indexes kActivation, so this check has to come before the lookup.
    if (mode < 0 || mode > 4) return ZC_ERR_RANGE;
    Camera->Trace().Trace("%s", kActivation[mode]);
    // Must be stored before arm runs, because SetFrameRate picks its limit from CaptureMode.
    s.CaptureMode = mode;
    s.CaptureModeSet = true;
    Camera->CmdFPGA(0xFC00, "Set capture mode");
    PauseMs(10);
    // Shared by modes 1, 2 and 4, which set the line rate and arm at once. The external trigger
    // modes 0 and 3 do neither here.
    auto arm = [&] {
        PauseMs(10);
        SetFrameRate(0);
        PauseMs(10);
        Camera->CaptureArm();
    };
    switch (mode) {
        case 0:
            Camera->CmdFPGA(0xFD04, "Set external trigger mode");
            break;
        case 3:
            Camera->CmdFPGA(0xFD02, "Set external trigger burst mode");
            break;
        case 1:
            if (Product() == 0x8210 || Product() == 0x8215) Camera->CmdFPGA(0xFD03, "Set continuous mode");
            else Camera->CmdFPGA(0xFD05, "Set full speed continuous mode");
            arm();
            break;
        default:
            Camera->CmdFPGA(0xFD01, mode == 4 ? "Set SoftwareTrigger mode for SingleShot" : "Set SoftwareTrigger mode");
            arm();
            break;
    }
    PauseMs((s.IntegrationTime + 5000) / 1000);
    return 0;
}

// Only mode 2 on models without the board needs a start command for each frame; in other cases
// this does nothing.
uint32_t ZCameraDevLin::PreGrabFrame() {
    if (!BoardModel() && Camera->S.CaptureMode == 2) {
        Camera->CmdFPGA(0xFF80, "Start Capture Sync C_START or 0xFF80");
        PauseMs(10);
    }
    return 0;
}

uint32_t ZCameraDevLin::ClearBuffers() {
    ZC_SCOPE("ClearBuffers");
    ZCameraState& s = Camera->S;
    // Externally triggered modes 0 and 3 are not drained.
    if (s.CaptureMode != 1 && s.CaptureMode != 2 && s.CaptureMode != 4) return 0;
    PauseMs(200);
    // These two commands make the status word report the FIFO state, which the loop below tests.
    Camera->CmdFPGA(0xFCFF, "Read FIFO state");
    PauseMs(10);
    Camera->CmdFPGA(0xFD02, "Read FIFO state");
    PauseMs(10);
    uint16_t status = 0;
    ZFrameGrabber* grabber = Camera->Grabber();
    // The drained frames are thrown away, but they overwrite whatever the work buffer or the
    // current frame held.
    uint16_t* target = WorkBuffer() ? WorkBuffer() : Camera->GetFrame();
    const auto bytes = static_cast<uint32_t>(lines_) * 1024;
    // Stops at bit 0x4000, at a failed fetch or after about 2000 lines, so a camera that keeps
    // sending cannot hold it forever. With 512 lines a frame it reads at most four: 4 * 512 = 2048
    // exceeds 2000.
    for (int32_t frames = 0; frames * lines_ <= 2000;) {
        uint16_t reading = 0;
        if (s.Transport && ZCC_GetStatus(s.Transport, &reading) == 0) status = reading;
        if (status & 0x4000) break;
        if (!grabber || grabber->Fetch(-1, target, bytes, static_cast<uint32_t>(lines_) * Camera->FetchTimeoutMs()) != 0)
            break;
        ++frames;
    }
    return 0;
}

// ---- image composition ----

void ZCameraDevLin::Compose(const Composition& c, uint16_t* raw, int32_t lines, uint16_t* frame) {
    // Composing in place works because the write position never passes the read position: the
    // width is at most 512, the stride at least 512, and k never exceeds f. A wider output or
    // another read order would overwrite values not yet read.
    const uint32_t width = FrameWidth(c.Groups, c.NarrowGroups);
    // A line is read once or twice; any other count has no layout to read.
    if (width == 0 || !raw || !frame || (c.Samples != 1 && c.Samples != 2)) return;
    const int32_t stride = kLinePixels * c.Samples;
    // The group of each phase of the raw line: 1, 3, 2, 4.
    static constexpr int kGroupOfPhase[4] = {0, 2, 1, 3};
    for (int32_t e = 0; e < lines; ++e) {
        const size_t in = static_cast<size_t>(e) * stride;
        const size_t out = static_cast<size_t>(e) * width;
        uint32_t k = 0;
        for (int32_t f = 0; f < kLinePixels && k < width; ++f) {
            // Neighbouring raw values belong to different groups. Value 5 has phase 1 and so
            // belongs to group 3. On narrow models groups 1 and 2 count only in the first 256
            // values, which gives 256 / 4 = 64 pixels each.
            const int group = kGroupOfPhase[f & 3];
            if (!c.Groups[group]) continue;
            if (c.NarrowGroups && group < 2 && f >= 256) continue;
            uint16_t v = raw[in + f];
            // The second sample lies 512 values after the first, and the first is subtracted from
            // it: 4000 - 1000 = 3000. The result is kept to 16 bits.
            if (c.Samples == 2 && c.NoiseDeduction) v = static_cast<uint16_t>(raw[in + f + kLinePixels] - v);
            raw[out + k++] = v;
        }
        std::memmove(frame + out, raw + out, static_cast<size_t>(width) * sizeof(uint16_t));
    }
}

uint32_t ZCameraDevLin::PstGrabFrame(bool ok) {
    if (!ok) return 0;
    uint16_t* raw = WorkBuffer();
    // Returns 1 when there is no work buffer, since there is nothing to compose; the other paths
    // return 0.
    if (!raw) return 1;
    // The frame the capture pass reads was sized by this geometry; a
    // mismatch (a change racing the pass) composes nothing.
    const int32_t lines = std::min<int32_t>(lines_, static_cast<int32_t>(work_.size() / (kLinePixels * Samples())));
    if (lines < 1 || static_cast<uint32_t>(Camera->S.Width) != Width()) return 0;
    Composition c{{groups_[0], groups_[1], groups_[2], groups_[3]}, NarrowModel(), Samples(), noiseDeduction_};
    // The smaller of the buffer's lines and the frame's height keeps both the read and the write
    // within bounds.
    Compose(c, raw, std::min(lines, Camera->S.Height), Camera->GetFrame());
    return 0;
}

// ---- geometry ----

void ZCameraDevLin::ApplyGeometry() {
    // The capture thread reads the frame size under the camera lock.
    std::lock_guard lock(Camera->CameraLock());
    ZCameraState& s = Camera->S;
    // Sent again so that the clock time is raised to the least value of the converter now
    // selected.
    SetClockTime(times_[Clock]);
    s.X = s.Y = 0;
    s.Width = static_cast<int32_t>(Width());
    s.Height = lines_;
    s.BitsPerPixel = adc_;
    // The shift that brings a sample down to 8 bits: 4 for 12-bit data, 8 for 16-bit data.
    s.Shift = adc_ - 8;
    Camera->ApplyGeometry();
}

uint32_t ZCameraDevLin::SetPixelSelection(uint32_t g1, uint32_t g2, uint32_t g3, uint32_t g4) {
    ZC_SCOPE("SetPixelSelection");
    // ApplyGeometry and the setters it calls take this lock again on the same thread, so it has to
    // be a recursive one.
    std::lock_guard lock(Camera->CameraLock());
    if (NarrowModel()) g3 = g4 = 0;
    // Comes after the narrow-model rule, so asking such a model for group 3 alone gives group 1
    // and not a frame of width 0.
    if (!g1 && !g2 && !g3 && !g4) g1 = 1;
    const bool captured = Camera->IsCapturing();
    if (captured) Camera->StopCapture();
    groups_[0] = g1 != 0, groups_[1] = g2 != 0, groups_[2] = g3 != 0, groups_[3] = g4 != 0;
    ApplyGeometry();
    Camera->Chain().Notify(FltGeometryChanged);
    AllocateWorkBuffer();
    // The block depends on lines and samples, not on groups, because the camera sends whole lines
    // and Compose drops the unwanted pixels. Two samples of 512 lines make 2 * 512 * 1024 bytes.
    if (ZFrameGrabber* grabber = Camera->Grabber())
        grabber->SetBlockSize(static_cast<uint32_t>(Samples() * lines_ * 1024));
    PauseMs(100);
    if (captured) Camera->StartCapture();
    SetDoubleSamplingNoiseDeduction(noiseDeduction_);
    return 0;
}

uint32_t ZCameraDevLin::GetPixelSelection(uint32_t* g1, uint32_t* g2, uint32_t* g3, uint32_t* g4) {
    if (!g1 || !g2 || !g3 || !g4) return ZC_ERR_FAILED;
    *g1 = groups_[0], *g2 = groups_[1], *g3 = groups_[2], *g4 = groups_[3];
    return 0;
}

uint32_t ZCameraDevLin::SetSelectedADC(uint32_t bits) {
    ZC_SCOPE("SetSelectedADC");
    if (bits != 12 && bits != 16) return ZC_ERR_RANGE;
    ZCameraState& s = Camera->S;
    const bool captured = Camera->IsCapturing();
    if (captured) Camera->StopCapture();
    // The clock follows the converter only if it still stands at the old default. At 25 cycles per
    // microsecond a default of 25 becomes 100 for 16 bits, while a custom 150 is kept.
    if (times_[Clock] == ClockDefault(adc_)) times_[Clock] = ClockDefault(static_cast<int32_t>(bits));
    adc_ = static_cast<int32_t>(bits);
    SetClockTime(times_[Clock]);
    ApplyGeometry();
    // Only values of the selected converter are sent, so adc_ has to be set before these calls.
    if (adc_ == 16) {
        SetADCVREF16BitADC(vref16_);
        SetADCVIN16BitADC(vin16_);
        Camera->SetVCommon16BitADC(vcommon16_);
        SetADCVREF16BitADC(vref16_);
    } else {
        SetADCVIN(static_cast<uint16_t>(s.AdcVin));
        Camera->SetADCVREF(s.AdcVref);
    }
    SetFrameRate(0);
    if (captured) Camera->StartCapture();
    SetDoubleSamplingNoiseDeduction(noiseDeduction_);
    return 0;
}

uint32_t ZCameraDevLin::GetSelectedADC(uint32_t* bits) { return CopyOut(bits, adc_); }

uint32_t ZCameraDevLin::SetNumberOfLines(int32_t n) {
    ZC_SCOPE("SetNumberOfLines");
    const bool captured = Camera->IsCapturing();
    if (captured) Camera->StopCapture();
    if (n < 1 || n > kMostLines) {
        // A rejected count changes nothing, and a capture that was running is started again.
        if (captured) Camera->StartCapture();
        return ZC_ERR_RANGE;
    }
    {
        // The block ends the lock before the line rate is set and the capture restarted.
        std::lock_guard lock(Camera->CameraLock());
        lines_ = n;
        const auto last = static_cast<uint32_t>(n - 1);
        if (Param(8, last, "CC_PAR_YEND, SetNumberOfLines, sets the number of lines"))
            ZCC_CmdFPGA(Camera->S.Transport, static_cast<uint16_t>(0x9000 | (last & 0xFFF)));
        ApplyGeometry();
        Camera->Chain().Notify(FltGeometryChanged);
        if (ZFrameGrabber* grabber = Camera->Grabber())
            grabber->SetBlockSize(static_cast<uint32_t>(Samples() * n * 1024));
        AllocateWorkBuffer();
    }
    SetFrameRate(0);
    if (captured) Camera->StartCapture();
    return 0;
}

uint32_t ZCameraDevLin::GetNumberOfLines(int32_t* lines) { return CopyOut(lines, lines_); }

uint32_t ZCameraDevLin::SetDoubleSamplingNoiseDeduction(uint32_t on) {
    ZC_SCOPE("SetDoubleSamplingNoiseDeduction");
    if (Samples() != 2) return ZC_ERR_NOT_SUPPORTED;
    const bool captured = Camera->IsCapturing();
    // PstGrabFrame reads the flag for each frame, so it is changed while the capture is stopped.
    if (captured) Camera->StopCapture();
    noiseDeduction_ = on != 0;
    if (captured) Camera->StartCapture();
    return 0;
}

uint32_t ZCameraDevLin::GetDoubleSamplingNoiseDeduction(uint32_t* on) {
    if (Samples() != 2) return ZC_ERR_NOT_SUPPORTED;
    return CopyOut(on, noiseDeduction_);
}

uint32_t ZCameraDevLin::SetImageSource(int32_t source) {
    ZC_SCOPE("SetImageSource");
    // The cast turns negative numbers into large ones, so one test rejects them as well: only 0
    // and 1 pass.
    if (static_cast<uint32_t>(source) > 1) return ZC_ERR_RANGE;
    std::lock_guard lock(Camera->CameraLock());
    // Has to be read before the stop, which is unconditional here; only a capture that was running
    // is restarted.
    const bool captured = Camera->IsCapturing();
    Camera->StopCapture();
    Camera->S.ImageSource = source;
    if (Param(5, static_cast<uint32_t>(source), "Set Image source"))
        ZCC_SetDataMode(Camera->S.Transport, static_cast<uint8_t>(source));
    InitCapture();
    if (captured) Camera->StartCapture();
    SetDoubleSamplingNoiseDeduction(noiseDeduction_);
    return 0;
}

}  // namespace zcam
