#include "kscalc32/groups/histogram_sums.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kscalc {

namespace {

// Whole numbers only, so the compiler may add many levels per instruction
// in any order. Levels first..last, already clamped.
template <bool Squares>
[[gnu::always_inline]] inline HistogramRange SumLevelsOf(const uint32_t* histogram, int first, int last) {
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

// The same for each processor the program may run on, once without the
// squares and once with them (a function of several clones cannot be a
// template).
__attribute__((target_clones("arch=x86-64-v4", "default"))) HistogramRange SumLevelsOnly(const uint32_t* histogram,
                                                                                       int first, int last) {
    return SumLevelsOf<false>(histogram, first, last);
}

__attribute__((target_clones("arch=x86-64-v4", "default"))) HistogramRange SumLevelsAndSquares(
    const uint32_t* histogram, int first, int last) {
    return SumLevelsOf<true>(histogram, first, last);
}

template <bool Squares>
HistogramRange SumLevels(const uint32_t* histogram, int first, int last) {
    if constexpr (Squares) return SumLevelsAndSquares(histogram, first, last);
    else return SumLevelsOnly(histogram, first, last);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline uint64_t AddLanes(__m256i v) {
    const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return uint64_t(_mm_cvtsi128_si64(two)) + uint64_t(_mm_extract_epi64(two, 1));
}

// The same eight levels a step, each product of a count and a level (or its
// square) taken 32 by 32 bits into a 64-bit lane, which the compiler's
// loop does in three multiplies on this path.
template <bool Squares>
__attribute__((target("avx2"))) HistogramRange SumLevelsAvx2(const uint32_t* histogram, int first, int last) {
    const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF), eight = _mm256_set1_epi32(8);
    __m256i count = _mm256_setzero_si256(), moment = count, square = count;
    __m256i levels = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    int level = first;
    for (; level + 8 <= last + 1; level += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(histogram + level));
        const __m256i odd = _mm256_srli_epi64(c, 32);
        count = _mm256_add_epi64(count, _mm256_add_epi64(_mm256_and_si256(c, low), odd));
        moment = _mm256_add_epi64(moment, _mm256_add_epi64(_mm256_mul_epu32(c, levels),
                                                           _mm256_mul_epu32(odd, _mm256_srli_epi64(levels, 32))));
        if constexpr (Squares) {
            const __m256i squares = _mm256_mullo_epi32(levels, levels);
            square = _mm256_add_epi64(square, _mm256_add_epi64(_mm256_mul_epu32(c, squares),
                                                               _mm256_mul_epu32(odd, _mm256_srli_epi64(squares, 32))));
        }
        levels = _mm256_add_epi32(levels, eight);
    }
    HistogramRange r = SumLevels<Squares>(histogram, level, last);
    r.Count += AddLanes(count);
    r.Moment += AddLanes(moment);
    r.Square += AddLanes(square);
    return r;
}

const bool gWideSums = __builtin_cpu_supports("avx2") && !__builtin_cpu_supports("avx512dq");
#endif

template <bool Squares>
HistogramRange SumRange(const uint32_t* histogram, int first, int last) {
    if (!histogram) return HistogramRange{};
    first = std::max(first, 0);
    last = std::min(last, 65535);
#if defined(__x86_64__)
    if (gWideSums) return SumLevelsAvx2<Squares>(histogram, first, last);
#endif
    return SumLevels<Squares>(histogram, first, last);
}

}  // namespace

HistogramRange SumHistogramRange(const uint32_t* histogram, int first, int last) {
    return SumRange<false>(histogram, first, last);
}

HistogramRange SumHistogramSquares(const uint32_t* histogram, int first, int last) {
    return SumRange<true>(histogram, first, last);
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
