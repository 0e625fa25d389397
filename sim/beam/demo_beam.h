// The beams of the demo frame file: one per slot of the camera library's
// buffer ring, a rotated elliptical Gaussian wandering slowly on a closed
// path around the middle of the 1280 x 1024 working frame.
#pragma once

#include "beam.h"

namespace sim {

enum class DemoRecipe {
    // As a background-subtracted camera delivers its frames: no flat level,
    // shot noise on the beam only (no floor of clipped read noise), the peak
    // at about 80 % of full scale. The shipped demo frames.
    Subtracted,
    // The raw frames of a camera before subtraction: a flat offset of 120
    // counts with read noise of 6 counts under a beam of 30000 counts.
    OffsetAndNoise,
};

constexpr int kDemoBeamCount = 16;

// The beam of demo frame `index` (0 .. kDemoBeamCount - 1).
BeamSpec DemoBeam(int index, DemoRecipe recipe = DemoRecipe::Subtracted);

}  // namespace sim
