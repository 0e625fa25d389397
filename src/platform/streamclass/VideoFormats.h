// The video format records a capture minidriver and its clients exchange:
// ranges a pin offers, the format a client asks for, and the GUIDs that
// name them (64-bit layouts; sizes are part of the protocol).
#pragma once

#include <cstdint>

#include "StreamClass.h"

namespace streamclass {

// A format tag names the record that follows it: the major type says video, and the specifier says
// that a KS_VIDEOINFOHEADER sits behind the KSDATAFORMAT. Code that casts to one of the records
// below has to match the specifier first.
constexpr GUID KSDATAFORMAT_TYPE_VIDEO{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID KSDATAFORMAT_SPECIFIER_VIDEOINFO{
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr uint32_t KS_VIDEOSTREAM_CAPTURE = 2;

// Two signed 32-bit values, 8 bytes with 4-byte alignment, so it packs into the records below
// without padding of its own.
struct KS_SIZE {
    int32_t cx, cy;
};

// The two 16-bit fields share one 4-byte slot, which keeps the later fields aligned and the total
// at 40 without padding. As in every Windows bitmap header, a negative biHeight marks an
// uncompressed image stored top row first, so take its absolute value before computing sizes.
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

// Blue comes first in memory, as in Windows palettes. At 4 bytes each, 256 entries take 1024
// bytes.
struct KS_RGBQUAD {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct KS_VIDEOINFOHEADER {
    RECT32 rcSource;
    RECT32 rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    // Frame duration in units of 100 ns: 333333 stands for about 30 frames per second. Two
    // rectangles and two 32-bit fields put it at offset 40, already aligned for 64 bits.
    int64_t AvgTimePerFrame;
    KS_BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88);

// A video info header followed by a colour table (or bit masks).
struct KS_VIDEOINFO {
    KS_VIDEOINFOHEADER header;
    // The members overlap, so only one reading is valid for a given format: a palette, three
    // masks, or masks followed by a palette. In TrueColorInfo the colours start 12 bytes later
    // than in the plain bmiColors.
    union {
        KS_RGBQUAD bmiColors[256];
        uint32_t dwBitMasks[3];
        struct {
            uint32_t dwBitMasks[3];
            KS_RGBQUAD bmiColors[256];
        } TrueColorInfo;
    };
};
// The largest union member is 12 + 1024 = 1036 bytes; with the 88-byte header that makes 1124,
// rounded up to 1128 because the header holds a 64-bit field.
static_assert(sizeof(KS_VIDEOINFO) == 1128);
// Bytes that follow the bitmap header in KS_VIDEOINFO.
constexpr uint32_t kVideoInfoColorBytes = sizeof(KS_VIDEOINFO) - sizeof(KS_VIDEOINFOHEADER);
// Four more than the union's 1036 bytes, because the tail padding is counted too.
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
    // The fields before this end at offset 100, so 4 bytes of padding bring it to 104. A 32-bit
    // field added above would vanish into that gap and the size check would still pass, so check
    // the offsets as well when editing.
    int64_t MinFrameInterval;
    int64_t MaxFrameInterval;
    int32_t MinBitsPerSecond;
    int32_t MaxBitsPerSecond;
};
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128);

// The sizes add up as 64 for DataRange, 16 for the four flags, 128 for the capabilities and 88 for
// the header.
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

// Matches KS_DATARANGE_VIDEO up to the end of the video info header, 296 bytes, and then adds the
// 1040 colour bytes. Keep the shared fields of both records in step.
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

// The palette form of the record above: the header sits at offset 64 in both, so the first 152
// bytes read the same.
struct KS_DATAFORMAT_VIDEOINFO_PALETTE {
    KSDATAFORMAT DataFormat;
    KS_VIDEOINFO VideoInfo;
};
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFO_PALETTE) == 1192);

// Pin names, filter categories and the stream property sets of a capture
// pin.
constexpr GUID PINNAME_VIDEO_CAPTURE{0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
// Differs from the capture pin's name only in the last byte of the first field, so compare whole
// GUIDs.
constexpr GUID PINNAME_VIDEO_STILL{0xFB6C428A, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
constexpr GUID KSCATEGORY_VIDEO{0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID KSCATEGORY_CAPTURE{0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID KSPROPSETID_Connection{0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
constexpr GUID PROPSETID_VIDCAP_DROPPEDFRAMES{
    0xC6E13344, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// Property ids count from zero within their own set and repeat between sets, so an id means
// something only together with its set's GUID.
constexpr uint32_t KSPROPERTY_CONNECTION_ALLOCATORFRAMING = 4;
constexpr uint32_t KSPROPERTY_DROPPEDFRAMES_CURRENT = 0;

// Each count belongs to the pointer after it. The record frees nothing, so the arrays must outlive
// its users. On a 64-bit build, padding follows each count to align the pointer.
struct KSTOPOLOGY {
    uint32_t CategoriesCount;
    const GUID* Categories;
    uint32_t TopologyNodesCount;
    const GUID* TopologyNodes;
    uint32_t TopologyConnectionsCount;
    const void* TopologyConnections;
    const GUID* TopologyNodesNames;
    uint32_t Reserved;
};

struct KSALLOCATOR_FRAMING {
    uint32_t RequirementsFlags;
    uint32_t PoolType;
    uint32_t Frames;
    uint32_t FrameSize;
    uint32_t FileAlignment;
    uint32_t Reserved;
};
static_assert(sizeof(KSALLOCATOR_FRAMING) == 24);

// The fields end at byte 44; the 64-bit counters round the size up to 48.
struct KSPROPERTY_DROPPEDFRAMES_CURRENT_S {
    KSPROPERTY Property;
    int64_t PictureNumber;
    int64_t DropCount;
    uint32_t AverageFrameSize;
};
static_assert(sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S) == 48);

// The video-capture device property sets and their records (KSPROPERTY
// is 8-byte aligned in these records, as on the 64-bit system).
constexpr GUID PROPSETID_VIDCAP_VIDEOPROCAMP{
    0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr GUID PROPSETID_VIDCAP_CAMERACONTROL{
    0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr GUID PROPSETID_VIDCAP_VIDEOCONTROL{
    0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

// The ids jump from 5 to 9, so a table indexed by them needs room for the gap.
constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS = 0, KSPROPERTY_VIDEOPROCAMP_CONTRAST = 1,
                   KSPROPERTY_VIDEOPROCAMP_HUE = 2, KSPROPERTY_VIDEOPROCAMP_SATURATION = 3,
                   KSPROPERTY_VIDEOPROCAMP_SHARPNESS = 4, KSPROPERTY_VIDEOPROCAMP_GAMMA = 5,
                   KSPROPERTY_VIDEOPROCAMP_GAIN = 9;
constexpr uint32_t KSPROPERTY_CAMERACONTROL_PAN = 0, KSPROPERTY_CAMERACONTROL_TILT = 1,
                   KSPROPERTY_CAMERACONTROL_ROLL = 2, KSPROPERTY_CAMERACONTROL_ZOOM = 3,
                   KSPROPERTY_CAMERACONTROL_EXPOSURE = 4, KSPROPERTY_CAMERACONTROL_IRIS = 5,
                   KSPROPERTY_CAMERACONTROL_FOCUS = 6;
constexpr uint32_t KSPROPERTY_VIDEOCONTROL_CAPS = 0, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE = 1,
                   KSPROPERTY_VIDEOCONTROL_FRAME_RATES = 2, KSPROPERTY_VIDEOCONTROL_MODE = 3;
// Flags and capabilities of the two value sets.
constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO = 1, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL = 2;
constexpr uint32_t KSPROPERTY_CAMERACONTROL_FLAGS_AUTO = 1, KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL = 2;
constexpr uint32_t KS_VideoControlFlag_ExternalTriggerEnable = 4, KS_VideoControlFlag_Trigger = 8;

// The fields take 24 + 12 = 36 bytes; alignas(8) makes the size 40 even where KSPROPERTY alone
// would not force it.
struct alignas(8) KSPROPERTY_VIDEOPROCAMP_S {
    KSPROPERTY Property;
    int32_t Value;
    uint32_t Flags;
    uint32_t Capabilities;
};
static_assert(sizeof(KSPROPERTY_VIDEOPROCAMP_S) == 40);
using KSPROPERTY_CAMERACONTROL_S = KSPROPERTY_VIDEOPROCAMP_S;

struct KSPROPERTY_VIDEOCONTROL_CAPS_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t VideoControlCaps;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S) == 32);

struct KSPROPERTY_VIDEOCONTROL_MODE_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    int32_t Mode;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S) == 32);

// The first 40 bytes match KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S; the two 64-bit rates follow at
// offsets 40 and 48.
struct KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t RangeIndex;
    KS_SIZE Dimensions;
    int64_t CurrentActualFrameRate;
    int64_t CurrentMaxAvailableFrameRate;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S) == 56);

struct KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t RangeIndex;
    KS_SIZE Dimensions;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S) == 40);

// Heads a variable-length list. Size counts these 8 bytes as well as the items: three 64-bit
// intervals give Size 32 and Count 3.
struct KSMULTIPLE_ITEM {
    uint32_t Size;
    uint32_t Count;
};

// Stream header options a minidriver sets on a completed read.
constexpr uint32_t KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT = 0x00000001;
// Time and duration are marked valid by separate bits; a header that carries both has 0x180 set.
constexpr uint32_t KSSTREAM_HEADER_OPTIONSF_TIMEVALID = 0x00000080;
constexpr uint32_t KSSTREAM_HEADER_OPTIONSF_DURATIONVALID = 0x00000100;

}  // namespace streamclass
