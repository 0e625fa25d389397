#include "ksview32/LevelRamp.h"

#include <algorithm>

#include "ksview32/ViewState.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ksview {

LevelRamp MakeLevelRamp(int offset, int high, int mode, bool invert, int colors) {
    LevelRamp r;
    r.High = mode == 1 ? std::clamp(high, 0, 65535) : 65535;
    r.Step = r.High == 0 ? 0.0f : float(colors - offset - 1) / float(r.High);
    r.Base = 10 + offset;
    r.Above = invert ? 10 + offset : colors + 9;
    r.Invert = invert;
    return r;
}

uint16_t RampIndex(const LevelRamp& r, int level) {
    if (level > r.High) return uint16_t(r.Above);
    return uint16_t(Rnd(float(r.Invert ? r.High - level : level) * r.Step) + r.Base);
}

namespace {

// What the vector kernels compute. A level is first limited to High, then
// counted = level x Sign + Offset (0..High: exact in single precision), and
// entry = (trunc(counted x 2 Step) + 2 Base + 1) >> 1. Twice the scalar
// form's product is the product by twice the step, exactly; below 2^22 the
// product and its double are exact integers' neighbours in single
// precision, and for x >= 0, rnd(x) = floor(x + 0.5) = (floor(2x) + 1) >> 1.
using VectorRamp = LevelConverter::VectorForm;

int Entry(const VectorRamp& v, int level) {
    const int limited = std::min(level, v.High);
    const float counted = float(v.Invert ? v.High - limited : limited);
    return (int(counted * v.TwoStep) + v.Bias) >> 1;
}

// False when the ramp has no exact vector form (a falling or outsized one):
// the scalar form then.
bool MakeVectorRamp(const LevelRamp& r, VectorRamp& v) {
    constexpr float kLimit = 4194304.0f;
    if (!(r.Step >= 0.0f) || !(float(r.High) * r.Step < kLimit)) return false;
    v.High = r.High;
    float step = r.Step;
    if (!r.Invert && r.High == 0) {
        // Only level 0 on the ramp, Above past it: as a ramp over 0..1.
        v.High = 1;
        step = float(r.Above - r.Base);
        if (!(step >= 0.0f && step < kLimit)) return false;
    }
    v.Sign = r.Invert ? -1.0f : 1.0f;
    v.Offset = r.Invert ? float(v.High) : 0.0f;
    v.TwoStep = 2.0f * step;
    v.Bias = 2 * r.Base + 1;
    v.Limit = v.High < 65535;
    v.Invert = r.Invert;
    // The entries run from level 0's to level 65535's.
    const int first = Entry(v, 0), last = Entry(v, 65535);
    v.FitsBytes = std::min(first, last) >= 0 && std::max(first, last) <= 255;
    // Limiting to High gives the levels above it High's entry, which must
    // be Above; and level 0 must keep its own.
    return last == r.Above && first == RampIndex(r, 0);
}

void RowScalar(const LevelRamp& r, const uint16_t* levels, uint8_t* out, int from, int count) {
    for (int j = from; j < count; ++j) out[j] = uint8_t(RampIndex(r, levels[j]));
}

void ColumnsScalar(const LevelRamp& r, const uint16_t* pixels, const int16_t* columns, uint8_t* out, int from,
                   int count) {
    for (int j = from; j < count; ++j) out[j] = uint8_t(RampIndex(r, pixels[columns[j]]));
}

void TableScalar(const LevelRamp& r, uint16_t* table) {
    for (int v = 0; v <= 65535; ++v) table[v] = RampIndex(r, v);
}

// The kernels come in four forms, with and without the limit to High and
// the inversion, so that the common ramp (upright, full range) costs
// neither.
template <bool Limit, bool Invert>
struct Form {
    static constexpr bool kLimit = Limit;
    static constexpr bool kInvert = Invert;
};

template <typename Run>
void WithForm(const VectorRamp& v, Run&& run) {
    if (v.Limit) {
        if (v.Invert) run(Form<true, true>{});
        else run(Form<true, false>{});
    } else {
        if (v.Invert) run(Form<false, true>{});
        else run(Form<false, false>{});
    }
}

#if defined(__x86_64__)

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return have;
}

bool HaveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}

// ---------------------------------------------------------------- AVX2

#define KS_AVX2 __attribute__((target("avx2,fma")))

struct Ramp8 {
    __m256i High, Bias;
    __m256 Sign, Offset, TwoStep;
};

KS_AVX2 Ramp8 Constants8(const VectorRamp& v) {
    return {_mm256_set1_epi32(v.High), _mm256_set1_epi32(v.Bias), _mm256_set1_ps(v.Sign), _mm256_set1_ps(v.Offset),
            _mm256_set1_ps(v.TwoStep)};
}

// Eight levels (32-bit lanes) to their entries.
template <typename F>
KS_AVX2 inline __m256i Entries8(const Ramp8& k, __m256i levels) {
    if (F::kLimit) levels = _mm256_min_epi32(levels, k.High);
    __m256 counted = _mm256_cvtepi32_ps(levels);
    if (F::kInvert) counted = _mm256_fmadd_ps(counted, k.Sign, k.Offset);
    const __m256i twice = _mm256_cvttps_epi32(_mm256_mul_ps(counted, k.TwoStep));
    return _mm256_srai_epi32(_mm256_add_epi32(twice, k.Bias), 1);
}

// Sixteen levels to their entries as bytes (each within 0..255).
template <typename F>
KS_AVX2 inline __m128i Bytes16(const Ramp8& k, __m256i levels) {
    const __m256i a = Entries8<F>(k, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(levels)));
    const __m256i b = Entries8<F>(k, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(levels, 1)));
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

template <typename F>
KS_AVX2 void RowAvx2(const LevelRamp& r, const VectorRamp& v, const uint16_t* levels, uint8_t* out, int count) {
    const Ramp8 k = Constants8(v);
    int j = 0;
    for (; j + 16 <= count; j += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         Bytes16<F>(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + j))));
    RowScalar(r, levels, out, j, count);
}

template <typename F>
KS_AVX2 void ColumnsAvx2(const LevelRamp& r, const VectorRamp& v, const uint16_t* pixels, const int16_t* columns,
                         uint8_t* out, int count) {
    const Ramp8 k = Constants8(v);
    alignas(32) uint16_t picked[16];
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        for (int i = 0; i < 16; ++i) picked[i] = pixels[columns[j + i]];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         Bytes16<F>(k, _mm256_load_si256(reinterpret_cast<const __m256i*>(picked))));
    }
    ColumnsScalar(r, pixels, columns, out, j, count);
}

template <typename F>
KS_AVX2 void TableAvx2(const VectorRamp& v, uint16_t* table) {
    const Ramp8 k = Constants8(v);
    const __m256i lowWord = _mm256_set1_epi32(0xFFFF);
    const __m256i first = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int level = 0; level < 65536; level += 16) {
        const __m256i a = _mm256_add_epi32(first, _mm256_set1_epi32(level));
        const __m256i b = _mm256_add_epi32(a, _mm256_set1_epi32(8));
        const __m256i ea = _mm256_and_si256(Entries8<F>(k, a), lowWord);
        const __m256i eb = _mm256_and_si256(Entries8<F>(k, b), lowWord);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(table + level),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(ea, eb), 0xD8));
    }
}

// ---------------------------------------------------------------- AVX-512

#define KS_AVX512 __attribute__((target("avx512f,avx512bw")))

struct Ramp16 {
    __m512i High, Bias;
    __m512 Sign, Offset, TwoStep;
};

KS_AVX512 Ramp16 Constants16(const VectorRamp& v) {
    return {_mm512_set1_epi32(v.High), _mm512_set1_epi32(v.Bias), _mm512_set1_ps(v.Sign), _mm512_set1_ps(v.Offset),
            _mm512_set1_ps(v.TwoStep)};
}

// Sixteen levels (32-bit lanes) to their entries.
template <typename F>
KS_AVX512 inline __m512i Entries16(const Ramp16& k, __m512i levels) {
    if (F::kLimit) levels = _mm512_min_epi32(levels, k.High);
    __m512 counted = _mm512_cvtepi32_ps(levels);
    if (F::kInvert) counted = _mm512_fmadd_ps(counted, k.Sign, k.Offset);
    const __m512i twice = _mm512_cvttps_epi32(_mm512_mul_ps(counted, k.TwoStep));
    return _mm512_srai_epi32(_mm512_add_epi32(twice, k.Bias), 1);
}

// Sixty-four levels (two vectors of 32) to their entries as bytes (each
// within 0..255). The words are widened within each 128-bit lane and packed
// back the same way, so that only the last step has to order the lanes.
template <typename F>
KS_AVX512 inline __m512i Bytes64(const Ramp16& k, __m512i first, __m512i second) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i a = _mm512_packus_epi32(Entries16<F>(k, _mm512_unpacklo_epi16(first, zero)),
                                          Entries16<F>(k, _mm512_unpackhi_epi16(first, zero)));
    const __m512i b = _mm512_packus_epi32(Entries16<F>(k, _mm512_unpacklo_epi16(second, zero)),
                                          Entries16<F>(k, _mm512_unpackhi_epi16(second, zero)));
    // Quadword 2 L holds bytes 8 L.. of the first vector, 2 L + 1 of the second.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    return _mm512_permutexvar_epi64(order, _mm512_packus_epi16(a, b));
}

// Sixteen levels to their entries as bytes.
template <typename F>
KS_AVX512 inline __m128i Bytes16(const Ramp16& k, __m256i levels) {
    return _mm512_cvtepi32_epi8(Entries16<F>(k, _mm512_cvtepu16_epi32(levels)));
}

template <typename F>
KS_AVX512 void RowAvx512(const LevelRamp& r, const VectorRamp& v, const uint16_t* levels, uint8_t* out, int count) {
    const Ramp16 k = Constants16(v);
    int j = 0;
    for (; j + 64 <= count; j += 64)
        _mm512_storeu_si512(out + j, Bytes64<F>(k, _mm512_loadu_si512(levels + j), _mm512_loadu_si512(levels + j + 32)));
    for (; j + 16 <= count; j += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         Bytes16<F>(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + j))));
    RowScalar(r, levels, out, j, count);
}

// Lanes of a block of up to 32 pixels that lie before the row's end.
KS_AVX512 inline __mmask32 BlockMask(int left) {
    if (left >= 32) return ~__mmask32(0);
    return left > 0 ? __mmask32((1u << left) - 1) : __mmask32(0);
}

// The levels of 32 view columns: while they lie within 64 image columns
// they are picked out of two loads of those columns (masked at the row's
// end), else one by one.
KS_AVX512 inline __m512i Pick32(const uint16_t* pixels, int width, const int16_t* columns) {
    const int first = columns[0];
    if (columns[31] - first > 63) {
        alignas(64) uint16_t picked[32];
        for (int i = 0; i < 32; ++i) picked[i] = pixels[columns[i]];
        return _mm512_load_si512(picked);
    }
    const int left = width - first;
    __m512i low, high;
    if (left >= 64) {
        low = _mm512_loadu_si512(pixels + first);
        high = _mm512_loadu_si512(pixels + first + 32);
    } else {
        low = _mm512_maskz_loadu_epi16(BlockMask(left), pixels + first);
        high = _mm512_maskz_loadu_epi16(BlockMask(left - 32), pixels + first + 32);
    }
    const __m512i picks = _mm512_sub_epi16(_mm512_loadu_si512(columns), _mm512_set1_epi16(int16_t(first)));
    return _mm512_permutex2var_epi16(low, picks, high);
}

// Sixty-four view columns at a time, then sixteen.
template <typename F>
KS_AVX512 void ColumnsAvx512(const LevelRamp& r, const VectorRamp& v, const uint16_t* pixels, int width,
                             const int16_t* columns, uint8_t* out, int count) {
    const Ramp16 k = Constants16(v);
    int j = 0;
    for (; j + 64 <= count; j += 64)
        _mm512_storeu_si512(out + j, Bytes64<F>(k, Pick32(pixels, width, columns + j),
                                                Pick32(pixels, width, columns + j + 32)));
    alignas(32) uint16_t picked[16];
    for (; j + 16 <= count; j += 16) {
        for (int i = 0; i < 16; ++i) picked[i] = pixels[columns[j + i]];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         Bytes16<F>(k, _mm256_load_si256(reinterpret_cast<const __m256i*>(picked))));
    }
    ColumnsScalar(r, pixels, columns, out, j, count);
}

template <typename F>
KS_AVX512 void TableAvx512(const VectorRamp& v, uint16_t* table) {
    const Ramp16 k = Constants16(v);
    const __m512i first = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int level = 0; level < 65536; level += 16) {
        const __m512i levels = _mm512_add_epi32(first, _mm512_set1_epi32(level));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(table + level), _mm512_cvtepi32_epi16(Entries16<F>(k, levels)));
    }
}

#undef KS_AVX512
#undef KS_AVX2

#endif

}  // namespace

RampKernel BestRampKernel() {
#if defined(__x86_64__)
    if (HaveAvx512()) return RampKernel::Avx512;
    if (HaveAvx2()) return RampKernel::Avx2;
#endif
    return RampKernel::Scalar;
}

bool RampKernelAvailable(RampKernel kernel) {
    switch (kernel) {
#if defined(__x86_64__)
        case RampKernel::Avx512: return HaveAvx512();
        case RampKernel::Avx2: return HaveAvx2();
#endif
        case RampKernel::Scalar: return true;
        default: return false;
    }
}

LevelConverter::LevelConverter(const LevelRamp& ramp, RampKernel kernel) : ramp_(ramp) {
    if (!RampKernelAvailable(kernel) || !MakeVectorRamp(ramp_, form_)) return;
    tableKernel_ = kernel;
    if (form_.FitsBytes) byteKernel_ = kernel;
}

void LevelConverter::Table(uint16_t* table) const {
    switch (tableKernel_) {
#if defined(__x86_64__)
        case RampKernel::Avx512: WithForm(form_, [&](auto f) { TableAvx512<decltype(f)>(form_, table); }); return;
        case RampKernel::Avx2: WithForm(form_, [&](auto f) { TableAvx2<decltype(f)>(form_, table); }); return;
#endif
        default: TableScalar(ramp_, table); return;
    }
}

void LevelConverter::Row(const uint16_t* levels, uint8_t* out, int count) const {
    switch (byteKernel_) {
#if defined(__x86_64__)
        case RampKernel::Avx512:
            WithForm(form_, [&](auto f) { RowAvx512<decltype(f)>(ramp_, form_, levels, out, count); });
            return;
        case RampKernel::Avx2:
            WithForm(form_, [&](auto f) { RowAvx2<decltype(f)>(ramp_, form_, levels, out, count); });
            return;
#endif
        default: RowScalar(ramp_, levels, out, 0, count); return;
    }
}

void LevelConverter::Columns(const uint16_t* pixels, int width, const int16_t* columns, uint8_t* out,
                             int count) const {
    switch (byteKernel_) {
#if defined(__x86_64__)
        case RampKernel::Avx512:
            WithForm(form_, [&](auto f) { ColumnsAvx512<decltype(f)>(ramp_, form_, pixels, width, columns, out, count); });
            return;
        case RampKernel::Avx2:
            WithForm(form_, [&](auto f) { ColumnsAvx2<decltype(f)>(ramp_, form_, pixels, columns, out, count); });
            return;
#endif
        default: ColumnsScalar(ramp_, pixels, columns, out, 0, count); return;
    }
}

void FillRampTable(const LevelRamp& ramp, uint16_t* table) { LevelConverter(ramp).Table(table); }

}  // namespace ksview
