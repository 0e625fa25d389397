// Values shown in and read from a unit, unit lists and key filters.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "KSGUI/units/ScriptedUi.h"
#include "KSGUI/units/TempFolder.h"
#include "core/Codepage.h"
#include "core/Setup.h"
#include "core/Units.h"

using namespace testing_support;

namespace {

// Checks how values travel between base units and text. Formatting multiplies a base value by the
// unit's factor and rounds it to the unit's decimals; reading parses the text, divides by the
// factor and may hold the result to bounds. Most tests build their unit by hand with this helper,
// which fixes the factors independently of the table. The formatting and reading calls take the
// unit by reference because they replace a zero factor in it by 1, so a unit that is used twice
// carries that repair along. The remaining tests cover the unit lists, the key filters and the
// conversion of names to UTF-8.
UnitRecord MakeUnit(const char* name, int16_t id, int16_t digits, int16_t decimals, float fx, float fy) {
    UnitRecord u{};
    Units::SetUnitName(u, name);
    u.UnitId = id;
    u.Digits = digits;
    u.Decimals = decimals;
    u.FactorX = fx;
    u.FactorY = fy;
    return u;
}

class ValueTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        links.Image.PixelWidth = 6.7f;
        links.Image.PixelHeight = 6.7f;
        links.Image.PowerPerCount = 1.0f;
        // Fills the shared table and the selected units that the unit list test reads. No
        // selection comes from this file, so the defaults apply, such as mW for category 3.
        Setup::LoadUnitSettings(folder.File("none.ini"));
    }
    ScriptedUi ui;
    RecordingLinks links;
    TraceLog trace;
    TempFolder folder;
};

// The digits are the width of the whole picture, point included: 9 with 1 decimal is six "#", a
// "0", the point and a "0". At least one "0" stays before the point even if that exceeds the
// width, as for 2 with 3 decimals. Negative decimals widen the picture: 9 with -2 gives 11
// characters.
TEST(FormatString, PicturesOfTheFormats) {
    const struct {
        int16_t digits, decimals;
        const char* picture;
    } cases[] = {{9, 1, "######0.0"}, {9, 3, "####0.000"}, {9, 4, "###0.0000"}, {9, 5, "##0.00000"},
                 {5, 1, "##0.0"},     {7, 3, "##0.000"},   {9, 0, "########0"}, {11, 5, "####0.00000"},
                 {1, 0, "0"},         {0, 0, "0"},         {2, 3, "0.000"},     {9, -2, "##########0"}};
    for (const auto& c : cases)
        EXPECT_EQ(Units::MakeFormatString(c.digits, c.decimals), c.picture) << c.digits << "," << c.decimals;
}

// Halves go away from zero here, unlike in Units::GetUnitCategory, where they go to the even
// neighbour, so the two roundings cannot share a helper. What counts as a half is decided on the
// exact binary value. The 2^100 row has 31 digits, more than a 64-bit integer can hold.
TEST(FormatNumber, RoundsHalvesAwayFromZeroAndNeverCuts) {
    const struct {
        double value;
        int16_t digits, decimals;
        const char* text;
    } cases[] = {
        {1.2345f, 9, 3, "1.235"},           // the float just above the half
        {1234.6, 9, 0, "1235"},
        {-1234.6, 9, 0, "-1235"},
        {0.25, 9, 1, "0.3"},                // an exact binary half goes away from zero
        {-0.25, 9, 1, "-0.3"},
        {2.5, 9, 0, "3"},
        {0.125, 9, 2, "0.13"},
        {9.96, 9, 1, "10.0"},               // the carry adds a digit
        {2.675, 9, 2, "2.67"},              // the double lies just below the half
        {0.0, 9, 3, "0.000"},
        {0.4, 5, 1, "0.4"},                 // at least one digit before the point
        {-0.04, 9, 1, "0.0"},               // a value that rounds to zero has no sign
        {1234567.0, 5, 1, "1234567.0"},     // more digits than the picture's "#"s
        {123456789012.0, 9, 3, "123456789012.000"},
        {0x1p100, 9, 0, "1267650600228229401496703205376"},
        {14.142135, 9, 1, "14.1"},
        {7.0, 9, -1, "7"},                  // negative decimals act as none
    };
    for (const auto& c : cases)
        EXPECT_EQ(Units::FormatNumber(c.value, c.digits, c.decimals), c.text) << c.value << " with " << c.decimals;
}

TEST_F(ValueTextTest, FormatValueInAUnit) {
    UnitRecord mm = MakeUnit("mm", 102, 9, 3, 0.001f, 0.001f);
    EXPECT_EQ(Units::FormatValueX(1234.5f, mm), "1.235");
    UnitRecord plain = MakeUnit("digital", 405, 9, 0, 1.0f, 1.0f);
    EXPECT_EQ(Units::FormatValueX(1234.6f, plain), "1235");
    EXPECT_EQ(Units::FormatValueX(-1234.6f, plain), "-1235");
    UnitRecord pixel = MakeUnit("pixel", 106, 5, 1, 0.5f, 0.25f);
    // The same base value goes through each factor: 10 * 0.5 along X and 10 * 0.25 along Y.
    EXPECT_EQ(Units::FormatValueX(10.0f, pixel), "5.0");
    EXPECT_EQ(Units::FormatValueY(10.0f, pixel), "2.5");
    // The product is taken in single precision: 0.1f * 3 shows as 0.3.
    UnitRecord tenth = MakeUnit("x", 405, 9, 8, 0.1f, 0.1f);
    // In double precision the product would be about 0.3000000045 and show as 0.30000000; the last
    // digit proves the single-precision step.
    EXPECT_EQ(Units::FormatValueX(3.0f, tenth), "0.30000001");
}

TEST_F(ValueTextTest, ZeroFactorIsReportedOnceAndRepaired) {
    UnitRecord u = MakeUnit("\xB5m", 101, 9, 1, 2.0f, 0.0f);
    // The record holds the name in code page 1252, where µ is one byte, but the message carries it
    // as UTF-8, hence the two bytes. A positive id has a blank in the place of its sign, which is
    // why -3 further down follows the colon directly.
    ui.ExpectBox("Unit: 101 \"\xC2\xB5m\" requires updated conversion factor. Using value of 1",
                 "OVTWin Error: Please Report");
    // The call that finds the zero factor returns a plain "0", not "0.0" in the unit's format. It
    // repairs only the factor it needed, so the next call formats normally.
    EXPECT_EQ(Units::FormatValueY(5.0f, u), "0");
    EXPECT_EQ(u.FactorX, 2.0f);
    EXPECT_EQ(u.FactorY, 1.0f);
    EXPECT_EQ(Units::FormatValueY(5.0f, u), "5.0");  // no second box

    UnitRecord negative = MakeUnit("odd", -3, 9, 1, 0.0f, 1.0f);
    ui.ExpectBox("Unit:-3 \"odd\" requires updated conversion factor. Using value of 1", "OVTWin Error: Please Report");
    EXPECT_EQ(Units::FormatValueX(5.0f, negative), "0");
    EXPECT_EQ(negative.FactorX, 1.0f);
}

TEST_F(ValueTextTest, FormatPositionRelativeToTheReference) {
    UnitRecord u = MakeUnit("pixel", 206, 9, 1, 1.0f, 1.0f);
    links.RefPoint.On = kTrue16;
    links.RefPoint.X = 100.0f;
    links.RefPoint.Y = 100.0f;
    // With the reference on, X is the value minus the reference, but Y is the reference minus the
    // value: 110 - 100 = 10 and 100 - 90 = 10. The last number is the distance, the root of 200,
    // about 14.14.
    EXPECT_EQ(Units::FormatPosition(110.0f, 90.0f, u), "(10.0, 10.0) 14.1");
    EXPECT_EQ(Units::FormatPosition(90.0f, 110.0f, u), "(-10.0, -10.0) 14.1");
    links.RefPoint.On = kFalse16;
    // With the reference off, the coordinates are shown as they are and Y is not turned round. The
    // distance is then measured from the origin: the root of 110² + 90² is about 142.1.
    EXPECT_EQ(Units::FormatPosition(110.0f, 90.0f, u), "(110.0, 90.0) 142.1");
    UnitRecord scaled = MakeUnit("mm", 202, 9, 3, 0.001f, 0.002f);
    // Each axis is scaled by its own factor before the distance is taken: 3 and 4 give 5.
    EXPECT_EQ(Units::FormatPosition(3000.0f, 2000.0f, scaled), "(3.000, 4.000) 5.000");
}

TEST_F(ValueTextTest, FormatPositionRepairsOneFactorPerCall) {
    UnitRecord u = MakeUnit("mm", 202, 9, 3, 0.0f, 0.0f);
    ui.ExpectBox("Unit: 202 \"mm\" requires updated conversion factor. Using value of 1", "OVTWin Error: Please Report");
    // The call returns as soon as it has repaired X, so the Y factor is still 0 and costs a second
    // box on the next call. A unit with both factors zero shows a position only at the third call.
    EXPECT_EQ(Units::FormatPosition(1.0f, 2.0f, u), "0");
    EXPECT_EQ(u.FactorX, 1.0f);
    EXPECT_EQ(u.FactorY, 0.0f);
    ui.ExpectBox("Unit: 202 \"mm\" requires updated conversion factor. Using value of 1", "OVTWin Error: Please Report");
    EXPECT_EQ(Units::FormatPosition(1.0f, 2.0f, u), "0");
    EXPECT_EQ(u.FactorY, 1.0f);
    EXPECT_EQ(Units::FormatPosition(3.0f, 4.0f, u), "(3.000, 4.000) 5.000");
}

TEST_F(ValueTextTest, ParseValueDividesByTheFactor) {
    UnitRecord mm = MakeUnit("mm", 102, 9, 3, 0.001f, 0.002f);
    // Reading is the inverse of formatting: 2.5 / 0.001 = 2500 along X, and 2.5 / 0.002 = 1250
    // along Y.
    EXPECT_EQ(Units::ParseValueX("2.5", mm), 2500.0f);
    EXPECT_EQ(Units::ParseValueY("2.5", mm), 1250.0f);
    EXPECT_FLOAT_EQ(Units::ParseValueX("  -1.5 ", mm), -1500.0f);
    EXPECT_FLOAT_EQ(Units::ParseValueX("+3", mm), 3000.0f);
    EXPECT_EQ(Units::ParseValueX("1e-3", mm), 1.0f);
    EXPECT_FLOAT_EQ(Units::ParseValueX(".5", mm), 500.0f);
    // A comma marks decimals too, whatever the locale.
    EXPECT_FLOAT_EQ(Units::ParseValueX("2,5", mm), 2500.0f);
}

TEST_F(ValueTextTest, EmptyOrUnreadableTextAsksForAValidValue) {
    UnitRecord mm = MakeUnit("mm", 102, 9, 3, 0.001f, 0.001f);
    // Besides broken numbers this lists texts that C's own number parsing would accept, "nan" and
    // "inf", and 1e99, which is a valid number but too large for a float.
    for (const char* text : {"", "-", "1.2.3", "1-", "abc", " ", "1e99", "nan", "inf", "+-1", "1,5,"}) {
        // Announced anew on each pass, since each text brings up its own box.
        ui.ExpectBox("Please enter a valid value", "Parameter Error");
        EXPECT_EQ(Units::ParseValueX(text, mm), 0.0f) << '"' << text << '"';
        EXPECT_EQ(ui.Shown.back().Style, Ports::vbOKOnly);
    }
}

// One text through both readings: what each makes of it, in a unit of
// factor X 0.001 (millimetres) and Y 0.002.
TEST_F(ValueTextTest, StrictAndLenientReadingsOfOneText) {
    using Units::Reading;
    using Units::TextValue;
    // No row reads as -7, so finding it afterwards proves that the reading left the output
    // untouched.
    constexpr float kKept = -7.0f;
    struct Row {
        const char* Text;
        TextValue Strict;
        float StrictValue;  // base value when read
        TextValue Lenient;
        float LenientValue;
    };
    // The strict reading needs the whole text to be a number and takes a comma as the decimal
    // mark. The lenient one reads the leading number and falls back to 0, so " -1,5 " gives -1500
    // strictly but -1000 leniently. The size is checked again after the division: 3E38 / 0.001 is
    // 3e41, beyond the float limit of about 3.4e38, while 3E35 becomes 3e38 and fits. A number too
    // small for a float becomes 0 and is not refused.
    const Row rows[] = {
        {"2.5", TextValue::Number, 2500.0f, TextValue::Number, 2500.0f},
        {" -1,5 ", TextValue::Number, -1500.0f, TextValue::Number, -1000.0f},  // "," stops the leading number
        {"1 2", TextValue::NotNumber, kKept, TextValue::Number, 12000.0f},     // blanks ignored anywhere
        {"12 mm", TextValue::NotNumber, kKept, TextValue::Number, 12000.0f},
        {"-", TextValue::NotNumber, kKept, TextValue::Number, 0.0f},
        {"X", TextValue::NotNumber, kKept, TextValue::Number, 0.0f},
        {"inf", TextValue::NotNumber, kKept, TextValue::Number, 0.0f},
        {"1E39", TextValue::TooLarge, kKept, TextValue::TooLarge, kKept},
        {"-1E39", TextValue::TooLarge, kKept, TextValue::TooLarge, kKept},
        {"1E400", TextValue::TooLarge, kKept, TextValue::TooLarge, kKept},
        // Within a single as typed, beyond one once divided by the factor.
        {"3E38", TextValue::TooLarge, kKept, TextValue::TooLarge, kKept},
        {"3E35", TextValue::Number, 3e38f, TextValue::Number, 3e38f},
        {"1E-50", TextValue::Number, 0.0f, TextValue::Number, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Text);
        // A fresh unit for each row, because reading can change the factors of the one it is
        // given.
        UnitRecord mm = MakeUnit("mm", 102, 9, 3, 0.001f, 0.002f);
        float strict = kKept, lenient = kKept;
        EXPECT_EQ(Units::ReadValueFromText(row.Text, mm, Reading::Strict, Units::Factor::X, strict), row.Strict);
        EXPECT_FLOAT_EQ(strict, row.StrictValue);
        EXPECT_EQ(Units::ReadValueFromText(row.Text, mm, Reading::Lenient, Units::Factor::X, lenient), row.Lenient);
        EXPECT_FLOAT_EQ(lenient, row.LenientValue);
        EXPECT_EQ(mm.FactorX, 0.001f);
    }
    // The Y factor for values along Y; an empty text is 0 with the "valid
    // value" box for the strict reading, plain 0 for the lenient one.
    UnitRecord mm = MakeUnit("mm", 102, 9, 3, 0.001f, 0.002f);
    float value = kKept;
    EXPECT_EQ(Units::ReadValueFromText("3", mm, Reading::Strict, Units::Factor::Y, value), TextValue::Number);
    EXPECT_FLOAT_EQ(value, 1500.0f);
    ui.ExpectBox("Please enter a valid value", "Parameter Error");
    // The result is Number although the box was shown, so a caller cannot recognise an empty text
    // by the result.
    EXPECT_EQ(Units::ReadValueFromText("", mm, Reading::Strict, Units::Factor::X, value), TextValue::Number);
    EXPECT_EQ(value, 0.0f);
    value = kKept;
    EXPECT_EQ(Units::ReadValueFromText("", mm, Reading::Lenient, Units::Factor::X, value), TextValue::Number);
    EXPECT_EQ(value, 0.0f);
}

TEST_F(ValueTextTest, ARefusedTextLeavesAZeroFactorAlone) {
    UnitRecord u = MakeUnit("mm", 102, 9, 3, 0.0f, 0.5f);
    float value = 4.0f;
    // The text is judged before the factor is looked at. A refused text therefore brings up no box
    // about the factor and repairs nothing, as the checks below confirm. Passing std::nullopt
    // means that no bounds apply.
    EXPECT_EQ(Units::SetValueFromText("1E39", u, Units::Reading::Lenient, Units::Factor::X, std::nullopt, value),
              Units::Entry::TooLarge);
    EXPECT_EQ(Units::SetValueFromText("abc", u, Units::Reading::Strict, Units::Factor::X, std::nullopt, value),
              Units::Entry::NotNumber);
    EXPECT_EQ(value, 4.0f);
    EXPECT_EQ(u.FactorX, 0.0f);
    ui.ExpectBox("Unit: 102 \"mm\" requires updated conversion factor. Using value of 1",
                 "OVTWin Error: Please Report");
    // A readable number does reach the zero factor: the box appears, the factor becomes 1 and this
    // entry counts as 0, not 7. That differs from the old 4, hence Changed.
    EXPECT_EQ(Units::SetValueFromText("7", u, Units::Reading::Strict, Units::Factor::X, std::nullopt, value),
              Units::Entry::Changed);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(u.FactorX, 1.0f);
}

TEST_F(ValueTextTest, StoredValuesAreHeldToTheirBoundsAndReportAChange) {
    UnitRecord half = MakeUnit("half", 99, 9, 3, 0.5f, 0.5f);
    // The bounds are in base units, not in the unit that is typed: "1000" at factor 0.5 means 2000
    // and lies inside them.
    const Units::Bounds range{100.0f, 5000.0f};
    float value = 1000.0f;
    // The lambda works on the one shared value, so each call starts from what the previous one
    // stored and the order of the checks below matters.
    auto set = [&](const char* text) {
        return Units::SetValueFromText(text, half, Units::Reading::Strict, Units::Factor::X, range, value);
    };
    // 500 / 0.5 is 1000, the value already stored.
    EXPECT_EQ(set("500"), Units::Entry::Unchanged);
    EXPECT_EQ(set("1000"), Units::Entry::Changed);
    EXPECT_EQ(value, 2000.0f);
    // 9000 / 0.5 is 18000, held to 5000. The change is judged after this step, which is why the
    // same text reports Unchanged the next time.
    EXPECT_EQ(set("9000"), Units::Entry::Changed);
    EXPECT_EQ(value, 5000.0f);
    EXPECT_EQ(set("9000"), Units::Entry::Unchanged) << "held to the same bound again";
    EXPECT_EQ(set("-1"), Units::Entry::Changed);
    EXPECT_EQ(value, 100.0f);
    EXPECT_EQ(set("1E39"), Units::Entry::TooLarge);
    EXPECT_EQ(value, 100.0f) << "a refused number is not stored as a bound";
    EXPECT_EQ(Units::SetValueFromText("-3", half, Units::Reading::Strict, Units::Factor::X, std::nullopt, value),
              Units::Entry::Changed);
    EXPECT_EQ(value, -6.0f) << "no bounds, no clamp";
}

// A dialog box's text: a non-number counts as 0 with the box (as an empty
// box does), a number beyond a single shows the box and keeps the value.
TEST_F(ValueTextTest, TypedTextOfADialogBox) {
    UnitRecord mm = MakeUnit("mm", 102, 9, 3, 0.001f, 0.001f);
    const Units::Bounds range{100.0f, 5000.0f};
    float value = 1000.0f;
    for (const char* text : {"", "1-", "-"}) {
        // Reset on each pass; the previous text left 100 behind, which would hide whether this one
        // stored anything.
        value = 1000.0f;
        ui.ExpectBox("Please enter a valid value", "Parameter Error");
        EXPECT_TRUE(Units::SetTypedValue(text, mm, Units::Factor::X, range, value)) << text;
        // The text counts as 0, and the lower bound then lifts it to 100.
        EXPECT_EQ(value, 100.0f) << text;
    }
    for (const char* text : {"1E39", "-1E39", "1E400"}) {
        value = 1000.0f;
        ui.ExpectBox("Please enter a valid value", "Parameter Error");
        // A false result goes with an untouched value: the number is not held to the upper bound,
        // although 1E39 lies far above it.
        EXPECT_FALSE(Units::SetTypedValue(text, mm, Units::Factor::X, range, value)) << text;
        EXPECT_EQ(value, 1000.0f) << text;
    }
    EXPECT_TRUE(Units::SetTypedValue("2,5", mm, Units::Factor::X, range, value));
    EXPECT_EQ(value, 2500.0f);
}

TEST_F(ValueTextTest, ParseWithZeroFactorReportsAndRepairs) {
    UnitRecord u = MakeUnit("mm", 102, 9, 3, 0.0f, 0.5f);
    ui.ExpectBox("Unit: 102 \"mm\" requires updated conversion factor. Using value of 1", "OVTWin Error: Please Report");
    // The entry that finds the zero factor is lost and reads as 0; typed again, it is divided by
    // the repaired factor of 1.
    EXPECT_EQ(Units::ParseValueX("7", u), 0.0f);
    EXPECT_EQ(u.FactorX, 1.0f);
    EXPECT_EQ(Units::ParseValueX("7", u), 7.0f);
}

// A locale with a decimal comma; built on the fly when the system has none.
class DecimalCommaLocale {
public:
    // Tries the system's own locale first. Failing that, it compiles one into the temporary folder
    // and tries again. If the tool is missing or fails, the object stays inactive, and the test
    // has to ask Active() before relying on the comma.
    DecimalCommaLocale() {
        // Passing nullptr only queries the current locale. The name is copied because later
        // setlocale calls may overwrite the returned string.
        old_ = std::setlocale(LC_NUMERIC, nullptr);
        if (Try()) return;
        if (std::system("command -v localedef >/dev/null 2>&1") != 0) return;
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + folder_.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        // The C library looks for locales in the folder named by LOCPATH, so this has to be set
        // before the second try.
        setenv("LOCPATH", folder_.Path().c_str(), 1);
        Try();
    }
    // The locale belongs to the whole process, so later tests that expect a decimal point depend
    // on this being undone. The folder is a member and is destroyed after this body has run.
    ~DecimalCommaLocale() {
        std::setlocale(LC_NUMERIC, old_.c_str());
        unsetenv("LOCPATH");
    }
    bool Active() const { return active_; }

private:
    // A successful setlocale is not enough: the separator is checked too. The && makes sure that
    // it is read only after the switch has worked.
    bool Try() {
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
        return active_;
    }
    TempFolder folder_;
    std::string old_;
    bool active_ = false;
};

TEST_F(ValueTextTest, DecimalCommaLocaleShowsAndReadsItsSeparator) {
    DecimalCommaLocale comma;
    // A machine without such a locale fails the test instead of skipping it, so the gap is
    // noticed.
    if (!comma.Active()) FAIL() << "no decimal-comma locale available";
    UnitRecord mm = MakeUnit("mm", 102, 9, 3, 0.001f, 0.001f);
    // The comma is the decimal mark here: 1234.5 * 0.001 is 1.2345, rounded to three decimals.
    EXPECT_EQ(Units::FormatValueX(1234.5f, mm), "1,235");
    EXPECT_EQ(Units::ParseValueX("2,5", mm), 2500.0f);
    // The decimal key filter only passes ".", so "." is read as decimals too.
    EXPECT_EQ(Units::ParseValueX("2.5", mm), 2500.0f);
    EXPECT_EQ(Units::FormatNumber(1234567.0, 9, 0), "1234567");  // no thousands separators
}

TEST_F(ValueTextTest, FillUnitComboByKindOfId) {
    Units::UnitCombo combo;
    Units::FillUnitCombo(combo, Units::GetUnitRecord(102));
    const std::vector<std::string> spatial = {"\xB5m", "mm", "cm", "m", "inch", "pixel", "\xB5rad", "mrad", "rad", "deg"};
    EXPECT_EQ(combo.Items, spatial);
    // The list counts from 0 and the table rows from 1, so row 2 is entry 1.
    EXPECT_EQ(combo.ListIndex, 1);
    EXPECT_TRUE(combo.Enabled);
    EXPECT_TRUE(combo.Visible);

    Units::FillUnitCombo(combo, Units::GetUnitRecord(502));
    // The same list object is filled again, so the earlier entries have to go first. The empty
    // rows after "minutes" add no entries.
    EXPECT_EQ(combo.Items, (std::vector<std::string>{"milliseconds", "seconds", "minutes"}));
    EXPECT_EQ(combo.ListIndex, 1);

    UnitRecord selected = Units::DefaultUnitRecord();
    // Id 3 stands for the unit selected in category 3. The text comes from that selection, not
    // from this record, and the list is disabled because it offers no choice.
    selected.UnitId = 3;
    Units::FillUnitCombo(combo, selected);
    EXPECT_EQ(combo.Items, std::vector<std::string>{"mW"});
    EXPECT_EQ(combo.ListIndex, 0);
    EXPECT_FALSE(combo.Enabled);
    EXPECT_TRUE(combo.Visible);

    UnitRecord own = MakeUnit("%", 99, 5, 1, 1.0f, 1.0f);
    Units::FillUnitCombo(combo, own);
    EXPECT_EQ(combo.Items, std::vector<std::string>{"%"});
    EXPECT_FALSE(combo.Enabled);

    UnitRecord autoRange = MakeUnit("", 300, 9, 3, 1.0f, 1.0f);
    Units::FillUnitCombo(combo, autoRange);
    EXPECT_EQ(combo.Items, std::vector<std::string>{"Auto"});
    EXPECT_FALSE(combo.Enabled);
    // An ASSERT, because calling back() on an empty vector is undefined; the test has to stop here
    // if no line was traced.
    ASSERT_FALSE(trace.Lines.empty());
    EXPECT_EQ(trace.Lines.back(), "Attempt to use an AUTO RANGING Unit - That feature is not finished yet!");

    // A table id past the last category's rows (651 to 699 round to category
    // 7): a list without entries, nothing read beyond the table.
    for (int16_t id : {651, 699}) {
        UnitRecord u = Units::DefaultUnitRecord();
        u.UnitId = id;
        Units::FillUnitCombo(combo, u);
        EXPECT_TRUE(combo.Items.empty()) << id;
        // -1 means that no entry is chosen, which is the only valid index for an empty list.
        EXPECT_EQ(combo.ListIndex, -1) << id;
    }

    for (int16_t id : {0, 700, -5}) {
        UnitRecord u = Units::DefaultUnitRecord();
        u.UnitId = id;
        Units::FillUnitCombo(combo, u);
        EXPECT_TRUE(combo.Items.empty()) << id;
        EXPECT_FALSE(combo.Visible) << id;
    }
}

TEST_F(ValueTextTest, KeyFilters) {
    enum Filter { Decimal, Integer, Password };
    // Code 8 is backspace, which passes in all three filters so that typing can be corrected. '@'
    // and '{' are the direct neighbours of 'A' and 'z' and test the edges of the letter ranges.
    // The password filter also turns small letters into capitals.
    const struct {
        Filter filter;
        int16_t key;
        int16_t result;  // 0: dropped with a beep
    } cases[] = {
        {Decimal, '0', '0'}, {Decimal, '9', '9'}, {Decimal, 8, 8},     {Decimal, '-', '-'}, {Decimal, '.', '.'},
        {Decimal, ',', 0},   {Decimal, 'e', 0},   {Decimal, ' ', 0},   {Decimal, '+', 0},   {Decimal, 22, 0},
        {Integer, '5', '5'}, {Integer, 8, 8},     {Integer, '-', 0},   {Integer, '.', 0},   {Integer, 'a', 0},
        {Password, 'q', 'Q'}, {Password, 'a', 'A'}, {Password, 'z', 'Z'}, {Password, 'Q', 'Q'}, {Password, '7', '7'},
        {Password, 8, 8},    {Password, '-', 0},  {Password, ' ', 0},  {Password, '{', 0},  {Password, '@', 0},
        {Password, 0xB5, 0}, {Password, 13, 0},
    };
    for (const auto& c : cases) {
        // The filters change the key through their parameter, so each case works on a copy.
        int16_t key = c.key;
        const int beeps = ui.Beeps;
        switch (c.filter) {
            case Decimal: Units::FilterDecimalKey(key); break;
            case Integer: Units::FilterIntegerKey(key); break;
            case Password: Units::FilterPasswordKey(key); break;
        }
        EXPECT_EQ(key, c.result) << "filter " << c.filter << " key " << c.key;
        // The beep counter runs on through the loop, so the difference is compared. A dropped key
        // beeps once; a letter turned into a capital does not beep.
        EXPECT_EQ(ui.Beeps - beeps, c.result == 0 ? 1 : 0) << "filter " << c.filter << " key " << c.key;
    }
}

TEST_F(ValueTextTest, UnitKeyFilterFollowsTheFormat) {
    UnitRecord withDecimals = MakeUnit("mm", 102, 9, 3, 1.0f, 1.0f);
    UnitRecord whole = MakeUnit("ms", 501, 9, 0, 1.0f, 1.0f);
    UnitRecord unknown = MakeUnit("?", 42, 0, 3, 1.0f, 1.0f);
    int16_t key = '.';
    Units::FilterUnitKeyPress(withDecimals, key);
    EXPECT_EQ(key, '.');
    // The previous call may have changed the key, so it is set again. A unit without decimals
    // takes whole numbers, and the point is dropped.
    key = '.';
    Units::FilterUnitKeyPress(whole, key);
    EXPECT_EQ(key, 0);
    key = 'x';
    Units::FilterUnitKeyPress(unknown, key);
    // For this unit the key passes unfiltered, and a trace line names its id.
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(trace.Lines.back(), "Unknown Unit Format Type:42");
}

}  // namespace

namespace {

TEST(UnitNames, Cp1252NamesBecomeUtf8ForMessages) {
    // Bytes such as 0xB5 keep their number as a Unicode code point and become two bytes. Those
    // from 0x80 to 0x9F need a mapping: 0x80 is the euro sign, U+20AC, which takes three.
    EXPECT_EQ(Codepage::Cp1252ToUtf8("\xB5m\xB2"), "\xC2\xB5m\xC2\xB2");
    EXPECT_EQ(Codepage::Cp1252ToUtf8("\x80 \x99 \xFF"), "\xE2\x82\xAC \xE2\x84\xA2 \xC3\xBF");
    EXPECT_EQ(Codepage::Cp1252ToUtf8("\x81"), "\xEF\xBF\xBD");  // unused in the code page
    UnitRecord u{};
    // The name field holds 32 bytes, so 40 characters are cut. Reading such a name has to stop at
    // the field's length, as there is no zero byte to find.
    Units::SetUnitName(u, std::string(40, 'x'));
    EXPECT_EQ(Units::UnitName(u), std::string(32, 'x')) << "a full field has no terminator";
    Units::SetUnitName(u, "mm");
    EXPECT_EQ(Units::UnitName(u), "mm");
    // The shorter name follows a full one, so the rest of the field has to be cleared up to its
    // last byte, or old letters would remain behind "mm".
    EXPECT_EQ(u.Name[2], 0);
    EXPECT_EQ(u.Name[31], 0);
}

}  // namespace
