#include "enclosed_power.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "calc_stats.h"

namespace kscalc {
namespace {

// Running sums of row[0 .. n-1] into out[1 .. n] (out[0] = 0). Sums of at
// most 65,536 samples fit 32 bits exactly, so the order they are added in
// changes nothing.
void PrefixRowPlain(const uint16_t* row, int n, uint32_t* out) {
    uint32_t s = 0;
    out[0] = 0;
    for (int x = 0; x < n; ++x) out[x + 1] = s += row[x];
}

#if defined(__x86_64__)
// Eight samples at a time: running sums within each half, the low half's
// total carried into the high half, then the sum so far added to all eight.
__attribute__((target("avx2"))) void PrefixRowAvx2(const uint16_t* row, int n, uint32_t* out) {
    out[0] = 0;
    __m256i carry = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        const __m256i low = _mm256_permute2x128_si256(v, v, 0x08);  // [0, low half]
        v = _mm256_add_epi32(v, _mm256_shuffle_epi32(low, 0xFF));
        v = _mm256_add_epi32(v, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 1), v);
        carry = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
    }
    uint32_t s = out[x];
    for (; x < n; ++x) out[x + 1] = s += row[x];
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

void PrefixRow(const uint16_t* row, int n, uint32_t* out) {
#if defined(__x86_64__)
    if (HaveAvx2()) return PrefixRowAvx2(row, n, out);
#endif
    PrefixRowPlain(row, n, out);
}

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

int64_t Tenths(float pitch) { return int64_t(std::trunc(double(pitch) * 10.0 + 0.5)); }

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
uint64_t RowSum(const CalcContext& ctx, int y, int xFirst, int xLast) {
    const uint16_t* row = ctx.Pixels + size_t(y) * ctx.Stride;
    uint32_t s = 0;
    for (int x = xFirst; x <= xLast; ++x) s += row[x];
    return s;
}

uint64_t ColumnSum(const CalcContext& ctx, int x, int yFirst, int yLast) {
    uint32_t s = 0;
    for (int y = yFirst; y <= yLast; ++y) s += ctx.Pixels[size_t(y) * ctx.Stride + x];
    return s;
}

}  // namespace

void EnclosedPowerWork::Reserve(int maxWidth, int maxHeight) {
    Prefix.reserve(size_t(std::max(maxWidth, 0) + 1) * size_t(std::max(maxHeight, 0)));
}

uint32_t* EnclosedPowerWork::Hold(size_t count) {
    if (Prefix.size() < count) Prefix.resize(count);
    return Prefix.data();
}

int calcPowerSearchStart(const CalcContext& ctx, double target) {
    Pixel c;
    if (!ctx.Pixels || !CentroidPixel(ctx, c)) return 0;
    int xlo = c.x, xhi = c.x, ylo = c.y, yhi = c.y;
    double s = ctx.Pixels[size_t(c.y) * ctx.Stride + c.x];
    const double aspect = ctx.Image ? double(ctx.Image->AspectRatio) : 1.0;
    while (target > s) {
        --ylo;
        ++yhi;
        if (ylo < ctx.Y0 || yhi > ctx.Y1) return 0;
        s += double(RowSum(ctx, ylo, xlo, xhi) + RowSum(ctx, yhi, xlo, xhi));
        const double span = std::trunc(double(yhi - ylo + 1) * aspect);
        int64_t n = (std::isfinite(span) ? int64_t(std::clamp(span, -1e9, 1e9)) : 0) - (xhi - xlo + 1);
        while (n > 0) {
            --xlo;
            ++xhi;
            n -= 2;
            if (xlo < ctx.X0 || xhi > ctx.X1) return 0;
            s += double(ColumnSum(ctx, xlo, ylo, yhi) + ColumnSum(ctx, xhi, ylo, yhi));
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

    // Room to the image edges bounds the largest circle. The search starts
    // from the last box that did not yet hold the target, the side of the
    // first one that does would make small elongated beams up to one box
    // step too wide; its side and diagonal bound the search. A one-pixel
    // box has no smaller box before it.
    const int64_t ex = std::min<int64_t>(c.x, ctx.Width - c.x - 1);
    const int64_t ey = std::min<int64_t>(c.y, ctx.Height - c.y - 1);
    const int64_t dmax = std::min(2 * ex * pw10, 2 * ey * ph10);
    const int64_t lower = int64_t(std::max(startHeight - 2, std::min(startHeight, 1))) * ph10;
    const int64_t upper = std::min(int64_t(std::trunc(std::sqrt(2.0) * double(lower) + 0.5)), dmax);
    if (upper < lower) return 0;

    // The largest diameter any trial can reach: each adjusting step may add.
    int64_t reach = upper;
    for (int64_t t = (upper - lower) / 2; t > 10; t = (t + 1) / 2) reach += t;

    // Row prefix sums over the rectangle that circle can touch.
    const Circle widest(reach, ctx.PixelHeight, pw10, ph10);
    const int64_t widestHalf =
        int64_t(std::trunc(std::sqrt(double(std::max(widest.r10 * widest.r10,
                                                      widest.rows * widest.rows * ph10 * ph10)) + 0.5))) / pw10 + 1;
    const int ry0 = int(std::max<int64_t>(c.y - widest.rows, ctx.Y0));
    const int ry1 = int(std::min<int64_t>(c.y + widest.rows, ctx.Y1));
    const int rx0 = int(std::max<int64_t>(c.x - widestHalf, ctx.X0));
    const int rx1 = int(std::min<int64_t>(c.x + widestHalf, ctx.X1));
    const size_t pitch = size_t(rx1 - rx0 + 2);
    uint32_t* prefix = work.Hold(pitch * size_t(ry1 - ry0 + 1));
    for (int y = ry0; y <= ry1; ++y) {
        const uint16_t* row = ctx.Pixels + size_t(y) * ctx.Stride;
        PrefixRow(row + rx0, rx1 - rx0 + 1, prefix + size_t(y - ry0) * pitch);
    }
    const auto enclosed = [&](int64_t d10) {
        const Circle circle(d10, ctx.PixelHeight, pw10, ph10);
        const int64_t first = std::max<int64_t>(c.y - circle.rows, ry0);
        const int64_t last = std::min<int64_t>(c.y + circle.rows, ry1);
        uint64_t sum = 0;
        for (int64_t y = first; y <= last; ++y) {
            const int64_t half = circle.Half(c.y - y);
            const int64_t x0 = std::max<int64_t>(c.x - half, rx0), x1 = std::min<int64_t>(c.x + half, rx1);
            if (x1 < x0) continue;
            const uint32_t* p = prefix + size_t(y - ry0) * pitch;
            sum += p[x1 - rx0 + 1] - p[x0 - rx0];
        }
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
    const int start = calcPowerSearchStart(ctx, target);
    const int64_t d = calcEnclosedPowerDiameter(ctx, target, start, work);
    return d < 0 ? float(kInvalidValue) : float(d);
}

}  // namespace kscalc
