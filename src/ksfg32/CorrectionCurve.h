// A correction table seen as the curve it was built from. The table builder
// fills whole blocks of 64 entries with straight segments: entry j of a
// segment is float(j - base) * slope + float(value), truncated to 64 bits
// and cut to its low 16. Runs of blocks that one segment wrote last can be
// evaluated 32 samples at a time instead of looked up one by one; a run is
// evaluated only when the wide arithmetic was checked, when the table was
// built, to give every entry of the run exactly. Everything else (blocks
// written in part, never written, runs the check refused, processors
// without 512-bit words) stays a table look-up.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ksfg {

class CorrectionCurve {
public:
    static constexpr int kBlockEntries = 64;
    static constexpr int kBlocks = 65536 / kBlockEntries;

    // Entries first..last (inclusive) of one segment.
    struct Run {
        uint16_t first = 0, last = 0;
        int32_t base = 0;
        float slope = 0, value = 0;
        bool exact = false;  // the wide arithmetic gives every entry
        // Entry first + d is also start + d x whole + (d x fraction) / 65536
        // in 16-bit words for every d of the run (checked when the table was
        // built), which needs no widening to 32 bits.
        bool linear = false;
        uint16_t start = 0, whole = 0, fraction = 0;
    };

    CorrectionCurve() { Reset(); }

    // Every block unknown: the table is looked up everywhere.
    void Reset();
    // Entries [from, to) were written with this segment (after any earlier one).
    void Segment(int64_t from, int64_t to, int64_t base, float slope, int64_t value);
    // Joins the blocks into runs and checks each against `table`, which
    // must hold what the segments wrote.
    void Finish(const uint16_t* table);

    // The number of entries that are evaluated rather than looked up, and
    // of those the ones evaluated in 16-bit words.
    int ExactEntries() const;
    int LinearEntries() const;
    const Run& RunOf(uint16_t sample) const { return runs_[runOf_[sample / kBlockEntries]]; }

    // Whether this processor evaluates runs at all.
    static bool Wide();

private:
    struct Block {
        bool known = false;  // written whole by one segment
        int32_t base = 0;
        float slope = 0, value = 0;
    };
    std::array<Block, kBlocks> blocks_{};
    std::array<uint16_t, kBlocks> runOf_{};
    std::vector<Run> runs_;
};

#if defined(__x86_64__)
// A run's numbers in every lane, kept in registers from one group of 32
// samples to the next.
struct WideRun {
    __m512i first, last, base;
    __m512 slope, value;
    __m512i start, whole, fraction, span;
    bool linear;
    __mmask32 wordsRefused;  // every sample when the run has no 16-bit form
};

__attribute__((target("avx512f,avx512bw"))) inline WideRun Spread(const CorrectionCurve::Run& run) {
    return WideRun{_mm512_set1_epi16(short(run.first)), _mm512_set1_epi16(short(run.last)),
                   _mm512_set1_epi32(run.base),         _mm512_set1_ps(run.slope),
                   _mm512_set1_ps(run.value),           _mm512_set1_epi16(short(run.start)),
                   _mm512_set1_epi16(short(run.whole)), _mm512_set1_epi16(short(run.fraction)),
                   _mm512_set1_epi16(short(run.last - run.first)), run.linear,
                   run.linear ? __mmask32(0) : __mmask32(0xFFFFFFFFu)};
}

// A run that holds no sample.
__attribute__((target("avx512f,avx512bw"))) inline WideRun NoRun() {
    return WideRun{_mm512_set1_epi16(-1),  _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_ps(),
                   _mm512_setzero_ps(),    _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                   _mm512_setzero_si512(), false, __mmask32(0xFFFFFFFFu)};
}

// The entries of 16 samples (widened to 32 bits) that all lie in `run`: the
// scalar builder's operations in its order, each product and sum rounded on
// its own (never fused), truncated toward zero. Values beyond 32 bits come
// out wrong here, which the check at build time finds.
__attribute__((target("avx512f,avx512bw"))) inline __m512i EvaluateRun16(__m512i samples, const WideRun& run) {
    const __m512 d = _mm512_maskz_cvtepi32_ps(0xFFFF, _mm512_sub_epi32(samples, run.base));
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m512 product = _mm512_maskz_mul_round_ps(0xFFFF, d, run.slope, kNearest);
    return _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_maskz_add_round_ps(0xFFFF, product, run.value, kNearest));
}

// The entries of 32 samples that all lie in `run`: each 128-bit lane's
// samples 0-3 and 4-7 widened, evaluated, and their low 16 bits gathered
// back in order.
__attribute__((target("avx512f,avx512bw"))) inline __m512i EvaluateRun(__m512i x, const WideRun& run) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low = EvaluateRun16(_mm512_unpacklo_epi16(x, zero), run);
    const __m512i high = EvaluateRun16(_mm512_unpackhi_epi16(x, zero), run);
    const __m512i order = _mm512_set_epi16(62, 60, 58, 56, 30, 28, 26, 24, 54, 52, 50, 48, 22, 20, 18, 16, 46, 44, 42,
                                           40, 14, 12, 10, 8, 38, 36, 34, 32, 6, 4, 2, 0);
    return _mm512_permutex2var_epi16(low, order, high);
}

// The entries of 32 samples in `run` from its 16-bit form (the run must
// have one), given each sample's distance from the run's first entry.
__attribute__((target("avx512f,avx512bw"))) inline __m512i EvaluateLinear(__m512i d, const WideRun& run) {
    return _mm512_add_epi16(_mm512_add_epi16(run.start, _mm512_mullo_epi16(d, run.whole)),
                            _mm512_mulhi_epu16(d, run.fraction));
}

// The entries of 32 samples in `run`, in 16-bit words where the run allows.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Evaluate(__m512i x, const WideRun& run) {
    return run.linear ? EvaluateLinear(_mm512_sub_epi16(x, run.first), run) : EvaluateRun(x, run);
}

// The samples that lie in `run`, one bit each.
__attribute__((target("avx512f,avx512bw"))) inline __mmask32 InRun(__m512i x, const WideRun& run) {
    return _mm512_mask_cmple_epu16_mask(_mm512_cmpge_epu16_mask(x, run.first), x, run.last);
}
#endif

}  // namespace ksfg
