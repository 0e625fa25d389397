// Whole-frame work of ksimg32 for the program's own loops over frames: the
// frame sums of averaging and the digest that tells whether a frame's
// pixels changed. Both return 0 when done and 1, with nothing written,
// when a record, a frame or an out-value cannot be used.
#pragma once

#include "ks_records.h"
#include "ks_types.h"

// Every row of count whole frames added into the 32-bit sums of averaging,
// as imgHandler 4 adds one row at a time (high x 65536 + low per pixel):
// rows 0 to the records' height, each frame's rows frameStride samples
// apart. Each frame is read once, a band of rows at a time. Refused when a
// record has no pixels or a stride below its width, a frame is missing or
// frameStride is below the width summed; count 0 adds nothing.
KS_EXPORT int16_t imgAccumulateFrames(ImageRecord* high, ImageRecord* low, const uint16_t* const* frames,
                                      int32_t count, int32_t frameStride);

// A 64-bit digest of the pixels inside the image's width (not the stride's
// padding): equal digests mean, all but surely, equal pixels.
KS_EXPORT int16_t imgPixelDigest(const ImageRecord* image, uint64_t* digest);
