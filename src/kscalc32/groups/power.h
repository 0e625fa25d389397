// Power group (2): total relative power, effective area and peak power
// density, computed in counts and pixel areas; the item units turn them
// into watts through the power calibration.
#pragma once

#include "kscalc32/calc_context.h"

namespace kscalc {

struct PowerFigures {
    float RelativePower = 0;    // total counts x power per count
    float PeakPowerDensity = 0; // peak value in counts
    float EffectiveArea = 0;    // total / peak x pixel area; kInvalidValue for a peak of 0
};

PowerFigures calcPowerFigures(const CalcContext& ctx);

// The power family (category 2).
extern const CalcFamily kPowerFamily;

}  // namespace kscalc
