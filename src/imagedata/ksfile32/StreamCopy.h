// A copy whose stores pass the caches by, for frames put where they will
// rest a while: storing reads no line of the destination in first, and the
// copy does not push the data being worked on out of the caches.
#pragma once

#include <cstddef>

namespace ksfile32 {

// bytes from src to dst (not overlapping); every streamed store is in
// memory before the call returns.
void StreamCopy(void* dst, const void* src, size_t bytes);

}  // namespace ksfile32
