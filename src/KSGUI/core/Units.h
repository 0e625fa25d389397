// Units of measure: the unit identifiers, the unit table of every category,
// the operator's selected unit per category (GlobalUnits), and how a value is
// shown in a unit, read back from text and typed (number formats, key
// filters, unit lists).
//
// Values are held in one base unit per category (micrometres on the sensor,
// milliwatts, digital counts, milliseconds, square micrometres); a unit shows
// base * FactorX (or FactorY for values along Y). Unit names are
// Windows-1252 bytes, as in the records; forms convert them at the widget.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kscalc32.h"

namespace Units {

enum UnitIdKind : int16_t {
    None = 0,
    SelectedUnit = 1,  // 1..6: the selected unit of category n, resolved at use
    OwnUnit = 2,       // 99: the record defines itself; never looked up
    AutoRange = 3,     // n * 100: not implemented, shown as "Auto"
    TableUnit = 4,     // other ids of 101..699: row (id mod 100) of category (id / 100)
    Invalid = -1,
};

enum UnitCategory : int16_t {
    Spatial = 1,
    Position = 2,
    Power = 3,
    Intensity = 4,
    Time = 5,
    Area = 6,
};

constexpr int kCategoryCount = 6;
constexpr int kRowsPerCategory = 10;

// Category captions (1..6; 6 is empty) and descriptions (1..5), index 0 unused.
extern std::array<std::string, kCategoryCount + 1> gsUnitCategoryNames;
extern std::array<std::string, kCategoryCount> gsUnitCategoryNotes;

// UnitTable[category][index], both 1-based; rows not listed stay all zero.
extern UnitRecord UnitTable[kCategoryCount + 1][kRowsPerCategory + 1];
// GlobalUnits[category], 1-based: copies of table rows, not references.
extern UnitRecord GlobalUnits[kCategoryCount + 1];

// --- identifiers and lookups ---

int16_t GetUnitIndex(int16_t id);     // id mod 100, with the sign of id
int16_t GetUnitCategory(int16_t id);  // id / 100 rounded half to even
UnitIdKind ClassifyUnitId(int16_t id);
int16_t MakeUnitId(int16_t category, int16_t index);

void GetGlobalUnit(int16_t category, UnitRecord& out);
// Stores a copy of `unit` as the selected unit of the category, then refreshes
// the caller's record from the table row of its id.
void SetGlobalUnit(int16_t category, UnitRecord& unit);
UnitRecord GetUnitRecord(int16_t id);
// Copies the table row of a category 1..6 id into `unit`; other ids leave it.
void LookupUnit(int16_t id, UnitRecord& unit);

// The default record of an unknown category-0 id: empty name, id 0, 9
// digits, 0 decimals, both factors 1.
UnitRecord DefaultUnitRecord();

// The name field up to its first zero byte (Windows-1252).
std::string UnitName(const UnitRecord& unit);
// Writes a Windows-1252 name into the field, zero-padded.
void SetUnitName(UnitRecord& unit, std::string_view name);

// --- display and entry ---

// The number picture of a format: "######0.0" for (9, 1), "########0" for (9, 0).
std::string MakeFormatString(int16_t digits, int16_t decimals);
// A number in the picture of (digits, decimals): rounded to the decimals,
// halves away from zero, at least one digit before the user's decimal
// separator, no thousands separators.
std::string FormatNumber(double value, int16_t digits, int16_t decimals);

// value is in the base unit. A zero factor is reported, repaired to 1 in the
// caller's record, and "0" is returned for this call.
std::string FormatValueX(float value, UnitRecord& unit);
std::string FormatValueY(float value, UnitRecord& unit);
// "(X, Y) R" of a position, relative to the view's reference position when
// that is on (Y then grows upwards).
std::string FormatPosition(float x, float y, UnitRecord& unit);

// Text in the unit to a base value. Empty text, or text that is not one
// number ("." or "," marking the decimals), shows "Please enter a valid
// value" and gives 0; a zero factor is reported and repaired. Callers that
// must tell a non-number apart check the text with Globals::ParseNumber.
float ParseValueX(const std::string& text, UnitRecord& unit);
float ParseValueY(const std::string& text, UnitRecord& unit);

// ---- one value typed or sent in a unit ----
// Every dialog box and every remote setter that takes a value in a unit
// goes through these: the reading, the range, the store and the change
// report exist once. Each caller chooses the reading its command or box
// has.

enum class Reading : uint8_t {
    // The whole text, blanks around it aside, is one number ("." or ","
    // marking the decimals). An empty text shows "Please enter a valid
    // value" and reads as 0.
    Strict,
    // The number the text starts with, blanks ignored anywhere, "." the
    // only decimal point; a text without one reads as 0.
    Lenient,
};
enum class Factor : uint8_t { X, Y };
struct Bounds {
    float Min;
    float Max;
};
// The bounds a value is held to, or none (the value is stored as read).
using Clamp = std::optional<Bounds>;

enum class TextValue : uint8_t {
    Number,     // read; the base value is given
    NotNumber,  // a strict reading of text that is no number
    TooLarge,   // a number beyond what a single holds (either reading)
};

// The base value of a text in the unit: the number divided by the factor.
// A refused text (not a number, beyond a single) changes nothing, the
// unit's factors included; a zero factor is reported and repaired, and
// the value is 0 for that call.
TextValue ReadValueFromText(std::string_view text, UnitRecord& unit, Reading reading, Factor factor, float& value);

// Holds a base value to the bounds, when there are any, and stores it.
// True when the stored value changed.
bool StoreValue(float value, Clamp clamp, float& target);

enum class Entry : uint8_t {
    Unchanged,  // stored; it was already so
    Changed,    // stored; the value is new
    NotNumber,  // refused, nothing stored
    TooLarge,   // refused, nothing stored
};

// Reads the text, holds the value to the bounds and stores it in target.
Entry SetValueFromText(std::string_view text, UnitRecord& unit, Reading reading, Factor factor, Clamp clamp,
                       float& target);

// What a dialog box does with its text when it loses the focus: the strict
// reading; text that is no number shows "Please enter a valid value" and
// counts as 0 (as an empty box does); a number beyond a single shows the
// same box and keeps the value as it was. True when the value changed.
bool SetTypedValue(std::string_view text, UnitRecord& unit, Factor factor, Clamp clamp, float& target);

// The plain state of a unit selector (a drop-down list) that a form mirrors.
struct UnitCombo {
    std::vector<std::string> Items;  // Windows-1252 names
    int ListIndex = -1;              // selected entry, -1 for none
    bool Enabled = true;
    bool Visible = true;
};
void FillUnitCombo(UnitCombo& combo, const UnitRecord& unit);

// Key filters of number and password boxes: the key passes, is changed, or
// becomes 0 (dropped) with a beep.
void FilterUnitKeyPress(const UnitRecord& unit, int16_t& key);
void FilterDecimalKey(int16_t& key);
void FilterIntegerKey(int16_t& key);
void FilterPasswordKey(int16_t& key);

constexpr int16_t kKeyBackspace = 8;

}  // namespace Units
