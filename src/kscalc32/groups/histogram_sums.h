// Counts and level sums over a range of the 65,536-level histogram, kept in
// 64-bit integers so that no frame size can lose counts.
#pragma once

#include <cstdint>

namespace kscalc {

struct HistogramRange {
    uint64_t Count = 0;   // pixels with a level in the range
    uint64_t Moment = 0;  // sum of level * count over the range
};

// Levels first..last (clamped to 0..65535); empty when first > last.
HistogramRange SumHistogramRange(const uint32_t* histogram, int first, int last);

// Whether the 16 levels from first on hold no count: walks that add
// something per occupied level pass over such blocks at once.
inline bool EmptyLevelBlock(const uint32_t* histogram, int first) {
    uint32_t any = 0;
    for (int k = 0; k < 16; ++k) any |= histogram[first + k];
    return any == 0;
}

// Calls visit(level, count) for every level of first..last with a count,
// lowest first; empty blocks of 16 levels cost one test.
template <typename Visit>
void ForEachOccupiedLevel(const uint32_t* histogram, int first, int last, Visit&& visit) {
    int level = first;
    while (level <= last) {
        if ((level & 15) == 0 && level + 15 <= last && EmptyLevelBlock(histogram, level)) {
            level += 16;
            continue;
        }
        if (const uint32_t n = histogram[level]) visit(level, n);
        ++level;
    }
}

}  // namespace kscalc
