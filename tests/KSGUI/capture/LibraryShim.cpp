/*
 * Defines four library functions under their own names, so that a test can make them fail. A call
 * enters the exported function, which first asks the installed answer: a result of zero or more is
 * narrowed and returned, while a negative one, not only -1, goes on to the real function found
 * through dlsym. The answers are globals that outlast a test, so Clear must run before the objects
 * they capture are destroyed.
 */
#include "LibraryShim.h"

#include "ksfile32.h"

#include <dlfcn.h>

namespace shim {

Command OnConfig;
Command OnCapture;
Transfer OnXfr;
std::function<int32_t(uint16_t*, int32_t, int16_t)> OnFileBufPut;

namespace {

// RTLD_NEXT starts the search after the object holding this code, so it finds the library's
// function. Finding this program's own definition of the same name would make the wrapper call
// itself without end.
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using CommandFn = uint16_t (*)(int32_t, intptr_t, void*);
using XfrFn = uint16_t (*)(int32_t, intptr_t, FrameTransfer*);

}  // namespace

uint16_t RealConfig(int32_t command, intptr_t mode, void* record) {
    static const CommandFn real = Next<CommandFn>("fgConfig");
    return real(command, mode, record);
}

uint16_t RealCapture(int32_t command, intptr_t mode, void* record) {
    static const CommandFn real = Next<CommandFn>("fgCapture");
    return real(command, mode, record);
}

uint16_t RealXfr(int32_t command, intptr_t mode, FrameTransfer* record) {
    static const XfrFn real = Next<XfrFn>("fgXfr");
    return real(command, mode, record);
}

void Clear() {
    OnConfig = nullptr;
    OnCapture = nullptr;
    OnXfr = nullptr;
    OnFileBufPut = nullptr;
}

}  // namespace shim

KS_EXPORT uint16_t fgConfig(int32_t command, intptr_t mode, void* record) {
    if (shim::OnConfig) {
        const int32_t r = shim::OnConfig(command, mode, record);
        if (r >= 0) return uint16_t(r);
    }
    return shim::RealConfig(command, mode, record);
}

KS_EXPORT uint16_t fgCapture(int32_t command, intptr_t mode, void* record) {
    if (shim::OnCapture) {
        const int32_t r = shim::OnCapture(command, mode, record);
        if (r >= 0) return uint16_t(r);
    }
    return shim::RealCapture(command, mode, record);
}

KS_EXPORT uint16_t fgXfr(int32_t command, intptr_t mode, FrameTransfer* record) {
    if (shim::OnXfr) {
        const int32_t r = shim::OnXfr(command, mode, record);
        if (r >= 0) return uint16_t(r);
    }
    return shim::RealXfr(command, mode, record);
}

KS_EXPORT int16_t fileBufPut(uint16_t* frame, int32_t id, int16_t bitCount) {
    using PutFn = int16_t (*)(uint16_t*, int32_t, int16_t);
    static const PutFn real = reinterpret_cast<PutFn>(dlsym(RTLD_NEXT, "fileBufPut"));
    if (shim::OnFileBufPut) {
        const int32_t r = shim::OnFileBufPut(frame, id, bitCount);
        if (r >= 0) return int16_t(r);
    }
    return real(frame, id, bitCount);
}
