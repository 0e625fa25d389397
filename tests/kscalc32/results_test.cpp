// Result formatting, pass/fail tests and running statistics.
#include <cmath>
#include <cstring>

#include "calc_fixture.h"
#include "kscalc32/calc_results.h"

namespace calctest {
namespace {

using namespace kscalc;

// Limits and the pass/fail centre start at zero, so a test that turns pfOn on must set the ones it
// relies on.
CalcItem Item(float fx, float fy, int decimals, int16_t unitId = 99, bool pfOn = false) {
    CalcItem it{};
    it.Unit.FactorX = fx;
    it.Unit.FactorY = fy;
    it.Unit.Decimals = int16_t(decimals);
    it.Unit.UnitId = unitId;
    it.PFOn = pfOn;
    return it;
}

// The half is added for either sign and the sum cut towards zero: -2.7 becomes -2.2, then -2,
// while 1.2345 at three decimals goes through 1235.0 to 1.235. A negative number of decimals acts
// like none here: 1.25 becomes 1.75, then 1.
TEST(Rounding, TruncatesAfterAddingAHalf) {
    EXPECT_EQ(calcRoundDecimals(-2.7, 0), -2.0);
    EXPECT_EQ(calcRoundDecimals(2.5, 0), 3.0);
    EXPECT_DOUBLE_EQ(calcRoundDecimals(1.2345, 3), 1.235);
    EXPECT_DOUBLE_EQ(calcRoundDecimals(1.25, -2), 1.0);
    // value * 10^d beyond the 32-bit range is rounded, not wrapped.
    EXPECT_DOUBLE_EQ(calcRoundDecimals(3.0e9, 0), 3.0e9);
    EXPECT_DOUBLE_EQ(calcRoundDecimals(123456.7, 6), 123456.7);
    EXPECT_DOUBLE_EQ(calcRoundDecimals(-5.0e12, 3), -5.0e12);
}

// The cases below fill these fields by position, so their order matters. The limits apply to the
// raw value, not the displayed one: "limit_at_value" passes with raw 1.25 against a maximum of
// 1.25, although it displays 2.5.
struct ScalarCase {
    const char* name;
    float raw, fx;
    int decimals;
    bool pfOn;
    float pfMin, pfMax;
    float display;
    const char* text;
    int16_t pass;
};

class ScalarFormat : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarFormat, DisplayTextAndPass) {
    const auto& c = GetParam();
    CalcItem it = Item(c.fx, c.fx, c.decimals, 99, c.pfOn);
    it.PFMin[0] = c.pfMin;
    it.PFMax[0] = c.pfMax;
    CalcResultScalar r{};
    r.Kind = 1;
    r.Raw = c.raw;
    // With no zero byte left in the field, the text comparison only holds if the formatter writes
    // its own terminator.
    std::memset(r.Text, 'x', sizeof r.Text);
    calcFormatScalar(it, r);
    EXPECT_FLOAT_EQ(r.Display, c.display);
    EXPECT_STREQ(r.Text, c.text);
    EXPECT_EQ(r.Pass, c.pass);
}

// Each name becomes part of a test name, so it must be unique and made of letters, digits and
// underscores. The text field shows 39 characters at most: 3.0e38 has 39 digits before the point,
// so its ".000" is lost. The "30000001024" of "whole_huge" is simply the float nearest to 3.0e10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScalarFormat,
    ::testing::Values(
        ScalarCase{"doubled", 1.25f, 2.0f, 1, false, 0, 0, 2.5f, "2.5", 1},
        // FactorX above 1: limits compared at 3 decimals.
        ScalarCase{"limit_at_value", 1.25f, 2.0f, 1, true, 0, 1.25f, 2.5f, "2.5", 1},
        ScalarCase{"limit_below", 1.25f, 2.0f, 1, true, 0, 1.2f, 2.5f, "2.5", 0},
        // Otherwise at the item's decimals: 1.24 rounds to 1.2 and passes.
        ScalarCase{"limit_rounded", 1.24f, 1.0f, 1, true, 0, 1.2f, 1.24f, "1.2", 1},
        ScalarCase{"under_min", 5.0f, 1.0f, 2, true, 6.0f, 9.0f, 5.0f, "5.00", 0},
        // Whole numbers print the real value (not its 16-bit truncation).
        ScalarCase{"whole_70000", 70000.0f, 1.0f, 0, false, 0, 0, 70000.0f, "70000", 1},
        ScalarCase{"whole_truncates", -2.7f, 1.0f, 0, false, 0, 0, -2.7f, "-2", 1},
        // A small negative value truncates to zero and prints as the integer 0.
        ScalarCase{"whole_negative_fraction", -0.4f, 1.0f, 0, false, 0, 0, -0.4f, "0", 1},
        ScalarCase{"whole_huge", 3.0e10f, 1.0f, 0, false, 0, 0, 3.0e10f, "30000001024", 1},
        ScalarCase{"invalid_no_test", -5555.0f, 2.0f, 3, false, 0, 0, -5555.0f, "Invalid", 1},
        ScalarCase{"invalid_tested", -5555.0f, 2.0f, 3, true, -1e9f, 1e9f, -5555.0f, "Invalid", 0},
        ScalarCase{"percent_of_full_scale", 1000.0f, 100.0f / 65535.0f, 1, false, 0, 0, 1.5259022f, "1.5", 1},
        // Texts longer than the field are cut, never overrun.
        ScalarCase{"cut_to_field", 3.0e38f, 1.0f, 3, false, 0, 0, 3.0e38f, "300000000549775575777803994281145270272", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The two factors differ so that the text shows which one was used: the second value 3 gives 30
// with FactorX for unit 303, but 300 with FactorY for units 106 and 202.
TEST(PairFormat, SecondFactorByUnitCategory) {
    CalcResultPair r{};
    r.Kind = 2;
    r.Raw[0] = 2.0f;
    r.Raw[1] = 3.0f;
    calcFormatPair(Item(10.0f, 100.0f, 1, 303), r);
    EXPECT_EQ(r.Display[1], 30.0f);
    EXPECT_STREQ(r.Text, "20.0, 30.0");
    calcFormatPair(Item(10.0f, 100.0f, 1, 106), r);
    EXPECT_EQ(r.Display[1], 300.0f);
    calcFormatPair(Item(10.0f, 100.0f, 0, 202), r);
    EXPECT_STREQ(r.Text, "20, 300");
    // This displays as -0.5, which is cut to zero and must print without a minus sign.
    r.Raw[0] = -0.05f;
    calcFormatPair(Item(10.0f, 100.0f, 0, 202), r);
    EXPECT_STREQ(r.Text, "0, 300");
}

TEST(PairFormat, InvalidSecondValue) {
    CalcItem it = Item(1.0f, 1.0f, 2, 102, true);
    it.PFMin[0] = 0;
    it.PFMax[0] = 5;
    // The limits are wide enough to contain -5555, so the failure expected below can only come
    // from the value being marked invalid, not from the range.
    it.PFMin[1] = -1e30f;
    it.PFMax[1] = 1e30f;
    CalcResultPair r{};
    r.Kind = 2;
    r.Raw[0] = 4.5f;
    r.Raw[1] = -5555.0f;
    calcFormatPair(it, r);
    EXPECT_EQ(r.Pass[0], 1);
    EXPECT_EQ(r.Pass[1], 0);
    EXPECT_STREQ(r.Text, "4.50, Invalid");
    // With testing off, even an invalid value counts as passed.
    it.PFOn = 0;
    calcFormatPair(it, r);
    EXPECT_EQ(r.Pass[1], 1);
    // Each value is judged by its own limits; 6 is above the first maximum of 5.
    r.Raw[0] = 6.0f;
    it.PFOn = 1;
    calcFormatPair(it, r);
    EXPECT_EQ(r.Pass[0], 0);
}

// FactorY is set to 100 only to show that it stays unused: the raw values 1, 5 and 11 are all
// doubled. Each value has its own pass flag, and only 11 exceeds its maximum of 10.
TEST(TripleFormat, AllValuesUseFactorX) {
    CalcItem it = Item(2.0f, 100.0f, 0, 405, true);
    for (int i = 0; i < 3; ++i) it.PFMin[i] = 0, it.PFMax[i] = 10;
    CalcResultTriple r{};
    r.Kind = 3;
    r.Raw[0] = 1;
    r.Raw[1] = 5;
    r.Raw[2] = 11;
    calcFormatTriple(it, r);
    EXPECT_STREQ(r.Text, "2, 10, 22");
    EXPECT_EQ(r.Pass[0], 1);
    EXPECT_EQ(r.Pass[1], 1);
    EXPECT_EQ(r.Pass[2], 0);
}

TEST(TripleFormat, LongTextsAreCut) {
    CalcResultTriple r{};
    r.Kind = 3;
    // The nearest float is 123456792, which prints as 16 characters with six decimals. Two such
    // values with their separators take 36, so only "123" of the third fits into the 39.
    r.Raw[0] = r.Raw[1] = r.Raw[2] = 123456789.0f;
    calcFormatTriple(Item(1.0f, 1.0f, 6, 405), r);
    EXPECT_EQ(std::strlen(r.Text), 39u);
    EXPECT_EQ(std::string(r.Text), std::string("123456792.000000, 123456792.000000, 123456792.000000").substr(0, 39));
}

TEST(PositionFormat, RelativeToTheReferencePoint) {
    RefPointSpec ref{};
    // Any nonzero value switches the reference on, not just 1.
    ref.On = -1;
    ref.X = 400;
    ref.Y = 2500;
    CalcResultPosition r{};
    r.Kind = 4;
    r.X = 1000;
    r.Y = 2000;
    // With a reference, y counts upwards: x is 1000 - 400 = 600 and y is 2500 - 2000 = 500, scaled
    // to 0.6 and 0.5. The last number is their distance, the root of 0.61, about 0.78.
    calcFormatPosition(Item(0.001f, 0.001f, 2, 202), &ref, r);
    EXPECT_FLOAT_EQ(r.DisplayX, 0.6f);
    EXPECT_FLOAT_EQ(r.DisplayY, 0.5f);
    EXPECT_STREQ(r.Text, "(0.60, 0.50) 0.78");
    // Reference off: the position as it is, y downwards.
    ref.On = 0;
    calcFormatPosition(Item(0.001f, 0.001f, 2, 202), &ref, r);
    EXPECT_STREQ(r.Text, "(1.00, 2.00) 2.24");
    calcFormatPosition(Item(1.0f, 1.0f, 0, 202), nullptr, r);
    EXPECT_STREQ(r.Text, "(1000, 2000) 2236");
    // The distance is about 70028.57, so the expected 70028 shows that whole numbers are cut, not
    // rounded.
    r.X = 70000;
    calcFormatPosition(Item(1.0f, 1.0f, 0, 202), nullptr, r);
    EXPECT_STREQ(r.Text, "(70000, 2000) 70028");
    // A position just off the origin: no "-0" in whole numbers.
    r.X = -0.3f;
    r.Y = 0.2f;
    calcFormatPosition(Item(1.0f, 1.0f, 0, 202), nullptr, r);
    EXPECT_STREQ(r.Text, "(0, 0) 0");
}

TEST(PositionFormat, PassFailIsADistanceFromTheCentre) {
    CalcItem it = Item(1.0f, 1.0f, 1, 202, true);
    it.PFCenterX = 100;
    it.PFCenterY = 100;
    // For positions the first maximum serves as the radius of the allowed circle, and a point
    // exactly on it passes: offsets of 30 and 40 give 50.
    it.PFMax[0] = 50;
    CalcResultPosition r{};
    r.Kind = 4;
    r.X = 130;
    r.Y = 140;  // distance 50: passes
    calcFormatPosition(it, nullptr, r);
    EXPECT_EQ(r.Pass, 1);
    // The distance grows to about 50.08, which is 50.1 at the item's one decimal and so still
    // above the limit.
    r.Y = 140.1f;
    calcFormatPosition(it, nullptr, r);
    EXPECT_EQ(r.Pass, 0);
    it.PFOn = 0;
    calcFormatPosition(it, nullptr, r);
    EXPECT_EQ(r.Pass, 1);
    // A position is never invalid.
    r.X = r.Y = -5555.0f;
    calcFormatPosition(it, nullptr, r);
    EXPECT_STREQ(r.Text, "(-5555.0, -5555.0) 7856.0");
}

// The sums follow from 3, -1 and 2: the total is 4 and the squares add up to 9 + 1 + 4 = 14.
TEST(Statistics, MinMaxSumAndCount) {
    CalcResult r{};
    r.Kind = 1;
    for (float v : {3.0f, -1.0f, 2.0f}) {
        r.Scalar.Raw = v;
        ASSERT_EQ(calcAccumulateStats(r), 0);
    }
    EXPECT_EQ(r.Scalar.Min, -1.0f);
    EXPECT_EQ(r.Scalar.Max, 3.0f);
    EXPECT_EQ(double(r.Scalar.Sum), 4.0);
    EXPECT_EQ(double(r.Scalar.SumSq), 14.0);
    EXPECT_EQ(r.Scalar.Count, 3);
    calcResetStats(r);
    EXPECT_EQ(r.Scalar.Count, 0);
    EXPECT_EQ(r.Scalar.Raw, 2.0f);  // the values themselves stay
    // With only negative samples, a maximum that started from zero or survived the reset would
    // show up. The first sample after a reset must set both extremes.
    for (float v : {-3.0f, -1.0f}) {
        r.Scalar.Raw = v;
        calcAccumulateStats(r);
    }
    EXPECT_EQ(r.Scalar.Max, -1.0f);
    EXPECT_EQ(r.Scalar.Min, -3.0f);
}

TEST(Statistics, PairsAndTriplesPerValue) {
    CalcResult r{};
    r.Kind = 3;
    const float samples[][3] = {{1, 10, 100}, {2, 5, 300}, {0, 20, 200}};
    for (const auto& s : samples) {
        // s is a reference to the row, so sizeof covers all three floats; a plain auto copy would
        // be a pointer.
        std::memcpy(r.Triple.Raw, s, sizeof s);
        calcAccumulateStats(r);
    }
    // Each column has its own extremes and sums, such as 100 + 25 + 400 = 525 for the second
    // column's squares, while one count serves all three.
    EXPECT_EQ(r.Triple.Min[0], 0.0f);
    EXPECT_EQ(r.Triple.Max[1], 20.0f);
    EXPECT_EQ(double(r.Triple.Sum[2]), 600.0);
    EXPECT_EQ(double(r.Triple.SumSq[1]), 525.0);
    EXPECT_EQ(r.Triple.Count, 3);
    // Invalid values are added as they are.
    CalcResult p{};
    p.Kind = 2;
    p.Pair.Raw[0] = -5555.0f;
    calcAccumulateStats(p);
    EXPECT_EQ(p.Pair.Min[0], -5555.0f);
}

// The radii are written by hand and do not match x and y, which shows that the statistics take R
// as given. The extremes are chosen by R alone and bring along the coordinates of the sample they
// came from.
TEST(Statistics, PositionsKeepTheWholeSampleByRadius) {
    CalcResult r{};
    r.Kind = 4;
    const float samples[][3] = {{1, 1, 5}, {2, 2, 2}, {3, 3, 2}, {4, 4, 5}};
    for (const auto& s : samples) {
        r.Position.X = s[0];
        r.Position.Y = s[1];
        r.Position.R = s[2];
        calcAccumulateStats(r);
    }
    EXPECT_EQ(r.Position.MinR, 2.0f);
    EXPECT_EQ(r.Position.MinX, 2.0f);  // of equal radii the earlier stays
    EXPECT_EQ(r.Position.MaxR, 5.0f);
    EXPECT_EQ(r.Position.MaxX, 1.0f);
    EXPECT_EQ(double(r.Position.SumX), 10.0);
    EXPECT_EQ(double(r.Position.SumSqR), 58.0);
    EXPECT_EQ(r.Position.Count, 4);
}

// The count set beforehand must survive, since a refused kind may not have its record changed.
TEST(Statistics, UnknownKindsAnswerOne) {
    CalcResult r{};
    r.Kind = 5;
    r.Scalar.Count = 9;
    EXPECT_EQ(calcAccumulateStats(r), 1);
    EXPECT_EQ(calcResetStats(r), 1);
    CalcResult d{};
    EXPECT_EQ(calcCopyStats(d, r), 1);
    EXPECT_EQ(r.Scalar.Count, 9);
}

// A reference that is switched off is treated like a null one: (6, 8) is then 10 from the origin.
// Switched on, the offsets from (3, 4) are 3 and 4, so the distance is 5.
TEST(Distance, FromReferenceOrOrigin) {
    RefPointSpec ref{};
    ref.X = 3;
    ref.Y = 4;
    EXPECT_FLOAT_EQ(calcDistanceFromReference(6, 8, &ref), 10.0f);
    ref.On = 1;
    EXPECT_FLOAT_EQ(calcDistanceFromReference(6, 8, &ref), 5.0f);
    EXPECT_FLOAT_EQ(calcDistanceFromReference(6, 8, nullptr), 10.0f);
}

}  // namespace
}  // namespace calctest
