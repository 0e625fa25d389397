// The fgTiming commands: timing modes, workers, trigger and gate timing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ksfg32/FrameGrabber.h"

namespace ksfg {

// Both values are read from the configuration on each call, so an edited polarity or delay reaches
// the acquisition with the next mode change or restart.
Acquisition::StartValues FrameGrabber::StartValues() const {
    return {config_.TriggerPolarity, config_.TriggerDelay};
}

uint16_t FrameGrabber::SetTimingMode(int32_t mode) { return acquisition_.SetTimingMode(mode, StartValues()); }

uint16_t FrameGrabber::Timing(int32_t command, intptr_t mode, void* record) {
    // Only the low 16 bits select the command, so 0x20003 and 3 reach the same case. An unlisted
    // command returns 0, the same value as a completed one.
    switch (command & 0xFFFF) {
        case FGM_LOAD_TIMING:
            return LoadTiming(static_cast<const char*>(record));
        case FGM_TIMING_FILE:
            return TimingFileCommand(mode, static_cast<const char*>(record));
        case FGM_GATE:
            return GateCommand(mode, record);
        case FGM_TRIGGER_TIMING:
            return TriggerTimingCommand(mode, record);
        case FGM_TIMING_MODE:
            return TimingModeCommand(mode, record);
        case FGM_FRAME_AGE:
            return FrameAgeCommand(mode, record);
        case FGM_THREAD_STATE:
            return ThreadStateCommand(mode, record);
        case FGM_FRAME_REQUEST:
            return FrameRequestCommand(mode);
        case FGM_NOTIFY_WINDOW:
            notifyWindow_ = mode;
            return 0;
        default:
            return 0;
    }
}

uint16_t FrameGrabber::LoadTiming(const char* path) {
    ReadTimingKeys(path ? path : "ovtwin.ini");
    // The loaded camera values become the trigger settings, frame rate and divider narrowed to 16
    // bits. The divider check has to follow, since the copy would overwrite a divider raised
    // earlier.
    trigger_.FrameRate = static_cast<uint16_t>(cameraFrameRate_);
    trigger_.DivideBy = static_cast<uint16_t>(cameraTrigOutDivideBy_);
    trigger_.TrigOutDelay = cameraTrigOutDelay_;
    trigger_.TrigOutWidth = cameraTrigOutWidth_;
    RaiseZeroDivider();
    return 0;
}

// An absent divider key reads 0, and a rate divided by it is no rate.
void FrameGrabber::RaiseZeroDivider() {
    // With DivideBy 0, a DivideByMin of 2 gives 2 and a DivideByMin of 0 gives 1, so the divider
    // leaves here nonzero.
    if (trigger_.DivideBy == 0) trigger_.DivideBy = trigger_.DivideByMin != 0 ? trigger_.DivideByMin : 1;
}

// GET here means file to memory and SET memory to file. Unlike LoadTiming, GET does not copy the
// camera values on into trigger_ or check the divider.
uint16_t FrameGrabber::TimingFileCommand(intptr_t mode, const char* path) {
    const char* file = path ? path : "ovtwin.ini";
    switch (mode) {
        case FG_GET:
            ReadTimingKeys(file);
            return 0;
        case FG_SET:
            WriteTimingKeys(file);
            return 0;
        case FG_QUERY:
            return 0;
        default:
            return FG_BAD_MODE;
    }
}

uint16_t FrameGrabber::GateCommand(intptr_t mode, void* record) {
    // QUERY is answered before the record is looked at, so it may come with a null record; an
    // invalid mode is likewise reported ahead of a missing record.
    if (mode == FG_QUERY) return 0;
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    if (mode == FG_GET) {
        std::memcpy(record, &gate_, sizeof gate_);
        return 0;
    }
    // The record must hold at least sizeof gate_ bytes. The new gate is stored first, then the
    // current mode is set again, and that call's status is the command's result.
    std::memcpy(&gate_, record, sizeof gate_);
    return SetTimingMode(acquisition_.StoredTimingMode());
}

uint16_t FrameGrabber::TriggerTimingCommand(intptr_t mode, void* record) {
    if (mode == FG_QUERY) return 0;
    if (mode != FG_GET && mode != FG_SET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    // SET works on the caller's record in place, so the limited divider and the output rate are
    // visible to the caller afterwards.
    TriggerTiming& t = *static_cast<TriggerTiming*>(record);
    if (mode == FG_GET) {
        t = trigger_;
        return 0;
    }
    // The upper limit is applied last and wins if the limits cross: with DivideByMin 10 and
    // DivideByMax 5, a divider of 3 becomes 10, then 5.
    if (t.DivideBy < t.DivideByMin) t.DivideBy = t.DivideByMin;
    if (t.DivideBy > t.DivideByMax) t.DivideBy = t.DivideByMax;
    // A step of 0 leaves the value unaligned instead of dividing by zero.
    if (t.DivideByStep != 0 && t.DivideBy % t.DivideByStep != 0) {
        t.DivideBy = static_cast<uint16_t>(t.DivideBy + t.DivideBy % t.DivideByStep);
    }
    float rate = 0.0f;
    if (trigger_.DivideBy != 0) {
        rate = std::trunc(static_cast<float>(trigger_.FrameRate) / static_cast<float>(trigger_.DivideBy) * 1000.0f +
                          0.5f);
    }
    // Clamping first keeps the conversion to 16 bits defined: a quotient of 60 scales to 60000 and
    // is stored as 32767.
    t.OutputRate = static_cast<int16_t>(std::clamp(rate, -32768.0f, 32767.0f));
    trigger_ = t;
    return SetTimingMode(acquisition_.StoredTimingMode());
}

uint16_t FrameGrabber::TimingModeCommand(intptr_t mode, void* record) {
    // QUERY needs the record too, unlike in the gate and trigger commands, because the record
    // holds the mode to be tested.
    if (mode != FG_GET && mode != FG_SET && mode != FG_QUERY) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    int32_t& value = *static_cast<int32_t*>(record);
    switch (mode) {
        case FG_SET:
            return SetTimingMode(value);
        case FG_GET:
            value = acquisition_.StoredTimingMode();
            return 0;
        default:
            return FgIsTimingMode(value) ? 0 : FG_NOT_SUPPORTED;
    }
}

uint16_t FrameGrabber::FrameAgeCommand(intptr_t mode, void* record) {
    switch (mode) {
        case FG_GET:
            if (!record) return FG_BAD_RECORD;
            *static_cast<int16_t*>(record) = 0;
            return 0;
        case FG_SET:
            acquisition_.RestartGrabPassCount();
            return 0;
        case FG_QUERY:
            return 0;
        default:
            return FG_BAD_MODE;
    }
}

uint16_t FrameGrabber::ThreadStateCommand(intptr_t mode, void* record) {
    switch (mode) {
        case FG_GET: {
            if (!record) return FG_BAD_RECORD;
            const bool running = acquisition_.Running(WorkerKind::Tick) || acquisition_.Running(WorkerKind::Grab) ||
                                 acquisition_.Running(WorkerKind::SlowTick) ||
                                 acquisition_.Running(WorkerKind::TriggeredGrab);
            *static_cast<int16_t*>(record) = running ? 1 : 0;
            return 0;
        }
        case FG_SET:
            // SET takes no state from the record: it has the acquisition apply its timing mode
            // again with the current start values.
            acquisition_.ApplyTimingMode(StartValues());
            return 0;
        case FG_QUERY:
            return 0;
        default:
            return FG_BAD_MODE;
    }
}

uint16_t FrameGrabber::FrameRequestCommand(intptr_t mode) {
    switch (mode) {
        case FG_SET:
            acquisition_.RequestFrame();
            return 0;
        case FG_GET:
            return FG_NOT_SUPPORTED;
        case FG_QUERY:
            return 0;
        default:
            return FG_BAD_MODE;
    }
}

}  // namespace ksfg
