// The offset-and-gain step of the software correction, written once and
// built by Highway for each vector target, the widest the processor runs
// chosen when called.
#include "zcamera/filters/ZSoftwareCorrection.h"

#include <hwy/cache_control.h>
#include <hwy/targets.h>

#include <algorithm>
#include <type_traits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "zcamera/filters/ZOffsetGain.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef ZCAMERA_OFFSET_GAIN_ONCE
#define ZCAMERA_OFFSET_GAIN_ONCE
namespace zcam {
namespace {

inline uint16_t PixelRule(uint16_t r, uint16_t o, uint16_t g, uint16_t m) {
    // r not above o: d = 0, and so is the product
    const uint32_t d = r > o ? uint32_t(r - o) : 0;
    const uint32_t v = std::min<uint32_t>((d * g) >> 10, m);
    return static_cast<uint16_t>(r == m && d != 0 ? m : v);
}

// The offsets and gains as the step reads them: two tables, or one of
// packed words.
struct TwoMaps {
    const uint16_t *offsets, *gains;
    uint16_t Offset(size_t i) const { return offsets[i]; }
    uint16_t Gain(size_t i) const { return gains[i]; }
};

struct PackedMaps {
    const uint16_t* words;
    ZPackedLayout layout;
    uint16_t Mask() const { return static_cast<uint16_t>((1u << layout.OffsetBits) - 1); }
    uint16_t Offset(size_t i) const { return static_cast<uint16_t>((words[i] & Mask()) + layout.OffsetBase); }
    uint16_t Gain(size_t i) const {
        return static_cast<uint16_t>((uint32_t{words[i]} >> layout.OffsetBits) + layout.GainBase);
    }
};

// The step reads its streams and writes one: on a frame larger than this
// (its band and maps then no longer just put in the core's cache), asking
// for the data 2 KB ahead keeps the loads from waiting on it.
constexpr size_t kCachedPixels = 96 << 10;
constexpr size_t kAhead = 1024;

}  // namespace
}  // namespace zcam
#endif

HWY_BEFORE_NAMESPACE();
namespace zcam {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<uint16_t>;
using V = hn::Vec<D>;

// A vector of offsets and gains from pixel i on.
inline void Load(D d, const TwoMaps& maps, size_t i, V& o, V& g) {
    o = hn::LoadU(d, maps.offsets + i);
    g = hn::LoadU(d, maps.gains + i);
}

inline void Load(D d, const PackedMaps& maps, size_t i, V& o, V& g) {
    const V p = hn::LoadU(d, maps.words + i);
    o = hn::Add(hn::And(p, hn::Set(d, maps.Mask())), hn::Set(d, maps.layout.OffsetBase));
    g = hn::Add(hn::ShiftRightSame(p, maps.layout.OffsetBits), hn::Set(d, maps.layout.GainBase));
}

// The rule for one vector of pixels from pixel i on: d = r - o (0 when r is
// not above o), (d x g) >> 10 from the product's halves, all ones where it
// needs more than 16 bits or where r = M stays M, then the minimum with M.
template <typename Maps>
HWY_INLINE void Step(D d, uint16_t* frame, const Maps& maps, size_t i, V m) {
    const V zero = hn::Zero(d);
    const V r = hn::LoadU(d, frame + i);
    V o, g;
    Load(d, maps, i, o, g);
    const V diff = hn::SaturatedSub(r, o);
    const V lo = hn::Mul(diff, g), hi = hn::MulHigh(diff, g);
    const V shifted = hn::Or(hn::ShiftLeft<6>(hi), hn::ShiftRight<10>(lo));
    const V over = hn::VecFromMask(d, hn::ShiftRight<10>(hi) != zero);
    const V keep = hn::AndNot(hn::VecFromMask(d, diff == zero), hn::VecFromMask(d, r == m));
    hn::StoreU(hn::Min(hn::Or(shifted, hn::Or(over, keep)), m), d, frame + i);
}

// With a gain shift s (packed words, M at most 2^(10 + s)): a run of four
// vectors whose pixels all lie below M takes (r - o) << (6 - s) and the
// gain << s, both within 16 bits, and the high half of their product is
// (r - o) x g >> 10, which then needs a minimum with M alone. A run with a
// pixel at M or above takes the whole rule.
struct Shifted {
    V m, below, offsetMask, gainMask, offsetBase, gainBase;
    int gainRight, left;
};

// Four vectors, looked at for M or above together.
HWY_INLINE void ShiftedRun(D d, uint16_t* frame, const PackedMaps& maps, size_t i, const Shifted& c) {
    const size_t N = hn::Lanes(d);
    V r[4];
    for (size_t k = 0; k < 4; ++k) r[k] = hn::LoadU(d, frame + i + N * k);
    const V top = hn::Max(hn::Max(r[0], r[1]), hn::Max(r[2], r[3]));
    if (!hn::AllTrue(d, hn::SaturatedSub(top, c.below) == hn::Zero(d))) [[unlikely]] {
        for (size_t k = 0; k < 4; ++k) Step(d, frame, maps, i + N * k, c.m);
        return;
    }
    for (size_t k = 0; k < 4; ++k) {
        const V p = hn::LoadU(d, maps.words + i + N * k);
        const V o = hn::Add(hn::And(p, c.offsetMask), c.offsetBase);
        const V g = hn::Add(hn::ShiftRightSame(hn::And(p, c.gainMask), c.gainRight), c.gainBase);
        const V diff = hn::ShiftLeftSame(hn::SaturatedSub(r[k], o), c.left);
        hn::StoreU(hn::Min(hn::MulHigh(diff, g), c.m), d, frame + i + N * k);
    }
}

size_t CorrectShifted(uint16_t* frame, const PackedMaps& maps, size_t n, uint16_t maxValue) {
    const D d;
    const size_t N = hn::Lanes(d);
    const int s = *maps.layout.GainShift;
    const Shifted c{hn::Set(d, maxValue),
                    hn::Set(d, static_cast<uint16_t>(maxValue - 1)),
                    hn::Set(d, maps.Mask()),
                    hn::Set(d, static_cast<uint16_t>(~maps.Mask())),
                    hn::Set(d, maps.layout.OffsetBase),
                    hn::Set(d, static_cast<uint16_t>(maps.layout.GainBase << s)),
                    maps.layout.OffsetBits - s,
                    6 - s};
    size_t i = 0;
    if (n > kCachedPixels)
        for (; i + kAhead + 4 * N <= n; i += 4 * N) {
            // a cache line of each stream for each 32 pixels
            for (size_t a = 0; a < 4 * N; a += 32) {
                hwy::Prefetch(frame + i + a + kAhead);
                hwy::Prefetch(maps.words + i + a + kAhead);
            }
            ShiftedRun(d, frame, maps, i, c);
        }
    for (; i + 4 * N <= n; i += 4 * N) ShiftedRun(d, frame, maps, i, c);
    return i;
}

template <typename Maps>
void Correct(uint16_t* frame, const Maps& maps, size_t n, uint16_t maxValue) {
    const D d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    if constexpr (std::is_same_v<Maps, PackedMaps>) {
        const auto& s = maps.layout.GainShift;
        if (s && maxValue >= 1 && maxValue <= 1u << (10 + *s)) i = CorrectShifted(frame, maps, n, maxValue);
    }
    const V m = hn::Set(d, maxValue);
    for (; i + N <= n; i += N) Step(d, frame, maps, i, m);
    for (; i < n; ++i) frame[i] = PixelRule(frame[i], maps.Offset(i), maps.Gain(i), maxValue);
}

}  // namespace

void CorrectTwoMaps(uint16_t* frame, const uint16_t* offsets, const uint16_t* gains, size_t n, uint16_t maxValue) {
    Correct(frame, TwoMaps{offsets, gains}, n, maxValue);
}

void CorrectPacked(uint16_t* frame, const uint16_t* packed, const ZPackedLayout& layout, size_t n,
                   uint16_t maxValue) {
    Correct(frame, PackedMaps{packed, layout}, n, maxValue);
}

const char* OffsetGainTargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace zcam
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zcam {

HWY_EXPORT(CorrectTwoMaps);
HWY_EXPORT(CorrectPacked);
HWY_EXPORT(OffsetGainTargetName);

void CorrectOffsetGain(ZCorrectionPath path, uint16_t* frame, const uint16_t* offsets, const uint16_t* gains,
                       size_t n, uint16_t maxValue) {
    if (path == ZCorrectionPath::Vector) return HWY_DYNAMIC_DISPATCH(CorrectTwoMaps)(frame, offsets, gains, n, maxValue);
    const TwoMaps maps{offsets, gains};
    for (size_t i = 0; i < n; ++i) frame[i] = PixelRule(frame[i], maps.Offset(i), maps.Gain(i), maxValue);
}

void CorrectOffsetGain(ZCorrectionPath path, uint16_t* frame, const uint16_t* packed, ZPackedLayout layout, size_t n,
                       uint16_t maxValue) {
    if (path == ZCorrectionPath::Vector) return HWY_DYNAMIC_DISPATCH(CorrectPacked)(frame, packed, layout, n, maxValue);
    const PackedMaps maps{packed, layout};
    for (size_t i = 0; i < n; ++i) frame[i] = PixelRule(frame[i], maps.Offset(i), maps.Gain(i), maxValue);
}

const char* OffsetGainTarget() { return HWY_DYNAMIC_DISPATCH(OffsetGainTargetName)(); }

}  // namespace zcam
#endif
