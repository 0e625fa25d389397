// What the calculations library tells a caller that shows the results of
// one frame again after moving a view object.
#pragma once

#include <cstdint>

#include "ks_types.h"

// For a caller that shows the results of one frame again after moving a
// view object, so that only the groups that read the moved object need to
// be computed again:
// - calcGroupViewObjects: the view objects (CalcViewObject bits) the
//   computation of a group reads or writes; a group that reads where the
//   aperture is reads the crosshair, as every computation places the
//   aperture on the crosshair. Every group also reads the pixels, the
//   region of interest and the other fields of the image record. The
//   profiles through the crosshair are not counted: a caller prepares them
//   (command 13) when the crosshair moved.
// - calcStateCount: a count that changes with every command that may
//   change a result or a setting (every command but the reading ones).
enum CalcViewObject : uint32_t {
    CalcReadsCrosshair = 1,       // the crosshair's position (and any field not below)
    CalcReadsCrosshairAngle = 2,  // its Angle, FixedAngle and AngleTrack
    CalcReadsAperture = 4,
    CalcReadsRefPoint = 8,
};
KS_EXPORT uint32_t calcGroupViewObjects(int16_t groupKey);
KS_EXPORT uint64_t calcStateCount();
