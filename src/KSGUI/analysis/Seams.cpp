#include "analysis/Seams.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/AnalysisLinks.h"
#include "core/Globals.h"
#include "core/Ports.h"

// ---- Units of measure -------------------------------------------------------
namespace Units {

UnitRecord UnitTable[kCategoryCount + 1][kRowsPerCategory + 1] = {};
UnitRecord GlobalUnits[kCategoryCount + 1] = {};

namespace {

bool IsCategory(int c) { return c >= 1 && c <= kCategoryCount; }
bool IsRow(int i) { return i >= 1 && i <= kRowsPerCategory; }

float& Factor(UnitRecord& unit, bool y) { return y ? unit.FactorY : unit.FactorX; }

std::string FormatScaled(float value, UnitRecord& unit, bool y) {
    float& factor = Factor(unit, y);
    if (factor == 0.0f) {
        factor = 1.0f;
        return "0";
    }
    return FormatNumber(double(value * factor), unit.Digits, unit.Decimals);
}

float ParseScaled(const std::string& text, UnitRecord& unit, bool y) {
    double number = 0.0;
    if (text.empty() || !Globals::ParseNumber(text, number) || !std::isfinite(float(number))) {
        Ports::MsgBox("Please enter a valid value", Ports::vbOKOnly, "Parameter Error");
        return 0.0f;
    }
    float& factor = Factor(unit, y);
    if (factor == 0.0f) {
        factor = 1.0f;
        return 0.0f;
    }
    return float(number) / factor;
}

}  // namespace

int16_t GetUnitIndex(int16_t id) { return int16_t(id % 100); }

int16_t GetUnitCategory(int16_t id) { return int16_t(id / 100); }

UnitIdKind ClassifyUnitId(int16_t id) {
    if (id == 0) return None;
    if (id >= 1 && id <= kCategoryCount) return SelectedUnit;
    if (id == 99) return OwnUnit;
    if (id >= 100 && id <= 699) return id % 100 == 0 ? AutoRange : TableUnit;
    return Invalid;
}

void GetGlobalUnit(int16_t category, UnitRecord& out) { out = IsCategory(category) ? GlobalUnits[category] : UnitRecord{}; }

UnitRecord GetUnitRecord(int16_t id) {
    const int c = GetUnitCategory(id), i = GetUnitIndex(id);
    if (c == 0 && IsCategory(i)) return GlobalUnits[i];
    if (IsCategory(c) && IsRow(i)) return UnitTable[c][i];
    UnitRecord plain{};
    plain.Digits = 9;
    plain.FactorX = plain.FactorY = 1.0f;
    return plain;
}

std::string UnitName(const UnitRecord& unit) { return Globals::BytesToText(unit.Name, sizeof unit.Name); }

void SetUnitName(UnitRecord& unit, std::string_view name) { Globals::StringToBytes(unit.Name, name, sizeof unit.Name); }

std::string Cp1252ToUtf8(std::string_view text) {
    static constexpr char16_t k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        char32_t cp = b;
        if (b >= 0x80 && b < 0xA0) cp = k80[b - 0x80] ? k80[b - 0x80] : 0xFFFD;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string FormatNumber(double value, int16_t /*digits*/, int16_t decimals) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
    const int places = std::clamp<int>(decimals, 0, 30);
    // The decimal expansion well past the kept places, so that the first
    // dropped digit decides: halves go away from zero.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, places + 25);
    std::string text(buf, res.ptr);
    const size_t point = text.find('.');
    std::string digits = text.substr(0, point) + text.substr(point + 1, size_t(places));
    if (text[point + 1 + size_t(places)] >= '5') {
        int i = int(digits.size()) - 1;
        while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
        if (i >= 0)
            ++digits[size_t(i)];
        else
            digits.insert(digits.begin(), '1');
    }
    std::string whole = digits.substr(0, digits.size() - size_t(places));
    const std::string fraction = digits.substr(digits.size() - size_t(places));
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string out = value < 0 && !zero ? "-" : "";
    out += whole;
    if (places > 0) out += "." + fraction;
    return out;
}

std::string FormatValueX(float value, UnitRecord& unit) { return FormatScaled(value, unit, false); }

std::string FormatValueY(float value, UnitRecord& unit) { return FormatScaled(value, unit, true); }

std::string FormatPosition(float x, float y, UnitRecord& unit) {
    if (unit.FactorX == 0.0f) unit.FactorX = 1.0f;
    if (unit.FactorY == 0.0f) unit.FactorY = 1.0f;
    float sx = x * unit.FactorX, sy = y * unit.FactorY;
    const ImageRecord* image = Links::Analysis().CurrentImage();
    if (image && image->RefPoint && FromBool16(image->RefPoint->On)) {
        sx = (x - image->RefPoint->X) * unit.FactorX;
        sy = (image->RefPoint->Y - y) * unit.FactorY;
    }
    const double r = std::sqrt(double(sx * sx + sy * sy));
    return "(" + FormatNumber(sx, unit.Digits, unit.Decimals) + ", " + FormatNumber(sy, unit.Digits, unit.Decimals) +
           ") " + FormatNumber(r, unit.Digits, unit.Decimals);
}

float ParseValueX(const std::string& text, UnitRecord& unit) { return ParseScaled(text, unit, false); }

float ParseValueY(const std::string& text, UnitRecord& unit) { return ParseScaled(text, unit, true); }

void FillUnitCombo(UnitCombo& combo, const UnitRecord& unit) {
    combo.Items.clear();
    combo.ListIndex = -1;
    combo.Visible = false;
    switch (ClassifyUnitId(unit.UnitId)) {
        case SelectedUnit:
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
            break;
        case TableUnit: {
            const int c = GetUnitCategory(unit.UnitId);
            for (int row = 1; row <= kRowsPerCategory; ++row)
                if (UnitTable[c][row].UnitId != 0) combo.Items.push_back(UnitName(UnitTable[c][row]));
            const int entry = GetUnitIndex(unit.UnitId) - 1;
            combo.ListIndex = entry < int(combo.Items.size()) ? entry : -1;
            combo.Enabled = true;
            break;
        }
        default: return;
    }
    combo.Visible = true;
}

void FilterUnitKeyPress(const UnitRecord& unit, int16_t& key) {
    if (unit.Digits < 1) return;
    const bool digit = key >= '0' && key <= '9';
    const bool ok = digit || key == kKeyBackspace || (unit.Decimals != 0 && (key == '-' || key == '.'));
    if (!ok) {
        key = 0;
        Ports::Ui().Beep();
    }
}

}  // namespace Units

// ---- Settings lock ------------------------------------------------------------
bool gbSettingsLocked = false;

namespace Tools {
bool AuthorizeProtectedAction() { return !gbSettingsLocked || Links::Analysis().AuthorizeWithPassword(); }
}  // namespace Tools

// ---- Remote mode ----------------------------------------------------------------
namespace frmRemoteMode {
bool SetValueFromText(const std::string& text, UnitRecord& unit, int16_t mode, float (&values)[2]) {
    const bool y = mode == 1;
    const float v = y ? Units::ParseValueY(text, unit) : Units::ParseValueX(text, unit);
    float& target = values[y ? 1 : 0];
    const bool changed = v != target;
    target = v;
    return changed;
}
}  // namespace frmRemoteMode

// ---- Main window's polar-plot table ---------------------------------------------
namespace Plot {
std::array<PolarStatisticsRow, 9> PolarStatistics{};
}  // namespace Plot
