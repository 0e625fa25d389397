// Binary (.bin) and ASCII (.img) image files and the profile text file.
// Text is written with CR LF line ends; readers take CR LF or LF.
#pragma once

#include <cstdint>

#include "ksfile32.h"

namespace ksfile32 {

int16_t SaveImage(const char* path, const ImageFileHeader* header, const uint16_t* samples, bool append);
int16_t LoadImage(const char* path, const ImageFileHeader* header, uint16_t* dest, int32_t destWidth,
                  int32_t destHeight, int32_t frameIndex);
int16_t GetImageType(const char* path, int16_t* type);

// Reads rows of bytes: skips headerOffset and frameIndex frames of
// srcRows x srcRowBytes, then crops or zero-pads each row and the row count
// to the destination.
int16_t BinRead(const char* path, uint8_t* dest, int64_t destRowBytes, int64_t destRows, int64_t srcRowBytes,
                int64_t srcRows, int64_t headerOffset, int64_t frameIndex);
int16_t BinWrite(const char* path, const void* data, int64_t rows, int64_t rowBytes);

int16_t AsciiHeaderWrite(const char* path, const ImageFileHeader& header);
int16_t AsciiWrite(const char* path, const uint16_t* samples, int32_t rows, int32_t valuesPerRow);
int16_t AsciiRead(const char* path, uint16_t* dest, int32_t destWidth, int32_t destHeight, int32_t srcWidth,
                  int32_t srcHeight);
int16_t AsciiSize(const char* path, int16_t* width, int16_t* height);

int16_t ProfileWrite(const char* path, const uint16_t* samples, int32_t width, int32_t height,
                     int32_t rowLength, int32_t x, int32_t y);

}  // namespace ksfile32
