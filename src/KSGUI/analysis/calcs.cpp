/*
 * Keeps the program's copy of the calculation catalogue in step with the calculation library and
 * runs the calculations on images. CalcsInit comes first: it sizes the arrays that the other
 * functions walk by index. Unit conversion works on the copy, which is then sent back, so both
 * sides hold the same units. Calls to the library pass through CallCalc with a command, an
 * argument, a key and a record. The two switches gbCalcsOn and gbStatsOn drive the grid, menu and
 * toolbar, and gbStatsOn also decides what the status line shows.
 */
#include "analysis/calcs.h"
#include "analysis/calcs_partial.h"

#include <algorithm>
#include <cmath>

#include "kscalc32_views.h"

#include "analysis/AnalysisLinks.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "core/Units.h"
#include "analysis/StatusBar.h"
#include "core/Globals.h"
#include "core/Trace.h"

namespace calcs {

CalcCatalogueRecord CalcCatalogue;
bool gbCalcsOn = true;
bool gbStatsOn = false;

namespace {

// Not null at any time: SetCalcEntry puts calcHandler back when it is given null, so CallCalc
// needs no check.
CalcEntry gEntry = &calcHandler;

// The ANSI text of a path as the library takes it.
void* PathRecord(const std::string& path) { return const_cast<char*>(path.c_str()); }

// Item number 0 in the key addresses the group itself; its items count from 1.
int16_t GetGroup(int number, CalcGroup& group) {
    return CallCalc(gnCM_GROUP_CONFIG, gnCONFIG_GET, MakeCalcKey(number, 0), &group);
}
int16_t SetGroup(int number, CalcGroup& group) {
    return CallCalc(gnCM_GROUP_CONFIG, gnCONFIG_SET, MakeCalcKey(number, 0), &group);
}
int16_t GetItem(int16_t key, CalcItem& item) { return CallCalc(gnCM_CALC_CONFIG, gnCONFIG_GET, key, &item); }
int16_t SetItem(int16_t key, CalcItem& item) { return CallCalc(gnCM_CALC_CONFIG, gnCONFIG_SET, key, &item); }

void ConvertGroupUnits(CalcGroup& g) {
    ConvertParamUnits(g.Param0.Unit);
    ConvertParamUnits(g.Param1.Unit);
}

void ConvertItemUnits(CalcItem& item) {
    ConvertParamUnits(item.Unit);
    ConvertParamUnits(item.Param0.Unit);
}

// The percent-of-peak diameter keeps its fluence threshold as the number its
// parameter shows.
constexpr int16_t kFluenceItem = 7;
// The number goes through its displayed text and back, so the threshold carries the same rounding
// the operator sees. Callers do this before ConvertItemUnits, while value and unit are still as
// the library delivered them.
void RefreshFluenceValue(CalcItem& item) {
    item.FluenceVal = Globals::Val(Units::FormatValueX(item.Param0.Value, item.Param0.Unit));
}

// Calls f(index, key) for every item slot in catalogue order.
template <typename F>
void ForEachItem(F f) {
    // The index runs on across groups while the item number restarts. With groups of 2 and 3
    // items, indexes 1 and 2 get keys (1,1) and (1,2), and indexes 3 to 5 get (2,1) to (2,3).
    int16_t index = 1;
    for (int g = 1; g <= CalcCatalogue.NumGroups; ++g)
        for (int k = 1; k <= CalcCatalogue.ItemsPerGroup[size_t(g)]; ++k, ++index) f(index, MakeCalcKey(g, k));
}

void SetToolbar(const char* key, int16_t state) { Links::Analysis().SetToolbarButtonState(key, state); }

constexpr int16_t kPressed = 2, kReleased = 3, kEnabled = 4, kDisabled = 5;

std::string WithUnit(const std::string& text, const UnitRecord& unit) {
    return text + " [" + Units::UnitName(unit) + "]";
}

}  // namespace

int16_t CallCalc(int16_t command, intptr_t argument, intptr_t kind, void* record) {
    return gEntry(command, argument, kind, record);
}

void SetCalcEntry(CalcEntry entry) { gEntry = entry ? entry : &calcHandler; }

// The size test matters while CalcsInit is building: NumItems already grows in the group loop,
// before Items is allocated.
CalcItem* CalcCatalogueRecord::Item(int index) {
    return index >= 1 && index <= NumItems && size_t(index) < Items.size() ? &Items[size_t(index)] : nullptr;
}

CalcGroup* CalcCatalogueRecord::Group(int number) {
    return number >= 1 && number <= NumGroups && size_t(number) < Groups.size() ? &Groups[size_t(number)] : nullptr;
}

// With groups of 3 and 4 items, group 3 starts at 1 + 3 + 4 = 8. A number past the last group
// gives the index just after the last item.
int CalcCatalogueRecord::FirstIndexOfGroup(int number) const {
    int index = 1;
    for (int g = 1; g < number && g <= NumGroups; ++g) index += ItemsPerGroup[size_t(g)];
    return index;
}

std::string ItemName(const CalcItem& item) { return Globals::BytesToText(item.Name, sizeof item.Name); }

std::string GroupName(const CalcGroup& group) { return Globals::BytesToText(group.Name, sizeof group.Name); }

int16_t CalcsInit(const std::string& path) {
    View::DebugTrace("   CalcsInit()");
    CalcCatalogueRecord& c = CalcCatalogue;
    // Starting from an empty record is needed because NumGroups and NumItems are summed up below;
    // a second call would otherwise add to the old totals.
    c = CalcCatalogueRecord{};
    int16_t status = CallCalc(gnCM_INIT, 0, 0, PathRecord(path));
    status = CallCalc(gnCM_SET_MODE, Links::Analysis().CaptureResolution(), 0, &c.NumCategories);
    // The count becomes a vector size below, so a negative one must be cut to 0 first.
    if (c.NumCategories < 0) c.NumCategories = 0;

    c.GroupsPerCategory.assign(size_t(c.NumCategories) + 1, 0);
    for (int i = 1; i <= c.NumCategories; ++i) {
        CalcCategory category{};
        status = CallCalc(gnCM_CATEGORY_CONFIG, 0, i, &category);
        // A category that can't be read keeps the count 0 and adds no groups to the total.
        if (status == CalcOk) {
            c.GroupsPerCategory[size_t(i)] = category.GroupCount;
            c.NumGroups = int16_t(c.NumGroups + category.GroupCount);
        }
    }

    c.Groups.assign(size_t(c.NumGroups) + 1, CalcGroup{});
    c.ItemsPerGroup.assign(size_t(c.NumGroups) + 1, 0);
    for (int i = 1; i <= c.NumGroups; ++i) {
        CalcGroup& g = c.Groups[size_t(i)];
        status = GetGroup(i, g);
        // A group that can't be read keeps its number but has no items, so the indexes of later
        // groups close up over it.
        if (status == CalcOk) {
            c.ItemsPerGroup[size_t(i)] = g.ItemCount;
            c.NumItems = int16_t(c.NumItems + g.ItemCount);
        }
        ConvertGroupUnits(g);
    }

    c.Items.assign(size_t(c.NumItems) + 1, CalcItem{});
    ForEachItem([&](int16_t index, int16_t key) {
        CalcItem& item = c.Items[size_t(index)];
        item.Result = 0;
        status = GetItem(key, item);
        // The threshold is taken here whether or not FluenceOn is set; ReloadCalcCatalogue does it
        // only when FluenceOn is 1.
        if (index == kFluenceItem) RefreshFluenceValue(item);
        ConvertItemUnits(item);
        status = SetItem(key, item);
    });
    return status;
}

// The reload must follow the file call, since the program's copy still holds the settings from
// before it.
void LoadCalcSettings(const std::string& path) {
    CallCalc(gnCM_SETTINGS_FILE, gnCONFIG_GET, 0, PathRecord(path));
    ReloadCalcCatalogue();
}

int16_t SaveCalcSettings(const std::string& path) {
    return CallCalc(gnCM_SETTINGS_FILE, gnCONFIG_SET, 0, PathRecord(path));
}

int16_t RunCalculations(int16_t groupKey, bool tracking, ImageRecord* image) {
    if (!image) return CalcBadAction;
    // The flag is remembered because a run may clear it; comparing it afterwards shows whether a
    // requested calibration was carried out.
    const Bool16 recalibrate = image->Recalibrate;
    int16_t status = CalcOk;
    auto run = [&](int16_t key) {
        if (tracking) {
            status = CallCalc(gnCM_GROUP_CALC, 0, key, image);
        } else {
            // A fixed run must not see the calibration request. It is hidden for the call and then
            // put back, so it stays pending for a later tracking run.
            image->Recalibrate = kFalse16;
            status = CallCalc(gnCM_GROUP_CALC_FIXED, 0, key, image);
            image->Recalibrate = recalibrate;
        }
    };
    if (groupKey != 0) {
        run(groupKey);
    } else {
        for (int g = 1; g <= CalcCatalogue.NumGroups; ++g) run(MakeCalcKey(g, 0));
    }
    // Only a tracking run can meet this condition, because the fixed branch restores the flag
    // after each call.
    if (FromBool16(recalibrate) && !FromBool16(image->Recalibrate)) {
        // The library completed a power calibration: keep it and show every
        // value in the new power units.
        Links::Analysis().SavePowerSettings(Links::Analysis().MainIniPath());
        Links::Analysis().UpdateConversionFactors();
        // Comes last, so that the unit records are refreshed after the conversion factors have
        // changed.
        ApplyCalcCatalogue();
    }
    return status;
}

bool UsesCalcLibrary() { return gEntry == &calcHandler; }

// With moved equal to 0 no group runs and lastStatus comes back unchanged.
int16_t RunCalculationsReading(uint32_t moved, ImageRecord* image, int16_t lastStatus) {
    if (!image) return CalcBadAction;
    if (moved & (CalcReadsCrosshair | CalcReadsCrosshairAngle)) CallCalc(gnCM_PREPARE_PROFILES, 0, 0, image);
    int16_t status = lastStatus;
    for (int g = 1; g <= CalcCatalogue.NumGroups; ++g) {
        const int16_t key = MakeCalcKey(g, 0);
        const bool last = g == CalcCatalogue.NumGroups;
        // A group runs when its mask shares at least one bit with moved. If the last group is
        // skipped here, status stays lastStatus, even when earlier groups ran.
        if (!(calcGroupViewObjects(key) & moved)) continue;
        const Bool16 recalibrate = image->Recalibrate;
        // The calibration request is held back as in RunCalculations, so no power settings need
        // saving afterwards.
        image->Recalibrate = kFalse16;
        const int16_t s = CallCalc(gnCM_GROUP_CALC_FIXED, 0, key, image);
        image->Recalibrate = recalibrate;
        if (last) status = s;
    }
    return status;
}

// The arrays keep the sizes CalcsInit gave them; only their contents are fetched again.
void ReloadCalcCatalogue() {
    CalcCatalogueRecord& c = CalcCatalogue;
    for (int g = 1; g <= c.NumGroups; ++g) {
        GetGroup(g, c.Groups[size_t(g)]);
        ConvertGroupUnits(c.Groups[size_t(g)]);
        SetGroup(g, c.Groups[size_t(g)]);
    }
    ForEachItem([&](int16_t index, int16_t key) {
        CalcItem& item = c.Items[size_t(index)];
        GetItem(key, item);
        if (index == kFluenceItem && item.FluenceOn == 1) RefreshFluenceValue(item);
        ConvertItemUnits(item);
        SetItem(key, item);
    });
}

// Unlike ReloadCalcCatalogue, this fetches nothing first, so changes made in the program's copy
// are kept and reach the library.
void ApplyCalcCatalogue() {
    CalcCatalogueRecord& c = CalcCatalogue;
    for (int g = 1; g <= c.NumGroups; ++g) {
        ConvertGroupUnits(c.Groups[size_t(g)]);
        SetGroup(g, c.Groups[size_t(g)]);
    }
    ForEachItem([&](int16_t index, int16_t key) {
        CalcItem& item = c.Items[size_t(index)];
        ConvertItemUnits(item);
        SetItem(key, item);
    });
}

// A unit that is neither a selected nor a table unit is left as it is.
void ConvertParamUnits(UnitRecord& unit) {
    switch (Units::ClassifyUnitId(unit.UnitId)) {
        case Units::SelectedUnit: {
            // Keeps following the operator's choice for the category.
            const int16_t category = unit.UnitId;
            Units::GetGlobalUnit(category, unit);
            // The category goes back into UnitId because filling the record may replace it.
            // Without it, the next conversion would no longer recognise the unit as following the
            // operator's choice.
            unit.UnitId = category;
            break;
        }
        case Units::TableUnit: unit = Units::GetUnitRecord(unit.UnitId); break;
        default: break;
    }
}

int16_t CalcIndexFromKey(int16_t key) {
    const CalcCatalogueRecord& c = CalcCatalogue;
    // The high byte of the key is the group, so key 0x0203 belongs to group 2. With groups of 3
    // and 4 items, only indexes 4 to 7 are searched. The unsigned cast keeps a negative key from
    // spreading its sign bit.
    const int group = (uint16_t(key) >> 8) & 0xFF;
    if (group < 1 || group > c.NumGroups) return 1;
    int index = c.FirstIndexOfGroup(group);
    const int end = index + c.ItemsPerGroup[size_t(group)];
    for (; index < end && index <= c.NumItems; ++index)
        if (c.Items[size_t(index)].Key == key) return int16_t(index);
    // Index 1 is also a valid result, so callers can't tell an unknown key from the first item.
    return 1;
}

bool IsCalcOn(int16_t index) {
    const CalcItem* item = CalcCatalogue.Item(index);
    return item && item->CalcOn != 0;
}

std::string GetCalcLabel(int16_t index) {
    const CalcItem* item = CalcCatalogue.Item(index);
    if (!item) return {};
    const CalcGroup* group = CalcCatalogue.Group((uint16_t(item->Key) >> 8) & 0xFF);
    std::string label = group && group->ShowGroupName ? GroupName(*group) : std::string();
    // A hidden item is labelled by its group name alone, which is empty when the group name isn't
    // shown either.
    if (!item->Shown) return label;
    return label.empty() ? ItemName(*item) : label + ":" + ItemName(*item);
}

void SetCalcOn(int16_t& index, int16_t group, bool on) {
    CalcCatalogueRecord& c = CalcCatalogue;
    if (CalcItem* item = c.Item(index)) item->CalcOn = ToBool16(on);
    // With an invalid group the item is still switched, but index and the hidden items stay as
    // they were.
    if (group < 1 || group > c.NumGroups) return;
    const int first = c.FirstIndexOfGroup(group);
    const int end = std::min<int>(first + c.ItemsPerGroup[size_t(group)], c.NumItems + 1);
    // The shown items are all read before a hidden one is set, and after the requested switch, so
    // the result reflects the new state.
    bool anyShownOn = false;
    for (int i = first; i < end; ++i) {
        const CalcItem& item = c.Items[size_t(i)];
        anyShownOn = anyShownOn || (item.Shown && item.CalcOn);
    }
    // The caller's index is the loop counter. For a group starting at 4 with 3 items it ends at 7,
    // so callers that need the item's index afterwards must keep their own copy.
    for (index = int16_t(first); index < end; ++index) {
        CalcItem& item = c.Items[size_t(index)];
        if (!item.Shown) item.CalcOn = ToBool16(anyShownOn);
    }
}

void SetFluenceOn(int16_t index, bool on) {
    // The index is reduced modulo 256, so 263 reaches item 7 just as 7 does. The value 1 is what
    // ReloadCalcCatalogue tests for.
    if (CalcItem* item = CalcCatalogue.Item(index % 256)) item->FluenceOn = on ? 1 : 0;
}

void SetPassFailOn(int16_t index, bool on) {
    if (CalcItem* item = CalcCatalogue.Item(index)) item->PFOn = ToBool16(on);
}

void SetCalcsOn(bool on) {
    Links::AnalysisLinks& links = Links::Analysis();
    Results::GridState& grid = Results::Grid();
    gbCalcsOn = on;
    links.SetMenuChecked("mnuViewItem", 4, on);
    SetToolbar("Calcs", on ? kPressed : kReleased);
    grid.SetVisible(on);
    grid.SetHeaderVisible(true);
    SetToolbar("Stats", on ? kEnabled : kDisabled);
    links.SetMenuEnabled("mnuViewItem", 5, on);
    // Only capture states 1 and 5 are exchanged here; other states are left alone.
    const int16_t state = links.CaptureState();
    if (!on && state == 1) links.SetCaptureState(5);
    if (on && state == 5) links.SetCaptureState(1);
}

void SetStatsOn(bool on) {
    Links::AnalysisLinks& links = Links::Analysis();
    if (on != gbStatsOn) {
        // Set before the layout calls below, so that code reading the switch during them sees the
        // new value.
        gbStatsOn = on;
        links.SetMenuChecked("mnuViewItem", 5, on);
        SetToolbar("Stats", on ? kPressed : kReleased);
        links.SetImagePaneVisible(!on);
        if (on) {
            links.OnResizeStats();
            Results::ShowStatistics();
        } else {
            links.OnResizeSession();
        }
        // The two switches lock each other: Calcs can't be changed while statistics are on, and
        // SetCalcsOn disables Stats while calculations are off.
        SetToolbar("Calcs", on ? kDisabled : kEnabled);
        links.SetMenuEnabled("mnuViewItem", 4, !on);
        if (!on) links.GridSetup(Results::LabelWidth(), Results::Grid().Rows(), 3);
    }
    // Sent even when the switch did not change, so a repeated call still lays out the panels.
    StatusBar::SetStatusPanel(StatusBar::SetupPanelsMessage, true);
}

void UpdateStatusLine() {
    Links::AnalysisLinks& links = Links::Analysis();
    StatusBar::BarState& bar = StatusBar::Bar();
    if (gbStatsOn) {
        const int32_t count = Results::GetStatsSampleCount();
        const int32_t fails = Results::GetStatsFailCount();
        int32_t shown = count;
        // Failed samples leave the shown count only when both fault actions are on: 50 samples
        // with 3 fails then show 47. The fail panel still uses the full 50.
        if (IsFaultActionOn(Image) && IsFaultActionOn(DiscardImage)) shown -= fails;
        // No samples give 0 and avoid a division by zero. One fail in 3 samples gives 33.33 + 0.5,
        // rounded to 34.
        const double percent = count < 1 ? 0.0 : std::nearbyint(100.0 * fails / count + 0.5);
        bar.SetText(5, "Samples: " + std::to_string(shown));
        bar.SetText(6, "Fail: " + std::to_string(fails) + "/" + std::to_string(count) + " (" +
                           std::to_string(int64_t(percent)) + "%)");
        return;
    }
    ImageRecord* image = links.CurrentImage();
    switch (links.PlotConfig().Type) {
        case 0: {
            // Without an image or crosshair the panels keep their previous texts.
            if (!image || !image->Crosshair) return;
            UnitRecord position{}, intensity{};
            Units::GetGlobalUnit(Units::Position, position);
            Units::GetGlobalUnit(Units::Intensity, intensity);
            const CrosshairSpec& x = *image->Crosshair;
            bar.SetText(5, WithUnit("Xhair:" + Units::FormatPosition(x.X, x.Y, position), position));
            bar.SetText(6, WithUnit("Int:" + Units::FormatValueX(float(x.Intensity), intensity), intensity));
            break;
        }
        case 1: {
            PlotSpec plot{};
            links.GetPlotConfig(plot);
            // \xB0 is the degree sign in Windows-1252, the encoding of the panel texts. Panel 6
            // isn't touched for this plot type.
            bar.SetText(5, "3D: Rotation=" + std::to_string(plot.Theta) + "\xB0, Tilt=" + std::to_string(plot.Phi) + "\xB0");
            break;
        }
        case 2: {
            if (!image) return;
            UnitRecord position{};
            Units::GetGlobalUnit(Units::Position, position);
            // Any nonzero PolarPoints selects the peak position, zero the centroid.
            const bool peak = links.PlotConfig().PolarPoints != 0;
            const std::string text = peak ? "Peak:" + Units::FormatPosition(image->PeakX, image->PeakY, position)
                                          : "Centroid:" + Units::FormatPosition(image->CentroidX, image->CentroidY, position);
            bar.SetText(5, WithUnit(text, position));
            break;
        }
        default: break;
    }
}

}  // namespace calcs
