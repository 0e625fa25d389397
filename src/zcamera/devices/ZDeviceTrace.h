// What every family device shares: the entry and exit lines of its
// operations, and the copy a getter makes into its caller's variable.
#pragma once

#include <cstdint>

#include "zcamera/ZLog.h"
#include "zcamera/ZModel.h"
#include "zcamera.h"

namespace zcam {

class ZDeviceScope {
public:
    ZDeviceScope(const ZTrace& trace, const char* name) : trace_(trace), name_(name) { trace_.Trace("> %s", name_); }
    ~ZDeviceScope() { trace_.Trace("< %s", name_); }
    ZDeviceScope(const ZDeviceScope&) = delete;
    ZDeviceScope& operator=(const ZDeviceScope&) = delete;

private:
    const ZTrace& trace_;
    const char* name_;
};

// 10000 without the caller's variable.
template <typename T, typename V>
uint32_t CopyOut(T* out, V value) {
    if (!out) return ZC_ERR_FAILED;
    *out = static_cast<T>(value);
    return 0;
}

// Traces a command with its parameter number and answers whether it may be
// sent (a transport is open).
inline bool Announce(ZCameraState& s, uint32_t parameter, uint32_t value, const char* description) {
    if (!s.Transport) return false;
    s.Trace.Trace("> CC_SetParameter(0x%X, 0x%X, 0x%X) (%s)",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(s.Transport)), parameter, value, description);
    return true;
}

}  // namespace zcam
