// The library's pauses (the cameras want time between some requests).
// Tests put a recorder in place of the real sleep.
#pragma once

#include <cstdint>
#include <functional>

namespace zcam {

void PauseMs(uint32_t ms);
// Null puts back the real sleep.
void SetPauseHook(std::function<void(uint32_t ms)> hook);
// A millisecond tick count (the steady clock); tests put their own clock in place.
uint32_t TickMs();
void SetTickHook(std::function<uint32_t()> hook);

}  // namespace zcam
