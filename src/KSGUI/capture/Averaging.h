// Averaging stored samples into a new one: their pixels are summed in 32
// bits (a high and a low 16-bit record), divided with rounding by the
// number of samples summed, stamped "Average" and stored like a captured
// frame, then shown, analysed and counted in the statistics.
#pragma once

#include <cstdint>

namespace Image {

// With remote every listed sample is averaged without showing the image
// selection dialog; without it the operator picks them there. The number
// of samples summed into the new sample (0: nothing was stored).
int16_t AverageImages(bool remote);

}  // namespace Image
