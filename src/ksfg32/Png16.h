// 16-bit greyscale PNG files of a 1280 x 1024 frame, through the PNG
// conversion library and a raw file of high-byte-first samples. The raw
// file is a fresh temporary file per call, removed afterwards.
#pragma once

#include <cstdint>

namespace ksfg {

// 0 success; 1 the temporary file failed; else the converter's status - 1.
uint16_t SavePng16(const char* path, const uint16_t* frame);
// As SavePng16. The frame is filled only on success: a failed conversion or
// a PNG that is not 1280 x 1024 leaves it as it was.
uint16_t LoadPng16(const char* path, uint16_t* frame);
// 1 when the file carries the marking text chunk with "Depth: 16", else 0.
uint16_t IsPng16(const char* path);

}  // namespace ksfg
