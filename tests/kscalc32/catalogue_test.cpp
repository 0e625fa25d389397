// Catalogue records of group 1, what get and set exchange, and the item
// settings in the settings file.
#include <clocale>
#include <cstring>

#include "calc_fixture.h"
#include "kscalc32/calc_library.h"

namespace calctest {
namespace {

// The lines of one section of a settings text, header included, without
// the blank lines that end it; "" when the section is missing.
std::string SectionText(const std::string& text, const std::string& name) {
    // The closing bracket and the CRLF belong to the search text, so a name that is only the start
    // of a longer section name does not match.
    const size_t at = text.find("[" + name + "]\r\n");
    if (at == std::string::npos) return "";
    // The search begins at the header's own "[", so the first hit is the header of the next
    // section. Adding 2 keeps the CRLF that ends this section's last line; the last section of the
    // text runs to its end.
    size_t end = text.find("\r\n[", at);
    end = end == std::string::npos ? text.size() : end + 2;
    std::string section = text.substr(at, end - at);
    while (section.size() >= 4 && section.compare(section.size() - 4, 4, "\r\n\r\n") == 0) section.resize(section.size() - 2);
    return section;
}

using Catalogue = CalcTest;

TEST_F(Catalogue, GroupOneDefaults) {
    CalcGroup g{};
    ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 256, &g), 0);
    EXPECT_EQ(g.Key, 256);
    EXPECT_EQ(g.ItemCount, 3);
    EXPECT_EQ(g.Active, 1);
    EXPECT_EQ(g.ShowGroupName, 0);
    EXPECT_STREQ(g.Name, "Base");
    EXPECT_EQ(g.Param0.InUse, 0);
    EXPECT_EQ(g.Param1.InUse, 0);

    struct Expect {
        int16_t key;
        const char* name;
        int16_t iso, kind, unitId, pfOn;
        const char* format;
        const char* unitName;
        float factor, pfMin, pfMax, center, pfHigh;
    };
    // The factor turns the stored value into the shown one: with 100/65535 a peak of 1000 counts
    // reads 1.5 per cent and 65535 reads 100, while 1000 multiplies the coordinates of the two
    // positions.
    const Expect cases[] = {
        {257, "Peak (X,Y)R", 1, 4, 202, 0, "(X,Y)R", "", 1000.0f, 0, 1000.0f, 1785.0f, 3.4028235e38f},
        {258, "Centroid (X,Y)R", 1, 4, 202, 0, "(X,Y)R", "", 1000.0f, 0, 1000.0f, 1785.0f, 3.4028235e38f},
        {259, "Peak % Resp.", 0, 1, 99, 1, "ddd.d", "%", 100.0f / 65535.0f, 166.0f, 252.0f, 0, 65535.0f},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.key);
        const CalcItem it = GetItem(e.key);
        EXPECT_EQ(it.Category, 1);
        EXPECT_EQ(it.Key, e.key);
        EXPECT_EQ(it.Shown, 1);
        EXPECT_EQ(it.CalcOn, 1);
        EXPECT_EQ(it.Iso, e.iso);
        EXPECT_EQ(it.Reserved0, -1);
        EXPECT_EQ(it.ResultKind, e.kind);
        EXPECT_EQ(it.PFKind, e.kind);
        EXPECT_EQ(it.FluenceOn, 0);
        EXPECT_STREQ(it.Name, e.name);
        EXPECT_STREQ(it.Format, e.format);
        EXPECT_STREQ(it.Unit.Name, e.unitName);
        EXPECT_EQ(it.Unit.UnitId, e.unitId);
        EXPECT_EQ(it.Unit.Digits, 5);
        EXPECT_EQ(it.Unit.Decimals, 1);
        EXPECT_FLOAT_EQ(it.Unit.FactorX, e.factor);
        EXPECT_FLOAT_EQ(it.Unit.FactorY, e.factor);
        EXPECT_EQ(it.Param0.InUse, 0);
        EXPECT_EQ(it.PFOn, e.pfOn);
        EXPECT_EQ(it.PFSingleRange, 0);
        EXPECT_EQ(it.PFMin[0], e.pfMin);
        EXPECT_EQ(it.PFMax[0], e.pfMax);
        EXPECT_EQ(it.PFCenterX, e.center);
        EXPECT_EQ(it.PFCenterY, e.center);
        EXPECT_EQ(it.PFLow[0], 0.0f);
        EXPECT_EQ(it.PFHigh[0], e.pfHigh);
        EXPECT_STREQ(it.PFLabel[0], "Range");
        EXPECT_STREQ(it.PFLabel[1], "");
        EXPECT_STREQ(it.PFLabel[2], "");
        EXPECT_EQ(GetResult(e.key).Kind, e.kind);
    }
}

// A set takes CalcOn and bytes 84-387 only; the item's identity stays.
TEST_F(Catalogue, ItemSetChangesOnlyItsFields) {
    const CalcItem before = GetItem(259);
    CalcItem mine;
    // The fill gives the fields the test does not name a value of their own (0x11 bytes), so a set
    // that copied too much would show up in the comparisons below.
    std::memset(&mine, 0x11, sizeof mine);
    mine.CalcOn = 0;
    mine.Key = 999;
    mine.ResultKind = 3;
    std::strcpy(mine.Name, "Other name");
    mine.Unit.UnitId = 405;
    mine.Unit.Decimals = 2;
    mine.Param0.Value = 0.5f;
    mine.PFOn = 0;
    mine.PFMin[0] = 10;
    mine.PFMax[0] = 20;
    std::strcpy(mine.PFLabel[2], "Lbl");
    mine.FluenceOn = 1;
    mine.FluenceVal = 42.0;
    ASSERT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 259, &mine), 0);
    const CalcItem after = GetItem(259);
    EXPECT_EQ(after.CalcOn, 0);
    // 84 + 304 = 388, so the comparison covers bytes 84 to 387 of the record, the whole block a
    // set takes over.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&after) + 84, reinterpret_cast<const char*>(&mine) + 84, 304), 0);
    // Everything else is the library's.
    EXPECT_EQ(std::memcmp(&after, &before, 6), 0);
    // The two comparisons cover bytes 0-5 and 8-83. Bytes 6 and 7 between them are left out
    // because a set may change CalcOn.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&after) + 8, reinterpret_cast<const char*>(&before) + 8, 76), 0);
    EXPECT_EQ(double(after.FluenceVal), double(before.FluenceVal));
    EXPECT_STREQ(after.Name, "Peak % Resp.");
    EXPECT_EQ(after.ResultKind, 1);
    EXPECT_EQ(after.FluenceOn, 0);
}

TEST_F(Catalogue, GroupSetTakesOnlyTheParameterBlocks) {
    CalcGroup mine;
    std::memset(&mine, 0x22, sizeof mine);
    std::strcpy(mine.Name, "Renamed");
    mine.ItemCount = 9;
    ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_SET, 256, &mine), 0);
    CalcGroup after{};
    ASSERT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 256, &after), 0);
    EXPECT_STREQ(after.Name, "Base");
    EXPECT_EQ(after.ItemCount, 3);
    // The size counts both blocks, which relies on Param1 following Param0 directly. InUse is
    // taken over with the rest: the fill leaves a value other than 0 in it, and the file is still
    // expected to have no [Base] section.
    EXPECT_EQ(std::memcmp(&after.Param0, &mine.Param0, 2 * sizeof(CalcParam)), 0);
    // Not in use in group 1: nothing of them reaches the settings file.
    Call(gnCM_SETTINGS_FILE, gnCONFIG_SET, 0, const_cast<char*>(settings.c_str()));
    const std::string text = ReadFile(settings);
    EXPECT_EQ(SectionText(text, "Base"), "");
    for (const char* name : {"Centroid", "PeakLocation", "PeakValue"}) {
        // The section must be there first: SectionText gives "" for a missing one, and a search
        // for "Param" in that would pass without proving anything.
        EXPECT_NE(SectionText(text, name), "") << name;
        EXPECT_EQ(SectionText(text, name).find("Param"), std::string::npos) << name;
    }
}

TEST_F(Catalogue, SettingsRoundTripThroughTheFile) {
    // A set replaces the whole range of fields it takes, so the record is read first and only the
    // fields under test are changed.
    CalcItem c = GetItem(258);
    c.CalcOn = 0;
    c.Unit.UnitId = 203;
    c.PFOn = 1;
    // These numbers are exact in binary and need no more than six decimals, so they come back from
    // the "%f" text bit for bit and can be compared with EXPECT_EQ.
    c.PFCenterX = 12.5f;
    c.PFCenterY = -3.25f;
    c.PFMin[0] = 0.125f;
    c.PFMax[0] = 400.0f;
    ASSERT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 258, &c), 0);
    ASSERT_EQ(Call(gnCM_SETTINGS_FILE, gnCONFIG_SET, 0, const_cast<char*>(settings.c_str())), 0);

    const std::string text = ReadFile(settings);
    // Sections in the order Centroid, PeakLocation, PeakValue; keys in order.
    const size_t centroid = text.find("[Centroid]"), peakAt = text.find("[PeakLocation]"),
                 peakValue = text.find("[PeakValue]");
    ASSERT_NE(centroid, std::string::npos);
    // The file order is not the key order: Centroid is item 258 and comes before PeakLocation,
    // item 257.
    EXPECT_LT(centroid, peakAt);
    EXPECT_LT(peakAt, peakValue);
    EXPECT_EQ(SectionText(text, "Centroid"),
              "[Centroid]\r\nCalcOn=off\r\nCalcUnitId=203\r\nPFOn=on\r\nFluenceOn=off\r\nFluenceVal=0.000000\r\n"
              "PFCenterX=12.500000\r\nPFCenterY=-3.250000\r\nPFMin0=0.125000\r\nPFMax0=400.000000\r\n");
    // A scalar and a position have no keys for values 1 and 2.
    for (const char* name : {"Centroid", "PeakLocation", "PeakValue"}) {
        EXPECT_EQ(SectionText(text, name).find("PFMin1"), std::string::npos) << name;
        EXPECT_EQ(SectionText(text, name).find("PFMax2"), std::string::npos) << name;
    }

    // Initialising returns the items to their defaults before the file is read, so the changed
    // values checked below can only have come from the file.
    ASSERT_EQ(Init(settings), 0);
    const CalcItem back = GetItem(258);
    EXPECT_EQ(back.CalcOn, 0);
    EXPECT_EQ(back.Unit.UnitId, 203);
    EXPECT_EQ(back.PFOn, 1);
    EXPECT_EQ(back.PFCenterX, 12.5f);
    EXPECT_EQ(back.PFCenterY, -3.25f);
    EXPECT_EQ(back.PFMin[0], 0.125f);
    EXPECT_EQ(back.PFMax[0], 400.0f);
    // Untouched items keep their defaults.
    EXPECT_EQ(GetItem(257).CalcOn, 1);
}

TEST_F(Catalogue, ReadingSwitchesNumbersAndMissingKeys) {
    const std::string file = WriteSettings(dir, 1280, 1024, 1280 * 1024,
                                           "[PeakValue]\r\nCalcOn=ON\r\nPFOn=yes\r\nPFMin0=1,5\r\nPFMax0=abc\r\n"
                                           "CalcUnitId=405xyz\r\n"
                                           "[Centroid]\r\nCalcOn=On\r\nPFMax0=0.1234567891\r\nPFCenterX=\r\n"
                                           "[PeakLocation]\r\nCalcOn=off\r\n",
                                           "read.ini");
    ASSERT_EQ(Init(file), 0);
    const CalcItem v = GetItem(259);
    EXPECT_EQ(v.CalcOn, 1);
    EXPECT_EQ(v.PFOn, 0);            // any word but "on" is off
    EXPECT_EQ(v.PFMin[0], 1.5f);     // "," read as the decimal point
    EXPECT_EQ(v.PFMax[0], 0.0f);     // no number: 0
    EXPECT_EQ(v.Unit.UnitId, 405);   // leading digits
    EXPECT_EQ(v.PFCenterX, 0.0f);    // missing: the default kept
    const CalcItem c = GetItem(258);
    EXPECT_EQ(c.CalcOn, 1);
    EXPECT_FLOAT_EQ(c.PFMax[0], 0.1234567891f);
    EXPECT_EQ(c.PFCenterX, 0.0f);    // present but empty: 0
    EXPECT_EQ(c.PFCenterY, 1785.0f); // missing: the default kept
    EXPECT_EQ(GetItem(257).CalcOn, 0);

    // Written as "%f", a value keeps six decimals.
    CalcItem w = c;
    w.PFMax[0] = 0.1234567891f;
    Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 258, &w);
    // Saving alone leaves the unrounded value in memory. Only loading the file again brings in the
    // shortened text: 0.1234567891 is written as 0.123457.
    Call(gnCM_SETTINGS_FILE, gnCONFIG_SET, 0, const_cast<char*>(file.c_str()));
    Call(gnCM_SETTINGS_FILE, gnCONFIG_GET, 0, const_cast<char*>(file.c_str()));
    EXPECT_EQ(GetItem(258).PFMax[0], 0.123457f);
}

// Command 15 reads what is in the file and keeps what is not.
TEST_F(Catalogue, LoadingKeepsValuesTheFileLacks) {
    CalcItem v = GetItem(259);
    // 11 and 22 differ from the defaults 166 and 252, so a load that fell back to the defaults
    // would not pass for one that keeps the current value.
    v.PFMin[0] = 11;
    v.PFMax[0] = 22;
    Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 259, &v);
    const std::string file = WriteSettings(dir, -1, 0, 0, "[PeakValue]\r\nPFMax0=33\r\n", "partial.ini");
    ASSERT_EQ(Call(gnCM_SETTINGS_FILE, gnCONFIG_GET, 0, const_cast<char*>(file.c_str())), 0);
    EXPECT_EQ(GetItem(259).PFMin[0], 11.0f);
    EXPECT_EQ(GetItem(259).PFMax[0], 33.0f);
    // A file that does not exist changes nothing and is not an error.
    const std::string none = dir.Path("none.ini").string();
    ASSERT_EQ(Call(gnCM_SETTINGS_FILE, gnCONFIG_GET, 0, const_cast<char*>(none.c_str())), 0);
    EXPECT_EQ(GetItem(259).PFMax[0], 33.0f);
}

// The sections of items with more values and with parameters, written and
// read by the same routines every family uses.
TEST(ItemSections, KeysFollowTheResultKindAndParameter) {
    // No fixture here: the test calls the save and load routines directly on records of its own
    // and needs no initialised library.
    TempDir dir;
    const std::string file = dir.Path("items.ini").string();
    CalcItem triple{};
    triple.ResultKind = 3;
    triple.Unit.UnitId = 405;
    triple.Param0.InUse = 1;
    triple.Param0.Value = 0.865f;
    triple.Param0.Unit.UnitId = 99;
    triple.FluenceOn = 1;
    triple.FluenceVal = 2.5;
    for (int i = 0; i < 3; ++i) {
        triple.PFMin[i] = float(i);
        triple.PFMax[i] = float(10 + i);
    }
    kscalc::calcSaveItemSettings(file, "Triple", triple);
    // The copy still holds the values for Param0 and the third pair of limits. Their keys are
    // missing from [Pair] because InUse is 0 and ResultKind is 2, not because there was nothing to
    // write.
    CalcItem pair = triple;
    pair.ResultKind = 2;
    pair.Param0.InUse = 0;
    kscalc::calcSaveItemSettings(file, "Pair", pair);
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("[Triple]\r\nCalcOn=off\r\nCalcUnitId=405\r\nParam0Value=0.865000\r\nParam0UnitId=99\r\n"
                        "PFOn=off\r\nFluenceOn=on\r\nFluenceVal=2.500000\r\nPFCenterX=0.000000\r\n"
                        "PFCenterY=0.000000\r\nPFMin0=0.000000\r\nPFMax0=10.000000\r\nPFMin1=1.000000\r\n"
                        "PFMax1=11.000000\r\nPFMin2=2.000000\r\nPFMax2=12.000000\r\n"),
              std::string::npos);
    const size_t at = text.find("[Pair]");
    ASSERT_NE(at, std::string::npos);
    // The search runs from [Pair] to the end of the file, which works because this section was
    // added after [Triple], whose keys would otherwise be found.
    EXPECT_EQ(text.find("Param0Value", at), std::string::npos);
    EXPECT_NE(text.find("PFMax1", at), std::string::npos);
    EXPECT_EQ(text.find("PFMin2", at), std::string::npos);

    CalcItem back{};
    // ResultKind and InUse have no keys in the section, so the caller sets them before loading;
    // they decide which keys count.
    back.ResultKind = 3;
    back.Param0.InUse = 1;
    kscalc::calcLoadItemSettings(file, "Triple", back);
    EXPECT_EQ(back.Param0.Value, 0.865f);
    EXPECT_EQ(back.Param0.Unit.UnitId, 99);
    EXPECT_EQ(back.FluenceOn, 1);
    EXPECT_EQ(double(back.FluenceVal), 2.5);
    EXPECT_EQ(back.PFMin[2], 2.0f);
    EXPECT_EQ(back.PFMax[2], 12.0f);

    CalcGroup g{};
    g.Param0.InUse = 1;
    g.Param0.Value = 0.14f;
    g.Param1.Value = 2;
    kscalc::calcSaveGroupParams(file, "FlattopGroup", g);
    EXPECT_NE(ReadFile(file).find("[FlattopGroup]\r\nParam0Value=0.140000\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(file).find("Param1Value"), std::string::npos);
    // The 9 must give way to the 0.14 in the file. Turning Param1 on makes the load look for its
    // key, which the file lacks, so its 2 has to survive.
    g.Param0.Value = 9;
    g.Param1.InUse = 1;
    kscalc::calcLoadGroupParams(file, "FlattopGroup", g);
    EXPECT_EQ(g.Param0.Value, 0.14f);
    EXPECT_EQ(g.Param1.Value, 2.0f);  // missing: kept
}

// Numbers go to the file with "." whatever the locale, and result texts too.
TEST_F(Catalogue, DecimalPointIgnoresTheLocale) {
    // A null argument only asks for the current locale. The name is copied because a later
    // setlocale call may overwrite the returned string.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        FAIL() << "no German locale here (tools/install-deps generates de_DE.UTF-8)";
    CalcItem v = GetItem(259);
    // In this locale plain "%f" formatting would give "1,500000". The reader accepts a comma too,
    // so the round trip alone would not notice that; the text of the file is checked as well.
    v.PFMin[0] = 1.5f;
    Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 259, &v);
    Call(gnCM_SETTINGS_FILE, gnCONFIG_SET, 0, const_cast<char*>(settings.c_str()));
    Call(gnCM_SETTINGS_FILE, gnCONFIG_GET, 0, const_cast<char*>(settings.c_str()));
    const float back = GetItem(259).PFMin[0];
    CalcResult r{};
    // 1000 counts times 100/65535 is 1.526, shown with one decimal as "1.5".
    r.Scalar.Raw = 1000;
    Call(gnCM_RECALC_RESULT, 0, 259, &r);
    // The locale belongs to the whole process, so it is put back before the checks, and later
    // tests run under the old one.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(ReadFile(settings).find("PFMin0=1.500000"), std::string::npos);
    EXPECT_EQ(back, 1.5f);
    EXPECT_STREQ(r.Scalar.Text, "1.5");
}

}  // namespace
}  // namespace calctest
