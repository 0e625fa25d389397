#include "ksimg32/ImageOps.h"

#include <algorithm>
#include <cstring>

#include "ksimg32/LibraryState.h"

#include "ks_vector.h"

// The hand-written AVX2 steps below, and the averaging's AVX-512 division,
// are kept where bench/ measures them well ahead of the compiler's
// vectorised plain loop (or of the AVX2 step, on a processor with AVX-512);
// a build with the vector paths off runs the plain loops only.
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
#define KS_HAND_AVX2 1
#include <immintrin.h>
#else
#define KS_HAND_AVX2 0
#endif

namespace ksimg32 {

namespace {

bool g_vectorAllowed = true;
bool g_wideVectorAllowed = true;
bool g_multiplyAddAllowed = true;

void SubtractRowTableScalar(uint16_t* __restrict a, const uint16_t* __restrict b, int32_t from, int32_t w,
                            const uint16_t* table) {
    // Branch-free: near the background level the sign of the difference is
    // noise, which a branch would mispredict.
    for (int32_t x = from; x < w; ++x) {
        const int32_t d = int32_t(a[x]) - int32_t(b[x]);
        const uint32_t keep = uint32_t(-(d >= 0));
        a[x] = uint16_t(table[uint32_t(d) & keep & 0xFFFF] & keep);
    }
}

#if KS_HAND_AVX2
// One row through the level table, 16 samples a step: saturating
// difference, two gathers of 8 table entries, a mask for the negative
// differences.
__attribute__((target("avx2"))) void SubtractRowTableAvx2(uint16_t* a, const uint16_t* b, int32_t w,
                                                          const uint16_t* table) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const int* base = reinterpret_cast<const int*>(table);
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        const __m256i d = _mm256_subs_epu16(va, vb);
        const __m256i keep = _mm256_cmpeq_epi16(_mm256_max_epu16(va, vb), va);
        const __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(d));
        const __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(d, 1));
        const __m256i tlo = _mm256_and_si256(_mm256_i32gather_epi32(base, lo, 2), low16);
        const __m256i thi = _mm256_and_si256(_mm256_i32gather_epi32(base, hi, 2), low16);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(tlo, thi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + x), _mm256_and_si256(packed, keep));
    }
    SubtractRowTableScalar(a, b, x, w, table);
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

bool HaveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}

bool HaveAvx512MultiplyAdd() {
    static const bool have = HaveAvx512() && __builtin_cpu_supports("avx512ifma");
    return have;
}

#endif

}  // namespace

Vector VectorCode() {
#if KS_HAND_AVX2
    if (g_vectorAllowed && g_wideVectorAllowed && g_multiplyAddAllowed && HaveAvx512MultiplyAdd())
        return Vector::Avx512MultiplyAdd;
    if (g_vectorAllowed && g_wideVectorAllowed && HaveAvx512()) return Vector::Avx512;
    if (g_vectorAllowed && HaveAvx2()) return Vector::Avx2;
#endif
    return Vector::Plain;
}

namespace {

// Division of any 32-bit value by a fixed divisor d as a multiply and shifts
// (Granlund and Montgomery): exact for every dividend, and cheap enough per
// pixel to vectorise where a hardware division is not.
//
// Where the processor multiplies 52-bit numbers, the quotient is also the
// high 52 bits of x * ceil(2^52 / d), one multiply with nothing to correct:
// that product exceeds x / d by less than x / 2^52 < 2^-20, while x / d lies
// at least 1 / d >= 2^-15 below the next whole number, so the floor is x / d
// for every 32-bit x and every d from 2 to 32767. (For d = 1 the factor
// would need 53 bits.)
struct FixedDivisor {
    explicit FixedDivisor(uint32_t d) {
        uint32_t l = 0;
        while ((uint64_t(1) << l) < d) ++l;
        multiplier = uint32_t(((uint64_t(1) << 32) * ((uint64_t(1) << l) - d)) / d + 1);
        shift1 = l < 1 ? l : 1;
        shift2 = l > 0 ? l - 1 : 0;
        reciprocal52 = d >= 2 && d <= kMaxReciprocal52Divisor ? ((uint64_t(1) << 52) + d - 1) / d : 0;
    }
    static constexpr uint32_t kMaxReciprocal52Divisor = 32767;
    uint32_t Divide(uint32_t x) const {
        const uint32_t t = uint32_t((uint64_t(multiplier) * x) >> 32);
        return (t + ((x - t) >> shift1)) >> shift2;
    }
    uint32_t multiplier;
    uint32_t shift1;
    uint32_t shift2;
    uint64_t reciprocal52;  // 0 where the single multiply is not exact
};

void AccumulateRowScalar(uint16_t* hi, uint16_t* lo, const uint16_t* row,
                         int32_t from, int32_t w) {
    for (int32_t x = from; x < w; ++x) {
        const uint32_t s = (uint32_t(hi[x]) << 16) + lo[x] + row[x];
        lo[x] = uint16_t(s);
        hi[x] = uint16_t(s >> 16);
    }
}

void AverageRowScalar(const uint16_t* __restrict hi, uint16_t* __restrict lo, int32_t from, int32_t w,
                      const FixedDivisor& div, uint32_t half, uint32_t add) {
    for (int32_t x = from; x < w; ++x) {
        const uint32_t sum = (uint32_t(hi[x]) << 16) + lo[x];
        lo[x] = uint16_t(div.Divide(sum + half) + add);
    }
}

#if KS_HAND_AVX2
// The samples of a row before lo's first 64-byte boundary, divided by the
// plain rule, so that a 512-bit step stores whole cache lines: a store
// across two lines costs more than the few divisions.
int32_t AverageHeadToLine(const uint16_t* hi, uint16_t* lo, int32_t w, const FixedDivisor& div, uint32_t half,
                          uint32_t add) {
    const int32_t head = std::min<int32_t>(w, int32_t((64 - (reinterpret_cast<uintptr_t>(lo) & 63)) & 63) / 2);
    AverageRowScalar(hi, lo, 0, head, div, half, add);
    return head;
}
#endif

#if KS_HAND_AVX2
// Eight sums divided at once: the high halves of the products come from the
// even and the odd lanes in two multiplies.
__attribute__((target("avx2"))) __m256i DivideAvx2(__m256i x, __m256i m, __m128i sh1, __m128i sh2) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(x, m), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), m);
    const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
    return _mm256_srl_epi32(_mm256_add_epi32(t, _mm256_srl_epi32(_mm256_sub_epi32(x, t), sh1)), sh2);
}

__attribute__((target("avx2"))) void AverageRowAvx2(const uint16_t* hi, uint16_t* lo, int32_t w,
                                                    const FixedDivisor& div, uint32_t half, uint32_t add) {
    const __m256i m = _mm256_set1_epi32(int32_t(div.multiplier));
    const __m128i sh1 = _mm_cvtsi32_si128(int32_t(div.shift1));
    const __m128i sh2 = _mm_cvtsi32_si128(int32_t(div.shift2));
    const __m256i vhalf = _mm256_set1_epi32(int32_t(half));
    const __m256i vadd = _mm256_set1_epi32(int32_t(add));
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i vh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + x));
        const __m256i vl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + x));
        // Interleaving the halves word by word gives the 32-bit sums as they
        // lie in memory; the pack below undoes the interleave, so the sums
        // need no widening and the quotients no reordering.
        const __m256i first = _mm256_add_epi32(_mm256_unpacklo_epi16(vl, vh), vhalf);
        const __m256i second = _mm256_add_epi32(_mm256_unpackhi_epi16(vl, vh), vhalf);
        const __m256i q0 = _mm256_and_si256(_mm256_add_epi32(DivideAvx2(first, m, sh1, sh2), vadd), low16);
        const __m256i q1 = _mm256_and_si256(_mm256_add_epi32(DivideAvx2(second, m, sh1, sh2), vadd), low16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + x), _mm256_packus_epi32(q0, q1));
    }
    AverageRowScalar(hi, lo, x, w, div, half, add);
}

// GCC 12's 512-bit shift intrinsics start from an undefined register, which
// it then reports as possibly uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) __m512i DivideAvx512(__m512i x, __m512i m, __m128i sh1, __m128i sh2) {
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(x, m), 32);
    const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(x, 32), m);
    const __m512i t = _mm512_mask_blend_epi32(__mmask16(0xAAAA), even, odd);
    return _mm512_srl_epi32(_mm512_add_epi32(t, _mm512_srl_epi32(_mm512_sub_epi32(x, t), sh1)), sh2);
}

// The 32 sums of a step with n/2 added, in the two halves the unpacking
// gives (see the AVX2 step).
struct RoundedSums512 {
    __m512i first;
    __m512i second;
};

__attribute__((target("avx512f,avx512bw"), always_inline)) inline RoundedSums512 LoadRoundedSums512(
    const uint16_t* hi, const uint16_t* lo, __m512i vhalf) {
    const __m512i vh = _mm512_loadu_si512(hi);
    const __m512i vl = _mm512_loadu_si512(lo);
    return {_mm512_add_epi32(_mm512_unpacklo_epi16(vl, vh), vhalf), _mm512_add_epi32(_mm512_unpackhi_epi16(vl, vh), vhalf)};
}

// The AVX2 step at twice the width: 32 sums a step.
__attribute__((target("avx512f,avx512bw"))) void AverageRowAvx512(const uint16_t* hi, uint16_t* lo, int32_t w,
                                                                   const FixedDivisor& div, uint32_t half,
                                                                   uint32_t add) {
    const __m512i m = _mm512_set1_epi32(int32_t(div.multiplier));
    const __m128i sh1 = _mm_cvtsi32_si128(int32_t(div.shift1));
    const __m128i sh2 = _mm_cvtsi32_si128(int32_t(div.shift2));
    const __m512i vhalf = _mm512_set1_epi32(int32_t(half));
    const __m512i vadd = _mm512_set1_epi32(int32_t(add));
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    int32_t x = AverageHeadToLine(hi, lo, w, div, half, add);
    for (; x + 32 <= w; x += 32) {
        const RoundedSums512 sums = LoadRoundedSums512(hi + x, lo + x, vhalf);
        const __m512i first = sums.first;
        const __m512i second = sums.second;
        const __m512i q0 = _mm512_and_si512(_mm512_add_epi32(DivideAvx512(first, m, sh1, sh2), vadd), low16);
        const __m512i q1 = _mm512_and_si512(_mm512_add_epi32(DivideAvx512(second, m, sh1, sh2), vadd), low16);
        _mm512_storeu_si512(lo + x, _mm512_packus_epi32(q0, q1));
    }
    AverageRowScalar(hi, lo, x, w, div, half, add);
}

// The 512-bit step with the 52-bit multiply-add: the sums are built and
// rounded in 32-bit lanes as above (so a sum + n/2 past 32 bits wraps as in
// the plain rule), then split into their even and odd lanes, each zero-
// extended to 64 bits, and divided by one multiply whose high half is added
// to the offset. Two word permutes gather the low 16 bits of the quotients
// back into pixel order.
__attribute__((target("avx512f,avx512bw,avx512ifma"))) void AverageRowAvx512MultiplyAdd(
    const uint16_t* hi, uint16_t* lo, int32_t w, const FixedDivisor& div, uint32_t half, uint32_t add) {
    const __m512i m = _mm512_set1_epi64(int64_t(div.reciprocal52));
    const __m512i vhalf = _mm512_set1_epi32(int32_t(half));
    const __m512i vadd = _mm512_set1_epi64(int64_t(add));
    const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
    // Within each 128-bit lane, the unpacked sums of pixels 0-3 give the
    // even quotients 0 and 2 and the odd ones 1 and 3 (each in word 0 or 4
    // of the lane); those of pixels 4-7 the same for 4-7. Pixel k of a lane
    // comes from the odd quotients when k is odd, word 4 when k & 2.
    static constexpr struct Order {
        alignas(64) uint16_t word[32];
    } kOrder = [] {
        Order o{};
        for (int j = 0; j < 32; ++j) o.word[j] = uint16_t((j % 2 ? 32 : 0) + (j / 8) * 8 + ((j / 2) % 2) * 4);
        return o;
    }();
    const __m512i gather = _mm512_load_si512(kOrder.word);
    int32_t x = AverageHeadToLine(hi, lo, w, div, half, add);
    for (; x + 32 <= w; x += 32) {
        const RoundedSums512 sums = LoadRoundedSums512(hi + x, lo + x, vhalf);
        const __m512i first = sums.first;
        const __m512i second = sums.second;
        const __m512i firstEven = _mm512_madd52hi_epu64(vadd, _mm512_and_si512(first, low32), m);
        const __m512i firstOdd = _mm512_madd52hi_epu64(vadd, _mm512_srli_epi64(first, 32), m);
        const __m512i secondEven = _mm512_madd52hi_epu64(vadd, _mm512_and_si512(second, low32), m);
        const __m512i secondOdd = _mm512_madd52hi_epu64(vadd, _mm512_srli_epi64(second, 32), m);
        const __m512i q0 = _mm512_permutex2var_epi16(firstEven, gather, firstOdd);
        const __m512i q1 = _mm512_permutex2var_epi16(secondEven, gather, secondOdd);
        _mm512_storeu_si512(lo + x, _mm512_mask_blend_epi16(__mmask32(0xF0F0F0F0), q0, q1));
    }
    AverageRowScalar(hi, lo, x, w, div, half, add);
}
#pragma GCC diagnostic pop
#endif


#if KS_HAND_AVX2
// Sixteen sums a step in 16-bit lanes: the low half wraps, and where it
// wrapped the high half takes the carry.
__attribute__((target("avx2"))) void AccumulateRowAvx2(uint16_t* hi, uint16_t* lo, const uint16_t* row,
                                                       int32_t w) {
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i vl = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + x)), vr);
        const __m256i noCarry = _mm256_cmpeq_epi16(_mm256_max_epu16(vl, vr), vl);
        const __m256i vh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + x));
        // noCarry is all ones where nothing wrapped: hi + 1 + (-1) = hi there.
        const __m256i one = _mm256_set1_epi16(1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + x), _mm256_add_epi16(_mm256_add_epi16(vh, one), noCarry));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + x), vl);
    }
    AccumulateRowScalar(hi, lo, row, x, w);
}
#endif

void AccumulateRowSamples(uint16_t* hi, uint16_t* lo, const uint16_t* row, int32_t w) {
#if KS_HAND_AVX2
    if (g_vectorAllowed && HaveAvx2()) {
        AccumulateRowAvx2(hi, lo, row, w);
        return;
    }
#endif
    AccumulateRowScalar(hi, lo, row, 0, w);
}

void AverageRow(Vector code, const uint16_t* hi, uint16_t* lo, int32_t w, const FixedDivisor& div, uint32_t half,
                uint32_t add) {
#if KS_HAND_AVX2
    if (code == Vector::Avx512MultiplyAdd && div.reciprocal52 != 0)
        return AverageRowAvx512MultiplyAdd(hi, lo, w, div, half, add);
    if (code == Vector::Avx512 || code == Vector::Avx512MultiplyAdd)
        return AverageRowAvx512(hi, lo, w, div, half, add);
    if (code == Vector::Avx2) return AverageRowAvx2(hi, lo, w, div, half, add);
#endif
    (void)code;
    AverageRowScalar(hi, lo, 0, w, div, half, add);
}

void SubtractRowTable(uint16_t* a, const uint16_t* b, int32_t w, const uint16_t* table) {
#if KS_HAND_AVX2
    if (g_vectorAllowed && HaveAvx2()) {
        SubtractRowTableAvx2(a, b, w, table);
        return;
    }
#endif
    SubtractRowTableScalar(a, b, 0, w, table);
}

}  // namespace

bool Usable(const ImageRecord& img) {
    return img.Pixels != nullptr && img.Width >= 0 && img.Height >= 0 && img.Stride >= img.Width;
}

uint16_t* Row(const ImageRecord& img, int32_t y) { return img.Pixels + size_t(y) * size_t(img.Stride); }

void UseVectorCode(bool allowed) { g_vectorAllowed = allowed; }

void UseWideVectorCode(bool allowed) { g_wideVectorAllowed = allowed; }

void UseMultiplyAddCode(bool allowed) { g_multiplyAddAllowed = allowed; }

int64_t BufferSamples(const ImageRecord& img) {
    if (img.Pixels == nullptr || img.Stride <= 0 || img.Height <= 0) return 0;
    return int64_t(img.Stride) * img.Height;
}

void Clear(ImageRecord& img) {
    const int64_t n = BufferSamples(img);
    if (n > 0) std::memset(img.Pixels, 0, size_t(n) * sizeof(uint16_t));
}

void SubtractBackground(ImageRecord& img, const ImageRecord& background, bool raw) {
    LibraryState& state = State();
    state.rawSubtraction = raw;
    if (!Usable(img) || !Usable(background)) return;
    const int32_t w = std::min(img.Width, background.Width);
    const int32_t h = std::min(img.Height, background.Height);
    const uint16_t* table = state.levelTable.data();
    const bool plain = raw || state.levelTableIsIdentity;
    for (int32_t y = 0; y < h; ++y) {
        uint16_t* __restrict a = Row(img, y);
        const uint16_t* __restrict b = Row(background, y);
        if (plain) {
            for (int32_t x = 0; x < w; ++x) a[x] = a[x] > b[x] ? uint16_t(a[x] - b[x]) : uint16_t(0);
        } else {
            SubtractRowTable(a, b, w, table);
        }
    }
}

void AccumulateRow(ImageRecord& high, ImageRecord& low, const uint16_t* row, int32_t rowIndex) {
    if (!Usable(high) || !Usable(low) || row == nullptr) return;
    if (rowIndex < 0 || rowIndex >= high.Height || rowIndex >= low.Height) return;
    const int32_t w = std::min(high.Width, low.Width);
    AccumulateRowSamples(Row(high, rowIndex), Row(low, rowIndex), row, w);
}

void Average(const ImageRecord& high, ImageRecord& low, int16_t n, int32_t offset) {
    if (n < 1 || !Usable(high) || !Usable(low)) return;
    const FixedDivisor div{uint32_t(n)};
    const uint32_t half = uint32_t(n) / 2;
    const uint32_t add = uint32_t(offset);
    const int32_t w = std::min(high.Width, low.Width);
    const int32_t h = std::min(high.Height, low.Height);
    const Vector code = VectorCode();
    // Rows that follow each other without a gap in both images are one run.
    if (high.Stride == w && low.Stride == w) return AverageRow(code, high.Pixels, low.Pixels, w * h, div, half, add);
    for (int32_t y = 0; y < h; ++y) AverageRow(code, Row(high, y), Row(low, y), w, div, half, add);
}

// Auto-bias: the histogram is walked up to the first level whose running
// sum reaches the target share of the counted pixels. When that sum already
// reaches the whole count, the level comes down to the highest level whose
// running sum is still below the count (each step takes that level's own
// count off first).
uint16_t AutoBiasLevel(const ImageRecord& img, int16_t autoBiasPrcnt) {
    const uint32_t* hist = img.Histogram;
    if (hist == nullptr) return 0;
    const uint32_t count = uint32_t(img.RoiPixelCount);
    const float t = float(autoBiasPrcnt) / 100.0f * float(count);
    const uint64_t target = t <= 0.0f ? 0 : uint64_t(t);
    uint64_t sum = 0;
    int32_t level = 0;
    // The whole 16-bit range is walked, so that beams whose target lies
    // above level 32767 get their own level.
    for (; level < int32_t(kLevelTableEntries); ++level) {
        sum += hist[level];
        if (sum >= target) break;
    }
    if (level == int32_t(kLevelTableEntries)) return uint16_t(kLevelTableEntries - 1);
    while (sum >= count && level > 0) {
        sum -= hist[level];
        --level;
    }
    return uint16_t(level);
}

void AddBias(ImageRecord& img, int16_t bias) {
    if (!Usable(img)) return;
    for (int32_t y = 0; y < img.Height; ++y) {
        uint16_t* p = Row(img, y);
        for (int32_t x = 0; x < img.Width; ++x) {
            const int32_t s = int32_t(p[x]) + bias;
            // Below 0 clamps to 0, as the subtraction does.
            p[x] = uint16_t(std::clamp(s, 0, 65535));
        }
    }
}

bool RleEncode(const ImageRecord& img, uint16_t* out, uint32_t& capacity) {
    const int64_t n = BufferSamples(img);
    const int64_t cap = capacity;
    int64_t pos = 0;
    const auto emit = [&](uint16_t count, uint16_t value) {
        if (pos >= cap - 2) return false;
        out[pos++] = count;
        out[pos++] = value;
        return true;
    };
    if (n > 0) {
        if (out == nullptr) {
            capacity = 0;
            return false;
        }
        const uint16_t* p = img.Pixels;
        uint16_t value = p[0];
        uint16_t count = 1;
        for (int64_t i = 1; i < n; ++i) {
            if (p[i] == value && count < 255) {
                ++count;
                continue;
            }
            if (!emit(count, value)) {
                capacity = 0;
                return false;
            }
            value = p[i];
            count = 1;
        }
        if (!emit(count, value)) {
            capacity = 0;
            return false;
        }
    }
    capacity = uint32_t(pos);
    return true;
}

bool RleDecode(ImageRecord& img, const void* stream, int64_t length, int32_t depthBits) {
    const int64_t n = BufferSamples(img);
    if (length <= 0) return true;
    if (stream == nullptr) return false;
    int64_t pos = 0;
    const auto put = [&](uint32_t count, uint16_t value) {
        if (pos + count > n) return false;
        std::fill(img.Pixels + pos, img.Pixels + pos + count, value);
        pos += count;
        return true;
    };
    if (depthBits <= 8) {
        const uint8_t* s = static_cast<const uint8_t*>(stream);
        for (int64_t i = 0; i + 1 < length; i += 2)
            if (!put(s[i], s[i + 1])) return false;
    } else {
        const uint16_t* s = static_cast<const uint16_t*>(stream);
        for (int64_t i = 0; i + 1 < length; i += 2)
            if (!put(s[i], s[i + 1])) return false;
    }
    return true;
}

void Widen8(ImageRecord& img, const uint8_t* rows) {
    if (!Usable(img) || rows == nullptr) return;
    for (int32_t y = 0; y < img.Height; ++y) {
        const uint8_t* src = rows + size_t(y) * size_t(img.Stride);
        uint16_t* dst = Row(img, y);
        for (int32_t x = 0; x < img.Width; ++x) dst[x] = uint16_t(src[x] * 257);
    }
}

// A multiply-and-xor chain in each of 64 lanes, which the compiler spreads
// over wide registers.
KS_CLONES uint64_t PixelDigest(const ImageRecord& image) {
    constexpr int kLanes = 64;
    uint32_t lanes[kLanes];
    for (int l = 0; l < kLanes; ++l) lanes[l] = uint32_t(l + 1);
    const size_t stride = size_t(image.Stride);
    for (int y = 0; y < image.Height; ++y) {
        const uint16_t* row = image.Pixels + size_t(y) * stride;
        int x = 0;
        for (; x + kLanes <= image.Width; x += kLanes)
            for (int l = 0; l < kLanes; ++l) lanes[l] = (lanes[l] ^ row[x + l]) * 0x9E3779B1u;
        for (int l = 0; x < image.Width; ++x, ++l) lanes[l] = (lanes[l] ^ row[x]) * 0x9E3779B1u;
    }
    uint64_t digest = 0xCBF29CE484222325ull;
    for (uint32_t lane : lanes) digest = (digest ^ lane) * 0x100000001B3ull;
    return digest;
}

}  // namespace ksimg32
