/*
 * Drives the camera with 16-bit command words sent through Cmd, and keeps the last accepted
 * settings in members, from which most getters answer without asking the hardware. Connect has to
 * come first, because it stores the transport that InitCamera and GetTemperature read the status
 * through. InitCamera either lets a video model start from what the camera holds, or loads the
 * logic and sends default settings through the ordinary setters. Capture starts and stops through
 * SetCaptureMode. The product number decides which words go out and which getters refuse.
 */
#include "zcamera/devices/ZCameraDevQUNO.h"

#include <array>
#include <cmath>
#include <mutex>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/devices/ZDeviceTrace.h"
#include "zcamera/ZLog.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

// The gain of each step index; 1.8 comes before 1.4.
constexpr std::array<double, 7> kGainSteps = {0.8, 1.0, 1.2, 1.8, 1.4, 2.3, 3.5};
constexpr uint8_t kFpn1Type = 9;

}  // namespace

ZCameraDevQUNO::ZCameraDevQUNO(ZCameraImpl* camera) : ZCameraDev(camera) {
    ZCameraState& s = Camera->S;
    s.CoolingSetPoint = 310;
    s.P = s.I = s.D = 0;
    s.ImageSource = 0;
}

// Keeps the low 16 bits of the row's ProductId, so ids that differ only above bit 15 count as the
// same model.
uint32_t ZCameraDevQUNO::Product() const { return Camera->S.Row().ProductId & 0xFFFF; }
bool ZCameraDevQUNO::VideoModel() const { return Product() == 0x8119 || Product() == 0x8120; }
bool ZCameraDevQUNO::LacksReadBack() const { return Product() == 0x8118 || VideoModel(); }

void ZCameraDevQUNO::Cmd(uint16_t word) { Camera->CmdFPGA(word, "QUNO command"); }

void ZCameraDevQUNO::StartSequence() {
    for (uint16_t w : {0xFFFD, 0xFFCD, 0xFFCC}) Cmd(w);
}

bool ZCameraDevQUNO::Connect() {
    ZCC_Handle* t = ZCC_Open(static_cast<int32_t>(Camera->CameraIndex));
    // Stored even when the open failed; the null is what InitCamera and GetTemperature test for.
    Camera->S.Transport = t;
    if (t) Camera->SetInitialised(true);
    return Camera->IsInitialised();
}

uint32_t ZCameraDevQUNO::InitCamera() {
    ZCameraState& s = Camera->S;
    uint16_t status = 0;
    if (!s.Transport || ZCC_GetStatus(s.Transport, &status) != 0) status = 0;
    // A failed read counts as 0 and so passes this test. The status matters for video models only:
    // 0xFFFF makes them skip the self-start and go straight to the full load.
    if (status != 0xFFFF) {
        if (!s.Transport) return 0;
        if (VideoModel()) {
            StartSequence();
            const uint32_t loaded = Camera->LoadFromCamera(static_cast<uint32_t>(-1));
            // These two results lead on to the full load below. After any other the function
            // returns early, and the default settings are not sent.
            if (loaded != ZC_ERR_NOT_FOUND && loaded != ZC_ERR_NOT_SUPPORTED) {
                PostStatus(5, 0, 5000);
                ZSDFDir& sdf = Camera->Sdf();
                const auto fpn = sdf.FindEntry(kFpn1Type, 1);
                if (fpn && sdf.Entry(*fpn).Usage != T_INVALID)
                    Camera->CmdFPGA(0xFB01, "CC_PAR_PROCESS_CONTROL, pixelcorrection on");
                for (uint32_t done = 0; done <= 5000; done += 100) PostStatus(5, done, 5000);
                PostStatus(5, 5000, 5000);
                StopCapture();
                Camera->Trace().Trace("Self starting initialization complete.");
                return 0;
            }
        }
    }
    // The product test comes first, so a 0x8116 goes on without calling LoadLogic.
    if (Product() != 0x8116 && zcam::LoadLogic(s, s.LogicPath) != 0) return ZC_ERR_NOT_FOUND;
    if (VideoModel()) Camera->LoadVideoLogic("");
    StartSequence();
    SetShutter(1);
    QUNOSetGain(2.3);
    QUNOSetFID(2120);
    QUNOSetEBAS(3416);
    // A video model answers ZC_ERR_NOT_SUPPORTED here; the result is dropped, so the start-up
    // still reaches the offset.
    SetIntegrationTime(320);
    SetOffset(114);
    return 0;
}

uint32_t ZCameraDevQUNO::CloseCamera() {
    StopCapture();
    // The stored values become 0 too, so both getters answer 0 until the settings are made again.
    QUNOSetFID(0);
    QUNOSetEBAS(0);
    return 0;
}

void ZCameraDevQUNO::StopCapture() { SetCaptureMode(2); }

uint32_t ZCameraDevQUNO::PreGrabFrame() {
    const int32_t mode = Camera->S.CaptureMode;
    if (mode == 2 || mode == 4)
        for (uint16_t w : {0xFFFC, 0xFFFD, 0xFF80}) Cmd(w);
    return 0;
}

// Mode 1 starts capture and mode 2 stops it; other modes are refused before a word is sent. A
// video model gets two extra words and one grabbed frame ahead of the start word, and its timing
// statistics are cleared after that grab.
uint32_t ZCameraDevQUNO::SetCaptureMode(int32_t mode) {
    if (mode == 1) {
        if (VideoModel()) {
            Camera->CmdFPGA(0xFFCB, "");
            Cmd(Product() == 0x8119 ? 0xFFC3 : 0xFFC2);
            Camera->GrabFrame(true);
            Camera->ClearTimingStatistics();
        }
        Cmd(0xFFC5);
        return 0;
    }
    if (mode == 2) {
        Cmd(0xFFC4);
        return 0;
    }
    return ZC_ERR_NOT_SUPPORTED;
}

uint32_t ZCameraDevQUNO::SetShutter(uint32_t open) {
    static constexpr std::array<uint16_t, 4> kOpen = {0xF004, 0xE800, 0xE9C0, 0xE980};
    static constexpr std::array<uint16_t, 4> kClose = {0xF004, 0xE900, 0xE8C0, 0xE880};
    for (uint16_t w : open ? kOpen : kClose) Cmd(w);
    // The calling thread is held for half a second between the four words and the closing one, so
    // a shutter change is slow, also during InitCamera.
    PauseMs(500);
    Cmd(open ? 0xE940 : 0xE840);
    shutter_ = open ? 1 : 0;
    return 0;
}

uint32_t ZCameraDevQUNO::GetShutter(uint32_t* open) { return CopyOut(open, shutter_); }

// Compares doubles exactly, so the caller must pass the same literal as the table; a computed near
// miss gives ZC_ERR_RANGE and leaves gain_ alone. The index goes into the low bits: 2.3 is index 5
// and sends 0xE405.
uint32_t ZCameraDevQUNO::QUNOSetGain(double g) {
    for (size_t index = 0; index < kGainSteps.size(); ++index) {
        if (kGainSteps[index] != g) continue;
        Cmd(static_cast<uint16_t>(0xE400 | index));
        gain_ = g;
        return 0;
    }
    return ZC_ERR_RANGE;
}

uint32_t ZCameraDevQUNO::QUNOGetGain(double* gain) {
    if (LacksReadBack()) return ZC_ERR_NOT_SUPPORTED;
    return CopyOut(gain, gain_);
}

// Scales 0 to 3300 onto a 12-bit value and sends it as a high and a low byte. The default 2120
// gives 2630.7, cut to 2630 or 0xA46, sent as 0xE90A and 0xE846. 3300 gives exactly 4095, and 3301
// is refused.
uint32_t ZCameraDevQUNO::QUNOSetFID(uint32_t v) {
    // Held over all three words, so that no other holder of this lock can get in between 0xF000
    // and the two bytes that follow it.
    std::lock_guard lock(Camera->CameraLock());
    const double d = std::trunc(v * 4095.0 / 3300.0);
    if (d > 4095) return ZC_ERR_RANGE;
    const auto dac = static_cast<uint16_t>(d);
    Cmd(0xF000);
    Cmd(static_cast<uint16_t>(0xE900 | dac >> 8));
    Cmd(static_cast<uint16_t>(0xE800 | (dac & 0xFF)));
    fid_ = static_cast<uint16_t>(v);
    return 0;
}

uint32_t ZCameraDevQUNO::QUNOGetFID(uint32_t* value) { return CopyOut(value, fid_); }

// Works like QUNOSetFID with a full scale of 4000 and its own byte prefixes. The default 3416
// gives 3497 or 0xDA9, sent as 0xEB0D and 0xEAA9; 4001 is refused.
uint32_t ZCameraDevQUNO::QUNOSetEBAS(uint32_t v) {
    const double d = std::trunc(v * 0.00025 * 4095);
    if (d > 4095) return ZC_ERR_RANGE;
    const auto dac = static_cast<uint16_t>(d);
    Cmd(0xF000);
    Cmd(static_cast<uint16_t>(0xEB00 | dac >> 8));
    Cmd(static_cast<uint16_t>(0xEA00 | (dac & 0xFF)));
    ebas_ = static_cast<uint16_t>(v);
    return 0;
}

uint32_t ZCameraDevQUNO::QUNOGetEBAS(uint32_t* value) { return CopyOut(value, ebas_); }

uint32_t ZCameraDevQUNO::SetOffset(uint32_t value) {
    const auto o = static_cast<uint16_t>(value);
    if (o >= 256) return ZC_ERR_RANGE;
    Cmd(0xF001);
    // The 8-bit offset fills the upper part of a 12-bit value, with the lowest four bits zero: 114
    // is 0x72, so 0x720 goes out as 0xE907 and 0xE820.
    Cmd(static_cast<uint16_t>(0xE900 | o >> 4));
    Cmd(static_cast<uint16_t>(0xE800 | (o & 0x0F) << 4));
    offset_ = o;
    return 0;
}

uint32_t ZCameraDevQUNO::GetOffset(uint32_t* value) {
    if (LacksReadBack()) return ZC_ERR_NOT_SUPPORTED;
    return CopyOut(value, offset_);
}

uint32_t ZCameraDevQUNO::SetIntegrationTime(uint32_t t) {
    if (t < 10 || t > 320) return ZC_ERR_RANGE;
    // The requested time has no effect on a video model: two fixed words are sent, 64 is stored,
    // and the caller gets ZC_ERR_NOT_SUPPORTED.
    if (VideoModel()) {
        Cmd(0xE0D3);
        Cmd(0xE106);
        Camera->S.IntegrationTime = 64;
        return ZC_ERR_NOT_SUPPORTED;
    }
    // The register counts down from the longest time: 320 writes 0, and 10 writes 310 or 0x136,
    // sent as 0xE036 and 0xE101.
    const uint32_t r = 320 - t;
    Cmd(static_cast<uint16_t>(0xE000 | (r & 0xFF)));
    Cmd(static_cast<uint16_t>(0xE100 | r >> 8));
    Camera->S.IntegrationTime = t;
    return 0;
}

uint32_t ZCameraDevQUNO::GetIntegrationTime(uint32_t* us) {
    if (LacksReadBack()) return ZC_ERR_NOT_SUPPORTED;
    return CopyOut(us, Camera->S.IntegrationTime);
}

double ZCameraDevQUNO::ConvertTemperature(uint32_t product, uint16_t raw) {
    if (product == 0x8117) {
        // A 16-bit raw value keeps v below 3, so the division on the next line cannot be by zero.
        // That line gives a resistance in thousands of ohms for the polynomial: raw 4096 makes v
        // 0.1875 and c 6.67, which comes to about 290 K.
        const double v = 3.0 * raw / 65536;
        const double c = 100000 * v / (3 - v) / 1000;
        return 0.0090033392 * std::pow(c, 4) - 0.3185549 * std::pow(c, 3) + 4.209303 * c * c - 27.554163 * c +
               362.831162;
    }
    // Linear in the raw value and falling as it rises; where the scaled reading equals 1.73 the
    // result is 303.15 K.
    return 30 - (raw * 2.048 / 65535 - 1.73) * 155.03875968992247 + 273.15;
}

uint32_t ZCameraDevQUNO::GetTemperature(double* kelvin) {
    if (!kelvin) return ZC_ERR_FAILED;
    ZCameraState& s = Camera->S;
    // These words go out before the status is read, and the fourth step depends on the model; the
    // reading that follows is then taken as the temperature.
    Cmd(0xFCFF);
    Cmd(0xFD00);
    Cmd(Product() == 0x8117 ? 0xF004 : 0xF005);
    Cmd(0xE800);
    uint16_t raw = 0;
    // Without a reading there is no temperature (a raw 0 would read as 571 K).
    if (!s.Transport || ZCC_GetStatus(s.Transport, &raw) != 0) return ZC_ERR_FAILED;
    if (Product() == 0x8117) {
        const double v = 3.0 * raw / 65536;
        const double resistance = 100000 * v / (3 - v);
        // The traced temperature comes from a simpler formula than the one in ConvertTemperature,
        // so it differs from the value the caller receives.
        Camera->Trace().Trace("[T] Temperature = %f (RAW=%ld) (Rntc=%f?)", resistance / 470000 * 25 + 273,
                              static_cast<long>(raw), resistance);
    }
    *kelvin = ConvertTemperature(Product(), raw) + s.TemperatureOffset;
    return 0;
}

}  // namespace zcam
