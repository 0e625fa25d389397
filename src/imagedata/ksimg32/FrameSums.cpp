#include "ksimg32/FrameSums.h"

#include <algorithm>
#include <vector>

#include "ksimg32/ImageOps.h"

#include "ks_vector.h"

namespace ksimg32 {
namespace {

// A band of rows at a time: the band's sums are widened once into 32-bit
// sums kept in the core's own cache, every frame's rows of the band are
// added to them, eight frames a pass (each sum loaded and stored once for
// eight samples), and the sums are split back into their halves. Sums wrap
// modulo 2^32 whatever order the samples are added in.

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

inline void LoadSums(const uint16_t* hi, const uint16_t* lo, uint32_t* __restrict acc, int32_t w) {
    for (int32_t x = 0; x < w; ++x) acc[x] = (uint32_t(hi[x]) << 16) + lo[x];
}

// Eight frames' samples added to each sum in one pass, fewer one by one.
inline void AddFrames(uint32_t* __restrict acc, const uint16_t* const* frames, int32_t m, size_t offset, int32_t w) {
    if (m == kFramesAPass) {
        const uint16_t *f0 = frames[0] + offset, *f1 = frames[1] + offset, *f2 = frames[2] + offset,
                       *f3 = frames[3] + offset, *f4 = frames[4] + offset, *f5 = frames[5] + offset,
                       *f6 = frames[6] + offset, *f7 = frames[7] + offset;
        for (int32_t x = 0; x < w; ++x)
            acc[x] += ((uint32_t(f0[x]) + f1[x]) + (uint32_t(f2[x]) + f3[x])) +
                      ((uint32_t(f4[x]) + f5[x]) + (uint32_t(f6[x]) + f7[x]));
        return;
    }
    for (int32_t k = 0; k < m; ++k) {
        const uint16_t* row = frames[k] + offset;
        for (int32_t x = 0; x < w; ++x) acc[x] += row[x];
    }
}

inline void StoreSums(const uint32_t* __restrict acc, uint16_t* hi, uint16_t* lo, int32_t w) {
    for (int32_t x = 0; x < w; ++x) {
        lo[x] = uint16_t(acc[x]);
        hi[x] = uint16_t(acc[x] >> 16);
    }
}

KS_CLONES void AccumulateBand(const SumBand& b) {
    for (int32_t r = 0; r < b.rows; ++r)
        LoadSums(b.hi + size_t(r) * b.sumStride, b.lo + size_t(r) * b.sumStride, b.acc + size_t(r) * size_t(b.w),
                 b.w);
    for (int32_t g = 0; g < b.count; g += kFramesAPass)
        for (int32_t r = 0; r < b.rows; ++r)
            AddFrames(b.acc + size_t(r) * size_t(b.w), b.frames + g, std::min(kFramesAPass, b.count - g),
                      size_t(r) * b.frameStride, b.w);
    for (int32_t r = 0; r < b.rows; ++r)
        StoreSums(b.acc + size_t(r) * size_t(b.w), b.hi + size_t(r) * b.sumStride, b.lo + size_t(r) * b.sumStride,
                  b.w);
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
