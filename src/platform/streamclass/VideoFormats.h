// The video format records a capture minidriver and its clients exchange:
// ranges a pin offers, the format a client asks for, and the GUIDs that
// name them (64-bit layouts; sizes are part of the protocol).
#pragma once

#include <cstdint>

#include "StreamClass.h"

namespace streamclass {

constexpr GUID KSDATAFORMAT_TYPE_VIDEO{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID KSDATAFORMAT_SPECIFIER_VIDEOINFO{
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr uint32_t KS_VIDEOSTREAM_CAPTURE = 2;

struct KS_SIZE {
    int32_t cx, cy;
};

struct KS_BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40);

struct KS_RGBQUAD {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct KS_VIDEOINFOHEADER {
    RECT32 rcSource;
    RECT32 rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    int64_t AvgTimePerFrame;
    KS_BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88);

// A video info header followed by a colour table (or bit masks).
struct KS_VIDEOINFO {
    KS_VIDEOINFOHEADER header;
    union {
        KS_RGBQUAD bmiColors[256];
        uint32_t dwBitMasks[3];
        struct {
            uint32_t dwBitMasks[3];
            KS_RGBQUAD bmiColors[256];
        } TrueColorInfo;
    };
};
static_assert(sizeof(KS_VIDEOINFO) == 1128);
// Bytes that follow the bitmap header in KS_VIDEOINFO.
constexpr uint32_t kVideoInfoColorBytes = sizeof(KS_VIDEOINFO) - sizeof(KS_VIDEOINFOHEADER);
static_assert(kVideoInfoColorBytes == 1040);

struct KS_VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    uint32_t VideoStandard;
    KS_SIZE InputSize;
    KS_SIZE MinCroppingSize;
    KS_SIZE MaxCroppingSize;
    int32_t CropGranularityX, CropGranularityY;
    int32_t CropAlignX, CropAlignY;
    KS_SIZE MinOutputSize;
    KS_SIZE MaxOutputSize;
    int32_t OutputGranularityX, OutputGranularityY;
    int32_t StretchTapsX, StretchTapsY;
    int32_t ShrinkTapsX, ShrinkTapsY;
    int64_t MinFrameInterval;
    int64_t MaxFrameInterval;
    int32_t MinBitsPerSecond;
    int32_t MaxBitsPerSecond;
};
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128);

struct KS_DATARANGE_VIDEO {
    KSDATAFORMAT DataRange;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t StreamDescriptionFlags;
    uint32_t MemoryAllocationFlags;
    KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296);

struct KS_DATARANGE_VIDEO_PALETTE {
    KSDATAFORMAT DataRange;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t StreamDescriptionFlags;
    uint32_t MemoryAllocationFlags;
    KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
    KS_VIDEOINFO VideoInfo;
};
static_assert(sizeof(KS_DATARANGE_VIDEO_PALETTE) == 1336);

struct KS_DATAFORMAT_VIDEOINFOHEADER {
    KSDATAFORMAT DataFormat;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) == 152);

struct KS_DATAFORMAT_VIDEOINFO_PALETTE {
    KSDATAFORMAT DataFormat;
    KS_VIDEOINFO VideoInfo;
};
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFO_PALETTE) == 1192);

}  // namespace streamclass
