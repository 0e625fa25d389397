#include "CorrectionCurve.h"

#include <algorithm>
#include <cstring>

namespace ksfg {

namespace {

#if defined(__x86_64__)
// Every entry of the run through the same evaluation as a frame's samples
// (runs are whole blocks: 32 entries at a time).
__attribute__((target("avx512f,avx512bw"))) bool RunIsExact(const CorrectionCurve::Run& run, const uint16_t* table) {
    const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                           12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (uint32_t j = run.first; j <= run.last; j += 32) {
        const __m512i entries = _mm512_add_epi16(_mm512_set1_epi16(short(j)), lanes);
        const __m512i want = _mm512_loadu_si512(table + j);
        if (_mm512_cmpneq_epi16_mask(EvaluateRun(entries, run), want) != 0) return false;
    }
    return true;
}
#endif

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
    // leaves 32 bits keeps the blocks before it.
    for (int b = 0; b < kBlocks; ++b) {
        Block& block = blocks_[size_t(b)];
        if (!block.known) continue;
#if defined(__x86_64__)
        const Run run{uint16_t(b * kBlockEntries), uint16_t(b * kBlockEntries + kBlockEntries - 1), block.base,
                      block.slope, block.value, true};
        block.known = Wide() && RunIsExact(run, table);
#else
        block.known = false;
        (void)table;
#endif
    }
    auto same = [](const Block& a, const Block& b) {
        return a.known == b.known &&
               (!a.known || (a.base == b.base && std::memcmp(&a.slope, &b.slope, sizeof(float)) == 0 &&
                             std::memcmp(&a.value, &b.value, sizeof(float)) == 0));
    };
    runs_.clear();
    for (int b = 0; b < kBlocks; ++b) {
        const Block& block = blocks_[size_t(b)];
        if (b == 0 || !same(block, blocks_[size_t(b - 1)]))
            runs_.push_back(Run{uint16_t(b * kBlockEntries), 0, block.base, block.slope, block.value, block.known});
        runs_.back().last = uint16_t(b * kBlockEntries + kBlockEntries - 1);
        runOf_[size_t(b)] = uint16_t(runs_.size() - 1);
    }
}

int CorrectionCurve::ExactEntries() const {
    int n = 0;
    for (const Run& run : runs_)
        if (run.exact) n += int(run.last) - int(run.first) + 1;
    return n;
}

}  // namespace ksfg
