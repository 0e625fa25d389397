// Enclosed-power diameter: the circle about the centroid that holds a given
// fraction of the beam's counts, found by a square start box and a halving
// search over diameters in tenths of the physical unit.
#pragma once

#include <cstdint>
#include <vector>

#include "kscalc32/calc_context.h"

namespace kscalc {

// The row spans of the last trial circle of a search, one per row the
// circles can reach (each trial reads only the pixels between its spans and
// the last one's), and the column sums of the start box's search. Its room is reserved at command 1 for the frame limits,
// untouched until a search needs it; it grows only for an image beyond them.
struct EnclosedPowerWork {
    struct Span {
        int X0, X1;  // columns, inclusive; empty when X1 < X0
    };
    std::vector<Span> Spans;
    std::vector<uint32_t> Columns;
    void Reserve(int maxWidth, int maxHeight);
    // The first `count` entries, for one search.
    Span* Hold(size_t count);
    uint32_t* HoldColumns(size_t count);
};

// Height in pixels of the square box about the centroid pixel that first
// holds `target` counts; 0 when the box leaves the region of interest.
int calcPowerSearchStart(const CalcContext& ctx, double target, EnclosedPowerWork& work);
int calcPowerSearchStart(const CalcContext& ctx, double target);

// The halving search from the box two rows smaller than `startHeight` (the
// last that did not yet hold the target): diameter in whole physical units, 0 when the search
// fails (centroid too near an image edge, 15 or more circles), -1 when the
// pixel pitch is too small for tenths of a unit.
int64_t calcEnclosedPowerDiameter(const CalcContext& ctx, double target, int startHeight,
                                  EnclosedPowerWork& work);

// Counts inside the circle of diameter `diameter10` tenths about the
// centroid pixel, summed over the circle's row spans (reference form of one
// trial, for tests).
uint64_t calcCircleSum(const CalcContext& ctx, int64_t diameter10);

// DiamPower and DiamDiverg: the enclosed-power diameter of `fraction` of the
// total; kInvalidValue when the target is 0 or the pitch is unusable.
float calcEnclosedPower(const CalcContext& ctx, float fraction, EnclosedPowerWork& work);

}  // namespace kscalc
