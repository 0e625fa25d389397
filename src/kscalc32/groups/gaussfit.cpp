/*
 * Fits a Gaussian to two beam profiles by solving a 3 by 3 least-squares system on logarithms,
 * then draws the curve from a precomputed table and scores it against the samples. SetDefaults
 * must run first: it builds the table and points the file-wide profile records at the work
 * buffers, which must outlive them. On each computation calcGaussFitGroup has FitDirection sample
 * and fit both directions, stores the results as pairs, formats them and may resize the aperture.
 * FittedProfile hands out the same static records, so a later computation overwrites what a caller
 * received earlier.
 */
#include "kscalc32/groups/gaussfit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kscalc32/calc_profile.h"
#include "kscalc32/calc_results.h"
#include "kscalc32/calc_stats.h"
#include "kscalc32/groups/catalogue_defaults.h"
#include "kscalc32/groups/cramer3.h"
#include "kscalc32_keys.h"

namespace kscalc {

// Writes values until they fall to 1.0e-40 and leaves the rest of the buffer untouched. With
// enough room the last index kept is 191: 192 * 192 / 400 = 92.16 exceeds ln(1.0e40) = 92.10, so
// Count is 192.
GaussTable calcBuildTables(double* lookup, size_t bytes, int64_t maxFrameSize) {
    GaussTable t;
    t.MaxFrameSize = maxFrameSize;
    t.Values = lookup;
    if (!lookup || maxFrameSize < 0) return t;
    // Only the head of the table differs from 1.0e-40 (about 200 entries).
    const int64_t room = int64_t(bytes / sizeof(double));
    // A shorter buffer ends the table early; lookups from Count on then read 1.0e-40.
    const int64_t limit = std::min(room, maxFrameSize + 1);
    int64_t i = 0;
    if (limit > 0) lookup[i++] = 1.0;
    for (; i < limit && i < maxFrameSize; ++i) {
        const double g = std::exp(-double(i * i) / 400.0);
        if (!(g > 1.0e-40)) break;
        lookup[i] = g;
    }
    t.Count = i;
    return t;
}

uint16_t calcGaussTableValue(const GaussTable& table, double t, double amplitude) {
    // The negated comparison also turns away NaN, which must not reach the integer conversion
    // below.
    if (!(t >= 0) || t >= double(table.MaxFrameSize - 1)) return 0;
    const int64_t k = int64_t(t);
    if (k >= table.MaxFrameSize - 1) return 0;
    const auto g = [&](int64_t i) { return i < table.Count ? table.Values[i] : 1.0e-40; };
    // Linear interpolation between neighbouring entries, then rounding: t = 10.5 lies midway
    // between 0.7788 and 0.7390, so an amplitude of 10000 gives 7589.
    const double v = std::trunc(((t - double(k)) * (g(k + 1) - g(k)) + g(k)) * amplitude + 0.5);
    // The fit accepts amplitudes above 65535, so the top of such a curve is drawn flat at 65535.
    return uint16_t(std::clamp(v, 0.0, 65535.0));
}

namespace {

void MarkInvalid(GaussFit& out) {
    const float invalid = float(kInvalidValue);
    out = GaussFit{invalid, invalid, invalid, invalid, invalid};
}

}  // namespace

int calcGaussFitProfile(const uint16_t* measured, int count, uint16_t* fitted, float p, float angle,
                        int32_t peakValue, float c, const GaussTable& table, GaussFit& out) {
    // Results and curve are reset before any test, so every early return leaves invalid values and
    // a zero curve.
    MarkInvalid(out);
    if (count < 0) count = 0;
    if (fitted) std::fill_n(fitted, count, uint16_t(0));
    // The fit works in pairs of samples: j stands for measured[2 * j], and x0 and s below are in
    // units of two pixels. With an odd count the last sample takes no part and its fitted value
    // stays 0.
    const int h = count / 2;
    // Only the low 16 bits count, so a peak value of 65536 becomes 0 and gives GaussNoData.
    const int peak = int(uint16_t(peakValue));
    if (!measured || !fitted || peak == 0 || h == 0) return GaussNoData;
    // Example: a clip of 0.865 and a peak of 60000 give a threshold of 8100.
    const double thr = std::trunc((1.0 - double(c)) * double(peak) + 0.5);
    // The profile must reach a quarter of the 16-bit range.
    if (*std::max_element(measured, measured + count) < 16383) return GaussNoData;

    double n = 0, sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sl = 0, sxl = 0, sx2l = 0;
    for (int j = 0; j < h; ++j) {
        const uint16_t v = measured[2 * j];
        // Every even sample at or above the threshold enters, wherever it lies, so a second bright
        // spot also pulls on the fit.
        if (double(v) < thr) continue;
        // A clip of 1 makes the threshold 0 and lets zero samples in; they get logarithm 0, as a
        // count of 1 would, instead of minus infinity.
        const double x = j, x2 = x * x, l = v > 0 ? std::log(double(v)) : 0.0;
        n += 1;
        sx += x;
        sx2 += x2;
        sx3 += x2 * x;
        sx4 += x2 * x2;
        sl += l;
        sxl += x * l;
        sx2l += x2 * l;
    }
    // The least-squares parabola ln v = a x^2 + b x + c through the samples.
    const double m[3][3] = {{sx4, sx3, sx2}, {sx3, sx2, sx}, {sx2, sx, n}};
    const double rhs[3] = {sx2l, sxl, sl};
    double coef[3];
    // Three coefficients need at least three samples.
    if (n < 3 || !SolveCramer3(m, rhs, coef)) return GaussNoData;
    const double a = coef[0], b = coef[1], cc = coef[2];
    if (!(a < 0)) return GaussNotPeaked;
    // Completing the square turns the parabola into amplitude * exp(-((x - x0) / s)^2). Example: a
    // = -0.01, b = 0.8, cc = -5 give s = 10, x0 = 40 and amplitude exp(-5 + 16), about 59874.
    const double s = std::sqrt(-1.0 / a), x0 = -b / (2 * a);
    const double amplitude = std::exp(cc + (x0 / s) * (x0 / s));
    // This test and the two after it are negated so that NaN fails them too.
    if (!(s > 0)) return GaussNoWidth;
    if (!(x0 >= 0 && x0 <= h)) return GaussCentreOutside;
    if (!(amplitude <= 131070)) return GaussTooBright;

    for (int j = 0; j < h; ++j) {
        // The table falls to 1/e at position 20, so a distance of s from the centre must map to
        // 20.
        const uint16_t f = calcGaussTableValue(table, std::fabs((j - x0) * 20.0 / s), amplitude);
        fitted[2 * j] = f;
        // Odd samples are the truncated mean of their even neighbours, so the previous even one
        // must already be set.
        if (j > 0) fitted[2 * j - 1] = uint16_t((fitted[2 * j - 2] + f) / 2);
    }
    // The last odd sample has no right neighbour and continues the line through the two before it.
    if (h >= 2)
        fitted[2 * h - 1] =
            uint16_t(std::clamp(2 * int(fitted[2 * h - 2]) - int(fitted[2 * h - 3]), 0, 65535));

    double sr = 0, sr2 = 0;
    int maxdev = 0;
    for (int j = 0; j < h; ++j) {
        const int dev = int(measured[2 * j]) - int(fitted[2 * j]);
        const double r = double(dev) / double(peak) * double(2 * h);
        sr += r;
        sr2 += r * r;
        maxdev = std::max(maxdev, std::abs(dev));
    }
    const double mean = sr / h;
    // Sum of squares about the mean; rounding could make it slightly negative, which would turn
    // the square root into NaN.
    const double var = std::max(0.0, sr2 - 2 * mean * sr + h * mean * mean);
    // The factor 2 * h in r cancels against h here, leaving 1 minus twice the standard deviation
    // of the deviations relative to the peak: a spread of 1% gives 0.98. A constant offset between
    // the curves does not lower it.
    out.Coefficient = float(1.0 - std::sqrt(var / h) / h);
    // The factor 2 turns pairs into pixels.
    out.Centroid = float(2 * x0 * p);
    out.Peak = float(amplitude);
    // The curve falls to 1/e^2 at s * sqrt(2) pairs from the centre, so the full width is 4 *
    // sqrt(2) * s pixels; s = 10 gives 56.568 pixels.
    double diameter = s * double(5.6568f) * p;
    // Tilt stretches the result: 60 degrees doubles it.
    if (angle != 0) diameter /= std::cos(std::fabs(double(angle)) * 3.1415927 / 180.0);
    // A profile at right angles to its own direction has no width to give.
    out.Diameter = std::fabs(diameter) < 1.0e30 ? float(diameter) : float(kInvalidValue);
    out.Roughness = float(double(maxdev) / double(peak));
    return GaussFitted;
}

}  // namespace kscalc

// --------------------------------------------------------------------------
// The family: group 8

namespace kscalc {
namespace {

using CalcKeys::GaussCentroid;
using CalcKeys::GaussCoef;
using CalcKeys::GaussDiameter;
using CalcKeys::GaussFitGroup;
using CalcKeys::GaussPeak;
using CalcKeys::GaussProfileX;
using CalcKeys::GaussProfileY;
using CalcKeys::GaussRoughness;

// Measured and fitted profiles of each direction (0 horizontal, 1 vertical).
ProfileRecord gMeasured[2];
ProfileRecord gFitted[2];
GaussTable gTable;

ProfileRecord MakeProfile(int16_t kind, uint16_t* values, int16_t* positions) {
    ProfileRecord r{};
    r.Reserved0 = ResultProfile;
    r.Kind = kind;
    r.Values = values;
    r.Positions = positions;
    return r;
}

void SetDefaults(FamilyState& f, const WorkBuffers& work) {
    gTable = calcBuildTables(work.Lookup, work.LookupBytes, work.MaxFrameSize);
    gMeasured[0] = MakeProfile(1, work.FitMeasuredX, work.FitPositionsX);
    gMeasured[1] = MakeProfile(2, work.FitMeasuredY, work.FitPositionsY);
    gFitted[0] = MakeProfile(1, work.FitFittedX, nullptr);
    gFitted[1] = MakeProfile(2, work.FitFittedY, nullptr);

    SetCategory(f, 5, 1);
    f.GroupCount = 1;
    GroupSlot& g = f.Groups[0];
    SetGroup(g, GaussFitGroup, 7, 1, "Gaussian Fit", StatsPolicy::AllIfAnyOn, "GaussGroup");
    // The default clip puts the threshold at 13.5% of the peak, close to 1/e^2.
    SetParam(g.Group.Param0, {"% Peak", 0.865f, 0, 1, {99, "% Peak", 5, 1, 100}});
    SetParam(g.Group.Param1, {"nth Order", 2, 1, 10, {99, "Order", 2, 0, 1}, false});

    LimitSpec profile;
    profile.Kind = 5;
    profile.Max[0] = profile.Max[1] = 100;
    const UnitSpec counts{3, "", 5, 1, 1};
    SetItem(g, 5, {.Key = GaussProfileX, .Name = "Horizontal Profile", .Kind = ResultProfile, .CalcOn = 1, .Shown = 0,
                   .Format = "", .Unit = counts, .Limits = profile});
    SetItem(g, 5, {.Key = GaussProfileY, .Name = "Vertical Profile", .Kind = ResultProfile, .CalcOn = 1, .Shown = 0,
                   .Format = "", .Unit = counts, .Limits = profile});
    SetItem(g, 5, {.Key = GaussCoef, .Section = "GaussCoef", .Name = "Coefficient", .Kind = ResultPair, .CalcOn = 1,
                   .Unit = {99, "", 5, 3, 1}, .Limits = Limits(2, 0.75f, 0.99f, 1, "Horiz.", "Vert.")});
    SetItem(g, 5, {.Key = GaussCentroid, .Section = "GaussCentroid", .Name = "Centroid", .Kind = ResultPair,
                   .CalcOn = 1, .Unit = {102, "", 9, 3, 0.001f}, .Limits = Limits(2, 1000, 2000, kLargest, "Horiz.", "Vert.")});
    SetItem(g, 5, {.Key = GaussPeak, .Section = "GaussPeak", .Name = "Peak Intensity", .Kind = ResultPair,
                   .CalcOn = 1, .Unit = {405, "", 5, 1, 1}, .Limits = Limits(2, 191, 252, 65535, "Horiz.", "Vert.")});
    SetItem(g, 5, {.Key = GaussDiameter, .Section = "GaussDiameter", .Name = "Diameter", .Kind = ResultPair,
                   .CalcOn = 1, .Unit = {102, "", 9, 3, 0.001f}, .Limits = Limits(2, 2000, 3000, kLargest, "Horiz.", "Vert.")});
    SetItem(g, 5, {.Key = GaussRoughness, .Section = "GaussRoughness", .Name = "Roughness of Fit",
                   .Kind = ResultPair, .CalcOn = 1, .Unit = {99, "%", 5, 1, 100}, .Limits = Limits(2, 0.1f, 0.5f, 1, "Horiz.", "Vert.")});
}

// Samples the profile of one direction through the crosshair and fits it;
// the fitted record takes the measured one's count, point and angle.
void FitDirection(const CalcContext& ctx, int d, float pitch, float clip, GaussFit& out) {
    ProfileRecord& measured = gMeasured[d];
    ProfileRecord& fitted = gFitted[d];
    // Dereferenced without a test: the caller must have checked that there is a crosshair.
    const CrosshairSpec& crosshair = *ctx.Image->Crosshair;
    int16_t px = 0, py = 0;
    calcPhysToPixel(crosshair.X, crosshair.Y, ctx.PixelWidth, ctx.PixelHeight, ctx.Width, ctx.Height, px, py);
    measured.Count = int16_t(d == 0 ? ctx.Width : ctx.Height);
    measured.PosX = px;
    measured.PosY = py;
    measured.Angle = crosshair.Angle;
    fitted.Count = measured.Count;
    fitted.PosX = px;
    fitted.PosY = py;
    fitted.Angle = crosshair.Angle;
    // Without buffers there is nothing to sample into, and the direction reports invalid values.
    if (!measured.Values || !measured.Positions) {
        const float invalid = float(kInvalidValue);
        out = GaussFit{invalid, invalid, invalid, invalid, invalid};
        return;
    }
    // The record's count, position and angle must be set before the extraction, which receives
    // them through it.
    calcExtractProfile(*ctx.Image, measured);
    // The status is dropped; a failed fit shows only as invalid values in out and a zero curve.
    calcGaussFitProfile(measured.Values, measured.Count, fitted.Values, pitch, measured.Angle, ctx.PeakValue, clip,
                        gTable, out);
}

int16_t calcGaussFitGroup(const CalcContext& ctx, FamilyState& f, int16_t groupKey) {
    if (groupKey != GaussFitGroup) return CalcUnknownGroup;
    GroupSlot& g = f.Groups[0];
    // Without a crosshair nothing is fitted: the stored pairs keep their earlier values and are
    // only formatted again.
    if (ctx.Image->Crosshair) {
        GaussFit fit[2];
        const float clip = g.Group.Param0.Value;
        FitDirection(ctx, 0, ctx.PixelWidth, clip, fit[0]);
        FitDirection(ctx, 1, ctx.PixelHeight, clip, fit[1]);
        const auto put = [&](int16_t key, float GaussFit::*field) {
            CalcResultPair& r = SlotOf(f, key).Result.Pair;
            r.Raw[0] = fit[0].*field;
            r.Raw[1] = fit[1].*field;
        };
        put(GaussCoef, &GaussFit::Coefficient);
        put(GaussCentroid, &GaussFit::Centroid);
        put(GaussPeak, &GaussFit::Peak);
        put(GaussDiameter, &GaussFit::Diameter);
        put(GaussRoughness, &GaussFit::Roughness);
    }
    // Relies on the keys from GaussCoef to GaussRoughness being consecutive.
    for (int16_t key = GaussCoef; key <= GaussRoughness; ++key) {
        ItemSlot& s = SlotOf(f, key);
        calcFormatPair(s.Item, s.Result.Pair);
    }
    // Runs after the results are stored, because it reads them back. Diameters of 2000 and 3000
    // give an aperture of 2000 by 3000, or 2000 by 2000 with EqualSides; the minimum size is
    // applied last.
    if (ApertureSpec* aperture = ctx.Image->Aperture; aperture && aperture->PosTrack == GaussDiameter) {
        const CalcResultPair& d = SlotOf(f, GaussDiameter).Result.Pair;
        aperture->ShapeBlock.Width = d.Raw[0];
        aperture->ShapeBlock.Height = aperture->ShapeBlock.EqualSides ? d.Raw[0] : d.Raw[1];
        calcApertureMinimumSize(*ctx.Image, *aperture);
    }
    return CalcOk;
}

// Item keys other than the two profiles give null; the caller does not own the record.
const ProfileRecord* FittedProfile(const FamilyState&, int16_t itemKey) {
    return itemKey == GaussProfileX ? &gFitted[0] : itemKey == GaussProfileY ? &gFitted[1] : nullptr;
}

// All five pair results join their statistics when any item but the
// roughness is on.
int16_t AddGroupStats(FamilyState& f, GroupSlot& g) {
    bool anyOn = false;
    for (int16_t key = GaussProfileX; key <= GaussDiameter; ++key) anyOn = anyOn || IsOn(SlotOf(f, key));
    int16_t status = CalcOk;
    // An item's place in g.Items is the low byte of its key less one, so the order of the items
    // must agree with the key values.
    if (anyOn)
        for (int16_t key = GaussCoef; key <= GaussRoughness; ++key)
            status = calcAccumulateStats(g.Items[(key & 0xFF) - 1].Result);
    return status;
}

// The list ends with 0; the two profile items, which SetDefaults gives no section name, are left
// out.
constexpr int16_t kSettingsOrder[] = {GaussFitGroup,   GaussCoef,      GaussCentroid, GaussPeak,
                                      GaussDiameter, GaussRoughness, 0};

}  // namespace

const CalcFamily kGaussFitFamily = {
    .Name = "Gaussian Fit",
    .Category = 5,
    .SetDefaults = SetDefaults,
    .Compute = calcGaussFitGroup,
    .Relabel = nullptr,
    .ProfileResult = FittedProfile,
    .AddGroupStats = AddGroupStats,
    .SetTakesFluence = false,
    .SettingsOrder = kSettingsOrder,
};

}  // namespace kscalc
