/*
 * Measures a beam's diameter by second moments, clip level, enclosed power, knife edge and slit,
 * and serves the results as one family of three groups. SetDefaults builds the groups and items
 * and reserves the work buffers. calcDiameterGroups then calculates the switched-on items of one
 * group at a time and stores the results in their slots. After each known group the tracking
 * aperture is resized from those slots, so results have to be stored first. The enclosed-power
 * searches share one buffer and one kept result, which lets the divergence reuse the aperture
 * diameter's search if that ran just before it.
 */
#include "kscalc32/groups/diameters.h"

#include <cmath>
#include <cstring>

#include "kscalc32/calc_results.h"
#include "kscalc32/calc_stats.h"
#include "kscalc32/groups/enclosed_power.h"
#include "kscalc32/groups/catalogue_defaults.h"
#include "kscalc32/groups/histogram_sums.h"
#include "kscalc32/groups/knife_edge.h"
#include "kscalc32_keys.h"

namespace kscalc {

// --------------------------------------------------------------------------
// Second moments

SecondMoments calcSecondMoments(const CalcContext& ctx) {
    SecondMoments out;
    if (!ctx.Pixels || !ctx.ColumnSums || !ctx.RowSums || !ctx.RowMoments || ctx.X1 < ctx.X0 || ctx.Y1 < ctx.Y0)
        return out;
    // Offsets from the centroid are kept as real values: made whole
    // micrometres they would bias small beams (a negative offset cut toward
    // zero comes out almost a unit short). The image statistics' column and
    // row sums give the pure x and y moments, each row's first moment over
    // its columns (exact integers) the mixed one, so no pixel is read here.
    const double pw = ctx.PixelWidth, ph = ctx.PixelHeight, cx = ctx.CentroidX, cy = ctx.CentroidY;
    double sxx = 0, syy = 0, sxy = 0;
    uint64_t total = 0;
    for (int x = ctx.X0; x <= ctx.X1; ++x) {
        const double dx = double(x) * pw - cx;
        // The sums are indexed by absolute image column, not by offset from X0; the row arrays
        // below work the same way.
        sxx += dx * dx * double(ctx.ColumnSums[x]);
    }
    for (int y = ctx.Y0; y <= ctx.Y1; ++y) {
        const uint64_t rowSum = ctx.RowSums[y];
        const double dy = double(y) * ph - cy;
        // dy is the same for a whole row, so it can be taken out of the row's mixed sum. Example
        // for the sum below: X0 = 10 and pixels 1, 3 give a row moment of 3 and a row sum of 4,
        // and 3 + 10 * 4 = 43 equals 10 * 1 + 11 * 3.
        syy += dy * dy * double(rowSum);
        // Sum over the row of v * dx, with x = X0 + offset.
        sxy += dy * (pw * (double(ctx.RowMoments[y]) + double(ctx.X0) * double(rowSum)) - cx * double(rowSum));
        total += rowSum;
    }
    // Leaves the zeros in place and keeps the divisions by p below defined.
    if (total == 0) return out;
    const double p = double(total);
    // With this factor each width comes out as four standard deviations: for a variance s along an
    // axis the root below is sqrt(2 s), and 2 sqrt(2) * sqrt(2 s) = 4 sqrt(s).
    const double k = 2.0 * double(float(std::sqrt(2.0)));
    // Rounding can push the smaller principal moment of a very thin beam slightly below 0; it then
    // counts as 0 instead of giving NaN.
    const auto root = [](double v) { return v > 0 ? std::sqrt(v) : 0.0; };
    double w0, w1;
    if (sxx != syy) {
        // The sign ties Width0 to the axis nearer x, even when that is the shorter one. Example
        // per unit of p: sxx = 4, syy = 1, sxy = 0 gives gamma = 3, so w0 = k * sqrt(8) = 8 and w1
        // = k * sqrt(2) = 4. With sxx and syy exchanged gamma is -3 and the widths change places.
        const double gamma = (sxx > syy ? 1.0 : -1.0) * std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy);
        w0 = k * root((sxx + syy + gamma) / p);
        w1 = k * root((sxx + syy - gamma) / p);
    } else {
        // Equal moments put the axes at 45 degrees, where neither is nearer x. The square root of
        // the other branch shrinks to 2 |sxy|, and with sxy = 0 both widths are the same.
        w0 = k * root((sxx + syy + 2 * std::fabs(sxy)) / p);
        w1 = k * root((sxx + syy - 2 * std::fabs(sxy)) / p);
        if (w1 > w0) std::swap(w0, w1);
    }
    out.Width0 = float(w0);
    out.Width1 = float(w1);
    // Agrees with the widths for a round beam: variances of 4 on both axes give 2 * sqrt(2 * 8) =
    // 8, four times the deviation of 2.
    out.Diameter = float(2 * root(2 * (sxx + syy) / p));
    return out;
}

// --------------------------------------------------------------------------
// Percent-of-peak diameter

int calcClipLevel(int32_t peak, float fraction) {
    const int p = int(uint16_t(peak));
    // Example: a peak of 1000 and a fraction of 0.865 cut 865 counts and leave a level of 135. A
    // fraction of 1 cuts the whole peak and gives level 0.
    const double cut = std::trunc(double(p) * double(fraction) + 0.5);
    const double level = double(p) - cut;
    return level <= 0 ? 0 : level >= 65535 ? 65535 : int(level);
}

float calcClipDiameter(const CalcContext& ctx, int level) {
    // Both ends of the range count, so pixels exactly at the level are included, and level 0 takes
    // in the full range of values.
    const uint64_t n = CountHistogramRange(ctx.Histogram, level, 65535);
    const double area = double(n) * double(ctx.PixelWidth) * double(ctx.PixelHeight);
    const double d = 2.0 * std::sqrt(area / double(3.1415927f));
    const ImageRecord& image = *ctx.Image;
    // Reaching just one of the two sides is enough to make the result invalid.
    if (d >= image.SizeX || d >= image.SizeY) return float(kInvalidValue);
    return float(d);
}

// The invalid marker is tested before dividing, since otherwise it would turn into an
// ordinary-looking ratio. A vertical diameter of 0 is accepted and gives 0.
float calcSlitAspect(float horizontal, float vertical) {
    if (horizontal == 0 || horizontal == float(kInvalidValue) || vertical == float(kInvalidValue))
        return float(kInvalidValue);
    return vertical / horizontal;
}

// --------------------------------------------------------------------------
// The family: groups 4, 5 and 6

namespace {

using CalcKeys::DSigmaDiam;
using CalcKeys::DSigmaWidth;
using CalcKeys::DiamAspect;
using CalcKeys::DiamDiverg;
using CalcKeys::DiamKnife;
using CalcKeys::DiamPeak;
using CalcKeys::DiamPower;
using CalcKeys::DiamSlit;
using CalcKeys::DiametersGroup;
using CalcKeys::DivergenceGroup;
using CalcKeys::ProfileDiametersGroup;

EnclosedPowerWork gPowerWork;
KnifeEdgeWork gKnifeWork;

// The label goes in twice, as the parameter's own and as its unit's name; Relabel later rewrites
// both together.
ParamSpec Fraction(const char* label, float value) { return {label, value, 0, 1, {99, label, 5, 1, 100}}; }

void SetDefaults(FamilyState& f, const WorkBuffers& work) {
    gPowerWork.Reserve(work.MaxPixelsX, work.MaxPixelsY);
    gKnifeWork.Reserve(work.MaxPixelsX, work.MaxPixelsY);
    SetCategory(f, 3, 3);
    f.GroupCount = 3;
    GroupSlot& g2d = f.Groups[0];
    GroupSlot& gDiv = f.Groups[1];
    GroupSlot& gProf = f.Groups[2];
    SetGroup(g2d, DiametersGroup, 4, 0, "2D Diameters", StatsPolicy::EachItemOn);
    SetGroup(gDiv, DivergenceGroup, 1, 0, "Divergence", StatsPolicy::EachItemOn);
    SetGroup(gProf, ProfileDiametersGroup, 3, 0, "Profile Diameters", StatsPolicy::EachItemOn);
    // Results are kept in micrometres; the factor 0.001 shows them in millimetres.
    const UnitSpec mm{102, "", 9, 3, 0.001f};
    SetItem(g2d, 3, {.Key = DiamPeak, .Section = "DiamPeak", .Name = "Eff. Diameter", .Kind = ResultScalar,
                     .CalcOn = 0, .Iso = 0, .Unit = mm, .Param = Fraction("% Peak", 0.865f),
                     .Limits = Range(2000, 3000, kLargest)});
    // The only item of the family whose CalcOn starts at 1.
    SetItem(g2d, 3, {.Key = DiamPower, .Section = "DiamPower", .Name = "Aper. Diameter", .Kind = ResultScalar,
                     .CalcOn = 1, .Iso = 1, .Unit = mm, .Param = Fraction("% Power ", 0.865f),
                     .Limits = Range(2000, 3000, kLargest)});
    SetItem(g2d, 3, {.Key = DSigmaWidth, .Section = "DSigmaWidth", .Name = "d4 Sigma Width", .Kind = ResultPair,
                     .CalcOn = 0, .Iso = 1, .Unit = mm, .Limits = Limits(2, 2000, 3000, kLargest, "Horiz.", "Vert.")});
    SetItem(g2d, 3, {.Key = DSigmaDiam, .Section = "DSigmaDiam", .Name = "d4 Sigma Diam", .Kind = ResultScalar,
                     .CalcOn = 0, .Iso = 1, .Unit = mm, .Limits = Range(2000, 3000, kLargest)});
    // Starts with the same fraction as the aperture diameter, so the kept search result fits until
    // one of the two fractions is changed.
    SetItem(gDiv, 3, {.Key = DiamDiverg, .Section = "DiamDiverg", .Name = "Divergence", .Kind = ResultScalar,
                      .CalcOn = 0, .Iso = 1, .Unit = {108, "", 9, 3, 1000}, .Param = Fraction("% Power ", 0.865f),
                      .Limits = Range(2000, 3000, kLargest)});
    SetItem(gProf, 3, {.Key = DiamKnife, .Section = "DiamKnife", .Name = "Knife Edge", .Kind = ResultPair,
                       .CalcOn = 0, .Iso = 1, .Unit = mm, .Param = Fraction("% Power ", 0.84f),
                       .Limits = Limits(2, 2000, 3000, kLargest, "Horiz.", "Vert.")});
    SetItem(gProf, 3, {.Key = DiamSlit, .Section = "DiamSlit", .Name = "Slit Diameter", .Kind = ResultPair,
                       .CalcOn = 0, .Iso = 1, .Unit = mm, .Param = Fraction("% Peak", 0.865f),
                       .Limits = Limits(2, 2000, 3000, kLargest, "Horiz.", "Vert.")});
    // Has no parameter of its own: the ratio is taken from slit diameters at the slit item's
    // fraction.
    SetItem(gProf, 3, {.Key = DiamAspect, .Section = "DiamAspect", .Name = "Slit Aspect Ratio",
                       .Kind = ResultScalar, .CalcOn = 0, .Iso = 0, .Unit = {99, "", 9, 3, 1},
                       .Limits = Limits(1, 0.7f, 1.3f, kLargest, "Horiz.")});
}

// The enclosed-power diameter of a fraction. The divergence usually asks for
// the fraction the aperture diameter of the same frame just searched for: the
// aperture diameter's result is kept, and the divergence takes it (once)
// while the library's own statistics of the frame (the figures every group
// starts from) and everything the search reads are unchanged.
struct EnclosedPowerKey {
    uint64_t Pass;
    // Compared by address, not by content, so a new frame in the same buffer looks equal here and
    // Pass has to tell the two apart.
    const uint16_t* Pixels;
    int Width, Height, Stride, X0, Y0, X1, Y1;
    float PixelWidth, PixelHeight, CentroidX, CentroidY, Total, Aspect, Fraction;
    // Compares every field, so anything new that the search comes to read must be added as a
    // field. A NaN in a float field makes the keys differ, which leads to a fresh search.
    bool operator==(const EnclosedPowerKey&) const = default;
};
struct KeptEnclosedPower {
    bool Valid = false;
    EnclosedPowerKey Key{};
    float Diameter = 0;
};
KeptEnclosedPower gKeptPower;

EnclosedPowerKey KeyOf(const CalcContext& ctx, float fraction) {
    // The values follow the order of the struct's fields; ctx.Image must not be null.
    return {calcStatisticsPasses(), ctx.Pixels, ctx.Width, ctx.Height, ctx.Stride, ctx.X0, ctx.Y0, ctx.X1, ctx.Y1,
            ctx.PixelWidth, ctx.PixelHeight, ctx.CentroidX, ctx.CentroidY, ctx.Total, ctx.Image->AspectRatio,
            fraction};
}

// Only a context over the library's own statistics has a pass number.
bool OwnStatistics(const CalcContext& ctx) { return ctx.Histogram == ImageHistogram(); }

float calcApertureDiameter(const CalcContext& ctx, float fraction) {
    const float d = calcEnclosedPower(ctx, fraction, gPowerWork);
    // A context over other statistics also drops the result kept earlier, so what is kept never
    // outlives the latest aperture search.
    gKeptPower.Valid = OwnStatistics(ctx);
    if (gKeptPower.Valid) {
        gKeptPower.Key = KeyOf(ctx, fraction);
        gKeptPower.Diameter = d;
    }
    return d;
}

float calcDivergenceDiameter(const CalcContext& ctx, float fraction) {
    // Has to be worked out before the flag is cleared on the next line. With both fractions at
    // 0.865 on one frame a single search serves both items; with 0.865 and 0.9 the keys differ and
    // a second search runs.
    const bool same = gKeptPower.Valid && OwnStatistics(ctx) && gKeptPower.Key == KeyOf(ctx, fraction);
    gKeptPower.Valid = false;
    return same ? gKeptPower.Diameter : calcEnclosedPower(ctx, fraction, gPowerWork);
}

// The percent-of-peak diameter of the item's clip fraction, or of its
// fluence threshold when FluenceOn is set.
float calcDiamPeak(const CalcContext& ctx, const CalcItem& item) {
    int level;
    if (item.FluenceOn)
        level = item.FluenceVal == 0.0 ? 0 : calcFluenceLevel(*ctx.Image, double(float(item.FluenceVal)));
    else
        level = calcClipLevel(ctx.PeakValue, item.Param0.Value);
    return calcClipDiameter(ctx, level);
}

// The aperture takes the size of the diameter it tracks, at least 10 pixels.
void calcTrackDiameterAperture(const CalcContext& ctx, FamilyState& f) {
    ApertureSpec* aperture = ctx.Image->Aperture;
    if (!aperture) return;
    // The key may name an item of another group than the one just calculated; the size then comes
    // from what that item's slot already holds.
    const int16_t key = aperture->PosTrack;
    float x, y;
    switch (key) {
    case DiamPeak:
    case DiamPower:
    case DSigmaDiam:
    case DiamDiverg: x = y = SlotOf(f, key).Result.Scalar.Raw; break;
    case DSigmaWidth:
    case DiamKnife:
    case DiamSlit:
        x = SlotOf(f, key).Result.Pair.Raw[0];
        y = SlotOf(f, key).Result.Pair.Raw[1];
        break;
    default: return;
    }
    // Comes after the switch because its default case has by then turned away keys that are not
    // diameters of this family. An item that is off leaves the aperture as it was.
    if (!IsOn(SlotOf(f, key))) return;
    aperture->ShapeBlock.Width = x;
    // With EqualSides set the first value rules: a pair of 2000 and 3000 gives 2000 by 2000,
    // otherwise 2000 by 3000.
    aperture->ShapeBlock.Height = aperture->ShapeBlock.EqualSides ? x : y;
    calcApertureMinimumSize(*ctx.Image, *aperture);
}

int16_t calcDiameterGroups(const CalcContext& ctx, FamilyState& f, int16_t groupKey) {
    switch (groupKey) {
    case DiametersGroup: {
        if (ItemSlot& s = SlotOf(f, DiamPeak); IsOn(s)) SetScalar(s, calcDiamPeak(ctx, s.Item));
        // Calculating this group before the divergence group saves a search; in the other order
        // the divergence is still right but searches for itself.
        if (ItemSlot& s = SlotOf(f, DiamPower); IsOn(s)) SetScalar(s, calcApertureDiameter(ctx, s.Item.Param0.Value));
        ItemSlot& widths = SlotOf(f, DSigmaWidth);
        ItemSlot& diam = SlotOf(f, DSigmaDiam);
        // One calculation serves both items, and both slots are filled even if only one is on.
        if (IsOn(widths) || IsOn(diam)) {
            const SecondMoments m = calcSecondMoments(ctx);
            SetPair(widths, m.Width0, m.Width1);
            SetScalar(diam, m.Diameter);
        }
        break;
    }
    case DivergenceGroup:
        if (ItemSlot& s = SlotOf(f, DiamDiverg); IsOn(s))
            SetScalar(s, calcDivergenceDiameter(ctx, s.Item.Param0.Value));
        break;
    case ProfileDiametersGroup: {
        if (ItemSlot& s = SlotOf(f, DiamKnife); IsOn(s)) {
            float d[2];
            calcKnifeEdge(ctx, s.Item.Param0.Value, gKnifeWork, d);
            SetPair(s, d[0], d[1]);
        }
        ItemSlot& slit = SlotOf(f, DiamSlit);
        ItemSlot& aspect = SlotOf(f, DiamAspect);
        // The aspect ratio needs both slit diameters, so the slit is measured even when only the
        // ratio is on.
        if (IsOn(slit) || IsOn(aspect)) {
            float d[2];
            calcSlit(ctx, slit.Item.Param0.Value, d);
            SetPair(slit, d[0], d[1]);
            SetScalar(aspect, calcSlitAspect(d[0], d[1]));
        }
        break;
    }
    // Returns before the tracking step, so an unknown group leaves the aperture untouched.
    default: return CalcUnknownGroup;
    }
    calcTrackDiameterAperture(ctx, f);
    return CalcOk;
}

// Changes texts only; the fractions and stored results stay as they are.
void Relabel(FamilyState& f, bool powerMode) {
    const char* label = powerMode ? "% Power " : "% Energy";
    for (int16_t key : {DiamPower, DiamDiverg}) {
        CalcParam& p = SlotOf(f, key).Item.Param0;
        SetText(p.Label, label);
        SetText(p.Unit.Name, label);
    }
}

// Holds the keys of all the items SetDefaults adds, in the same order, closed by a 0.
constexpr int16_t kSettingsOrder[] = {DiamPeak,   DiamPower, DSigmaWidth, DSigmaDiam, DiamDiverg,
                                      DiamKnife,  DiamSlit,  DiamAspect,  0};

}  // namespace

const CalcFamily kDiametersFamily = {
    .Name = "Diameters",
    .Category = 3,
    .SetDefaults = SetDefaults,
    .Compute = calcDiameterGroups,
    .Relabel = Relabel,
    .ProfileResult = nullptr,
    .AddGroupStats = nullptr,
    .SetTakesFluence = true,
    .SettingsOrder = kSettingsOrder,
};

}  // namespace kscalc
