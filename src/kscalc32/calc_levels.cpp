// The aperture histogram counted through the masks, and the level
// statistics of a histogram.
#include <algorithm>
#include <cstring>

#include "kscalc32/calc_spans.h"
#include "kscalc32/calc_stats.h"
#include "kscalc32/groups/histogram_sums.h"
#include "ks_vector.h"

namespace kscalc {
namespace {

// The aperture's histogram and masks, kept in the library for the groups
// that read them after a count.
alignas(64) uint32_t gApertureHistogram[kHistogramLevels];
int16_t gSpanStart[kMaxSpanRows];
int16_t gSpanLength[kMaxSpanRows];

// The lowest and highest of n pixels (n >= 1), many per instruction.
KS_CLONES void SpanRange(const uint16_t* p, int n, uint16_t& lo, uint16_t& hi) {
    uint16_t a = p[0], b = p[0];
    for (int i = 1; i < n; ++i) {
        a = std::min(a, p[i]);
        b = std::max(b, p[i]);
    }
    lo = a;
    hi = b;
}

// Counts the pixels inside the spans into a histogram that holds no counts
// yet; `occupied` gets the lowest and highest level counted.
uint32_t CountSpans(const uint16_t* pixels, int stride, const Roi& roi, int16_t* start, int16_t* length, int rows,
                    uint32_t* histogram, OccupiedLevels& occupied) {
    uint32_t counted = 0;
    OccupiedLevels range;
    const int lastRow = std::min(roi.Y1, rows - 1);
    for (int y = std::max(roi.Y0, 0); y <= lastRow; ++y) {
        if (length[y] == 0) continue;
        const int len = ClipSpanToColumns(roi, start[y], length[y]);
        if (len <= 0) continue;
        const uint16_t* row = pixels + size_t(y) * size_t(stride) + start[y];
        for (int i = 0; i < len; ++i) ++histogram[row[i]];
        uint16_t lo, hi;
        SpanRange(row, len, lo, hi);
        range.Lo = std::min<int>(range.Lo, lo);
        range.Hi = std::max<int>(range.Hi, hi);
        counted += uint32_t(len);
    }
    occupied = range;
    return counted;
}

// The levels the library's aperture histogram may hold counts at: the
// range the last aperture counted (empty before the first). Only these are
// cleared for the next aperture and walked for its figures.
OccupiedLevels gApertureOccupied;

// The level statistics of the levels lo..hi of a histogram with no counts
// outside them.
void LevelStatsOf(const uint32_t* histogram, const OccupiedLevels& occupied, LevelStats& out) {
    LevelStats st;
    bool any = false;
    // Levels without a count add nothing.
    ForEachOccupiedLevel(histogram, occupied.Lo, occupied.Hi, [&](int v, uint32_t n) {
        if (!any) st.MinLevel = uint16_t(v);
        any = true;
        st.MaxLevel = uint16_t(v);
        st.Count += n;
        const float term = float(v) * float(n);
        st.FirstMoment += term;
        st.SecondMoment += double(v) * double(float(double(v) * double(n)));
    });
    st.MeanLevel = st.Count ? uint16_t(TruncToInt32(st.FirstMoment / float(st.Count) + 0.5f)) : 0;
    out = st;
}

}  // namespace

const uint32_t* ApertureHistogram() { return gApertureHistogram; }
int16_t* SpanStart() { return gSpanStart; }
int16_t* SpanLength() { return gSpanLength; }

uint32_t calcApertureHistogram(const uint16_t* pixels, int stride, const Roi& roi, int16_t* start, int16_t* length,
                               int rows, uint32_t* histogram) {
    std::memset(histogram, 0, kHistogramLevels * sizeof(uint32_t));
    OccupiedLevels occupied;
    return CountSpans(pixels, stride, roi, start, length, rows, histogram, occupied);
}

OccupiedLevels ApertureOccupiedLevels() { return gApertureOccupied; }

OccupiedLevels calcOccupiedLevels(const uint32_t* histogram) {
    // Sixteen empty levels are passed over with one test.
    constexpr int kBlock = 16;
    const auto empty = [histogram](int first) {
        uint32_t any = 0;
        for (int k = 0; k < kBlock; ++k) any |= histogram[first + k];
        return any == 0;
    };
    OccupiedLevels r;
    int lo = 0;
    while (lo < kHistogramLevels && empty(lo)) lo += kBlock;
    if (lo == kHistogramLevels) return r;
    while (!histogram[lo]) ++lo;
    int hi = kHistogramLevels - kBlock;
    while (empty(hi)) hi -= kBlock;
    hi += kBlock - 1;
    while (!histogram[hi]) --hi;
    r.Lo = lo;
    r.Hi = hi;
    return r;
}

void calcLevelStats(const uint32_t* histogram, LevelStats& out) {
    LevelStatsOf(histogram, calcOccupiedLevels(histogram), out);
}

uint32_t calcHistogramRangeSum(const uint32_t* histogram, int first, int last, float& moment) {
    const unsigned lo = uint16_t(first), hi = uint16_t(last);
    moment = 0;
    if (lo > hi) return 0;
    uint32_t count = 0;
    for (unsigned v = lo; v <= hi; ++v) {
        count += histogram[v];
        moment += float(v) * float(histogram[v]);
    }
    return count;
}

float calcHistogramMoment(const uint32_t* histogram) {
    float m = 0;
    for (int v = 1; v < kHistogramLevels; ++v) m += float(v) * float(histogram[v]);
    return m;
}

int16_t calcCountAperture(const ImageRecord& image) {
    const ApertureSpec* ap = image.Aperture;
    if (!ap || ap->Shape > 4 || ap->Shape < 0) return CalcBadAction;
    if (ap->Shape == 4) return CalcOk;
    // The span arrays hold kMaxSpanRows rows; a taller image has no masks.
    if (image.Height > kMaxSpanRows || !image.Pixels) return CalcBadAction;
    const int rows = std::max<int>(image.Height, 0);
    Roi roi{std::max<int>(image.InclusionX0, 0), std::max<int>(image.InclusionY0, 0),
            std::min<int>(image.InclusionX1, image.Width - 1), std::min<int>(image.InclusionY1, image.Height - 1)};
    std::fill_n(gSpanStart, kMaxSpanRows, int16_t(0));
    std::fill_n(gSpanLength, kMaxSpanRows, int16_t(0));
    switch (ap->Shape) {
    case 0: calcCircleSpans(*ap, image.PixelWidth, image.PixelHeight, roi, gSpanStart, gSpanLength, rows); break;
    case 1: calcEllipseSpans(*ap, image.PixelWidth, image.PixelHeight, roi, gSpanStart, gSpanLength, rows); break;
    default: calcRectangleSpans(*ap, image.PixelWidth, image.PixelHeight, roi, gSpanStart, gSpanLength, rows); break;
    }
    if (gApertureOccupied.Lo <= gApertureOccupied.Hi)
        std::fill(gApertureHistogram + gApertureOccupied.Lo, gApertureHistogram + gApertureOccupied.Hi + 1, 0u);
    CountSpans(image.Pixels, image.Stride, roi, gSpanStart, gSpanLength, rows, gApertureHistogram, gApertureOccupied);
    return CalcOk;
}

int16_t calcApertureLevels(const ImageRecord& image, LevelStats& out) {
    const int16_t status = calcCountAperture(image);
    if (status == CalcOk && image.Aperture->Shape != 4) LevelStatsOf(gApertureHistogram, gApertureOccupied, out);
    return status;
}

}  // namespace kscalc
