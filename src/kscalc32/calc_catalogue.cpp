// The catalogue of every family, the record commands, the result and
// statistics commands and the settings sections of items and groups.
#include <algorithm>
#include <cstring>

#include "kscalc32/calc_families.h"
#include "kscalc32/calc_library.h"
#include "kscalc32/calc_results.h"
#include "kscalc32/calc_text.h"
#include "profile.h"

namespace kscalc {
namespace {

FamilyState gFamilies[kFamilyCount];

// A key routed to its family: Family is null when no built family serves it.
struct Route {
    int Slot = kNoFamily;
    const CalcFamily* Family = nullptr;
    FamilyState* State = nullptr;
    bool EmptyGroup() const { return Slot == kEmptyGroup; }
};

Route RouteKey(int16_t key) {
    Route r;
    r.Slot = FamilySlotOfGroup(int16_t(key) >> 8);
    r.Family = RegisteredFamily(r.Slot);
    if (r.Family) r.State = &gFamilies[r.Slot];
    return r;
}

GroupSlot* FindGroup(FamilyState& f, int16_t groupKey) {
    for (int g = 0; g < f.GroupCount; ++g)
        if (f.Groups[g].Group.Key == groupKey) return &f.Groups[g];
    return nullptr;
}

ItemSlot* FindItemIn(FamilyState& f, int16_t itemKey) {
    GroupSlot* g = FindGroup(f, int16_t(itemKey & ~0xFF));
    const int item = itemKey & 0xFF;
    if (!g || item < 1 || item > g->ItemCount() || item > kMaxItemsPerGroup) return nullptr;
    return &g->Items[item - 1];
}

bool KnownAction(int action) { return action == gnCONFIG_GET || action == gnCONFIG_SET || action == gnCONFIG_QUERY; }

// Resolves an item command to its slot or to the status it answers:
// 0 for group 3, 3 for a group no built family serves, 2 for an item the
// group lacks.
struct ItemLookup {
    ItemSlot* Slot = nullptr;
    const Route* Via = nullptr;
    int16_t Status = CalcOk;
};

ItemLookup LookupItem(const Route& r, int16_t itemKey) {
    ItemLookup l;
    l.Via = &r;
    if (r.EmptyGroup()) return l;
    if (!r.Family) {
        l.Status = CalcUnknownGroup;
        return l;
    }
    if (!FindGroup(*r.State, int16_t(itemKey & ~0xFF))) {
        // Group 14 reaches the uniformity family, which has no such group:
        // its items are unknown items there.
        l.Status = CalcUnknownItem;
        return l;
    }
    l.Slot = FindItemIn(*r.State, itemKey);
    if (!l.Slot) l.Status = CalcUnknownItem;
    return l;
}

// Copies the raw fields of a caller's record into a result of the same kind.
void TakeRawValues(CalcResult& result, const CalcResult& from) {
    switch (result.Kind) {
    case ResultScalar: result.Scalar.Raw = from.Scalar.Raw; break;
    case ResultPair: std::memcpy(result.Pair.Raw, from.Pair.Raw, sizeof result.Pair.Raw); break;
    case ResultTriple: std::memcpy(result.Triple.Raw, from.Triple.Raw, sizeof result.Triple.Raw); break;
    case ResultPosition:
        result.Position.X = from.Position.X;
        result.Position.Y = from.Position.Y;
        result.Position.R = from.Position.R;
        break;
    default: break;
    }
}

// Result kinds (1-4) that occur among a family's items.
bool FamilyUsesKind(const FamilyState& f, int kind) {
    for (int g = 0; g < f.GroupCount; ++g)
        for (int i = 0; i < f.Groups[g].ItemCount() && i < kMaxItemsPerGroup; ++i)
            if (f.Groups[g].Items[i].Item.ResultKind == kind) return true;
    return false;
}

void SetFamilyDefaults(int slot, const WorkBuffers& work) {
    FamilyState& f = gFamilies[slot];
    f = FamilyState{};
    const CalcFamily* family = RegisteredFamily(slot);
    if (!family) return;
    family->SetDefaults(f, work);
    for (int g = 0; g < f.GroupCount; ++g) {
        GroupSlot& group = f.Groups[g];
        for (int i = 0; i < group.ItemCount() && i < kMaxItemsPerGroup; ++i) {
            ItemSlot& s = group.Items[i];
            s.Item.Reserved0 = -1;
            s.Item.Result = uint32_t(uint16_t(s.Item.Key));
            s.Result = CalcResult{};
            s.Result.Kind = s.Item.ResultKind;
        }
    }
}

// Visits the settings sections of a family in its order.
template <typename GroupFn, typename ItemFn>
void ForEachSection(int slot, GroupFn onGroup, ItemFn onItem) {
    const CalcFamily* family = RegisteredFamily(slot);
    if (!family) return;
    FamilyState& f = gFamilies[slot];
    if (family->SettingsOrder) {
        for (const int16_t* k = family->SettingsOrder; *k; ++k) {
            if ((*k & 0xFF) == 0) {
                if (GroupSlot* g = FindGroup(f, *k); g && g->Section) onGroup(g->Section, g->Group);
            } else if (ItemSlot* s = FindItemIn(f, *k); s && s->Section) {
                onItem(s->Section, s->Item);
            }
        }
        return;
    }
    for (int g = 0; g < f.GroupCount; ++g) {
        GroupSlot& group = f.Groups[g];
        if (group.Section) onGroup(group.Section, group.Group);
        for (int i = 0; i < group.ItemCount() && i < kMaxItemsPerGroup; ++i)
            if (group.Items[i].Section) onItem(group.Items[i].Section, group.Items[i].Item);
    }
}

// ---- settings text

// A default no settings file holds, so that a missing key is told apart
// from an empty one and keeps the value in memory exactly.
constexpr const char* kMissing = "\x01";
constexpr size_t kValueBuffer = 50;

bool ReadKey(const std::string& path, const char* section, const char* key, char (&buf)[kValueBuffer]) {
    profile::GetString(path, section, key, kMissing, buf, sizeof buf);
    return std::strcmp(buf, kMissing) != 0;
}

// The keys of an item section in their order, each under its condition;
// reading and writing both go through this one list. Keys visits each as
// Switch ("on"/"off"), Int or Number; the fluence threshold, kept in 64
// bits, goes through Fluence with the whole item.
template <typename Item, typename Keys>
void VisitItemKeys(Item& item, Keys&& keys) {
    keys.Switch("CalcOn", item.CalcOn);
    keys.Int("CalcUnitId", item.Unit.UnitId);
    if (item.Param0.InUse) {
        keys.Number("Param0Value", item.Param0.Value);
        keys.Int("Param0UnitId", item.Param0.Unit.UnitId);
    }
    keys.Switch("PFOn", item.PFOn);
    keys.Switch("FluenceOn", item.FluenceOn);
    keys.Fluence("FluenceVal", item);
    keys.Number("PFCenterX", item.PFCenterX);
    keys.Number("PFCenterY", item.PFCenterY);
    // Limits of values 1 and 2 only where the result has them.
    static const char* const kMin[3] = {"PFMin0", "PFMin1", "PFMin2"};
    static const char* const kMax[3] = {"PFMax0", "PFMax1", "PFMax2"};
    const int values = item.ResultKind == ResultTriple ? 3 : item.ResultKind == ResultPair ? 2 : 1;
    for (int i = 0; i < values; ++i) {
        keys.Number(kMin[i], item.PFMin[i]);
        keys.Number(kMax[i], item.PFMax[i]);
    }
}

// The parameter keys of a group section, for the blocks in use.
template <typename Group, typename Keys>
void VisitGroupKeys(Group& group, Keys&& keys) {
    if (group.Param0.InUse) keys.Number("Param0Value", group.Param0.Value);
    if (group.Param1.InUse) keys.Number("Param1Value", group.Param1.Value);
}

// Reads each key with the value in memory kept when the key is missing.
struct KeyReader {
    const std::string& path;
    const char* section;

    void Switch(const char* key, int16_t& v) const {
        char buf[kValueBuffer];
        if (ReadKey(path, section, key, buf)) v = ParseOnOff(buf) ? 1 : 0;
    }
    void Int(const char* key, int16_t& v) const {
        char buf[kValueBuffer];
        if (ReadKey(path, section, key, buf)) v = int16_t(ParseInt(buf));
    }
    void Number(const char* key, float& v) const {
        char buf[kValueBuffer];
        if (ReadKey(path, section, key, buf)) v = float(ParseNumber(buf));
    }
    // Kept in double precision, read through single precision.
    void Fluence(const char* key, CalcItem& item) const {
        char buf[kValueBuffer];
        if (ReadKey(path, section, key, buf)) item.FluenceVal = float(ParseNumber(buf));
    }
};

// Writes each key: switches as "on"/"off", integers with "%d", numbers with
// "%f" (six decimals, "." whatever the locale).
struct KeyWriter {
    const std::string& path;
    const char* section;

    void Switch(const char* key, int16_t v) const { profile::WriteString(path, section, key, v ? "on" : "off"); }
    void Int(const char* key, int v) const {
        char buf[24];
        FormatInt(v, buf, sizeof buf);
        profile::WriteString(path, section, key, buf);
    }
    void Number(const char* key, double v) const {
        char buf[400];
        FormatFixed(v, 6, buf, sizeof buf);
        profile::WriteString(path, section, key, buf);
    }
    void Fluence(const char* key, const CalcItem& item) const { Number(key, item.FluenceVal); }
};

}  // namespace

// ---------------------------------------------------------------------------

void SetText(char* field, size_t size, const char* text) { CopyBounded(field, size, text ? text : ""); }

ItemSlot* FindItem(int16_t itemKey) {
    const Route r = RouteKey(itemKey);
    return r.Family ? FindItemIn(*r.State, itemKey) : nullptr;
}

FamilyState* calcFamilyState(int slot) { return slot >= 0 && slot < kFamilyCount ? &gFamilies[slot] : nullptr; }

void calcSetAllDefaults() {
    for (int slot = 0; slot < kFamilyCount; ++slot) SetFamilyDefaults(slot, calcWorkBuffers());
}

void calcLoadAllSettings(const std::string& path) {
    for (int slot = 0; slot < kFamilyCount; ++slot)
        ForEachSection(
            slot, [&](const char* section, CalcGroup& g) { calcLoadGroupParams(path, section, g); },
            [&](const char* section, CalcItem& item) { calcLoadItemSettings(path, section, item); });
}

void calcSaveAllSettings(const std::string& path) {
    for (int slot = 0; slot < kFamilyCount; ++slot)
        ForEachSection(
            slot, [&](const char* section, CalcGroup& g) { calcSaveGroupParams(path, section, g); },
            [&](const char* section, CalcItem& item) { calcSaveItemSettings(path, section, item); });
}

void calcRelabelAll(bool powerMode) {
    // Before the first command 1 the families hold no records to rename.
    for (int slot = 0; slot < kFamilyCount; ++slot)
        if (const CalcFamily* f = RegisteredFamily(slot); f && f->Relabel && gFamilies[slot].GroupCount > 0)
            f->Relabel(gFamilies[slot], powerMode);
}

// ---------------------------------------------------------------------------
// Record commands

int16_t calcCategoryConfig(int category, CalcCategory* record) {
    const int slot = FamilySlotOfCategory(category);
    if (!RegisteredFamily(slot)) return CalcUnknownCategory;
    if (!record) return CalcBadAction;
    std::memcpy(record, &gFamilies[slot].Category, sizeof(CalcCategory));
    return CalcOk;
}

int16_t calcGroupConfig(int action, int16_t groupKey, CalcGroup* record) {
    const Route r = RouteKey(groupKey);
    if (r.EmptyGroup()) return CalcOk;
    if (!r.Family) return CalcUnknownGroup;
    if (!KnownAction(action)) return CalcBadAction;
    GroupSlot* g = FindGroup(*r.State, groupKey);
    if (!g) return CalcUnknownGroup;
    if (action == gnCONFIG_QUERY) return CalcOk;
    if (!record) return CalcBadAction;
    if (action == gnCONFIG_GET) {
        std::memcpy(record, &g->Group, sizeof(CalcGroup));
    } else {
        // Only the two parameter blocks are the caller's to set.
        g->Group.Param0 = record->Param0;
        g->Group.Param1 = record->Param1;
    }
    return CalcOk;
}

int16_t calcItemConfig(int action, int16_t itemKey, CalcItem* record) {
    const Route r = RouteKey(itemKey);
    if (r.EmptyGroup()) return CalcOk;
    if (!r.Family) return CalcUnknownGroup;
    if (!KnownAction(action)) return CalcBadAction;
    const ItemLookup l = LookupItem(r, itemKey);
    if (!l.Slot) return l.Status;
    if (action == gnCONFIG_QUERY) return CalcOk;
    if (!record) return CalcBadAction;
    CalcItem& item = l.Slot->Item;
    if (action == gnCONFIG_GET) {
        std::memcpy(record, &item, sizeof(CalcItem));
        return CalcOk;
    }
    // The caller sets CalcOn and the block from the unit to the limit labels
    // (bytes 84-387); in the diameter groups also the fluence threshold.
    item.CalcOn = record->CalcOn;
    constexpr size_t first = offsetof(CalcItem, Unit), end = offsetof(CalcItem, FluenceVal);
    std::memcpy(reinterpret_cast<char*>(&item) + first, reinterpret_cast<const char*>(record) + first, end - first);
    if (r.Family->SetTakesFluence) {
        item.FluenceOn = record->FluenceOn;
        item.FluenceVal = record->FluenceVal;
    }
    return CalcOk;
}

// ---------------------------------------------------------------------------
// Result and statistics commands

int16_t calcGetResult(int16_t itemKey, void* record) {
    const Route r = RouteKey(itemKey);
    const ItemLookup l = LookupItem(r, itemKey);
    if (!l.Slot) return l.Status;
    if (!record) return CalcBadAction;
    if (l.Slot->Item.ResultKind == ResultProfile) {
        const ProfileRecord* p = r.Family->ProfileResult ? r.Family->ProfileResult(*r.State, itemKey) : nullptr;
        if (p) std::memcpy(record, p, sizeof(ProfileRecord));
        return CalcOk;
    }
    std::memcpy(record, &l.Slot->Result, CalcResultSize(l.Slot->Result.Kind));
    return CalcOk;
}

int16_t calcRecalcResult(const ImageRecord* image, int16_t itemKey, CalcResult* record) {
    const Route r = RouteKey(itemKey);
    const ItemLookup l = LookupItem(r, itemKey);
    if (!l.Slot) return l.Status;
    CalcResult& result = l.Slot->Result;
    if (result.Kind < ResultScalar || result.Kind > ResultPosition) return CalcOk;
    if (!record) return CalcBadAction;
    TakeRawValues(result, *record);
    calcFormatResult(l.Slot->Item, image, result);
    std::memcpy(record, &result, CalcResultSize(result.Kind));
    return CalcOk;
}

int16_t calcResetItemStats(int16_t itemKey) {
    const Route r = RouteKey(itemKey);
    const ItemLookup l = LookupItem(r, itemKey);
    if (!l.Slot) return l.Status;
    if (l.Slot->Result.Kind >= ResultScalar && l.Slot->Result.Kind <= ResultPosition) calcResetStats(l.Slot->Result);
    return CalcOk;
}

int16_t calcAddItemStats(int16_t itemKey, CalcResult* record) {
    const Route r = RouteKey(itemKey);
    const ItemLookup l = LookupItem(r, itemKey);
    if (!l.Slot) return l.Status;
    if (!record) return CalcBadAction;
    // A record of a kind the family never uses is ignored; one of another
    // item's kind is refused.
    if (!FamilyUsesKind(*r.State, record->Kind)) return CalcOk;
    CalcResult& result = l.Slot->Result;
    if (result.Kind != record->Kind) return CalcUnknownItem;
    CalcResult work = result;
    TakeRawValues(work, *record);
    calcAccumulateStats(work);
    calcCopyStats(result, work);
    calcCopyStats(*record, work);
    return CalcOk;
}

int16_t calcGroupStats(int16_t groupKey) {
    const Route r = RouteKey(groupKey);
    if (r.EmptyGroup()) return CalcOk;
    if (!r.Family) return CalcUnknownGroup;
    GroupSlot* g = FindGroup(*r.State, groupKey);
    if (!g) return CalcUnknownGroup;
    if (r.Family->AddGroupStats) return r.Family->AddGroupStats(*r.State, *g);
    const int n = std::min<int>(g->ItemCount(), kMaxItemsPerGroup);
    bool anyOn = false;
    for (int i = 0; i < n; ++i) anyOn = anyOn || g->Items[i].Item.CalcOn;
    int16_t status = CalcOk;
    for (int i = 0; i < n; ++i) {
        ItemSlot& s = g->Items[i];
        const bool add = g->Stats == StatsPolicy::AllItems || (g->Stats == StatsPolicy::EachItemOn && s.Item.CalcOn) ||
                         (g->Stats == StatsPolicy::AllIfAnyOn && anyOn);
        if (add && s.Result.Kind >= ResultScalar && s.Result.Kind <= ResultPosition) status = calcAccumulateStats(s.Result);
    }
    return status;
}

// ---------------------------------------------------------------------------
// Settings sections

void calcLoadItemSettings(const std::string& path, const char* section, CalcItem& item) {
    VisitItemKeys(item, KeyReader{path, section});
}

void calcSaveItemSettings(const std::string& path, const char* section, const CalcItem& item) {
    VisitItemKeys(item, KeyWriter{path, section});
}

void calcLoadGroupParams(const std::string& path, const char* section, CalcGroup& group) {
    VisitGroupKeys(group, KeyReader{path, section});
}

void calcSaveGroupParams(const std::string& path, const char* section, const CalcGroup& group) {
    VisitGroupKeys(group, KeyWriter{path, section});
}

}  // namespace kscalc
