// What the analysis modules use of parts of the program that other
// subsystems own and that are not in this tree yet: the units of measure
// (value display and entry), the settings lock, the remote-mode value
// parser and the main window's polar-plot table. Each is declared with the
// name and signature its owner gives it and implemented here only as far as
// the analysis modules need; the owner's module replaces the section.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kscalc32.h"

// ---- Units of measure -------------------------------------------------------
namespace Units {

enum UnitIdKind : int16_t {
    None = 0,
    SelectedUnit = 1,  // 1..6: the selected unit of category n
    OwnUnit = 2,       // 99: the record defines itself
    AutoRange = 3,     // n * 100
    TableUnit = 4,     // other ids of 101..699
    Invalid = -1,
};

enum UnitCategory : int16_t { Spatial = 1, Position = 2, Power = 3, Intensity = 4, Time = 5, Area = 6 };

constexpr int kCategoryCount = 6;
constexpr int kRowsPerCategory = 10;

// UnitTable[category][index] and GlobalUnits[category], both 1-based.
extern UnitRecord UnitTable[kCategoryCount + 1][kRowsPerCategory + 1];
extern UnitRecord GlobalUnits[kCategoryCount + 1];

int16_t GetUnitIndex(int16_t id);
int16_t GetUnitCategory(int16_t id);
UnitIdKind ClassifyUnitId(int16_t id);
void GetGlobalUnit(int16_t category, UnitRecord& out);
UnitRecord GetUnitRecord(int16_t id);
std::string UnitName(const UnitRecord& unit);
void SetUnitName(UnitRecord& unit, std::string_view name);
std::string Cp1252ToUtf8(std::string_view text);

// A value in base units shown in the unit: rounded to its decimals, halves
// away from zero. A zero factor is taken as 1 in the caller's record.
std::string FormatNumber(double value, int16_t digits, int16_t decimals);
std::string FormatValueX(float value, UnitRecord& unit);
std::string FormatValueY(float value, UnitRecord& unit);
// "(X, Y) R", relative to the reference position while that is on.
std::string FormatPosition(float x, float y, UnitRecord& unit);
// Text in the unit back to base units; text that is not one number shows
// "Please enter a valid value" and gives 0.
float ParseValueX(const std::string& text, UnitRecord& unit);
float ParseValueY(const std::string& text, UnitRecord& unit);

struct UnitCombo {
    std::vector<std::string> Items;  // Windows-1252 names
    int ListIndex = -1;
    bool Enabled = true;
    bool Visible = true;
};
void FillUnitCombo(UnitCombo& combo, const UnitRecord& unit);

// The key passes, or becomes 0 with a beep.
void FilterUnitKeyPress(const UnitRecord& unit, int16_t& key);
constexpr int16_t kKeyBackspace = 8;

}  // namespace Units

// ---- Settings lock ------------------------------------------------------------
extern bool gbSettingsLocked;

namespace Tools {
// True when the lock is off; otherwise whether the password prompt accepted.
bool AuthorizeProtectedAction();
}  // namespace Tools

// ---- Remote mode: a value typed in a unit, unclamped ---------------------------
namespace frmRemoteMode {
// Mode 1 parses with the unit's Y factor into values[1], any other mode with
// its X factor into values[0]. True when the stored value changed.
bool SetValueFromText(const std::string& text, UnitRecord& unit, int16_t mode, float (&values)[2]);
}  // namespace frmRemoteMode

// ---- Main window's polar-plot table ---------------------------------------------
namespace Plot {

struct PolarStatisticsRow {
    bool Shown = false;
    float Values[2] = {};
    UnitRecord Unit{};
    char Name[32] = {};
    char ValueText[40] = {};
};

// Rows 1 to 8 (row 0 unused).
extern std::array<PolarStatisticsRow, 9> PolarStatistics;

}  // namespace Plot
