/*
 * Drives one USB camera through a table of API functions and turns its frames into the 1280 x 1024
 * working frame. Construction opens the camera; Initialize then reads the model, serial, filter
 * settings and correction curves and starts the fast-frame stream. Methods that change the shared
 * settings record stop the stream first, because the record is handed to the API when the stream
 * is enabled. GrabFrame relies on the model, resolution mode, filter and tables set up before it.
 * A mutex guards the settings record alone, not the calls to the camera.
 */
#include "ksfg32/PravenkaCamera.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ks_vector.h"

#include "ksfg32/ModelTables.h"

namespace ksfg {

namespace {

constexpr int kHalfWidth = 640, kHalfHeight = 512;

// A full-resolution 16-bit record at 10 ms. Initialize replaces exposure, gain and size once it
// knows the model.
SnapshotSettings InitialSettings() {
    SnapshotSettings s{};
    s.ExposureMs = 10.0f;
    s.Gain = 2.0f;
    for (float& f : s.Reserved8) f = 1.0f;
    s.Reserved28 = 1.0f;
    s.Reserved36 = 10000.0f;
    s.Width = 1280;
    s.Height = 1024;
    s.PixelFormat = 1;
    s.XFactor = s.Reserved62 = s.YFactor = s.Reserved66 = 1;
    return s;
}

// Where the samples of a delivered frame lie: the first sample of the
// window, the bytes between rows, and the order of a sample's bytes.
struct FrameView {
    // Not owned: it points into the buffer the frame was taken into, which may be the working
    // frame itself.
    const uint8_t* base;
    size_t stride;
    bool lowByteFirst;
    const uint8_t* Row(int r) const { return base + size_t(r) * stride; }
};

static_assert(std::endian::native == std::endian::little, "samples low byte first are taken as they are");

// Samples high byte first into machine order, swapped as they are read
// (the compiler swaps a vector of them at a time).
KS_CLONES void SwapSamples(const uint8_t* __restrict p, int width, uint16_t* __restrict out) {
    for (int c = 0; c < width; ++c) {
        uint16_t v;
        // Copying the two bytes avoids reading them through a uint16_t pointer. The bytes 0x12,
        // 0x34 load as 0x3412 and are swapped to 0x1234.
        std::memcpy(&v, p + 2 * c, 2);
        out[c] = __builtin_bswap16(v);
    }
}

// One row of 16-bit samples into machine order.
void RowValues(const FrameView& view, int r, int width, uint16_t* out) {
    const uint8_t* p = view.Row(r);
    if (view.lowByteFirst) {
        std::memcpy(out, p, size_t(width) * 2);
        return;
    }
    SwapSamples(p, width, out);
}

// Fills the working-frame rows of a half frame row: each value twice
// across, and the row below a copy.
void FillBlockRow(const uint16_t* values, uint16_t* top) {
    // The values 5, 9 become 5, 5, 9, 9. The caller must leave room for two full working-frame
    // rows from `top`.
    for (int c = 0; c < kHalfWidth; ++c) top[2 * c] = top[2 * c + 1] = values[c];
    std::memcpy(top + kWorkFrameWidth, top, kWorkFrameWidth * sizeof(uint16_t));
}

}  // namespace

PravenkaCamera::PravenkaCamera(std::shared_ptr<const VexamApi> api, int32_t index)
    : CameraDevice(1280, 1024), api_(std::move(api)), settings_(InitialSettings()) {
    hotPixelThreshold_ = 4800;
    frame_.assign(kFrameBytes / 2, 0);
    scratch_.assign(kFrameBytes / 2, 0);
    raw_.assign(kRawFrameBytes, 0);
    rows_.assign(6 * size_t(kWorkFrameWidth), 0);
    smoothing_ = SmoothingFilter{};
    exposureMin_ = kExposureMin;
    exposureMax_ = kExposureMax;
    optimalExposureLow_ = optimalExposureHigh_ = 10000;
    // Handle 0 stands for no camera, also when there is no API table. The other methods test the
    // handle before they call the API, so an object without a camera can still be used.
    handle_ = api_ ? api_->CameraOpen(index) : 0;
    if (handle_ != 0) {
        present_ = 1;
        // Only modelCode_ is set here. model_ stays 0 until Initialize, and 0 is not of the 1280
        // family, so until then FastFrameTarget picks the larger raw buffer.
        modelCode_ = GetModelCode();
    } else {
        present_ = 0;
    }
}

PravenkaCamera::~PravenkaCamera() {
    if (handle_ != 0) {
        // Only a serial that was read from the camera or given is written
        // back: an unread one would overwrite the stored serial with zeros.
        if (serialKnown_) {
            uint8_t bytes[8] = {};
            // A serial shorter than 8 characters is filled up with zeros and a longer one is cut.
            // The write has to come before the handle is closed.
            std::memcpy(bytes, serial_.data(), std::min<size_t>(serial_.size(), 8));
            api_->PermanentBufferWrite(handle_, bytes, kSerialOffset, 8);
        }
        api_->CameraClose(handle_);
        handle_ = 0;
    }
}

std::string PravenkaCamera::ModelNameByCode(int32_t code) { return UsbModelNameByCode(code); }

uint16_t PravenkaCamera::PixelPitchByCode(int32_t code, float* pitch) {
    if (!pitch) return FG_CAMERA_FAILED;
    // `pitch` must have room for two floats; both get the same value.
    pitch[0] = pitch[1] = UsbPixelPitchByCode(code);
    return 0;
}

// Returns a copy, so that callers can hand a consistent record to the API without holding the lock
// during the call.
SnapshotSettings PravenkaCamera::Settings() const {
    std::lock_guard<std::mutex> guard(settingsLock_);
    return settings_;
}

size_t PravenkaCamera::FrameBytesOf(const SnapshotSettings& s) {
    // A factor of 0 counts as 1, which avoids a division by zero. For 1392 x 1040 with both
    // factors 2 and format 1 the result is 696 x 520 x 2 = 723,840 bytes.
    const uint32_t x = std::max<uint32_t>(1, s.XFactor), y = std::max<uint32_t>(1, s.YFactor);
    return size_t(s.Width / x) * size_t(s.Height / y) * (s.PixelFormat == 0 ? 1 : 2);
}

// The value is cleared first, so callers that ignore the result go on with 0 rather than with an
// undefined byte.
bool PravenkaCamera::ReadByte(uint32_t offset, uint8_t* value) {
    *value = 0;
    return handle_ != 0 && api_->PermanentBufferRead(handle_, value, offset, 1) != 0;
}

int32_t PravenkaCamera::GetModelCode() {
    uint8_t code = 0;
    // 255 belongs to none of the model groups tested in this class, so an unreadable model is
    // handled with the 1392 x 1040 sizes.
    if (!ReadByte(kModelByte, &code)) return 255;
    return code;
}

uint16_t PravenkaCamera::SetSerial(std::string_view serial) {
    const uint16_t status = CameraDevice::SetSerial(serial);
    // Allows the destructor to write this serial to the camera, even if none could be read from
    // it.
    if (status == 0) serialKnown_ = true;
    return status;
}

// The 1280 family delivers at most 1280 x 1024 x 2 = 2,621,440 bytes, which frame_ holds exactly.
// Other models need up to 1392 x 1040 x 2 = 2,895,360 bytes and use raw_.
uint8_t* PravenkaCamera::FastFrameTarget(size_t* capacity) {
    if (Is1280Family(model_.load())) {
        *capacity = kFrameBytes;
        return reinterpret_cast<uint8_t*>(frame_.data());
    }
    *capacity = kRawFrameBytes;
    return raw_.data();
}

uint16_t PravenkaCamera::StreamOff() { return EnableStream(0); }
uint16_t PravenkaCamera::StreamOn() { return EnableStream(1); }

uint16_t PravenkaCamera::EnableStream(int32_t on) {
    // Asking for the state already held returns 1 without reaching the API.
    if (on == streaming_) return 1;
    streaming_ = on;
    if (handle_ == 0) return 1;
    bool ok = true;
    if (on) {
        const SnapshotSettings s = Settings();
        size_t capacity = 0;
        FastFrameTarget(&capacity);
        // The API writes a whole frame of the settings without a length:
        // a frame that would not fit the buffer is never enabled.
        if (FrameBytesOf(s) > capacity) return 1;
        ok = api_->EnableFastFrames(handle_, &s) != 0;
        if (Is1280Family(model_.load())) {
            uint8_t b9 = 0, b10 = 0;
            // The call stands to the left of `&& ok` so that it runs even after an earlier
            // failure, while that failure is still kept for the return value.
            ok = ReadByte(kAnalogRegister9, &b9) && ok;
            ok = ReadByte(kAnalogRegister10, &b10) && ok;
            const uint32_t v9 = b9, v10 = b10;
            ok = api_->WriteRegister(handle_, 9, 1, &v9) != 0 && ok;
            ok = api_->WriteRegister(handle_, 10, 1, &v10) != 0 && ok;
        }
    } else {
        ok = api_->DisableFastFrames(handle_) != 0;
    }
    return ok ? 0 : 1;
}

uint16_t PravenkaCamera::SetExposure(uint32_t microseconds) {
    // Tested before the stream is stopped, so a refused value does not interrupt it. The lower
    // limit of 1000 also keeps the division below from giving 0 ms.
    if (microseconds < kExposureMin || microseconds > kExposureMax) return FG_OUT_OF_RANGE;
    StreamOff();
    {
        // The guard has to end before StreamOn, which reads the record through Settings() and
        // locks the same non-recursive mutex; holding it longer would deadlock. The other setters
        // that restart the stream use the same inner block.
        std::lock_guard<std::mutex> guard(settingsLock_);
        // The integer division drops fractions of a millisecond: 12,700 becomes 12 ms, and
        // GetExposure then returns 12,000.
        settings_.ExposureMs = float(microseconds / 1000);
    }
    return StreamOn();
}

uint32_t PravenkaCamera::GetExposure() { return uint32_t(Settings().ExposureMs) * 1000u; }

uint16_t PravenkaCamera::SetGain(float gain) {
    StreamOff();
    {
        std::lock_guard<std::mutex> guard(settingsLock_);
        settings_.Gain = gain;
    }
    return StreamOn();
}

float PravenkaCamera::GetGain() { return Settings().Gain; }

uint16_t PravenkaCamera::SetPixelFormat(int32_t format) {
    StreamOff();
    {
        std::lock_guard<std::mutex> guard(settingsLock_);
        settings_.PixelFormat = uint32_t(format);
    }
    return uint16_t(StreamOn() | 1);
}

// GrabFrame converts only the 8- and 16-bit formats. The deeper ones are reported here but make it
// return 1.
int32_t PravenkaCamera::GetBitsPerPixel() {
    switch (Settings().PixelFormat) {
        case 0: return 8;
        case 1: return 16;
        case 2: return 24;
        case 6: return 32;
        case 7: return 48;
        default: return 0;
    }
}

uint16_t PravenkaCamera::SetSubsampling(int16_t x, int16_t y) {
    const uint16_t off = StreamOff();
    {
        std::lock_guard<std::mutex> guard(settingsLock_);
        settings_.XFactor = uint16_t(x);
        settings_.YFactor = uint16_t(y);
    }
    return uint16_t(off | StreamOn());
}

// Both share the one pair of factors in the settings record, so setting either replaces the other,
// and setting both to 2 reduces the frame once, not twice.
uint16_t PravenkaCamera::SetBinning(int16_t x, int16_t y) { return SetSubsampling(x, y); }

uint16_t PravenkaCamera::SetTriggerDelay(uint32_t microseconds) {
    StreamOff();
    std::lock_guard<std::mutex> guard(settingsLock_);
    // Whole milliseconds only: 2,500 is stored as 2 ms and read back as 2,000, and a value below
    // 1,000 becomes 0.
    settings_.TriggerDelayMs = float(microseconds / 1000);
    return 0;
}

uint32_t PravenkaCamera::GetTriggerDelay() { return uint32_t(Settings().TriggerDelayMs) * 1000u; }

uint16_t PravenkaCamera::SetTriggerMode(int16_t mode) {
    // Only the asynchronous mode uses the hardware trigger flag of the settings record. A change
    // between two other modes is therefore just stored, without interrupting the stream.
    if (triggerMode_.load() == FG_TIMING_ASYNC || mode == FG_TIMING_ASYNC) {
        StreamOff();
        {
            std::lock_guard<std::mutex> guard(settingsLock_);
            settings_.HardwareTrigger = mode == FG_TIMING_ASYNC ? 1 : 0;
        }
        StreamOn();
    }
    triggerMode_.store(mode);
    return 0;
}

// The settings record takes precedence: while its hardware trigger is on, the mode is reported as
// asynchronous whatever triggerMode_ holds.
int16_t PravenkaCamera::GetTriggerMode() { return Settings().HardwareTrigger ? int16_t(FG_TIMING_ASYNC) : triggerMode_.load(); }

uint16_t PravenkaCamera::SetTriggerPolarity(int32_t polarity) {
    StreamOff();
    if (polarity != 0 && triggerPolarity_ != 0) return 0;
    triggerPolarity_ = polarity;
    if (polarity != 0) {
        ResetAndTest();
        return 0;
    }
    if (handle_ == 0) return 1;
    return api_->SetProperty(handle_, 110, 1.0f, 0x10000000u) != 0 ? 0 : 1;
}

uint16_t PravenkaCamera::ResetAndTest() {
    if (handle_ == 0 || api_->CameraReset(handle_) == 0) return FG_CAMERA_FAILED;
    const SnapshotSettings s = Settings();
    // Sized from the full width and height at two bytes a sample, without the reduction factors,
    // which leaves room for an 8- or 16-bit snapshot at any reduction.
    std::vector<uint8_t> scratch(size_t(s.Width) * size_t(s.Height) * 2);
    return api_->TakeSnapshot(handle_, &s, scratch.data()) != 0 ? 0 : FG_CAMERA_FAILED;
}

int32_t PravenkaCamera::IsPresent() {
    if (!present_ || handle_ == 0) return 0;
    uint32_t id = 0;
    // present_ only records that opening succeeded, so the camera is asked for its id again on
    // each call; an id of 0 counts as absent.
    return api_->GetCameraId(handle_, &id) != 0 && id != 0 ? 1 : 0;
}

uint16_t PravenkaCamera::SelectOutput(int32_t output) {
    return handle_ != 0 && api_->GpoSelect(handle_, uint32_t(output)) != 0 ? 0 : 1;
}

uint16_t PravenkaCamera::WriteOutput(int32_t value) {
    return handle_ != 0 && api_->GpioWrite(handle_, uint32_t(value)) != 0 ? 0 : 1;
}

uint16_t PravenkaCamera::GetAnalogSettings(AnalogSettings* record) {
    if (!record) return FG_CAMERA_FAILED;
    static_assert(sizeof(AnalogSettings) == sizeof analog_);
    // Copies the values that Initialize stored, without asking the camera. The assertion keeps the
    // record and the array from drifting apart in size.
    std::memcpy(record, analog_, sizeof analog_);
    return 0;
}

uint16_t PravenkaCamera::TakeFrame(void* buffer) {
    // No length is passed on, so the caller's buffer must hold a whole frame of the current
    // settings.
    return handle_ != 0 && buffer && api_->TakeFastFrame(handle_, buffer) != 0 ? 0 : 1;
}

uint16_t PravenkaCamera::FullFilterWidth() {
    uint8_t width = 0;
    ReadByte(kFilterWidthByte, &width);
    // A width stored in the camera wins over the ini key, which is read only when the byte is 0 or
    // unreadable.
    if (width != 0) return width;
    const int32_t key = ReadModelSettingNumber("Zentacam-QX-UV", "FilterWidth");
    return key > 0 ? uint16_t(key) : 0;
}

// The order of the steps matters. The model comes first because it selects the defaults, the
// section names and the register handling. The stored gain follows the defaults, which would
// otherwise overwrite it, and the settings must be complete when step 9 hands them to the API. The
// returned status depends on the correction curves of step 11 alone; failures in earlier steps are
// not reported.
uint16_t PravenkaCamera::Initialize(const std::string& folder) {
    folder_ = folder;
    // 1. Fast frames off; the model.
    if (handle_ != 0) api_->DisableFastFrames(handle_);
    const int32_t model = GetModelCode();
    model_.store(model);
    modelCode_ = model;
    const bool family1280 = Is1280Family(model);

    // 2. Model defaults.
    {
        std::lock_guard<std::mutex> guard(settingsLock_);
        settings_.ExposureMs = family1280 ? 10.0f : 5.0f;
        settings_.Gain = family1280 ? 2.0f : 4.0f;
        settings_.Width = family1280 ? 1280 : 1392;
        settings_.Height = family1280 ? 1024 : 1040;
    }
    optimalExposureLow_ = optimalExposureHigh_ = family1280 ? 10000 : 5000;
    hotPixelThreshold_ = family1280 ? 4800 : 480;

    // 3. The stored default gain of the later models.
    if (model > 170) {
        uint8_t gain = 0;
        ReadByte(kGainByte, &gain);
        std::lock_guard<std::mutex> guard(settingsLock_);
        settings_.Gain = float(gain);
    }

    // 4. The serial, always 8 characters.
    char serial[8] = {};
    serialKnown_ = handle_ != 0 && api_->PermanentBufferRead(handle_, serial, kSerialOffset, 8) != 0;
    if (!serialKnown_) std::memset(serial, 0, sizeof serial);
    // The explicit length keeps zero bytes, so the string has 8 characters even when the stored
    // serial is shorter.
    serial_.assign(serial, 8);

    // 5. The map name.
    VexamVersion version{};
    mapName_ = handle_ != 0 && api_->QueryVersion(handle_, &version) != 0 ? std::to_string(version.Words[4]) : "-1";

    // 6. Smoothing and hot pixels of the UV models.
    const std::string section = IsUvModel(model) ? "Zentacam-QX-UV" : "Zentacam-QX";
    if (IsUvModel(model)) {
        const uint16_t width = FullFilterWidth();
        std::string typeText;
        int32_t type = SmoothingFilter::kTriangle;
        if (ReadModelSettingText(section, "FilterType", typeText, 20) == 0) {
            // An unrecognised text selects no filter, whereas a text that could not be read leaves
            // the triangle chosen above.
            type = typeText == "Triangle"     ? SmoothingFilter::kTriangle
                   : typeText == "PowerOfTwo" ? SmoothingFilter::kPowerOfTwo
                                              : SmoothingFilter::kNone;
        }
        const int32_t spacing = ReadModelSettingNumber(section, "FilterSpacing");
        smoothing_.Configure(type, width, spacing);
        const int32_t threshold = ReadModelSettingNumber(section, "HotPixelThreshold");
        // A negative number is taken as no setting and keeps the model default. The enable key is
        // looked at afterwards, so a 0 there overrides any threshold with -1.
        if (threshold >= 0) hotPixelThreshold_ = threshold;
        if (ReadModelSettingNumber(section, "HotPixelFilterEnable") == 0) hotPixelThreshold_ = -1;
    }

    // 7. The per-camera section, else the model section of ovtwin.ini.
    if (LoadCameraSection(folder, "camera.ini", "") != 0) LoadCameraSection(folder, "ovtwin.ini", section);

    // 8. The analogue values of the 1392 family.
    if (!family1280 && handle_ != 0) {
        // Each pair is a slot of analog_ and the property read into it. Slots 0 and 1 are not
        // filled for this family, and a failed read leaves its slot as it was.
        const int32_t ids[5][2] = {{6, 86}, {4, 41}, {2, 43}, {3, 44}, {5, 42}};
        for (const auto& [slot, id] : ids) {
            float value = 0;
            uint32_t flags = 0;
            if (api_->GetProperty(handle_, id, &value, &flags) != 0) analog_[slot] = value;
        }
        api_->SetProperty(handle_, 106, 0.0f, 0x80000000u);
    }

    // 9. Fast frames on (its result is not looked at).
    if (handle_ != 0) {
        const SnapshotSettings s = Settings();
        size_t capacity = 0;
        FastFrameTarget(&capacity);
        // The same fit test as in EnableStream, since this call goes to the API directly. The full
        // 16-bit frame of either family exactly fills its buffer.
        if (FrameBytesOf(s) <= capacity) api_->EnableFastFrames(handle_, &s);
    }

    // 10. The analogue bytes of the 1280 family.
    if (family1280 && handle_ != 0) {
        uint8_t b9 = 0, b10 = 0;
        ReadByte(kAnalogRegister9, &b9);
        ReadByte(kAnalogRegister10, &b10);
        // The slots are crossed: byte 0 goes to register 9 and slot 1, byte 1 to register 10 and
        // slot 0.
        analog_[1] = float(b9);
        analog_[0] = float(b10);
        const uint32_t v9 = b9, v10 = b10;
        api_->WriteRegister(handle_, 9, 1, &v9);
        api_->WriteRegister(handle_, 10, 1, &v10);
    }

    // 11. The correction curves.
    uint8_t flag = 0xFF;
    // Offset 16 is also where the first curve begins, so the test passes only if the low byte of
    // that curve's first number is 0. Otherwise both correction tables stay as they were.
    if (!ReadByte(kCurvesFlag, &flag) || flag != 0) return FG_CAMERA_FAILED;
    uint8_t curves[2][kCurveBytes] = {};
    const bool first = api_->PermanentBufferRead(handle_, curves[0], kCurve1, kCurveBytes) != 0;
    const bool second = api_->PermanentBufferRead(handle_, curves[1], kCurve2, kCurveBytes) != 0;
    CorrectionPoint points[2][32];
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 32; ++i) {
            const uint8_t* p = curves[k] + 4 * i;
            // A point is two 16-bit numbers, low byte first, so the 128 bytes of a curve make 32
            // points. The bytes 0x10, 0x27 give 0x2710 = 10,000.
            points[k][i] = {uint16_t(p[0] | p[1] << 8), uint16_t(p[2] | p[3] << 8)};
        }
    BuildCorrectionTable(points[0], correctionTable1_.data(), 64, 1024);
    BuildCorrectionTable(points[1], correctionTable2_.data(), 64, 1024);
    return first && second ? 0 : FG_CAMERA_FAILED;
}

// Mode 0 is the full frame with 16-bit samples, mode 1 the half frame with 16-bit samples and mode
// 2 the half frame with 8-bit samples. Another mode changes none of the camera settings and
// returns a failure, though the base class is still told of it.
uint16_t PravenkaCamera::SetResolution(int32_t mode) {
    resolutionMode_ = mode;
    const int32_t model = model_.load();
    const bool uv = IsUvModel(model);
    const uint16_t full = uv && smoothing_.Width() != 0 ? FullFilterWidth() : 0;
    // Goes back to the full-resolution width first, so that a narrower filter left by an earlier
    // mode 1 does not carry over. A filter whose width is 0 stays off.
    if (uv && smoothing_.Width() != 0) smoothing_.Configure(SmoothingFilter::kTriangle, full, 1);
    uint16_t status = 0;
    if (mode >= 0 && mode <= 2) {
        const bool family1280 = Is1280Family(model);
        const int16_t factor = mode == 0 ? 1 : 2;
        status |= SetPixelFormat(mode == 2 ? 0 : 1);
        status |= SetBinning(factor, factor);
        status |= SetSubsampling(factor, factor);
        status |= SetGain(family1280 ? 2.0f : (mode == 0 ? 4.0f : 1.0f));
        if (mode == 1 && uv && smoothing_.Width() != 0) {
            const int32_t half = ReadModelSettingNumber("Zentacam-QX-UV", "HalfResFilterWidth");
            // Without a usable key the width is derived from the full one: 7 gives 7 / 2 + 1 = 4.
            smoothing_.Configure(SmoothingFilter::kTriangle, half >= 0 ? uint16_t(half) : uint16_t(full / 2 + 1), 1);
        }
    } else {
        status = FG_CAMERA_FAILED;
    }
    return uint16_t(status | CameraDevice::SetResolution(mode));
}

uint16_t PravenkaCamera::GrabFrame(uint16_t* workingFrame) {
    if (handle_ == 0 || !workingFrame) return 1;
    const int32_t model = model_.load();
    const bool family1280 = Is1280Family(model);
    // Each flag is loaded once, so that one frame keeps the same row order and correction
    // throughout even if another thread changes them meanwhile.
    const int32_t flip = flipY_.load(), apply = applyCorrection_.load();
    const bool flagsKnown = (flip == 0 || flip == 1) && (apply == 0 || apply == 1);
    const int bits = GetBitsPerPixel();
    const int mode = resolutionMode_;
    const bool half = mode == 1 || mode == 2;
    // A full frame of 16-bit samples from the 1280 family has the working
    // frame's size and rows: it is taken into the working frame and
    // converted there (a frame that is not taken leaves it as it was).
    const bool inPlace = flagsKnown && family1280 && bits == 16 && !half;
    size_t capacity = 0;
    uint8_t* target = inPlace ? reinterpret_cast<uint8_t*>(workingFrame) : FastFrameTarget(&capacity);
    if (api_->TakeFastFrame(handle_, target) == 0) return 1;

    // These tests follow the take, so a frame is used up even when it cannot be converted. The
    // working frame is still untouched then, as taking in place requires known flags and 16 bits.
    if (!flagsKnown) return 1;
    if (bits == 8 && !half) return 1;
    if (bits != 8 && bits != 16) return 1;
    const size_t sampleBytes = bits == 8 ? 1 : 2;

    // The window of the delivered frame (the larger sensors are cropped in
    // place rather than copied).
    FrameView view{target, (half ? size_t(kHalfWidth) : size_t(kWorkFrameWidth)) * sampleBytes,
                   IsLowByteFirst(model) && bits == 16};
    if (!family1280) {
        // Centres the window: (1040 - 1024) / 2 = 8 rows and (1392 - 1280) / 2 = 56 columns, or
        // half of each for the 696 x 520 frame. With 16-bit samples the full window starts at byte
        // 8 x 2784 + 112 = 22,384.
        const int top = half ? 4 : 8, left = half ? 28 : 56;
        const size_t rowBytes = (half ? 696u : 1392u) * sampleBytes;
        view.base = target + size_t(top) * rowBytes + size_t(left) * sampleBytes;
        view.stride = rowBytes;
    }
    // Indexed directly with samples of up to 65,535, so the table must have 65,536 entries.
    const uint16_t* table = correctionTable1_.data();
    // With flip 0 the rows are turned over: camera row 0 of a half frame goes to row 511, which
    // fills working rows 1022 and 1023. With flip 1 the order is kept.
    auto destRow = [&](int r, int rows) { return flip ? r : rows - 1 - r; };

    if (bits == 8) {
        uint16_t values[kHalfWidth];
        for (int r = 0; r < kHalfHeight; ++r) {
            const uint8_t* p = view.Row(r);
            if (apply)
                for (int c = 0; c < kHalfWidth; ++c) values[c] = table[size_t(p[c]) << 8];
            else
                for (int c = 0; c < kHalfWidth; ++c) values[c] = uint16_t(p[c] << 8);
            FillBlockRow(values, workingFrame + size_t(2 * destRow(r, kHalfHeight)) * kWorkFrameWidth);
        }
        return 0;
    }
    if (half) {
        // Values of the half frame in machine order, smoothed for the models
        // that have a filter.
        uint16_t* values = scratch_.data();
        for (int r = 0; r < kHalfHeight; ++r) RowValues(view, r, kHalfWidth, values + size_t(r) * kHalfWidth);
        if (model >= 186 && smoothing_.Width() != 0) {
            // frame_ may be the buffer this frame was taken into, but its rows are already in
            // scratch_ by now, so it can be reused. The filter gets separate source and result
            // buffers, so smoothed values are not read back as input.
            uint16_t* smoothed = frame_.data();
            std::copy(values, values + size_t(kHalfWidth) * kHalfHeight, smoothed);
            smoothing_.SetSource(values, kHalfWidth, kHalfHeight);
            smoothing_.Apply(smoothed, kHalfWidth, kHalfHeight);
            values = smoothed;
        }
        uint16_t corrected[kHalfWidth];
        for (int r = 0; r < kHalfHeight; ++r) {
            const uint16_t* in = values + size_t(r) * kHalfWidth;
            if (apply)
                for (int c = 0; c < kHalfWidth; ++c) corrected[c] = table[in[c]];
            else
                std::copy(in, in + kHalfWidth, corrected);
            FillBlockRow(corrected, workingFrame + size_t(2 * destRow(r, kHalfHeight)) * kWorkFrameWidth);
        }
        return 0;
    }

    // Full resolution: three rows in machine order at a time for the
    // hot-pixel test, then the correction, into the row of the row order.
    const int W = kWorkFrameWidth, H = kWorkFrameHeight;
    const int32_t threshold = hotPixelThreshold_;
    const uint16_t* correction = apply ? table : nullptr;
    // Camera row r from the ring holding rows r - 1, r and r + 1 (each row
    // at r % 3).
    auto convert = [&](uint16_t* const* ring, int r, uint16_t* out) {
        // Adding 2 instead of subtracting 1 keeps the index from going negative. For r = 4, row 3
        // lies in slot 0, row 4 in slot 1 and row 5 in slot 2.
        const uint16_t* above = r > 0 && r < H - 1 ? ring[(r + 2) % 3] : nullptr;
        const uint16_t* below = r + 1 < H ? ring[(r + 1) % 3] : nullptr;
        ReplaceHotPixelsAndCorrectRow(above, ring[r % 3], below, out, W, threshold, correction);
    };
    uint16_t* top[3] = {rows_.data(), rows_.data() + W, rows_.data() + 2 * W};
    if (inPlace && !flip) {
        // The rows are turned over in place: one walk from the top writes
        // the bottom rows while one from the bottom writes the top rows,
        // each reading its rows before either writes over them.
        static_assert(kWorkFrameHeight % 2 == 0, "the two walks meet between two rows");
        uint16_t* bottom[3] = {rows_.data() + 3 * W, rows_.data() + 4 * W, rows_.data() + 5 * W};
        RowValues(view, 0, W, top[0]);
        RowValues(view, H - 1, W, bottom[(H - 1) % 3]);
        for (int i = 0; i < H / 2; ++i) {
            // Both reads must come before both writes. In the last step, i = 511, rows 512 and 511
            // are read and then overwritten; the step before wrote only rows 513 and 510.
            RowValues(view, i + 1, W, top[(i + 1) % 3]);
            RowValues(view, H - 2 - i, W, bottom[(H - 2 - i) % 3]);
            convert(top, i, workingFrame + size_t(H - 1 - i) * W);
            convert(bottom, H - 1 - i, workingFrame + size_t(i) * W);
        }
    } else {
        // In place in the same order, row r is written once rows r - 1 to
        // r + 1 are read and before row r + 2 is.
        RowValues(view, 0, W, top[0]);
        if (H > 1) RowValues(view, 1, W, top[1]);
        for (int r = 0; r < H; ++r) {
            convert(top, r, workingFrame + size_t(destRow(r, H)) * W);
            // Row r + 2 takes the slot of row r - 1, which is no longer needed once row r has been
            // converted.
            if (r + 2 < H) RowValues(view, r + 2, W, top[(r + 2) % 3]);
        }
    }
    if (model >= 186 && smoothing_.Width() != 0) {
        // The filter reads from a copy because its result goes back into the working frame. Here
        // it runs after the correction, whereas a half frame is smoothed before it.
        std::copy(workingFrame, workingFrame + kWorkFrameSamples, scratch_.data());
        smoothing_.SetSource(scratch_.data(), uint16_t(W), uint16_t(H));
        smoothing_.Apply(workingFrame, uint16_t(W), uint16_t(H));
    }
    return 0;
}

}  // namespace ksfg
