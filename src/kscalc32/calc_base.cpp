// Group 1 "Base": centroid, peak location and peak value of the region of
// interest, its levels, and the completion of a power calibration.
#include <cmath>
#include <initializer_list>

#include "kscalc32/calc_families.h"
#include "kscalc32/calc_results.h"
#include "kscalc32/calc_stats.h"
#include "kscalc32/groups/catalogue_defaults.h"
#include "kscalc32_keys.h"

namespace kscalc {
namespace {

using CalcKeys::BaseGroup;
using CalcKeys::Centroid;
using CalcKeys::PeakLocation;
using CalcKeys::PeakValue;

// Runs on a freshly cleared FamilyState. BaseCompute picks items by fixed index, so the low bytes
// of the PeakLocation, Centroid and PeakValue keys must stay 1, 2 and 3.
void BaseDefaults(FamilyState& f, const WorkBuffers&) {
    SetCategory(f, 1, 1);
    // FindGroup searches only the first GroupCount slots; left at 0, every group and item command
    // would miss this group.
    f.GroupCount = 1;
    GroupSlot& g = f.Groups[0];
    SetGroup(g, BaseGroup, 3, 0, "Base", StatsPolicy::AllItems);
    // A position is tested by its distance from the pass/fail centre.
    LimitSpec distance = Range(0, 1000.0f, kLargest);
    distance.Kind = ResultPosition;
    for (const int16_t key : {PeakLocation, Centroid}) {
        const bool peak = key == PeakLocation;
        SetItem(g, 1, {.Key = key, .Section = peak ? "PeakLocation" : "Centroid",
                       .Name = peak ? "Peak (X,Y)R" : "Centroid (X,Y)R", .Kind = ResultPosition, .CalcOn = 1, .Iso = 1,
                       .Format = "(X,Y)R", .Unit = {202, "", 5, 1, 1000.0f}, .Limits = distance});
        SlotOf(f, key).Item.PFCenterX = SlotOf(f, key).Item.PFCenterY = 1785.0f;
    }
    // The unit factor maps full scale to 100: a raw peak of 65535 gives 100 %, 13107 gives 20 %.
    SetItem(g, 1, {.Key = PeakValue, .Section = "PeakValue", .Name = "Peak % Resp.", .Kind = ResultScalar, .CalcOn = 1,
                   .Iso = 0, .Format = "ddd.d", .Unit = {99, "%", 5, 1, 100.0f / 65535.0f},
                   .Limits = Range(166.0f, 252.0f, 65535.0f)});
    SlotOf(f, PeakValue).Item.PFOn = 1;
}

// Answers CalcOk even for an empty region. The statistics call comes first because the code after
// it reads the figures kept in the image record.
int16_t BaseCompute(const CalcContext& ctx, FamilyState& f, int16_t groupKey) {
    if (groupKey != BaseGroup) return CalcUnknownGroup;
    ImageRecord& image = *ctx.Image;
    GroupSlot& g = f.Groups[0];
    // These are references into the catalogue, so what is written here is what calcGetResult later
    // copies out.
    CalcResultPosition& peakAt = g.Items[0].Result.Position;
    CalcResultPosition& centroid = g.Items[1].Result.Position;
    CalcResultScalar& peakValue = g.Items[2].Result.Scalar;

    // An empty region writes nothing: the results keep their last values.
    if (calcImageStatistics(image, *ctx.Work)) {
        centroid.X = image.CentroidX;
        centroid.Y = image.CentroidY;
        centroid.R = calcDistanceFromReference(image.CentroidX, image.CentroidY, image.RefPoint);
        peakAt.X = image.PeakX;
        peakAt.Y = image.PeakY;
        peakAt.R = calcDistanceFromReference(image.PeakX, image.PeakY, image.RefPoint);
        peakValue.Raw = float(image.PeakValue);
    }
    // Formatting is outside the branch, so values kept from an earlier image still follow the
    // current item settings and reference point.
    calcFormatPosition(g.Items[0].Item, image.RefPoint, peakAt);
    calcFormatPosition(g.Items[1].Item, image.RefPoint, centroid);
    calcFormatScalar(g.Items[2].Item, peakValue);
    calcImageLevels(image);

    // Power calibration: the entered power over the counts of this image.
    if (image.Recalibrate) {
        if (image.TotalCounts == 0) {
            // With no counts to divide by, the factor falls back to 1 and Recalibrate stays set,
            // so a later image can complete the calibration.
            image.PowerPerCount = 1.0f;
        } else {
            // For example, a PowerCal of 5 over 2,000,000 counts gives 0.0000025 per count.
            image.PowerPerCount = image.PowerCal / image.TotalCounts;
            image.Recalibrate = 0;
        }
    }
    return CalcOk;
}

// Loading and saving both walk this list up to the closing 0, with the centroid ahead of the peak
// unlike the item order.
constexpr int16_t kBaseSettingsOrder[] = {Centroid, PeakLocation, PeakValue, 0};

}  // namespace

// With no AddGroupStats hook, calcGroupStats applies the AllItems policy from BaseDefaults; the
// false keeps an item set from changing the fluence fields.
const CalcFamily kBaseFamily = {
    "Base",
    1,
    BaseDefaults,
    BaseCompute,
    nullptr,
    nullptr,
    nullptr,
    false,
    kBaseSettingsOrder,
};

}  // namespace kscalc
