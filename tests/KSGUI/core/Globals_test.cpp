// Common helpers: number texts, clamps, stepping, spin and key rates, paths
// and the byte fields of library records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "TestFiles.h"
#include "core/Globals.h"
#include "core/KeyRate.h"
#include "core/Trace.h"
#include "ksview32.h"

namespace {

// Checks the shared helpers against exact expected values, many of them laid out as tables whose
// rows carry input and result. Unit builds a zeroed UnitRecord with just the two fields the step
// helpers are tested on, and the stepping, spin and nudge tests pass it in. The spin and key rate
// helpers remember earlier calls, so the order of calls inside those tests matters, and each of
// them first puts that memory into a known state.
UnitRecord Unit(int16_t decimals, float factorX) {
    UnitRecord u{};
    u.Decimals = decimals;
    u.FactorX = factorX;
    return u;
}

// Str keeps a blank where a minus sign would stand, SingleText does not. Negative zero must come
// out like plain zero, without its sign.
TEST(NumberTexts, ClassicAndShortestTexts) {
    EXPECT_EQ(Globals::Str(4), " 4");
    EXPECT_EQ(Globals::Str(-4), "-4");
    EXPECT_EQ(Globals::Str(0), " 0");
    EXPECT_EQ(Globals::Str(1.5f), " 1.5");
    EXPECT_EQ(Globals::Str(-0.25f), "-0.25");
    EXPECT_EQ(Globals::Str(-0.0f), " 0");
    EXPECT_EQ(Globals::Str(1e-5f), " 1E-05");
    EXPECT_EQ(Globals::SingleText(0.1f), "0.1");
    EXPECT_EQ(Globals::SingleText(-12.0f), "-12");
    EXPECT_EQ(Globals::SingleText(1e20f), "1E+20");
    EXPECT_EQ(Globals::SingleText(123456.79f), "123456.79");
}

// Replies show a single in at most 7 significant digits; settings files
// keep the text that reads back as the same single.
TEST(NumberTexts, GeneralFormOfASingleBesideItsExactForm) {
    struct Row {
        float Value;
        const char* General;
        const char* Exact;
    };
    // The two forms also change to an exponent at different points. 12345678 has eight digits, so
    // the general form rounds it to 1.234568E+07 while the exact form prints it whole; 0.0001
    // stays plain in the general form but becomes 1E-04 in the exact one.
    const Row rows[] = {
        {20.0f / 3.0f, "6.666667", "6.6666665"},
        {3.0000002f, "3", "3.0000002"},
        {3.5440907f, "3.544091", "3.5440907"},
        {120.123456f, "120.1235", "120.12346"},
        {12345678.0f, "1.234568E+07", "12345678"},
        {1234567.0f, "1234567", "1234567"},
        {0.0001f, "0.0001", "1E-04"},
        {0.00001f, "1E-05", "1E-05"},
        {-0.5f, "-0.5", "-0.5"},
        {0.0f, "0", "0"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Globals::SingleGeneralText(r.Value), r.General);
        EXPECT_EQ(Globals::SingleText(r.Value), r.Exact);
    }
}

// Val reads as far as the text makes a number and skips blanks even between digits, so "1 2 3" is
// 123. D marks an exponent just as E does, an exponent without digits is dropped, and a comma ends
// the number. Text without a number gives 0, the same as a real 0.
TEST(NumberTexts, LeadingNumber) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"12 mm", 12},   {" -1.5", -1.5}, {"1 2 3", 123},  {"+.5", 0.5},    {"abc", 0},   {"", 0},
        {"1.2.3", 1.2},  {"2E3", 2000},   {"2d-1", 0.2},   {"2E", 2},       {"- 4", -4},  {"1,5", 1},
        {"\t7\n", 7},    {".", 0},        {"1e999", HUGE_VAL}, {"1e-999", 0}, {"-0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Globals::Val(c.text), c.value);
    }
}

// Unlike Val, ParseNumber judges the text as a whole: blanks around it are fine, but an inner
// blank, a unit or a second separator makes it fail. Comma and point both serve as the decimal
// mark.
TEST(NumberTexts, WholeNumber) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1,5", true, 1.5},   {"1.5", true, 1.5},   {" -2,25 ", true, -2.25}, {",5", true, 0.5},
        {"3e2", true, 300},   {"1,2,3", false, 0},  {"12 mm", false, 0},      {"", false, 0},
        {"-", false, 0},      {"1e", false, 0},     {"1.2,3", false, 0},      {"1e999", false, 0},
        {"+7", true, 7},      {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -99 as a parsed value, so finding it again shows that a failed parse
        // leaves the caller's variable alone.
        double v = -99;
        EXPECT_EQ(Globals::ParseNumber(c.text, v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : -99);
    }
    // A number beyond a double is told apart from a text that is none.
    for (const char* text : {"1e999", "-1E400"}) {
        bool tooLarge = false;
        double v = -99;
        EXPECT_FALSE(Globals::ParseNumber(text, v, &tooLarge));
        EXPECT_TRUE(tooLarge) << text;
    }
    for (const char* text : {"1e", "-", "1e-999x"}) {
        // Starts as true to prove that ParseNumber clears the flag for malformed text. "1e-999x"
        // fails for its trailing x, not for its size.
        bool tooLarge = true;
        double v = -99;
        EXPECT_FALSE(Globals::ParseNumber(text, v, &tooLarge));
        EXPECT_FALSE(tooLarge) << text;
    }
}

// True means the value was already in range, bounds included; false means it was moved to the
// nearer bound.
TEST(Clamps, ReportWhetherTheValueChanged) {
    struct Case {
        float value, min, max, clamped;
        bool unchanged;
    } singles[] = {{5, 0, 10, 5, true}, {0, 0, 10, 0, true}, {10, 0, 10, 10, true},
                   {-1, 0, 10, 0, false}, {10.5f, 0, 10, 10, false}};
    for (const auto& c : singles) {
        float v = c.value;
        EXPECT_EQ(Globals::ClampSingle(v, c.min, c.max), c.unchanged) << c.value;
        EXPECT_EQ(v, c.clamped);
    }
    int16_t i = -32768;
    EXPECT_FALSE(Globals::ClampInteger(i, -100, 100));
    EXPECT_EQ(i, -100);
    i = 32767;
    EXPECT_FALSE(Globals::ClampInteger(i, -100, 100));
    EXPECT_EQ(i, 100);
    i = 7;
    EXPECT_TRUE(Globals::ClampInteger(i, 7, 7));
    int32_t l = 100000;
    EXPECT_FALSE(Globals::ClampLong(l, 0, 65535));
    EXPECT_EQ(l, 65535);
    l = -1;
    EXPECT_FALSE(Globals::ClampLong(l, 0, 65535));
    EXPECT_EQ(l, 0);
    l = 42;
    EXPECT_TRUE(Globals::ClampLong(l, 0, 65535));
    EXPECT_EQ(l, 42);
}

// 0.0f and -0.0f compare equal, so EXPECT_EQ could not tell which operand came back; the sign bit
// can.
TEST(Clamps, MinAndMaxPickTheDocumentedOperand) {
    EXPECT_EQ(Globals::MaxSingle(1, 2), 2);
    EXPECT_EQ(Globals::MaxSingle(2, 1), 2);
    EXPECT_EQ(Globals::MinSingle(1, 2), 1);
    EXPECT_EQ(Globals::MinSingle(2, 1), 1);
    // Equal operands: MaxSingle gives b, MinSingle gives b.
    EXPECT_TRUE(std::signbit(Globals::MaxSingle(0.0f, -0.0f)));
    EXPECT_TRUE(std::signbit(Globals::MinSingle(0.0f, -0.0f)));
    EXPECT_FALSE(std::signbit(Globals::MinSingle(-0.0f, 0.0f)));
}

// With q = 4 an odd value goes to the next even number, not to the next multiple of 4: 641 gives
// 642. Negative values, a q of zero or less, and a value with no room above it come back
// unchanged.
TEST(Stepping, AlignUp) {
    struct Case {
        int32_t v;
        int16_t q;
        int32_t aligned;
    } cases[] = {{641, 4, 642}, {640, 4, 640}, {1, 4, 2},   {643, 4, 644}, {0, 4, 0},
                 {-1, 4, -1},   {641, 0, 641}, {641, -4, 641}, {std::numeric_limits<int32_t>::max(), 4,
                                                                 std::numeric_limits<int32_t>::max()}};
    for (const auto& c : cases) EXPECT_EQ(Globals::AlignUp(c.v, c.q), c.aligned) << c.v << " " << c.q;
}

// Each decimal after the first multiplies the step by 0.1, and the result is divided by FactorX:
// three decimals with factor 0.001 give about 0.01 / 0.001 = 10. Fewer than two decimals, even a
// negative count, leave 1 to be divided, so Unit(-3, 2) gives 0.5.
TEST(Stepping, UnitStep) {
    EXPECT_EQ(Globals::UnitStep(Unit(0, 1)), 1.0f);
    EXPECT_EQ(Globals::UnitStep(Unit(1, 1)), 1.0f);
    EXPECT_EQ(Globals::UnitStep(Unit(2, 1)), 0.1f);
    // This product is not the same single as 0.01f, so the exact checks need it.
    const float hundredth = 0.1f * 0.1f;  // single precision, step by step
    EXPECT_EQ(Globals::UnitStep(Unit(3, 1)), hundredth);
    EXPECT_FLOAT_EQ(Globals::UnitStep(Unit(3, 1)), 0.01f);
    EXPECT_EQ(Globals::UnitStep(Unit(3, 0.001f)), hundredth / 0.001f);
    EXPECT_EQ(Globals::UnitStep(Unit(1, 0)), 1.0f);  // a missing factor counts as 1
    // So many factors of 0.1 sink below the smallest single, and the step ends at 0.
    EXPECT_EQ(Globals::UnitStep(Unit(32767, 1)), 0.0f);
    EXPECT_EQ(Globals::UnitStep(Unit(-3, 2)), 0.5f);
}

// The step is not a whole 66: direction 2 moves 0 to 131, not 132, so the fraction is kept until
// the result is rounded. Results stop at the type's limits: 32702 would reach 32768 and stays at
// 32767.
TEST(Stepping, StepIntegerAndLong) {
    struct Case {
        int16_t direction, from, to;
    } cases[] = {{1, 0, 66},          {-1, 66, 0},         {-1, 100, 34},       {1, -66, 0},
                 {1, 32767, 32767},   {-1, -32768, -32768}, {1, 32700, 32766},   {1, 32702, 32767}, {2, 0, 131}};
    for (const auto& c : cases) {
        int16_t v = c.from;
        Globals::StepInteger(c.direction, v);
        EXPECT_EQ(v, c.to) << c.from << " by " << c.direction;
    }
    int32_t l = 0;
    Globals::StepLong(1, l);
    EXPECT_EQ(l, 66);
    Globals::StepLong(-1, l);
    EXPECT_EQ(l, 0);
    l = std::numeric_limits<int32_t>::max();
    Globals::StepLong(1, l);
    EXPECT_EQ(l, std::numeric_limits<int32_t>::max());
    l = std::numeric_limits<int32_t>::min();
    Globals::StepLong(-1, l);
    EXPECT_EQ(l, std::numeric_limits<int32_t>::min());
}

TEST(Stepping, SpinAcceleratesUntilAPause) {
    std::vector<std::string> trace;
    View::SetTraceSink([&](std::string_view line) { trace.emplace_back(line); });
    const UnitRecord unit = Unit(1, 1);
    float value = 0;
    Globals::gnSpinTicks = 25;  // a quarter second since the last step
    // 25 ticks count as a pause, so the multiplier starts at 1 whatever an earlier spin left
    // behind. The call itself sets the ticks back to 0.
    Globals::SpinValue(1, value, unit);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Globals::gnSpinTicks, 0);
    // One tick short of a pause: the multiplier grows to 2, so 1 + 2 = 3. The next call finds the
    // ticks at 0 and adds 3.
    Globals::gnSpinTicks = 24;
    Globals::SpinValue(1, value, unit);
    EXPECT_EQ(value, 3);
    Globals::SpinValue(1, value, unit);
    EXPECT_EQ(value, 6);
    Globals::gnSpinTicks = 30;
    Globals::SpinValue(-1, value, unit);
    EXPECT_EQ(value, 5);
    // Second step without a pause, so twice the display step of about 0.01 is taken off.
    Globals::SpinValue(-1, value, Unit(3, 1));
    EXPECT_EQ(value, 5 - 2 * (0.1f * 0.1f));
    // The sink refers to the local trace, so it has to be removed before this test returns.
    View::SetTraceSink({});
    EXPECT_EQ(trace, (std::vector<std::string>{"fScalar =1", "fScalar =2", "fScalar =3", "fScalar =1", "fScalar =2"}));
}

TEST(KeyRate, DoublesEveryThirdRepeatUpTo20) {
    KeyRate::ResetKeyRate();
    // The rate doubles on key-downs 3, 6, 9 and 12; on the 15th it would be 32, and the cap holds
    // it at 20.
    const int16_t expected[] = {1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16, 16, 16, 20, 20, 20, 20};
    for (size_t i = 0; i < std::size(expected); ++i) {
        KeyRate::UpdateKeyRate(37, 0);
        EXPECT_EQ(KeyRate::Rate(), expected[i]) << "key-down " << i + 1;
    }
    KeyRate::UpdateKeyRate(38, 0);  // another key
    EXPECT_EQ(KeyRate::Rate(), 1);
    KeyRate::UpdateKeyRate(38, 1);  // same key, Shift now held
    EXPECT_EQ(KeyRate::Rate(), 1);
    KeyRate::UpdateKeyRate(38, 2);  // Ctrl
    EXPECT_EQ(KeyRate::Rate(), 20);
    KeyRate::UpdateKeyRate(38, 3);
    EXPECT_EQ(KeyRate::Rate(), 20);

    KeyRate::UpdateKeyRate(37, 0);
    KeyRate::UpdateKeyRate(37, 0);
    KeyRate::UpdateKeyRate(37, 0);
    EXPECT_EQ(KeyRate::Rate(), 2);
    // The reset must forget the count as well as the rate, or the next key-down of 37 would be its
    // fourth and give 2.
    KeyRate::ResetKeyRate();  // key-up
    EXPECT_EQ(KeyRate::Rate(), 1);
    KeyRate::UpdateKeyRate(37, 0);
    KeyRate::UpdateKeyRate(37, 0);
    EXPECT_EQ(KeyRate::Rate(), 1);
    KeyRate::UpdateKeyRate(37, 0);
    EXPECT_EQ(KeyRate::Rate(), 2);

    // More repeats than a signed 16-bit count can hold: the rate must stay at the cap and not
    // wrap.
    for (int i = 0; i < 40000; ++i) KeyRate::UpdateKeyRate(40, 0);
    EXPECT_EQ(KeyRate::Rate(), 20);
    KeyRate::UpdateKeyRate(41, 0);
    EXPECT_EQ(KeyRate::Rate(), 1);
}

TEST(KeyRate, NudgeMovesByRateTimesDisplayStep) {
    KeyRate::ResetKeyRate();
    KeyRate::UpdateKeyRate(37, 2);  // Ctrl: rate 20
    float value = 100;
    KeyRate::NudgeValue(-1, value, Unit(2, 1));
    EXPECT_EQ(value, 100 - 20 * 0.1f);
    KeyRate::UpdateKeyRate(39, 0);
    value = 0;
    // A new key without Ctrl has rate 1, and the factor 0.5 makes the display step 1 / 0.5 = 2.
    KeyRate::NudgeValue(1, value, Unit(1, 0.5f));
    EXPECT_EQ(value, 2);
}

// 0 means found, for folders too, so the result must not be used as a truth value. 1 means the
// folder exists but the name does not; 2 means the folder is missing or, as with a.ini/child, a
// plain file stands in its place.
TEST(Paths, FileExists) {
    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    testfiles::Put(dir / "a.ini", "x");
    EXPECT_EQ(Globals::FileExists(dir / "a.ini"), 0);
    EXPECT_EQ(Globals::FileExists(dir.path().string()), 0);
    EXPECT_EQ(Globals::FileExists(dir / "missing.ini"), 1);
    EXPECT_EQ(Globals::FileExists(dir / "nofolder/missing.ini"), 2);
    EXPECT_EQ(Globals::FileExists(dir / "a.ini/child"), 2);
}

TEST(Paths, JoinTitleAndFolder) {
    EXPECT_EQ(Globals::JoinPath("/data", "a.ini"), "/data/a.ini");
    EXPECT_EQ(Globals::JoinPath("/data/", "a.ini"), "/data/a.ini");
    EXPECT_EQ(Globals::JoinPath("", "a.ini"), "a.ini");

    EXPECT_EQ(Globals::GetFileTitle("/home/op/Tests/Test.ATS"), "Test.ats");
    EXPECT_EQ(Globals::GetFileTitle("Test.ATS"), "Test.ats");
    EXPECT_EQ(Globals::GetFileTitle("/home/op/"), "");
    // The first character keeps its case even when it takes two bytes in UTF-8; the rest is
    // lowered.
    EXPECT_EQ(Globals::GetFileTitle("/x/\xC3\x84NDERUNG.ATS"), "\xC3\x84nderung.ats");

    const std::string path = "/home/op/Tests/Test.ATS";
    // The title comes back as Test.ats while the path holds Test.ATS, so TextBefore has to ignore
    // case to find it.
    EXPECT_EQ(Globals::TextBefore(path, Globals::GetFileTitle(path)), "/home/op/Tests/");
    EXPECT_EQ(Globals::TextBefore("a.b.c", "."), "a");
    EXPECT_EQ(Globals::TextBefore("abc", "a"), "");
    EXPECT_EQ(Globals::TextBefore("abc", "z"), "abc");
}

// Blanks are trimmed only when the text holds no null; with one, the text is cut there and its
// blanks stay.
TEST(ByteFields, TrimAtNull) {
    EXPECT_EQ(Globals::TrimAtNull(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(Globals::TrimAtNull(std::string(" a \0", 4)), " a ");
    EXPECT_EQ(Globals::TrimAtNull("  ab  "), "ab");
    EXPECT_EQ(Globals::TrimAtNull("   "), "");
}

TEST(ByteFields, StringsToAndFromFixedFields) {
    char field[8];
    // The x filling shows which bytes a call writes: the text, then zeros up to the count.
    std::memset(field, 'x', sizeof field);
    Globals::StringToBytes(field, "abc", 8);
    EXPECT_EQ(std::string(field, 8), std::string("abc\0\0\0\0\0", 8));

    std::memset(field, 'x', sizeof field);
    Globals::StringToBytes(field, "ab", 4);  // bytes past n stay
    EXPECT_EQ(std::string(field, 8), std::string("ab\0\0xxxx", 8));

    Globals::StringToBytes(field, "abcdefghij", 8);  // full: no terminator
    EXPECT_EQ(std::string(field, 8), "abcdefgh");
    EXPECT_EQ(Globals::BytesToString(field), "abcdefgh");
    EXPECT_EQ(Globals::BytesToText(field, 3), "abc");

    Globals::StringToBytes(field, "zz", 100);  // a count beyond the field is cut
    EXPECT_EQ(std::string(field, 8), std::string("zz\0\0\0\0\0\0", 8));

    UnitRecord unit{};
    // 0xB5 alone is not valid UTF-8, so the byte has to pass both ways unconverted.
    Globals::StringToBytes(unit.Name, "\xB5m", 32);
    EXPECT_EQ(static_cast<unsigned char>(unit.Name[0]), 0xB5);
    EXPECT_EQ(Globals::BytesToText(unit.Name, 32), "\xB5m");
    EXPECT_EQ(Globals::BytesToString(unit.Name), "\xB5m");

    ViewTextSpec title{};
    const std::string text(300, 't');
    Globals::StringToBytes(title.Text, text + '\0', 256);
    EXPECT_EQ(Globals::BytesToString(title.Text), std::string(256, 't'));
    EXPECT_EQ(title.X, 0);  // nothing written past the field

    char source[4] = {'1', '2', '3', '4'};
    char target[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    Globals::CopyBytes(target, source, 3);
    EXPECT_EQ(std::string(target, 6), "123def");
    // Six bytes are asked for but the source has four, so the copy ends there and "ef" stays.
    Globals::CopyBytes(target, source, 6);
    EXPECT_EQ(std::string(target, 6), "1234ef");
}

}  // namespace
