#include "ksfile32/StreamCopy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ksfile32/StreamCopy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ksfile32 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Up to the destination's first vector boundary by memcpy, whole vectors
// streamed, the rest by memcpy.
void StreamCopyBytes(uint8_t* dst, const uint8_t* from, size_t bytes) {
    const hn::ScalableTag<uint8_t> d;
    const size_t n = hn::Lanes(d);
    const size_t head = std::min(bytes, size_t((n - uintptr_t(dst) % n) % n));
    std::memcpy(dst, from, head);
    size_t i = head;
    for (; i + 4 * n <= bytes; i += 4 * n) {
        hn::Stream(hn::LoadU(d, from + i), d, dst + i);
        hn::Stream(hn::LoadU(d, from + i + n), d, dst + i + n);
        hn::Stream(hn::LoadU(d, from + i + 2 * n), d, dst + i + 2 * n);
        hn::Stream(hn::LoadU(d, from + i + 3 * n), d, dst + i + 3 * n);
    }
    // The streamed lines are in memory before anything that follows.
    hwy::FlushStream();
    std::memcpy(dst + i, from + i, bytes - i);
}

}  // namespace HWY_NAMESPACE
}  // namespace ksfile32
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ksfile32 {

HWY_EXPORT(StreamCopyBytes);

void StreamCopy(void* dst, const void* src, size_t bytes) {
    HWY_DYNAMIC_DISPATCH(StreamCopyBytes)(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), bytes);
}

}  // namespace ksfile32
#endif
