#include "kscalc32/groups/enclosed_power.h"

#include <algorithm>
#include <cmath>

#include "kscalc32/calc_stats.h"
#include "ks_vector.h"

namespace kscalc {
namespace {

// One trial circle in the geometry of the aperture's circle spans: the
// diameter in tenths of the physical unit, the pitch in tenths per pixel.
struct Circle {
    int64_t r10;   // radius in tenths, trunc(diameter / 2 + 0.5)
    int64_t rows;  // half the number of rows
    int64_t pw10, ph10;

    Circle(int64_t diameter10, float pixelHeight, int64_t pw, int64_t ph)
        : r10((diameter10 + 1) / 2),
          rows(int64_t(std::trunc(double(diameter10) / 10.0 / (2.0 * double(pixelHeight)) + 0.5))),
          pw10(pw),
          ph10(ph) {}

    // Half the span of the row at offset d from the centre row. The absolute
    // value gives the outermost rows, whose offset slightly exceeds the
    // radius after rounding, a short span.
    int64_t Half(int64_t d) const {
        const int64_t a = r10 * r10 - d * d * ph10 * ph10;
        return int64_t(std::trunc(std::sqrt(double(a < 0 ? -a : a) + 0.5))) / pw10;
    }
};

// The search's lengths, in tenths of the physical unit, stay within 2^30:
// a circle's squared radius and its rows' squared offsets then fit 64 bits.
constexpr int64_t kLargestTenths = int64_t(1) << 30;

// A pitch in tenths of the physical unit per pixel; 0 (unusable) for one the
// search cannot hold, or not a number.
int64_t Tenths(float pitch) {
    const double tenths = std::trunc(double(pitch) * 10.0 + 0.5);
    return tenths > 0 && tenths <= double(kLargestTenths) ? int64_t(tenths) : 0;
}

struct Pixel {
    int x, y;
};

// The centroid's pixel, or false when it lies outside the region.
bool CentroidPixel(const CalcContext& ctx, Pixel& p) {
    int16_t cx = 0, cy = 0;
    calcPhysToPixel(ctx.CentroidX, ctx.CentroidY, ctx.PixelWidth, ctx.PixelHeight, ctx.Width, ctx.Height, cx, cy);
    p = {cx, cy};
    return cx >= ctx.X0 && cx <= ctx.X1 && cy >= ctx.Y0 && cy <= ctx.Y1;
}

// A run of at most 32767 pixels (the image's side) sums to less than 2^31:
// 32-bit sums are exact, and twice as many of them fit one wide instruction.
KS_CLONES uint32_t RunSum(const uint16_t* p, int n) {
    uint32_t s = 0;
    for (int i = 0; i < n; ++i) s += p[i];
    return s;
}

// Most runs are the few columns two trial circles differ by: those are
// added here, without a call into the wide loop.
uint64_t RowSum(const CalcContext& ctx, int y, int xFirst, int xLast) {
    const uint16_t* p = ctx.Pixels + size_t(y) * ctx.Stride + xFirst;
    const int n = xLast - xFirst + 1;
    if (n > 8) return RunSum(p, n);
    uint32_t s = 0;
    for (int i = 0; i < n; ++i) s += p[i];
    return s;
}

// Adds two rows into per-column sums, element by element; a column of at
// most 32767 rows sums to less than 2^31.
KS_CLONES void AddRows(const uint16_t* a, const uint16_t* b, int n, uint32_t* sums) {
    for (int i = 0; i < n; ++i) sums[i] += uint32_t(a[i]) + uint32_t(b[i]);
}

// Counts of row y's span `to` minus those of its span `from` (either may be
// empty), reading only the columns where the two differ.
int64_t SpanChange(const CalcContext& ctx, int y, EnclosedPowerWork::Span from, EnclosedPowerWork::Span to) {
    const bool fromEmpty = from.X1 < from.X0, toEmpty = to.X1 < to.X0;
    if (fromEmpty && toEmpty) return 0;
    if (fromEmpty) return int64_t(RowSum(ctx, y, to.X0, to.X1));
    if (toEmpty) return -int64_t(RowSum(ctx, y, from.X0, from.X1));
    // Left end: columns gained left of the old start, or lost right of it;
    // right end likewise. This holds for spans that do not overlap, too.
    int64_t d = 0;
    if (to.X0 < from.X0) d += int64_t(RowSum(ctx, y, to.X0, from.X0 - 1));
    else if (to.X0 > from.X0) d -= int64_t(RowSum(ctx, y, from.X0, to.X0 - 1));
    if (to.X1 > from.X1) d += int64_t(RowSum(ctx, y, from.X1 + 1, to.X1));
    else if (to.X1 < from.X1) d -= int64_t(RowSum(ctx, y, to.X1 + 1, from.X1));
    return d;
}

}  // namespace

void EnclosedPowerWork::Reserve(int maxWidth, int maxHeight) {
    Spans.reserve(size_t(std::max(maxHeight, 0)));
    Columns.reserve(size_t(std::max(maxWidth, 0)));
}

uint32_t* EnclosedPowerWork::HoldColumns(size_t count) {
    if (Columns.size() < count) Columns.resize(count);
    return Columns.data();
}

EnclosedPowerWork::Span* EnclosedPowerWork::Hold(size_t count) {
    if (Spans.size() < count) Spans.resize(count);
    return Spans.data();
}

int calcPowerSearchStart(const CalcContext& ctx, double target) {
    EnclosedPowerWork work;
    return calcPowerSearchStart(ctx, target, work);
}

// Sets sums[x] for columns x0 .. x1 to their counts over rows y0 .. y1.
void SumColumns(const CalcContext& ctx, int x0, int x1, int y0, int y1, uint32_t* sums) {
    const int n = x1 - x0 + 1;
    if (n <= 0) return;
    std::fill_n(sums + x0, n, 0u);
    const auto row = [&](int y) { return ctx.Pixels + size_t(y) * ctx.Stride + x0; };
    int y = y0;
    for (; y < y1; y += 2) AddRows(row(y), row(y + 1), n, sums + x0);
    if (y == y1) {
        const uint16_t* p = row(y);
        for (int i = 0; i < n; ++i) sums[x0 + i] += p[i];
    }
}

int calcPowerSearchStart(const CalcContext& ctx, double target, EnclosedPowerWork& work) {
    Pixel c;
    if (!ctx.Pixels || !CentroidPixel(ctx, c)) return 0;
    int xlo = c.x, xhi = c.x, ylo = c.y, yhi = c.y;
    double s = ctx.Pixels[size_t(c.y) * ctx.Stride + c.x];
    const double aspect = ctx.Image ? double(ctx.Image->AspectRatio) : 1.0;
    // The sums of columns over the box's rows, kept as rows are added: a
    // column entering the box is then one look-up, not a walk down the frame
    // a cache line per pixel. They are kept for the columns tracked, a span
    // about the box that doubles whenever the box reaches its end (its new
    // columns summed over the box's rows then), so that rows are added only
    // about as far as the box may still grow.
    const int columns = ctx.X1 - ctx.X0 + 1;
    uint32_t* columnSums = work.HoldColumns(size_t(columns)) - ctx.X0;
    int tx0 = std::max(ctx.X0, c.x - 32), tx1 = std::min(ctx.X1, c.x + 32);
    SumColumns(ctx, tx0, tx1, c.y, c.y, columnSums);
    while (target > s) {
        --ylo;
        ++yhi;
        if (ylo < ctx.Y0 || yhi > ctx.Y1) return 0;
        s += double(RowSum(ctx, ylo, xlo, xhi) + RowSum(ctx, yhi, xlo, xhi));
        AddRows(ctx.Pixels + size_t(ylo) * ctx.Stride + tx0, ctx.Pixels + size_t(yhi) * ctx.Stride + tx0,
                tx1 - tx0 + 1, columnSums + tx0);
        const double span = std::trunc(double(yhi - ylo + 1) * aspect);
        int64_t n = (std::isfinite(span) ? int64_t(std::clamp(span, -1e9, 1e9)) : 0) - (xhi - xlo + 1);
        while (n > 0) {
            --xlo;
            ++xhi;
            n -= 2;
            if (xlo < ctx.X0 || xhi > ctx.X1) return 0;
            if (xlo < tx0 || xhi > tx1) {
                const int grow = tx1 - tx0 + 1;
                const int nx0 = std::max(ctx.X0, std::min(xlo, tx0 - grow)), nx1 = std::min(ctx.X1, std::max(xhi, tx1 + grow));
                SumColumns(ctx, nx0, tx0 - 1, ylo, yhi, columnSums);
                SumColumns(ctx, tx1 + 1, nx1, ylo, yhi, columnSums);
                tx0 = nx0;
                tx1 = nx1;
            }
            s += double(uint64_t(columnSums[xlo]) + columnSums[xhi]);
        }
    }
    return yhi - ylo + 1;
}

uint64_t calcCircleSum(const CalcContext& ctx, int64_t diameter10) {
    Pixel c;
    const int64_t pw10 = Tenths(ctx.PixelWidth), ph10 = Tenths(ctx.PixelHeight);
    if (!ctx.Pixels || pw10 <= 0 || ph10 <= 0 || !CentroidPixel(ctx, c)) return 0;
    const Circle circle(diameter10, ctx.PixelHeight, pw10, ph10);
    const int64_t first = std::max<int64_t>(c.y - circle.rows, ctx.Y0);
    const int64_t last = std::min<int64_t>(c.y + circle.rows, ctx.Y1);
    uint64_t sum = 0;
    for (int64_t y = first; y <= last; ++y) {
        const int64_t half = circle.Half(c.y - y);
        const int64_t x0 = std::max<int64_t>(c.x - half, ctx.X0), x1 = std::min<int64_t>(c.x + half, ctx.X1);
        if (x1 >= x0) sum += RowSum(ctx, int(y), int(x0), int(x1));
    }
    return sum;
}

int64_t calcEnclosedPowerDiameter(const CalcContext& ctx, double target, int startHeight,
                                  EnclosedPowerWork& work) {
    Pixel c;
    const int64_t pw10 = Tenths(ctx.PixelWidth), ph10 = Tenths(ctx.PixelHeight);
    if (pw10 <= 0 || ph10 <= 0) return -1;
    if (!ctx.Pixels || !CentroidPixel(ctx, c)) return 0;

    // Room to the image edges (and the search's largest length) bounds the
    // largest circle. The search starts from the last box that did not yet
    // hold the target, the side of the first one that does would make small
    // elongated beams up to one box step too wide; its side and diagonal
    // bound the search. A one-pixel box has no smaller box before it.
    const int64_t ex = std::min<int64_t>(c.x, ctx.Width - c.x - 1);
    const int64_t ey = std::min<int64_t>(c.y, ctx.Height - c.y - 1);
    const int64_t dmax = std::min({2 * ex * pw10, 2 * ey * ph10, kLargestTenths});
    const int64_t lower = int64_t(std::max(startHeight - 2, std::min(startHeight, 1))) * ph10;
    const int64_t upper = std::min(int64_t(std::trunc(std::sqrt(2.0) * double(lower) + 0.5)), dmax);
    if (upper < lower) return 0;

    // The largest diameter any trial can reach: each adjusting step may add.
    int64_t reach = upper;
    for (int64_t t = (upper - lower) / 2; t > 10; t = (t + 1) / 2) reach += t;

    // Every trial is a circle about the same pixel, so each is summed from
    // the one before: per row, only the columns between the two spans are
    // added or taken away. The spans in force are kept per row of the
    // widest circle's rows (clipped to the region); an empty span has its
    // first column past its last.
    const Circle widest(reach, ctx.PixelHeight, pw10, ph10);
    const int ry0 = int(std::max<int64_t>(c.y - widest.rows, ctx.Y0));
    const int ry1 = int(std::min<int64_t>(c.y + widest.rows, ctx.Y1));
    EnclosedPowerWork::Span* spans = work.Hold(size_t(ry1 - ry0 + 1));
    std::fill_n(spans, ry1 - ry0 + 1, EnclosedPowerWork::Span{1, 0});
    int heldFirst = c.y, heldLast = c.y;  // rows whose spans may be non-empty
    int64_t sum = 0;
    const auto enclosed = [&](int64_t d10) {
        const Circle circle(d10, ctx.PixelHeight, pw10, ph10);
        const int first = int(std::max<int64_t>(c.y - circle.rows, ry0));
        const int last = int(std::min<int64_t>(c.y + circle.rows, ry1));
        // Rows c.y - d and c.y + d share their half span.
        const int top = std::min(first, heldFirst), bottom = std::max(last, heldLast);
        for (int d = 0, dEnd = std::max(c.y - top, bottom - c.y); d <= dEnd; ++d) {
            const int64_t half = d <= circle.rows ? circle.Half(d) : 0;
            const auto update = [&](int y) {
                if (y < top || y > bottom) return;
                EnclosedPowerWork::Span next{1, 0};
                if (y >= first && y <= last) {
                    next.X0 = int(std::max<int64_t>(c.x - half, ctx.X0));
                    next.X1 = int(std::min<int64_t>(c.x + half, ctx.X1));
                    if (next.X1 < next.X0) next = {1, 0};
                }
                EnclosedPowerWork::Span& held = spans[y - ry0];
                sum += SpanChange(ctx, y, held, next);
                held = next;
            };
            update(c.y - d);
            if (d > 0) update(c.y + d);
        }
        heldFirst = first;
        heldLast = last;
        return double(sum);
    };

    int64_t r = upper, t = (upper - lower) / 2, best10 = 0;
    double best = 1000.0;
    int trials = 0;
    for (;;) {
        ++trials;
        const double a = enclosed(r);
        const double err = std::fabs(target - a) / target;
        if (err < best) {
            best = err;
            best10 = r;
        }
        if (t > 10) r = a > target ? r - t : r + t;
        if (t <= 1) break;
        t = (t + 1) / 2;
        if (t < 10) break;
    }
    if (trials >= 15) return 0;
    return (best10 + 5) / 10;
}

float calcEnclosedPower(const CalcContext& ctx, float fraction, EnclosedPowerWork& work) {
    const double target = double(float(double(ctx.Total) * double(fraction) + 0.5));
    if (target == 0) return float(kInvalidValue);
    const int start = calcPowerSearchStart(ctx, target, work);
    const int64_t d = calcEnclosedPowerDiameter(ctx, target, start, work);
    return d < 0 ? float(kInvalidValue) : float(d);
}

}  // namespace kscalc
