/*
 * Turns unit ids into records and moves values between the base unit and the text of a display
 * unit. An id splits into category and index, which lead to a row of UnitTable or to a copy in
 * GlobalUnits. Formatting multiplies by the record's factor and reading divides by it; typed and
 * sent values pass through ReadValueFromText, then StoreValue where a target is kept. Display and
 * reading take the record by non-const reference because a zero factor is repaired to 1 in the
 * caller's copy.
 */
#include "core/Units.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>

#include "core/Codepage.h"
#include "core/CoreLinks.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "core/Trace.h"

namespace Units {

std::array<std::string, kCategoryCount + 1> gsUnitCategoryNames;
std::array<std::string, kCategoryCount> gsUnitCategoryNotes;
UnitRecord UnitTable[kCategoryCount + 1][kRowsPerCategory + 1] = {};
UnitRecord GlobalUnits[kCategoryCount + 1] = {};

namespace {

bool IsTableCategory(int16_t category) { return category >= 1 && category <= kCategoryCount; }
bool IsTableIndex(int16_t index) { return index >= 1 && index <= kRowsPerCategory; }

// Decimals beyond what a single carries only add zeros; the bound keeps a
// stray record (the decimals are a 16-bit field) from asking for a text of
// thousands of characters.
constexpr int kMaxDecimals = 60;

// The locale may use a separator longer than one byte, so it is returned as a string.
std::string DecimalSeparator() {
    const lconv* lc = std::localeconv();
    if (lc && lc->decimal_point && lc->decimal_point[0]) return lc->decimal_point;
    return ".";
}

void ReportMissingFactor(const UnitRecord& unit) {
    std::string text = "Unit:";
    // A non-negative id gets a blank where a negative one has its sign: "Unit: 101", but
    // "Unit:-5".
    if (unit.UnitId >= 0) text += ' ';
    text += std::to_string(unit.UnitId);
    text += " \"" + Codepage::Cp1252ToUtf8(UnitName(unit)) + "\" requires updated conversion factor. Using value of 1";
    View::ReportInternalError(text);
}

// The member pointer picks the axis, so X and Y share one path. With factor 0, one decimal and
// value 12.5, the first call reports and gives "0"; the next, with the repaired factor, gives
// "12.5".
std::string FormatScaled(float value, UnitRecord& unit, float UnitRecord::*factor) {
    if (unit.*factor == 0.0f) {
        ReportMissingFactor(unit);
        unit.*factor = 1.0f;
        return "0";
    }
    const float shown = value * (unit.*factor);
    return FormatNumber(shown, unit.Digits, unit.Decimals);
}

void AskForValidValue() { Ports::MsgBox("Please enter a valid value", Ports::vbOKOnly, "Parameter Error"); }

// Must be asked before narrowing to float, since converting a double outside the float range is
// undefined.
bool FitsSingle(double number) {
    return std::isfinite(number) && std::fabs(number) <= double(std::numeric_limits<float>::max());
}

void Refuse(int16_t& key) {
    key = 0;
    Ports::Ui().Beep();
}

bool IsDigit(int16_t key) { return key >= '0' && key <= '9'; }

}  // namespace

// --- identifiers and lookups ---

int16_t GetUnitIndex(int16_t id) { return static_cast<int16_t>(id % 100); }

// 149 gives 1, 150 gives 2, 250 stays 2 and 251 gives 3. The sign is taken from the id because the
// quotient can be 0: -60 gives -1. Table rows have an index of at most 10, so rounding never moves
// them to another category.
int16_t GetUnitCategory(int16_t id) {
    int q = id / 100;
    const int r = id % 100;
    const int sign = id < 0 ? -1 : 1;
    const int half = std::abs(r);
    if (half > 50 || (half == 50 && (q % 2) != 0)) q += sign;
    return static_cast<int16_t>(q);
}

UnitIdKind ClassifyUnitId(int16_t id) {
    if (id == 0) return None;
    if (id >= 1 && id <= kCategoryCount) return SelectedUnit;
    if (id == 99) return OwnUnit;
    // 101 is a table unit and 200 an auto range; 7 to 98, 700 and up, and negative ids fall
    // through to Invalid.
    if (id >= 100 && id <= 699) return id % 100 == 0 ? AutoRange : TableUnit;
    return Invalid;
}

int16_t MakeUnitId(int16_t category, int16_t index) {
    return static_cast<int16_t>(category * 100 + index);
}

void GetGlobalUnit(int16_t category, UnitRecord& out) {
    // An unknown category gives an all-zero record, factors included, unlike DefaultUnitRecord
    // with its factors of 1.
    out = IsTableCategory(category) ? GlobalUnits[category] : UnitRecord{};
}

void SetGlobalUnit(int16_t category, UnitRecord& unit) {
    // Stored before the lookup, because the lookup may overwrite the caller's record with the
    // table row and the factors or format it brought would be lost.
    if (IsTableCategory(category)) GlobalUnits[category] = unit;
    LookupUnit(unit.UnitId, unit);
}

UnitRecord DefaultUnitRecord() {
    UnitRecord unit{};
    unit.Digits = 9;
    unit.FactorX = 1.0f;
    unit.FactorY = 1.0f;
    return unit;
}

UnitRecord GetUnitRecord(int16_t id) {
    const int16_t category = GetUnitCategory(id);
    const int16_t index = GetUnitIndex(id);
    // Id 3 reads the selected unit of category 3, and 0 or 7 to 50 give the default. Id 99 rounds
    // to category 1 with index 99, so it ends at the default record below.
    if (category == 0) {
        if (IsTableCategory(index)) return GlobalUnits[index];
        return DefaultUnitRecord();
    }
    if (IsTableCategory(category)) {
        // Callers pass ids of listed rows; an index beyond the table reads as
        // the plain default rather than outside the table.
        if (IsTableIndex(index)) return UnitTable[category][index];
        return DefaultUnitRecord();
    }
    View::ReportInternalError("Invalid Unit Catagory:" + std::to_string(category));
    return UnitRecord{};
}

void LookupUnit(int16_t id, UnitRecord& unit) {
    const int16_t category = GetUnitCategory(id);
    const int16_t index = GetUnitIndex(id);
    // A row inside the table that is not listed is copied as well and leaves the caller with an
    // all-zero record.
    if (IsTableCategory(category) && IsTableIndex(index)) unit = UnitTable[category][index];
}

std::string UnitName(const UnitRecord& unit) { return Globals::BytesToText(unit.Name, sizeof unit.Name); }

void SetUnitName(UnitRecord& unit, std::string_view name) { Globals::StringToBytes(unit.Name, name, sizeof unit.Name); }

// --- display and entry ---

std::string MakeFormatString(int16_t digits, int16_t decimals) {
    // digits is the width of the whole picture, point included: (9, 1) leaves 6 "#" beside "0.0".
    // When the decimals need more than the width, as in (2, 3), the count is negative and the
    // picture is just "0.000".
    const int n = decimals > 0 ? digits - decimals - 2 : digits - decimals - 1;
    std::string picture(static_cast<size_t>(std::max(n, 0)), '#');
    picture += '0';
    if (decimals > 0) {
        picture += '.';
        picture.append(static_cast<size_t>(decimals), '0');
    }
    return picture;
}

std::string FormatNumber(double value, int16_t /*digits*/, int16_t decimals) {
    // The "#" positions of the picture only allow digits, so the width never
    // changes what is written; only the decimals do.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    const int places = std::clamp<int>(decimals, 0, kMaxDecimals);
    const double magnitude = std::fabs(value);

    // The exact decimal expansion of the binary value (every fractional bit
    // written out), so that halves are recognised exactly and rounded away
    // from zero.
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    // A double below 2^exponent has at most 53 - exponent fractional bits, and each bit needs one
    // decimal place. For 0.125 the exponent is -2, which allows 55 places. The cap of 1100 still
    // covers the smallest double, whose last bit is 2^-1074.
    const int exactPlaces = std::clamp(53 - exponent, 0, 1100);
    // At least one place more than is kept, so the text has a point and the digit that decides the
    // rounding exists.
    const int precision = std::max(places + 1, exactPlaces);
    char exact[1500];
    const auto res = std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::fixed, precision);
    const std::string_view text(exact, static_cast<size_t>(res.ptr - exact));
    const size_t point = text.find('.');
    std::string whole(text.substr(0, point));
    std::string fraction(text.substr(point + 1, static_cast<size_t>(places)));
    // The expansion is exact, so this one digit decides: 5 or more means at least half. 0.125 with
    // two decimals gives "0.13", and 2.5 with none gives "3".
    if (text[point + 1 + static_cast<size_t>(places)] >= '5') {
        // Carry through the kept digits.
        std::string digits = whole + fraction;
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++digits[static_cast<size_t>(i)];
        } else {
            // All kept digits were 9: 9.96 with one decimal goes from "99" to "00" to "100".
            digits.insert(digits.begin(), '1');
        }
        // Split from the right, since the carry can lengthen only the whole part: "100" becomes
        // "10" and "0".
        whole = digits.substr(0, digits.size() - fraction.size());
        fraction = digits.substr(digits.size() - fraction.size());
    }
    // A negative value that rounds to zero loses its sign: -0.04 with one decimal shows "0.0".
    const bool zero = std::all_of(whole.begin(), whole.end(), [](char c) { return c == '0'; }) &&
                      std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; });
    std::string out;
    if (value < 0 && !zero) out += '-';
    out += whole;
    if (places > 0) {
        out += DecimalSeparator();
        out += fraction;
    }
    return out;
}

std::string FormatValueX(float value, UnitRecord& unit) { return FormatScaled(value, unit, &UnitRecord::FactorX); }

std::string FormatValueY(float value, UnitRecord& unit) { return FormatScaled(value, unit, &UnitRecord::FactorY); }

std::string FormatPosition(float x, float y, UnitRecord& unit) {
    // One factor is repaired per call, so a record with both at zero gives "0" twice before a
    // position appears.
    if (unit.FactorX == 0.0f) {
        ReportMissingFactor(unit);
        unit.FactorX = 1.0f;
        return "0";
    }
    if (unit.FactorY == 0.0f) {
        ReportMissingFactor(unit);
        unit.FactorY = 1.0f;
        return "0";
    }
    float shownX = 0.0f;
    float shownY = 0.0f;
    const RefPointSpec* ref = Links::Core().ReferencePoint();
    if (ref && FromBool16(ref->On)) {
        shownX = (x - ref->X) * unit.FactorX;
        // The operands are swapped to turn the axis: with the reference at 100, a y of 80 shows as
        // +20 at factor 1.
        shownY = (ref->Y - y) * unit.FactorY;
    } else {
        shownX = x * unit.FactorX;
        shownY = y * unit.FactorY;
    }
    const float squares = shownX * shownX + shownY * shownY;
    // The distance comes from the scaled values before rounding, so it can differ slightly from
    // one worked out from the shown coordinates.
    const double radius = std::sqrt(static_cast<double>(squares));
    return "(" + FormatNumber(shownX, unit.Digits, unit.Decimals) + ", " +
           FormatNumber(shownY, unit.Digits, unit.Decimals) + ") " +
           FormatNumber(radius, unit.Digits, unit.Decimals);
}

TextValue ReadValueFromText(std::string_view text, UnitRecord& unit, Reading reading, Factor factor, float& value) {
    double number = 0.0;
    if (reading == Reading::Strict) {
        if (text.empty()) {
            AskForValidValue();
            value = 0.0f;
            // Reported as Number because the box has already been shown; callers that ask on a
            // refusal then do not ask twice.
            return TextValue::Number;
        }
        bool tooLarge = false;
        if (!Globals::ParseNumber(text, number, &tooLarge))
            return tooLarge ? TextValue::TooLarge : TextValue::NotNumber;
    } else {
        number = Globals::Val(text);
    }
    // The conversion goes through double, then single: a number the single
    // cannot hold is refused, never stored as a bound or as 0.
    if (!FitsSingle(number)) return TextValue::TooLarge;
    // A reference, so that the repair reaches the caller's record. It comes after the refusals
    // above, which must leave the factors untouched.
    float& f = factor == Factor::X ? unit.FactorX : unit.FactorY;
    if (f == 0.0f) {
        ReportMissingFactor(unit);
        f = 1.0f;
        value = 0.0f;
        return TextValue::Number;
    }
    // A unit whose factor is small can take the number past a single too.
    const float base = static_cast<float>(number) / f;
    // 1e30 with a factor of 1e-10 would be 1e40, which a single turns into infinity. value is
    // written only after this test.
    if (!std::isfinite(base)) return TextValue::TooLarge;
    value = base;
    return TextValue::Number;
}

bool StoreValue(float value, Clamp clamp, float& target) {
    if (clamp) Globals::ClampSingle(value, clamp->Min, clamp->Max);
    // Compared after clamping: typing 500 against a maximum of 100 is no change when the target
    // already holds 100.
    const bool changed = value != target;
    target = value;
    return changed;
}

Entry SetValueFromText(std::string_view text, UnitRecord& unit, Reading reading, Factor factor, Clamp clamp,
                       float& target) {
    float value = 0.0f;
    switch (ReadValueFromText(text, unit, reading, factor, value)) {
        case TextValue::NotNumber: return Entry::NotNumber;
        case TextValue::TooLarge: return Entry::TooLarge;
        // An empty strict text and a zero factor arrive here too, with 0, which is then held to
        // the bounds and stored.
        case TextValue::Number: break;
    }
    return StoreValue(value, clamp, target) ? Entry::Changed : Entry::Unchanged;
}

bool SetTypedValue(std::string_view text, UnitRecord& unit, Factor factor, Clamp clamp, float& target) {
    float value = 0.0f;
    switch (ReadValueFromText(text, unit, Reading::Strict, factor, value)) {
        case TextValue::NotNumber:
            AskForValidValue();
            // The 0 still passes through the bounds: with 1 to 10, a text that is no number stores
            // 1.
            value = 0.0f;
            break;
        case TextValue::TooLarge: AskForValidValue(); return false;
        case TextValue::Number: break;
    }
    return StoreValue(value, clamp, target);
}

namespace {

float ParseScaled(const std::string& text, UnitRecord& unit, Factor factor) {
    float value = 0.0f;
    // Unlike SetTypedValue, a number too large for a single also ends as 0 here, since there is no
    // earlier value to keep.
    if (ReadValueFromText(text, unit, Reading::Strict, factor, value) == TextValue::Number) return value;
    // A text that is not one number (the decimal filter lets "1.2.3" or
    // "1-" through) is refused like an empty one.
    AskForValidValue();
    return 0.0f;
}

}  // namespace

float ParseValueX(const std::string& text, UnitRecord& unit) { return ParseScaled(text, unit, Factor::X); }

float ParseValueY(const std::string& text, UnitRecord& unit) { return ParseScaled(text, unit, Factor::Y); }

void FillUnitCombo(UnitCombo& combo, const UnitRecord& unit) {
    combo.Items.clear();
    combo.ListIndex = -1;
    // Hidden until a case below has filled it, so the early return for None and Invalid leaves an
    // empty, hidden list.
    combo.Visible = false;
    switch (ClassifyUnitId(unit.UnitId)) {
        case SelectedUnit:
            // The id itself is the index; its classification has already limited it to 1..6.
            combo.Items.push_back(UnitName(GlobalUnits[unit.UnitId]));
            combo.ListIndex = 0;
            combo.Enabled = false;
            break;
        case OwnUnit:
            combo.Items.push_back(UnitName(unit));
            combo.ListIndex = 0;
            combo.Enabled = false;
            break;
        case AutoRange:
            combo.Items.push_back("Auto");
            combo.ListIndex = 0;
            combo.Enabled = false;
            View::DebugTrace("Attempt to use an AUTO RANGING Unit - That feature is not finished yet!");
            break;
        case TableUnit: {
            // Ids 651 to 699 round to category 7, which has no rows.
            const int16_t category = GetUnitCategory(unit.UnitId);
            for (int row = 1; IsTableCategory(category) && row <= kRowsPerCategory; ++row) {
                // Unlisted rows are skipped, so listed rows must follow each other from row 1 for
                // a list position to match its row index.
                if (UnitTable[category][row].UnitId != 0) combo.Items.push_back(UnitName(UnitTable[category][row]));
            }
            // Id 203 selects entry 2, the third name; an index past the end of the list selects
            // nothing.
            const int entry = GetUnitIndex(unit.UnitId) - 1;
            combo.ListIndex = entry < static_cast<int>(combo.Items.size()) ? entry : -1;
            combo.Enabled = true;
            break;
        }
        case None:
        case Invalid:
            return;
    }
    combo.Visible = true;
}

void FilterUnitKeyPress(const UnitRecord& unit, int16_t& key) {
    // Without a usable format, as in an all-zero record, the key passes unfiltered and is only
    // traced.
    if (unit.Digits < 1) {
        View::DebugTrace("Unknown Unit Format Type:" + std::to_string(unit.UnitId));
        return;
    }
    if (unit.Decimals != 0) {
        FilterDecimalKey(key);
    } else {
        FilterIntegerKey(key);
    }
}

void FilterDecimalKey(int16_t& key) {
    // Each key is judged alone, without the text already in the box; whether the whole is a number
    // is settled when it is read.
    if (IsDigit(key) || key == kKeyBackspace || key == '-' || key == '.') return;
    Refuse(key);
}

void FilterIntegerKey(int16_t& key) {
    // No minus sign passes, so a unit without decimals cannot be given a negative value by typing.
    if (IsDigit(key) || key == kKeyBackspace) return;
    Refuse(key);
}

void FilterPasswordKey(int16_t& key) {
    if (IsDigit(key) || (key >= 'A' && key <= 'Z') || key == kKeyBackspace) return;
    if (key >= 'a' && key <= 'z') {
        // Lower-case letters lie 32 above upper case, so 97 ("a") becomes 65 ("A"), within the set
        // that Tools::IsPlainPassword describes.
        key = static_cast<int16_t>(key - 32);
        return;
    }
    Refuse(key);
}

}  // namespace Units
