/*
 * Supplies the default answers of a camera and the settings and correction code that the camera
 * kinds share. Operations that need hardware answer "not supported" or a marker such as -1 until a
 * derived class overrides them, while simple settings are just stored. Loading and saving go
 * through the virtual getters and setters, so an override sees each value on its way to or from
 * the file. The serial number names the camera's settings section, so it has to be set before a
 * load without a section name and before a save.
 */
#include "ksfg32/CameraDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ksfg32/IniValues.h"
#include "profile.h"

namespace ksfg {

// The order is part of the file format: index + 1 is the trigger mode, both when loading and when
// saving. Reordering the words would change the meaning of settings already stored.
const char* const kTriggerWords[6] = {"cw", "sync", "async", "auto", "oneshot", "gated"};

namespace {

// Settings values are read into buffers of 50 characters.
constexpr size_t kValueBuffer = 50;

std::string ReadValue(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view def) {
    return profile::GetString(file, section, key, def, kValueBuffer);
}

// Both names are lowered before the comparison, so a key written as "exposuretime" also counts as
// present.
bool HasKey(const std::string& file, std::string_view section, std::string_view key) {
    const std::string wanted = ToLower(key);
    for (const std::string& k : profile::SectionKeys(file, section)) {
        if (ToLower(k) == wanted) return true;
    }
    return false;
}

}  // namespace

// Both tables get their full length here, which CopyCorrectionTables relies on when it copies a
// fixed number of entries. They hold zeros until something fills them.
CameraDevice::CameraDevice(int16_t sensorWidth, int16_t sensorHeight)
    : sensorWidth_(sensorWidth),
      sensorHeight_(sensorHeight),
      folder_(UserDataFolder()),
      correctionTable1_(kCorrectionEntries, 0),
      correctionTable2_(kCorrectionEntries, 0) {}

CameraDevice::~CameraDevice() = default;

bool CameraDevice::IsInfrared() { return false; }
uint16_t CameraDevice::Initialize(const std::string&) { return 0; }

// A serial of more than 8 characters is refused and the previous one stays in force.
uint16_t CameraDevice::SetSerial(std::string_view serial) {
    if (serial.size() > 8) return FG_CAMERA_FAILED;
    serial_ = std::string(serial);
    return 0;
}

int32_t CameraDevice::GetModelCode() { return modelCode_; }
std::string CameraDevice::GetModelName() { return {}; }
uint16_t CameraDevice::SelectOutput(int32_t) { return FG_NOT_SUPPORTED; }
uint16_t CameraDevice::WriteOutput(int32_t) { return FG_NOT_SUPPORTED; }
uint16_t CameraDevice::EnableStream(int32_t) { return FG_NOT_SUPPORTED; }
int32_t CameraDevice::GetTriggerPolarity() { return triggerPolarity_; }

uint16_t CameraDevice::SetTriggerPolarity(int32_t polarity) {
    triggerPolarity_ = polarity;
    return 0;
}

uint32_t CameraDevice::GetTriggerDelay() { return 0; }
uint16_t CameraDevice::SetTriggerDelay(uint32_t) { return FG_NOT_SUPPORTED; }
int32_t CameraDevice::GetBitsPerPixel() { return -1; }
int32_t CameraDevice::GetMaxBits() { return -1; }
uint16_t CameraDevice::SetPixelFormat(int32_t) { return FG_NOT_SUPPORTED; }
uint32_t CameraDevice::GetExposure() { return 0xFFFFFFFFu; }
uint16_t CameraDevice::SetGain(float) { return FG_NOT_SUPPORTED; }
float CameraDevice::GetGain() { return -1.0f; }
uint16_t CameraDevice::SetExposure(uint32_t) { return FG_NOT_SUPPORTED; }
uint16_t CameraDevice::SetSubsampling(int16_t, int16_t) { return FG_NOT_SUPPORTED; }
uint16_t CameraDevice::SetBinning(int16_t, int16_t) { return FG_NOT_SUPPORTED; }
uint16_t CameraDevice::ResetAndTest() { return FG_NOT_SUPPORTED; }
uint16_t CameraDevice::TakeFrame(void*) { return FG_NOT_SUPPORTED; }
uint16_t CameraDevice::GetAnalogSettings(AnalogSettings*) { return FG_NOT_SUPPORTED; }
uint16_t CameraDevice::GrabFrame(uint16_t*) { return FG_NOT_SUPPORTED; }
int32_t CameraDevice::GetWidth() { return -1; }
int32_t CameraDevice::GetHeight() { return -1; }
int32_t CameraDevice::IsPresent() { return present_; }

uint16_t CameraDevice::SetResolution(int32_t mode) {
    resolution_.store(mode);
    return 0;
}

int16_t CameraDevice::GetTriggerMode() { return triggerMode_.load(); }

uint16_t CameraDevice::SetTriggerMode(int16_t mode) {
    triggerMode_.store(mode);
    return 0;
}

int32_t CameraDevice::GetAutoTrigLevel() { return autoTrigLevel_; }

uint16_t CameraDevice::SetAutoTrigLevel(int32_t level) {
    autoTrigLevel_ = level;
    return 0;
}

uint16_t CameraDevice::SetIntervalKind(int16_t kind) {
    intervalKind_ = kind;
    return 0;
}

int16_t CameraDevice::GetIntervalKind() { return intervalKind_; }

// Both limits count as optimal. With the base class's own answers the result is 0, because the
// exposure marker 0xFFFFFFFF lies above the initial upper limit of 0.
int32_t CameraDevice::IsExposureOptimal() {
    const uint32_t exposure = GetExposure();
    return (optimalExposureLow_ <= exposure && exposure <= optimalExposureHigh_) ? 1 : 0;
}

// Each value is read and applied in turn, and a missing one does not stop the rest. The status
// keeps only the last event: a warning from a later key replaces the result of SetExposure, and
// the results of the other setters are not reported.
uint16_t CameraDevice::LoadCameraSection(const std::string& folder, std::string_view fileName,
                                         std::string_view section) {
    const std::string file = JoinPath(folder, fileName);
    const std::string sectionName = section.empty() ? "MarquellSN_" + serial_ : std::string(section);
    uint16_t status = 0;

    std::string value = ReadValue(file, sectionName, "ExposureTime", "");
    if (!value.empty()) {
        status = SetExposure(static_cast<uint32_t>(ParseLeadingInt(value)));
    } else {
        status = FG_INIT_WARNING;
    }

    value = ReadValue(file, sectionName, "Gain", "");
    if (!value.empty()) {
        SetGain(static_cast<float>(ParseLeadingNumber(value)));
    } else {
        status = FG_INIT_WARNING;
    }

    // A missing key falls back to "cw", so the warning below needs an empty value. A word outside
    // the list leaves the trigger mode unchanged and raises no warning.
    value = ReadValue(file, sectionName, "Trigger", "cw");
    if (!value.empty()) {
        const std::string word = ToLower(value);
        for (int i = 0; i < 6; ++i) {
            if (word == kTriggerWords[i]) {
                // "async" is at index 2 and so becomes mode 3.
                SetTriggerMode(static_cast<int16_t>(i + 1));
                break;
            }
        }
    } else {
        status = FG_INIT_WARNING;
    }

    // From here on the camera's present value is the default, so a missing key writes back what is
    // already set.
    value = ReadValue(file, sectionName, "AutoTrigLevel", std::to_string(GetAutoTrigLevel()));
    if (!value.empty()) {
        SetAutoTrigLevel(static_cast<int32_t>(ParseLeadingInt(value)));
    } else {
        status = FG_INIT_WARNING;
    }

    value = ReadValue(file, sectionName, "TrigPolarity", std::to_string(GetTriggerPolarity()));
    if (!value.empty()) {
        // Any non-zero number is reduced to 1, so the camera is only ever given 0 or 1 from the
        // file.
        SetTriggerPolarity(ParseLeadingInt(value) != 0 ? 1 : 0);
    } else {
        status = FG_INIT_WARNING;
    }

    value = ReadValue(file, sectionName, "TrigDelay", std::to_string(GetTriggerDelay()));
    if (!value.empty()) {
        SetTriggerDelay(static_cast<uint32_t>(ParseLeadingInt(value)));
    } else {
        status = FG_INIT_WARNING;
    }

    value = ReadValue(file, sectionName, "FlipY", std::to_string(GetFlipY()));
    SetFlipY(static_cast<int32_t>(ParseLeadingInt(value)));
    return status;
}

// Writes the values that LoadCameraSection reads, under the same keys. The camera must still be
// alive and able to answer its getters.
uint16_t CameraDevice::SaveCameraSection(const std::string& folder, const std::string& fileName) {
    const std::string file = JoinPath(folder, fileName);
    const std::string section = "MarquellSN_" + serial_;
    // A section without an exposure entry is dropped first, so its leftover keys do not mix with
    // the ones written now.
    if (!HasKey(file, section, "ExposureTime")) profile::DeleteSection(file, section);

    bool ok = profile::WriteString(file, section, "ExposureTime", std::to_string(GetExposure()));
    // The whole part of the gain; a gain beyond the 64-bit range is written
    // as the nearest end of it (a conversion would be undefined there).
    const double gain = std::trunc(double(GetGain()));
    // Stays 0 when the gain is infinite or not a number. A gain of 2.75 is saved as 2, so the
    // fraction is lost on the next load.
    long long gainWhole = 0;
    if (std::isfinite(gain)) {
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        // The comparison includes the limit itself, because 2^63 is one more than the largest
        // 64-bit signed value.
        gainWhole = gain >= kLimit    ? std::numeric_limits<long long>::max()
                    : gain <= -kLimit ? std::numeric_limits<long long>::min()
                                      : static_cast<long long>(gain);
    }
    // The write stands before "&& ok" so that it still runs after an earlier failure; the other
    // way round, one failed key would skip all later ones.
    ok = profile::WriteString(file, section, "Gain", std::to_string(gainWhole)) && ok;
    const int16_t mode = GetTriggerMode();
    // A mode outside 1 to 6 has no word and would index past the list. The key is then left
    // unwritten and the save reports a failure, but the remaining keys are still written.
    if (mode >= 1 && mode <= 6) {
        ok = profile::WriteString(file, section, "Trigger", kTriggerWords[mode - 1]) && ok;
    } else {
        ok = false;
    }
    ok = profile::WriteString(file, section, "AutoTrigLevel", std::to_string(GetAutoTrigLevel())) && ok;
    ok = profile::WriteString(file, section, "TrigPolarity", std::to_string(GetTriggerPolarity())) && ok;
    ok = profile::WriteString(file, section, "TrigDelay", std::to_string(GetTriggerDelay())) && ok;
    profile::WriteString(file, section, "FlipY", std::to_string(GetFlipY()));
    return ok ? 0 : FG_CAMERA_FAILED;
}

// Each segment starts at scale * X with the value scale * Y and rises by the slope of the unscaled
// points. With scale 4 and the points (0,10) and (100,60) the slope is 0.5, so entry 20 becomes 20
// * 0.5 + 40 = 50. The X values should ascend: a segment running backwards writes nothing, and
// entries below the first point keep their old content.
int CameraDevice::BuildCorrectionTable(const CorrectionPoint* points, uint16_t* table, int32_t scale, int32_t count) {
    // The product is formed in 64 bits so it cannot overflow, then capped at the table's length.
    const int64_t end = std::min<int64_t>(int64_t(scale) * count, kCorrectionEntries);
    auto fill = [&](int64_t from, int64_t to, int64_t base, float slope, int64_t baseValue) {
        for (int64_t j = std::max<int64_t>(from, 0); j < to && j < end; ++j) {
            const float v = static_cast<float>(j - base) * slope + static_cast<float>(baseValue);
            // Steep segments from the camera's points reach past 32 bits;
            // the low 16 bits of the truncated value are kept.
            table[j] = static_cast<uint16_t>(static_cast<int64_t>(v));
        }
    };
    float slope = 0.0f;
    // Used when no point reaches the end of the range; the loop reads up to points[30], so that
    // entry must exist.
    int k = 30;
    for (int i = 0; i < 30; ++i) {
        if (points[i].X >= count - 1) {
            k = i;
            break;
        }
        const int32_t dx = int32_t(points[i + 1].X) - points[i].X;
        const int32_t dy = int32_t(points[i + 1].Y) - points[i].Y;
        // Two points with the same X give an empty segment; the zero slope avoids a division by
        // zero.
        slope = dx == 0 ? 0.0f : static_cast<float>(dy) / static_cast<float>(dx);
        const int64_t from = int64_t(scale) * points[i].X;
        fill(from, int64_t(scale) * points[i + 1].X, from, slope, int64_t(scale) * points[i].Y);
    }
    if (k == 0) slope = 0.0f;
    const int64_t from = int64_t(scale) * points[k].X;
    // The last slope is carried on to the end. With scale 4, count 256 and a final point at X 255,
    // the segments stop before entry 1020 and this call fills 1020 to 1023.
    fill(from, end, from, slope, int64_t(scale) * points[k].Y);
    return 1;
}

uint16_t CameraDevice::CopyCorrectionTables(uint16_t* table1, uint16_t* table2) const {
    if (!table1 || !table2) return 1;
    std::memcpy(table1, correctionTable1_.data(), kCorrectionEntries * sizeof(uint16_t));
    std::memcpy(table2, correctionTable2_.data(), kCorrectionEntries * sizeof(uint16_t));
    return 0;
}

// A stored 0 and a missing key give the same answer, so callers cannot tell them apart.
int32_t CameraDevice::ReadIniNumber(const std::string& folder, std::string_view fileName, std::string_view section,
                                    std::string_view key) {
    const std::string value = ReadValue(JoinPath(folder, fileName), section, key, "");
    return value.empty() ? 0 : static_cast<int32_t>(ParseLeadingInt(value));
}

uint16_t CameraDevice::ReadModelSettingText(std::string_view section, std::string_view key, std::string& out,
                                            size_t size) {
    const std::string value = ReadValue(JoinPath(folder_, "ovtwin.ini"), section, key, "");
    if (value.empty()) return FG_INIT_WARNING;
    // One character is held back as for a terminator: size 10 gives at most 9 characters, and size
    // 0 gives an empty text with status 0. When the key is missing, out is left untouched.
    out = value.substr(0, size > 0 ? size - 1 : 0);
    return 0;
}

int32_t CameraDevice::ReadModelSettingNumber(std::string_view section, std::string_view key) {
    const std::string value = ReadValue(JoinPath(folder_, "ovtwin.ini"), section, key, "");
    return value.empty() ? -1 : static_cast<int32_t>(ParseLeadingInt(value));
}

}  // namespace ksfg
