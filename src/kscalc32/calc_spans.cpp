// Aperture masks: the spans of circles, turned ellipses and turned
// rectangles, clipped to the region of interest.
#include "kscalc32/calc_spans.h"

#include <algorithm>
#include <cmath>

#include "kscalc32/calc_stats.h"

namespace kscalc {
namespace {

constexpr float kPi = 3.1415927f;

bool PitchUsable(float pw, float ph) { return pw > 0 && ph > 0 && std::isfinite(pw) && std::isfinite(ph); }

}  // namespace

// ---------------------------------------------------------------------------
// Aperture masks: per-row spans (first column, number of columns).

void calcCircleSpans(const ApertureSpec& ap, float pw, float ph, const Roi& roi, int16_t* start, int16_t* length,
                     int rows) {
    if (!PitchUsable(pw, ph)) return;
    const float height = ap.ShapeBlock.Height;
    const int cx = TruncToInt32(ap.X / pw + 0.5f);
    const int cy = TruncToInt32(ap.Y / ph + 0.5f);
    const int64_t pw10 = TruncToInt32(pw * 10 + 0.5f);
    const int64_t ph10 = TruncToInt32(ph * 10 + 0.5f);
    if (pw10 <= 0 || ph10 <= 0) return;
    const int64_t r10 = TruncToInt32(height * 0.5f * 10 + 0.5f);
    const int64_t n = TruncToInt32(height / (2 * ph) + 0.5f);
    const int64_t first = std::max<int64_t>({cy - n, roi.Y0, 0});
    const int64_t last = std::min<int64_t>({cy + n, roi.Y1, rows - 1});
    for (int64_t row = first; row <= last; ++row) {
        const int64_t d = cy - row;
        // |.| gives the outermost rows, just past the radius after rounding, a
        // short span. Formed in double: exact for any aperture inside an image,
        // and no overflow for centres and sizes far beyond one.
        const double dp = double(d) * double(ph10);
        const double q = std::fabs(double(r10) * double(r10) - dp * dp);
        const int64_t half = int64_t(std::sqrt(q + 0.5)) / pw10;
        const int64_t s = std::max<int64_t>(cx - half, roi.X0);
        const int64_t e = std::min<int64_t>(cx + half, roi.X1);
        if (e < s) {
            start[row] = 0;
            length[row] = 0;
        } else {
            start[row] = int16_t(s);
            length[row] = int16_t(e - s + 1);
        }
    }
}

namespace {

// The smallest run of columns of a row that holds every point added to it.
void calcSpanAddPoint(int64_t column, int64_t row, const Roi& roi, int16_t* start, int16_t* length, int rows) {
    if (row < roi.Y0 || row > roi.Y1 || row < 0 || row >= rows) return;
    const int16_t c = Saturate16(column);
    if (length[row] == 0) {
        start[row] = c;
        length[row] = 1;
        return;
    }
    const int first = std::min<int>(start[row], c);
    const int last = std::max<int>(start[row] + length[row] - 1, c);
    start[row] = int16_t(first);
    length[row] = Saturate16(last - first + 1);
}

struct EllipseFrame {
    int cx, cy;
    float pw, ph, s, c;
};

void calcEllipsePlotPoints(const EllipseFrame& f, float u, float v, const Roi& roi, int16_t* start, int16_t* length,
                           int rows) {
    const float xu = u * f.pw, yv = v * f.ph;
    const int64_t a = TruncToInt32((xu * f.c - yv * f.s) / f.pw);
    const int64_t b = TruncToInt32((xu * f.s + yv * f.c) / f.ph);
    const int64_t p = TruncToInt32((xu * f.c + yv * f.s) / f.pw);
    const int64_t q = TruncToInt32((xu * f.s - yv * f.c) / f.ph);
    calcSpanAddPoint(f.cx + a, f.cy - b, roi, start, length, rows);
    calcSpanAddPoint(f.cx - a, f.cy + b, roi, start, length, rows);
    calcSpanAddPoint(f.cx + p, f.cy - q, roi, start, length, rows);
    calcSpanAddPoint(f.cx - p, f.cy + q, roi, start, length, rows);
}

// Rows a turned ellipse's outline skipped get spans interpolated between
// their neighbours along the ellipse's axis. The centre may lie far outside
// the image: columns and rows are taken in 64 bits.
void calcEllipseFillGaps(int64_t cx, int64_t cy, const Roi& roi, int16_t* start, int16_t* length, int rows) {
    const int lastRow = std::min(roi.Y1, rows - 1);
    int top = -1, bottom = -1;
    for (int r = std::max(roi.Y0, 0); r <= lastRow; ++r)
        if (length[r] != 0) {
            if (top < 0) top = r;
            bottom = r;
        }
    if (top < 0) return;
    const int ref = cy - top >= bottom - cy ? top : bottom;
    int64_t m = start[ref] + length[ref] / 2;
    if (m == cx) m = cx + 1;
    const float k = float(cy - ref) / float(m - cx);
    auto axis = [&](int r) { return cx + TruncToInt32(float(cy - r) / k); };
    auto holds = [&](int r, int64_t col) { return length[r] != 0 && start[r] <= col && col <= start[r] + length[r]; };
    for (int i = top + 1; i <= bottom - 1; ++i) {
        int j = i + 1;
        while (j < bottom && !holds(j, axis(j - 1))) ++j;
        if (j <= i + 1) continue;
        const int n = j - i;
        const float startSlope = float(start[j] - start[i]) / float(n + 1);
        const float lengthSlope = float(length[j] - length[i]) / float(n + 1);
        for (int r = i + 1; r <= j - 1; ++r) {
            const int q = r - i + 1;
            start[r] = Saturate16(start[i] + TruncToInt32(q * startSlope + 0.5f));
            length[r] = Saturate16(length[i] + TruncToInt32(q * lengthSlope + 0.5f));
        }
    }
}

// Clips every span to the region's columns.
void ClipSpans(const Roi& roi, int16_t* start, int16_t* length, int rows) {
    const int lastRow = std::min(roi.Y1, rows - 1);
    for (int r = std::max(roi.Y0, 0); r <= lastRow; ++r)
        if (length[r] != 0) ClipSpanToColumns(roi, start[r], length[r]);
}

// Outline steps of the ellipse passes never exceed what 16-bit columns can
// show; a larger aperture is traced only this far.
constexpr float kMaxOutlineSteps = 65536;

}  // namespace

void calcEllipseSpans(const ApertureSpec& ap, float pw, float ph, const Roi& roi, int16_t* start, int16_t* length,
                      int rows) {
    if (!PitchUsable(pw, ph)) return;
    EllipseFrame f;
    f.cx = TruncToInt32(ap.X / pw + 0.5f);
    f.cy = TruncToInt32(ap.Y / ph + 0.5f);
    f.pw = pw;
    f.ph = ph;
    const float a = ap.ShapeBlock.Width / 2, b = ap.ShapeBlock.Height / 2;
    const float A = a / pw, B = b / ph;
    const float theta = ap.Angle * kPi / 180;
    f.s = std::sin(theta);
    f.c = std::cos(theta);

    // Along u, while the outline falls by at most one row per column.
    float prevV = B;
    if (A > 0) {
        float u = 0, v = B;
        while (prevV - v <= 1 && u < kMaxOutlineSteps) {
            calcEllipsePlotPoints(f, u, v, roi, start, length, rows);
            u += 1;
            prevV = v;
            const float arg = B * B - (B * B / (A * A)) * u * u;
            v = arg > 0 ? std::sqrt(arg) : 0;
            if (!(u < A)) break;
        }
    }
    // Along v for the steep rest of the outline.
    if (prevV > 0) {
        float w = 0, u = A;
        const float limit = std::min(prevV, kMaxOutlineSteps);
        do {
            calcEllipsePlotPoints(f, u, w, roi, start, length, rows);
            w += 1;
            const float arg = A * A - (A * A / (B * B)) * w * w;
            u = arg > 0 ? std::sqrt(arg) : 0;
        } while (w < limit);
    }
    if (ap.Angle != 0) calcEllipseFillGaps(f.cx, f.cy, roi, start, length, rows);
    ClipSpans(roi, start, length, rows);
}

namespace {

struct Corner {
    int64_t col, row;
};

// One edge of a turned rectangle from P down to Q, in fixed point (1/1000
// column): a left edge sets the rows' first columns, a right edge their
// lengths from those first columns.
void calcEdgeRows(Corner p, Corner q, bool leftEdge, const Roi& roi, int16_t* start, int16_t* length, int rows) {
    const int64_t first = std::max<int64_t>({p.row, roi.Y0, 0});
    const int64_t last = std::min<int64_t>({q.row, roi.Y1, rows - 1});
    // An edge outside the region's rows sets nothing; its start term could
    // not even be formed for corners far outside the image.
    if (first > last) return;
    const int64_t d = p.row == q.row ? 0 : 1000 * (q.col - p.col) / (p.row - q.row);
    int64_t e = 1000 * p.col - (first - p.row) * d + 500;
    for (int64_t r = first; r <= last; ++r, e -= d) {
        const int64_t col = e / 1000;
        if (leftEdge) {
            start[r] = Saturate16(std::max<int64_t>(col, roi.X0));
        } else {
            const int64_t len = std::min<int64_t>(roi.X1, col) - start[r] + 1;
            length[r] = len > 0 ? Saturate16(len) : 0;
        }
    }
}

}  // namespace

void calcRectangleSpans(const ApertureSpec& ap, float pw, float ph, const Roi& roi, int16_t* start, int16_t* length,
                        int rows) {
    if (!PitchUsable(pw, ph)) return;
    const int64_t cx = TruncToInt32(ap.X / pw + 0.5f);
    const int64_t cy = TruncToInt32(ap.Y / ph + 0.5f);
    const float width = ap.ShapeBlock.Width, height = ap.ShapeBlock.Height;
    // A rectangle turned by 180 degrees is the same rectangle. The corner
    // chains below find the top corner only for angles within -90..90, so
    // other angles are brought into that range first.
    float angle = std::fmod(ap.Angle, 180.0f);
    if (angle > 90) angle -= 180;
    if (angle <= -90) angle += 180;
    if (angle == 0) {
        const float W = width / pw, H = height / ph;
        const int64_t left = cx - TruncToInt32(W / 2);
        const int64_t top = cy - TruncToInt32(H / 2);
        const int64_t right = left + TruncToInt32(W);
        const int64_t bottom = top + TruncToInt32(H);
        // Clipped to the region's columns here already; the histogram would
        // clip them the same way.
        const int64_t s = std::max<int64_t>(left, roi.X0);
        const int64_t e = std::min<int64_t>(right, roi.X1);
        const int64_t first = std::max<int64_t>({top, roi.Y0, 0});
        const int64_t last = std::min<int64_t>({bottom, roi.Y1, rows - 1});
        for (int64_t r = first; r <= last; ++r) {
            start[r] = e < s ? 0 : int16_t(s);
            length[r] = e < s ? 0 : int16_t(e - s + 1);
        }
        return;
    }
    const float theta = angle * kPi / 180;
    const float s = std::sin(theta), c = std::cos(theta);
    const float hw = width / 2, hh = height / 2;
    const float A1 = c * hw / pw, B1 = s * hh / pw, A2 = s * hw / ph, B2 = c * hh / ph;
    const float fx = float(cx), fy = float(cy);
    const Corner c0{TruncToInt32(fx + A1 - B1), TruncToInt32(fy - A2 - B2)};
    const Corner c1{TruncToInt32(fx + A1 + B1), TruncToInt32(fy - A2 + B2)};
    const Corner c2{TruncToInt32(fx - A1 + B1), TruncToInt32(fy + A2 + B2)};
    const Corner c3{TruncToInt32(fx - A1 - B1), TruncToInt32(fy + A2 - B2)};
    if (c3.row <= c0.row) {
        calcEdgeRows(c3, c2, true, roi, start, length, rows);
        calcEdgeRows(c2, c1, true, roi, start, length, rows);
        calcEdgeRows(c3, c0, false, roi, start, length, rows);
        calcEdgeRows(c0, c1, false, roi, start, length, rows);
    } else {
        calcEdgeRows(c0, c3, true, roi, start, length, rows);
        calcEdgeRows(c3, c2, true, roi, start, length, rows);
        calcEdgeRows(c0, c1, false, roi, start, length, rows);
        calcEdgeRows(c1, c2, false, roi, start, length, rows);
    }
}

void calcApertureMinimumSize(const ImageRecord& image, ApertureSpec& ap) {
    const float minW = 10 * image.PixelWidth, minH = 10 * image.PixelHeight;
    auto& b = ap.ShapeBlock;
    if (b.EqualSides) {
        if (b.Width < minW || b.Height < minH) b.Width = b.Height = std::min(minW, minH);
    } else {
        b.Width = std::max(b.Width, minW);
        b.Height = std::max(b.Height, minH);
    }
}

}  // namespace kscalc
