// ksimg32: pixel work on the program's 16-bit images (clear, background
// subtraction through the level table, frame sums and averages, auto-bias,
// bias, packed bitmaps, run-length codec) behind imgHandler, and the
// background noise check with its settings and the level table behind
// bgmHandler. Images are the program's ImageRecords (ks_records.h); the
// library never allocates or frees their pixels.
#pragma once

#include "ks_records.h"
#include "ks_types.h"

// imgHandler(command, A, B, P, Out). The command is taken as 16 bits.
enum ImgCommand : int16_t {
    kImgNop = 1,
    kImgClear = 2,              // A image
    kImgSubtract = 3,           // A image (result), B background image, P raw flag
    kImgAccumulateRow = 4,      // A high image, B low image, P row of samples, Out row index
    kImgAverage = 5,            // A high image, B low image (result), P frame count n, Out offset
    kImgNop6 = 6,
    kImgAutoBias = 7,           // A image, B uint16_t* level
    kImgAddBias = 8,            // A image, B const int16_t* bias
    kImgExportDib = 9,          // A image, B const DibOptions*, Out ImgHandleRecord* (bitmap or null)
    kImgFreeHandle = 10,        // A ImgHandleRecord*: frees Handle, Handle becomes null
    kImgImportDib = 11,         // A image, B ImgHandleRecord* of a bitmap, P const int16_t* aspect flag;
                                //   1 (image untouched) when the bitmap is refused
    kImgReadPalette = 12,       // A ImgHandleRecord* of a bitmap, B uint8_t* RGB triples or null,
                                //   P int32_t* count (read as 16 bits); 1 when the bitmap is refused
    kImgRowAddress = 13,        // A image, B ImgHandleRecord* (receives uint16_t*), P row index
    kImgRleEncode = 14,         // A image, B uint16_t* output, P uint32_t* capacity in / words out
    kImgRleDecode = 15,         // A image, B stream, P stream length, Out sample depth in bits
    kImgWiden8 = 16,            // A image, B 8-bit rows, stride bytes apart
    kImgCopyBytes = 17,         // A destination, B source, P byte count
};

// bgmHandler(command, P, Arg). The command is taken as 16 bits.
enum BgmCommand : int16_t {
    kBgmLoadSettings = 1,       // P settings file path
    kBgmMeasure = 2,            // P image record; result: noise-level code 0 to 5
    kBgmReloadSettings = 3,     // P settings file path
    kBgmNop4 = 4,
    kBgmNop5 = 5,
    kBgmSetRegion = 6,          // P const BgmRegion*
    kBgmSetLevelTable = 18,     // P const uint16_t[65536]
};

constexpr size_t kLevelTableEntries = 65536;

// Check region of the noise measurement: inclusive pixel bounds.
struct BgmRegion {
    int32_t X0;
    int32_t Y0;
    int32_t X1;
    int32_t Y1;
};
static_assert(sizeof(BgmRegion) == 16);

// Options of the bitmap export (command 9).
struct DibOptions {
    uint16_t BitCount;       // 8, 16 or 24
    int16_t GreyScaling;     // 8 bits only: 0 v/257, 1 scaled to peak, 2 low byte, 3 v >> 2
    int16_t AspectCorrect;   // non-zero: stretch to the physical pixel proportions
    int16_t PaletteCount;    // 8 bits only
    const uint8_t* Palette;  // PaletteCount entries of red, green, blue
};

// A record whose first field carries a memory handle (commands 9 to 13).
// Handles of exported bitmaps belong to the caller, who gives them back
// with command 10. Bytes is the size of the block behind Handle: command 9
// sets it, and a bitmap handed in (11, 12) must describe itself within it.
struct ImgHandleRecord {
    void* Handle;
    size_t Bytes;
};

// The packed bitmap: this 40-byte header, the palette (blue, green, red, 0
// per entry), then the rows bottom row first, each padded to 4 bytes.
// 16-bit pixels are the raw samples; a 24-bit pixel is blue 0, green the
// sample's high byte, red its low byte.
struct BitmapInfoHeader {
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
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, biBitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, biSizeImage) == 20);
static_assert(offsetof(BitmapInfoHeader, biClrUsed) == 32);

KS_EXPORT int16_t imgHandler(int32_t command, intptr_t a, intptr_t b, intptr_t p, intptr_t out);
KS_EXPORT int16_t bgmHandler(int32_t command, intptr_t p, intptr_t arg);
