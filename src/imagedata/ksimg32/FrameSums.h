// Whole frames added into the 32-bit sums of averaging (a high and a low
// 16-bit record, high x 65536 + low per pixel), as the row sum
// (AccumulateRow) adds them one row at a time, but read once each, a band
// of rows at a time, with the band's sums kept in the core's cache.
#pragma once

#include <cstdint>

#include "ks_records.h"

namespace ksimg32 {

// Every row of count whole frames added to the sums: rows 0 to the
// records' height, each frame's rows frameStride samples apart. False, with
// nothing added, when a record or a frame cannot be used.
bool AccumulateFrames(ImageRecord& high, ImageRecord& low, const uint16_t* const* frames, int32_t count,
                      int32_t frameStride);

}  // namespace ksimg32
