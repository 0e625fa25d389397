// Gaussian fit group (8): a least-squares parabola through the logarithm of
// every second sample of the horizontal and vertical profiles through the
// crosshair, above a clip level; the fitted curve is kept as a profile for
// the program to draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kscalc32/calc_context.h"

namespace kscalc {

// The sampled Gaussian G[i] = exp(-i^2 / 400) (1.0e-40 once it falls below
// that), held in the library's lookup buffer. A table position t stands for
// exp(-(t / 20)^2). Positions at or beyond MaxFrameSize - 1 give 0.
struct GaussTable {
    const double* Values = nullptr;  // Values[0..Count - 1]; beyond: 1.0e-40
    int64_t Count = 0;
    int64_t MaxFrameSize = 0;
};

// Fills the table into `lookup` (bytes long) for the frame limit.
GaussTable calcBuildTables(double* lookup, size_t bytes, int64_t maxFrameSize);

// Fitted value of amplitude A at table position t, 0..65535.
uint16_t calcGaussTableValue(const GaussTable& table, double t, double amplitude);

// Fit statuses.
enum GaussFitStatus : int {
    GaussFitted = 0,
    GaussNoData = 1,       // zero peak, profile below a quarter of the range, or too few samples
    GaussNotPeaked = 2,    // the parabola opens upwards
    GaussNoWidth = 3,
    GaussCentreOutside = 4,
    GaussTooBright = 5,    // amplitude above 131070
};

// One direction's results; all kInvalidValue when the profile is not fitted.
struct GaussFit {
    float Coefficient = 0;  // goodness of fit
    float Centroid = 0;     // centre along the profile from its first sample, physical units
    float Peak = 0;         // fitted amplitude, counts
    float Diameter = 0;     // 1/e^2 diameter, physical units
    float Roughness = 0;    // largest deviation / peak value
};

// Fits measured[0..count - 1] (pixel size p along the profile, profile
// angle in degrees) with clip fraction c of the image's peak value P. The
// fitted curve goes into fitted[0..count - 1] (all 0 when not fitted).
int calcGaussFitProfile(const uint16_t* measured, int count, uint16_t* fitted, float p, float angle,
                        int32_t peakValue, float c, const GaussTable& table, GaussFit& out);

// The Gaussian fit family (category 5).
extern const CalcFamily kGaussFitFamily;

}  // namespace kscalc
