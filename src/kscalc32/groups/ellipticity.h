// Ellipticity group (7): an ellipse fitted to the beam's edge at a clip
// level: major and minor axes, orientation of the major axis and
// circularity; the crosshair and the aperture can follow it.
#pragma once

#include <cstdint>
#include <vector>

#include "kscalc32/calc_context.h"

namespace kscalc {

// Per-row and per-column extents of the pixels at or above the level, found
// in one row-major pass. Sized at command 1 for the frame limits; grows only
// for an image beyond them.
struct EllipseWork {
    std::vector<int32_t> RowFirst, RowLast, ColumnFirst, ColumnLast;
    void Reserve(int maxWidth, int maxHeight);
};

// The fit record: centre pixel, major-axis line (slope, intercept), and the
// semi-axes along the slope (A) and across it (B), physical units.
struct EllipseFit {
    int CenterColumn = 0, CenterRow = 0;
    double Slope = 0, Intercept = 0;
    double A = 0, B = 0;
};

// Outermost pixels at or above `level` of every row (y0..y1 - 1, first and
// last) and then of every column (x0..x1 - 1, first and last, skipping
// points already listed), as (column, row) pairs, while the list has room.
// Returns the number of points.
size_t calcEllipseEdgePoints(const CalcContext& ctx, int level, size_t capacity, int16_t* points,
                             EllipseWork& work);

// Whether the edge scan may use its hand-written 256-bit form where the
// processor has it (the default) or keeps to the portable loops, compiled
// for each instruction set the build targets (tests compare the two);
// returns whether the processor has the 256-bit form and the build kept it.
bool calcEllipseWideScan(bool allowed);

// Slope of the major axis from the points' offsets from the centre: 1.0e32
// (vertical) when the offsets are not correlated; otherwise the axis of a
// least-squares fit of the centred ellipse equation, or, when that fit is
// no ellipse, the least-squares line through the points. 1, or 0 when the
// line's discriminant is not positive.
int calcEllipseOrientation(const int16_t* points, size_t count, float pixelWidth, float pixelHeight,
                           EllipseFit& fit);

// Semi-axes from a least-squares fit of the ellipse equation in the frame
// turned by the slope. 1, or 0 when the fit fails (A = B = 0).
int calcEllipseAxes(const int16_t* points, size_t count, float pixelWidth, float pixelHeight, EllipseFit& fit);

struct EllipseResult {
    float Major = 0, Minor = 0;  // physical units
    float Angle = 0;             // degrees of the major axis, 0 <= angle < 180, counter-clockwise on the screen
    float Circularity = 0;       // minor / major
};

// The whole measure at clip fraction c of the peak; all four values
// kInvalidValue when no edge is found, the fit fails or the peak is 0.
EllipseResult calcEllipse(const CalcContext& ctx, float fraction, EllipseWork& work);

// The crosshair angle for an ellipse angle: folded into (-45, 45] and
// rounded to hundredths.
float calcFoldEllipseAngle(float angle);

// The ellipticity family (category 4).
extern const CalcFamily kEllipticityFamily;

}  // namespace kscalc
