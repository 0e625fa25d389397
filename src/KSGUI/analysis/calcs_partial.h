// Computing again only the groups that read a view object that moved.
#pragma once

#include <cstdint>

#include "ks_records.h"

namespace calcs {

// Whether the calls go to the calculations library itself (no test's own).
bool UsesCalcLibrary();
// Runs again, without tracking and in catalogue order, only the groups that
// read one of the view objects (CalcViewObject bits) moved since every group
// last ran on this image, the profiles through a moved crosshair first.
// Returns the status of the last group: its new one when it ran again,
// lastStatus when it did not.
int16_t RunCalculationsReading(uint32_t moved, ImageRecord* image, int16_t lastStatus);

}  // namespace calcs
