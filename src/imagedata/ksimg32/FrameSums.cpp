#include "ksimg32/FrameSums.h"

#include <algorithm>
#include <vector>

#include "ksimg32/ImageOps.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ksimg32 {
namespace {

// A band of rows at a time: the band's sums are widened once into 32-bit
// sums kept in the core's own cache, every frame's rows of the band are
// added to them, eight frames a pass (each sum loaded and stored once for
// eight samples), and the sums are split back into their halves. The vector
// steps keep each block of sums in the order their unpacking gives; the
// plain tail of a row keeps them in pixel order; a band goes through one
// kind of code from start to end, so each position means the same pixel in
// all three steps.

constexpr int32_t kBandSums = 32 * 1280;  // 160 KB of sums: 32 rows of the sensor
constexpr int32_t kFramesAPass = 8;

struct SumBand {
    uint16_t* hi;  // the band's first row in the high and low images
    uint16_t* lo;
    size_t sumStride;
    const uint16_t* const* frames;  // each frame's first row of the band
    int32_t count;
    size_t frameStride;
    int32_t rows;
    int32_t w;
    uint32_t* acc;  // rows x w sums
};

void LoadSumsScalar(const uint16_t* hi, const uint16_t* lo, uint32_t* acc, int32_t from, int32_t w) {
    for (int32_t x = from; x < w; ++x) acc[x] = (uint32_t(hi[x]) << 16) + lo[x];
}

void AddFramesScalar(uint32_t* acc, const uint16_t* const* frames, int32_t m, size_t offset, int32_t from,
                     int32_t w) {
    for (int32_t k = 0; k < m; ++k) {
        const uint16_t* row = frames[k] + offset;
        for (int32_t x = from; x < w; ++x) acc[x] += row[x];
    }
}

void StoreSumsScalar(const uint32_t* acc, uint16_t* hi, uint16_t* lo, int32_t from, int32_t w) {
    for (int32_t x = from; x < w; ++x) {
        lo[x] = uint16_t(acc[x]);
        hi[x] = uint16_t(acc[x] >> 16);
    }
}

void AccumulateBandScalar(const SumBand& b) {
    for (int32_t r = 0; r < b.rows; ++r)
        LoadSumsScalar(b.hi + size_t(r) * b.sumStride, b.lo + size_t(r) * b.sumStride, b.acc + size_t(r) * size_t(b.w),
                       0, b.w);
    for (int32_t g = 0; g < b.count; g += kFramesAPass)
        for (int32_t r = 0; r < b.rows; ++r)
            AddFramesScalar(b.acc + size_t(r) * size_t(b.w), b.frames + g, std::min(kFramesAPass, b.count - g),
                            size_t(r) * b.frameStride, 0, b.w);
    for (int32_t r = 0; r < b.rows; ++r)
        StoreSumsScalar(b.acc + size_t(r) * size_t(b.w), b.hi + size_t(r) * b.sumStride,
                        b.lo + size_t(r) * b.sumStride, 0, b.w);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void AccumulateBandAvx2(const SumBand& b) {
    const int32_t end = b.w & ~15;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    for (int32_t r = 0; r < b.rows; ++r) {
        const uint16_t* hi = b.hi + size_t(r) * b.sumStride;
        const uint16_t* lo = b.lo + size_t(r) * b.sumStride;
        uint32_t* acc = b.acc + size_t(r) * size_t(b.w);
        for (int32_t x = 0; x < end; x += 16) {
            const __m256i vh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + x));
            const __m256i vl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + x), _mm256_unpacklo_epi16(vl, vh));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + x + 8), _mm256_unpackhi_epi16(vl, vh));
        }
        LoadSumsScalar(hi, lo, acc, end, b.w);
    }
    for (int32_t g = 0; g < b.count; g += kFramesAPass) {
        const uint16_t* const* frames = b.frames + g;
        const int32_t m = std::min(kFramesAPass, b.count - g);
        for (int32_t r = 0; r < b.rows; ++r) {
            uint32_t* acc = b.acc + size_t(r) * size_t(b.w);
            const size_t offset = size_t(r) * b.frameStride;
            for (int32_t x = 0; x < end; x += 16) {
                __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + x));
                __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + x + 8));
                for (int32_t k = 0; k < m; ++k) {
                    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames[k] + offset + x));
                    first = _mm256_add_epi32(first, _mm256_unpacklo_epi16(v, zero));
                    second = _mm256_add_epi32(second, _mm256_unpackhi_epi16(v, zero));
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + x), first);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + x + 8), second);
            }
            AddFramesScalar(acc, frames, m, offset, end, b.w);
        }
    }
    for (int32_t r = 0; r < b.rows; ++r) {
        uint16_t* hi = b.hi + size_t(r) * b.sumStride;
        uint16_t* lo = b.lo + size_t(r) * b.sumStride;
        const uint32_t* acc = b.acc + size_t(r) * size_t(b.w);
        for (int32_t x = 0; x < end; x += 16) {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + x));
            const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + x + 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + x),
                                _mm256_packus_epi32(_mm256_and_si256(first, low16), _mm256_and_si256(second, low16)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + x),
                                _mm256_packus_epi32(_mm256_srli_epi32(first, 16), _mm256_srli_epi32(second, 16)));
        }
        StoreSumsScalar(acc, hi, lo, end, b.w);
    }
}

// GCC 12's 512-bit shift intrinsics start from an undefined register, which
// it then reports as possibly uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) void AccumulateBandAvx512(const SumBand& b) {
    const int32_t end = b.w & ~31;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    for (int32_t r = 0; r < b.rows; ++r) {
        const uint16_t* hi = b.hi + size_t(r) * b.sumStride;
        const uint16_t* lo = b.lo + size_t(r) * b.sumStride;
        uint32_t* acc = b.acc + size_t(r) * size_t(b.w);
        for (int32_t x = 0; x < end; x += 32) {
            const __m512i vh = _mm512_loadu_si512(hi + x);
            const __m512i vl = _mm512_loadu_si512(lo + x);
            _mm512_storeu_si512(acc + x, _mm512_unpacklo_epi16(vl, vh));
            _mm512_storeu_si512(acc + x + 16, _mm512_unpackhi_epi16(vl, vh));
        }
        LoadSumsScalar(hi, lo, acc, end, b.w);
    }
    for (int32_t g = 0; g < b.count; g += kFramesAPass) {
        const uint16_t* const* frames = b.frames + g;
        const int32_t m = std::min(kFramesAPass, b.count - g);
        for (int32_t r = 0; r < b.rows; ++r) {
            uint32_t* acc = b.acc + size_t(r) * size_t(b.w);
            const size_t offset = size_t(r) * b.frameStride;
            for (int32_t x = 0; x < end; x += 32) {
                __m512i first = _mm512_loadu_si512(acc + x);
                __m512i second = _mm512_loadu_si512(acc + x + 16);
                for (int32_t k = 0; k < m; ++k) {
                    const __m512i v = _mm512_loadu_si512(frames[k] + offset + x);
                    first = _mm512_add_epi32(first, _mm512_unpacklo_epi16(v, zero));
                    second = _mm512_add_epi32(second, _mm512_unpackhi_epi16(v, zero));
                }
                _mm512_storeu_si512(acc + x, first);
                _mm512_storeu_si512(acc + x + 16, second);
            }
            AddFramesScalar(acc, frames, m, offset, end, b.w);
        }
    }
    for (int32_t r = 0; r < b.rows; ++r) {
        uint16_t* hi = b.hi + size_t(r) * b.sumStride;
        uint16_t* lo = b.lo + size_t(r) * b.sumStride;
        const uint32_t* acc = b.acc + size_t(r) * size_t(b.w);
        for (int32_t x = 0; x < end; x += 32) {
            const __m512i first = _mm512_loadu_si512(acc + x);
            const __m512i second = _mm512_loadu_si512(acc + x + 16);
            _mm512_storeu_si512(lo + x,
                                _mm512_packus_epi32(_mm512_and_si512(first, low16), _mm512_and_si512(second, low16)));
            _mm512_storeu_si512(hi + x,
                                _mm512_packus_epi32(_mm512_srli_epi32(first, 16), _mm512_srli_epi32(second, 16)));
        }
        StoreSumsScalar(acc, hi, lo, end, b.w);
    }
}
#pragma GCC diagnostic pop
#endif

void AccumulateBand(const SumBand& b) {
#if defined(__x86_64__)
    switch (VectorCode()) {
        case Vector::Avx512:
        case Vector::Avx512MultiplyAdd:
            return AccumulateBandAvx512(b);
        case Vector::Avx2:
            return AccumulateBandAvx2(b);
        case Vector::Plain:
            break;
    }
#endif
    AccumulateBandScalar(b);
}

}  // namespace

bool AccumulateFrames(ImageRecord& high, ImageRecord& low, const uint16_t* const* frames, int32_t count,
                      int32_t frameStride) {
    if (!Usable(high) || !Usable(low) || count < 0 || (count > 0 && frames == nullptr)) return false;
    const int32_t w = std::min(high.Width, low.Width);
    const int32_t h = std::min(high.Height, low.Height);
    if (count > 0 && frameStride < w) return false;
    for (int32_t k = 0; k < count; ++k)
        if (frames[k] == nullptr) return false;
    if (count == 0 || w == 0 || h == 0) return true;
    // The high and low images share a stride in every record the program
    // builds; sums whose strides differ go row by row.
    if (high.Stride != low.Stride) {
        for (int32_t k = 0; k < count; ++k)
            for (int32_t y = 0; y < h; ++y) AccumulateRow(high, low, frames[k] + size_t(y) * size_t(frameStride), y);
        return true;
    }
    const int32_t bandRows = std::max<int32_t>(1, kBandSums / std::max<int32_t>(w, 1));
    // Kept between calls: the sums of a band are written where the last
    // averaging left them in the cache, with no allocation or page fault.
    thread_local std::vector<uint32_t> acc;
    if (acc.size() < size_t(bandRows) * size_t(w)) acc.resize(size_t(bandRows) * size_t(w));
    thread_local std::vector<const uint16_t*> bandFrames;
    bandFrames.resize(size_t(count));
    for (int32_t y = 0; y < h; y += bandRows) {
        for (int32_t k = 0; k < count; ++k) bandFrames[size_t(k)] = frames[k] + size_t(y) * size_t(frameStride);
        const SumBand band{Row(high, y), Row(low, y), size_t(high.Stride), bandFrames.data(), count,
                           size_t(frameStride), std::min(bandRows, h - y), w, acc.data()};
        AccumulateBand(band);
    }
    return true;
}

}  // namespace ksimg32
