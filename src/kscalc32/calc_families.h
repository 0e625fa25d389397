// The registration point of the calculation families and the routing of
// group numbers and categories to them.
#pragma once

#include "kscalc32/calc_context.h"
#include "kscalc32_views.h"

namespace kscalc {

// Family slots, in the order command 1 and command 15 visit them.
enum FamilySlot : int {
    FamilyBase = 0,         // group 1, category 1
    FamilyDiameters = 1,    // groups 4, 5, 6, category 3
    FamilyPower = 2,        // group 2, category 2
    FamilyUniformity = 3,   // groups 9, 10, 11, 12 (and 14), category 6
    FamilyGaussFit = 4,     // group 8, category 5
    FamilyEllipticity = 5,  // group 7, category 4
};

// Routing of a group number (bits 8-15 of a key, signed).
constexpr int kNoFamily = -1;     // status 3
constexpr int kEmptyGroup = -2;   // group 3: every group command answers 0 and does nothing
int FamilySlotOfGroup(int group);
int FamilySlotOfCategory(int category);

// Which view objects of the image record a group's computation reads or
// writes (CalcViewObject bits). Every group reads the pixels and the region
// of interest besides; the profiles through the crosshair that follow
// group 1 are command 13's alone.
uint32_t ViewObjectsReadByGroup(int group);

// The registered family of a slot; nullptr while that family is not built
// into this library (its groups then answer as unknown groups).
const CalcFamily* RegisteredFamily(int slot);

// The base family (group 1: centroid and peak).
extern const CalcFamily kBaseFamily;

}  // namespace kscalc
