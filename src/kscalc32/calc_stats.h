// Image statistics over the region of interest and the masks of the
// measuring aperture, with the small helpers the groups share.
//
// Coordinates: column x and row y count from 0 at the left and top; a
// physical position is the pixel index times the pixel pitch (micrometres).
// Angles are degrees, counter-clockwise on the screen (rows grow downwards).
#pragma once

#include <cstdint>

#include "kscalc32/calc_context.h"

namespace kscalc {

// Rows the aperture span arrays hold; an image with more rows has no
// aperture masks.
constexpr int kMaxSpanRows = 1024;
constexpr int kHistogramLevels = 65536;

// Level statistics of a histogram.
struct LevelStats {
    uint16_t MinLevel = 0;   // lowest occupied level (0 when empty)
    uint16_t MaxLevel = 0;   // highest occupied level (0 when empty)
    uint16_t MeanLevel = 0;  // trunc(first moment / count + 0.5), 0 when empty
    float FirstMoment = 0;   // sum of level * count, single precision
    uint32_t Count = 0;      // pixels
    double SecondMoment = 0; // sum of level * (level * count rounded to single)
};

// Inclusive region of interest, in pixels.
struct Roi {
    int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
};

// The library's image histogram and aperture masks (static, in the core).
uint32_t* ImageHistogram();
// The aperture histogram is written only by calcApertureLevels and
// calcCountAperture.
const uint32_t* ApertureHistogram();
int16_t* SpanStart();   // kMaxSpanRows entries
int16_t* SpanLength();  // kMaxSpanRows entries

// The number of statistics passes done so far: a computation over the pixels
// may keep its result for as long as this stays the same.
uint64_t calcStatisticsPasses();

// One pass over the region: histogram, row and column sums, total, first
// moment centroid, brightest pixel (first met). Writes the results into the
// image record and returns 1, or 0 when the region is empty or does not fit
// the work buffers (then nothing is written). The centroid and peak
// distances from the reference point are left to the caller.
int calcImageStatistics(ImageRecord& image, WorkBuffers& work);

// Minimum, maximum and mean level of the last statistics into the image record.
void calcImageLevels(ImageRecord& image);

// Aperture masks of the image record's aperture and the level statistics
// inside them: 0, or 5 for a missing aperture, a shape above 4 or an image
// taller than kMaxSpanRows (out untouched). Shape 4 (none): 0, out untouched.
int16_t calcApertureLevels(const ImageRecord& image, LevelStats& out);
// The same masks and aperture histogram without the level statistics, for a
// caller that walks the histogram itself; the same status.
int16_t calcCountAperture(const ImageRecord& image);

// Span arrays (Start, Length; rows entries) of an aperture for the pixel
// pitch and region. Rows at or beyond `rows` are never written.
void calcCircleSpans(const ApertureSpec& aperture, float pixelWidth, float pixelHeight, const Roi& roi,
                     int16_t* start, int16_t* length, int rows);
void calcEllipseSpans(const ApertureSpec& aperture, float pixelWidth, float pixelHeight, const Roi& roi,
                      int16_t* start, int16_t* length, int rows);
void calcRectangleSpans(const ApertureSpec& aperture, float pixelWidth, float pixelHeight, const Roi& roi,
                        int16_t* start, int16_t* length, int rows);

// Histogram of the pixels inside the spans of rows y0..y1 (spans are clipped
// to the region in place); returns the number of pixels counted. Rows at or
// beyond `rows` are not read.
uint32_t calcApertureHistogram(const uint16_t* pixels, int stride, const Roi& roi, int16_t* start,
                               int16_t* length, int rows, uint32_t* histogram);

void calcLevelStats(const uint32_t* histogram, LevelStats& out);

// The ways the statistics pass may count the histogram, narrowest first; each
// gives the same counts. Plain is the portable loop, compiled for each
// instruction set the build targets; Avx2 the hand-written 256-bit pass and
// Avx512 the 512-bit one (AVX-512 F, BW, VL and VNNI), which stay because
// each is well ahead of the narrower forms on a processor that runs it
// (bench/README.md); Avx512Packed is the 512-bit pass that, with VBMI2 as
// well, passes over the zeros of the floor. The pass uses the widest the
// processor has unless told otherwise (tests compare them): false, and
// nothing changed, for a path the processor lacks or the build left out.
// Widest goes back to the default.
enum class CountPath { Plain, Avx2, Avx512, Avx512Packed, Widest };
bool calcUseCountPath(CountPath path);

// The lowest and highest levels of a 65,536-level histogram with a count
// (lo > hi when it is empty): walks over it may keep to lo..hi.
struct OccupiedLevels {
    int Lo = kHistogramLevels, Hi = -1;
};
OccupiedLevels calcOccupiedLevels(const uint32_t* histogram);

// The occupied levels of the library's aperture histogram, as the last
// aperture counted into it (calcApertureLevels, calcCountAperture) found
// them.
OccupiedLevels ApertureOccupiedLevels();

// Pixel count of levels first..last (as unsigned 16-bit levels) and their
// sum of level * count (single precision); 0 and 0 when first > last.
uint32_t calcHistogramRangeSum(const uint32_t* histogram, int first, int last, float& moment);

// Sum of level * count over levels 1..65535, single precision.
float calcHistogramMoment(const uint32_t* histogram);

// Count level of a fluence/power-density threshold (unit of the peak power
// density item).
int calcFluenceLevel(const ImageRecord& image, double threshold);

// Pixel of a physical position: column = trunc(x / pixel width + 0.5), row
// likewise; a column at or above width becomes width - 1, a row at or above
// height becomes height - 1. Negative results are kept: clamp before
// indexing with them.
void calcPhysToPixel(float x, float y, float pixelWidth, float pixelHeight, int width, int height,
                     int16_t& column, int16_t& row);

// Raises the aperture's width and height to at least 10 pixels.
void calcApertureMinimumSize(const ImageRecord& image, ApertureSpec& aperture);

// Float to integer conversions that never overflow: NaN gives 0, values
// beyond the range give its end. Trunc16 then keeps the low 16 bits, as a
// 16-bit store of the 32-bit value would.
int32_t TruncToInt32(double v);
int16_t TruncToInt16(double v);

}  // namespace kscalc
