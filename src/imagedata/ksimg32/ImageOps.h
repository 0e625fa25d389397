// Pixel work on the program's images: clear, background subtraction, frame
// sums and averages, auto-bias, bias, run-length codec, 8-bit widening.
#pragma once

#include <cstdint>

#include "ks_records.h"

namespace ksimg32 {

void Clear(ImageRecord& img);
// image = image - background, negative differences 0; raw, or through the
// level table.
void SubtractBackground(ImageRecord& img, const ImageRecord& background, bool raw);
// (high, low) += row, per pixel as one 32-bit sum.
void AccumulateRow(ImageRecord& high, ImageRecord& low, const uint16_t* row, int32_t rowIndex);
// low = (sum + n/2) / n + offset, modulo 65536. Nothing for n below 1.
void Average(const ImageRecord& high, ImageRecord& low, int16_t n, int32_t offset);
// The level below which AutoBiasPrcnt percent of the counted pixels lie.
uint16_t AutoBiasLevel(const ImageRecord& img, int16_t autoBiasPrcnt);
void AddBias(ImageRecord& img, int16_t bias);
// capacity in words in, words written out (0 on failure). True when done.
bool RleEncode(const ImageRecord& img, uint16_t* out, uint32_t& capacity);
bool RleDecode(ImageRecord& img, const void* stream, int64_t length, int32_t depthBits);
void Widen8(ImageRecord& img, const uint8_t* rows);
// A digest of the pixels inside the width of a usable record: equal
// digests mean, all but surely, equal pixels.
uint64_t PixelDigest(const ImageRecord& image);

// The code the loops with a hand-written vector form use: the widest form
// the processor has, unless narrowed by the switches below. Only the
// averaging's division has the 512-bit forms (AVX-512 F and BW, and IFMA
// for its 52-bit multiply-add); the other loops take the AVX2 form there.
enum class Vector { Plain, Avx2, Avx512, Avx512MultiplyAdd };
Vector VectorCode();

// A record whose rows can be walked: pixels present, stride covering the width.
bool Usable(const ImageRecord& img);
uint16_t* Row(const ImageRecord& img, int32_t y);

// Lets tests run the plain loops on a machine that has the vector ones.
void UseVectorCode(bool allowed);
// Lets tests run the 256-bit loops on a machine that has 512-bit ones.
void UseWideVectorCode(bool allowed);
// Lets tests run the 512-bit division without the 52-bit multiply-add on a
// machine that has it.
void UseMultiplyAddCode(bool allowed);

// Samples of the pixel buffer (stride x height), 0 when the record has none.
int64_t BufferSamples(const ImageRecord& img);

}  // namespace ksimg32
