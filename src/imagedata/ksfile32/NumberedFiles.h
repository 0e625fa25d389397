// Five numbered general-purpose files (handles 0 to 4).
#pragma once

#include <cstdint>

namespace ksfile32 {

int16_t OpenNumbered(const char* path, const char* mode);
int16_t CloseNumbered(int16_t handle);
int16_t ReadNumbered(int16_t handle, void* buffer, int16_t itemSize, int16_t itemCount);
int16_t WriteNumbered(int16_t handle, const void* buffer, int16_t itemSize, int16_t itemCount);

}  // namespace ksfile32
