// Counts and level sums over a range of the 65,536-level histogram, kept in
// 64-bit integers so that no frame size can lose counts.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kscalc {

struct HistogramRange {
    uint64_t Count = 0;   // pixels with a level in the range
    uint64_t Moment = 0;  // sum of level * count over the range
};

// Levels first..last (clamped to 0..65535); empty when first > last.
inline HistogramRange SumHistogramRange(const uint32_t* histogram, int first, int last) {
    HistogramRange r;
    if (!histogram) return r;
    first = std::max(first, 0);
    last = std::min(last, 65535);
    for (int level = first; level <= last; ++level) {
        r.Count += histogram[level];
        r.Moment += uint64_t(histogram[level]) * uint64_t(level);
    }
    return r;
}

}  // namespace kscalc
