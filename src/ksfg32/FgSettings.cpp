// Geometry, resolution and the library's settings sections: [FG Config],
// [FG Channel0], [Camera] of the local settings file and [FG Hardware] of the
// environment file.
#include <string>

#include "ksfg32/FrameGrabber.h"
#include "ksfg32/IniValues.h"
#include "profile.h"

namespace ksfg {

namespace {

constexpr const char* kConfigSection = "FG Config";
constexpr size_t kConfigBuffer = 50;
constexpr size_t kCameraBuffer = 80;

// The order of these lists is part of the format. A word's position is the stored number for
// alignment and resolution, and position plus one is the bit field in ModeWord for interval and
// video, so reordering a list changes what existing settings mean.
constexpr const char* kFieldAlignWords[4] = {"auto", "next", "even", "odd"};
constexpr const char* kResolutionWords[3] = {"half", "full", "frame"};
constexpr const char* kIntervalWords[4] = {"continuous", "timeinterval", "pulsecount", "keypress"};
constexpr const char* kVideoWords[3] = {"rs170", "ccir", "digital"};

// Position of a lower-cased word in a list, or -1.
template <size_t N>
int WordIndex(const char* const (&words)[N], const std::string& value) {
    // Only the value is folded to lower case, so the list words must be lower case already to
    // match.
    const std::string word = ToLower(value);
    for (size_t i = 0; i < N; ++i) {
        if (word == words[i]) return static_cast<int>(i);
    }
    return -1;
}

std::string ChannelSection(int32_t channel) { return "FG Channel" + std::to_string(channel); }

// A pair "width,height"; both numbers are required.
GeometryRow ParsePair(const std::string& value) {
    const size_t comma = value.find(',');
    // Text without a comma, such as the "0" used for a missing camera key, gives a default row;
    // "1280,1024" gives 1280 and 1024.
    if (comma == std::string::npos) return {};
    return {static_cast<int32_t>(ParseLeadingInt(std::string_view(value).substr(0, comma))),
            static_cast<int32_t>(ParseLeadingInt(std::string_view(value).substr(comma + 1)))};
}

// The current value goes in as the default for the key. The result is cut to 16 bits, so 70000
// would come back as 4464.
int16_t ReadInt16(const std::string& file, const std::string& section, const char* key, int32_t current) {
    return static_cast<int16_t>(profile::GetInt(file, section, key, current));
}

}  // namespace

bool FrameGrabber::ApplyVideoStandard(uint32_t standard) {
    // Decided by table rather than by standard: a non-digital standard still passes when its table
    // is the one already selected.
    const GeometryTable table = CaptureGeometry::TableOfStandard(standard);
    if (table != kTableDigital && table != geometry_.Table()) {
        // Only the digital standard is served; selecting an analogue one
        // ends the library's session cleanly instead of leaving it half open.
        Close();
        return false;
    }
    // The table is selected before the records are filled, since the second call takes no argument
    // and depends on that selection.
    geometry_.SelectTable(table);
    geometry_.ApplyTableToRecords();
    return true;
}

uint16_t FrameGrabber::ChangeResolution(int32_t resolution) {
    // Workers stop before the ring and geometry change under them. This happens ahead of the range
    // check, so even a refused resolution stops the workers, unlocks the buffers and resets the
    // counts.
    acquisition_.StopAllWorkers();
    // Must compare before SetResolution below, after which the two would be equal and old tags
    // would survive the change.
    if (resolution != geometry_.Resolution()) ring_.ClearTagsAndPosition();
    ring_.UnlockAllBuffers();
    if (resolution < 0 || resolution > 2) {
        ring_.ResetCounts();
        return FG_NOT_SUPPORTED;
    }
    geometry_.SetCurrentRoi(resolution);
    geometry_.SetResolution(resolution);
    const int row = CaptureGeometry::RowOfResolution(resolution);
    // Compared with the row still in force, so the preview line is cleared only when the row
    // really changes and must be tested before SetRow.
    if (row != geometry_.CurrentRowIndex()) previewLine_.fill(0);
    geometry_.SetRow(row);
    ring_.SetResolution(resolution);
    ring_.SetCurrent(0);
    geometry_.DeriveFieldSelect(config_.ModeWord & kFgTimingModeMask);
    ring_.ResetCounts();
    return 0;
}

void FrameGrabber::ReadCameraSection(const std::string& path) {
    auto read = [&](const char* key) {
        // With no path each key reads as "0", so the values below are overwritten rather than kept
        // from an earlier camera.
        return path.empty() ? std::string("0") : profile::GetString(path, "Camera", key, "0", kCameraBuffer);
    };
    auto& rows = geometry_.DigitalRows();
    rows[0] = ParsePair(read("DeviceImageSizeHalf"));
    rows[1] = ParsePair(read("DeviceImageSizeLowField"));
    rows[2] = ParsePair(read("DeviceImageSizeHighField"));
    rows[3] = ParsePair(read("DeviceImageSizeFrame"));
    cameraFrameRate_ = static_cast<int32_t>(ParseLeadingInt(read("FrameRate")));
    cameraTrigOutDivideBy_ = static_cast<int32_t>(ParseLeadingInt(read("TrigOutDivideBy")));
    cameraTrigOutDelay_ = static_cast<int32_t>(ParseLeadingInt(read("TrigOutDelay")));
    cameraTrigOutWidth_ = static_cast<int32_t>(ParseLeadingInt(read("TrigOutWidth")));
}

void FrameGrabber::ReadConfigSection(const std::string& path) {
    auto read = [&](const char* key, const char* def) {
        return profile::GetString(path, kConfigSection, key, def, kConfigBuffer);
    };
    // A word outside the list falls back to position 0, "auto".
    const int align = WordIndex(kFieldAlignWords, read("FieldAlign", "auto"));
    geometry_.SetFieldAlign(align < 0 ? 0 : align);
    const int resolution = WordIndex(kResolutionWords, read("Resolution", "full"));
    // An unknown word means 1, "full". The choice is only remembered here; ChangeResolution is
    // what puts a resolution into effect.
    configResolution_ = resolution < 0 ? 1 : resolution;

    const int interval = WordIndex(kIntervalWords, read("Interval", "continuous"));
    // The field holds position plus one: "timeinterval" is at position 1, so it becomes 2 << 4, or
    // 0x20. Clearing the mask first keeps the other fields of ModeWord intact.
    const uint32_t intervalBits = interval < 0 ? kFgIntervalContinuous : uint32_t(interval + 1) << 4;
    config_.ModeWord = (config_.ModeWord & ~kFgIntervalMask) | intervalBits;

    // The system needs the digital standard; a settings file without the key
    // must not select an analogue one.
    const std::string video = read("Video", "");
    uint32_t standard = kFgVideoDigital;
    if (!video.empty()) {
        const int index = WordIndex(kVideoWords, video);
        // A missing key keeps the digital default, but a word that is present and unknown selects
        // RS-170. "digital" is at position 2 and gives 3 << 12, or 0x3000.
        standard = index < 0 ? kFgVideoRs170 : uint32_t(index + 1) << 12;
    }
    config_.ModeWord = (config_.ModeWord & ~kFgVideoStandardMask) | standard;

    // The default is the present input number, shifted down to match the plain number in the file.
    const int32_t input = profile::GetInt(path, kConfigSection, "VideoInput",
                                          int32_t((config_.ModeWord & kFgVideoInputMask) >> 16));
    // Only the low four bits are kept, so 18 is stored as input 2 and cannot spill into
    // neighbouring bits.
    config_.ModeWord = (config_.ModeWord & ~kFgVideoInputMask) | ((uint32_t(input) & 0xF) << 16);
    config_.PulseCount = static_cast<uint16_t>(profile::GetInt(path, kConfigSection, "PulseCount", config_.PulseCount));
    config_.TimeInterval = profile::GetInt(path, kConfigSection, "TimeInterval", config_.TimeInterval);
    config_.Decimation = static_cast<uint16_t>(profile::GetInt(path, kConfigSection, "Decimation", config_.Decimation));
    config_.CameraNumber = ReadInt16(path, kConfigSection, "CameraNumber", config_.CameraNumber);
}

void FrameGrabber::WriteConfigSection(const std::string& path) {
    auto write = [&](const char* key, const std::string& value) {
        profile::WriteString(path, kConfigSection, key, value);
    };
    const int32_t align = geometry_.FieldAlign();
    if (align >= 0 && align <= 3) write("FieldAlign", kFieldAlignWords[align]);
    // A negative resolution in the geometry falls back to the one read from the settings, so
    // saving then keeps the file's choice.
    const int32_t resolution = geometry_.Resolution() >= 0 ? geometry_.Resolution() : configResolution_;
    if (resolution >= 0 && resolution <= 2) write("Resolution", kResolutionWords[resolution]);
    // Words are written only for the values the lists hold.
    const uint32_t interval = (config_.ModeWord & kFgIntervalMask) >> 4;
    // Takes back the one added on reading: 0x20 gives field 2, which is word 1, "timeinterval". A
    // field of 0 would index before the list, hence the lower bound.
    if (interval >= 1 && interval <= 4) write("Interval", kIntervalWords[interval - 1]);
    const uint32_t standard = (config_.ModeWord & kFgVideoStandardMask) >> 12;
    if (standard >= 1 && standard <= 3) write("Video", kVideoWords[standard - 1]);
    write("VideoInput", std::to_string((config_.ModeWord & kFgVideoInputMask) >> 16));
    write("PulseCount", std::to_string(config_.PulseCount));
    write("TimeInterval", std::to_string(config_.TimeInterval));
    write("Decimation", std::to_string(config_.Decimation));
    write("CameraNumber", std::to_string(config_.CameraNumber));
}

namespace {

// Ties a settings key to one member of one region record. Reading and writing both walk the same
// table, so a key added there is loaded and saved alike.
struct ChannelKey {
    const char* Key;
    int Resolution;  // record 0 half, 1 full, 2 frame
    int16_t CaptureRoi::*Field;
};

constexpr ChannelKey kChannelKeys[] = {
    {"HalfPanXMin", 0, &CaptureRoi::MinX},  {"HalfPanYMin", 0, &CaptureRoi::MinY},
    {"HalfPanXMax", 0, &CaptureRoi::MaxX},  {"HalfPanYMax", 0, &CaptureRoi::MaxY},
    {"FullPanXMin", 1, &CaptureRoi::MinX},  {"FullPanYMin", 1, &CaptureRoi::MinY},
    {"FullPanXMax", 1, &CaptureRoi::MaxX},  {"FullPanYMax", 1, &CaptureRoi::MaxY},
    {"FramePanXMin", 2, &CaptureRoi::MinX}, {"FramePanYMin", 2, &CaptureRoi::MinY},
    {"FramePanXMax", 2, &CaptureRoi::MaxX}, {"FramePanYMax", 2, &CaptureRoi::MaxY},
    {"HalfPanX", 0, &CaptureRoi::WinX},     {"HalfPanY", 0, &CaptureRoi::WinY},
    {"HalfDataX", 0, &CaptureRoi::WinWidth}, {"HalfDataY", 0, &CaptureRoi::WinHeight},
    {"FullPanX", 1, &CaptureRoi::WinX},     {"FullPanY", 1, &CaptureRoi::WinY},
    {"FullDataX", 1, &CaptureRoi::WinWidth}, {"FullDataY", 1, &CaptureRoi::WinHeight},
    {"FramePanX", 2, &CaptureRoi::WinX},    {"FramePanY", 2, &CaptureRoi::WinY},
    {"FrameDataX", 2, &CaptureRoi::WinWidth}, {"FrameDataY", 2, &CaptureRoi::WinHeight},
};

}  // namespace

void FrameGrabber::ReadChannelSection(const std::string& path) {
    const std::string section = ChannelSection(channel_);
    blackLevel_ = ReadInt16(path, section, "BlackLevel", blackLevel_);
    whiteLevel_ = ReadInt16(path, section, "WhiteLevel", whiteLevel_);
    // One key serves all three records: record 0 supplies the default, and the result is copied to
    // each so that they agree. The writer can therefore save record 0 alone.
    const int16_t fullArray = ReadInt16(path, section, "FullArray", geometry_.Roi(0).FullArray);
    for (int r = 0; r < 3; ++r) geometry_.Roi(r).FullArray = fullArray;
    for (const ChannelKey& k : kChannelKeys) {
        // The reference is both the default and the destination, so each key falls back to its own
        // field's current value.
        int16_t& field = geometry_.Roi(k.Resolution).*k.Field;
        field = ReadInt16(path, section, k.Key, field);
    }
}

void FrameGrabber::WriteChannelSection(const std::string& path) {
    const std::string section = ChannelSection(channel_);
    auto write = [&](const char* key, int32_t value) {
        profile::WriteString(path, section, key, std::to_string(value));
    };
    write("BlackLevel", blackLevel_);
    write("WhiteLevel", whiteLevel_);
    write("FullArray", geometry_.Roi(0).FullArray);
    for (const ChannelKey& k : kChannelKeys) write(k.Key, geometry_.Roi(k.Resolution).*k.Field);
}

void FrameGrabber::ReadTimingKeys(const std::string& path) {
    trigger_.DivideBy = static_cast<uint16_t>(profile::GetInt(path, kConfigSection, "DivideBy", trigger_.DivideBy));
    shutterEnable_ = ReadInt16(path, kConfigSection, "ShutterEnable", shutterEnable_);
    shutterRate_ = ReadInt16(path, kConfigSection, "ShutterRate", shutterRate_);
    // Has to follow the DivideBy read, because the file can bring in a zero; the 16-bit cast turns
    // 65536 into 0 as well.
    RaiseZeroDivider();
}

// These keys share the section used by WriteConfigSection but are written separately, so saving
// one group does not write the other.
void FrameGrabber::WriteTimingKeys(const std::string& path) {
    profile::WriteString(path, kConfigSection, "DivideBy", std::to_string(trigger_.DivideBy));
    profile::WriteString(path, kConfigSection, "ShutterEnable", std::to_string(shutterEnable_));
    profile::WriteString(path, kConfigSection, "ShutterRate", std::to_string(shutterRate_));
}

// The caller chooses the default here, unlike the other readers, which mostly offer the current
// member value; a previous virtualMode_ is therefore not carried over by itself.
void FrameGrabber::ReadHardwareSection(const std::string& path, int32_t def) {
    virtualMode_ = profile::GetInt(path, "FG Hardware", "VirtualMode", def);
}

void FrameGrabber::WriteHardwareSection(const std::string& path) {
    profile::WriteString(path, "FG Hardware", "VirtualMode", std::to_string(virtualMode_));
}

}  // namespace ksfg
