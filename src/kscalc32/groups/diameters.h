// Diameter groups: 4 "2D Diameters", 5 "Divergence" and 6 "Profile
// Diameters". Lengths are in the image record's physical unit
// (micrometres); kInvalidValue marks a value that cannot be computed.
#pragma once

#include "kscalc32/calc_context.h"

namespace kscalc {

// Second-moment (D4 sigma) widths and diameter about the centroid.
struct SecondMoments {
    float Width0 = 0;    // along the principal axis nearer the x axis (larger first at exactly 45 degrees)
    float Width1 = 0;    // along the other principal axis
    float Diameter = 0;  // 2 sqrt(2 <r^2>)
};

// ISO 11146 second moments over the region of interest, with real offsets
// from the centroid; sums of pixels are exact integers, moments double. An empty region or a total of 0 gives zeros.
SecondMoments calcSecondMoments(const CalcContext& ctx);

// Clip level of the percent-of-peak diameter: peak - trunc(peak * c + 0.5),
// never below 0.
int calcClipLevel(int32_t peak, float fraction);

// Percent-of-peak diameter: the diameter of the circle whose area equals the
// pixels at or above `level` (from the image histogram); kInvalidValue when
// it is not smaller than the image's physical width and height.
float calcClipDiameter(const CalcContext& ctx, int level);

// Slit aspect ratio: vertical / horizontal; kInvalidValue when the
// horizontal one is 0 or either is invalid.
float calcSlitAspect(float horizontal, float vertical);

// The diameters family (category 3).
extern const CalcFamily kDiametersFamily;

}  // namespace kscalc
