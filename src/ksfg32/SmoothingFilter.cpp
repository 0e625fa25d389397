#include "ksfg32/SmoothingFilter.h"

#include "ksfg32/CorrectionCurve.h"

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ksfg {

namespace {

// The division of a sum by the divisor: a shift when the divisor is 2^k
// with k from 1 to 31, else a multiplication by its inverse, truncated.
struct Divide {
    int shift = -1;
    double inverse = 0;
    explicit Divide(uint64_t divisor, bool allowShift) {
        if (allowShift && divisor >= 2 && (divisor & (divisor - 1)) == 0) {
            int k = 0;
            while ((uint64_t(1) << k) != divisor) ++k;
            if (k <= 31) shift = k;
        }
        inverse = divisor ? 1.0 / double(divisor) : 0.0;
    }
    uint16_t operator()(uint64_t sum) const {
        if (shift >= 0) return uint16_t(sum >> shift);
        return uint16_t(uint64_t(double(sum) * inverse));
    }
};

// Weight of kernel entry i: the entry itself, or 2^entry for exponents.
template <bool Exponents>
uint64_t Weight(uint16_t entry) {
    if constexpr (Exponents) return uint64_t(1) << std::min<uint16_t>(entry, 62);
    return entry;
}

template <bool Exponents>
int Convolve(const uint16_t* source, uint16_t* destination, int W, int H, int sourceStride, int destinationStride,
             const uint16_t* hk, int hw, const uint16_t* vk, int vw, uint64_t divisor) {
    if (!source || !destination || W <= 0 || H <= 0 || hw <= 0 || vw <= 0) return 0;
    if (hw % 2 == 0 || vw % 2 == 0) return 0;
    std::vector<uint64_t> sums;
    try {
        sums.assign(size_t(W) * size_t(H), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const Divide divide(divisor, !Exponents);
    const int hr = (hw - 1) / 2, vr = (vw - 1) / 2;
    std::vector<uint64_t> hweights(static_cast<size_t>(hw)), vweights(static_cast<size_t>(vw));
    for (int i = 0; i < hw; ++i) hweights[size_t(i)] = Weight<Exponents>(hk[i]);
    for (int i = 0; i < vw; ++i) vweights[size_t(i)] = Weight<Exponents>(vk[i]);

    // Horizontal pass.
    for (int y = 0; y < H; ++y) {
        const uint16_t* row = source + size_t(y) * size_t(sourceStride);
        uint64_t* out = sums.data() + size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            uint64_t sum = 0;
            for (int i = 0; i < hw; ++i) {
                int at = x - hr + i;
                if (at < 0) at = x;
                else if (at > W - 1) at = W - 1;
                sum += hweights[size_t(i)] * row[at];
            }
            out[x] = sum;
        }
    }
    // Vertical pass on the sums.
    for (int y = 0; y < H; ++y) {
        uint16_t* out = destination + size_t(y) * size_t(destinationStride);
        for (int x = 0; x < W; ++x) {
            uint64_t sum = 0;
            for (int i = 0; i < vw; ++i) {
                int at = y - vr + i;
                if (at < 0) at = y;
                else if (at > H - 1) at = H - 1;
                sum += vweights[size_t(i)] * sums[size_t(at) * size_t(W) + size_t(x)];
            }
            out[x] = divide(sum);
        }
    }
    return 1;
}

}  // namespace

int ConvolveSeparable(const uint16_t* source, uint16_t* destination, int width, int height, int sourceStride,
                      int destinationStride, const uint16_t* horizontal, int horizontalWidth,
                      const uint16_t* vertical, int verticalWidth, uint64_t divisor) {
    return Convolve<false>(source, destination, width, height, sourceStride, destinationStride, horizontal,
                           horizontalWidth, vertical, verticalWidth, divisor);
}

int ConvolveSeparableShift(const uint16_t* source, uint16_t* destination, int width, int height, int sourceStride,
                           int destinationStride, const uint16_t* horizontal, int horizontalWidth,
                           const uint16_t* vertical, int verticalWidth, uint64_t divisor) {
    return Convolve<true>(source, destination, width, height, sourceStride, destinationStride, horizontal,
                          horizontalWidth, vertical, verticalWidth, divisor);
}

int SmoothingFilter::Configure(int32_t type, uint16_t width, int32_t spacing) {
    type_ = type;
    width_ = type != kNone ? width : 0;
    BuildKernels(spacing);
    return width_ != 0 ? 1 : 0;
}

void SmoothingFilter::BuildKernels(int32_t spacing) {
    kernel_.assign(width_, 0);
    if (width_ == 0) return;
    // An even width keeps a one-entry kernel that the convolution refuses.
    const int n = (width_ % 2 == 1) ? width_ : 1;
    const int h = n / 2;
    if (type_ == kTriangle) {
        for (int i = 0; i < h; ++i) kernel_[size_t(i)] = kernel_[size_t(n - 1 - i)] = uint16_t(i + 1);
        kernel_[size_t(h)] = uint16_t(h + 1);
    } else if (type_ == kPowerOfTwo) {
        // A spacing of 0 has no exponents of its own: it counts as missing.
        const bool missing = spacing == kNoSpacing || spacing == 0;
        for (int i = 0; i < h; ++i) {
            uint16_t e = missing ? 4 : uint16_t((i + 1) / spacing);
            e = std::min<uint16_t>(e, 4);
            kernel_[size_t(i)] = kernel_[size_t(n - 1 - i)] = e;
        }
        const uint16_t before = h > 0 ? kernel_[size_t(h - 1)] : 0;
        kernel_[size_t(h)] = missing ? 4 : std::min<uint16_t>(uint16_t(before + 1), 4);
    }
}

int SmoothingFilter::SetSource(const uint16_t* frame, uint16_t width, uint16_t height) {
    source_ = frame;
    imageWidth_ = width;
    imageHeight_ = height;
    return frame ? 1 : 0;
}

int SmoothingFilter::Apply(uint16_t* destination, uint16_t width, uint16_t height) const {
    const int W = std::min(imageWidth_, width), H = std::min(imageHeight_, height);
    if (imageHeight_ < width_ || imageWidth_ < width_) return 0;
    if (!Active() || kernel_.empty()) return 0;
    const int n = int(kernel_.size());
    uint64_t s = 0;
    if (type_ == kTriangle) {
        for (uint16_t k : kernel_) s += k;
        return ConvolveSeparable(source_, destination, W, H, imageWidth_, width, kernel_.data(), n, kernel_.data(), n,
                                 s * s);
    }
    if (type_ == kPowerOfTwo) {
        for (uint16_t k : kernel_) s += uint64_t(1) << k;
        return ConvolveSeparableShift(source_, destination, W, H, imageWidth_, width, kernel_.data(), n,
                                      kernel_.data(), n, s * s);
    }
    return 0;
}

namespace {

// Columns [from, to) of an inner row, one sample at a time.
void ReplaceHotColumns(const uint16_t* above, const uint16_t* row, const uint16_t* below, uint16_t* out, int from,
                       int to, int32_t threshold) {
    for (int c = from; c < to; ++c) {
        const int32_t v = row[c], left = row[c - 1], right = row[c + 1];
        // Samples are never negative: each quarter is a shift.
        const int32_t replaced = (below[c] >> 2) + (above[c] >> 2) + (left >> 2) + (right >> 2);
        const bool hot = (v > threshold) & (v - left > threshold) & (v - right > threshold);
        out[c] = uint16_t(hot ? replaced : v);
    }
}

}  // namespace

void ReplaceHotPixelsInRow(const uint16_t* above, const uint16_t* row, const uint16_t* below, uint16_t* out,
                           int width, int32_t threshold) {
    if (!above || !below || width < 3) {
        std::copy(row, row + width, out);
        return;
    }
    out[0] = row[0];
    out[width - 1] = row[width - 1];
    int c = 1;
#if defined(__SSE2__)
    // Eight samples at a time in 16-bit lanes (the plain loop below widens
    // to 32 bits): x - y > t is the saturated difference above t, and an
    // unsigned x > t is x - t saturated not 0. A threshold of 65535 or more
    // finds no hot pixel.
    if (threshold < 65535) {
        const __m128i t = _mm_set1_epi16(int16_t(uint16_t(threshold)));
        const __m128i zero = _mm_setzero_si128();
        auto load = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        auto notAbove = [&](__m128i x) { return _mm_cmpeq_epi16(_mm_subs_epu16(x, t), zero); };
        for (; c + 8 <= width - 1; c += 8) {
            const __m128i v = load(row + c), left = load(row + c - 1), right = load(row + c + 1);
            const __m128i cold = _mm_or_si128(
                _mm_or_si128(notAbove(v), notAbove(_mm_subs_epu16(v, left))), notAbove(_mm_subs_epu16(v, right)));
            const __m128i replaced =
                _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(load(below + c), 2), _mm_srli_epi16(load(above + c), 2)),
                              _mm_add_epi16(_mm_srli_epi16(left, 2), _mm_srli_epi16(right, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                             _mm_or_si128(_mm_and_si128(cold, v), _mm_andnot_si128(cold, replaced)));
        }
    }
#endif
    ReplaceHotColumns(above, row, below, out, c, width - 1, threshold);
}

namespace {

void CorrectInPlace(uint16_t* samples, int count, const uint16_t* table) {
    for (int c = 0; c < count; ++c) samples[c] = table[samples[c]];
}

#if defined(__x86_64__)
// The first and last column of a row, which are never replaced.
void CopyAndCorrectEnds(const uint16_t* row, uint16_t* out, int width, const uint16_t* table) {
    out[0] = row[0];
    out[width - 1] = row[width - 1];
    if (table) {
        CorrectInPlace(out, 1, table);
        CorrectInPlace(out + width - 1, 1, table);
    }
}
// 32 samples through the table: when all lie in one or two checked runs of
// the curve, they are evaluated (a single run is kept in `recent` for the
// next samples); when all lie in one aligned window of 128 entries, the
// window is held in four registers and looked up by permutation; otherwise
// one sample at a time.
__attribute__((target("avx512f,avx512bw"))) __m512i CorrectWide(__m512i x, const uint16_t* table,
                                                              const CorrectionCurve* curve, WideRun& recent) {
    const uint16_t x0 = uint16_t(_mm512_cvtsi512_si32(x));
    if (curve) {
        const CorrectionCurve::Run& run = curve->RunOf(x0);
        if (run.exact) {
            const WideRun wide = Spread(run);
            const __mmask32 inside = InRun(x, wide);
            if (inside == 0xFFFFFFFFu) {
                recent = wide;
                return Evaluate(x, wide);
            }
            // The run of the first sample outside it.
            const int lane = __builtin_ctz(~inside);
            const __m512i spread = _mm512_permutexvar_epi16(_mm512_set1_epi16(short(lane)), x);
            const CorrectionCurve::Run& next = curve->RunOf(uint16_t(_mm512_cvtsi512_si32(spread)));
            if (next.exact) {
                const WideRun nextWide = Spread(next);
                if ((inside | InRun(x, nextWide)) == 0xFFFFFFFFu)
                    return _mm512_mask_mov_epi16(Evaluate(x, nextWide), inside, Evaluate(x, wide));
            }
        }
    }
    const uint16_t first = x0 >> 7;
    if (_mm512_cmpneq_epi16_mask(_mm512_srli_epi16(x, 7), _mm512_set1_epi16(short(first))) == 0) {
        const uint16_t* w = table + size_t(first) * 128;
        const __m512i low = _mm512_permutex2var_epi16(_mm512_loadu_si512(w), x, _mm512_loadu_si512(w + 32));
        const __m512i high = _mm512_permutex2var_epi16(_mm512_loadu_si512(w + 64), x, _mm512_loadu_si512(w + 96));
        return _mm512_mask_mov_epi16(low, _mm512_test_epi16_mask(x, _mm512_set1_epi16(64)), high);
    }
    alignas(64) uint16_t samples[32];
    _mm512_store_si512(samples, x);
    CorrectInPlace(samples, 32, table);
    return _mm512_load_si512(samples);
}

// The run to try first for a row whose first sample is `sample`.
__attribute__((target("avx512f,avx512bw"))) inline WideRun FirstRun(const CorrectionCurve* curve, uint16_t sample) {
    if (!curve) return NoRun();
    const CorrectionCurve::Run& run = curve->RunOf(sample);
    return run.exact ? Spread(run) : NoRun();
}

// 32 columns from `c` on, given the samples there and their left and right
// neighbours, with a threshold from 0 to 65535 (which finds none);
// replaced when `kHot` (else none of them lies above the threshold) and
// corrected when `kCorrect`.
template <bool kCorrect, bool kHot = true>
__attribute__((target("avx512f,avx512bw"))) inline void ReplaceAndCorrect32(__m512i v, __m512i left, __m512i right,
                                                                          const uint16_t* above,
                                                                          const uint16_t* below, uint16_t* out, int c,
                                                                          __m512i t, const uint16_t* table,
                                                                          const CorrectionCurve* curve,
                                                                          WideRun& recent) {
    // x - y > t for both neighbours is x less the larger of them, saturated,
    // above t (the samples are unsigned and t is not negative, so x > t
    // follows).
    const __mmask32 hot =
        kHot ? _mm512_cmpgt_epu16_mask(_mm512_subs_epu16(v, _mm512_max_epu16(left, right)), t) : 0;
    __m512i x = v;
    if (hot) {  // seldom
        const __m512i replaced =
            _mm512_add_epi16(_mm512_add_epi16(_mm512_srli_epi16(_mm512_loadu_si512(below + c), 2),
                                              _mm512_srli_epi16(_mm512_loadu_si512(above + c), 2)),
                             _mm512_add_epi16(_mm512_srli_epi16(left, 2), _mm512_srli_epi16(right, 2)));
        x = _mm512_mask_mov_epi16(v, hot, replaced);
    }
    if (kCorrect) {
        // Neighbouring samples mostly lie in the run of the ones before: a
        // sample lies in it when its distance from the run's first entry,
        // taken in 16 bits, is no more than the run's span.
        const __m512i d = _mm512_sub_epi16(x, recent.first);
        if (__builtin_expect((_mm512_cmpgt_epu16_mask(d, recent.span) | recent.wordsRefused) == 0, 1)) {
            x = EvaluateLinear(d, recent);
        } else if (InRun(x, recent) == 0xFFFFFFFFu) {
            x = Evaluate(x, recent);
        } else {
            // Kept apart so that the run in use can stay in registers.
            WideRun found = recent;
            x = CorrectWide(x, table, curve, found);
            recent = found;
        }
    }
    _mm512_storeu_si512(out + c, x);
}

// The same, columns `c` to c + 31 (1 <= c, c + 32 <= width - 1) of `row`.
template <bool kCorrect>
__attribute__((target("avx512f,avx512bw"))) inline void ReplaceAndCorrect32(const uint16_t* above,
                                                                          const uint16_t* row, const uint16_t* below,
                                                                          uint16_t* out, int c, __m512i t,
                                                                          const uint16_t* table,
                                                                          const CorrectionCurve* curve,
                                                                          WideRun& recent) {
    ReplaceAndCorrect32<kCorrect>(_mm512_loadu_si512(row + c), _mm512_loadu_si512(row + c - 1),
                                  _mm512_loadu_si512(row + c + 1), above, below, out, c, t, table, curve, recent);
}

// Columns 1 to width - 2 of a row at least 34 wide, 32 at a time (the last
// 32 overlap the ones before: each output depends on the inputs only).
template <bool kCorrect>
__attribute__((target("avx512f,avx512bw"))) void ReplaceAndCorrectColumns(const uint16_t* above, const uint16_t* row,
                                                                         const uint16_t* below, uint16_t* out,
                                                                         int width, uint16_t threshold,
                                                                         const uint16_t* table,
                                                                         const CorrectionCurve* curve) {
    const __m512i t = _mm512_set1_epi16(short(threshold));
    WideRun recent = FirstRun(curve, row[1]);
    int c = 1;
    for (; c + 32 <= width - 1; c += 32)
        ReplaceAndCorrect32<kCorrect>(above, row, below, out, c, t, table, curve, recent);
    if (c < width - 1) ReplaceAndCorrect32<kCorrect>(above, row, below, out, width - 33, t, table, curve, recent);
}

__attribute__((target("avx512f,avx512bw"))) void ReplaceAndCorrectWide(const uint16_t* above, const uint16_t* row,
                                                                      const uint16_t* below, uint16_t* out, int width,
                                                                      uint16_t threshold, const uint16_t* table,
                                                                      const CorrectionCurve* curve) {
    if (table)
        ReplaceAndCorrectColumns<true>(above, row, below, out, width, threshold, table, curve);
    else
        ReplaceAndCorrectColumns<false>(above, row, below, out, width, threshold, table, curve);
}

// Samples 32k to 32k + 31, high byte first, into machine order; answers
// them.
__attribute__((target("avx512f,avx512bw"))) inline __m512i SwapBlock(const uint8_t* raw, uint16_t* out, int k) {
    // Bytes 1, 0, 3, 2, ... of each 16.
    const __m512i order = _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001);
    const __m512i samples = _mm512_shuffle_epi8(_mm512_loadu_si512(raw + 64 * k), order);
    _mm512_storeu_si512(out + 32 * k, samples);
    return samples;
}

// The columns of ReplaceAndCorrectColumns, 32 x n of them, while the next
// row's samples are turned into machine order block by block, each block
// of 32 just before the same columns of the output may look into it. The
// row is read once, in aligned blocks, and each sample's neighbours are
// taken from the blocks beside it (only when `kHot`: otherwise no sample
// of the row lies above the threshold); the first and last column come
// out as anything. Answers whether any sample of the next row lies above
// the threshold.
template <bool kCorrect, bool kHot>
__attribute__((target("avx512f,avx512bw"))) bool SwapNextAndReplaceColumns(const uint8_t* nextRaw, uint16_t* next,
                                                                          const uint16_t* above, const uint16_t* row,
                                                                          const uint16_t* below, uint16_t* out,
                                                                          int width, uint16_t threshold,
                                                                          const uint16_t* table,
                                                                          const CorrectionCurve* curve,
                                                                          const uint8_t* ahead) {
    const __m512i t = _mm512_set1_epi16(short(threshold));
    // Lane j of the left neighbours is lane j - 1 of the block, lane 0 the
    // last lane of the block before; of the right ones lane j + 1, lane 31
    // the first lane of the block after.
    const __m512i toLeft = _mm512_set_epi16(62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                            44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31);
    const __m512i toRight = _mm512_set_epi16(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    WideRun recent = FirstRun(curve, row[1]);
    const int blocks = width / 32;
    // The row fetched meanwhile (the next row itself when none is given:
    // a fetch costs less than a test before each).
    const uint8_t* fetch = ahead ? ahead : nextRaw;
    // The largest sample of the next row so far.
    __m512i nextLargest = _mm512_setzero_si512();
    __m512i before = _mm512_setzero_si512(), v = _mm512_loadu_si512(row);
    // Block k, whose samples are `v`, given the block after it.
    auto block = [&](int k, __m512i after) __attribute__((always_inline, target("avx512f,avx512bw"))) {
        _mm_prefetch(reinterpret_cast<const char*>(fetch + 64 * k), _MM_HINT_T0);
        nextLargest = _mm512_max_epu16(nextLargest, SwapBlock(nextRaw, next, k));
        __m512i left = v, right = v;
        if (kHot) {
            left = _mm512_permutex2var_epi16(before, toLeft, v);
            right = _mm512_permutex2var_epi16(v, toRight, after);
        }
        ReplaceAndCorrect32<kCorrect, kHot>(v, left, right, above, below, out, 32 * k, t, table, curve, recent);
        before = v;
        v = after;
    };
    int k = 0;
    for (; k + 1 < blocks; ++k) block(k, _mm512_loadu_si512(row + 32 * (k + 1)));
    block(k, _mm512_setzero_si512());
    return _mm512_cmpgt_epu16_mask(nextLargest, t) != 0;
}
#endif

}  // namespace

bool SwapNextAndReplaceRow(const uint8_t* nextRaw, uint16_t* next, bool* nextAbove, const uint16_t* above,
                           const uint16_t* row, bool rowAbove, const uint16_t* below, uint16_t* out, int width,
                           int32_t threshold, const uint16_t* table, const CorrectionCurve* curve,
                           const uint8_t* ahead) {
#if defined(__x86_64__)
    if (!above || !below || width < 34 || width % 32 != 0 || !CorrectionCurve::Wide()) return false;
    // No sample lies more than 65535 above its neighbours: a threshold
    // outside 0 to 65534 finds no hot pixel, as none does.
    const uint16_t t = threshold < 0 || threshold >= 65535 ? uint16_t(65535) : uint16_t(threshold);
    using Walk = bool (*)(const uint8_t*, uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, int,
                          uint16_t, const uint16_t*, const CorrectionCurve*, const uint8_t*);
    const Walk walk =
        table ? (rowAbove ? &SwapNextAndReplaceColumns<true, true> : &SwapNextAndReplaceColumns<true, false>)
              : (rowAbove ? &SwapNextAndReplaceColumns<false, true> : &SwapNextAndReplaceColumns<false, false>);
    const bool nextHasAbove = walk(nextRaw, next, above, row, below, out, width, t, table, curve, ahead);
    if (nextAbove) *nextAbove = nextHasAbove;
    CopyAndCorrectEnds(row, out, width, table);
    return true;
#else
    (void)nextRaw, (void)next, (void)nextAbove, (void)above, (void)row, (void)rowAbove, (void)below, (void)out,
        (void)width, (void)threshold, (void)table, (void)curve, (void)ahead;
    return false;
#endif
}

void ReplaceHotPixelsAndCorrectRow(const uint16_t* above, const uint16_t* row, const uint16_t* below, uint16_t* out,
                                   int width, int32_t threshold, const uint16_t* table, const CorrectionCurve* curve) {
    if (width <= 0) return;
#if defined(__x86_64__)
    if (above && below && width >= 34 && threshold >= 0 && threshold < 65535 && CorrectionCurve::Wide()) {
        ReplaceAndCorrectWide(above, row, below, out, width, uint16_t(threshold), table, curve);
        CopyAndCorrectEnds(row, out, width, table);
        return;
    }
#endif
    if (threshold >= 0)
        ReplaceHotPixelsInRow(above, row, below, out, width, threshold);
    else
        std::copy(row, row + width, out);
    if (table) CorrectInPlace(out, width, table);
}

}  // namespace ksfg
