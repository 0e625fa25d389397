// The fgConfig commands: acquisition settings and the current camera.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "ksfg32/FrameGrabber.h"
#include "ksfg32/ModelTables.h"

namespace ksfg {

// Dispatches on the low 16 bits of command. For many commands mode is get, set or query, but for
// some it carries a value instead: a camera index, an output state, a character count, a model
// code or even an address. That is why each handler checks mode by itself.
uint16_t FrameGrabber::Config(int32_t command, intptr_t mode, void* record) {
    if (sticky_ != 0) return sticky_;
    switch (command & 0xFFFF) {
        case FGM_LOAD_CONFIG:
            return LoadConfig(static_cast<const char*>(record));
        case FGM_ACQ_CONFIG:
            return AcqConfigCommand(mode, record);
        case 102:
            return mode == FG_QUERY ? 0 : FG_BAD_MODE;
        case 103:
        case 110:
        case 111:
            // These commands are recognised but do nothing: a known mode answers not supported, an
            // unknown one bad mode.
            return (mode == FG_SET || mode == FG_GET || mode == FG_QUERY) ? FG_NOT_SUPPORTED : FG_BAD_MODE;
        case FGM_LEVELS:
            return LevelsCommand(mode, record);
        case FGM_ROI_CONFIG:
            return RoiCommand(mode, record);
        case FGM_CURRENT_BUFFER:
            return CurrentBufferCommand(mode, record);
        case FGM_RESOLUTION:
            return ResolutionCommand(mode, record);
        case FGM_GEOMETRY:
            return GeometryCommand(mode, record);
        case FGM_TEST_VIDEO:
            // Judged by the model code kept from initialisation; the camera is not asked again.
            return IsSupportedModel(modelCodeAtInit_) ? 0 : FG_UNSUPPORTED_MODEL;
        case FGM_LOCK_ALL:
            return LockAllCommand(mode, record);
        case FGM_SETTINGS_FILE:
            return SettingsFileCommand(mode, static_cast<const char*>(record));
        case FGM_SERIAL:
            return SerialCommand(mode, record);
        case FGM_SELECT_CAMERA:
            return SelectCameraCommand(mode);
        case FGM_OUTPUT_LINE:
            return OutputLineCommand(mode);
        case FGM_CAMERA_TEXT:
            return CameraTextCommand(mode, record);
        case FGM_MODEL_CODE:
            return ModelCodeCommand(record);
        case FGM_GAIN:
            return GainCommand(mode, record);
        case FGM_EXPOSURE:
            return ExposureCommand(mode, record);
        case FGM_MODEL_NAME:
            return ModelNameCommand(mode, record);
        case FGM_PIXEL_PITCH:
            return PixelPitchCommand(mode, record);
        case FGM_CAMERA_INDEX:
            if (mode != FG_GET) return FG_BAD_MODE;
            if (!record) return FG_BAD_RECORD;
            *static_cast<int32_t*>(record) = cameras_->CurrentIndex();
            return 0;
        case FGM_LIMITS_A:
            return LimitsCommand(false, mode, record);
        case FGM_LIMITS_B:
            return LimitsCommand(true, mode, record);
        case FGM_ANALOG_SETTINGS:
            if (mode != FG_GET) return FG_NOT_SUPPORTED;
            return cameras_->GetAnalogSettings(static_cast<AnalogSettings*>(record));
        default:
            return FG_NOT_SUPPORTED;
    }
}

// Resets the ring, lays down defaults, reads the file over them and then applies the result to the
// video standard, resolution and timing. A null path stands for ovtwin.ini here, while LoadTiming
// gets the path as it came.
uint16_t FrameGrabber::LoadConfig(const char* path) {
    const std::string file = path ? path : "ovtwin.ini";
    ring_.ResetCounts();
    ring_.ResetTags();
    if (grabMode_ == -1) grabMode_ = 0;

    // The defaults must be in place before the sections are read; set later, they would overwrite
    // what the file gave.
    geometry_.SetFieldAlign(0);
    configResolution_ = 1;
    // The timing bits are not in the cleared mask, so the timing mode in force stays until the
    // file gives another.
    config_.ModeWord = (config_.ModeWord & ~(kFgIntervalMask | kFgVideoStandardMask | kFgVideoInputMask)) |
                       kFgIntervalContinuous | kFgVideoRs170;
    geometry_.RebuildRoiDefaults();
    config_.TimeInterval = 1000;
    config_.PulseCount = 5;
    config_.Reserved2 = 0;

    ReadConfigSection(file);
    ReadChannelSection(file);
    channel_ = 0;
    LoadTiming(path);

    // On this failure the settings already read stay in config_, but resolution, grab mode and
    // timing are not applied.
    if (!ApplyVideoStandard(config_.ModeWord)) return FG_NO_CAMERA;
    ChangeResolution(configResolution_);
    SetGrabMode(0);
    ring_.SetCurrent(0);
    // Timing comes last, once the standard, the resolution and the current buffer are settled.
    SetTimingMode(static_cast<int32_t>(config_.ModeWord & kFgTimingModeMask));
    return 0;
}

uint16_t FrameGrabber::AcqConfigCommand(intptr_t mode, void* record) {
    if (mode == FG_QUERY) return 0;
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    return mode == FG_GET ? GetAcqConfig(static_cast<CaptureConfig*>(record))
                          : SetAcqConfig(static_cast<const CaptureConfig*>(record));
}

// Refreshes config_ from the current camera and then copies it out, so a read also updates the
// library's own record.
uint16_t FrameGrabber::GetAcqConfig(CaptureConfig* record) {
    const std::string serial = cameras_->GetSerial();
    // The serial is padded with blanks and has no terminator: "ABC" is followed by spaces up to
    // the end of the field.
    std::memset(config_.Serial, ' ', sizeof config_.Serial);
    std::memcpy(config_.Serial, serial.data(), std::min<size_t>(serial.size(), sizeof config_.Serial));
    config_.Decimation = static_cast<uint16_t>(cameras_->GetResolution());
    uint32_t modeWord = config_.ModeWord & ~kFgTimingModeMask;
    int32_t triggerMode = cameras_->GetTriggerMode();
    // In sync, async and one-shot timing the library's own ticks trigger the
    // camera, which then runs on external trigger: the mode is the library's.
    if (triggerMode == FG_TIMING_ASYNC && acquisition_.Running(WorkerKind::Grab)) triggerMode = acquisition_.StoredTimingMode();
    modeWord |= static_cast<uint32_t>(triggerMode);
    // A camera that was never given an interval kind reports the one the
    // settings file loaded, so that the kind survives a restart.
    const int16_t kind = cameras_->GetIntervalKind();
    // Kind 0 means the camera was given none, and the interval bits already in the mode word are
    // left alone.
    if (kind != 0) {
        modeWord &= ~kFgIntervalMask;
        modeWord |= static_cast<uint32_t>(static_cast<int32_t>(kind));
    }
    config_.ModeWord = modeWord;
    config_.TriggerPolarity = cameras_->GetTriggerPolarity() != 0 ? 1 : 0;
    config_.TriggerDelay = cameras_->GetTriggerDelay();
    config_.TriggerLevel = cameras_->GetAutoTrigLevel();
    // A stored RecordSize larger than the exchanged part must not write past
    // the caller's record.
    const int32_t size = std::clamp(config_.RecordSize, 0, kCaptureConfigExchanged);
    std::memcpy(record, &config_, size_t(size));
    return 0;
}

// Takes over the caller's record and passes it on to the camera piece by piece. The copy comes
// first, so config_ holds the new values even when the video standard is refused.
uint16_t FrameGrabber::SetAcqConfig(const CaptureConfig* record) {
    std::memcpy(&config_, record, kCaptureConfigExchanged);
    if (!ApplyVideoStandard(config_.ModeWord)) return FG_NO_CAMERA;
    const uint32_t timing = config_.ModeWord & kFgTimingModeMask;
    // Depends on the timing bits just stored, so it runs before the timing mode is switched.
    geometry_.DeriveFieldSelect(timing);
    cameras_->SetTriggerMode(static_cast<int16_t>(timing));
    SetTimingMode(static_cast<int32_t>(timing));
    cameras_->SetIntervalKind(static_cast<int16_t>(config_.ModeWord & kFgIntervalMask));
    cameras_->SetResolution(config_.Decimation);
    cameras_->SetTriggerPolarity(config_.TriggerPolarity);
    cameras_->SetAutoTrigLevel(config_.TriggerLevel);
    cameras_->SetTriggerDelay(config_.TriggerDelay);
    // The stream goes on last: the maker's camera stops it when its trigger
    // delay or polarity changes.
    cameras_->EnableStream(1);
    // Drops a ready event raised under the old settings, so that a later wait is not answered by
    // it.
    acquisition_.Events().ResetReady();
    return 0;
}

uint16_t FrameGrabber::LevelsCommand(intptr_t mode, void* record) {
    if (mode == FG_QUERY) return FG_NOT_SUPPORTED;
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    VideoLevels& levels = *static_cast<VideoLevels*>(record);
    // The level registers are written by nothing, so they read 0.
    constexpr int16_t kLevelRegister = 0;
    if (mode == FG_GET) {
        levels.BlackLevel = kLevelRegister;
        levels.WhiteLevel = kLevelRegister;
        return 0;
    }
    // SET clamps the values in the caller's own record, 300 to 255 and -5 to 0, but a later GET
    // still reads 0.
    levels.BlackLevel = std::clamp<int16_t>(levels.BlackLevel, 0, 255);
    levels.WhiteLevel = std::clamp<int16_t>(levels.WhiteLevel, 0, 255);
    blackLevel_ = kLevelRegister;
    whiteLevel_ = kLevelRegister;
    return 0;
}

uint16_t FrameGrabber::RoiCommand(intptr_t mode, void* record) {
    if (mode == FG_QUERY) return 0;
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    CaptureRoi& roi = *static_cast<CaptureRoi*>(record);
    // Resolution is an input for GET as well, where it chooses the record to return, so it is
    // checked for both modes before it serves as an index.
    if (roi.Resolution > 2) return FG_BAD_RECORD;
    if (mode == FG_SET) {
        // Works on the caller's record, so after a SET the caller sees the window as aligned and
        // clamped.
        if (!CaptureGeometry::ValidateRoi(roi)) return FG_BAD_RECORD;
        // The flip has to be read before the new one is set, because StoreRoi gives the old value
        // to the other two records.
        const int32_t flipBefore = cameras_->GetFlipY();
        cameras_->SetFlipY(geometry_.StoreRoi(roi, flipBefore));
        return 0;
    }
    CaptureRoi& stored = geometry_.Roi(roi.Resolution);
    // The camera's flip overrides the stored one, so a read reports what is in force.
    stored.FlipY = static_cast<uint16_t>(cameras_->GetFlipY());
    const int32_t size = std::clamp<int32_t>(stored.RecordSize, 0, sizeof(CaptureRoi));
    std::memcpy(record, &stored, size_t(size));
    return 0;
}

uint16_t FrameGrabber::CurrentBufferCommand(intptr_t mode, void* record) {
    if (mode == FG_QUERY) return 0;
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    // The record is an array of three tags: oldest, current, newest. GET fills them all; SET reads
    // only the middle one and makes the buffer holding it current.
    uint32_t* tags = static_cast<uint32_t*>(record);
    if (mode == FG_GET) {
        tags[0] = ring_.OldestTag();
        tags[1] = ring_.CurrentTag();
        tags[2] = ring_.NewestTag();
        return 0;
    }
    const int slot = ring_.FindFrame(tags[1]);
    if (slot == BufferRing::kNone) return FG_BAD_RECORD;
    SelectBuffer(slot);
    return 0;
}

uint16_t FrameGrabber::ResolutionCommand(intptr_t mode, void* record) {
    if (mode != FG_GET && mode != FG_SET && mode != FG_QUERY) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    int16_t& index = *static_cast<int16_t*>(record);
    switch (mode) {
        case FG_GET:
            index = static_cast<int16_t>(geometry_.Resolution());
            return 0;
        case FG_QUERY:
            // QUERY reads the index from the record and tells whether that resolution exists,
            // without changing anything.
            return (index >= 0 && index <= 2) ? 0 : FG_NOT_SUPPORTED;
        default: {
            // The unsigned cast turns negative values into large ones, so one comparison refuses
            // both ends.
            if (static_cast<uint16_t>(index) > 2) return FG_BAD_RECORD;
            const uint16_t result = ChangeResolution(index);
            SetGrabMode(0);
            // The field select depends on the resolution, so it is derived after the change, and
            // the timing mode is set again after that. These steps also run when ChangeResolution
            // reports an error, which is still returned.
            geometry_.DeriveFieldSelect(config_.ModeWord & kFgTimingModeMask);
            SetTimingMode(static_cast<int32_t>(config_.ModeWord & kFgTimingModeMask));
            return result;
        }
    }
}

uint16_t FrameGrabber::GeometryCommand(intptr_t mode, void* record) {
    if (mode == FG_QUERY) return 0;
    if (mode != FG_GET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    FrameGeometry& g = *static_cast<FrameGeometry*>(record);
    const CaptureRoi& roi = geometry_.CurrentRoi();
    const GeometryRow row = geometry_.CurrentRow();
    g.Resolution = static_cast<int16_t>(geometry_.Resolution());
    g.Constant512 = 512;
    // The reported count is capped at 254, even when the ring holds more buffers for this
    // resolution.
    g.BufferCount = static_cast<int16_t>(std::min(ring_.CountOf(geometry_.Resolution()), 254));
    // The acquired size is what the capture record covers, the full array or the window; Width and
    // Height below are those of the geometry row.
    g.AcquiredWidth = roi.FullArray ? roi.FullWidth : roi.WinWidth;
    g.AcquiredHeight = roi.FullArray ? roi.FullHeight : roi.WinHeight;
    g.Width = static_cast<int16_t>(row.Width);
    g.Height = static_cast<int16_t>(row.Height);
    return 0;
}

void FrameGrabber::SetGrabMode(int32_t mode) {
    if (mode == 255) {
        controlRegister_ |= 0x108u | 0x104u;
    } else {
        controlRegister_ |= 0x108u;
        // Both masks share bit 0x100, so the order counts: setting 0x108 and then clearing 0x104
        // leaves 0x8. The other way round 0x100 would stay set, and LockAllCommand would read 256
        // instead of 0 with the lock off.
        controlRegister_ &= ~0x104u;
    }
    grabMode_ = mode;
}

uint16_t FrameGrabber::LockAllCommand(intptr_t mode, void* record) {
    if (mode == FG_QUERY) return 0;
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    int16_t& value = *static_cast<int16_t*>(record);
    if (mode == FG_SET) {
        SetGrabMode(value != 0 ? 255 : 0);
    } else {
        // Reads 260 (0x104) with the lock on and 0 with it off, not 255 or 1, so callers should
        // compare with 0.
        value = static_cast<int16_t>(controlRegister_ & 0x104u);
    }
    return 0;
}

uint16_t FrameGrabber::SettingsFileCommand(intptr_t mode, const char* path) {
    switch (mode) {
        case FG_SET: {
            const std::string file = path ? path : "ovtwin.ini";
            WriteConfigSection(file);
            WriteChannelSection(file);
            TimingFileCommand(FG_SET, path);
            return 0;
        }
        case FG_GET:
            // Whatever LoadConfig reports becomes FG_NO_CAMERA, and the timing file is then not
            // read.
            if (LoadConfig(path) != 0) return FG_NO_CAMERA;
            TimingFileCommand(FG_GET, path);
            return 0;
        case FG_QUERY:
            return 0;
        default:
            return FG_BAD_MODE;
    }
}

uint16_t FrameGrabber::SerialCommand(intptr_t mode, void* record) {
    if (!record) return FG_BAD_RECORD;
    char* text = static_cast<char*>(record);
    // GET fills exactly 8 characters, padded with blanks and without a terminator. Each other mode
    // is treated as a set.
    if (mode == FG_GET) {
        const std::string serial = cameras_->GetSerial();
        std::memset(text, ' ', 8);
        std::memcpy(text, serial.data(), std::min<size_t>(serial.size(), 8));
        return 0;
    }
    std::memcpy(config_.Serial, text, sizeof config_.Serial);
    // Nine characters are enough to tell a serial that is too long.
    return cameras_->SetSerial(std::string_view(text, strnlen(text, 9)));
}

uint16_t FrameGrabber::SelectCameraCommand(intptr_t index) {
    using std::chrono::milliseconds;
    FrameHandshake& events = acquisition_.Events();
    // A pending request and a ready frame belong to the old camera, so both are cleared before the
    // switch. Each wait lasts up to 250 ms, so the call can take half a second when neither event
    // comes.
    if (events.WaitRequest(milliseconds(250))) events.ResetRequest();
    if (events.WaitReady(milliseconds(250))) events.ResetReady();
    // The range is checked before the narrowing cast; 4294967296 would otherwise become index 0
    // and select the first camera.
    const uint16_t status =
        (index < 0 || index > INT32_MAX) ? uint16_t(FG_NO_CAMERA) : cameras_->SelectCamera(static_cast<int32_t>(index));
    // Runs after a failed selection as well and hands over the table of whichever camera is then
    // current.
    HandOverLevelTable(cameras_->Current());
    return status;
}

uint16_t FrameGrabber::OutputLineCommand(intptr_t state) {
    if (cameras_->Count() == 0) return 0;
    cameras_->SelectOutput(1);
    // The written value runs against the state: a non-zero state writes 0, and state 0 writes 4.
    // With no camera in the list the command has already answered 0.
    return cameras_->WriteOutput(state != 0 ? 0 : 4);
}

uint16_t FrameGrabber::CameraTextCommand(intptr_t count, void* record) {
    if (!record) return FG_BAD_MODE;
    const std::string name = cameras_->GetMapName();
    // The count is cut to 16 bits, and a result of 0 or less copies nothing: 40000 turns into
    // -25536. The text gets no terminator, so the caller must supply one.
    const int16_t n = static_cast<int16_t>(count);
    const size_t copied = std::min<size_t>(n > 0 ? size_t(n) : 0, name.size());
    std::memcpy(record, name.data(), copied);
    return 0;
}

uint16_t FrameGrabber::ModelCodeCommand(void* record) {
    if (!record) return FG_BAD_RECORD;
    const int32_t code = cameras_->GetModelCode();
    *static_cast<int32_t*>(record) = code;
    // The code is stored even when it is negative; the status tells the caller not to use it.
    return code < 0 ? FG_UNSUPPORTED_MODEL : 0;
}

uint16_t FrameGrabber::GainCommand(intptr_t mode, void* record) {
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    float& gain = *static_cast<float*>(record);
    if (mode == FG_GET) {
        gain = cameras_->GetGain();
    } else {
        cameras_->SetGain(gain);
    }
    return 0;
}

uint16_t FrameGrabber::ExposureCommand(intptr_t mode, void* record) {
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    uint32_t& exposure = *static_cast<uint32_t*>(record);
    if (mode == FG_SET) return cameras_->SetExposure(exposure);
    exposure = cameras_->GetExposure();
    // FG_EXPOSURE_NOT_OPTIMAL is a remark on the value, not a failed read: the exposure has been
    // stored by then.
    return cameras_->IsExposureOptimal() ? 0 : FG_EXPOSURE_NOT_OPTIMAL;
}

uint16_t FrameGrabber::ModelNameCommand(intptr_t code, void* record) {
    if (!record) return FG_CAMERA_FAILED;
    char* buffer = static_cast<char*>(record);
    // The text already in the buffer tells its room, at most 30 characters, so the caller must
    // fill it with non-zero characters beforehand. An empty buffer is refused.
    const size_t capacity = strnlen(buffer, 30);
    if (capacity < 2) return FG_CAMERA_FAILED;
    // Code 0, or one outside 0 to 255, asks for the name of the current camera.
    const int32_t model = (code < 0 || code > 255) ? 0 : static_cast<int32_t>(code);
    std::string name;
    if (model == 0) {
        name = cameras_->GetModelName();
    } else if (IsUsbCameraModel(model)) {
        name = UsbModelNameByCode(model);
    } else if (model == kInfraredModelCode) {
        name = InfraredModelName();
    } else {
        // An unknown model answers 0 and leaves the caller's text unchanged.
        return 0;
    }
    // No terminator is written. A name of 12 characters in a buffer filled with 20 leaves the last
    // 8 fill characters standing.
    std::memcpy(buffer, name.data(), std::min(capacity, name.size()));
    return 0;
}

uint16_t FrameGrabber::PixelPitchCommand(intptr_t code, void* record) {
    if (!record) return FG_CAMERA_FAILED;
    PixelPitch& pitch = *static_cast<PixelPitch*>(record);
    // Zeroed before the code is judged, so a refused code leaves 0 x 0 in the record and not old
    // values.
    pitch = PixelPitch{};
    float value = 0;
    // The range check protects the cast to 32 bits, which could turn a larger code into a valid
    // model.
    if (code >= 0 && code <= INT32_MAX && IsUsbCameraModel(static_cast<int32_t>(code))) {
        value = UsbPixelPitchByCode(static_cast<int32_t>(code));
    } else if (code == kInfraredModelCode) {
        value = InfraredPixelPitch();
    } else {
        return FG_BAD_MODE;
    }
    pitch.PixelWidth = value;
    pitch.PixelHeight = value;
    return 0;
}

// Here mode carries the address for the low limit, while record takes the high one. Either may be
// null, and that limit is then left out.
uint16_t FrameGrabber::LimitsCommand(bool optimal, intptr_t modeAddress, void* record) {
    const uint32_t low = optimal ? cameras_->GetOptimalExposureLow() : cameras_->GetExposureMin();
    const uint32_t high = optimal ? cameras_->GetOptimalExposureHigh() : cameras_->GetExposureMax();
    if (modeAddress != 0) *reinterpret_cast<uint32_t*>(modeAddress) = low;
    if (record) *static_cast<uint32_t*>(record) = high;
    return 0;
}

}  // namespace ksfg
