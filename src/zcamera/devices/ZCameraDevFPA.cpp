/*
 * Runs area-sensor cameras over Camera->S.Transport: start-up, draining of old frame data, trigger
 * modes, pacing, timing and window. Differences between models are decided by product id or logic
 * file name, so a new model has to be entered in each list that fits it. Connect must come first,
 * as Announce holds back its callers' words while there is no transport. Changing the window stops
 * capture, drains, sends the new corners and starts again, and pacing is then worked out anew from
 * the new size. Integration times may be gathered in a batch that PreGrabFrame closes before it
 * starts a frame.
 */
#include "zcamera/devices/ZCameraDevFPA.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

constexpr uint32_t kSystemProduct = 0x8640;

// The entry and exit lines of a device operation.
class Scope {
public:
    Scope(ZTrace& trace, const char* name) : trace_(trace), name_(name) { trace_.Trace("> %s", name_); }
    // Tied to the object's lifetime, the exit line also appears on early returns. name_ is a bare
    // pointer and must outlive the scope, which holds for the literals ZC_SCOPE passes.
    ~Scope() { trace_.Trace("< %s", name_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    ZTrace& trace_;
    const char* name_;
};

#define ZC_SCOPE(name) Scope scope_(Camera->Trace(), "ZCameraDevFPA::" name)

// T is deduced from both arguments, so their types must agree exactly; GetOffset passes 1u, not 1,
// to match its uint32_t pointer. A null pointer yields ZC_ERR_FAILED.
template <typename T>
uint32_t Copy(T* out, T value) {
    if (!out) return ZC_ERR_FAILED;
    *out = value;
    return 0;
}

}  // namespace

ZCameraDevFPA::ZCameraDevFPA(ZCameraImpl* camera) : ZCameraDev(camera) {
    // InitCamera and StartCapture later hand CameraRate to SetFrameRate, so these two products
    // begin at their model row's own rate.
    if (ProductIn({0x8638, 0x8640})) Camera->S.CameraRate = static_cast<uint32_t>(Camera->S.Row().DefaultFrameRate);
}

// Keeps the low 16 bits, the form in which the product lists are written.
uint32_t ZCameraDevFPA::Product() const { return Camera->S.Row().ProductId & 0xFFFF; }

bool ZCameraDevFPA::ProductIn(std::initializer_list<uint32_t> list) const {
    return std::find(list.begin(), list.end(), Product()) != list.end();
}

// The match is exact, case included, and LogicFile must point to a string.
bool ZCameraDevFPA::LogicIs(std::initializer_list<const char*> list) const {
    const char* logic = Camera->S.Row().LogicFile;
    return std::any_of(list.begin(), list.end(), [&](const char* l) { return std::strcmp(l, logic) == 0; });
}

// Products that get the words of SetFixedSettings and whose integration time may not exceed 26000.
bool ZCameraDevFPA::FixedAnalogue() const {
    return ProductIn({0x8631, 0x8632, 0x140A, 0x140B, 0x080C, 0x8636, 0x8638, 0x8640});
}
// For these, SetFrameRate hands over to SetSensorFrameRate, and the sensor's rate in turn limits
// the integration time.
bool ZCameraDevFPA::BoardLink() const { return ProductIn({0x8610, 0x8611, 0x8711, 0x8712}); }
// SetFrameRate's delay words go out only with these logic files; with others it returns
// ZC_ERR_NOT_SUPPORTED, unless BoardLink() holds.
bool ZCameraDevFPA::FrameRateLogic() const {
    return LogicIs({"zccfgh5_2.ttb", "zccfgh15.ttb", "zccvgh6_1.ttb", "zccvgh19_1.ttb", "zccvgh19_2.ttb",
                    "zccfgh20.ttb", "zccvgh22_1.ttb"});
}
// Both names are also in FrameRateLogic(). With them, trigger delay, offset and trigger output
// mode travel together in SendTimingBlock.
bool ZCameraDevFPA::TimingLogic() const { return LogicIs({"zccvgh6_1.ttb", "zccvgh22_1.ttb"}); }

// Doubles as the guard for sending: callers make the transport call only when it returns true, so
// a missing transport leaves neither a trace line nor a word.
bool ZCameraDevFPA::Announce(uint32_t parameter, uint32_t value, const char* description) {
    ZCC_Handle* t = Camera->S.Transport;
    if (!t) return false;
    Camera->Trace().Trace("> CC_SetParameter(0x%X, 0x%X, 0x%X) (%s)",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(t)), parameter, value, description);
    return true;
}

// The upper byte names the bit and the lower byte its new state, as in 0x101 and 0x100 for free
// run on and off.
void ZCameraDevFPA::CmdBit(uint16_t value, const char* description) {
    if (Announce(0x1A, value, description)) ZCC_CmdBit(Camera->S.Transport, value);
}

void ZCameraDevFPA::Channel(uint16_t base, uint16_t value, uint32_t parameter, const char* description) {
    if (Announce(parameter, value, description)) ZCC_WriteRegister16(Camera->S.Transport, base, value);
}

void ZCameraDevFPA::SelectRegister(uint8_t n, const char* description) {
    if (Announce(0x10, n, description)) ZCC_SelectRegister(Camera->S.Transport, n);
}

void ZCameraDevFPA::Anasel(uint8_t n, const char* description) {
    if (Announce(0x1F, n, description)) ZCC_SelectAnasel(Camera->S.Transport, n);
}

// Models that take no continuous stream gather these settings into one
// batch that leaves with the next frame start.
void ZCameraDevFPA::OpenBatch() {
    // The flag keeps repeated settings in one batch, so that the single ZCC_EndBatch in
    // PreGrabFrame matches the single begin.
    if (batchOpen_ || Camera->S.Row().Continuous || !Camera->S.Transport) return;
    ZCC_BeginBatch(Camera->S.Transport);
    batchOpen_ = true;
}

// The registers count as present when value 5 reads 0xAAAA and the top three bits of value 4 are
// clear. DrainByChunks asks for the fifo state only if this holds.
void ZCameraDevFPA::WorkOutAuxiliaryRegisters() {
    auxiliary_ = Camera->ReadFPGAValue(5) == 0xAAAA && (Camera->ReadFPGAValue(4) & 0xE000) == 0;
}

// ---- connection and start-up ----

bool ZCameraDevFPA::Connect() {
    ZC_SCOPE("Connect");
    const int32_t index = static_cast<int32_t>(Camera->CameraIndex);
    Camera->Trace().Trace("> ZCC_Open(%d);", index);
    Camera->S.Transport = ZCC_Open(index);
    Camera->Trace().Trace("< ZCC_Open(%d) = %lX", index,
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(Camera->S.Transport)));
    if (Camera->S.Transport) Camera->Trace().Log("Camera %d opened", index);
    else Camera->Trace().Log("Camera %d not found", index);
    Camera->SetInitialised(Camera->S.Transport != nullptr);
    return Camera->S.Transport != nullptr;
}

// A status of 0xFFFF leads straight to the full set-up. Otherwise the settings stored in the
// camera are loaded, and the full set-up follows only if there are none. With no transport neither
// branch runs. The steps after the branches are reached on each path but a failed logic load.
uint32_t ZCameraDevFPA::InitCamera() {
    ZC_SCOPE("InitCamera");
    ZCameraState& s = Camera->S;
    uint16_t status = 0;
    // A failed status read does not count as cold, so the camera still gets its chance to load
    // stored settings.
    const bool cold = s.Transport && ZCC_GetStatus(s.Transport, &status) == 0 && status == 0xFFFF;
    bool full = cold;
    if (!cold && s.Transport) {
        WorkOutAuxiliaryRegisters();
        const uint32_t loaded = Camera->LoadFromCamera(static_cast<uint32_t>(-1));
        Camera->SetOutputFactor(static_cast<uint32_t>(s.Row().OutputFactor));
        // Just these two codes lead to the full set-up. Another error stays on the short path,
        // where the pixel correction is then left out because it asks for loaded == 0.
        if (loaded == ZC_ERR_NOT_FOUND || loaded == ZC_ERR_NOT_SUPPORTED) {
            full = true;
        } else {
            PostStatus(5, 0, 5000);
            if (s.Row().OutputFactor > 1) Camera->SetOutputFactor(static_cast<uint32_t>(s.Row().OutputFactor));
            if (Product() == 0x8115) {
                ClearBuffers();
                // With nothing pending, a window equal to the stored one counts as unchanged in
                // SetWindowOfInterest, which then neither stops capture nor drains a second time.
                WindowPending = false;
                Camera->SetWindowOfInterest(0, 0, static_cast<uint32_t>(s.Width), static_cast<uint32_t>(s.Height));
            } else if (!ProductIn({0x080C, 0x140A, 0x140B, 0x8631, 0x8632})) {
                ClearBuffers();
            }
            if (ProductIn({0x140A, 0x140B, 0x080C}) && loaded == 0) Camera->SetPixelCorrection(1);
            for (uint32_t done = 0; done <= 5000; done += 100) PostStatus(5, done, 5000);
            PostStatus(5, 5000, 5000);
            Camera->Trace().Trace("Self starting initialization complete.");
        }
    }
    if (full) {
        // Without logic no default is sent, and the caller gets ZC_ERR_NOT_FOUND.
        if (LoadLogic(s, s.LogicPath) != 0) {
            Camera->Trace().Trace("< %s", "ZCameraDevFPA::InitCamera");
            return ZC_ERR_NOT_FOUND;
        }
        int32_t kelvin = 0;
        Camera->GetTemperature(&kelvin);
        // A cold camera has not been probed yet, and a warm one was probed before this logic load,
        // so the answer is worked out here.
        WorkOutAuxiliaryRegisters();
        Camera->SetPWM(0);
        Camera->SetPID(s.P, s.I, s.D);
        Camera->SetCoolingTemperature(s.CoolingSetPoint);
        Camera->SetFan(s.Fan);
        Camera->SetCaptureMode(2);
        s.CaptureModeSet = false;
        Camera->SetImageSource(0);
        Camera->SetShutter(1);
        Camera->SetADCVIN(s.AdcVin);
        Camera->SetADCVREF(s.AdcVref);
        Camera->SetVDETCOM(s.VdetCom);
        Camera->SetIntegrationTime(s.IntegrationTime);
        // The delay and the offset start at 1 because this class refuses 0 for both.
        Camera->SetTriggerDelay(1);
        Camera->SetOffset(1);
        Camera->SetTriggerModeOut(0);
        Camera->SetWindowOfInterest(0, 0, static_cast<uint32_t>(s.Width), static_cast<uint32_t>(s.Height));
        if (Camera->Readout()) Camera->Readout()->SendCommandWord();
        // The reset is a pulse: on, 10 ms, off.
        if (s.Row().ImageSourceSwitch) {
            Camera->SetResetEnabled(1);
            PauseMs(10);
            Camera->SetResetEnabled(0);
        }
        if (s.Row().OutputFactor > 1) Camera->SetOutputFactor(static_cast<uint32_t>(s.Row().OutputFactor));
        if (ProductIn({0x8631, 0x8632, 0x8636, 0x080C, 0x140A, 0x140B})) Camera->LoadVideoLogic("");
        SetSensorFrameRate(s.SensorFrameRate);
        SetFixedSettings();
        // Free run goes on and straight off again; ClearBuffers then drains frame data this may
        // have left behind.
        SetCaptureMode(1);
        SetCaptureMode(2);
        ClearBuffers();
        Camera->Trace().Trace("Basic initialization complete.");
    }
    if (s.Row().DefaultFrameRate != 0) SetFrameRate(s.CameraRate);
    if (auxiliary_) {
        Camera->Trace().Trace("*** Camera supports auxiliary registers");
        // Bit 0x4000 is the same empty flag that ends the passes of DrainByChunks.
        const uint16_t fifo = Camera->ReadFPGAValue(2);
        Camera->Trace().Trace("*** The camera fifo is %s%s", (fifo & 0x8000) ? "Full" : "", (fifo & 0x4000) ? "Empty" : "");
        Camera->CmdFPGA(0xFCFF, "Read FPGA value");
        Camera->CmdFPGA(0xFD00, "Read FPGA value");
    } else {
        Camera->Trace().Trace("*** Auxiliary register support NOT present.");
    }
    // Stands after both branches, so a camera that loaded its stored settings gets its timing
    // block too.
    if (LogicIs({"zccvgh6_1.ttb"})) {
        Camera->SetTriggerDelay(1);
        Camera->SetOffset(1);
        Camera->SetTriggerModeOut(0);
    }
    if (ProductIn({0x140A, 0x140B, 0x080C})) {
        Camera->CmdFPGA(0xFFF6, "Reset end point");
        if (s.Transport) ZCC_ResetEP(s.Transport);
        // The sources are tried in order: the settings stored in the camera, then the file, and
        // the fixed values only when both fail.
        if (Camera->LoadFromCamera(static_cast<uint32_t>(-1)) != 0) {
            const uint32_t file = Camera->LoadFromFile(".\\Data\\camsettings.zcf");
            Camera->SetOutputFactor(static_cast<uint32_t>(s.Row().OutputFactor));
            if (file != 0) {
                Camera->SetBandwidth(0);
                Camera->SetBias(33);
                Camera->SetCurrent(79);
                Camera->SetPower(0);
                Camera->SetLowGain(1);
                Camera->SetIntegrationTime(15000);
            }
        }
    }
    return 0;
}

uint32_t ZCameraDevFPA::CloseCamera() {
    ZC_SCOPE("CloseCamera");
    Camera->SetPWM(0);
    Camera->StopCapture();
    Camera->Trace().Trace("Close: Resetting capture mode");
    Camera->SetCaptureMode(2);
    return 0;
}

void ZCameraDevFPA::InitCapture() { ZC_SCOPE("InitCapture"); }

void ZCameraDevFPA::StartCapture() {
    ZC_SCOPE("StartCapture");
    // BoardLink() models are left out because SetFrameRate would pass CameraRate on to
    // SetSensorFrameRate and overwrite the sensor rate.
    if (!BoardLink()) SetFrameRate(Camera->S.CameraRate);
    SetIntegrationTime(Camera->S.IntegrationTime);
}

void ZCameraDevFPA::StopCapture() {
    ZC_SCOPE("StopCapture");
    if (Camera->S.Row().NeedsBoard && !Camera->Grabber()) Camera->SetCaptureMode(2);
}

uint32_t ZCameraDevFPA::PreGrabFrame() {
    const int32_t mode = Camera->S.CaptureMode;
    // In modes 2 and 4 each frame is started from here. The batch has to end before the start
    // word, so that the settings gathered in it leave ahead of the frame; the other modes send
    // nothing here.
    if (mode == 2 || mode == 4) {
        if (batchOpen_ && Camera->S.Transport) ZCC_EndBatch(Camera->S.Transport);
        batchOpen_ = false;
        Camera->CmdFPGA(0xFF80, "C_START");
    }
    return 0;
}

// ---- draining stale frame data ----

void ZCameraDevFPA::DrainByFrames() {
    ZCameraState& s = Camera->S;
    // Two bytes per pixel, so 640 x 480 makes 614400 bytes a read, which the spare frame must be
    // able to hold. The results are ignored: the aim is only to empty the pipe, with at most 32
    // reads.
    const int32_t bytes = s.Width * s.Height * 2;
    for (int i = 0; i < 32 && s.Transport; ++i) {
        s.Transport->ReadTimeout = 101;
        ZCC_BulkRead(s.Transport, Camera->SpareFrame(), bytes);
    }
}

// The integration time goes back to what it was before the drain: a family
// whose SetIntegrationTime keeps the time it sends (the DRUMEL's) would
// otherwise keep the drain's 1 us.
void ZCameraDevFPA::DrainByChunks() {
    ZCameraState& s = Camera->S;
    const uint32_t integration = s.IntegrationTime;
    SetIntegrationTime(1);
    const long most = static_cast<long>(s.MaxWidth) * s.MaxHeight * 2 / 512;
    long left = most;
    for (int pass = 1; pass <= 10; ++pass) {
        PauseMs(10);
        left = most;
        while (left > 0 && s.Transport) {
            s.Transport->ReadTimeout = 101;
            const int32_t r = ZCC_BulkRead(s.Transport, Camera->SpareFrame(), 512);
            if (r == ZCC_READ_TIMEOUT || r == ZCC_FAILED) break;
            --left;
        }
        // Only auxiliary registers can tell whether the fifo is really empty. Without them, or on
        // a model that needs a board, one pass has to do; otherwise up to ten passes run until the
        // empty bit shows.
        if (!auxiliary_ || s.Row().NeedsBoard || (Camera->ReadFPGAValue(2) & 0x4000)) break;
    }
    SetIntegrationTime(integration);
    s.IntegrationTime = integration;
    const long frame = static_cast<long>(s.Width) * s.Height * 2 / 512;
    Camera->Trace().Trace("ClearCameraBuffer(): Ate %ld x 512 bytes (Frame is %ld x 512 byte chunks)", left, frame);
    if (left != frame && left != 0) Camera->Trace().Trace("*** FRAME SHIFT AVERTED");
}

uint32_t ZCameraDevFPA::ClearBuffers() {
    ZC_SCOPE("ClearBuffers");
    // These are the FixedAnalogue() products without 0x8638 and 0x8640, which are drained by
    // chunks.
    if (ProductIn({0x8631, 0x8632, 0x8636, 0x080C, 0x140A, 0x140B})) DrainByFrames();
    else DrainByChunks();
    return 0;
}

// ---- capture mode, frame pacing, integration ----

uint32_t ZCameraDevFPA::SetCaptureMode(int32_t mode) {
    ZC_SCOPE("SetCaptureMode");
    ZTrace& t = Camera->Trace();
    switch (mode) {
        case 0:
            t.Trace("SetCaptureMode - Activating triggered mode");
            CmdBit(0x200, "Disable external trigger");
            CmdBit(0x100, "Disable free run");
            // Both sources of new frames are off at this point. Draining after the external
            // trigger came on could swallow a frame it had just started.
            ClearBuffers();
            CmdBit(0x201, "Enable external trigger");
            break;
        case 1:
            t.Trace("SetCaptureMode - Activating continuous mode");
            CmdBit(0x101, "Enable free run");
            CmdBit(0x200, "Disable external trigger");
            if (ProductIn({0x8631, 0x8632, 0x140A, 0x140B, 0x080C, 0x8636, 0x8640}))
                Camera->CmdFPGA(0xFF80, "Activate Pelmar DULO frame pump");
            break;
        case 3:
            t.Trace("SetCaptureMode - Activating burst triggered mode");
            CmdBit(0x100, "Disable free run");
            // Free run gets 50 ms to come to rest; it is switched on again only after the external
            // trigger is enabled.
            PauseMs(50);
            CmdBit(0x201, "Enable external trigger");
            CmdBit(0x101, "Enable free run");
            break;
        // Modes 2 and 4 land here, as does an unknown value.
        default:
            t.Trace("SetCaptureMode - Activating software trigger");
            CmdBit(0x100, "Disable free run");
            CmdBit(0x200, "Disable external trigger");
            // Waits two integration times for a running exposure to finish: 15000 us gives 30 ms.
            // The division comes first, so times below 1000 us give no wait. Mode 4 skips it.
            if (mode != 4 && strcasecmp(Camera->S.Row().BoardLogic, "pcicl.ttb") == 0)
                PauseMs(Camera->S.IntegrationTime / 1000 * 2);
            break;
    }
    return 0;
}

uint32_t ZCameraDevFPA::GetCaptureMode(int32_t* mode) { return Copy(mode, Camera->S.CaptureMode); }

// Checks the limits of the model, then sends the time. It does not store t in Camera->S, so a
// caller that wants it kept must do that itself.
uint32_t ZCameraDevFPA::SetIntegrationTime(uint32_t t) {
    ZC_SCOPE("SetIntegrationTime");
    ZCameraState& s = Camera->S;
    OpenBatch();
    if (Product() == 0x8114) {
        if (t > 660000000u) return ZC_ERR_RANGE;
        if (Announce(55, t, "CC_PAR_EXTENDED_INTEGRATION_TIME, extended_IntegrationTime")) {
            // The same packing as the DRUMEL's extended code: 80000 has a logarithm of 4.9, so e
            // is 2, scale is 10 and 8000 goes into the lower bits. Times up to 999 use e = 1 and
            // go in unscaled.
            const uint32_t e = t > 999 ? static_cast<uint32_t>(std::floor(std::log10(double(t)))) - 2 : 1;
            uint32_t scale = 1;
            for (uint32_t i = 1; i < e; ++i) scale *= 10;
            ZCC_WriteRegister32(s.Transport, 0xE000, (e << 24) | (t / scale));
        }
        return 0;
    }
    if (BoardLink()) {
        // The exposure must fit into the sensor's frame period with 800 us to spare: 100 Hz leaves
        // at most 9200 us.
        const double limit = 1000000.0 / s.SensorFrameRate - 800;
        if (t > limit) {
            Camera->Trace().Trace("*** Max Tint = %fuS !", limit);
            return ZC_ERR_RANGE;
        }
    }
    if (FixedAnalogue() && t > 26000) return ZC_ERR_RANGE;
    if (Product() == 0x8636 && (t < 500 || t > 20000)) return ZC_ERR_RANGE;
    if (ProductIn({0x140A, 0x140B, 0x080C}) && (t < 25 || t > 14925)) return ZC_ERR_RANGE;
    if (Announce(0, t, "Set integration time")) ZCC_SetIntegrationTime(s.Transport, static_cast<float>(t));
    // The result is ignored, since logic without frame pacing answers ZC_ERR_NOT_SUPPORTED here
    // although the time was set.
    if (!BoardLink()) SetFrameRate(s.CameraRate);
    return 0;
}

uint32_t ZCameraDevFPA::GetIntegrationTime(uint32_t* us) { return Copy(us, Camera->S.IntegrationTime); }

// Turns a rate into a frame period in microseconds, limited by what the window size allows, and
// writes it as two bytes followed by an enable word. It reads Width and Height from Camera->S, so
// it has to run again after a window change.
uint32_t ZCameraDevFPA::SetFrameRate(uint32_t rate) {
    ZC_SCOPE("SetFrameRate");
    ZCameraState& s = Camera->S;
    if (BoardLink()) return SetSensorFrameRate(rate);
    if (!FrameRateLogic()) return ZC_ERR_NOT_SUPPORTED;
    // A rate of 0 has no frame period.
    if (rate == 0) return ZC_ERR_RANGE;
    const ZModelRow& row = s.Row();
    double r = rate;
    // A request above the model's default is cut to the default plus 2: with a default of 120, 200
    // becomes 122.
    if (r > row.DefaultFrameRate) r = std::trunc(row.DefaultFrameRate + 2);
    const double n = static_cast<double>(s.Width) * s.Height;
    // The ceiling rises as the pixel count falls. For 640 x 480 pixels and a model rate of 120 it
    // comes to about 57.4, so a faster request is cut to 57.
    double a = std::pow(n, -0.6362) * 177715 * (row.MaxFrameRate / 120);
    double b = std::pow(n, -0.6362) * 177715 * (row.DefaultFrameRate / 120);
    if (LogicIs({"zccfgh15.ttb"})) {
        a *= 2.3;
        b *= 2.3;
    }
    if (Product() == 0x8638 && (s.Width < s.MaxWidth || s.Height < s.MaxHeight)) a = b = std::pow(n, -0.7487) * 480323;
    const bool useDelay = row.DefaultFrameRate != 0;
    if (useDelay) {
        if (r >= b) r = std::trunc(b);
        // The rate after the cut is kept in SensorFrameRate; CameraRate, which GetFrameRate
        // returns for these models, is not changed.
        s.SensorFrameRate = static_cast<uint32_t>(r);
    } else {
        if (r >= a) r = std::trunc(a);
        s.SensorFrameRate = 0;
    }
    // The correction for this logic comes after the rate is stored, so it shapes only the delay:
    // 60 becomes 55.
    if (LogicIs({"zccvgh19_1.ttb"})) r = std::trunc(r * 0.8339 + 5);
    // The delay has 16 bits, so rates of 15 and below all end at 65535 us. A rate below 1 goes
    // there directly, which also avoids a division by zero.
    const long delay = r >= 1 ? std::clamp<long>(static_cast<long>(1000000.0 / r), 0, 65535) : 65535;
    Camera->Trace().Trace("Setting camera rate to %ldhz (delay=%ld)", static_cast<long>(r), delay);
    uint16_t high = 0xC0, low = 0xBF, enable = 0xBE;
    if (Product() == kSystemProduct) high = 0xC3, low = 0xC2, enable = 0xC1;
    if (Product() == 0x8638) high = 0xB9, low = 0xB8, enable = 0xBA;
    // Each byte needs a selecting 0xFC word and then a 0xFD data word. At 57 Hz the delay is 17543
    // (0x4487), so 0xFD44 follows the high selector and 0xFD87 the low one.
    if (useDelay) {
        Camera->CmdFPGA(static_cast<uint16_t>(0xFC00 | high), "Frame rate");
        Camera->CmdFPGA(static_cast<uint16_t>(0xFD00 | (delay >> 8)), "Frame rate");
        Camera->CmdFPGA(static_cast<uint16_t>(0xFC00 | low), "Frame rate");
        Camera->CmdFPGA(static_cast<uint16_t>(0xFD00 | (delay & 0xFF)), "Frame rate");
    }
    // The enable register is written after both delay bytes, so pacing is not switched on with
    // half a value. Models without a default rate get 0 here, which leaves pacing off.
    Camera->CmdFPGA(static_cast<uint16_t>(0xFC00 | enable), "Frame rate");
    Camera->CmdFPGA(useDelay ? 0xFD01 : 0xFD00, "Frame rate");
    return 0;
}

uint32_t ZCameraDevFPA::GetFrameRate(uint32_t* rate) {
    if (BoardLink()) return Copy(rate, Camera->S.SensorFrameRate);
    if (!FrameRateLogic()) return ZC_ERR_NOT_SUPPORTED;
    return Copy(rate, Camera->S.CameraRate);
}

uint32_t ZCameraDevFPA::SetSensorFrameRate(uint32_t rate) {
    ZC_SCOPE("SetSensorFrameRate");
    if (!BoardLink()) return ZC_ERR_NOT_SUPPORTED;
    ZCameraState& s = Camera->S;
    const double most = s.Row().MaxFrameRate;
    // Both 0 and a rate above the maximum select the maximum, but only the second is reported as
    // ZC_ERR_RANGE, after the maximum has been sent.
    s.SensorFrameRate = (rate == 0 || rate > most) ? static_cast<uint32_t>(most) : rate;
    // The register takes the period times 40 per microsecond: 100 Hz is 10000 us and goes out as
    // 400000. The test for 0 protects the division.
    if (s.SensorFrameRate != 0 && Announce(30, s.SensorFrameRate, "Setting sensor framerate"))
        ZCC_WriteRegister32(s.Transport, 0xF600, 40000000u / s.SensorFrameRate);
    return rate > most ? ZC_ERR_RANGE : 0;
}

uint32_t ZCameraDevFPA::GetSensorFrameRate(uint32_t* rate) {
    if (!BoardLink()) return ZC_ERR_NOT_SUPPORTED;
    return Copy(rate, Camera->S.SensorFrameRate);
}

uint32_t ZCameraDevFPA::SetFixedSettings() {
    ZC_SCOPE("SetFixedSettings");
    if (FixedAnalogue() && Camera->IsInitialised()) {
        // The words are pairs of register and value. 0xFCBE is also SetFrameRate's usual enable
        // register, so this 0 lasts only until a SetFrameRate that uses it, which InitCamera may
        // call later.
        for (uint16_t w : {0xFCBD, 0xFD00, 0xFCBE, 0xFD00, 0xFCBC, 0xFD01, 0xFCBB, 0xFD01})
            Camera->CmdFPGA(w, "Fixed settings");
    }
    return 0;
}

// ---- trigger delay and the timing block ----

void ZCameraDevFPA::SendTimingBlock() {
    std::lock_guard lock(Camera->CameraLock());
    auto send = [&](uint32_t w) { Camera->CmdFPGA(static_cast<uint16_t>(w), "Timing"); };
    send(0xFCB3);
    send(0xFD01);
    send(0xFCB4);
    send(0xFD00 | (triggerOutMode_ & 0xFF));
    const uint32_t delay = Camera->S.TriggerDelay * 40, offset = uint32_t{timingOffset_} * 40;
    send(0xFC04);
    for (int i = 0; i < 3; ++i) send(0xFE00 | ((delay >> (8 * i)) & 0xFF));
    send(0xFC08);
    for (int i = 0; i < 3; ++i) send(0xFE00 | ((offset >> (8 * i)) & 0xFF));
    send(0xFE01);
}

uint32_t ZCameraDevFPA::SetTriggerDelay(uint32_t d) {
    ZC_SCOPE("SetTriggerDelay");
    if (LogicIs({"zccvgh19_2.ttb"})) {
        if (d > 20000001u) return ZC_ERR_RANGE;
        std::lock_guard lock(Camera->CameraLock());
        // Here the delay is not multiplied but spread over four registers, lowest byte first:
        // 100000 (0x186A0) puts 0xA0, 0x86, 0x01 and 0x00 into 0xFCB2 to 0xFCB5.
        for (int i = 0; i < 4; ++i) {
            Camera->CmdFPGA(static_cast<uint16_t>(0xFCB2 + i), "Trigger delay");
            Camera->CmdFPGA(static_cast<uint16_t>(0xFD00 | ((d >> (8 * i)) & 0xFF)), "Trigger delay");
        }
        return 0;
    }
    if (TimingLogic()) {
        if (d == 0) return ZC_ERR_RANGE;
        // Stored first, because SendTimingBlock takes the delay from Camera->S and not as an
        // argument.
        Camera->S.TriggerDelay = d;
        SendTimingBlock();
        return 0;
    }
    return ZC_ERR_NOT_SUPPORTED;
}

uint32_t ZCameraDevFPA::GetTriggerDelay(uint32_t* delay) {
    if (!LogicIs({"zccvgh19_2.ttb"}) && !TimingLogic()) return ZC_ERR_NOT_SUPPORTED;
    return Copy(delay, Camera->S.TriggerDelay);
}

uint32_t ZCameraDevFPA::SetOffset(uint32_t value) {
    if (!TimingLogic()) return ZC_ERR_NOT_SUPPORTED;
    if (value == 0) return ZC_ERR_RANGE;
    timingOffset_ = static_cast<uint16_t>(value);
    SendTimingBlock();
    return 0;
}

uint32_t ZCameraDevFPA::GetOffset(uint32_t* value) {
    if (!TimingLogic()) return ZC_ERR_NOT_SUPPORTED;
    return Copy(value, 1u);
}

uint32_t ZCameraDevFPA::SetTriggerModeOut(uint16_t mode) {
    if (!TimingLogic()) return ZC_ERR_NOT_SUPPORTED;
    // The mode is kept in a field because later changes of delay or offset send it again with the
    // block.
    if (mode > 7) return ZC_ERR_RANGE;
    triggerOutMode_ = mode;
    SendTimingBlock();
    return 0;
}

uint32_t ZCameraDevFPA::GetTriggerModeOut(uint16_t* mode) {
    if (!TimingLogic()) return ZC_ERR_NOT_SUPPORTED;
    return Copy(mode, triggerOutMode_);
}

// ---- window of interest ----

uint32_t ZCameraDevFPA::SetWindowOfInterest(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    ZC_SCOPE("SetWindowOfInterest");
    ZCameraState& s = Camera->S;
    {
        std::lock_guard lock(Camera->CameraLock());
        if (width < 2 || height < 2) return ZC_ERR_RANGE;
        const bool same = x == s.X && y == s.Y && width == s.Width && height == s.Height;
        const bool virtualModel = ProductIn({0x8631, 0x8632, 0x140A, 0x140B, 0x080C});
        // Decides whether capture has to be interrupted. An unchanged window and the listed
        // products skip that, unless a window is pending; the corners are sent to the camera
        // either way.
        const bool touch = WindowPending || !(same || virtualModel);
        int32_t oldMode = 2;
        bool oldModeSet = false, wasCapturing = false;
        if (!touch) {
            Camera->Trace().Trace(same ? "Virtual window of interest (same size specified) ->"
                                       : "Virtual window of interest (Pelmar DULO) ->");
        } else {
            Camera->GetCaptureMode(&oldMode);
            oldModeSet = s.CaptureModeSet;
            // Saved and cleared around the temporary switch to mode 2, then put back with the old
            // mode at the end.
            s.CaptureModeSet = false;
            Camera->SetCaptureMode(2);
            if (Camera->IsCapturing()) {
                Camera->ClearCapturing();
                wasCapturing = true;
            }
            // Data of the old window size has to leave before the size changes, or it would be
            // read as part of a new frame.
            ClearBuffers();
            if (s.Row().ImageSourceSwitch && wasCapturing) {
                if (Announce(0x11, 0xFFFD, "CC_PAR_SENSOR_RESET")) ZCC_CmdFPGA(s.Transport, 0xFFFD);
                if (Announce(0x24, 0xFFFC, "CC_PAR_RESET_SM")) ZCC_CmdFPGA(s.Transport, 0xFFFC);
            }
        }
        // A start beyond the sensor makes the size negative here, and the later steps repair it.
        // On a 640-wide sensor with factor 1, x = 700 and width 100 give -60, which is raised to
        // 32 and moved to x = 608.
        int32_t w = std::min<int32_t>(width, s.MaxWidth - x), h = std::min<int32_t>(height, s.MaxHeight - y);
        int32_t wx = x, wy = y;
        uint32_t factor = 1;
        if (Camera->Readout()) Camera->Readout()->GetOutputFactor(&factor);
        // These values serve an output factor other than 1, 2 and 4.
        int32_t stepX = 8, stepY = 2, minW = 128, minH = 8;
        if (factor == 1) stepX = 4, stepY = s.MaxWidth == 640 ? 4 : 2, minW = 32, minH = 8;
        else if (factor == 2) stepX = 16, stepY = 16, minW = 64, minH = 16;
        else if (factor == 4) stepX = 16, stepY = s.MaxWidth == 640 ? 16 : 2, minW = 32, minH = 8;
        // Start and size are both rounded down. With steps of 4, (101,50) at 201 x 99 becomes
        // (100,48) at 200 x 96 and is sent as the corners (100,48) and (299,143), which belong to
        // the window.
        wx -= wx % stepX;
        w -= w % stepX;
        wy -= wy % stepY;
        h -= h % stepY;
        w = std::max(w, minW);
        h = std::max(h, minH);
        // Raising a size to its minimum can push the window over the edge, so its start is moved
        // back instead of cutting the size again.
        if (wx + w > s.MaxWidth) wx = std::max(0, s.MaxWidth - w);
        if (wy + h > s.MaxHeight) wy = std::max(0, s.MaxHeight - h);
        // Must be stored before capture restarts and before SetFrameRate, which both work with the
        // new size.
        s.X = wx, s.Y = wy, s.Width = w, s.Height = h;
        if (touch && oldMode != 2 && Product() == 0x8106) PauseMs(250);
        if (s.Transport)
            ZCC_SetWindow(s.Transport, static_cast<uint16_t>(wx), static_cast<uint16_t>(wy),
                          static_cast<uint16_t>(wx + w - 1), static_cast<uint16_t>(wy + h - 1));
        Camera->Trace().Log("Setting a window of interest of (%d,%d)-(%d,%d)", wx, wy, wx + w - 1, wy + h - 1);
        if (touch) {
            if (s.Row().ImageSourceSwitch) {
                // Starts one frame and drains it, so that the first frame after the change is not
                // delivered to the caller.
                Camera->CmdFPGA(0xFF80, "C_START");
                ClearBuffers();
            }
            Camera->SetCaptureMode(oldMode);
            s.CaptureModeSet = oldModeSet;
            if (wasCapturing) {
                Camera->StartCapture();
                Camera->GrabFrame(true);
            }
        }
    }
    WindowPending = false;
    // Runs after the lock is released. A smaller window allows a higher rate, so the delay is
    // worked out again.
    if (!BoardLink()) SetFrameRate(s.CameraRate);
    return 0;
}

uint32_t ZCameraDevFPA::GetWindowOfInterest(uint16_t* x, uint16_t* y, uint16_t* width, uint16_t* height) {
    if (ProductIn({0x8102, 0x8631, 0x8632, 0x140A, 0x140B, 0x080C, 0x8636, 0x8610, 0x8611, 0x8711, 0x8712}))
        return ZC_ERR_NOT_SUPPORTED;
    if (!x || !y || !width || !height) return ZC_ERR_FAILED;
    const ZCameraState& s = Camera->S;
    *x = static_cast<uint16_t>(s.X), *y = static_cast<uint16_t>(s.Y);
    *width = static_cast<uint16_t>(s.Width), *height = static_cast<uint16_t>(s.Height);
    return 0;
}

// ---- image invert, source, shutter ----

uint32_t ZCameraDevFPA::SetImageInvert(bool on) {
    ZC_SCOPE("SetImageInvert");
    invert_ = on;
    CmdBit(static_cast<uint16_t>(0x700 | (on ? 1 : 0)), "SetImageInvert");
    return 0;
}

uint32_t ZCameraDevFPA::GetImageInvert(bool* on) { return Copy(on, invert_); }

uint32_t ZCameraDevFPA::SetImageSource(int32_t source) {
    ZC_SCOPE("SetImageSource");
    // A source outside 0..3 is not refused: the one already stored is sent again.
    if (source >= 0 && source <= 3) Camera->S.ImageSource = source;
    if (Announce(5, static_cast<uint32_t>(Camera->S.ImageSource), "Set Image source"))
        ZCC_SetDataMode(Camera->S.Transport, static_cast<uint8_t>(Camera->S.ImageSource));
    // Virtual, so a derived family can set its data mode after the source.
    InitCapture();
    return 0;
}

// Drives one of two registers for each direction. The opposite one is set to 0 first, so the two
// are not driven together; the wanted one then gets 200 for 200 ms and drops to 5. Closing
// therefore clears 0xFCC9 and drives 0xFCC8. On a camera that is not initialised the state is only
// remembered.
uint32_t ZCameraDevFPA::SetShutter(uint32_t closed) {
    ZC_SCOPE("SetShutter");
    if (Product() != 0x8600) return ZC_ERR_NOT_SUPPORTED;
    shutterClosed_ = closed != 0;
    const bool live = Camera->IsInitialised();
    auto pair = [&](uint16_t a, uint16_t b) {
        if (!live) return;
        Camera->CmdFPGA(a, "Shutter");
        Camera->CmdFPGA(b, "Shutter");
    };
    const uint16_t first = shutterClosed_ ? 0xFCC9 : 0xFCC8, second = shutterClosed_ ? 0xFCC8 : 0xFCC9;
    pair(first, 0xFD00);
    pair(second, 0xFDC8);
    PauseMs(200);
    pair(second, 0xFD05);
    return 0;
}

uint32_t ZCameraDevFPA::GetShutter(uint32_t* closed) {
    if (Product() != 0x8600) return ZC_ERR_NOT_SUPPORTED;
    return Copy(closed, shutterClosed_ ? 1u : 0u);
}

}  // namespace zcam
