// The level sums of a histogram range, written once against Highway's ops
// and dispatched to the widest instruction set the processor has.
#include "kscalc32/groups/histogram_sums.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kscalc32/groups/histogram_sums.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "ks_vector.h"

HWY_BEFORE_NAMESPACE();
namespace kscalc {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Whole numbers only, so the levels may be added in any order. Levels
// first..last, already clamped.
template <bool Squares>
HistogramRange SumLevelsOf(const uint32_t* histogram, int first, int last) {
    uint64_t count = 0, moment = 0, square = 0;
    for (int level = first; level <= last; ++level) {
        const uint64_t c = histogram[level];
        count += c;
        moment += c * uint64_t(uint32_t(level));
        // (65535 * 65535 still fits 32 bits)
        if constexpr (Squares) square += c * uint64_t(uint32_t(level) * uint32_t(level));
    }
    HistogramRange r;
    r.Count = count;
    r.Moment = moment;
    r.Square = square;
    return r;
}

#if HWY_TARGET != HWY_SCALAR
// The products of the 32-bit lanes of a and b, each pair into the 64-bit
// lane that holds them: the even lanes as they stand, the odd ones moved
// down, the two added.
template <class D32, class V>
HWY_INLINE auto PairProducts(D32 d32, V a, V b) {
    const hn::RepartitionToWide<D32> d64;
    const auto oddA = hn::BitCast(d32, hn::ShiftRight<32>(hn::BitCast(d64, a)));
    const auto oddB = hn::BitCast(d32, hn::ShiftRight<32>(hn::BitCast(d64, b)));
    return hn::Add(hn::MulEven(a, b), hn::MulEven(oddA, oddB));
}
#endif

// The same a vector of levels a step, in 64-bit lanes (each product of a
// count and a level or its square exact), the rest of the range plainly.
template <bool Squares>
HistogramRange SumLevelsWide(const uint32_t* histogram, int first, int last) {
#if HWY_TARGET == HWY_SCALAR
    return SumLevelsOf<Squares>(histogram, first, last);
#else
    const hn::ScalableTag<uint32_t> d32;
    const hn::RepartitionToWide<decltype(d32)> d64;
    const int n = int(hn::Lanes(d32));
    const auto low = hn::Set(d64, 0xFFFFFFFFull);
    const auto step = hn::Set(d32, uint32_t(n));
    auto count = hn::Zero(d64), moment = hn::Zero(d64), square = hn::Zero(d64);
    auto levels = hn::Iota(d32, uint32_t(first));
    int level = first;
    for (; level + n <= last + 1; level += n) {
        const auto c = hn::LoadU(d32, histogram + level);
        const auto pairs = hn::BitCast(d64, c);
        count = hn::Add(count, hn::Add(hn::And(pairs, low), hn::ShiftRight<32>(pairs)));
        moment = hn::Add(moment, PairProducts(d32, c, levels));
        if constexpr (Squares) square = hn::Add(square, PairProducts(d32, c, hn::Mul(levels, levels)));
        levels = hn::Add(levels, step);
    }
    HistogramRange r = SumLevelsOf<Squares>(histogram, level, last);
    r.Count += hn::GetLane(hn::SumOfLanes(d64, count));
    r.Moment += hn::GetLane(hn::SumOfLanes(d64, moment));
    r.Square += hn::GetLane(hn::SumOfLanes(d64, square));
    return r;
#endif
}

}  // namespace

HistogramRange SumLevelsOnly(const uint32_t* histogram, int first, int last) {
    return SumLevelsWide<false>(histogram, first, last);
}

HistogramRange SumLevelsAndSquares(const uint32_t* histogram, int first, int last) {
    return SumLevelsWide<true>(histogram, first, last);
}

int64_t SumsTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace kscalc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kscalc {

HWY_EXPORT(SumLevelsOnly);
HWY_EXPORT(SumLevelsAndSquares);
HWY_EXPORT(SumsTarget);

HistogramRange SumHistogramRange(const uint32_t* histogram, int first, int last) {
    if (!histogram) return HistogramRange{};
    return HWY_DYNAMIC_DISPATCH(SumLevelsOnly)(histogram, std::max(first, 0), std::min(last, 65535));
}

HistogramRange SumHistogramSquares(const uint32_t* histogram, int first, int last) {
    if (!histogram) return HistogramRange{};
    return HWY_DYNAMIC_DISPATCH(SumLevelsAndSquares)(histogram, std::max(first, 0), std::min(last, 65535));
}

int64_t calcHistogramSumsTarget() { return HWY_DYNAMIC_DISPATCH(SumsTarget)(); }

KS_CLONES uint64_t CountHistogramRange(const uint32_t* histogram, int first, int last) {
    if (!histogram) return 0;
    first = std::max(first, 0);
    last = std::min(last, 65535);
    uint64_t count = 0;
    for (int level = first; level <= last; ++level) count += histogram[level];
    return count;
}

}  // namespace kscalc
#endif  // HWY_ONCE
