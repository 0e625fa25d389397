// Lines through a point at an angle, and intensity profiles sampled along
// horizontal, vertical or turned lines of the image.
#pragma once

#include "kscalc32.h"

namespace kscalc {

// The line through a pixel at an angle (degrees, counter-clockwise on the
// screen), in micrometres: ends where it leaves the image.
void calcProfileLine(const ImageRecord& image, int pointX, int pointY, float angle, ProfileLine& line);

// Samples the image into the record along the line its kind (1 horizontal,
// 2 vertical), point and angle describe. The record's arrays must hold at
// least the image width (kind 1) or height (kind 2) entries; a record
// without a value or position array is left alone.
void calcExtractProfile(const ImageRecord& image, ProfileRecord& profile);

}  // namespace kscalc
