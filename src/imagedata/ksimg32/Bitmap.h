// Packed bitmaps (header, palette, bottom-up rows padded to 4 bytes) made
// from and read into the program's images, and the nearest-sample
// resampling both directions use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ks_records.h"
#include "ksimg32.h"

namespace ksimg32 {

// Nearest sample with rounding from ws x hs into wd x hd; the maps are
// kept inside the source. False when the maps cannot be had.
bool Resample(const uint16_t* src, int32_t ws, int32_t hs, int32_t srcStride, uint16_t* dst, int32_t wd, int32_t hd,
              int32_t dstStride);

// Makes a bitmap of the image; the record receives the block (the
// caller's, freed with FreeBitmap) and its size, or null.
void ExportBitmap(const ImageRecord& img, const DibOptions& options, ImgHandleRecord& result);
void FreeBitmap(ImgHandleRecord& record);
// Reads the bitmap of the record into the image. False, with the image
// untouched, when the bitmap does not describe itself within its block.
bool ImportBitmap(ImageRecord& img, const ImgHandleRecord& bitmap, bool aspect);
// Copies at most *count palette entries as red, green, blue to rgb and
// sets *count to the number copied; without rgb, *count receives the
// number of entries. False when the bitmap header does not fit its block.
bool ReadPalette(const ImgHandleRecord& bitmap, uint8_t* rgb, int32_t* count);

}  // namespace ksimg32
