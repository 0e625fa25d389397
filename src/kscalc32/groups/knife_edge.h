// Knife-edge and slit diameters from the summed profiles of the region of
// interest, and the knife edge swept along the crosshair's turned profile
// lines.
#pragma once

#include <cstdint>
#include <vector>

#include "kscalc32/calc_context.h"

namespace kscalc {

// Distance in samples between the crossings of min(p, 1 - p) and
// max(p, 1 - p) of `total` by the running sum of sums[first..end - 1]; 0 when
// the total is 0 or the lower crossing is never reached.
double calcKnifeEdgeWidth(const uint32_t* sums, int first, int end, double total, double p);

// Width in samples of the profile sums[first..last] at (1 - c) of its largest
// sample (the largest taken over first..last - 1); neighbours outside
// 0..count - 1 count as 0. A flat or empty profile, or one whose right edge
// is never found, gives 0.
double calcSlitWidth(const uint32_t* sums, int count, int first, int last, double c);

// The pixel where two lines y = s x + b (physical units, y downwards) cross;
// (-1, -1) for parallel lines.
struct LinePixel {
    int64_t X = -1, Y = -1;
};
LinePixel calcLineIntersection(double measuredSlope, double measuredIntercept, double sweepSlope,
                               double sweepIntercept, float pixelWidth, float pixelHeight);

// Sums of the sweep lines of the turned knife edge, one per sweep position.
// Sized at command 1; grows only for an image beyond the frame limits.
struct KnifeEdgeWork {
    std::vector<int64_t> Index;       // sweep line column per row, or row per column
    std::vector<uint64_t> LineSums;   // counts per sweep position
    std::vector<uint32_t> NarrowSums; // the same while they are summed
    std::vector<uint32_t> LaneSums;   // the column sweep's sums per neighbouring column; grows to the sweep
    // The row direction's index while both directions are measured
    // (calcKnifeEdge).
    std::vector<int64_t> RowIndex;
    // calcKnifeEdge: the region's counts per block of pixels, the parts of
    // the blocks' first and last sweep positions per column and per band of
    // blocks, the blocks swept pixel by pixel, and the counts of the blocks
    // by the first sweep position they reach.
    std::vector<uint32_t> BlockTotals;
    std::vector<uint32_t> BandColumns;  // a band of rows summed per column
    std::vector<int64_t> ColumnFirst, ColumnLast, BandFirst, BandLast;
    std::vector<uint32_t> SweptBlocks;
    std::vector<uint64_t> FirstReached;
    void Reserve(int maxWidth, int maxHeight);
};

// Knife-edge diameter along the crosshair's profile line 1 (direction 1,
// "horizontal") or line 2 (direction 2, "vertical"), with lines perpendicular
// to it swept across the beam; 0 for a region without counts, kInvalidValue
// when a crossing is not reached
// or falls outside the image on the negative side. Where the sweep has no
// usable slope (the crosshair at 90 degrees plus a multiple of 180, or so
// near it that the sweep would span more than kMaxSweepPositions), the
// measure falls back to the summed profile of the image axis nearer the line.
float calcKnifeEdgeRotated(const CalcContext& ctx, int direction, double p, KnifeEdgeWork& work);
constexpr int64_t kMaxSweepPositions = int64_t(1) << 18;

// How the turned sweep adds whole blocks of pixels: the portable loops,
// compiled for each instruction set the build targets, or the hand-written
// 256-bit and 512-bit (AVX-512 F and BW) forms, which stay because each is
// well ahead of the narrower forms on a processor that runs it
// (bench/README.md); Widest is the widest this processor runs, the default.
// False (and nothing changed) for a path the processor lacks or the build
// left out. All paths give the same sums.
enum class SweepPath { Plain, Avx2, Avx512, Widest };
bool calcUseSweepPath(SweepPath path);

// DiamKnife (horizontal, vertical) with fraction p: the diameters of
// calcKnifeEdgeRotated in both directions. The region's counts per block of
// pixels bound the running sums of the sweep from below and above; only the
// blocks that reach the positions where the running sum may cross a
// threshold are swept pixel by pixel.
void calcKnifeEdge(const CalcContext& ctx, double p, KnifeEdgeWork& work, float out[2]);

// DiamSlit (horizontal, vertical) with clip fraction c.
void calcSlit(const CalcContext& ctx, double c, float out[2]);

}  // namespace kscalc
