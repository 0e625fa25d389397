#include "zcamera/filters/ZTempCor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "zcamera/ZDataFiles.h"
#include "zcamera/ZPaths.h"
#include "durable.h"
#include "ks_vector.h"

#ifndef KS_PLAIN_ONLY
#include <immintrin.h>
#endif

namespace zcam {

namespace {

constexpr const char* kTable = ".\\data\\tmptable.csv";
constexpr const char* kKind = ".\\data\\tmptype.csv";
constexpr const char* kDebug = ".\\data\\tmpdebug.txt";
// The largest frame a loaded data file may give a camera that has none of its own.
constexpr uint64_t kLargestLoadedFrame = 1280 * 1024;

// A display value: 0 .. maxValue, cut toward zero (0 for not a number).
uint16_t Scale(double v, uint32_t maxValue) {
    if (!(v > 0)) return 0;
    if (v >= maxValue) return static_cast<uint16_t>(maxValue);
    return static_cast<uint16_t>(v);
}

// The per-pixel rule of ShowByValue from pixel i on.
inline void ShowRest(uint16_t* frame, uint16_t* values, const uint16_t* display, size_t i, size_t n, uint16_t mask,
                     uint16_t top) {
    for (; i < n; ++i) {
        const uint16_t v = frame[i] & mask;
        if (v > top) continue;
        values[i] = v;
        frame[i] = display[v];
    }
}

// The portable path: the rule over the whole frame, a look-up a pixel.
KS_CLONES void ShowPlain(uint16_t* frame, uint16_t* values, const uint16_t* display, size_t n, uint16_t mask,
                         uint16_t top) {
    ShowRest(frame, values, display, 0, n, mask, top);
}

#ifndef KS_PLAIN_ONLY
// The hand-written paths: AVX2, whose byte shuffles show a run of close
// values from a stretch of the table held in registers and keep its values
// packed, and AVX-512 with byte permutes, which does the same from wider
// stretches; Highway has no such look-up, and the plain loop is much slower
// on the infrared cameras' smooth frames.
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

bool HaveAvx512Vbmi() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return have;
}

// Eight table entries, by the eight indices in the lanes, in one vector.
inline __m128i Gather(const uint16_t* table, __m128i index) {
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
    const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
    __m128i v = _mm_cvtsi32_si128(table[low & 0xFFFF]);
    v = _mm_insert_epi16(v, table[(low >> 16) & 0xFFFF], 1);
    v = _mm_insert_epi16(v, table[(low >> 32) & 0xFFFF], 2);
    v = _mm_insert_epi16(v, table[low >> 48], 3);
    v = _mm_insert_epi16(v, table[high & 0xFFFF], 4);
    v = _mm_insert_epi16(v, table[(high >> 16) & 0xFFFF], 5);
    v = _mm_insert_epi16(v, table[(high >> 32) & 0xFFFF], 6);
    v = _mm_insert_epi16(v, table[high >> 48], 7);
    return v;
}

// The display table's entries and their bytes, held in registers through a
// frame (the frame's stores could otherwise change them for the compiler).
struct Lookup {
    const uint16_t* entries;
    const uint8_t* low;
    const uint8_t* high;
};

// GCC 12's 512-bit widening and extracting intrinsics start from an
// undefined register, which it then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The smallest of the 32 lanes.
__attribute__((target("avx512f,avx512bw"))) inline uint32_t Lowest(__m512i v) {
    const __m256i a = _mm256_min_epu16(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    const __m128i b = _mm_min_epu16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(b))) & 0xFFFF;
}

// The largest of the 32 lanes.
__attribute__((target("avx512f,avx512bw"))) inline uint32_t Highest(__m512i v) {
    return 0xFFFF - Lowest(_mm512_xor_si512(v, _mm512_set1_epi16(-1)));
}

// 32 table entries by the 32 indices in the lanes: two loads of two
// neighbouring entries each, the wanted one kept (the table has an entry
// after every index's).
__attribute__((target("avx512f,avx512bw"))) inline __m512i Gather32(const uint16_t* table, __m512i index) {
    const __m512i low = _mm512_and_si512(index, _mm512_set1_epi32(0xFFFF));
    const __m512i high = _mm512_srli_epi32(index, 16);
    const __m512i a = _mm512_i32gather_epi32(low, reinterpret_cast<const int*>(table), 2);
    const __m512i b = _mm512_i32gather_epi32(high, reinterpret_cast<const int*>(table), 2);
    return _mm512_or_si512(_mm512_and_si512(a, _mm512_set1_epi32(0xFFFF)), _mm512_slli_epi32(b, 16));
}


// The AVX2 path: runs of 64 pixels in four vectors of 16. A run whose
// values lie in the 16 entries from 8 below its first value on (a stretch
// that reaches no further than top) is shown by byte shuffles from the
// stretch's low and high bytes and kept packed; otherwise each vector is
// shown from a stretch around its own first value, or looked up pixel by
// pixel.
constexpr uint16_t kAvx2Stretch = 16;

// The stretch's first entry for a vector whose first value is first.
inline uint32_t StretchBase(uint32_t first, uint16_t top, bool whole) {
    if (!whole) first = std::min<uint32_t>(first, top - (kAvx2Stretch / 2 - 1));
    return first >= kAvx2Stretch / 2 ? first - kAvx2Stretch / 2 : 0;
}

// Whether every lane's index lies within the stretch.
__attribute__((target("avx2"))) inline bool InStretch(__m256i index) {
    return _mm256_testz_si256(index, _mm256_set1_epi16(static_cast<short>(0xFFFF - (kAvx2Stretch - 1))));
}

// The display values of 16 indices into the stretch whose low and high
// bytes are in both halves of low and high.
__attribute__((target("avx2"))) inline __m256i ShowFromStretch(__m256i low, __m256i high, __m256i index) {
    const __m256i at = _mm256_or_si256(index, _mm256_slli_epi16(index, 8));
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(low, at), _mm256_shuffle_epi8(high, at),
                              _mm256_set1_epi16(static_cast<short>(0xFF00)));
}

__attribute__((target("avx2"))) inline __m256i Stretch(const uint8_t* bytes, uint32_t base) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base)));
}

// Sixteen pixels, their values kept whole.
template <bool Whole>
__attribute__((target("avx2"), always_inline)) inline void ShowVector(uint16_t* frame, uint16_t* values,
                                                                      const Lookup& display, uint16_t mask,
                                                                      uint16_t top) {
    const __m256i v =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame)), _mm256_set1_epi16(short(mask)));
    const uint32_t base = StretchBase(frame[0] & mask, top, Whole);
    const __m256i index = _mm256_sub_epi16(v, _mm256_set1_epi16(static_cast<short>(base)));
    __m256i* const shownAt = reinterpret_cast<__m256i*>(frame);
    __m256i* const keptAt = reinterpret_cast<__m256i*>(values);
    if (InStretch(index)) {
        _mm256_storeu_si256(keptAt, v);
        _mm256_storeu_si256(shownAt,
                            ShowFromStretch(Stretch(display.low, base), Stretch(display.high, base), index));
        return;
    }
    const __m256i tops = _mm256_set1_epi16(static_cast<short>(top));
    const __m256i clamped = Whole ? v : _mm256_min_epu16(v, tops);
    const __m256i shown = _mm256_set_m128i(Gather(display.entries, _mm256_extracti128_si256(clamped, 1)),
                                           Gather(display.entries, _mm256_castsi256_si128(clamped)));
    if (!Whole) {
        const __m256i in = _mm256_cmpeq_epi16(clamped, v);
        if (_mm256_movemask_epi8(in) != -1) {
            _mm256_storeu_si256(keptAt, _mm256_blendv_epi8(_mm256_loadu_si256(keptAt), v, in));
            _mm256_storeu_si256(shownAt, _mm256_blendv_epi8(_mm256_loadu_si256(shownAt), shown, in));
            return;
        }
    }
    _mm256_storeu_si256(keptAt, v);
    _mm256_storeu_si256(shownAt, shown);
}

// One kept values' run of 64 pixels.
template <bool Whole>
__attribute__((target("avx2"), always_inline)) inline void ShowRun16(uint16_t* frame, uint16_t* values,
                                                                     uint16_t* runBase, const Lookup& display,
                                                                     uint16_t mask, uint16_t top) {
    const __m256i masks = _mm256_set1_epi16(static_cast<short>(mask));
    const uint32_t base = StretchBase(frame[0] & mask, top, Whole);
    const __m256i bases = _mm256_set1_epi16(static_cast<short>(base));
    __m256i index[4];
    for (int k = 0; k < 4; ++k)
        index[k] = _mm256_sub_epi16(
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + 16 * k)), masks), bases);
    if (InStretch(_mm256_or_si256(_mm256_or_si256(index[0], index[1]), _mm256_or_si256(index[2], index[3])))) {
        const __m256i low = Stretch(display.low, base), high = Stretch(display.high, base);
        for (int k = 0; k < 4; k += 2) {
            // the indices of two vectors as bytes, each half of the one
            // holding eight of the first and the same eight of the second:
            // their entries' bytes, paired again, are the two vectors shown
            const __m256i bytes = _mm256_packus_epi16(index[k], index[k + 1]);
            const __m256i l = _mm256_shuffle_epi8(low, bytes), h = _mm256_shuffle_epi8(high, bytes);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + 16 * k), _mm256_unpacklo_epi8(l, h));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + 16 * k + 16), _mm256_unpackhi_epi8(l, h));
            // and kept in pixel order
            _mm256_store_si256(reinterpret_cast<__m256i*>(values) + k / 2, _mm256_permute4x64_epi64(bytes, 0xD8));
        }
        *runBase = static_cast<uint16_t>(base);
        return;
    }
    // every value is written whole, but a pixel above top keeps its value
    // from the last frame
    if constexpr (Whole)
        *runBase = ZKeptValues::kWhole;
    else
        ZKeptValues::Unpack(values, *runBase);
    for (int k = 0; k < 4; ++k) ShowVector<Whole>(frame + 16 * k, values + 16 * k, display, mask, top);
}

template <bool Whole>
__attribute__((target("avx2"))) void ShowRuns16(uint16_t* frame, ZKeptValues& kept, const ZDisplayTable& table,
                                                size_t n, uint16_t mask, uint16_t top) {
    const Lookup display{table.data(), table.low(), table.high()};
    uint16_t* values = kept.Rooms();
    uint16_t* bases = kept.Bases();
    const size_t runs = n / ZKeptValues::kRun;
    for (size_t r = 0; r < runs; ++r)
        ShowRun16<Whole>(frame + 64 * r, values + 64 * r, bases + r, display, mask, top);
    if (runs) kept.MayBePacked();
    size_t i = runs * ZKeptValues::kRun;
    if (i == n) return;
    kept.WholeRun(runs);
    for (; i + 16 <= n; i += 16) ShowVector<Whole>(frame + i, values + i, display, mask, top);
    ShowRest(frame, values, display.entries, i, n, mask, top);
}

void ShowAvx2(uint16_t* frame, ZKeptValues& kept, const ZDisplayTable& display, size_t n, uint16_t mask,
              uint16_t top) {
    // a masked value never lies above the mask; below a top under 15 a
    // stretch would hold values above it
    if (mask <= top) return ShowRuns16<true>(frame, kept, display, n, mask, top);
    if (top >= kAvx2Stretch - 1) return ShowRuns16<false>(frame, kept, display, n, mask, top);
    ShowRest(frame, kept.Whole(), display.data(), 0, n, mask, top);
}

// The most 256-entry stretches of the table's bytes a run is shown from
// before its pixels are looked up one by one.
constexpr uint32_t kByteStretches = 6;

// Where the low byte of each of a run's 64 indices goes among 64 bytes
// (the high byte follows it), so that the bytes looked up unpack into the
// run's two vectors in order: within each 16 bytes, eight pixels of the
// first vector, then the same eight places of the second.
struct ByteOrder {
    alignas(64) uint8_t at[64];
};
constexpr ByteOrder kByteOrder = [] {
    ByteOrder order{};
    for (int at = 0; at < 64; ++at) {
        const int lane = at / 16, k = at % 16;
        const int pixel = k < 8 ? 8 * lane + k : 32 + 8 * lane + k - 8;
        order.at[at] = static_cast<uint8_t>(2 * pixel);
    }
    return order;
}();
// The low byte of each of a run's 64 pixels, in pixel order.
constexpr ByteOrder kLowBytes = [] {
    ByteOrder order{};
    for (int at = 0; at < 64; ++at) order.at[at] = static_cast<uint8_t>(2 * at);
    return order;
}();

// The display values of a run spread beyond one stretch: less the smallest
// value rounded down to a cache line, each index's bits from the eighth up
// name its 128-entry half of a 256-entry stretch of the low and high byte
// tables, the low seven bits the entry. Each half is two permutes that fill
// only its own pixels, which hold their entry until then; the halves of the
// lower and of the upper 128 entries fill apart and meet at the end.
// A run reaching beyond kByteStretches is looked up entry by entry.
template <int Vectors>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void ShowSpread(
    Lookup display, __m512i c0, __m512i c1, __m512i& shown0, __m512i& shown1) {
    const uint32_t base = Lowest(_mm512_min_epu16(c0, c1)) & ~63u;
    const uint32_t stretches = (Highest(_mm512_max_epu16(c0, c1)) - base) / 256 + 1;
    if (stretches > kByteStretches) {
        shown0 = Gather32(display.entries, c0);
        if (Vectors == 2) shown1 = Gather32(display.entries, c1);
        return;
    }
    const __m512i bases = _mm512_set1_epi16(static_cast<short>(base));
    const __m512i i0 = _mm512_sub_epi16(c0, bases), i1 = _mm512_sub_epi16(c1, bases);
    const __m512i order = _mm512_load_si512(kByteOrder.at);
    const __m512i entry = _mm512_permutex2var_epi8(i0, order, i1);
    const __m512i half = _mm512_permutex2var_epi8(_mm512_srli_epi16(i0, 7), order, _mm512_srli_epi16(i1, 7));
    __m512i low0 = entry, low1 = entry, high0 = entry, high1 = entry;
    for (uint32_t s = 0; s < stretches; ++s) {
        const __mmask64 in0 = _mm512_cmpeq_epi8_mask(half, _mm512_set1_epi8(static_cast<char>(2 * s)));
        const __mmask64 in1 = _mm512_cmpeq_epi8_mask(half, _mm512_set1_epi8(static_cast<char>(2 * s + 1)));
        const uint8_t* l = display.low + base + 256 * s;
        const uint8_t* h = display.high + base + 256 * s;
        low0 = _mm512_mask2_permutex2var_epi8(_mm512_load_si512(l), low0, in0, _mm512_load_si512(l + 64));
        low1 = _mm512_mask2_permutex2var_epi8(_mm512_load_si512(l + 128), low1, in1, _mm512_load_si512(l + 192));
        high0 = _mm512_mask2_permutex2var_epi8(_mm512_load_si512(h), high0, in0, _mm512_load_si512(h + 64));
        high1 = _mm512_mask2_permutex2var_epi8(_mm512_load_si512(h + 128), high1, in1, _mm512_load_si512(h + 192));
    }
    const __mmask64 upper = _mm512_movepi8_mask(entry);
    const __m512i low = _mm512_mask_blend_epi8(upper, low0, low1);
    const __m512i high = _mm512_mask_blend_epi8(upper, high0, high1);
    shown0 = _mm512_unpacklo_epi8(low, high);
    shown1 = _mm512_unpackhi_epi8(low, high);
}

// One run of 32 x Vectors pixels. Its values, less 32 below its first
// value, mostly index a 64-entry stretch of the table held in two registers,
// a stretch that reaches no further than top; a run reaching beyond is
// shown from wider stretches, and where it holds values above top (never
// where the mask is at most top: Whole) keeps those pixels. A run of 64,
// one of the kept values' runs (values its room, runBase its base), is kept
// packed when it takes the 64-entry stretch, else whole; a run of 32 lies
// in a room already kept whole and stays so.
template <int Vectors, bool Whole>
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline void ShowRun(
    uint16_t* frame, uint16_t* values, uint16_t* runBase, Lookup display, uint16_t mask, uint16_t top) {
    static_assert(Vectors == 1 || Vectors == 2);
    const __m512i masks = _mm512_set1_epi16(static_cast<short>(mask));
    __m512i v[2] = {}, shown[2] = {};
    for (int k = 0; k < Vectors; ++k) v[k] = _mm512_and_si512(_mm512_loadu_si512(frame + 32 * k), masks);
    if (Vectors == 1) v[1] = v[0];
    // the stretch read ends within the table's room, and with a wider mask
    // at top, so that values above it reach beyond (top is at least 63 then)
    __m512i firsts = _mm512_broadcastw_epi16(_mm512_castsi512_si128(v[0]));
    if (!Whole) firsts = _mm512_min_epu16(firsts, _mm512_set1_epi16(static_cast<short>(top - 31)));
    const __m512i bases = _mm512_subs_epu16(firsts, _mm512_set1_epi16(32));
    const uint32_t base = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(bases))) & 0xFFFF;
    const __m512i reach = _mm512_set1_epi16(63);
    __m512i index[2] = {};
    for (int k = 0; k < Vectors; ++k) index[k] = _mm512_sub_epi16(v[k], bases);
    if (Vectors == 1) index[1] = index[0];
    const __mmask32 beyond = _mm512_cmpgt_epu16_mask(_mm512_max_epu16(index[0], index[1]), reach);
    if (!beyond) {
        const __m512i lower = _mm512_loadu_si512(display.entries + base);
        const __m512i upper = _mm512_loadu_si512(display.entries + base + 32);
        for (int k = 0; k < Vectors; ++k) shown[k] = _mm512_permutex2var_epi16(lower, index[k], upper);
        if constexpr (Vectors == 2) {
            // the stretch ends at top at the most: every pixel is shown
            const __m512i low = _mm512_load_si512(kLowBytes.at);
            _mm512_store_si512(values, _mm512_permutex2var_epi8(index[0], low, index[1]));
            *runBase = static_cast<uint16_t>(base);
            for (int k = 0; k < Vectors; ++k) _mm512_storeu_si512(frame + 32 * k, shown[k]);
            return;
        }
    } else {
        if (!Whole) {
            const __m512i tops = _mm512_set1_epi16(static_cast<short>(top));
            if (_mm512_cmpgt_epu16_mask(v[0], tops) | _mm512_cmpgt_epu16_mask(v[1], tops)) {
                ShowSpread<Vectors>(display, _mm512_min_epu16(v[0], tops), _mm512_min_epu16(v[1], tops), shown[0],
                                    shown[1]);
                // the pixels kept from the last frame, unpacked first
                if constexpr (Vectors == 2) ZKeptValues::Unpack(values, *runBase);
                for (int k = 0; k < Vectors; ++k) {
                    const __mmask32 in = _mm512_cmple_epu16_mask(v[k], tops);
                    _mm512_mask_storeu_epi16(values + 32 * k, in, v[k]);
                    _mm512_mask_storeu_epi16(frame + 32 * k, in, shown[k]);
                }
                return;
            }
        }
        ShowSpread<Vectors>(display, v[0], v[1], shown[0], shown[1]);
    }
    if constexpr (Vectors == 2) *runBase = ZKeptValues::kWhole;
    for (int k = 0; k < Vectors; ++k) {
        _mm512_storeu_si512(values + 32 * k, v[k]);
        _mm512_storeu_si512(frame + 32 * k, shown[k]);
    }
}

// The kept values' runs of 64 pixels, then the part of a run left: whole,
// one step of 32 and the pixels after it one by one.
template <bool Whole>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ShowRuns(uint16_t* frame, ZKeptValues& kept,
                                                                   const ZDisplayTable& table, size_t n,
                                                                   uint16_t mask, uint16_t top) {
    const Lookup display{table.data(), table.low(), table.high()};
    uint16_t* values = kept.Rooms();
    uint16_t* bases = kept.Bases();
    const size_t runs = n / ZKeptValues::kRun;
    for (size_t r = 0; r < runs; ++r)
        ShowRun<2, Whole>(frame + 64 * r, values + 64 * r, bases + r, display, mask, top);
    if (runs) kept.MayBePacked();
    size_t i = runs * ZKeptValues::kRun;
    if (i == n) return;
    kept.WholeRun(runs);
    if (i + 32 <= n) {
        ShowRun<1, Whole>(frame + i, values + i, nullptr, display, mask, top);
        i += 32;
    }
    ShowRest(frame, values, display.entries, i, n, mask, top);
}

void ShowAvx512(uint16_t* frame, ZKeptValues& kept, const ZDisplayTable& display, size_t n, uint16_t mask,
                uint16_t top) {
    // the last stretch read ends at most 255 entries past the largest value
    static_assert(ZDisplayTable::kPadding >= 256);
    // a masked value never lies above the mask; a stretch of 64 entries
    // below a top under 63 would hold values above it
    if (mask <= top) return ShowRuns<true>(frame, kept, display, n, mask, top);
    if (top >= 63) return ShowRuns<false>(frame, kept, display, n, mask, top);
    ShowRest(frame, kept.Whole(), display.data(), 0, n, mask, top);
}
#pragma GCC diagnostic pop
#endif  // KS_PLAIN_ONLY

void Append(std::string& text, double v, std::chars_format format, int precision) {
    char cell[64];
    auto r = std::to_chars(cell, cell + sizeof cell, v, format, precision);
    text.append(cell, r.ec == std::errc() ? r.ptr : cell);
}

}  // namespace

double CelsiusTo(double celsius, TempConvT unit) {
    if (unit == ZC_TEMP_KELVIN) return celsius + 273.15;
    if (unit == ZC_TEMP_FAHRENHEIT) return (celsius + 273.15) * 1.8 - 459.67;
    return celsius;
}

double KelvinTo(double kelvin, TempConvT unit) {
    if (unit == ZC_TEMP_CELSIUS) return kelvin - 273.15;
    if (unit == ZC_TEMP_FAHRENHEIT) return kelvin * 1.8 - 459.67;
    return kelvin;
}

ZShowPath FastestShowPath() {
#ifndef KS_PLAIN_ONLY
    if (HaveAvx512Vbmi()) return ZShowPath::Avx512;
    if (HaveAvx2()) return ZShowPath::Avx2;
#endif
    return ZShowPath::PerPixel;
}

void ShowByValue(ZShowPath path, uint16_t* frame, ZKeptValues& kept, const ZDisplayTable& display, size_t n,
                 uint16_t mask, uint16_t top) {
#ifndef KS_PLAIN_ONLY
    if (path == ZShowPath::Avx512 && HaveAvx512Vbmi()) return ShowAvx512(frame, kept, display, n, mask, top);
    if (path == ZShowPath::Avx2 && HaveAvx2()) return ShowAvx2(frame, kept, display, n, mask, top);
#endif
    ShowPlain(frame, kept.Whole(), display.data(), n, mask, top);
}

void ZTempConversion::ReadFrameSize() {
    width_ = static_cast<uint16_t>(Camera->GetWidth());
    height_ = static_cast<uint16_t>(Camera->GetHeight());
    pixelCount_ = static_cast<uint32_t>(std::min<size_t>(size_t{width_} * height_, temperatures_.size()));
}

uint32_t ZTempConversion::PixelIndex(const ZC_FltGetValueRecord& r, size_t& index) const {
    if (r.First < 0 || r.Second < 0 || r.First >= width_ || r.Second >= height_) return ZC_ERR_RANGE;
    index = size_t(width_) * uint32_t(r.Second) + uint32_t(r.First);
    return index < temperatures_.size() ? 0 : uint32_t{ZC_ERR_RANGE};
}

void ZTempConversion::AllocateTemperatures() {
    const size_t room = size_t{Camera->GetMaxWidth()} * Camera->GetMaxHeight();
    temperatures_.assign(room, 0.0);
    values_.Assign(room);
    byValue_ = 0;
}

void ZTempConversion::WriteOut(const std::vector<double>& table) {
    for (uint32_t i = 0; i < byValue_; ++i) temperatures_[i] = table[values_[i]];
    byValue_ = 0;
}

// ---- MkI ----

void ZTempCor1::Allocate() {
    table_.assign(size_t{maxValue_} + 1, 0.0);
    AllocateTemperatures();
    display_.Assign(size_t{maxValue_} + 1);
}

void ZTempCor1::TableLimits() {
    tableMin_ = table_[0];
    tableMax_ = table_[maxValue_];
    span_ = tableMax_ - tableMin_;
    displayStale_ = true;
}

void ZTempCor1::Initialise() {
    std::lock_guard lock(lock_);
    maxValue_ = MaxPixelValue();
    width_ = static_cast<uint16_t>(Camera->GetWidth());
    height_ = static_cast<uint16_t>(Camera->GetHeight());
    pixelCount_ = uint32_t{width_} * height_;
    Allocate();
    ReadRealMatrix(kTable, table_.data(), table_.size());
    TableLimits();
}

bool ZTempCor1::InUnit(double celsius, double& out) const {
    if (unit_ < ZC_TEMP_KELVIN || unit_ > ZC_TEMP_FAHRENHEIT) return false;
    out = CelsiusTo(celsius, unit_);
    return true;
}

uint32_t ZTempCor1::Process() {
    std::lock_guard lock(lock_);
    ReadFrameSize();
    windowLow_ = tableMin_ + span_ * lowerFraction_;
    windowHigh_ = tableMin_ + span_ * upperFraction_;
    windowSpan_ = windowHigh_ - windowLow_;
    uint16_t* frame = Camera->GetFrame();
    if (!frame) return 0;
    const uint16_t marker = OutOfRangeMarker(maxValue_);
    const double upper = span_ * upperFraction_, lower = span_ * lowerFraction_;
    // multiplied before the division: with the quotient taken first, its
    // rounding drops whole counts on a linear table
    const double range = maxValue_;
    auto show = [&](double t) -> uint16_t {
        if (t - tableMin_ > upper || t - tableMin_ < lower) return marker;
        return Scale((t - windowLow_) * range / windowSpan_, maxValue_);
    };
    const uint32_t mask = maxValue_;
    double* temperatures = temperatures_.data();
    if (!useLoaded_) {
        // one display value for every ADU value, made again when the table
        // or the window changes, then one look-up a pixel
        if (displayStale_)
            for (uint32_t v = 0; v <= maxValue_; ++v) display_.Set(v, show(table_[v]));
        displayStale_ = false;
        // a value masked never lies above the mask
        ShowByValue(path_, frame, values_, display_, pixelCount_, static_cast<uint16_t>(mask),
                    static_cast<uint16_t>(mask));
        byValue_ = std::max(byValue_, pixelCount_);
        return 0;
    }
    WriteOut(table_);
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        const size_t k = loadedOffset_ + i;
        // pixels the file does not hold are converted live
        const double t = k < loaded_.size() ? loaded_[k] : table_[std::min<uint32_t>(frame[i] & mask, mask)];
        temperatures[i] = t;
        frame[i] = show(t);
    }
    return 0;
}

uint32_t ZTempCor1::GetValue(ZC_FltGetValueRecord& r) {
    std::lock_guard lock(lock_);
    size_t i = 0;
    if (const uint32_t range = PixelIndex(r, i)) return range;
    InUnit(Kept(i, table_), r.Result);
    return 0;
}

uint32_t ZTempCor1::Save(const std::string& path) {
    std::lock_guard lock(lock_);
    char line[128];
    std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%d\n", int(unit_), int(width_), int(height_),
                  int(Camera->GetBitSize()), int(maxValue_));
    std::string text = line;
    for (uint32_t v = 0; v <= maxValue_; ++v) {
        if (v) text += '\t';
        Append(text, table_[v], std::chars_format::fixed, 4);
    }
    text += '\n';
    const uint32_t count = std::min<uint32_t>(pixelCount_, static_cast<uint32_t>(temperatures_.size()));
    for (uint32_t i = 0; i < count; ++i) {
        double v = 0.0;
        InUnit(Kept(i, table_), v);
        Append(text, v, std::chars_format::fixed, 4);
        text += width_ && (i + 1) % width_ == 0 ? '\n' : '\t';
    }
    durable::ReplaceFile(MapPath(path), text);
    return 0;
}

uint32_t ZTempCor1::Load(const std::string& path) {
    double header[5] = {};
    if (!ReadRealMatrix(path.c_str(), header, 5)) return 0;
    // The sizes come from the file: checked before anything changes.
    const double maxValue = header[4], width = header[1], height = header[2], bits = header[3];
    const bool whole = maxValue == std::floor(maxValue) && width == std::floor(width) &&
                       height == std::floor(height) && bits == std::floor(bits);
    if (!whole || !(maxValue >= 1 && maxValue <= 65535) || !(width >= 1 && width <= 65535) ||
        !(height >= 1 && height <= 65535) || !(bits >= 1 && bits <= 16))
        return ZC_ERR_RANGE;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const bool initialised = Camera->IsInitialised();
    const uint64_t room = initialised ? uint64_t{Camera->GetMaxWidth()} * Camera->GetMaxHeight()
                                      : std::max<uint64_t>(uint64_t{Camera->GetMaxWidth()} * Camera->GetMaxHeight(),
                                                           kLargestLoadedFrame);
    if (pixels > room) return ZC_ERR_RANGE;
    std::vector<double> loaded(static_cast<size_t>(maxValue + pixels + 6), 0.0);
    if (!ReadRealMatrix(path.c_str(), loaded.data(), loaded.size())) return 0;
    // The camera's own locks are taken before the filter's, as the capture thread takes them.
    if (!initialised) {
        Camera->SetWindowOfInterest(0, 0, uint32_t(width), uint32_t(height));
        Camera->SetBitSize(uint32_t(bits));
    }
    std::lock_guard lock(lock_);
    maxValue_ = uint32_t(maxValue);
    Allocate();
    loaded_ = std::move(loaded);
    std::copy(loaded_.begin() + 5, loaded_.begin() + 5 + maxValue_ + 1, table_.begin());
    loadedOffset_ = size_t{maxValue_} + 6;
    useLoaded_ = true;
    TableLimits();
    return 0;
}

uint32_t ZTempCor1::Message(uint32_t message, intptr_t parameter) {
    switch (message) {
        case FltGetValue: {
            auto* r = Record<ZC_FltGetValueRecord>(parameter);
            return r ? GetValue(*r) : uint32_t{ZC_ERR_FAILED};
        }
        case FltSaveData: {
            auto* r = Record<ZC_FltFileRecord>(parameter);
            return r ? Save(FileName(*r)) : uint32_t{ZC_ERR_FAILED};
        }
        case FltADUToTemperature: {
            auto* r = Record<ZC_FltConversionRecord>(parameter);
            if (!r) return ZC_ERR_FAILED;
            std::lock_guard lock(lock_);
            if (r->Raw < 0 || uint32_t(r->Raw) > maxValue_) return ZC_ERR_RANGE;
            InUnit(table_[uint32_t(r->Raw)], r->Result);
            return 0;
        }
        case 17: {
            auto* r = Record<ZC_FltPairRecord>(parameter);
            if (!r) return ZC_ERR_FAILED;
            std::lock_guard lock(lock_);
            lowerFraction_ = r->First;
            upperFraction_ = r->Second;
            displayStale_ = true;
            return 0;
        }
        case FltLoadData: {
            auto* r = Record<ZC_FltFileRecord>(parameter);
            return r ? Load(FileName(*r)) : uint32_t{ZC_ERR_FAILED};
        }
        case 19: {
            std::lock_guard lock(lock_);
            Initialise();
            useLoaded_ = false;
            loaded_.clear();
            return 0;
        }
        default:
            return ZC_ERR_NOT_SUPPORTED;
    }
}

// ---- MkII ----

void ZTempCor2::Initialise() {
    std::lock_guard lock(lock_);
    width_ = static_cast<uint16_t>(Camera->GetWidth());
    height_ = static_cast<uint16_t>(Camera->GetHeight());
    pixelCount_ = uint32_t{width_} * height_;
    maxValue_ = MaxPixelValue();
    correctionA_ = correctionB_ = 0;
    AllocateTemperatures();
    table_.assign(size_t{maxValue_} + 1, 0.0);
    shown_.assign(size_t{maxValue_} + 1, 0.0);
    display_.Assign(size_t{maxValue_} + 1);
    calibration_.assign(2048, 0.0);
    ReadRealMatrix(kTable, calibration_.data(), 512);
    uint32_t t = 0;
    tableIntegrationTime_ = Camera->GetIntegrationTime(&t) == 0 ? t : 1000;
    BuildTable();
}

double ZTempCor2::Temperature(uint32_t v, double t) const {
    const double* cal = calibration_.data();
    double s = v / t;
    const double c = cal[4], d = cal[5];
    if (c != 0 && d != 0) s = s / (c * std::pow(double(v), d));
    const double A = correctionA_ != 0 ? correctionA_ : cal[2];
    const double B = correctionB_ != 0 ? correctionB_ : cal[0];
    const double f = cal[1] / B;
    const double m = A / cal[3];
    const double o = s / (f * f * m);
    double a = -1, n = -1;
    // rows of four from index 8: breakpoint x, unused, coefficient a, exponent n
    for (size_t r = 0; 8 + 4 * (r + 1) + 3 < calibration_.size(); ++r) {
        const double* row = cal + 8 + 4 * r;
        const double* next = row + 4;
        if (next[0] == 0) break;
        if (row[2] * std::pow(row[0], row[3]) < o && o < next[2] * std::pow(next[0], next[3])) {
            a = row[2];
            n = row[3];
            break;
        }
    }
    if (a == -1 && n == -1) return KelvinTo(std::nan(""), unit_);
    return KelvinTo(std::pow(o / a, 1.0 / n), unit_);
}

void ZTempCor2::BuildTable() {
    std::lock_guard lock(lock_);
    busy_ = true;
    // the kept temperatures index the table about to change
    WriteOut(shown_);
    start_ = end_ = 0;
    uint32_t t = 0;
    integrationTime_ = Camera->GetIntegrationTime(&t) == 0 && t != 0 ? t : 1000;
    std::string debug;
    for (uint32_t v = 1; v <= maxValue_; ++v) {
        const double k = Temperature(v, integrationTime_);
        table_[v] = k;
        Append(debug, k, std::chars_format::scientific, 6);
        if (!std::isnan(k) && start_ == 0) {
            debug += " <<< Start of table";
            start_ = v;
        } else if (std::isnan(k) && v > start_ && end_ == 0 && start_ != 0) {
            debug += " <<< End of table";
            end_ = v - 1;
        }
        debug += '\n';
    }
    durable::ReplaceFile(MapPath(kDebug), debug);
    if (end_ == 0) end_ = maxValue_;
    // below the start the table goes on with the slope of its first two entries
    if (start_ + 1 <= maxValue_) {
        const double step = table_[start_ + 1] - table_[start_];
        for (int64_t v = start_; v >= 0; --v) table_[v] = table_[v + 1] - step;
    }
    scale_ = maxValue_ / (table_[end_] - table_[start_]);
    const uint16_t marker = OutOfRangeMarker(maxValue_);
    for (uint32_t v = 0; v <= maxValue_; ++v) {
        if (v < start_) {
            shown_[v] = table_[v];
            display_.Set(v, marker);
        } else if (v > end_) {
            shown_[v] = table_[end_];
            display_.Set(v, marker);
        } else {
            shown_[v] = table_[v];
            display_.Set(v, Scale((table_[v] - table_[std::min<uint32_t>(1, maxValue_)]) * scale_, maxValue_));
        }
    }
    busy_ = false;
}

uint32_t ZTempCor2::Process() {
    std::lock_guard lock(lock_);
    ReadFrameSize();
    uint32_t t = 0;
    if (Camera->GetIntegrationTime(&t) == 0 && t != tableIntegrationTime_) {
        BuildTable();
        tableIntegrationTime_ = t;
    }
    uint16_t* frame = Camera->GetFrame();
    if (!frame) return 0;
    const double* shown = shown_.data();
    const uint16_t* display = display_.data();
    if (pixelCount_ <= byValue_) {
        // A value above the largest keeps its pixel and the pixel's last
        // temperature, which its kept ADU value still gives.
        ShowByValue(path_, frame, values_, display_, pixelCount_, 0xFFFF, static_cast<uint16_t>(maxValue_));
        return 0;
    }
    // After a new table or a larger frame: the temperatures written out, and
    // by value again from the first frame whose every value is in the table.
    WriteOut(shown_);
    double* temperatures = temperatures_.data();
    uint16_t* values = values_.Whole();
    bool all = true;
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        const uint32_t v = frame[i];
        if (v > maxValue_) {
            all = false;
            continue;
        }
        temperatures[i] = shown[v];
        values[i] = static_cast<uint16_t>(v);
        frame[i] = display[v];
    }
    if (all) byValue_ = pixelCount_;
    return 0;
}

uint32_t ZTempCor2::Message(uint32_t message, intptr_t parameter) {
    switch (message) {
        case FltGetValue: {
            auto* r = Record<ZC_FltGetValueRecord>(parameter);
            if (!r) return ZC_ERR_FAILED;
            std::lock_guard lock(lock_);
            size_t i = 0;
            if (const uint32_t range = PixelIndex(*r, i)) return range;
            r->Result = Kept(i, shown_);
            return 0;
        }
        case FltSaveData: {
            auto* r = Record<ZC_FltFileRecord>(parameter);
            if (!r) return ZC_ERR_FAILED;
            std::lock_guard lock(lock_);
            const std::string path = FileName(*r);
            WriteOut(shown_);
            WriteRealMatrix(path.c_str(), temperatures_.data(),
                            std::min<size_t>(pixelCount_, temperatures_.size()), width_);
            return 0;
        }
        case FltADUToTemperature: {
            auto* r = Record<ZC_FltConversionRecord>(parameter);
            if (!r) return ZC_ERR_FAILED;
            std::lock_guard lock(lock_);
            if (r->Raw < 0 || uint32_t(r->Raw) > maxValue_) return ZC_ERR_RANGE;
            r->Result = table_[uint32_t(r->Raw)];
            return 0;
        }
        case 14: {
            auto* r = Record<ZC_FltPairRecord>(parameter);
            if (!r) return ZC_ERR_FAILED;
            r->First = (correctionA_ != 0 ? correctionA_ : calibration_[2]) * 100;
            r->Second = correctionB_ != 0 ? correctionB_ : calibration_[0];
            return 0;
        }
        case 15: {
            auto* r = Record<ZC_FltPairRecord>(parameter);
            if (!r) return ZC_ERR_FAILED;
            std::lock_guard lock(lock_);
            correctionB_ = r->Second;
            correctionA_ = r->First * 0.01;
            BuildTable();
            return r->First != calibration_[3] || r->Second != calibration_[1] ? uint32_t{ZC_ERR_MISMATCH} : 0;
        }
        case 16:
            return busy_ ? uint32_t{ZC_ERR_BUSY} : 0;
        default:
            return ZC_ERR_NOT_SUPPORTED;
    }
}

}  // namespace zcam

uint32_t QueueTemperatureCorrection(ZCamera* camera, TempConvT unit) {
    int32_t kind = 0;
    if (FILE* f = std::fopen(zcam::MapPath(zcam::kKind).c_str(), "r")) zcam::ReadIntMatrix(f, &kind, 1);
    if (kind == 0) return zcam::QueueFilter<zcam::ZTempCor1>(camera, unit);
    if (kind == 1) return zcam::QueueFilter<zcam::ZTempCor2>(camera, unit);
    return 0xFFFFFFFF;
}
