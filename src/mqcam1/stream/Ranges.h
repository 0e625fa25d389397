// One format range a pin offers: a driver header naming the camera mode and
// pixel-format code, then the video range the stream class hands to
// clients (with a grey palette for 8-bit codes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "VideoFormats.h"

namespace mqcam1 {

struct FormatRange {
    uint32_t mode;
    uint32_t code;
    union {
        streamclass::KS_DATARANGE_VIDEO video;
        streamclass::KS_DATARANGE_VIDEO_PALETTE palette;  // FormatSize tells which
    };
    streamclass::KSDATAFORMAT* Format() { return &video.DataRange; }
    bool HasPalette() const { return video.DataRange.FormatSize == sizeof(streamclass::KS_DATARANGE_VIDEO_PALETTE); }
};

// The interval value that stands for "no rate".
constexpr int64_t kNoInterval = 0x7FFFFFFFFFFFFFFF;

// Camera rates: units of 1024 bytes per second, or of 1024 pixels per
// second when `pixelRates`.
struct RangeRates {
    uint32_t minimum = 0, maximum = 0, current = 0;
    bool pixelRates = false;
};

struct RangeGeometry {
    uint32_t width = 0, height = 0;        // the range's own size
    uint32_t minWidth = 0, minHeight = 0;  // smallest window and step
    uint32_t maxWidth = 0, maxHeight = 0;  // largest window
};

// Frame interval (100 ns units) of a w x h frame of `bits` per pixel at
// `rate`, in the rounding the offered ranges use; kNoInterval at rate 0.
int64_t RangeFrameInterval(uint32_t width, uint32_t height, uint32_t bits, uint32_t rate, bool pixelRates);

// Bits per second at `rate`, as the range limits and as dwBitRate state it.
uint32_t RangeLimitBitsPerSecond(uint32_t bits, uint32_t rate, bool pixelRates);
uint32_t RangeBitRate(uint32_t bits, uint32_t rate, bool pixelRates);

// A range for `code` in non-paged pool, filled in; null when the code has no
// bits per pixel or SubFormat, or the pool is exhausted. `capabilities` is
// the camera's format capability word (its split bit doubles FourCCs).
FormatRange* AllocateFormatRange(uint32_t mode, uint32_t code, uint32_t capabilities, const RangeGeometry& geometry,
                                 const RangeRates& rates);
void FreeFormatRange(FormatRange* range);

}  // namespace mqcam1
