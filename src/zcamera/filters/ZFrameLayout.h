// The frame-layout helpers the correction filters share: 16-byte-aligned
// per-pixel tables, the window crop-and-flip of an area sensor's stored
// tables and the tap mapping of a line sensor's readout line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace zcam {

struct ZAlignedFree {
    void operator()(void* p) const { std::free(p); }
};

// A table owned by its holder, 16-byte aligned, null when it could not be allocated.
template <typename T>
using ZAligned = std::unique_ptr<T[], ZAlignedFree>;

// count zeroed elements (at least one), or null.
template <typename T>
ZAligned<T> AllocAligned(size_t count) {
    if (count > (SIZE_MAX - 16) / sizeof(T)) return nullptr;
    const size_t bytes = ((count ? count : 1) * sizeof(T) + 15) / 16 * 16;
    void* p = std::aligned_alloc(16, bytes);
    if (p) std::memset(p, 0, bytes);
    return ZAligned<T>(static_cast<T*>(p));
}

// Puts a table laid out anew in place of the old one; false (the old one
// kept) when there is none.
template <typename T>
bool TakeLaid(ZAligned<T>& table, ZAligned<T> laid) {
    if (!laid) return false;
    table = std::move(laid);
    return true;
}

// The dark model of one pixel: the coefficients c0 ... c5 of its polynomial,
// as darkpoly.bin stores them (48 bytes a pixel).
struct ZDarkPolyRecord {
    double C[6];
};
static_assert(sizeof(ZDarkPolyRecord) == 48);

// The pixel phases of a line sensor: pixel j of the 512 belongs to tap j mod 4.
constexpr uint32_t kLineSensorPixels = 512;
using ZPixelSelection = bool[4];

// Window crop-and-flip: destination element
//   (mirrorY ? h-1-r : r) * w + (mirrorX ? w-1-c : c) = source[(y0 + r) * S + x0 + c]
// for r < h, c < w. Null when the window does not lie inside the source
// (x0 + w > S, or rows past sourceCount) or memory is short.
template <typename T>
ZAligned<T> CropAndFlip(const T* source, size_t sourceCount, uint32_t S, uint32_t x0, uint32_t y0, uint32_t w,
                        uint32_t h, bool mirrorX, bool mirrorY);

// Tap mapping: when the calibration and current selections are equal the
// first L source elements form the row; otherwise the row is built by
// walking the 512 sensor pixels, where a pixel of a calibrated tap is the
// next source element and one of a current tap is appended to the row. The
// row is copied into all n rows; elements the source or the walk cannot
// fill stay zero. Null when memory is short.
template <typename T>
ZAligned<T> TapMap(const T* source, size_t sourceCount, const ZPixelSelection& calibration,
                   const ZPixelSelection& current, uint32_t L, uint32_t n);

}  // namespace zcam
