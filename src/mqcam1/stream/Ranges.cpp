/*
 * Turns a camera mode and pixel-format code into a data range that clients can be offered, and
 * frees it again. AllocateFormatRange looks up the code's depth and SubFormat, then fills a block
 * of non-paged pool from the geometry and rates it is handed, with the three rate helpers
 * supplying intervals and bit rates. The helpers keep no state, and the caller owns the range
 * until it passes it to FreeFormatRange.
 */
#include "mqcam1/stream/Ranges.h"

#include <cstring>

#include "mqcam1/DeviceContext.h"
#include "mqcam1/stream/Formats.h"
#include "mqcam1/PixelFormat.h"
#include "Pool.h"

namespace mqcam1 {
using namespace streamclass;

// The quotient 10000000 / rate is cut to a whole number before the multiplication, so the order of
// operations is part of the result. For 640 x 480 at 16 bits and rate 20000 this gives 307200 * 16
// * 500 / 8192 = 300000, or 30 ms.
int64_t RangeFrameInterval(uint32_t width, uint32_t height, uint32_t bits, uint32_t rate, bool pixelRates) {
    if (rate == 0) return kNoInterval;
    uint64_t pixels = uint64_t(width) * height;
    if (pixelRates) return int64_t(pixels * (10000000ull / rate) / 1024);
    return int64_t(pixels * bits * (10000000ull / rate) / 8192);
}

// With pixel rates, depth times rate is cut to a multiple of 8 before scaling: 12 bits at rate
// 1001 gives 12012 / 8 = 1501, then 1501 * 8192 = 12296192. Byte rates need no depth.
uint32_t RangeLimitBitsPerSecond(uint32_t bits, uint32_t rate, bool pixelRates) {
    if (pixelRates) return uint32_t(uint64_t(bits) * rate / 8 * 8192);
    return uint32_t(uint64_t(rate) * 8192);
}

// Clearing the low three bits matches the division by 8 in RangeLimitBitsPerSecond, so both agree:
// 12012 becomes 12008, and 12008 * 1024 is 12296192 again.
uint32_t RangeBitRate(uint32_t bits, uint32_t rate, bool pixelRates) {
    if (pixelRates) return uint32_t((uint64_t(bits) * rate & ~uint64_t(7)) * 1024);
    return uint32_t(uint64_t(rate) * 8192);
}

FormatRange* AllocateFormatRange(uint32_t mode, uint32_t code, uint32_t capabilities, const RangeGeometry& geometry,
                                 const RangeRates& rates) {
    code &= 0xFF;
    const uint32_t bits = BitsPerPixel(code);
    const GUID* subFormat = PixelFormatSubFormat(code);
    if (bits == 0 || !subFormat) return nullptr;
    const bool palette = bits == 8;
    const uint32_t formatSize = palette ? sizeof(KS_DATARANGE_VIDEO_PALETTE) : sizeof(KS_DATARANGE_VIDEO);
    // Only the union member in use gets memory, so a range without a palette is shorter than
    // sizeof(FormatRange) and must not be copied by that size.
    const size_t bytes = offsetof(FormatRange, video) + formatSize;
    auto* range = static_cast<FormatRange*>(kernel::AllocatePool(kernel::PoolType::NonPaged, bytes, kPoolTag));
    if (!range) return nullptr;
    std::memset(static_cast<void*>(range), 0, bytes);
    range->mode = mode;
    range->code = code;

    // The sample of code 128 is a count; that of code 129 varies, so its
    // range states the whole window. A size past 32 bits is none.
    uint64_t sample = uint64_t(geometry.width) * geometry.height * bits / 8;
    if (code == 128) sample = 4;
    const uint32_t sampleSize = sample > 0xFFFFFFFFull ? 0 : uint32_t(sample);

    KS_DATARANGE_VIDEO& v = range->video;
    v.DataRange.FormatSize = formatSize;
    v.DataRange.SampleSize = sampleSize;
    v.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    v.DataRange.SubFormat = *subFormat;
    v.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    v.bFixedSizeSamples = code == 129 ? 0 : 1;
    v.bTemporalCompression = 1;
    v.StreamDescriptionFlags = KS_VIDEOSTREAM_CAPTURE;

    KS_VIDEO_STREAM_CONFIG_CAPS& caps = v.ConfigCaps;
    const KS_SIZE smallest{int32_t(geometry.minWidth), int32_t(geometry.minHeight)};
    const KS_SIZE largest{int32_t(geometry.maxWidth), int32_t(geometry.maxHeight)};
    caps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    caps.InputSize = KS_SIZE{int32_t(geometry.width), int32_t(geometry.height)};
    caps.MinCroppingSize = caps.MinOutputSize = smallest;
    caps.MaxCroppingSize = caps.MaxOutputSize = largest;
    caps.OutputGranularityX = smallest.cx;
    caps.OutputGranularityY = smallest.cy;
    caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
    const bool pixelRates = rates.pixelRates;
    // The highest rate gives the shortest interval, so minimum and maximum change places here.
    caps.MinFrameInterval = RangeFrameInterval(geometry.width, geometry.height, bits, rates.maximum, pixelRates);
    caps.MaxFrameInterval = RangeFrameInterval(geometry.width, geometry.height, bits, rates.minimum, pixelRates);
    caps.MinBitsPerSecond = int32_t(RangeLimitBitsPerSecond(bits, rates.minimum, pixelRates));
    caps.MaxBitsPerSecond = int32_t(RangeLimitBitsPerSecond(bits, rates.maximum, pixelRates));

    KS_VIDEOINFOHEADER& info = v.VideoInfoHeader;
    info.dwBitRate = RangeBitRate(bits, rates.current, pixelRates);
    info.AvgTimePerFrame = RangeFrameInterval(geometry.width, geometry.height, bits, rates.current, pixelRates);
    KS_BITMAPINFOHEADER& bmi = info.bmiHeader;
    bmi.biSize = sizeof(KS_BITMAPINFOHEADER);
    bmi.biWidth = int32_t(geometry.width);
    // A negative height marks the rows as stored top-down.
    bmi.biHeight = -int32_t(geometry.height);
    bmi.biPlanes = 1;
    bmi.biBitCount = uint16_t(bits);
    bmi.biCompression = RangeFourCC(code, capabilities);
    bmi.biSizeImage = sampleSize;
    if (palette) {
        bmi.biClrUsed = 256;
        for (uint32_t k = 0; k < 256; ++k) {
            const uint8_t grey = uint8_t(k);
            range->palette.VideoInfo.bmiColors[k] = KS_RGBQUAD{grey, grey, grey, 0};
        }
    }
    return range;
}

void FreeFormatRange(FormatRange* range) {
    if (range) kernel::FreePool(range);
}

}  // namespace mqcam1
