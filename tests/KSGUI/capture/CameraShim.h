// Faults of the camera library on demand: this test program defines the
// library's command functions itself, so the program's calls land here
// first. Each call goes to the real library unless a test installed an
// answer for it; an answer returning -1 passes the call on.
#pragma once

#include <cstdint>
#include <functional>

#include "ksfg32.h"

namespace shim {

using Command = std::function<int32_t(int32_t command, intptr_t mode, void* record)>;
using Transfer = std::function<int32_t(int32_t command, intptr_t mode, FrameTransfer* record)>;

extern Command OnConfig;
extern Command OnCapture;
extern Transfer OnXfr;

// The real functions.
uint16_t RealConfig(int32_t command, intptr_t mode, void* record);
uint16_t RealCapture(int32_t command, intptr_t mode, void* record);
uint16_t RealXfr(int32_t command, intptr_t mode, FrameTransfer* record);

// Removes every answer.
void Clear();

}  // namespace shim
