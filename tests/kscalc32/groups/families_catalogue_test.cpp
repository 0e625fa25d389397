// The catalogue of the power, diameter, ellipticity, Gaussian fit and
// uniformity families through calcHandler: default records, the item set,
// energy/power names, settings sections and their order.
#include <cstring>
#include <string>
#include <vector>

#include "calc_fixture.h"

namespace calctest {
namespace {

using FamilyCatalogue = CalcTest;

// The largest finite float, expected wherever a limit has no practical upper end.
constexpr float kLargest = 3.4028235e38f;

// Group keys are the group number times 256, so 512 is group 2 and 3072 is group 12. The counts of
// categories 3 to 6 agree with the rows below: 1024, 1280 and 1536 make the three groups of
// category 3, and the last four rows those of category 6.
TEST_F(FamilyCatalogue, CategoriesAndGroups) {
    const std::pair<int, int> categories[] = {{2, 2}, {3, 3}, {4, 1}, {5, 1}, {6, 4}};
    for (auto [id, groups] : categories) {
        CalcCategory c{};
        // Categories are addressed by their plain id, unlike groups and items, which take a key.
        ASSERT_EQ(Call(gnCM_CATEGORY_CONFIG, 0, id, &c), 0) << id;
        EXPECT_EQ(c.Id, id);
        EXPECT_EQ(c.GroupCount, groups) << id;
        EXPECT_STREQ(c.Name, "");
    }
    // One expected group: its key, its number of items, whether its name is shown, and the name
    // itself.
    struct Row {
        int16_t key, items, show;
        const char* name;
    };
    const Row rows[] = {{512, 3, 0, "Power"},          {1024, 4, 0, "2D Diameters"},       {1280, 1, 0, "Divergence"},
                        {1536, 3, 0, "Profile Diameters"}, {1792, 3, 1, "Ellipticity"},     {2048, 7, 1, "Gaussian Fit"},
                        {2304, 1, 0, "Peak To Average"}, {2560, 3, 1, "Aperture Uniformity"}, {2816, 1, 1, "Image Uniformity"},
                        {3072, 6, 1, "Flat Top"}};
    for (const Row& r : rows) {
        CalcGroup g{};
        ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, r.key, &g), 0) << r.key;
        EXPECT_EQ(g.Key, r.key);
        EXPECT_EQ(g.ItemCount, r.items) << r.key;
        EXPECT_EQ(g.Active, 1);
        EXPECT_EQ(g.ShowGroupName, r.show) << r.key;
        EXPECT_STREQ(g.Name, r.name);
        // Only the Gaussian fit and the flat top groups carry a parameter in use; GroupParameters
        // checks those two in detail.
        if (r.key != 2048 && r.key != 3072) {
            EXPECT_EQ(g.Param0.InUse, 0) << r.key;
            EXPECT_EQ(g.Param1.InUse, 0) << r.key;
        }
    }
}

// Group parameters belong to the whole group, unlike the item parameters in the table further
// down. Both groups use only Param0.
TEST_F(FamilyCatalogue, GroupParameters) {
    CalcGroup g{};
    ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 2048, &g), 0);
    EXPECT_EQ(g.Param0.InUse, 1);
    EXPECT_STREQ(g.Param0.Label, "% Peak");
    EXPECT_FLOAT_EQ(g.Param0.Value, 0.865f);
    EXPECT_EQ(g.Param0.Max, 1);
    EXPECT_STREQ(g.Param0.Unit.Name, "% Peak");
    // The value is stored as a fraction and scaled for display, so 0.865 reads as 86.5.
    EXPECT_EQ(g.Param0.Unit.FactorX, 100);
    // The second parameter is switched off but still filled in, so its label, value and range are
    // part of the default record and are checked as well.
    EXPECT_EQ(g.Param1.InUse, 0);
    EXPECT_STREQ(g.Param1.Label, "nth Order");
    EXPECT_EQ(g.Param1.Value, 2);
    EXPECT_EQ(g.Param1.Min, 1);
    EXPECT_EQ(g.Param1.Max, 10);
    EXPECT_STREQ(g.Param1.Unit.Name, "Order");
    EXPECT_EQ(g.Param1.Unit.Decimals, 0);
    ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 3072, &g), 0);
    EXPECT_EQ(g.Param0.InUse, 1);
    EXPECT_STREQ(g.Param0.Label, "Threshold");
    EXPECT_FLOAT_EQ(g.Param0.Value, 0.14f);
    // Unlike the fit's fraction, which ends at 1, the threshold has no practical upper limit.
    EXPECT_EQ(g.Param0.Max, kLargest);
    EXPECT_STREQ(g.Param0.Unit.Name, "% of Peak");
    EXPECT_EQ(g.Param0.Unit.Digits, 4);
    EXPECT_EQ(g.Param0.Unit.Decimals, 1);
    EXPECT_EQ(g.Param1.InUse, 0);
}

TEST_F(FamilyCatalogue, GroupsWithoutAFamily) {
    CalcGroup g{};
    // A marker value: if the call for group 3 wrote to the record, the 77 would be gone.
    g.Key = 77;
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 768, &g), 0);  // group 3: nothing, untouched
    EXPECT_EQ(g.Key, 77);
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 3584, &g), 3);  // group 14: the uniformity family's unknown group
    CalcItem item{};
    // 3585 is the first item of group 14, which does not exist. The next two keys lie one past the
    // end of real groups: 1029 is item 5 of a group with four items, and 2056 is item 8 of a group
    // with seven.
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_GET, 3585, &item), 2);
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_GET, 1029, &item), 2);
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_GET, 2056, &item), 2);
}

// Expected defaults of one item, in the order the table below fills them in. Keep the fields and
// the rows in step, since the rows are initialised by position.
struct ItemRow {
    // The group key plus the item's position counted from 1, so 1794 is the second item of group
    // 1792.
    int16_t key;
    const char* name;
    // For kinds 1 to 3 the kind equals the number of values in the result; the two fitted profiles
    // have kind 5. In all rows pfKind has the same value as kind.
    int16_t kind, calcOn, iso, shown;
    int16_t unitId;
    const char* unitName;
    int16_t digits, decimals;
    // Expected for both FactorX and FactorY. With 0.001 a stored limit of 2000 is displayed as 2.
    float factor;
    const char* format;
    // The same text is expected as the name of the parameter's unit.
    const char* paramLabel;  // nullptr: no item parameter
    float paramValue;
    int16_t pfKind;
    // Limits of the first value only. Where later values differ, as in the level triples, they are
    // checked after the loop in ItemDefaults.
    float pfMin0, pfMax0, pfHigh0;
    const char* label0;
    const char* label1;
};

// Names are compared exactly, so the trailing blanks in some of them are part of the expectation
// and must not be trimmed. Several level limits are fractions of the full scale 65535: 5242.8 is
// 0.08 of it and 7864.2 is 0.12.
const ItemRow kItems[] = {
    {513, "Total Rel. Power ", 1, 1, 1, 1, 302, "", 9, 3, 1, "ddd.ddd", nullptr, 0, 1, 1, 5, kLargest, "Range", ""},
    {514, "Eff. Area", 1, 0, 0, 1, 602, "", 9, 3, 0.001f, "ddd.ddd", nullptr, 0, 1, 0, 5, kLargest, "Range", ""},
    {515, "Pk Pwr Density", 1, 0, 1, 1, 403, "", 9, 3, 100000, "ddd.ddd", nullptr, 0, 1, 0, 1e-05f, kLargest, "Range", ""},
    {1025, "Eff. Diameter", 1, 0, 0, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", "% Peak", 0.865f, 1, 2000, 3000, kLargest, "Range", ""},
    {1026, "Aper. Diameter", 1, 1, 1, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", "% Power ", 0.865f, 1, 2000, 3000, kLargest, "Range", ""},
    {1027, "d4 Sigma Width", 2, 0, 1, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", nullptr, 0, 2, 2000, 3000, kLargest, "Horiz.", "Vert."},
    {1028, "d4 Sigma Diam", 1, 0, 1, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", nullptr, 0, 1, 2000, 3000, kLargest, "Range", ""},
    {1281, "Divergence", 1, 0, 1, 1, 108, "", 9, 3, 1000, "ddd.ddd", "% Power ", 0.865f, 1, 2000, 3000, kLargest, "Range", ""},
    {1537, "Knife Edge", 2, 0, 1, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", "% Power ", 0.84f, 2, 2000, 3000, kLargest, "Horiz.", "Vert."},
    {1538, "Slit Diameter", 2, 0, 1, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", "% Peak", 0.865f, 2, 2000, 3000, kLargest, "Horiz.", "Vert."},
    {1539, "Slit Aspect Ratio", 1, 0, 0, 1, 99, "", 9, 3, 1, "ddd.ddd", nullptr, 0, 1, 0.7f, 1.3f, kLargest, "Horiz.", ""},
    {1793, "Major, Minor", 2, 0, 1, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", "% Peak", 0.865f, 2, 2000, 3000, kLargest, "Major", "Minor"},
    {1794, "Angle", 1, 0, 1, 1, 99, "degrees", 9, 3, 1, "ddd.ddd", nullptr, 0, 1, 45, 90, 360, "Range", ""},
    {1795, "Circularity", 1, 0, 1, 1, 99, "", 9, 3, 1, "ddd.ddd", nullptr, 0, 1, 0.75f, 1, 1, "Range", ""},
    {2049, "Horizontal Profile", 5, 1, 1, 0, 3, "", 5, 1, 1, "", nullptr, 0, 5, 0, 100, 0, "", ""},
    {2050, "Vertical Profile", 5, 1, 1, 0, 3, "", 5, 1, 1, "", nullptr, 0, 5, 0, 100, 0, "", ""},
    {2051, "Coefficient", 2, 1, 1, 1, 99, "", 5, 3, 1, "ddd.ddd", nullptr, 0, 2, 0.75f, 0.99f, 1, "Horiz.", "Vert."},
    {2052, "Centroid", 2, 1, 1, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", nullptr, 0, 2, 1000, 2000, kLargest, "Horiz.", "Vert."},
    {2053, "Peak Intensity", 2, 1, 1, 1, 405, "", 5, 1, 1, "ddd.ddd", nullptr, 0, 2, 191, 252, 65535, "Horiz.", "Vert."},
    {2054, "Diameter", 2, 1, 1, 1, 102, "", 9, 3, 0.001f, "ddd.ddd", nullptr, 0, 2, 2000, 3000, kLargest, "Horiz.", "Vert."},
    {2055, "Roughness of Fit", 2, 1, 1, 1, 99, "%", 5, 1, 100, "ddd.ddd", nullptr, 0, 2, 0.1f, 0.5f, 1, "Horiz.", "Vert."},
    {2305, "Peak To Avg.", 1, 1, 1, 1, 99, "", 9, 3, 1, "ddd.ddd", nullptr, 0, 1, 1, 5, kLargest, "Range", ""},
    {2561, "Min, Mean, Max", 3, 0, 1, 1, 405, "", 3, 0, 1, "Min, Mean, Max", nullptr, 0, 3, 0, 5242.8f, 65535, "Min", "Mean"},
    {2562, "Sigma, RMS", 2, 0, 1, 1, 405, "", 5, 1, 1, "Sigma, RMS", nullptr, 0, 2, 0, 7864.1997f, 65535, "Sigma", "RMS"},
    {2563, "% Power in Aper. ", 1, 1, 1, 1, 99, "%", 5, 1, 100, "ddd.d", nullptr, 0, 1, 0.7f, 0.9f, 1, "Range", ""},
    {2817, "Min, Mean, Max", 3, 0, 1, 1, 405, "", 3, 0, 1, "Min, Mean, Max", nullptr, 0, 3, 0, 5242.8f, 65535, "Min", "Mean"},
    {3073, "Beam Uniformity", 1, 0, 1, 1, 99, "", 4, 3, 1, "ddd.ddd", nullptr, 0, 1, 0, 0.08f, 1, "Range", ""},
    {3074, "Plateau Uniformity     ", 1, 0, 1, 1, 99, "", 4, 3, 1, "ddd.ddd", nullptr, 0, 1, 0, 0.08f, 1, "Range", ""},
    {3075, "Flatness Factor", 1, 0, 1, 1, 99, "", 4, 3, 1, "ddd.ddd", nullptr, 0, 1, 0, 0.08f, 1, "Range", ""},
    {3076, "Edge Steepness", 1, 0, 1, 1, 99, "", 4, 3, 1, "ddd.ddd", nullptr, 0, 1, 0, 0.08f, 1, "Range", ""},
    {3077, "Eff. Irradiation Area", 1, 0, 1, 1, 603, "", 4, 3, 1, "ddd.ddd", nullptr, 0, 1, 0, 5242.8f, 65535, "Range", ""},
    {3078, "Eff. Avg. Power Density ", 1, 0, 1, 1, 403, "", 4, 3, 1, "ddd.ddd", nullptr, 0, 1, 0, 5242.8f, 65535, "Range", ""},
};

// Walks the whole table and reads each item through the handler, then checks the limits that the
// table has no columns for.
TEST_F(FamilyCatalogue, ItemDefaults) {
    for (const ItemRow& r : kItems) {
        // Puts the key into each failure message of this round, so the checks below need not print
        // it themselves.
        SCOPED_TRACE(r.key);
        const CalcItem it = GetItem(r.key);
        // The category follows from the key range. For example 1794 is not below 1792 but is below
        // 2048, which gives category 4.
        EXPECT_EQ(it.Category, r.key < 768 ? 2 : r.key < 1792 ? 3 : r.key < 2048 ? 4 : r.key < 2304 ? 5 : 6);
        EXPECT_EQ(it.Key, r.key);
        EXPECT_STREQ(it.Name, r.name);
        EXPECT_EQ(it.ResultKind, r.kind);
        EXPECT_EQ(it.CalcOn, r.calcOn);
        EXPECT_EQ(it.Iso, r.iso);
        EXPECT_EQ(it.Shown, r.shown);
        EXPECT_EQ(it.Reserved0, -1);
        EXPECT_EQ(it.FluenceOn, 0);
        const double fluence = it.FluenceVal;  // a packed member: copied, not bound
        EXPECT_EQ(fluence, 0.0);
        EXPECT_STREQ(it.Format, r.format);
        EXPECT_EQ(it.Unit.UnitId, r.unitId);
        EXPECT_STREQ(it.Unit.Name, r.unitName);
        EXPECT_EQ(it.Unit.Digits, r.digits);
        EXPECT_EQ(it.Unit.Decimals, r.decimals);
        EXPECT_FLOAT_EQ(it.Unit.FactorX, r.factor);
        EXPECT_FLOAT_EQ(it.Unit.FactorY, r.factor);
        // Items with a parameter share one pattern: a fraction from 0 to 1, displayed as a
        // percentage through the factor 100. For the others only the switched-off flag is checked,
        // so the 0 in their paramValue column has no effect.
        if (r.paramLabel) {
            EXPECT_EQ(it.Param0.InUse, 1);
            EXPECT_STREQ(it.Param0.Label, r.paramLabel);
            EXPECT_STREQ(it.Param0.Unit.Name, r.paramLabel);
            EXPECT_FLOAT_EQ(it.Param0.Value, r.paramValue);
            EXPECT_EQ(it.Param0.Min, 0);
            EXPECT_EQ(it.Param0.Max, 1);
            EXPECT_EQ(it.Param0.Unit.UnitId, 99);
            EXPECT_EQ(it.Param0.Unit.FactorX, 100);
        } else {
            EXPECT_EQ(it.Param0.InUse, 0);
        }
        EXPECT_EQ(it.PFOn, 0);
        EXPECT_EQ(it.PFKind, r.pfKind);
        EXPECT_EQ(it.PFSingleRange, 0);
        EXPECT_FLOAT_EQ(it.PFMin[0], r.pfMin0);
        EXPECT_FLOAT_EQ(it.PFMax[0], r.pfMax0);
        EXPECT_EQ(it.PFLow[0], 0);
        EXPECT_FLOAT_EQ(it.PFHigh[0], r.pfHigh0);
        EXPECT_STREQ(it.PFLabel[0], r.label0);
        EXPECT_STREQ(it.PFLabel[1], r.label1);
        // Pairs and triples use one high limit for their first two values. Single values have no
        // second one to check, and the profiles are left out.
        if (r.kind == 2 || r.kind == 3) {
            EXPECT_FLOAT_EQ(it.PFHigh[1], r.pfHigh0);
        }
    }
    // Values 1 and 2 of the level triples and the sigma pair.
    const CalcItem levels = GetItem(2561);
    // Again fractions of 65535: the mean runs from 0.5 to 0.75 of full scale and the maximum from
    // 0.75 to 0.99, while the RMS limit below is 0.25.
    EXPECT_FLOAT_EQ(levels.PFMin[1], 32767.5f);
    EXPECT_FLOAT_EQ(levels.PFMax[1], 49151.25f);
    EXPECT_FLOAT_EQ(levels.PFMin[2], 49151.25f);
    EXPECT_FLOAT_EQ(levels.PFMax[2], 64879.65234375f);
    EXPECT_STREQ(levels.PFLabel[2], "Max");
    EXPECT_FLOAT_EQ(GetItem(2562).PFMax[1], 16383.75f);
    EXPECT_FLOAT_EQ(GetItem(1027).PFMax[1], 3000);
    EXPECT_FLOAT_EQ(GetItem(2049).PFMax[1], 100);
}

// Writes the same change to items inside and outside the diameter groups and reads each one back.
// The call succeeds for both kinds, so a caller learns that the fluence fields were not taken only
// by reading the item again.
TEST_F(FamilyCatalogue, OnlyTheDiameterGroupsTakeTheFluenceFields) {
    for (int16_t key : {int16_t(1025), int16_t(1281), int16_t(1537), int16_t(513), int16_t(1793), int16_t(2051),
                        int16_t(3073)}) {
        CalcItem it = GetItem(key);
        it.FluenceOn = 1;
        // 12.5 has an exact binary form, so it can be compared for equality after the round trip.
        it.FluenceVal = 12.5;
        it.CalcOn = 1;
        ASSERT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_SET, key, &it), 0);
        const CalcItem back = GetItem(key);
        // Covers groups 1024, 1280 and 1536. Keys 513 and 1793 lie on either side of that range.
        const bool diameters = key >= 1024 && key < 1792;
        EXPECT_EQ(back.FluenceOn, diameters ? 1 : 0) << key;
        const double fluence = back.FluenceVal;
        EXPECT_EQ(fluence, diameters ? 12.5 : 0.0) << key;
        // CalcOn is taken for all keys, which shows that the rest of the record is stored even
        // where the fluence fields are ignored.
        EXPECT_EQ(back.CalcOn, 1) << key;
    }
}

// Mode 0 selects the energy names and mode 1 the power names. The mode is handed over as the
// address of a 16-bit integer cast to intptr_t, so the variable has to be an int16_t.
TEST_F(FamilyCatalogue, EnergyModeRenamesPowerItemsAndLabels) {
    int16_t mode = 0;
    ASSERT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&mode)), 0);
    // The energy name has no trailing blank although the power name has one; item 3078 keeps its
    // blank in both modes.
    EXPECT_STREQ(GetItem(513).Name, "Total Rel. Energy");
    EXPECT_STREQ(GetItem(515).Name, "Fluence");
    // An area does not depend on the mode, so this name stays as it is.
    EXPECT_STREQ(GetItem(514).Name, "Eff. Area");
    EXPECT_STREQ(GetItem(2563).Name, "% Energy in Aper.");
    EXPECT_STREQ(GetItem(3078).Name, "Eff. Avg. Energy Density ");
    for (int16_t key : {int16_t(1026), int16_t(1281)}) {
        EXPECT_STREQ(GetItem(key).Param0.Label, "% Energy");
        EXPECT_STREQ(GetItem(key).Param0.Unit.Name, "% Energy");
    }
    // The knife edge label keeps the word Power in energy mode, unlike the labels of 1026 and
    // 1281, so labels must not be renamed by their text alone.
    EXPECT_STREQ(GetItem(1537).Param0.Label, "% Power ");
    EXPECT_STREQ(GetItem(1025).Param0.Label, "% Peak");
    EXPECT_EQ(GetItem(513).Key, 513);
    // Going back has to bring back the exact power names, trailing blanks included.
    mode = 1;
    ASSERT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&mode)), 0);
    EXPECT_STREQ(GetItem(513).Name, "Total Rel. Power ");
    EXPECT_STREQ(GetItem(515).Name, "Pk Pwr Density");
    EXPECT_STREQ(GetItem(2563).Name, "% Power in Aper. ");
    EXPECT_STREQ(GetItem(3078).Name, "Eff. Avg. Power Density ");
    EXPECT_STREQ(GetItem(1026).Param0.Label, "% Power ");
}

TEST_F(FamilyCatalogue, SettingsSectionsInTheirOrder) {
    // The path is kept in a named string because the call gets a pointer into it; the const_cast
    // is there because the handler's argument is not const.
    const std::string out = dir.Path("saved.ini").string();
    ASSERT_EQ(Call(gnCM_SETTINGS_FILE, gnCONFIG_SET, 0, const_cast<char*>(out.c_str())), 0);
    const std::string text = ReadFile(out);
    // The order in the file is not the order of the keys: the diameters come before the power
    // items, and the ellipse sections come last although their keys are below those of the
    // Gaussian fit.
    const std::vector<std::vector<const char*>> orders = {
        {"DiamPeak", "DiamPower", "DSigmaWidth", "DSigmaDiam", "DiamDiverg", "DiamKnife", "DiamSlit", "DiamAspect",
         "RelativePower", "PeakPwrDensity", "EffectiveArea", "FlattopGroup", "ImgUniformity", "AperUniformity",
         "AperSigma", "AperPower", "PeakToAvg", "FlatTopBeamUniformity", "FlatTopPlateauUniformity",
         "FlatTopFlatnessFactor", "FlatTopEdgeSteepness", "FlatTopIrradiationArea", "FlatTopAveragePowerDensity",
         "GaussGroup", "GaussCoef", "GaussCentroid", "GaussPeak", "GaussDiameter", "GaussRoughness", "ElliptAxes",
         "ElliptAngle", "ElliptCircularity"}};
    size_t at = 0;
    for (const char* section : orders[0]) {
        // The brackets make the search match a whole section name, so a name that is part of a
        // longer one is not found by mistake.
        const size_t found = text.find("[" + std::string(section) + "]");
        ASSERT_NE(found, std::string::npos) << section;
        // Each section must start after the one before it. As the position starts at 0, the first
        // section may not open the file either.
        EXPECT_GT(found, at) << section;
        at = found;
    }
    EXPECT_EQ(text.find("Profile]"), std::string::npos) << "the fitted profiles are not stored";
    // The threshold and the fit's clip fraction live in their group sections.
    EXPECT_NE(text.find("[FlattopGroup]\r\nParam0Value=0.140000"), std::string::npos);
    // The text is matched across the line break, so Param0Value has to be the first entry of its
    // section, written with six decimals and CRLF line ends.
    EXPECT_NE(text.find("[GaussGroup]\r\nParam0Value=0.865000"), std::string::npos);
}

// The values written differ from the defaults, so a setting that was not read cannot pass: the
// knife edge fraction goes from 0.84 to 0.9, the flat top threshold from 0.14 to 0.25 and the
// upper angle limit from 90 to 120.
TEST_F(FamilyCatalogue, SettingsReadBackIntoTheFamilies) {
    const std::string path = WriteSettings(dir, 1280, 1024, 1280 * 1024,
                                           "[DiamKnife]\r\nCalcOn=on\r\nParam0Value=0.9\r\nFluenceOn=on\r\n"
                                           "[FlattopGroup]\r\nParam0Value=0.25\r\n[ElliptAngle]\r\nPFMax0=120\r\n",
                                           "other.ini");
    // The catalogue is read only after Init has loaded the file, so the records below show the
    // stored settings merged into the families.
    ASSERT_EQ(Init(path), 0);
    const CalcItem knife = GetItem(1537);
    EXPECT_EQ(knife.CalcOn, 1);
    EXPECT_FLOAT_EQ(knife.Param0.Value, 0.9f);
    // The fluence flag can be set from the file as well as through the handler; the knife edge is
    // one of the diameter items that take it.
    EXPECT_EQ(knife.FluenceOn, 1);
    CalcGroup g{};
    ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 3072, &g), 0);
    EXPECT_FLOAT_EQ(g.Param0.Value, 0.25f);
    EXPECT_EQ(GetItem(1794).PFMax[0], 120);
}

}  // namespace
}  // namespace calctest
