// The display frame's 8-bit conversion, written once and built by Highway
// for each vector target, the widest the processor runs chosen when called.
#include "zcamera/ZDisplay.h"

#include <hwy/targets.h>

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "zcamera/ZDisplayConvert.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace zcam {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// min(p >> s, 255) a vector at a time, the pixels past the last whole
// vector one by one; s below 16.
void ShiftTo8(const uint16_t* src, uint8_t* dst, size_t n, int s) {
    const hn::ScalableTag<uint16_t> d;
    const hn::Rebind<int16_t, decltype(d)> di;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const size_t N = hn::Lanes(d);
    const auto top = hn::Set(d, uint16_t{255});
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto v = hn::Min(hn::ShiftRightSame(hn::LoadU(d, src + i), s), top);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, v)), d8, dst + i);
    }
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>(std::min<uint32_t>(uint32_t{src[i]} >> s, 255));
}

const char* ConvertTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace zcam
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zcam {

HWY_EXPORT(ShiftTo8);
HWY_EXPORT(ConvertTargetName);

void ConvertTo8(const uint16_t* src, uint8_t* dst, size_t n, uint32_t shift) {
    if (shift >= 16) {
        std::fill(dst, dst + n, uint8_t{0});
        return;
    }
    HWY_DYNAMIC_DISPATCH(ShiftTo8)(src, dst, n, static_cast<int>(shift));
}

const char* ConvertTo8Target() { return HWY_DYNAMIC_DISPATCH(ConvertTargetName)(); }

}  // namespace zcam
#endif
