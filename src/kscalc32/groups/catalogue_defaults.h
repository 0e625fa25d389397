// What every family shares: builders for its default catalogue records (one
// table row per item, turned into the CalcItem the command set serves), the
// lookup of its groups and items, and the storing of computed raw values
// into an item's result with its formatting.
#pragma once

#include <cfloat>
#include <cstring>

#include "kscalc32/calc_context.h"
#include "kscalc32/calc_results.h"

namespace kscalc {

constexpr float kLargest = FLT_MAX;  // 3.4028235e38, the open upper bound of a limit

struct UnitSpec {
    int16_t Id = 0;
    const char* Name = "";
    int16_t Digits = 0, Decimals = 0;
    float Factor = 1;  // FactorX = FactorY
};

struct ParamSpec {
    const char* Label = nullptr;  // nullptr: the block is not in use
    float Value = 0, Min = 0, Max = 0;
    UnitSpec Unit{};
    bool InUse = true;
};

// Pass/fail defaults of values 0..2 (as many as the result kind has).
struct LimitSpec {
    int16_t Kind = 1;  // PFKind
    float Min[3] = {0, 0, 0};
    float Max[3] = {0, 0, 0};
    float Low[3] = {0, 0, 0};
    float High[3] = {0, 0, 0};
    const char* Label[3] = {"", "", ""};
};

// The same limits for each of `values` values (PFKind = values), accepted
// from 0 up to `high`, with their row labels.
inline LimitSpec Limits(int values, float min, float max, float high, const char* label0, const char* label1 = "",
                        const char* label2 = "") {
    LimitSpec l;
    l.Kind = int16_t(values);
    for (int i = 0; i < values && i < 3; ++i) {
        l.Min[i] = min;
        l.Max[i] = max;
        l.High[i] = high;
    }
    l.Label[0] = label0;
    l.Label[1] = label1;
    l.Label[2] = label2;
    return l;
}

// A scalar's limits in the one row labelled "Range".
inline LimitSpec Range(float min, float max, float high) { return Limits(1, min, max, high, "Range"); }

struct ItemSpec {
    int16_t Key = 0;
    const char* Section = nullptr;  // nullptr: not stored
    const char* Name = "";
    int16_t Kind = 1;  // ResultKind
    int16_t CalcOn = 0;
    int16_t Iso = 1;
    int16_t Shown = 1;
    const char* Format = "ddd.ddd";
    UnitSpec Unit{};
    ParamSpec Param{};  // Label nullptr: no parameter
    LimitSpec Limits{};
};

inline void SetUnit(UnitRecord& u, const UnitSpec& s) {
    u = UnitRecord{};
    SetText(u.Name, s.Name);
    u.UnitId = s.Id;
    u.Digits = s.Digits;
    u.Decimals = s.Decimals;
    u.FactorX = u.FactorY = s.Factor;
}

inline void SetParam(CalcParam& p, const ParamSpec& s) {
    p = CalcParam{};
    if (!s.Label) return;
    p.InUse = s.InUse ? 1 : 0;
    SetText(p.Label, s.Label);
    p.Value = s.Value;
    p.Min = s.Min;
    p.Max = s.Max;
    SetUnit(p.Unit, s.Unit);
}

inline void SetGroup(GroupSlot& g, int16_t key, int16_t items, int16_t showGroupName, const char* name,
                     StatsPolicy stats, const char* section = nullptr) {
    g.Group = CalcGroup{};
    g.Group.Key = key;
    g.Group.ItemCount = items;
    g.Group.Active = 1;
    g.Group.ShowGroupName = showGroupName;
    SetText(g.Group.Name, name);
    g.Section = section;
    g.Stats = stats;
}

// Item number (key & 0xFF) of the group takes the row.
inline void SetItem(GroupSlot& g, int16_t category, const ItemSpec& s) {
    ItemSlot& slot = g.Items[(s.Key & 0xFF) - 1];
    CalcItem& it = slot.Item;
    it = CalcItem{};
    it.Category = category;
    it.Key = s.Key;
    it.Shown = s.Shown;
    it.CalcOn = s.CalcOn;
    it.Iso = s.Iso;
    it.ResultKind = s.Kind;
    SetText(it.Name, s.Name);
    SetText(it.Format, s.Format);
    SetUnit(it.Unit, s.Unit);
    SetParam(it.Param0, s.Param);
    it.PFKind = s.Limits.Kind;
    for (int i = 0; i < 3; ++i) {
        it.PFMin[i] = s.Limits.Min[i];
        it.PFMax[i] = s.Limits.Max[i];
        it.PFLow[i] = s.Limits.Low[i];
        it.PFHigh[i] = s.Limits.High[i];
        SetText(it.PFLabel[i], s.Limits.Label[i]);
    }
    slot.Section = s.Section;
}

inline void SetCategory(FamilyState& f, int16_t id, int16_t groupCount) {
    f.Category = CalcCategory{};
    f.Category.Id = id;
    f.Category.GroupCount = groupCount;
}

// The group of a family with the key, or nullptr.
inline GroupSlot* GroupOf(FamilyState& f, int16_t groupKey) {
    for (int g = 0; g < f.GroupCount; ++g)
        if (f.Groups[g].Group.Key == groupKey) return &f.Groups[g];
    return nullptr;
}

// The item slot of a key inside a family (the key must be one of its items).
inline ItemSlot& SlotOf(FamilyState& f, int16_t itemKey) {
    return GroupOf(f, int16_t(itemKey & 0xFF00))->Items[(itemKey & 0xFF) - 1];
}

inline bool IsOn(const ItemSlot& s) { return s.Item.CalcOn != 0; }

// Raw values of a computation into the item's result, formatted and tested.
inline void SetScalar(ItemSlot& s, float raw) {
    s.Result.Scalar.Raw = raw;
    calcFormatScalar(s.Item, s.Result.Scalar);
}

inline void SetPair(ItemSlot& s, float raw0, float raw1) {
    s.Result.Pair.Raw[0] = raw0;
    s.Result.Pair.Raw[1] = raw1;
    calcFormatPair(s.Item, s.Result.Pair);
}

inline void SetTriple(ItemSlot& s, float raw0, float raw1, float raw2) {
    s.Result.Triple.Raw[0] = raw0;
    s.Result.Triple.Raw[1] = raw1;
    s.Result.Triple.Raw[2] = raw2;
    calcFormatTriple(s.Item, s.Result.Triple);
}

}  // namespace kscalc
