#include "kscalc32/calc_families.h"

#include "kscalc32/groups/diameters.h"
#include "kscalc32/groups/ellipticity.h"
#include "kscalc32/groups/gaussfit.h"
#include "kscalc32/groups/power.h"
#include "kscalc32/groups/uniformity.h"

namespace kscalc {

// One entry per family slot. A family plugs in by defining its CalcFamily
// and putting its address here; an empty entry answers its category with 4
// and its groups with 3 ("not available").
static const CalcFamily* const kRegistry[kFamilyCount] = {
    &kBaseFamily,         // FamilyBase
    &kDiametersFamily,    // FamilyDiameters
    &kPowerFamily,        // FamilyPower
    &kUniformityFamily,   // FamilyUniformity
    &kGaussFitFamily,     // FamilyGaussFit
    &kEllipticityFamily,  // FamilyEllipticity
};

const CalcFamily* RegisteredFamily(int slot) {
    return slot >= 0 && slot < kFamilyCount ? kRegistry[slot] : nullptr;
}

int FamilySlotOfGroup(int group) {
    switch (group) {
    case 1: return FamilyBase;
    case 2: return FamilyPower;
    case 3: return kEmptyGroup;
    case 4: case 5: case 6: return FamilyDiameters;
    case 7: return FamilyEllipticity;
    case 8: return FamilyGaussFit;
    case 9: case 10: case 11: case 12: case 14: return FamilyUniformity;
    default: return kNoFamily;
    }
}

uint32_t ViewObjectsReadByGroup(int group) {
    // Every group formats its positions from the reference position.
    constexpr uint32_t kAll = CalcReadsRefPoint;
    constexpr uint32_t kCrosshair = CalcReadsCrosshair | CalcReadsCrosshairAngle;
    switch (group) {
    // Diameters: the tracked aperture takes a diameter's size; the profile
    // group measures along the crosshair's lines and at its angle.
    case 4: case 5: return kAll | CalcReadsAperture;
    case 6: return kAll | CalcReadsAperture | kCrosshair;
    // The ellipse (measured without the crosshair) turns the crosshair, the
    // profiles through it with it, and sizes the aperture.
    case 7: return kAll | CalcReadsAperture | CalcReadsCrosshairAngle;
    // The fit samples the profiles through the crosshair and sizes the
    // aperture.
    case 8: return kAll | CalcReadsAperture | kCrosshair;
    // The aperture's uniformity: the aperture lies where the crosshair is.
    case 10: return kAll | CalcReadsAperture | kCrosshair;
    default: return kAll;
    }
}

int FamilySlotOfCategory(int category) {
    switch (category) {
    case 1: return FamilyBase;
    case 2: return FamilyPower;
    case 3: return FamilyDiameters;
    case 4: return FamilyEllipticity;
    case 5: return FamilyGaussFit;
    case 6: return FamilyUniformity;
    default: return kNoFamily;
    }
}

}  // namespace kscalc
