/*
 * Derives total power, effective area and peak density from the counts in the context and stores
 * them in the power family's item slots. SetDefaults lays the slots out under their keys, and
 * Compute and Relabel find them again by those keys, so the defaults have to be in place first.
 * The family table at the end exposes these functions to the rest of the program.
 */
#include "kscalc32/groups/power.h"

#include "kscalc32/groups/catalogue_defaults.h"
#include "kscalc32_keys.h"

namespace kscalc {

PowerFigures calcPowerFigures(const CalcContext& ctx) {
    PowerFigures f;
    f.RelativePower = ctx.Total * ctx.Image->PowerPerCount;
    f.PeakPowerDensity = float(ctx.PeakValue);
    // A total of 1000 with a peak of 50 on 2 by 3 pixels gives 20 x 6 = 120. The division runs in
    // double and is skipped for a peak of 0.
    f.EffectiveArea = ctx.PeakValue == 0 ? float(kInvalidValue)
                                         : float(double(ctx.Total) / double(ctx.PeakValue) * double(ctx.PixelWidth) *
                                                 double(ctx.PixelHeight));
    return f;
}

namespace {

using CalcKeys::EffectiveArea;
using CalcKeys::PeakPwrDensity;
using CalcKeys::PowerGroup;
using CalcKeys::RelativePower;

void SetDefaults(FamilyState& f, const WorkBuffers&) {
    SetCategory(f, 2, 2);  // group 3 has no family
    f.GroupCount = 1;
    GroupSlot& g = f.Groups[0];
    SetGroup(g, PowerGroup, 3, 0, "Power", StatsPolicy::EachItemOn);
    SetItem(g, 2, {.Key = RelativePower, .Section = "RelativePower", .Name = "Total Rel. Power ", .CalcOn = 1,
                   .Iso = 1, .Unit = {302, "", 9, 3, 1}, .Limits = Range(1, 5, kLargest)});
    SetItem(g, 2, {.Key = EffectiveArea, .Section = "EffectiveArea", .Name = "Eff. Area", .CalcOn = 0, .Iso = 0,
                   .Unit = {602, "", 9, 3, 0.001f}, .Limits = Range(0, 5, kLargest)});
    SetItem(g, 2, {.Key = PeakPwrDensity, .Section = "PeakPwrDensity", .Name = "Pk Pwr Density", .CalcOn = 0,
                   .Iso = 1, .Unit = {403, "", 9, 3, 100000}, .Limits = Range(0, 1e-05f, kLargest)});
}

// A foreign group key is turned away before any slot is touched.
int16_t Compute(const CalcContext& ctx, FamilyState& f, int16_t groupKey) {
    if (groupKey != PowerGroup) return CalcUnknownGroup;
    const PowerFigures figures = calcPowerFigures(ctx);
    // An item that is switched off keeps whatever its slot held before, although its figure is
    // computed anyway.
    const auto put = [&](int16_t key, float raw) {
        if (ItemSlot& s = SlotOf(f, key); IsOn(s)) SetScalar(s, raw);
    };
    put(RelativePower, figures.RelativePower);
    put(PeakPwrDensity, figures.PeakPowerDensity);
    put(EffectiveArea, figures.EffectiveArea);
    return CalcOk;
}

// Changes only the displayed names; the keys stay, so lookups work in either mode.
void Relabel(FamilyState& f, bool powerMode) {
    SetText(SlotOf(f, RelativePower).Item.Name, powerMode ? "Total Rel. Power " : "Total Rel. Energy");
    SetText(SlotOf(f, PeakPwrDensity).Item.Name, powerMode ? "Pk Pwr Density" : "Fluence");
}

constexpr int16_t kSettingsOrder[] = {RelativePower, PeakPwrDensity, EffectiveArea, 0};

}  // namespace

const CalcFamily kPowerFamily = {
    .Name = "Power",
    .Category = 2,
    .SetDefaults = SetDefaults,
    .Compute = Compute,
    .Relabel = Relabel,
    .ProfileResult = nullptr,
    .AddGroupStats = nullptr,
    .SetTakesFluence = false,
    .SettingsOrder = kSettingsOrder,
};

}  // namespace kscalc
