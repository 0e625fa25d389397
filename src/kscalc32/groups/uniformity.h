// Uniformity and flat-top groups: 9 "Peak To Average", 10 "Aperture
// Uniformity", 11 "Image Uniformity" and 12 "Flat Top", all taken from the
// level histograms and statistics rather than from the pixels.
#pragma once

#include <cstdint>

#include "kscalc32/calc_context.h"
#include "kscalc32/calc_stats.h"

namespace kscalc {

// Peak divided by the mean level of the pixels at or above 13.5 % of the
// peak; 0 without a histogram or pixels there.
float calcPeakToAverage(const uint32_t* histogram, int32_t peak);

// Level statistics of the aperture histogram: (minimum, rounded mean,
// maximum), (standard deviation, RMS level) and the fraction of the image
// total inside, all summed exactly in 64 bits.
struct AperUniformity {
    float Min = 0, Mean = 0, Max = 0;
    float Sigma = 0, Rms = 0;
    float Power = 0;  // kInvalidValue when the image total is 0
};
AperUniformity calcAperUniformity(const uint32_t* apertureHistogram, double imageTotal);
// The same for a histogram with no counts outside the levels `occupied`.
AperUniformity calcAperUniformity(const uint32_t* apertureHistogram, const OccupiedLevels& occupied,
                                  double imageTotal);

// The flat-top measures at threshold t (fraction of the peak).
struct FlatTop {
    float IrradiationArea = 0;      // physical units squared
    float AveragePowerDensity = 0;  // mean level at or above the threshold
    float FlatnessFactor = 0;       // that mean / peak
    float BeamUniformity = 0;       // relative standard deviation above the threshold
    float PlateauUniformity = 0;    // width of the histogram's plateau peak / top bin
    float EdgeSteepness = 0;        // share of the pixels above 10 % of the peak lying in 10-90 %
};

// Area, average level and flatness. A peak of 0 has no flatness
// (kInvalidValue) when pixels are counted.
void calcFlatTopArea(const uint32_t* histogram, int32_t peak, float pixelWidth, float pixelHeight, float t,
                     FlatTop& out);
float calcFlatTopBeamUniformity(const uint32_t* histogram, int32_t peak, float t);
// Both of the above from one sum over the plateau's levels: the three area
// figures and BeamUniformity of out.
void calcFlatTopAreaAndUniformity(const uint32_t* histogram, int32_t peak, float pixelWidth, float pixelHeight,
                                  float t, FlatTop& out);
// kInvalidValue for a peak of 0 or an empty histogram.
float calcFlatTopPlateauUniformity(const uint32_t* histogram, int32_t peak);
float calcFlatTopEdgeSteepness(const uint32_t* histogram, int32_t peak);

// Counts of levels 0..top gathered into 256 bins, level i into bin
// trunc(i * 255 / top); top must be above 0.
void calcRebin256(const uint32_t* histogram, int top, uint64_t bins[256]);

// The uniformity family (category 6).
extern const CalcFamily kUniformityFamily;

}  // namespace kscalc
