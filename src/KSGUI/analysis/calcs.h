// The program's copy of the calculation catalogue of kscalc32, the two
// switches "Calcs On" and "Stats On", running the calculations on an image,
// the calculation settings and the status line.
//
// Items are addressed by their catalogue index: the 1-based position of the
// item in CalcCatalogue.Items (groups in order, then items in order). The
// fault actions of this module are in FaultActions.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kscalc32.h"

namespace calcs {

struct CalcCatalogueRecord {
    int16_t NumCategories = 0;
    int16_t NumGroups = 0;
    int16_t NumItems = 0;
    // Element 0 of each array is unused: categories, groups and items count
    // from 1.
    std::vector<int16_t> GroupsPerCategory;
    std::vector<int16_t> ItemsPerGroup;
    std::vector<CalcGroup> Groups;
    std::vector<CalcItem> Items;

    // The item at a catalogue index, or null outside 1..NumItems.
    CalcItem* Item(int index);
    // The group of a group number, or null outside 1..NumGroups.
    CalcGroup* Group(int number);
    // Catalogue index of the first item of a group.
    int FirstIndexOfGroup(int number) const;
};

extern CalcCatalogueRecord CalcCatalogue;

// Every call of the analysis modules into the calculations library goes
// through CallCalc: calcHandler, unless a test put a library of its own in.
using CalcEntry = int16_t (*)(int16_t command, intptr_t argument, intptr_t kind, void* record);
int16_t CallCalc(int16_t command, intptr_t argument, intptr_t kind, void* record);
void SetCalcEntry(CalcEntry entry);  // null: calcHandler

// Calculations on (starts true) and the statistics layout on (starts false).
extern bool gbCalcsOn;
extern bool gbStatsOn;

// Builds the catalogue from the library; returns the last status.
int16_t CalcsInit(const std::string& path);
// The library reads its sections of the file; the catalogue is then reloaded.
void LoadCalcSettings(const std::string& path);
// The library writes its sections; returns its status.
int16_t SaveCalcSettings(const std::string& path);

// Runs one group (its key) or every group (0) on the image: with tracking
// the view objects follow the results. Returns the last status.
int16_t RunCalculations(int16_t groupKey, bool tracking, ImageRecord* image);

// Fetches every group and item from the library again, converts their units
// and sends them back.
void ReloadCalcCatalogue();
// Converts the units of every group and item and sends the program's copy.
void ApplyCalcCatalogue();
// Refreshes a unit record from the units of the program.
void ConvertParamUnits(UnitRecord& unit);

// Catalogue index of a key; 1 when no item has it.
int16_t CalcIndexFromKey(int16_t key);
bool IsCalcOn(int16_t index);
// The group name, ":" and the item name when its group is shown, else the
// item name.
std::string GetCalcLabel(int16_t index);
// Switches an item; the hidden items of the group run exactly when a shown
// item of the group runs. index is left past the group.
void SetCalcOn(int16_t& index, int16_t group, bool on);
void SetFluenceOn(int16_t index, bool on);
void SetPassFailOn(int16_t index, bool on);

void SetCalcsOn(bool on);
void SetStatsOn(bool on);

// Status panels 5 and 6: the sample counts, the crosshair position and
// pixel value, the 3D angles or the scatter position.
void UpdateStatusLine();

// The item name or group name of a record, Windows-1252 text.
std::string ItemName(const CalcItem& item);
std::string GroupName(const CalcGroup& group);

}  // namespace calcs
