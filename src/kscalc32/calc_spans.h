// What the aperture masks share with the histogram counted through them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "kscalc32/calc_stats.h"

namespace kscalc {

inline int16_t Saturate16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// One row's span clipped to the region's columns in place; a span left
// without columns holds none (start and length 0). Returns the length.
// Inline: the aperture histogram clips every row it counts.
inline int ClipSpanToColumns(const Roi& roi, int16_t& start, int16_t& length) {
    int s = start, len = length;
    if (s < roi.X0) {
        len -= roi.X0 - s;
        s = roi.X0;
    }
    if (s + len - 1 > roi.X1) len = roi.X1 - s + 1;
    if (len <= 0) s = 0, len = 0;
    start = int16_t(s);
    length = Saturate16(len);
    return len;
}

}  // namespace kscalc
