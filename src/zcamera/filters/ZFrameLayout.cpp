/*
 * Rearranges stored per-pixel tables into the shape of the current readout, either by cutting out
 * and mirroring a window or by picking the pixels of the selected taps and repeating the row. Both
 * functions write to a new zeroed table owned by the caller and leave the source as it was.
 */
#include "zcamera/filters/ZFrameLayout.h"

#include <algorithm>
#include <cstring>

namespace zcam {

template <typename T>
ZAligned<T> CropAndFlip(const T* source, size_t sourceCount, uint32_t S, uint32_t x0, uint32_t y0, uint32_t w,
                        uint32_t h, bool mirrorX, bool mirrorY) {
    if (!source || uint64_t{x0} + w > S) return nullptr;
    // Only the end of the window's last row has to lie inside the source: S = 10, x0 = 2, y0 = 1,
    // w = 4, h = 3 needs 3 * 10 + 6 = 36 elements. Testing h first keeps h - 1 from wrapping.
    if (h && (uint64_t{y0} + h - 1) * S + x0 + w > sourceCount) return nullptr;
    ZAligned<T> out = AllocAligned<T>(size_t{w} * h);
    if (!out) return nullptr;
    for (uint32_t r = 0; r < h; ++r) {
        const T* from = source + (size_t{y0} + r) * S + x0;
        T* to = out.get() + size_t{mirrorY ? h - 1 - r : r} * w;
        if (!mirrorX) {
            std::memcpy(to, from, size_t{w} * sizeof(T));
        } else {
            for (uint32_t c = 0; c < w; ++c) to[w - 1 - c] = from[c];
        }
    }
    return out;
}

template <typename T>
ZAligned<T> TapMap(const T* source, size_t sourceCount, const ZPixelSelection& calibration,
                   const ZPixelSelection& current, uint32_t L, uint32_t n) {
    ZAligned<T> out = AllocAligned<T>(size_t{L} * std::max<uint32_t>(n, 1));
    if (!out || !source) return out;
    T* row = out.get();
    if (std::equal(calibration, calibration + 4, current)) {
        std::memcpy(row, source, std::min<size_t>(L, sourceCount) * sizeof(T));
    } else {
        size_t from = 0, to = 0;
        for (uint32_t j = 0; j < kLineSensorPixels && to < L; ++j) {
            if (!calibration[j % 4]) continue;
            if (from >= sourceCount) break;
            // The source advances for each calibrated tap, wanted or not. With calibration 1100
            // and current 0100 the row takes source elements 1, 3, 5 and so on.
            const T& pixel = source[from++];
            if (current[j % 4]) row[to++] = pixel;
        }
    }
    for (uint32_t r = 1; r < n; ++r) std::memcpy(row + size_t{r} * L, row, size_t{L} * sizeof(T));
    return out;
}

// One of each for every element the filters lay out: code words, dark
// offsets, bad-pixel flags, 16-bit values and dark-model records.
#define ZC_FRAME_LAYOUT(T)                                                                                     \
    template ZAligned<T> CropAndFlip<T>(const T*, size_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, \
                                        bool);                                                                 \
    template ZAligned<T> TapMap<T>(const T*, size_t, const ZPixelSelection&, const ZPixelSelection&, uint32_t,    \
                                   uint32_t);
// The templates are defined in this source file, so a further element type needs its own line here
// to link.
ZC_FRAME_LAYOUT(uint32_t)
ZC_FRAME_LAYOUT(double)
ZC_FRAME_LAYOUT(uint8_t)
ZC_FRAME_LAYOUT(uint16_t)
ZC_FRAME_LAYOUT(ZDarkPolyRecord)
#undef ZC_FRAME_LAYOUT

}  // namespace zcam
