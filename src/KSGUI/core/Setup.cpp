/*
 * Computes the unit table's conversion factors from the camera optics and the current image, and
 * keeps the selected units in step with them. Inputs come from Links::Core(), pass through
 * Substituted, which replaces zeros that would be divisors, and go into the factor functions of
 * kRows; the results land in UnitTable. LoadUnitSettings builds the whole table and then selects
 * units by id, whereas UpdateConversionFactors rewrites factors alone and selects the same ids
 * again. The table must therefore be built before an update or a save.
 */
#include "core/Setup.h"

#include <numbers>

#include "core/CoreLinks.h"
#include "core/IniFiles.h"
#include "core/Units.h"

namespace Setup {
namespace {

using namespace Units;

// The inputs with their zero substitutes, and the pixel area in cm².
struct Factors {
    // S, F, PX, PY and A are never zero once substituted, so the rows may divide by them. P is
    // passed on as it is: with no power scalar known, the four power density factors come out as
    // 0.
    double S, F, PX, PY, P, A;
};

Factors Substituted(const ConversionInputs& in) {
    Factors f{};
    f.S = in.ScaleFactor == 0.0f ? 1.0 : in.ScaleFactor;
    // An unset focal length counts as 100 micrometres, which makes the factor for radians 1 / 100
    // = 0.01.
    f.F = in.FocalLength == 0.0f ? 100.0 : in.FocalLength;
    f.PX = in.PixelWidth == 0.0f ? 1.0 : in.PixelWidth;
    f.PY = in.PixelHeight == 0.0f ? 1.0 : in.PixelHeight;
    f.P = in.PowerScalar;
    // The area takes the pixel sizes as they are, so a zero size gives 0,
    // which in turn counts as 1.
    f.A = (in.PixelWidth * f.S * 0.0001) * (in.PixelHeight * f.S * 0.0001);
    // With pixels of 10 by 10 micrometres and S = 1, each side is 10 * 0.0001 = 0.001 cm and the
    // area 0.000001 cm². Where the area is unknown, the 1 makes the mW/cm² factor equal to P.
    if (f.A == 0.0) f.A = 1.0;
    return f;
}

// One unit: its cell in UnitTable, its name and format, and how its factors are computed. A factor
// multiplies a value in the base unit (micrometres on the detector, milliwatts, digital counts or
// milliseconds). With S = 2, 500 micrometres become 500 * 2 * 0.001 = 1 mm; the pixel rows leave S
// out, so with PX = 10 the same length is 50 pixels. Ids 207 to 210 occur in both category 1 and
// category 2, so an id alone does not tell the category.
struct Row {
    int16_t category;
    int16_t index;
    const char* name;  // Windows-1252
    int16_t id;
    int16_t digits;
    int16_t decimals;
    double (*factorX)(const Factors&);
    double (*factorY)(const Factors&);  // null: the same as factor X
};

// Area factors square the complete length factor, scale included: for mm² with S = 2 that is (2 *
// 0.001)² = 0.000004.
double Sq(double v) { return v * v; }

// The unit table in the order it is filled. "µ" is 0xB5 and "²" 0xB2.
const Row kRows[] = {
    {1, 1, "\xB5m", 101, 9, 1, [](const Factors& f) { return f.S; }, nullptr},
    {1, 2, "mm", 102, 9, 3, [](const Factors& f) { return f.S * 0.001; }, nullptr},
    {1, 3, "cm", 103, 9, 4, [](const Factors& f) { return f.S * 0.0001; }, nullptr},
    {1, 4, "m", 104, 9, 5, [](const Factors& f) { return f.S * 0.000001; }, nullptr},
    {1, 5, "inch", 105, 9, 4, [](const Factors& f) { return f.S * (1.0 / 25400.0); }, nullptr},
    {1, 6, "pixel", 106, 5, 1, [](const Factors& f) { return 1.0 / f.PX; }, [](const Factors& f) { return 1.0 / f.PY; }},
    {1, 7, "\xB5rad", 207, 9, 3, [](const Factors& f) { return 1000000.0 / f.F; }, nullptr},
    {1, 8, "mrad", 208, 9, 3, [](const Factors& f) { return 1000.0 / f.F; }, nullptr},
    {1, 9, "rad", 209, 9, 3, [](const Factors& f) { return 1.0 / f.F; }, nullptr},
    {1, 10, "deg", 210, 9, 3, [](const Factors& f) { return (180.0 / std::numbers::pi) / f.F; }, nullptr},

    {2, 1, "\xB5m", 201, 9, 1, [](const Factors& f) { return f.S; }, nullptr},
    {2, 2, "mm", 202, 9, 3, [](const Factors& f) { return f.S * 0.001; }, nullptr},
    {2, 3, "cm", 203, 9, 4, [](const Factors& f) { return f.S * 0.0001; }, nullptr},
    {2, 4, "m", 204, 9, 5, [](const Factors& f) { return f.S * 0.000001; }, nullptr},
    {2, 5, "inch", 205, 9, 4, [](const Factors& f) { return f.S * (1.0 / 25400.0); }, nullptr},
    {2, 6, "pixel", 206, 5, 1, [](const Factors& f) { return 1.0 / f.PX; }, [](const Factors& f) { return 1.0 / f.PY; }},
    {2, 7, "\xB5rad", 207, 9, 3, [](const Factors& f) { return 1000000.0 / f.F; }, nullptr},
    {2, 8, "mrad", 208, 9, 3, [](const Factors& f) { return 1000.0 / f.F; }, nullptr},
    {2, 9, "rad", 209, 9, 3, [](const Factors& f) { return 1.0 / f.F; }, nullptr},
    {2, 10, "degree", 210, 9, 3, [](const Factors& f) { return (180.0 / std::numbers::pi) / f.F; }, nullptr},

    // Power: single-precision constants from the milliwatt base.
    {3, 1, "\xB5W", 301, 9, 3, [](const Factors&) { return double(1000.0f); }, nullptr},
    {3, 2, "mW", 302, 9, 3, [](const Factors&) { return double(1.0f); }, nullptr},
    {3, 3, "W", 303, 9, 3, [](const Factors&) { return double(0.001f); }, nullptr},
    {3, 4, "KW", 304, 9, 3, [](const Factors&) { return double(0.000001f); }, nullptr},
    {3, 5, "GW", 305, 9, 3, [](const Factors&) { return double(1e-12f); }, nullptr},

    {4, 1, "\xB5W/cm\xB2", 401, 7, 3, [](const Factors& f) { return f.P * 1000.0 / f.A; }, nullptr},
    {4, 2, "mW/cm\xB2", 402, 7, 3, [](const Factors& f) { return f.P / f.A; }, nullptr},
    {4, 3, "W/cm\xB2", 403, 7, 3, [](const Factors& f) { return f.P * 0.001 / f.A; }, nullptr},
    {4, 4, "KW/cm\xB2", 404, 7, 3, [](const Factors& f) { return f.P * 0.000001 / f.A; }, nullptr},
    {4, 5, "digital", 405, 5, 1, [](const Factors&) { return 1.0; }, nullptr},
    // A full-scale count of 65536, not 65535.
    {4, 6, "% resp.", 406, 5, 1, [](const Factors&) { return 100.0 / 65536.0; }, nullptr},

    {5, 1, "milliseconds", 501, 9, 0, [](const Factors&) { return 1.0; }, nullptr},
    {5, 2, "seconds", 502, 9, 3, [](const Factors&) { return 1.0 / 1000.0; }, nullptr},
    {5, 3, "minutes", 503, 9, 3, [](const Factors&) { return 1.0 / 60000.0; }, nullptr},

    {6, 1, "\xB5m\xB2", 601, 9, 1, [](const Factors& f) { return f.S * f.S; }, nullptr},
    {6, 2, "mm\xB2", 602, 9, 3, [](const Factors& f) { return Sq(f.S * 0.001); }, nullptr},
    {6, 3, "cm\xB2", 603, 9, 4, [](const Factors& f) { return Sq(f.S * 0.0001); }, nullptr},
    {6, 4, "m\xB2", 604, 9, 5, [](const Factors& f) { return Sq(f.S * 0.000001); }, nullptr},
    {6, 5, "inch\xB2", 605, 9, 4, [](const Factors& f) { return Sq(f.S * (1.0 / 25400.0)); }, nullptr},
    {6, 6, "pixel\xB2", 606, 5, 1, [](const Factors& f) { return 1.0 / (f.PX * f.PX); },
     [](const Factors& f) { return 1.0 / (f.PY * f.PY); }},
};

// Factors are worked out in double and narrowed to float only when stored. Only the pixel rows
// bring their own Y function, since pixels need not be square.
void SetFactors(UnitRecord& unit, const Row& row, const Factors& f) {
    unit.FactorX = static_cast<float>(row.factorX(f));
    unit.FactorY = static_cast<float>(row.factorY ? row.factorY(f) : row.factorX(f));
}

// Ties a category to its key in the settings file and to the unit id handed to the read as the
// default, for example 102 (mm) for Spatial.
struct SettingsKey {
    int16_t category;
    const char* key;
    int16_t defaultId;
};

// The order in which the selected units are read, refreshed and written.
constexpr SettingsKey kKeys[] = {
    {Spatial, "Spatial", 102}, {Position, "Position", 202}, {Power, "Power", 302},
    {Time, "Time", 502},       {Intensity, "Intensity", 406}, {Area, "Area", 602},
};

constexpr const char* kSection = "GlobalUnits";

}  // namespace

// Without a current image the pixel sizes and the power scalar keep their initial 0, which
// Substituted then deals with.
ConversionInputs CurrentConversionInputs() {
    Links::CoreLinks& links = Links::Core();
    ConversionInputs in;
    in.ScaleFactor = links.ScaleFactor();
    in.FocalLength = links.FocalLength();
    if (const ImageRecord* image = links.CurrentImage()) {
        in.PixelWidth = image->PixelWidth;
        in.PixelHeight = image->PixelHeight;
        in.PowerScalar = image->PowerPerCount;
    }
    return in;
}

void BuildUnitTable(const ConversionInputs& inputs) {
    // Captions are indexed by category, counted from 1, so slot 0 is blank. Category 6, the area
    // units, has a blank caption too.
    gsUnitCategoryNames = {"", "Spatial", "XY Position", "Power", "Intensity", "Time", ""};
    gsUnitCategoryNotes = {"",
                           "(Inclusion and Aperture dialogs)",
                           "(Status bar display of Crosshair position)",
                           "(Power Calibration wizard)",
                           "(Status bar display of Crosshair pixel)",
                           "(Capture/Trigger dialog)"};
    // Cells that no row fills, such as index 0 of each category or those past the last unit of a
    // short category, must not keep old contents, so the table is cleared first.
    for (auto& category : UnitTable)
        for (auto& unit : category) unit = UnitRecord{};
    const Factors f = Substituted(inputs);
    for (const Row& row : kRows) {
        UnitRecord& unit = UnitTable[row.category][row.index];
        SetUnitName(unit, row.name);
        unit.UnitId = row.id;
        unit.Digits = row.digits;
        unit.Decimals = row.decimals;
        SetFactors(unit, row, f);
    }
}

int16_t LoadUnitSettings(const std::string& path) {
    // The build comes first so that the ids read below are looked up among filled rows with
    // current factors.
    BuildUnitTable(CurrentConversionInputs());
    for (const SettingsKey& k : kKeys) {
        const int16_t id = IniFiles::ReadInteger(kSection, k.key, k.defaultId, path, 0, 0);
        UnitRecord unit = GetUnitRecord(id);
        SetGlobalUnit(k.category, unit);
    }
    return 0;
}

void UpdateConversionFactors() {
    const Factors f = Substituted(CurrentConversionInputs());
    for (const Row& row : kRows) SetFactors(UnitTable[row.category][row.index], row, f);
    // The selected units are fetched again under their own ids, so the choice stays and only the
    // factors move. When S goes from 1 to 2, a selected mm unit goes from 0.001 to 0.002.
    for (const SettingsKey& k : kKeys) {
        UnitRecord unit = GetUnitRecord(GlobalUnits[k.category].UnitId);
        SetGlobalUnit(k.category, unit);
    }
}

int16_t SaveUnitSettings(const std::string& path) {
    bool failed = false;
    for (const SettingsKey& k : kKeys) {
        // Only the id is saved; name, format and factors are rebuilt from kRows at the next load.
        if (!IniFiles::WriteInteger(kSection, k.key, GlobalUnits[k.category].UnitId, path)) failed = true;
    }
    return failed ? 1 : 0;
}

}  // namespace Setup
