// What the aperture masks share with the histogram counted through them.
#pragma once

#include <cstdint>

#include "calc_stats.h"

namespace kscalc {

// One row's span clipped to the region's columns in place; a span left
// without columns holds none (start and length 0). Returns the length.
int ClipSpanToColumns(const Roi& roi, int16_t& start, int16_t& length);

}  // namespace kscalc
