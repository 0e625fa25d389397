// Counts and level sums over a range of the 65,536-level histogram, kept in
// 64-bit integers so that no frame size can lose counts.
#pragma once

#include <bit>
#include <cstdint>

namespace kscalc {

struct HistogramRange {
    uint64_t Count = 0;   // pixels with a level in the range
    uint64_t Moment = 0;  // sum of level * count over the range
    // Sum of level * level * count over the range, where asked for: exact
    // for any histogram of fewer than 2^31 pixels.
    uint64_t Square = 0;
};

// Levels first..last (clamped to 0..65535); empty when first > last.
HistogramRange SumHistogramRange(const uint32_t* histogram, int first, int last);

// The same with the Square.
HistogramRange SumHistogramSquares(const uint32_t* histogram, int first, int last);

// The Count of SumHistogramRange alone, for a caller that needs no moment.
uint64_t CountHistogramRange(const uint32_t* histogram, int first, int last);

// The Highway target (HWY_AVX2, ...) the two sums above run on now: tests
// check with it that each target they pin is the one that runs.
int64_t calcHistogramSumsTarget();

// Calls visit(level, count) for every level of first..last with a count,
// lowest first. The levels are taken 16 at a time, their occupied ones
// marked in a word first: a sparse histogram then costs no guess per level.
template <typename Visit>
void ForEachOccupiedLevel(const uint32_t* histogram, int first, int last, Visit&& visit) {
    int level = first;
    const auto visitMarked = [&](uint32_t marks) {
        while (marks) {
            const int k = std::countr_zero(marks);
            marks &= marks - 1;
            visit(level + k, histogram[level + k]);
        }
    };
    for (; level + 16 <= last + 1; level += 16) {
        uint32_t marks = 0;
        for (int k = 0; k < 16; ++k) marks |= uint32_t(histogram[level + k] != 0) << k;
        visitMarked(marks);
    }
    uint32_t marks = 0;
    for (int k = 0; level + k <= last; ++k) marks |= uint32_t(histogram[level + k] != 0) << k;
    visitMarked(marks);
}

}  // namespace kscalc
