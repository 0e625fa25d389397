/*
 * Stands between the program and the camera library by exporting functions of the same names.
 * Three of them go through Route, which logs the call, asks the hook a test installed and
 * otherwise forwards to the real function; fgXfr and the camera count do the same by themselves,
 * the count without logging. Hooks and log are globals shared by the whole test program, so Clear
 * has to run between tests or an answer carries over into the next one.
 */
#include "ScriptedLibrary.h"

#include <dlfcn.h>

#include <cstring>

namespace scripted {

Command OnInit;
Command OnConfig;
Command OnTiming;
Command OnXfr;
std::function<int16_t()> OnCameraCount;
std::vector<Call> Calls;

// An empty hook tests as false, so after this the calls go straight to the real library.
void Clear() {
    OnInit = OnConfig = OnTiming = OnXfr = nullptr;
    OnCameraCount = nullptr;
    Calls.clear();
}

std::vector<int32_t> Commands(const std::string& function) {
    std::vector<int32_t> out;
    for (const Call& c : Calls)
        if (c.Function == function) out.push_back(c.Command);
    return out;
}

// Replaces any earlier OnInit hook. Only the board information is answered, from a zeroed record
// that carries just the type; other commands get -1 and pass on.
void AnswerBoardType(int16_t boardType) {
    OnInit = [boardType](int32_t command, intptr_t, void* record) -> int32_t {
        if (command != FGM_BOARD_INFO || !record) return -1;
        BoardInfo info{};
        info.Reserved1 = boardType;
        std::memcpy(record, &info, sizeof info);
        return 0;
    };
}

void AnswerFrame(int16_t width, int16_t height) {
    // The earlier hook is kept and asked for everything this one does not answer. When AnswerFrame
    // is called twice, the newer size wins because it is tested first.
    Command previous = OnConfig;
    OnConfig = [=](int32_t command, intptr_t mode, void* record) -> int32_t {
        if (command == FGM_ROI_CONFIG && mode == FG_GET && static_cast<CaptureRoi*>(record)->Resolution == 2) {
            // 1 is a finished answer, since Route passes on only negative ones, so the real
            // library is not asked.
            if (width == 0) return 1;
            auto* roi = static_cast<CaptureRoi*>(record);
            roi->FullWidth = width;
            roi->FullHeight = height;
            return 0;
        }
        return previous ? previous(command, mode, record) : -1;
    };
}

namespace {

using CommandFn = uint16_t (*)(int32_t, intptr_t, void*);

// RTLD_NEXT looks behind this program in the search order. An ordinary lookup could find the
// function exported here, which would then call itself without end.
CommandFn Real(const char* name) { return reinterpret_cast<CommandFn>(dlsym(RTLD_NEXT, name)); }

// Gives the bytes to log for the known records. 0 means unknown, and such a call is logged without
// its record.
size_t RecordSize(const std::string& function, int32_t command) {
    if (function == "fgConfig") {
        switch (command) {
            case FGM_ACQ_CONFIG: return sizeof(CaptureConfig);
            case FGM_LEVELS: return sizeof(VideoLevels);
            case FGM_ROI_CONFIG: return sizeof(CaptureRoi);
            case FGM_RESOLUTION: return sizeof(int16_t);
            case FGM_SERIAL: return 8;
            case FGM_EXPOSURE: return sizeof(uint32_t);
            default: return 0;
        }
    }
    if (function == "fgTiming") {
        if (command == FGM_GATE) return sizeof(GateTiming);
        if (command == FGM_TRIGGER_TIMING) return sizeof(TriggerTiming);
    }
    return 0;
}

uint16_t Route(const char* function, const Command& hook, int32_t command, intptr_t mode, void* record) {
    Call call{function, command, mode, {}};
    const size_t size = record ? RecordSize(function, command) : 0;
    // Only a SET brings data in; on a GET the record is there to be filled. The copy is taken
    // before the hook or the library can change the record.
    if (size > 0 && mode == FG_SET) {
        const auto* bytes = static_cast<const uint8_t*>(record);
        call.Record.assign(bytes, bytes + size);
    }
    Calls.push_back(call);
    if (hook) {
        const int32_t r = hook(command, mode, record);
        if (r >= 0) return uint16_t(r);
    }
    static const CommandFn init = Real("fgInit"), config = Real("fgConfig"), timing = Real("fgTiming");
    const std::string name = function;
    if (name == "fgInit") return init(command, mode, record);
    if (name == "fgTiming") return timing(command, mode, record);
    return config(command, mode, record);
}

}  // namespace

// Goes around Route, so a hook on fgConfig can call it without being called again and without
// adding to the log.
uint16_t RealConfig(int32_t command, intptr_t mode, void* record) {
    static const CommandFn config = Real("fgConfig");
    return config(command, mode, record);
}

}  // namespace scripted

KS_EXPORT uint16_t fgInit(int32_t command, intptr_t mode, void* record) {
    return scripted::Route("fgInit", scripted::OnInit, command, mode, record);
}

KS_EXPORT uint16_t fgConfig(int32_t command, intptr_t mode, void* record) {
    return scripted::Route("fgConfig", scripted::OnConfig, command, mode, record);
}

KS_EXPORT uint16_t fgTiming(int32_t command, intptr_t mode, void* record) {
    return scripted::Route("fgTiming", scripted::OnTiming, command, mode, record);
}

// Has its own path because its record type differs from the one Route takes. The call is logged
// without the record's bytes.
KS_EXPORT uint16_t fgXfr(int32_t command, intptr_t mode, FrameTransfer* record) {
    using XfrFn = uint16_t (*)(int32_t, intptr_t, FrameTransfer*);
    static const XfrFn real = reinterpret_cast<XfrFn>(dlsym(RTLD_NEXT, "fgXfr"));
    scripted::Calls.push_back({"fgXfr", command, mode, {}});
    if (scripted::OnXfr) {
        const int32_t r = scripted::OnXfr(command, mode, record);
        if (r >= 0) return uint16_t(r);
    }
    return real(command, mode, record);
}

KS_EXPORT int32_t fgGetNumOpenCameras() {
    using CountFn = int32_t (*)();
    static const CountFn real = reinterpret_cast<CountFn>(dlsym(RTLD_NEXT, "fgGetNumOpenCameras"));
    if (scripted::OnCameraCount) {
        const int16_t n = scripted::OnCameraCount();
        if (n >= 0) return n;
    }
    return real();
}
