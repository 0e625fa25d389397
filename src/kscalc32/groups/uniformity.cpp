/*
 * Turns level histograms into uniformity figures and offers them as one calculation family. The
 * functions in the first half work on plain numbers: they choose a range of levels, sum it with
 * the histogram helpers and derive means, spreads, areas and ratios from those whole-number sums.
 * The second half ties them to the framework through kUniformityFamily: SetDefaults lays out the
 * groups and items, and calcUniformityGroups finds the items by key and stores the figures in
 * them. SetDefaults therefore has to run on a FamilyState before anything is computed or
 * relabelled in it.
 */
#include "kscalc32/groups/uniformity.h"

#include <algorithm>
#include <cmath>

#include "kscalc32/groups/catalogue_defaults.h"
#include "kscalc32/groups/histogram_sums.h"
#include "ks_vector.h"
#include "kscalc32_keys.h"

namespace kscalc {

// The peak is cut to its low 16 bits and 13.5 % of it is rounded in integers: a peak of 100 gives
// (13500 + 500) / 1000 = 14. Dividing the peak by the mean, Moment / Count, is written as Count *
// peak / Moment, so a Moment of 0 covers both no pixels and pixels at level 0 alone.
float calcPeakToAverage(const uint32_t* histogram, int32_t peak) {
    const int p = int(uint16_t(peak));
    const int level = int(uint16_t((p * 135 + 500) / 1000));
    const HistogramRange r = SumHistogramRange(histogram, level, 65535);
    if (!histogram || r.Moment == 0) return 0;
    return float(double(r.Count) * double(p) / double(r.Moment));
}

AperUniformity calcAperUniformity(const uint32_t* histogram, double imageTotal) {
    return calcAperUniformity(histogram, calcOccupiedLevels(histogram), imageTotal);
}

namespace {

// N * sum(v^2) - (sum(v))^2 of a range's sums, exactly: N^2 times the mean
// squared distance from the mean, never below 0.
double SpreadOf(const HistogramRange& sums) {
    // The product of two 64-bit factors fits in 128 bits, and n * sum(v^2) is never smaller than
    // (sum(v))^2, so the unsigned subtraction cannot wrap as long as the three sums cover the same
    // levels. One pixel each at levels 1 and 3 gives 2 * 10 - 4 * 4 = 4. Square has to be filled,
    // hence SumHistogramSquares in the callers.
    const unsigned __int128 n = sums.Count, s = sums.Moment;
    return double(n * sums.Square - s * s);
}

}  // namespace

AperUniformity calcAperUniformity(const uint32_t* histogram, const OccupiedLevels& occupied, double imageTotal) {
    AperUniformity a;
    // Levels without a count add nothing; the sums are whole numbers, so no
    // level waits on the one before.
    const HistogramRange r =
        occupied.Lo <= occupied.Hi ? SumHistogramSquares(histogram, occupied.Lo, occupied.Hi) : HistogramRange{};
    const uint64_t n = r.Count, s1 = r.Moment;
    if (n > 0) {
        // The occupied range may be wider than the levels really filled, so both ends move inward.
        // A count above 0 proves that a filled level lies between them, and that is what stops
        // both loops.
        int lo = occupied.Lo, hi = occupied.Hi;
        while (!histogram[lo]) ++lo;
        while (!histogram[hi]) --hi;
        a.Min = float(lo);
        a.Max = float(hi);
        // Rounded to a whole level, so a sum of 7 over 2 pixels reads 4; Sigma and Rms keep their
        // fractions.
        a.Mean = float(std::trunc(double(s1) / double(n) + 0.5));
        const double nn = double(n), numerator = SpreadOf(r);
        // Divides by n - 1, the sample form, where BeamUniformityOf divides by n: levels 1 and 3
        // give sqrt(4 / (1 * 2)) = 1.414. A single pixel has no spread and gets 0.
        a.Sigma = n > 1 && numerator > 0 ? float(std::sqrt(numerator / ((nn - 1) * nn))) : 0.0f;
        a.Rms = float(std::sqrt(double(r.Square) / nn));
    }
    // Stands outside the block above, so an empty aperture still reports a share of 0, while an
    // image total of 0 is marked invalid instead of being divided by.
    a.Power = imageTotal != 0 ? float(double(s1) / imageTotal) : float(kInvalidValue);
    return a;
}

namespace {

// Levels start..top of the flat-top measures, or an empty range.
struct PlateauRange {
    int Start = 0, Top = 0;
    bool Valid = false;
};

PlateauRange RangeOf(int32_t peak, float t) {
    PlateauRange r;
    r.Top = int(uint16_t(peak));
    // The negated test refuses a NaN threshold too. Top is already set at this point, but Valid
    // stays false and the callers then sum nothing.
    if (!(t >= 0 && t <= 1)) return r;
    // Rounds to the nearest level: peak 1000 at t = 0.14 starts at level 140. With t at most 1 the
    // start can neither pass Top nor leave 16 bits.
    r.Start = int(uint16_t(std::trunc(double(r.Top) * double(t) + 0.5)));
    r.Valid = r.Start <= r.Top;
    return r;
}

}  // namespace

namespace {

// The flat-top area figures from the sums of the plateau's levels.
void FlatTopAreaOf(const PlateauRange& range, const HistogramRange& sums, float pixelWidth, float pixelHeight,
                   FlatTop& out) {
    // Without counted pixels mean, flatness and area all come out as 0; kInvalidValue is kept for
    // pixels counted under a peak of 0. Four pixels of 2 by 3 units with a Moment of 3600 and a
    // peak of 1000 give area 24, mean 900 and flatness 0.9.
    float mean = 0, flatness = 0;
    if (sums.Count > 0) {
        mean = float(double(sums.Moment) / double(sums.Count));
        flatness = range.Top > 0 ? mean / float(range.Top) : float(kInvalidValue);
    }
    out.IrradiationArea = float(double(sums.Count) * double(pixelWidth) * double(pixelHeight));
    out.AveragePowerDensity = mean;
    out.FlatnessFactor = flatness;
}

// The beam uniformity of a valid plateau from the sums of its levels (with
// their squares): the mean squared distance from the mean is the exact
// spread over N^2.
float BeamUniformityOf(const HistogramRange& sums) {
    // The two early returns keep the divisions off zero: one pixel has no spread, and a plateau
    // holding level 0 alone has no mean to relate it to. Levels 1 and 3 give sqrt(4 / 4) / 2 =
    // 0.5.
    if (sums.Count <= 1) return 0;
    const double mean = double(sums.Moment) / double(sums.Count);
    if (!(mean > 0)) return 0;
    const double n = double(sums.Count);
    return float(std::sqrt(SpreadOf(sums) / (n * n)) / mean);
}

}  // namespace

void calcFlatTopArea(const uint32_t* histogram, int32_t peak, float pixelWidth, float pixelHeight, float t,
                     FlatTop& out) {
    const PlateauRange range = RangeOf(peak, t);
    const HistogramRange sums = range.Valid ? SumHistogramRange(histogram, range.Start, range.Top) : HistogramRange{};
    FlatTopAreaOf(range, sums, pixelWidth, pixelHeight, out);
}

float calcFlatTopBeamUniformity(const uint32_t* histogram, int32_t peak, float t) {
    const PlateauRange range = RangeOf(peak, t);
    if (!range.Valid || !histogram) return 0;
    return BeamUniformityOf(SumHistogramSquares(histogram, range.Start, range.Top));
}

// Sums the squares along with the counts, so a single pass serves the area figures and the
// uniformity. PlateauUniformity and EdgeSteepness of out are left as they were.
void calcFlatTopAreaAndUniformity(const uint32_t* histogram, int32_t peak, float pixelWidth, float pixelHeight,
                                  float t, FlatTop& out) {
    const PlateauRange range = RangeOf(peak, t);
    const HistogramRange sums = range.Valid ? SumHistogramSquares(histogram, range.Start, range.Top) : HistogramRange{};
    FlatTopAreaOf(range, sums, pixelWidth, pixelHeight, out);
    out.BeamUniformity = range.Valid && histogram ? BeamUniformityOf(sums) : 0.0f;
}

// For a peak of 1000 the ranges are levels 100 to 900 and 901 to 1000; 30 pixels in the first and
// 10 in the second give 0.75. For a peak of 4, hi rounds to 4 and the second range starts beyond
// top, so it has to count as empty.
float calcFlatTopEdgeSteepness(const uint32_t* histogram, int32_t peak) {
    const int top = int(uint16_t(peak));
    const int lo = int(uint16_t(std::trunc(top * 0.1 + 0.5))), hi = int(uint16_t(std::trunc(top * 0.9 + 0.5)));
    const uint64_t c = CountHistogramRange(histogram, lo, hi);
    const uint64_t g = CountHistogramRange(histogram, hi + 1, top);
    return c + g == 0 ? 0.0f : float(double(c) / double(c + g));
}

KS_CLONES void calcRebin256(const uint32_t* histogram, int top, uint64_t bins[256]) {
    std::fill_n(bins, 256, 0);
    if (top <= 0) return;
    // A level's bin is trunc(level * 255 / top), exact in integers (a double
    // quotient of two such integers never rounds onto the next whole
    // number), so each bin sums a run of levels: the first level of bin i is
    // the smallest with level * 255 >= i * top.
    const int64_t t = std::min(top, 65535);
    for (int64_t i = 0; i < 256; ++i) {
        // Both bounds are multiples of t / 255 rounded up. With t = 510 bin 0 takes levels 0 and
        // 1, and bin 255 takes level 510 alone, where the cut at t + 1 stops the loop from running
        // past the top. Below 255 some bins have first == end and stay 0: with t = 100 bin 1 is
        // empty and level 1 lands in bin 2.
        const int64_t first = (i * t + 254) / 255;
        const int64_t end = std::min<int64_t>(((i + 1) * t + 254) / 255, t + 1);
        uint64_t sum = 0;
        for (int64_t level = first; level < end; ++level) sum += histogram[level];
        bins[i] = sum;
    }
}

// Measures the width of the histogram's peak at half its height, in bins, relative to the highest
// filled bin. It rebins the levels, chooses a peak bin p, walks outward to the half-height
// crossing on each side and interpolates both. Pixels in bin 0 alone count as an empty histogram.
float calcFlatTopPlateauUniformity(const uint32_t* histogram, int32_t peak) {
    const int top = int(uint16_t(peak));
    if (!histogram || top == 0) return float(kInvalidValue);
    uint64_t bin[256];
    calcRebin256(histogram, top, bin);
    int itop = 255;
    while (itop > 0 && bin[itop] == 0) --itop;
    if (itop == 0) return float(kInvalidValue);
    // An itop of 200 gives a middle range of 20 to 180 and a top range of 181 to 200. For a small
    // itop such as 4, hi equals itop, the top range is empty and bBin stays -1.
    const int lo = int(std::trunc(itop * 0.1 + 0.5)), hi = int(std::trunc(itop * 0.9 + 0.5));
    uint64_t s = 0;
    for (int i = 1; i <= itop; ++i) s += bin[i];
    // Largest bins of the middle and of the top range, the last one on ties.
    int aBin = lo, bBin = -1;
    for (int i = lo; i <= hi; ++i)
        if (bin[i] >= bin[aBin]) aBin = i;
    for (int i = hi + 1; i <= itop; ++i)
        if (bBin < 0 || bin[i] >= bin[bBin]) bBin = i;
    int p = aBin;
    if (bBin >= 0) {
        // The top candidate wins when it is at least as tall as the middle one, or when it is
        // lower but stands above both its neighbours. The bBin < itop test has to come first,
        // because itop can be 255 and there is no bin 256.
        const bool bLocalPeak = bBin < itop && bin[bBin] > bin[bBin - 1] && bin[bBin] > bin[bBin + 1];
        if (bin[bBin] >= bin[aBin] || bLocalPeak) p = bBin;
    }
    const double g = double(bin[p]) / 2;
    // l and m become the nearest bins on either side that fall below half height. If there is
    // none, l stays 0 and m stays one past the highest filled bin.
    int l = 0;
    for (int i = p - 1; i >= 1; --i)
        if (double(bin[i]) < g) {
            l = i;
            break;
        }
    int m = itop + 1;
    for (int i = p + 1; i <= itop; ++i)
        if (double(bin[i]) < g) {
            m = i;
            break;
        }
    // Straight-line interpolation of the crossings. With g = 50, bins 204 and 205 at 60 and 40
    // give fr = 0.5, and bins 196 and 197 at 40 and 80 give fl = 0.25, so the width is 9 - 0.75 =
    // 8.25. m can be 256, so its range is tested before bin[m] is read.
    double fr = 0, fl = 0;
    if (m < 255 && m != p && bin[m - 1] != bin[m])
        fr = (g - double(bin[m])) / (double(bin[m - 1]) - double(bin[m]));
    if (l > 0 && l != p && bin[l + 1] != bin[l]) fl = (g - double(bin[l])) / (double(bin[l + 1]) - double(bin[l]));
    double width = double(m - l) - (fr + fl);
    // True just when bins 1 to itop - 1 are all empty; such a peak counts as one bin wide, 1 / 200
    // for an itop of 200.
    if (s <= bin[itop]) width = 1;
    return float(width / itop);
}

}  // namespace kscalc

// --------------------------------------------------------------------------
// The family: groups 9 to 12

namespace kscalc {
namespace {

using CalcKeys::AperPower;
using CalcKeys::AperSigma;
using CalcKeys::AperUniformityGroup;
using CalcKeys::FlatTopAveragePowerDensity;
using CalcKeys::FlatTopBeamUniformity;
using CalcKeys::FlatTopEdgeSteepness;
using CalcKeys::FlatTopFlatnessFactor;
using CalcKeys::FlatTopGroup;
using CalcKeys::FlatTopIrradiationArea;
using CalcKeys::FlatTopPlateauUniformity;
using CalcKeys::ImgUniformity;
using CalcKeys::ImgUniformityGroup;
using CalcKeys::PeakToAvg;
using CalcKeys::PeakToAvgGroup;

// The order Min, Mean, Max has to match the SetTriple calls. The bounds are shares of 65535: Min
// up to 8 %, Mean 50 to 75 %, Max 75 to 99 %.
LimitSpec Levels() {
    LimitSpec l;
    l.Kind = 3;
    const float lo[3] = {0, 32767.5f, 49151.25f}, hi[3] = {5242.8f, 49151.25f, 64879.65234375f};
    const char* labels[3] = {"Min", "Mean", "Max"};
    for (int i = 0; i < 3; ++i) {
        l.Min[i] = lo[i];
        l.Max[i] = hi[i];
        l.High[i] = 65535;
        l.Label[i] = labels[i];
    }
    return l;
}

void SetDefaults(FamilyState& f, const WorkBuffers&) {
    SetCategory(f, 6, 4);
    f.GroupCount = 4;
    GroupSlot& gPeak = f.Groups[0];
    GroupSlot& gAper = f.Groups[1];
    GroupSlot& gImage = f.Groups[2];
    GroupSlot& gFlat = f.Groups[3];
    // The numbers 1, 3, 1 and 6 after the group keys equal the SetItem calls each group gets
    // below, so a new item changes both places.
    SetGroup(gPeak, PeakToAvgGroup, 1, 0, "Peak To Average", StatsPolicy::EachItemOn);
    SetGroup(gAper, AperUniformityGroup, 3, 1, "Aperture Uniformity", StatsPolicy::AllIfAnyOn);
    SetGroup(gImage, ImgUniformityGroup, 1, 1, "Image Uniformity", StatsPolicy::EachItemOn);
    SetGroup(gFlat, FlatTopGroup, 6, 1, "Flat Top", StatsPolicy::AllIfAnyOn, "FlattopGroup");
    // Held as a fraction of the peak, 0.14 for 14 %, because RangeOf accepts 0 to 1 only.
    SetParam(gFlat.Group.Param0, {"Threshold", 0.14f, 0, kLargest, {99, "% of Peak", 4, 1, 100}});

    const UnitSpec ratio{99, "", 9, 3, 1}, levels3{405, "", 3, 0, 1}, flat{99, "", 4, 3, 1};
    SetItem(gPeak, 6, {.Key = PeakToAvg, .Section = "PeakToAvg", .Name = "Peak To Avg.", .CalcOn = 1, .Unit = ratio,
                       .Limits = Range(1, 5, kLargest)});
    SetItem(gAper, 6, {.Key = CalcKeys::AperUniformity, .Section = "AperUniformity", .Name = "Min, Mean, Max",
                       .Kind = ResultTriple, .Format = "Min, Mean, Max", .Unit = levels3, .Limits = Levels()});
    LimitSpec sigma;
    sigma.Kind = 2;
    sigma.Max[0] = 7864.1997f;
    sigma.Max[1] = 16383.75f;
    sigma.High[0] = sigma.High[1] = 65535;
    sigma.Label[0] = "Sigma";
    sigma.Label[1] = "RMS";
    SetItem(gAper, 6, {.Key = AperSigma, .Section = "AperSigma", .Name = "Sigma, RMS", .Kind = ResultPair,
                       .Format = "Sigma, RMS", .Unit = {405, "", 5, 1, 1}, .Limits = sigma});
    SetItem(gAper, 6, {.Key = AperPower, .Section = "AperPower", .Name = "% Power in Aper. ", .CalcOn = 1,
                       .Format = "ddd.d", .Unit = {99, "%", 5, 1, 100}, .Limits = Range(0.7f, 0.9f, 1)});
    SetItem(gImage, 6, {.Key = ImgUniformity, .Section = "ImgUniformity", .Name = "Min, Mean, Max",
                        .Kind = ResultTriple, .Format = "Min, Mean, Max", .Unit = levels3, .Limits = Levels()});
    SetItem(gFlat, 6, {.Key = FlatTopBeamUniformity, .Section = "FlatTopBeamUniformity", .Name = "Beam Uniformity",
                       .Unit = flat, .Limits = Range(0, 0.08f, 1)});
    SetItem(gFlat, 6, {.Key = FlatTopPlateauUniformity, .Section = "FlatTopPlateauUniformity",
                       .Name = "Plateau Uniformity     ", .Unit = flat, .Limits = Range(0, 0.08f, 1)});
    SetItem(gFlat, 6, {.Key = FlatTopFlatnessFactor, .Section = "FlatTopFlatnessFactor", .Name = "Flatness Factor",
                       .Unit = flat, .Limits = Range(0, 0.08f, 1)});
    SetItem(gFlat, 6, {.Key = FlatTopEdgeSteepness, .Section = "FlatTopEdgeSteepness", .Name = "Edge Steepness",
                       .Unit = flat, .Limits = Range(0, 0.08f, 1)});
    SetItem(gFlat, 6, {.Key = FlatTopIrradiationArea, .Section = "FlatTopIrradiationArea",
                       .Name = "Eff. Irradiation Area", .Unit = {603, "", 4, 3, 1}, .Limits = Range(0, 5242.8f, 65535)});
    SetItem(gFlat, 6, {.Key = FlatTopAveragePowerDensity, .Section = "FlatTopAveragePowerDensity",
                       .Name = "Eff. Avg. Power Density ", .Unit = {403, "", 4, 3, 1},
                       .Limits = Range(0, 5242.8f, 65535)});
}

// Level statistics inside the image record's aperture. Without an aperture,
// or with one of no shape, there is nothing to measure: all invalid.
AperUniformity ApertureFigures(const CalcContext& ctx) {
    const ApertureSpec* aperture = ctx.Image->Aperture;
    if (aperture && aperture->Shape >= 0 && aperture->Shape <= 3 && calcCountAperture(*ctx.Image) == 0)
        return calcAperUniformity(ApertureHistogram(), ApertureOccupiedLevels(), ctx.Total);
    const float invalid = float(kInvalidValue);
    return AperUniformity{invalid, invalid, invalid, invalid, invalid, invalid};
}

int16_t calcUniformityGroups(const CalcContext& ctx, FamilyState& f, int16_t groupKey) {
    switch (groupKey) {
    case PeakToAvgGroup:
        if (IsOn(SlotOf(f, PeakToAvg))) SetScalar(SlotOf(f, PeakToAvg), calcPeakToAverage(ctx.Histogram, ctx.PeakValue));
        return CalcOk;
    case AperUniformityGroup: {
        // One aperture count feeds three items, so it is skipped only when all three are off; with
        // one of them on, all three are written.
        if (!IsOn(SlotOf(f, CalcKeys::AperUniformity)) && !IsOn(SlotOf(f, AperSigma)) && !IsOn(SlotOf(f, AperPower)))
            return CalcOk;
        const AperUniformity a = ApertureFigures(ctx);
        SetTriple(SlotOf(f, CalcKeys::AperUniformity), a.Min, a.Mean, a.Max);
        SetPair(SlotOf(f, AperSigma), a.Sigma, a.Rms);
        SetScalar(SlotOf(f, AperPower), a.Power);
        return CalcOk;
    }
    case ImgUniformityGroup: {
        ItemSlot& s = SlotOf(f, ImgUniformity);
        if (!IsOn(s)) return CalcOk;
        const ImageRecord& image = *ctx.Image;
        // Comes from the image record without a histogram. The mean keeps its fraction, unlike the
        // aperture's, and is 0 when no pixels were counted.
        SetTriple(s, float(image.MinLevel),
                  image.RoiPixelCount != 0 ? float(double(image.TotalCounts) / image.RoiPixelCount) : 0.0f,
                  float(image.MaxLevel));
        return CalcOk;
    }
    case FlatTopGroup: {
        const float t = GroupOf(f, FlatTopGroup)->Group.Param0.Value;
        FlatTop ft;
        // Fills four fields of ft, which stay 0 for a threshold outside 0 to 1. Plateau uniformity
        // and edge steepness do not depend on the threshold and are taken straight from histogram
        // and peak.
        calcFlatTopAreaAndUniformity(ctx.Histogram, ctx.PeakValue, ctx.PixelWidth, ctx.PixelHeight, t, ft);
        SetScalar(SlotOf(f, FlatTopIrradiationArea), ft.IrradiationArea);
        SetScalar(SlotOf(f, FlatTopAveragePowerDensity), ft.AveragePowerDensity);
        SetScalar(SlotOf(f, FlatTopFlatnessFactor), ft.FlatnessFactor);
        SetScalar(SlotOf(f, FlatTopBeamUniformity), ft.BeamUniformity);
        SetScalar(SlotOf(f, FlatTopPlateauUniformity), calcFlatTopPlateauUniformity(ctx.Histogram, ctx.PeakValue));
        SetScalar(SlotOf(f, FlatTopEdgeSteepness), calcFlatTopEdgeSteepness(ctx.Histogram, ctx.PeakValue));
        return CalcOk;
    }
    default: return CalcUnknownGroup;
    }
}

// Power mode restores the names SetDefaults gave; the items must already exist, since they are
// found by key.
void Relabel(FamilyState& f, bool powerMode) {
    SetText(SlotOf(f, AperPower).Item.Name, powerMode ? "% Power in Aper. " : "% Energy in Aper.");
    SetText(SlotOf(f, FlatTopAveragePowerDensity).Item.Name,
            powerMode ? "Eff. Avg. Power Density " : "Eff. Avg. Energy Density ");
}

// Differs from the slot order in SetDefaults. FlatTopGroup is the one group key among item keys,
// and also the one group with a parameter; the 0 ends the list.
constexpr int16_t kSettingsOrder[] = {FlatTopGroup,
                                      ImgUniformity,
                                      CalcKeys::AperUniformity,
                                      AperSigma,
                                      AperPower,
                                      PeakToAvg,
                                      FlatTopBeamUniformity,
                                      FlatTopPlateauUniformity,
                                      FlatTopFlatnessFactor,
                                      FlatTopEdgeSteepness,
                                      FlatTopIrradiationArea,
                                      FlatTopAveragePowerDensity,
                                      0};

}  // namespace

const CalcFamily kUniformityFamily = {
    .Name = "Uniformity",
    .Category = 6,
    .SetDefaults = SetDefaults,
    .Compute = calcUniformityGroups,
    .Relabel = Relabel,
    .ProfileResult = nullptr,
    .AddGroupStats = nullptr,
    .SetTakesFluence = false,
    .SettingsOrder = kSettingsOrder,
};

}  // namespace kscalc
