#include "ksfg32/CorrectionCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ksfg {

namespace {

#if defined(__x86_64__)
// Every entry of the run through the same evaluation as a frame's samples
// (runs are whole blocks: 32 entries at a time).
__attribute__((target("avx512f,avx512bw"))) bool RunIsExact(const CorrectionCurve::Run& run, const uint16_t* table) {
    const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                           12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const WideRun wide = Spread(run);
    for (uint32_t j = run.first; j <= run.last; j += 32) {
        const __m512i entries = _mm512_add_epi16(_mm512_set1_epi16(short(j)), lanes);
        const __m512i want = _mm512_loadu_si512(table + j);
        if (_mm512_cmpneq_epi16_mask(EvaluateRun(entries, wide), want) != 0) return false;
    }
    return true;
}
#endif

// A 16-bit form of an exact run: the slope's whole part and its fraction
// in 65536ths (rounded, then either neighbour), kept when every entry of
// the run comes out equal to the table.
void FindLinearForm(CorrectionCurve::Run& run, const uint16_t* table) {
    run.linear = false;
    if (!run.exact || !(run.slope > -32768.0f && run.slope < 32768.0f)) return;
    const double slope = double(run.slope);
    const double whole = std::floor(slope);
    const int64_t rounded = std::llround((slope - whole) * 65536.0);
    for (int64_t fraction : {rounded, rounded - 1, rounded + 1}) {
        int64_t w = int64_t(whole);
        if (fraction >= 65536) fraction -= 65536, ++w;
        if (fraction < 0) fraction += 65536, --w;
        const uint16_t start = table[run.first], wordWhole = uint16_t(w), wordFraction = uint16_t(fraction);
        bool equal = true;
        for (uint32_t j = run.first; j <= run.last && equal; ++j) {
            const uint32_t d = j - run.first;
            equal = table[j] == uint16_t(start + d * wordWhole + ((d * wordFraction) >> 16));
        }
        if (equal) {
            run.linear = true;
            run.start = start;
            run.whole = wordWhole;
            run.fraction = wordFraction;
            return;
        }
    }
}

}  // namespace

bool CorrectionCurve::Wide() {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return wide;
#else
    return false;
#endif
}

void CorrectionCurve::Reset() {
    blocks_.fill(Block{});
    runs_.assign(1, Run{0, 65535, 0, 0, 0, false});
    runOf_.fill(0);
}

void CorrectionCurve::Segment(int64_t from, int64_t to, int64_t base, float slope, int64_t value) {
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, 65536);
    if (from >= to) return;
    // The differences from the base stay well inside 32 bits.
    const bool fits = base >= 0 && base < (int64_t(1) << 30);
    for (int64_t b = from / kBlockEntries; b * kBlockEntries < to; ++b) {
        const bool whole = b * kBlockEntries >= from && (b + 1) * kBlockEntries <= to;
        Block& block = blocks_[size_t(b)];
        block.known = whole && fits;
        block.base = int32_t(base);
        block.slope = slope;
        block.value = static_cast<float>(value);
    }
}

void CorrectionCurve::Finish(const uint16_t* table) {
    // Each block is checked on its own, so that a segment whose far end
    // leaves 32 bits keeps the blocks before it. A block that the run
    // before it also gives exactly joins that run (segments of one line
    // become one run, and fewer groups of samples straddle two).
    auto exact = [&](const Run& run) {
#if defined(__x86_64__)
        return Wide() && RunIsExact(run, table);
#else
        (void)run;
        (void)table;
        return false;
#endif
    };
    runs_.clear();
    for (int b = 0; b < kBlocks; ++b) {
        const Block& block = blocks_[size_t(b)];
        const uint16_t first = uint16_t(b * kBlockEntries), last = uint16_t(first + kBlockEntries - 1);
        Run own{first, last, block.base, block.slope, block.value, false};
        if (!runs_.empty() && runs_.back().exact) {
            Run joined = runs_.back();
            joined.first = first;
            joined.last = last;
            if (exact(joined)) {
                runs_.back().last = last;
                runOf_[size_t(b)] = uint16_t(runs_.size() - 1);
                continue;
            }
        }
        own.exact = block.known && exact(own);
        if (runs_.empty() || own.exact || runs_.back().exact)
            runs_.push_back(own);
        else
            runs_.back().last = last;  // blocks looked up, one run
        runOf_[size_t(b)] = uint16_t(runs_.size() - 1);
    }
    for (Run& run : runs_) FindLinearForm(run, table);
}

int CorrectionCurve::LinearEntries() const {
    int n = 0;
    for (const Run& run : runs_)
        if (run.linear) n += int(run.last) - int(run.first) + 1;
    return n;
}

int CorrectionCurve::ExactEntries() const {
    int n = 0;
    for (const Run& run : runs_)
        if (run.exact) n += int(run.last) - int(run.first) + 1;
    return n;
}

}  // namespace ksfg
