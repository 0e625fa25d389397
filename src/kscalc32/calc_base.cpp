// Group 1 "Base": centroid, peak location and peak value of the region of
// interest, its levels, and the completion of a power calibration.
#include <cmath>

#include "calc_families.h"
#include "calc_results.h"
#include "calc_stats.h"

namespace kscalc {
namespace {

constexpr int16_t kBaseGroup = 256;
constexpr int16_t kPeakLocation = 257;
constexpr int16_t kCentroid = 258;
constexpr int16_t kPeakValue = 259;
constexpr float kLargestSingle = 3.4028235e38f;

void SetUnit(UnitRecord& u, const char* name, int16_t id, int16_t digits, int16_t decimals, float fx, float fy) {
    SetText(u.Name, name);
    u.UnitId = id;
    u.Digits = digits;
    u.Decimals = decimals;
    u.FactorX = fx;
    u.FactorY = fy;
}

// The settings shared by the three items of the group.
void SetItem(ItemSlot& s, int16_t key, const char* section, const char* name, int16_t iso, int16_t kind,
             const char* format) {
    CalcItem& it = s.Item;
    it = CalcItem{};
    it.Category = 1;
    it.Key = key;
    it.Shown = 1;
    it.CalcOn = 1;
    it.Iso = iso;
    it.ResultKind = kind;
    it.FluenceOn = 0;
    SetText(it.Name, name);
    SetText(it.Format, format);
    it.PFKind = kind;
    SetText(it.PFLabel[0], "Range");
    s.Section = section;
}

void BaseDefaults(FamilyState& f, const WorkBuffers&) {
    f.Category.Id = 1;
    f.Category.GroupCount = 1;
    f.GroupCount = 1;
    GroupSlot& g = f.Groups[0];
    g.Group.Key = kBaseGroup;
    g.Group.ItemCount = 3;
    g.Group.Active = 1;
    g.Group.ShowGroupName = 0;
    SetText(g.Group.Name, "Base");
    g.Stats = StatsPolicy::AllItems;

    for (int i = 0; i < 2; ++i) {
        ItemSlot& s = g.Items[i];
        const bool peak = i == 0;
        SetItem(s, peak ? kPeakLocation : kCentroid, peak ? "PeakLocation" : "Centroid",
                peak ? "Peak (X,Y)R" : "Centroid (X,Y)R", 1, ResultPosition, "(X,Y)R");
        SetUnit(s.Item.Unit, "", 202, 5, 1, 1000.0f, 1000.0f);
        s.Item.PFOn = 0;
        s.Item.PFMin[0] = 0;
        s.Item.PFMax[0] = 1000.0f;
        s.Item.PFCenterX = s.Item.PFCenterY = 1785.0f;
        s.Item.PFLow[0] = 0;
        s.Item.PFHigh[0] = kLargestSingle;
    }
    ItemSlot& v = g.Items[2];
    SetItem(v, kPeakValue, "PeakValue", "Peak % Resp.", 0, ResultScalar, "ddd.d");
    SetUnit(v.Item.Unit, "%", 99, 5, 1, 100.0f / 65535.0f, 100.0f / 65535.0f);
    v.Item.PFOn = 1;
    v.Item.PFMin[0] = 166.0f;
    v.Item.PFMax[0] = 252.0f;
    v.Item.PFLow[0] = 0;
    v.Item.PFHigh[0] = 65535.0f;
}

int16_t BaseCompute(const CalcContext& ctx, FamilyState& f, int16_t groupKey) {
    if (groupKey != kBaseGroup) return CalcUnknownGroup;
    ImageRecord& image = *ctx.Image;
    GroupSlot& g = f.Groups[0];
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
    calcFormatPosition(g.Items[0].Item, image.RefPoint, peakAt);
    calcFormatPosition(g.Items[1].Item, image.RefPoint, centroid);
    calcFormatScalar(g.Items[2].Item, peakValue);
    calcImageLevels(image);

    // Power calibration: the entered power over the counts of this image.
    if (image.Recalibrate) {
        if (image.TotalCounts == 0) {
            image.PowerPerCount = 1.0f;
        } else {
            image.PowerPerCount = image.PowerCal / image.TotalCounts;
            image.Recalibrate = 0;
        }
    }
    return CalcOk;
}

constexpr int16_t kBaseSettingsOrder[] = {kCentroid, kPeakLocation, kPeakValue, 0};

}  // namespace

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
