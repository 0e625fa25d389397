// Faults of the camera library and the frame store on demand: this test
// program defines their functions itself, so the program's calls land here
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
// The frame store's put: -1 passes the call on.
extern std::function<int32_t(uint16_t* frame, int32_t id, int16_t bits)> OnFileBufPut;

// The real functions.
uint16_t RealConfig(int32_t command, intptr_t mode, void* record);
uint16_t RealCapture(int32_t command, intptr_t mode, void* record);
uint16_t RealXfr(int32_t command, intptr_t mode, FrameTransfer* record);

// Removes every answer.
void Clear();

}  // namespace shim
