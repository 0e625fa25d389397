#include "kscalc32/groups/ellipticity.h"

#include <algorithm>
#include <bit>
#include <cmath>
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
#include <immintrin.h>
#endif

#include "kscalc32/calc_library.h"
#include "kscalc32/calc_results.h"
#include "kscalc32/calc_stats.h"
#include "kscalc32/groups/catalogue_defaults.h"
#include "kscalc32/groups/cramer3.h"
#include "ks_vector.h"
#include "kscalc32_keys.h"

namespace kscalc {

void EllipseWork::Reserve(int maxWidth, int maxHeight) {
    const size_t w = size_t(std::max(maxWidth, 0)), h = size_t(std::max(maxHeight, 0));
    if (RowFirst.size() < h) {
        RowFirst.resize(h);
        RowLast.resize(h);
    }
    if (ColumnFirst.size() < w) {
        ColumnFirst.resize(w);
        ColumnLast.resize(w);
    }
}

namespace {

constexpr int kScanBlock = 32;

// Whether any of the kScanBlock pixels from p on exceeds below: a saturating
// subtraction leaves a pixel nonzero only then, and the results are or-ed,
// so the compiler tests the block in a few wide instructions.
inline bool BlockExceeds(const uint16_t* p, uint16_t below) {
    uint16_t any = 0;
    for (int j = 0; j < kScanBlock; ++j) any |= uint16_t(p[j] > below ? p[j] - below : 0);
    return any != 0;
}

// The outermost columns of first..last at or above lv (lv >= 1) of a row:
// whole blocks below the level are passed over at once (most of a frame
// is). first is last + 1 when the row has none.
KS_CLONES void RowExtent(const uint16_t* row, int first, int last, uint16_t lv, int& outFirst, int& outLast) {
    const uint16_t below = uint16_t(lv - 1);
    int x = first;
    while (x + kScanBlock - 1 <= last && !BlockExceeds(row + x, below)) x += kScanBlock;
    while (x <= last && row[x] < lv) ++x;
    outFirst = x;
    if (x > last) return;
    int e = last;
    while (e - kScanBlock + 1 >= x && !BlockExceeds(row + e - kScanBlock + 1, below)) e -= kScanBlock;
    while (e >= x && row[e] < lv) --e;
    outLast = std::max(x, e);
}

#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
// Whether any of the 64 pixels from p on is above `below`: the largest of
// four words, less below with the difference stopping at 0, tested once.
__attribute__((target("avx2"), always_inline)) inline bool AnyAbove64(const uint16_t* p, __m256i below) {
    const auto* w = reinterpret_cast<const __m256i*>(p);
    const __m256i most = _mm256_max_epu16(_mm256_max_epu16(_mm256_loadu_si256(w), _mm256_loadu_si256(w + 1)),
                                          _mm256_max_epu16(_mm256_loadu_si256(w + 2), _mm256_loadu_si256(w + 3)));
    const __m256i over = _mm256_subs_epu16(most, below);
    return !_mm256_testz_si256(over, over);
}

// Two bits for each of the 16 pixels from p on above `below`.
__attribute__((target("avx2"), always_inline)) inline uint32_t MarkAbove16(const uint16_t* p, __m256i below) {
    const __m256i over = _mm256_subs_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), below);
    return ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(over, _mm256_setzero_si256())));
}

// The same as RowExtent with 256-bit words: runs of 64 pixels below the
// level passed over four words at a time, then 16 pixels marked at once.
__attribute__((target("avx2"))) void RowExtentAvx2(const uint16_t* row, int first, int last, uint16_t lv,
                                                   int& outFirst, int& outLast) {
    const __m256i below = _mm256_set1_epi16(short(lv - 1));
    int x = first;
    while (x + 63 <= last && !AnyAbove64(row + x, below)) x += 64;
    bool found = false;
    for (; x + 15 <= last; x += 16)
        if (const uint32_t hit = MarkAbove16(row + x, below)) {
            x += std::countr_zero(hit) / 2;
            found = true;
            break;
        }
    while (!found && x <= last && row[x] < lv) ++x;
    outFirst = x;
    if (x > last) return;
    // Column x is at or above the level: the walk from the right ends there
    // at the latest.
    int e = last;
    while (e - 63 >= x && !AnyAbove64(row + e - 63, below)) e -= 64;
    found = false;
    for (; e - 15 >= x; e -= 16)
        if (const uint32_t hit = MarkAbove16(row + e - 15, below)) {
            e += (31 - std::countl_zero(hit)) / 2 - 15;
            found = true;
            break;
        }
    while (!found && e >= x && row[e] < lv) --e;
    outLast = std::max(x, e);
}

enum class ScanPath { Plain, Avx2 };

ScanPath WidestScan() { return __builtin_cpu_supports("avx2") ? ScanPath::Avx2 : ScanPath::Plain; }
#else
enum class ScanPath { Plain };
ScanPath WidestScan() { return ScanPath::Plain; }
#endif

ScanPath gScan = WidestScan();

void FindRowExtent(const uint16_t* row, int first, int last, uint16_t lv, int& outFirst, int& outLast) {
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
    if (gScan == ScanPath::Avx2) return RowExtentAvx2(row, first, last, lv, outFirst, outLast);
#endif
    RowExtent(row, first, last, lv, outFirst, outLast);
}

// Row y's pixels of first..last at or above lv become their columns' last
// row, and the first for a column that had none: no branch per pixel, so the
// compiler takes many columns per instruction.
KS_CLONES void MarkColumns(const uint16_t* row, int first, int last, uint16_t lv, int32_t y, int32_t* colFirst,
                           int32_t* colLast) {
    for (int x = first; x <= last; ++x) {
        const bool on = row[x] >= lv;
        colFirst[x] = on && colFirst[x] < 0 ? y : colFirst[x];
        colLast[x] = on ? y : colLast[x];
    }
}

#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
// Eight columns from x on marked with 256-bit words.
__attribute__((target("avx2"), always_inline)) inline void MarkEight(const uint16_t* row, int x, __m256i below,
                                                                     __m256i rows, int32_t* colFirst,
                                                                     int32_t* colLast) {
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
    const __m256i on = _mm256_cmpgt_epi32(v, below);
    __m256i* f = reinterpret_cast<__m256i*>(colFirst + x);
    __m256i* l = reinterpret_cast<__m256i*>(colLast + x);
    const __m256i firstRows = _mm256_loadu_si256(f);
    const __m256i unset = _mm256_cmpgt_epi32(_mm256_setzero_si256(), firstRows);
    _mm256_storeu_si256(f, _mm256_blendv_epi8(firstRows, rows, _mm256_and_si256(on, unset)));
    _mm256_storeu_si256(l, _mm256_blendv_epi8(_mm256_loadu_si256(l), rows, on));
}

// The same as MarkColumns with 256-bit words, eight columns a step: the
// compiler's AVX2 loop writes the columns through masked stores, which cost
// this processor family many times a plain store. The last step ends at the
// run's last column, over columns already marked: marking is the same done
// twice. Runs shorter than a step go the plain way.
__attribute__((target("avx2"))) void MarkColumnsAvx2(const uint16_t* row, int first, int last, uint16_t lv, int32_t y,
                                                     int32_t* colFirst, int32_t* colLast) {
    if (last - first + 1 < 8) return MarkColumns(row, first, last, lv, y, colFirst, colLast);
    const __m256i below = _mm256_set1_epi32(int(lv) - 1), rows = _mm256_set1_epi32(y);
    int x = first;
    for (; x + 7 <= last; x += 8) MarkEight(row, x, below, rows, colFirst, colLast);
    if (x <= last) MarkEight(row, last - 7, below, rows, colFirst, colLast);
}
#endif

void MarkRowColumns(const uint16_t* row, int first, int last, uint16_t lv, int32_t y, int32_t* colFirst,
                    int32_t* colLast) {
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
    if (gScan == ScanPath::Avx2) return MarkColumnsAvx2(row, first, last, lv, y, colFirst, colLast);
#endif
    MarkColumns(row, first, last, lv, y, colFirst, colLast);
}

}  // namespace

bool calcEllipseWideScan(bool allowed) {
    gScan = allowed ? WidestScan() : ScanPath::Plain;
    return WidestScan() != ScanPath::Plain;
}

size_t calcEllipseEdgePoints(const CalcContext& ctx, int level, size_t capacity, int16_t* points,
                             EllipseWork& work) {
    if (!ctx.Pixels || !points || ctx.X1 < ctx.X0 || ctx.Y1 < ctx.Y0) return 0;
    work.Reserve(ctx.Width, ctx.Height);
    int32_t* rowFirst = work.RowFirst.data();
    int32_t* rowLast = work.RowLast.data();
    int32_t* colFirst = work.ColumnFirst.data();
    int32_t* colLast = work.ColumnLast.data();
    std::fill(colFirst + ctx.X0, colFirst + ctx.X1 + 1, -1);
    const uint16_t lv = uint16_t(std::clamp(level, 0, 65535));
    size_t n = 0;
    const auto add = [&](int x, int y) {
        if (n >= capacity) return;
        points[2 * n] = int16_t(x);
        points[2 * n + 1] = int16_t(y);
        ++n;
    };

    // One row-major pass finds each row's outermost pixels and keeps each
    // column's first and last row for the column scan.
    for (int y = ctx.Y0; y <= ctx.Y1; ++y) {
        const uint16_t* row = ctx.Pixels + size_t(y) * ctx.Stride;
        int first = ctx.X0, last = ctx.X1;
        if (lv > 0) FindRowExtent(row, ctx.X0, ctx.X1, lv, first, last);
        rowFirst[y] = rowLast[y] = -1;
        if (first > ctx.X1) continue;
        rowFirst[y] = first;
        rowLast[y] = last;
        MarkRowColumns(row, first, last, lv, y, colFirst, colLast);
        if (y < ctx.Y1) {
            add(first, y);
            if (last > first) add(last, y);
        }
    }
    const auto listedByRow = [&](int x, int y) {
        return y < ctx.Y1 && rowFirst[y] >= 0 && (rowFirst[y] == x || rowLast[y] == x);
    };
    for (int x = ctx.X0; x < ctx.X1; ++x) {
        const int top = colFirst[x];
        if (top < 0) continue;
        if (!listedByRow(x, top)) add(x, top);
        const int bottom = colLast[x];
        if (bottom > top && !listedByRow(x, bottom)) add(x, bottom);
    }
    return n;
}

namespace {

// Slope of the major axis of the centred ellipse a u^2 + b u v + c v^2 = 1
// fitted to the points by least squares; false when the fit is no ellipse.
// The row and column scans sample the edge unevenly (densest where it runs
// diagonally), which pulls a line fitted through the points 1 to 3 degrees
// towards the diagonal; a conic through points on the edge does not depend
// on where along the edge they lie.
bool ConicSlope(const int16_t* points, size_t count, const EllipseFit& fit, double pw, double ph, double& slope) {
    double m[3][3] = {}, r[3] = {};
    for (size_t i = 0; i < count; ++i) {
        const double u = double(points[2 * i] - fit.CenterColumn) * pw;
        const double v = double(points[2 * i + 1] - fit.CenterRow) * ph;
        const double t[3] = {u * u, u * v, v * v};
        for (int a = 0; a < 3; ++a) {
            r[a] += t[a];
            for (int b = 0; b < 3; ++b) m[a][b] += t[a] * t[b];
        }
    }
    double k[3];
    if (!SolveCramer3(m, r, k)) return false;
    const double a = k[0], b = k[1], c = k[2];
    if (!(a > 0 && c > 0 && 4 * a * c - b * b > 0)) return false;
    // Principal axes at theta and theta + 90; the major one has the smaller
    // coefficient.
    double theta = 0.5 * std::atan2(b, a - c);
    const double ct = std::cos(theta), st = std::sin(theta);
    const double along = a * ct * ct + b * st * ct + c * st * st, across = a * st * st - b * st * ct + c * ct * ct;
    if (along > across) theta += 3.14159265358979 / 2;
    slope = std::tan(theta);
    return std::isfinite(slope);
}

}  // namespace

int calcEllipseOrientation(const int16_t* points, size_t count, float pixelWidth, float pixelHeight,
                           EllipseFit& fit) {
    fit.Slope = 0;
    int64_t ixx = 0, iyy = 0, ixy = 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t di = points[2 * i] - fit.CenterColumn, dj = points[2 * i + 1] - fit.CenterRow;
        ixx += di * di;
        iyy += dj * dj;
        ixy += di * dj;
    }
    const double pw = pixelWidth, ph = pixelHeight;
    const double sxx = double(ixx) * pw * pw, syy = double(iyy) * ph * ph, sxy = double(ixy) * pw * ph;
    if (count == 0 || ixy == 0) {
        fit.Slope = double(1.0e32f);
    } else {
        const double d = 4 * sxy * sxy + (sxx - syy) * (sxx - syy);
        if (!(d > 0)) return 0;
        const double m1 = (syy - sxx + std::sqrt(d)) / (2 * sxy), m2 = (syy - sxx - std::sqrt(d)) / (2 * sxy);
        const auto f = [&](double m) { return (m * m * sxx - 2 * sxy * m + syy) / (m * m + 1); };
        fit.Slope = f(m2) <= f(m1) ? m2 : m1;
        double conic;
        if (ConicSlope(points, count, fit, pw, ph, conic)) fit.Slope = conic;
    }
    fit.Intercept = double(fit.CenterRow) * ph - double(fit.CenterColumn) * pw * fit.Slope;
    return 1;
}

int calcEllipseAxes(const int16_t* points, size_t count, float pixelWidth, float pixelHeight, EllipseFit& fit) {
    fit.A = fit.B = 0;
    const double phi = std::atan(fit.Slope), c = std::cos(phi), s = std::sin(phi);
    double sp = 0, sq = 0, spp = 0, spq = 0;
    for (size_t i = 0; i < count; ++i) {
        const double u = double(points[2 * i] - fit.CenterColumn) * pixelWidth;
        const double v = double(points[2 * i + 1] - fit.CenterRow) * pixelHeight;
        const double x = u * c + v * s, y = -u * s + v * c;
        const double p = x * x, q = y * y;
        sp += p;
        sq += q;
        spp += p * p;
        spq += p * q;
    }
    const double n = double(count);
    if (count == 0 || spp == 0) return 0;
    const double d1 = sp * sp / spp - n, d2 = sp * sp / n - spp;
    if (d1 == 0 || d2 == 0) return 0;
    const double e = (spq * sp / spp - sq) / d1, d = (sq * sp / n - spq) / d2;
    if (!(e > 0) || !(d < 0)) return 0;
    fit.B = std::sqrt(e);
    fit.A = std::sqrt(-e / d);
    return 1;
}

EllipseResult calcEllipse(const CalcContext& ctx, float fraction, EllipseWork& work) {
    const float invalid = float(kInvalidValue);
    EllipseResult r{invalid, invalid, invalid, invalid};
    const float peak = float(uint16_t(ctx.PeakValue));
    // A black frame has no edge: every pixel would pass a level of 0.
    if (peak <= 0 || !ctx.Work || !ctx.Work->EdgePoints) return r;
    const float cut = peak - peak * fraction;
    const int level = cut <= 0 ? 0 : cut >= 65535 ? 65535 : int(cut);
    int16_t* points = ctx.Work->EdgePoints;
    const size_t n = calcEllipseEdgePoints(ctx, level, ctx.Work->EdgePointCapacity, points, work);
    if (n == 0) return r;

    EllipseFit fit;
    int64_t sumColumn = 0, sumRow = 0;
    for (size_t i = 0; i < n; ++i) {
        sumColumn += points[2 * i];
        sumRow += points[2 * i + 1];
    }
    fit.CenterColumn = int(std::lround(double(sumColumn) / double(n)));
    fit.CenterRow = int(std::lround(double(sumRow) / double(n)));
    if (!calcEllipseOrientation(points, n, ctx.PixelWidth, ctx.PixelHeight, fit)) return r;
    if (!calcEllipseAxes(points, n, ctx.PixelWidth, ctx.PixelHeight, fit) || fit.A == 0) return r;

    double angle = -std::atan(fit.Slope) * 180.0 / 3.1415927;
    double major = 2 * fit.A, minor = 2 * fit.B;
    if (fit.A < fit.B) {
        angle += 90;
        major = 2 * fit.B;
        minor = 2 * fit.A;
    }
    if (angle < 0) angle += 180;
    r.Major = float(major);
    r.Minor = float(minor);
    r.Angle = float(angle);
    r.Circularity = major != 0 ? float(minor / major) : invalid;
    return r;
}

float calcFoldEllipseAngle(float angle) {
    double a = angle;
    if (a <= 45) {
    } else if (a <= 135) {
        a -= 90;
    } else if (a <= 180) {
        a -= 180;
    } else {
        a = 0;
    }
    return float(std::trunc(a * 100 + 0.5) / 100);
}

}  // namespace kscalc

// --------------------------------------------------------------------------
// The family: group 7

namespace kscalc {
namespace {

using CalcKeys::ElliptAngle;
using CalcKeys::ElliptAxes;
using CalcKeys::ElliptCircularity;
using CalcKeys::EllipticityGroup;

EllipseWork gEllipseWork;

void SetDefaults(FamilyState& f, const WorkBuffers& work) {
    gEllipseWork.Reserve(work.MaxPixelsX, work.MaxPixelsY);
    SetCategory(f, 4, 1);
    f.GroupCount = 1;
    GroupSlot& g = f.Groups[0];
    SetGroup(g, EllipticityGroup, 3, 1, "Ellipticity", StatsPolicy::AllIfAnyOn);
    SetItem(g, 4, {.Key = ElliptAxes, .Section = "ElliptAxes", .Name = "Major, Minor", .Kind = ResultPair,
                   .Unit = {102, "", 9, 3, 0.001f}, .Param = {"% Peak", 0.865f, 0, 1, {99, "% Peak", 5, 1, 100}},
                   .Limits = Limits(2, 2000, 3000, kLargest, "Major", "Minor")});
    SetItem(g, 4, {.Key = ElliptAngle, .Section = "ElliptAngle", .Name = "Angle", .Kind = ResultScalar,
                   .Unit = {99, "degrees", 9, 3, 1}, .Limits = Range(45, 90, 360)});
    SetItem(g, 4, {.Key = ElliptCircularity, .Section = "ElliptCircularity", .Name = "Circularity",
                   .Kind = ResultScalar, .Unit = {99, "", 9, 3, 1}, .Limits = Range(0.75f, 1, 1)});
}

// The crosshair turns to the ellipse (its profiles rebuilt through it) and
// the aperture takes the ellipse's size, as their tracking keys ask.
void calcTrackEllipse(ImageRecord& image, const EllipseResult& e) {
    if (CrosshairSpec* crosshair = image.Crosshair) {
        if (crosshair->AngleTrack == ElliptAngle) {
            // An ellipse that could not be measured leaves the crosshair at its fixed angle.
            crosshair->Angle = e.Angle == float(kInvalidValue) ? crosshair->FixedAngle : calcFoldEllipseAngle(e.Angle);
            calcPrepareProfiles(&image);
        } else {
            crosshair->Angle = crosshair->FixedAngle;
        }
    }
    ApertureSpec* aperture = image.Aperture;
    if (!aperture || aperture->PosTrack != ElliptAxes) return;
    const bool across = e.Angle > 45 && e.Angle < 135;
    aperture->ShapeBlock.Width = across ? e.Minor : e.Major;
    aperture->ShapeBlock.Height = aperture->ShapeBlock.EqualSides ? aperture->ShapeBlock.Width
                                  : across                        ? e.Major
                                                                  : e.Minor;
    calcApertureMinimumSize(image, *aperture);
}

int16_t calcEllipticityGroup(const CalcContext& ctx, FamilyState& f, int16_t groupKey) {
    if (groupKey != EllipticityGroup) return CalcUnknownGroup;
    ItemSlot& axes = SlotOf(f, ElliptAxes);
    ItemSlot& angle = SlotOf(f, ElliptAngle);
    ItemSlot& circularity = SlotOf(f, ElliptCircularity);
    if (!IsOn(axes) && !IsOn(angle) && !IsOn(circularity)) return CalcOk;
    const EllipseResult e = calcEllipse(ctx, axes.Item.Param0.Value, gEllipseWork);
    SetPair(axes, e.Major, e.Minor);
    SetScalar(angle, e.Angle);
    SetScalar(circularity, e.Circularity);
    calcTrackEllipse(*ctx.Image, e);
    return CalcOk;
}

constexpr int16_t kSettingsOrder[] = {ElliptAxes, ElliptAngle, ElliptCircularity, 0};

}  // namespace

const CalcFamily kEllipticityFamily = {
    .Name = "Ellipticity",
    .Category = 4,
    .SetDefaults = SetDefaults,
    .Compute = calcEllipticityGroup,
    .Relabel = nullptr,
    .ProfileResult = nullptr,
    .AddGroupStats = nullptr,
    .SetTakesFluence = false,
    .SettingsOrder = kSettingsOrder,
};

}  // namespace kscalc
