#include "histogram_sums.h"

#include <algorithm>

namespace kscalc {

// Whole numbers only, so the compiler may add many levels per instruction
// in any order.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) HistogramRange SumHistogramRange(
    const uint32_t* histogram, int first, int last) {
    HistogramRange r;
    if (!histogram) return r;
    first = std::max(first, 0);
    last = std::min(last, 65535);
    uint64_t count = 0, moment = 0;
    for (int level = first; level <= last; ++level) {
        count += histogram[level];
        moment += uint64_t(histogram[level]) * uint64_t(uint32_t(level));
    }
    r.Count = count;
    r.Moment = moment;
    return r;
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) HistogramRange SumHistogramSquares(
    const uint32_t* histogram, int first, int last) {
    HistogramRange r;
    if (!histogram) return r;
    first = std::max(first, 0);
    last = std::min(last, 65535);
    uint64_t count = 0, moment = 0, square = 0;
    for (int level = first; level <= last; ++level) {
        const uint64_t c = histogram[level];
        count += c;
        moment += c * uint64_t(uint32_t(level));
        // (65535 * 65535 still fits 32 bits)
        square += c * uint64_t(uint32_t(level) * uint32_t(level));
    }
    r.Count = count;
    r.Moment = moment;
    r.Square = square;
    return r;
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) uint64_t CountHistogramRange(
    const uint32_t* histogram, int first, int last) {
    if (!histogram) return 0;
    first = std::max(first, 0);
    last = std::min(last, 65535);
    uint64_t count = 0;
    for (int level = first; level <= last; ++level) count += histogram[level];
    return count;
}

}  // namespace kscalc
