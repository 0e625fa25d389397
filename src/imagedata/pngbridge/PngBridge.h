// Raw sample files to and from 16-bit greyscale PNG files (libpng, zlib),
// and the tEXt chunks of PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pngbridge {

// The most memory any one chunk other than the image data may cost. The
// system's own chunks are a few dozen bytes; a larger one is hostile, and
// refusing it keeps the cost of any file to the image it describes plus
// this.
constexpr size_t kMaxChunkBytes = size_t(4) << 20;
// At most this many ancillary chunks are kept while a file is read.
constexpr unsigned kMaxCachedChunks = 64;

// The sample as it goes into the PNG: bytes exchanged when swap is set,
// then scaled up by 2^(16 - bits) (shift count modulo 32, as a 32-bit shift).
uint16_t ScaleIn(uint16_t raw, int32_t bits, bool swap);
// The inverse: a PNG sample scaled down (logical shift) and stored with the
// raw file's byte order.
uint16_t ScaleOut(uint16_t png, int32_t bits, bool swap);

// keyword/text: the caller's tEXt chunk, written only when both are non-empty.
int32_t RawToPng(int32_t width, int32_t height, int32_t bits, bool swap, const char* rawPath,
                 const char* pngPath, const char* keyword, const char* text);
int32_t PngToRaw(int32_t bits, bool swap, const char* pngPath, const char* rawPath);

// The text of the first tEXt chunk with the keyword, in file order.
int32_t FindTextChunk(const char* pngPath, const char* keyword, std::string& text);

}  // namespace pngbridge
