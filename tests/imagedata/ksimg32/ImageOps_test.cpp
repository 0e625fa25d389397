/*
 * Drives the image commands through imgHandler and compares what they leave in the pixels with
 * values worked out in the tests by plain arithmetic. Samples go into a TestImage or a hand-made
 * ImageRecord, its address is passed as an integer argument, the command writes in place, and the
 * test reads the buffer back. Samples outside the image are filled with a marker value where a
 * test checks that they stay untouched. The level table and the switches between plain and vector
 * code live in the library and outlast a test, so the fixtures and the tests that change them put
 * them back. Where both codes are run, they must agree bit for bit with the same rule.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "ksimg32/ImageOps.h"
#include "ksimg32/LibraryState.h"
#include "TestImage.h"
#include "beam.h"
#include "ksimg32.h"

namespace {

// Entry d holds d, so a subtraction through this table must give the same result as the raw one.
std::vector<uint16_t> IdentityTable() {
    std::vector<uint16_t> t(kLevelTableEntries);
    std::iota(t.begin(), t.end(), uint16_t(0));
    return t;
}

// Tests that load a level table share this fixture, because the table belongs to the library and
// not to a test object.
class ImageOpsTest : public ::testing::Test {
protected:
    // An all-zero table is the state in which SubtractionRawIdentityAndEmptyTable expects to
    // start, so a table left loaded here would make it depend on the test order.
    void TearDown() override {
        std::vector<uint16_t> zero(kLevelTableEntries, 0);
        bgmHandler(kBgmSetLevelTable, Arg(zero.data()), 0);
    }
};

// ---- subtraction ------------------------------------------------------------

TEST_F(ImageOpsTest, SubtractionRawIdentityAndEmptyTable) {
    // The five columns cover an ordinary difference (100 - 40 = 60), a negative one held at 0 (5 -
    // 9), a nearly full-scale one (65535 - 1 = 65534) and two equal pairs.
    const uint16_t img[] = {100, 5, 65535, 7, 0};
    const uint16_t bg[] = {40, 9, 1, 7, 0};
    const std::vector<uint16_t> plain = {60, 0, 65534, 0, 0};

    // Strides differ between the two images and from the width.
    auto run = [&](bool raw) {
        // Both images are made anew for each run because the result replaces the samples of the
        // first one. The two fill values differ, so a sample read or written with the wrong stride
        // shows up.
        TestImage a(5, 1, 7, 0xAAAA), b(5, 1, 9, 0xBBBB);
        for (int x = 0; x < 5; ++x) {
            a.at(x, 0) = img[x];
            b.at(x, 0) = bg[x];
        }
        // The third argument chooses the path: 1 gives the clamped difference itself, 0 sends it
        // through the level table.
        EXPECT_EQ(imgHandler(kImgSubtract, a.addr(), b.addr(), raw ? 1 : 0, 0), 0);
        EXPECT_EQ(a.at(5, 0), 0xAAAA);  // beyond the width: untouched
        return a.visible();
    };
    // The table holds zeros until one is loaded.
    EXPECT_EQ(run(false), std::vector<uint16_t>(5, 0));
    // The table still holds zeros here, so getting the plain differences proves that the raw path
    // does not look anything up.
    EXPECT_EQ(run(true), plain);
    const auto identity = IdentityTable();
    bgmHandler(kBgmSetLevelTable, Arg(identity.data()), 0);
    EXPECT_EQ(run(false), plain);
    // The last run passed 0, so the flag must follow the latest call and not stay set from the raw
    // run before it.
    EXPECT_FALSE(ksimg32::State().rawSubtraction);
}

// The expected value is table[difference] + bias, capped at 65535, and both codes must reach it in
// two steps: the subtraction in place, then the bias on its result.
TEST_F(ImageOpsTest, SubtractionThroughTheLevelTableWithBias) {
    std::vector<uint16_t> table(kLevelTableEntries);
    // The integer division makes the steps uneven: differences 0, 1, 2 map to 1, 2, 4. From d =
    // 43690 on the formula passes 65535 and is capped. Entry 0 is 1 rather than 0, which keeps a
    // zero difference apart from a negative one.
    for (size_t d = 0; d < table.size(); ++d) table[d] = uint16_t(std::min<size_t>(65535, d * 3 / 2 + 1));
    // Its neighbours hold 65535, so a lookup that stops one entry short is noticed.
    table.back() = 54321;  // the last entry is reached by a full-scale difference
    bgmHandler(kBgmSetLevelTable, Arg(table.data()), 0);

    // An odd width, so that the vector loop leaves a tail to the plain one.
    const int w = 333, h = 200, stride = 340;
    sim::BeamSpec bs;
    bs.Width = w;
    bs.Height = h;
    bs.CenterX = 150;
    bs.CenterY = 120;
    bs.Offset = 300;
    bs.GaussianNoise = 20;
    sim::Frame frame = sim::Generate(bs);
    // Together with the 0 put into the background below, this sample has the difference 65535,
    // which reaches the last entry: 54321 + 10 = 54331.
    frame.Pixels[7] = 65535;
    // The background reuses the same size, offset and noise settings, with no peak and another
    // seed.
    bs.Peak = 0;
    bs.Seed = 9;
    sim::Frame background = sim::Generate(bs);
    background.Pixels[7] = 0;

    for (bool vector : {true, false}) {
        // The images are rebuilt inside the loop because the subtraction overwrites its input;
        // each code has to start from the same samples.
        ksimg32::UseVectorCode(vector);
        TestImage img(w, h, stride, 0xCCCC), bg(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.at(x, y) = frame.Pixels[size_t(y) * w + x];
        sim::CopyToStride(background, bg.px.data(), w);
        ASSERT_EQ(imgHandler(kImgSubtract, img.addr(), bg.addr(), 0, 0), 0);
        // The bias is handed over by address, as a signed 16-bit value.
        const int16_t bias = 10;
        ASSERT_EQ(imgHandler(kImgAddBias, img.addr(), Arg(&bias), 0, 0), 0);

        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int d = int(frame.Pixels[size_t(y) * w + x]) - int(background.Pixels[size_t(y) * w + x]);
                // A negative difference becomes 0 without a lookup: it ends at 0 + 10 = 10, while
                // a difference of exactly 0 ends at table[0] + 10 = 11.
                const int want = std::min(65535, (d < 0 ? 0 : table[size_t(d)]) + bias);
                ASSERT_EQ(img.at(x, y), want) << x << "," << y << (vector ? " vector" : " plain");
            }
            // The first sample past the width catches a vector step that runs over the end of the
            // row.
            ASSERT_EQ(img.at(w, y), 0xCCCC);
        }
    }
    // The switch is global to the library, so the tests that follow would otherwise run the plain
    // code only.
    ksimg32::UseVectorCode(true);
}

// ---- sums and averages ---------------------------------------------------

TEST_F(ImageOpsTest, SixteenRowsOfFullScaleSumAndAverageBack) {
    // Each pixel's 32-bit sum is split over two images, the upper 16 bits in the first and the
    // lower 16 bits in the second.
    TestImage hi(4, 1), lo(4, 1);
    const std::vector<uint16_t> row(4, 65535);
    // 16 * 65535 = 1048560 = 15 * 65536 + 65520, so the lower half must carry into the upper one
    // 15 times.
    for (int i = 0; i < 16; ++i) imgHandler(kImgAccumulateRow, hi.addr(), lo.addr(), Arg(row.data()), 0);
    EXPECT_EQ(hi.visible(), std::vector<uint16_t>(4, 15));
    EXPECT_EQ(lo.visible(), std::vector<uint16_t>(4, 65520));
    // The quotient replaces the lower half: (1048560 + 8) / 16 is 65535 after truncation, so the
    // rounding does not push a full-scale pixel over the 16-bit limit.
    imgHandler(kImgAverage, hi.addr(), lo.addr(), 16, 0);
    EXPECT_EQ(lo.visible(), std::vector<uint16_t>(4, 65535));
}

// Wide rows (the vector code's steps and its tail) sum to the same 32-bit
// totals as the plain code, carries included.
TEST_F(ImageOpsTest, WideRowsSumTheSameWithAndWithoutVectorCode) {
    // 1283 is odd, so a vector loop of any even step leaves samples for the tail.
    const int32_t w = 1283;
    std::vector<std::vector<uint16_t>> rows(40, std::vector<uint16_t>(size_t(w)));
    // A fixed seed gives the same rows on each run. The multiplication wraps in 32 bits by design,
    // and the upper half is kept because the low bits of such a generator repeat quickly.
    uint32_t seed = 7;
    for (auto& row : rows)
        for (auto& v : row) v = uint16_t((seed = seed * 1664525u + 1013904223u) >> 16);
    std::vector<uint16_t> results[2][2];
    // Index 0 is the plain code and index 1 the vector code.
    for (int vector = 0; vector < 2; ++vector) {
        ksimg32::UseVectorCode(vector == 1);
        TestImage hi(w, 1), lo(w, 1);
        for (const auto& row : rows) imgHandler(kImgAccumulateRow, hi.addr(), lo.addr(), Arg(row.data()), 0);
        results[vector][0] = hi.visible();
        results[vector][1] = lo.visible();
    }
    ksimg32::UseVectorCode(true);
    EXPECT_EQ(results[0][0], results[1][0]);
    EXPECT_EQ(results[0][1], results[1][1]);
    // Agreement alone would not show an error common to both codes, so three columns are also
    // summed directly: the first, one further in, and the last, which falls into the tail.
    for (int32_t x : {0, 17, w - 1}) {
        uint32_t total = 0;
        for (const auto& row : rows) total += row[size_t(x)];
        EXPECT_EQ((uint32_t(results[1][0][size_t(x)]) << 16) + results[1][1][size_t(x)], total) << x;
    }
}

// The division by the frame count is exact for every sum and every count
// a caller can pass, the sums at the ends of the 32-bit range included.
TEST_F(ImageOpsTest, AverageDividesEverySumExactly) {
    // These values sit on the edges of the 16-bit halves, of the signed 32-bit range and of the
    // unsigned one, where a carry or a sign mistake would show.
    std::vector<uint32_t> sums = {0, 1, 2, 65535, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFF0000, 0xFFFFFFFE, 0xFFFFFFFF};
    uint32_t seed = 12345;
    for (int i = 0; i < 200; ++i) sums.push_back(seed = seed * 1664525u + 1013904223u);
    for (int code = 0; code < 2; ++code)
    for (int16_t n : {1, 2, 3, 5, 7, 10, 16, 99, 100, 255, 1000, 4096, 12345, 32767}) {
        // Plain and vector code.
        ksimg32::UseVectorCode(code == 1);
        std::vector<uint32_t> all = sums;
        // These sums lie around the points where the quotient changes. For n = 10 and k = 2 they
        // are 19, 20 and 25, which round to 2, 2 and 3. The largest, near 65535 * 32767, still
        // fits in 32 bits.
        for (uint32_t k : {1u, 2u, 1000u, 65535u}) {
            all.push_back(k * uint32_t(n) - 1);
            all.push_back(k * uint32_t(n));
            all.push_back(k * uint32_t(n) + uint32_t(n) / 2);
        }
        const int32_t w = int32_t(all.size());
        TestImage hi(w, 1), lo(w, 1);
        for (int32_t x = 0; x < w; ++x) {
            hi.at(x, 0) = uint16_t(all[size_t(x)] >> 16);
            lo.at(x, 0) = uint16_t(all[size_t(x)] & 0xFFFF);
        }
        imgHandler(kImgAverage, hi.addr(), lo.addr(), n, 0);
        for (int32_t x = 0; x < w; ++x) {
            // Half the divisor is added before the truncating division, in 32-bit unsigned
            // arithmetic that wraps: 0xFFFFFFFF with n = 2 becomes 0 and gives the quotient 0. Any
            // replacement for the division has to keep that result.
            const uint32_t want = (all[size_t(x)] + uint32_t(n) / 2) / uint32_t(n);
            // Only the low 16 bits of the quotient are stored, so a sum of 65536 divided by 1
            // reads back as 0.
            ASSERT_EQ(lo.at(x, 0), uint16_t(want)) << all[size_t(x)] << " / " << n << " code " << code;
        }
    }
    ksimg32::UseVectorCode(true);
}

// The division, plain and vector, gives the plain rule's quotient for sums
// at both ends of the range, rows with a tail, divisors from 1 up to the
// largest count and offsets that wrap.
TEST_F(ImageOpsTest, DivisionWithOffsetsMatchesThePlainRule) {
    // 0xFFFFC000 is the largest sum to which half of 32767, that is 16383, can be added without
    // wrapping; the values on both sides of it check that border.
    std::vector<uint32_t> sums = {0, 1, 65535, 65536, 0x7FFFFFFF, 0xFFFFBFFF, 0xFFFFC000, 0xFFFFFFFE, 0xFFFFFFFF};
    uint32_t seed = 4242;
    while (sums.size() < 333) sums.push_back(seed = seed * 1664525u + 1013904223u);
    const int32_t w = int32_t(sums.size());
    for (int16_t n : {1, 2, 3, 7, 100, 641, 4097, 32766, 32767}) {
        // The offset is added modulo 65536. 70000 acts as 4464, and -5 on a quotient of 0 gives
        // 65531.
        for (int32_t offset : {0, 3, -5, 70000}) {
            for (bool vector : {true, false}) {
                ksimg32::UseVectorCode(vector);
                TestImage hi(w, 1), lo(w, 1);
                for (int32_t x = 0; x < w; ++x) {
                    hi.at(x, 0) = uint16_t(sums[size_t(x)] >> 16);
                    lo.at(x, 0) = uint16_t(sums[size_t(x)]);
                }
                imgHandler(kImgAverage, hi.addr(), lo.addr(), n, offset);
                for (int32_t x = 0; x < w; ++x) {
                    const uint32_t want = (sums[size_t(x)] + uint32_t(n) / 2) / uint32_t(n) + uint32_t(offset);
                    ASSERT_EQ(lo.at(x, 0), uint16_t(want))
                        << sums[size_t(x)] << " / " << n << " + " << offset << " vector " << vector;
                }
            }
        }
    }
    ksimg32::UseVectorCode(true);
}

// Rows back to back (stride equal to the width) are divided as one run,
// whatever the buffers' alignment: the quotients of both codes are the
// plain rule's, and nothing before or after the images is written.
TEST_F(ImageOpsTest, DivisionOfGaplessRowsAtEveryAlignment) {
    // The rows form one run of 67 * 9 = 603 samples, an odd number, so a tail remains at the end
    // of the run and not at the end of each row.
    const int w = 67, h = 9, n = 13, offset = 2;
    const size_t count = size_t(w) * h;
    std::vector<uint32_t> sums(count);
    uint32_t seed = 77;
    for (auto& v : sums) v = (seed = seed * 1664525u + 1013904223u);
    sums[0] = 0xFFFFFFFF;
    for (int code = 0; code < 2; ++code) {
        // Plain and vector code.
        ksimg32::UseVectorCode(code == 1);
        // A shift counts 16-bit samples, so 32 of them step through every even position within 64
        // bytes.
        for (size_t shift = 0; shift < 32; ++shift) {
            // The 64 spare samples leave at least 33 marker values behind the image even at the
            // largest shift of 31.
            std::vector<uint16_t> highBuffer(count + 64, 0x5A5A), lowBuffer(count + 64, 0xA5A5);
            for (size_t i = 0; i < count; ++i) {
                highBuffer[shift + i] = uint16_t(sums[i] >> 16);
                // 7 is odd, so shift * 7 modulo 32 also takes each value from 0 to 31 once. The
                // two images then have different offsets except at shifts 0 and 16, which rules
                // out code that aligns one and assumes the other.
                lowBuffer[(shift * 7) % 32 + i] = uint16_t(sums[i]);
            }
            ImageRecord high{}, low{};
            // Equal width and stride is what makes the rows gapless.
            high.Width = low.Width = high.Stride = low.Stride = int16_t(w);
            high.Height = low.Height = int16_t(h);
            high.Pixels = highBuffer.data() + shift;
            low.Pixels = lowBuffer.data() + (shift * 7) % 32;
            imgHandler(kImgAverage, Arg(&high), Arg(&low), n, offset);
            for (size_t i = 0; i < count; ++i) {
                const uint16_t want = uint16_t((sums[i] + n / 2) / n + offset);
                ASSERT_EQ(low.Pixels[i], want) << "code " << code << " shift " << shift << " sample " << i;
            }
            // The quotients have been checked above; here the markers on both sides of the lower
            // image must be unchanged.
            for (size_t i = 0; i < lowBuffer.size(); ++i)
                if (lowBuffer.data() + i < low.Pixels || lowBuffer.data() + i >= low.Pixels + count) {
                    ASSERT_EQ(lowBuffer[i], 0xA5A5) << "code " << code << " shift " << shift << " outside " << i;
                }
        }
    }
    ksimg32::UseVectorCode(true);
}

// Worked cases: (4 + 1) / 3 = 1 and (5 + 1) / 3 = 2 lie on either side of a half, (7 + 1) / 2 = 4
// is an exact half rounded up, (10 + 1) / 2 + 5 = 10 shows the offset coming after the division,
// and 65535 + 1 wraps to 0.
TEST_F(ImageOpsTest, AverageRoundsHalfUpAndAddsTheOffsetWithoutSaturation) {
    const struct {
        uint32_t sum;
        int16_t n;
        int32_t offset;
        uint16_t want;
    } cases[] = {
        {4, 3, 0, 1}, {5, 3, 0, 2}, {7, 2, 0, 4}, {100, 1, 0, 100}, {10, 2, 5, 10}, {65535, 1, 1, 0},
    };
    for (const auto& c : cases) {
        TestImage hi(1, 1, 1, uint16_t(c.sum >> 16)), lo(1, 1, 1, uint16_t(c.sum & 0xFFFF));
        imgHandler(kImgAverage, hi.addr(), lo.addr(), c.n, c.offset);
        EXPECT_EQ(lo.at(0, 0), c.want) << c.sum << "/" << c.n << "+" << c.offset;
    }
    // No frames: nothing to divide by, the image stays as it is.
    TestImage hi(2, 2, 2, 1), lo(2, 2, 2, 9);
    // A count of zero or less still answers 0; what tells it apart from a real division is that
    // the lower image keeps its 9s.
    EXPECT_EQ(imgHandler(kImgAverage, hi.addr(), lo.addr(), 0, 0), 0);
    EXPECT_EQ(imgHandler(kImgAverage, hi.addr(), lo.addr(), -4, 0), 0);
    EXPECT_EQ(lo.visible(), std::vector<uint16_t>(4, 9));
}

// Odd widths and an odd stride (rows starting off any vector boundary):
// the vector division gives the plain rule's quotients, offset and 16-bit
// wrap included, and leaves the samples past the width alone.
TEST_F(ImageOpsTest, VectorDivisionMatchesThePlainRuleOnOddSizes) {
    uint32_t seed = 99;
    for (const int w : {1, 15, 17, 333}) {
        // The stride comes out odd whether w is odd or even, so successive rows start at changing
        // alignments.
        const int h = 5, stride = w + 8 + (w % 2 == 0 ? 1 : 0);
        std::vector<uint32_t> sums(size_t(w) * h);
        for (auto& v : sums) v = (seed = seed * 1664525u + 1013904223u);
        // The first and the last sample get the two largest sums, so the wrap when half the
        // divisor is added is met at the start of the vector loop and at the end of the last row.
        sums[0] = 0xFFFFFFFF;
        sums.back() = 0xFFFFFFFF - 1;
        for (int16_t n : {3, 7, 100, 1023}) {
            for (int32_t offset : {0, 1000}) {
                std::vector<uint16_t> results[2];
                for (int vector = 0; vector < 2; ++vector) {
                    // Plain and vector code.
                    ksimg32::UseVectorCode(vector > 0);
                    TestImage hi(w, h, stride, 0xABCD), lo(w, h, stride, 0xABCD);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            hi.at(x, y) = uint16_t(sums[size_t(y) * w + x] >> 16);
                            lo.at(x, y) = uint16_t(sums[size_t(y) * w + x]);
                        }
                    imgHandler(kImgAverage, hi.addr(), lo.addr(), n, offset);
                    // Padding in the result image must keep its fill, since rows with gaps may not
                    // be treated as one run.
                    for (int y = 0; y < h; ++y)
                        for (int x = w; x < stride; ++x) ASSERT_EQ(lo.at(x, y), 0xABCD);
                    results[vector] = lo.visible();
                }
                for (size_t i = 0; i < sums.size(); ++i) {
                    const uint16_t want = uint16_t((sums[i] + uint32_t(n) / 2) / uint32_t(n) + uint32_t(offset));
                    ASSERT_EQ(results[0][i], want) << "plain " << w << " " << i << " / " << n;
                    ASSERT_EQ(results[1][i], want) << "vector " << w << " " << i << " / " << n;
                }
            }
        }
    }
    ksimg32::UseVectorCode(true);
}

// Each form of the averaging's division, held to by the switches; a form
// this processor cannot run (or this build left out) is skipped under its
// name.
const char* DivisionName(ksimg32::Vector code) {
    // The names end up in the generated test names, where GoogleTest accepts only letters, digits
    // and underscores.
    switch (code) {
    case ksimg32::Vector::Plain: return "Plain";
    case ksimg32::Vector::Avx2: return "Avx2";
    case ksimg32::Vector::Avx512: return "Avx512";
    case ksimg32::Vector::Avx512MultiplyAdd: return "Avx512MultiplyAdd";
    }
    // Reached only by a value outside the four enumerators.
    return "?";
}

// The switches build on each other: Avx2 needs the first, Avx512 the first two, Avx512MultiplyAdd
// all three, and Plain none. Each call sets all three, so nothing remains of the form chosen
// before.
void UseDivision(ksimg32::Vector code) {
    ksimg32::UseVectorCode(code != ksimg32::Vector::Plain);
    ksimg32::UseWideVectorCode(code == ksimg32::Vector::Avx512 || code == ksimg32::Vector::Avx512MultiplyAdd);
    ksimg32::UseMultiplyAddCode(code == ksimg32::Vector::Avx512MultiplyAdd);
}

// Runs its tests once for each division form, with that form switched on beforehand.
class DivisionForm : public ::testing::TestWithParam<ksimg32::Vector> {
protected:
    // The switches only permit a form, so the code really in use is read back. If it differs from
    // the parameter, the test is skipped; otherwise it would pass under a name whose code never
    // ran.
    void SetUp() override {
        UseDivision(GetParam());
        if (ksimg32::VectorCode() != GetParam())
            GTEST_SKIP() << DivisionName(GetParam()) << ": not run by this processor or left out of this build";
    }
    // Turns all three switches on again, also after a skip, so that later tests are not held to a
    // narrower form.
    void TearDown() override { UseDivision(ksimg32::Vector::Avx512MultiplyAdd); }
};

// The sums of averaged frames as the instrument makes them, divided by
// each form and by the plain one: the same quotients, offsets and the
// 16-bit wrap included, for a smooth beam, a noisy one, a saturated one (the
// largest sums), an all-zero frame, and widths and strides off the vector
// widths, with counts that are and are not powers of two and the largest.
TEST_P(DivisionForm, GivesThePlainQuotientsOnAveragedFrames) {
    struct Frame {
        const char* name;
        int width, height, stride;
        double peak, noise;  // of the beam summed n times; peak 0: all zero
    };
    const Frame frames[] = {
        {"smooth", 1280, 64, 1280, 40000, 0},       {"noisy", 1280, 64, 1280, 30000, 40},
        {"saturated", 640, 48, 640, 1e9, 0},        {"all zero", 640, 16, 640, 0, 0},
        {"1279 wide", 1279, 9, 1279, 30000, 20},    {"33 wide", 33, 40, 37, 60000, 10},
        {"31 wide", 31, 40, 31, 60000, 10},         {"one column", 1, 50, 3, 50000, 5},
        {"67 wide, odd stride", 67, 30, 71, 65535, 0},
    };
    for (const Frame& f : frames) {
        sim::BeamSpec beam;
        beam.Width = f.width;
        beam.Height = f.height;
        beam.CenterX = f.width / 2.0;
        beam.CenterY = f.height / 2.0;
        // The lower limit matters for the one-column frame, where 1 / 5.0 would give a width of
        // only 0.2 pixels.
        beam.SigmaX = std::max(1.0, f.width / 5.0);
        beam.SigmaY = std::max(1.0, f.height / 4.0);
        beam.Peak = f.peak;
        beam.GaussianNoise = f.noise;
        beam.Supersample = 1;
        const std::vector<uint16_t> pixels = sim::Generate(beam).Pixels;
        for (int16_t n : {1, 2, 13, 16, 100, 641, 32767}) {
            for (int32_t offset : {0, 1000, -3}) {
                std::vector<uint16_t> quotients[2];
                for (int form = 0; form < 2; ++form) {
                    // The first pass is the plain reference, the second the form under test. For
                    // the Plain parameter both passes are the same code.
                    UseDivision(form == 0 ? ksimg32::Vector::Plain : GetParam());
                    TestImage hi(f.width, f.height, f.stride, 0xABCD), lo(f.width, f.height, f.stride, 0xABCD);
                    for (int y = 0; y < f.height; ++y)
                        for (int x = 0; x < f.width; ++x) {
                            // n frames of the pixel: up to 65535 * 32767, 31 bits.
                            const uint32_t sum = uint32_t(pixels[size_t(y) * f.width + x]) * uint32_t(n);
                            hi.at(x, y) = uint16_t(sum >> 16);
                            lo.at(x, y) = uint16_t(sum);
                        }
                    imgHandler(kImgAverage, hi.addr(), lo.addr(), n, offset);
                    for (int y = 0; y < f.height; ++y)
                        for (int x = f.width; x < f.stride; ++x) ASSERT_EQ(lo.at(x, y), 0xABCD) << f.name;
                    quotients[form] = lo.visible();
                }
                // Whole images are compared, so the expected quotients rest on the plain code,
                // which other tests check against the arithmetic rule.
                ASSERT_EQ(quotients[1], quotients[0]) << f.name << ", " << n << " frames, offset " << offset;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ImageOps, DivisionForm,
                         ::testing::Values(ksimg32::Vector::Plain, ksimg32::Vector::Avx2, ksimg32::Vector::Avx512,
                                           ksimg32::Vector::Avx512MultiplyAdd),
                         [](const ::testing::TestParamInfo<ksimg32::Vector>& info) {
                             return std::string(DivisionName(info.param));
                         });

// Follows an averaging run from start to end: clear both halves, add each frame row by row, divide
// once. The expected values come from separate 64-bit sums.
TEST_F(ImageOpsTest, AveragingSixteenFramesRowByRow) {
    const int w = 96, h = 64, stride = 100;
    TestImage hi(w, h, stride, 0x7777), lo(w, h, stride, 0x7777);
    // Accumulating adds to what the images hold, so the 0x7777 fill has to be cleared from both
    // halves first.
    imgHandler(kImgClear, hi.addr(), 0, 0, 0);
    imgHandler(kImgClear, lo.addr(), 0, 0, 0);
    std::vector<uint64_t> sums(size_t(w) * h, 0);
    for (uint32_t n = 0; n < 16; ++n) {
        sim::BeamSpec bs;
        bs.Width = w;
        bs.Height = h;
        bs.CenterX = 40;
        bs.CenterY = 30;
        bs.SigmaX = bs.SigmaY = 12;
        bs.Peak = 60000;
        bs.GaussianNoise = 200;
        bs.Offset = 1000;
        // A new seed for each frame gives different noise, so adding one frame twice or leaving
        // one out changes the sums.
        bs.Seed = 100 + n;
        const sim::Frame f = sim::Generate(bs);
        for (int y = 0; y < h; ++y) {
            ImgHandleRecord rowHi{}, rowLo{};
            imgHandler(kImgRowAddress, hi.addr(), Arg(&rowHi), y, 0);
            imgHandler(kImgRowAddress, lo.addr(), Arg(&rowLo), y, 0);
            // The address handed back must follow the stride of 100, not the width of 96: row y
            // starts at sample y * 100.
            ASSERT_EQ(rowHi.Handle, &hi.at(0, y));
            ASSERT_EQ(rowLo.Handle, &lo.at(0, y));
            // The last argument selects the row of the sum images; the source pointer already
            // stands at the start of the same row in the gapless frame.
            imgHandler(kImgAccumulateRow, hi.addr(), lo.addr(), Arg(f.Pixels.data() + size_t(y) * w), y);
        }
        for (size_t i = 0; i < sums.size(); ++i) sums[i] += f.Pixels[i];
    }
    imgHandler(kImgAverage, hi.addr(), lo.addr(), 16, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(lo.at(x, y), (sums[size_t(y) * w + x] + 8) / 16) << x << "," << y;
}

// ---- auto-bias ------------------------------------------------------------

TEST_F(ImageOpsTest, AutoBiasLevels) {
    // The expected levels fit one rule: the last level at which the running count is still at most
    // 90 percent of RoiPixelCount. With 100 pixels all at level 5, the count is 0 up to level 4
    // and 100 from level 5 on, so the answer is 4. If there is no lower level, or no counted
    // pixel, it is 0; if the counts never pass the target, it is 65535.
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint32_t>> counts;  // level, count
        int32_t pixels;
        uint16_t want;
    };
    std::vector<std::pair<int, uint32_t>> ramp;
    for (int l = 0; l < 100; ++l) ramp.push_back({l, 1});
    const Case cases[] = {
        {"90 of 100 pixels lie at or below 89", ramp, 100, 89},
        {"all at one level: the level below it", {{5, 100}}, 100, 4},
        {"all at level 0", {{0, 100}}, 100, 0},
        {"target above level 32767", {{10, 5}, {40000, 95}}, 100, 39999},
        {"spread above level 32767", {{40000, 50}, {40001, 40}, {40002, 10}}, 100, 40001},
        {"no counted pixels", {{7, 10}}, 0, 0},
        {"histogram short of the target", {{3, 10}}, 100, 65535},
    };
    std::vector<uint32_t> hist(kLevelTableEntries);
    for (const Case& c : cases) {
        // The one large histogram is reused, so counts from the case before must be wiped first.
        std::fill(hist.begin(), hist.end(), 0u);
        for (auto [level, count] : c.counts) hist[size_t(level)] = count;
        TestImage img(2, 2);
        // The image's own pixels are all 0 and do not match these counts, so the level has to come
        // from the histogram and the pixel count in the record.
        img.rec.Histogram = hist.data();
        img.rec.RoiPixelCount = c.pixels;
        // None of the cases expects this value, so a level that is never written fails the check.
        uint16_t level = 0xBEEF;
        EXPECT_EQ(imgHandler(kImgAutoBias, img.addr(), Arg(&level), 0, 0), 0);
        EXPECT_EQ(level, c.want) << c.what;
    }
}

// ---- bias -----------------------------------------------------------------

TEST_F(ImageOpsTest, BiasSaturatesAtBothEnds) {
    // 65000 + 600 would be 65600 and is held at 65535; 100 - 600 is held at 0. 600 and 601 stand
    // on either side of the lower limit, and 32767 + 32767 = 65534 must pass without being taken
    // for an overflow.
    const struct {
        uint16_t v;
        int16_t bias;
        uint16_t want;
    } cases[] = {{65000, 600, 65535}, {100, 600, 700}, {100, -600, 0}, {600, -600, 0}, {601, -600, 1},
                 {65535, 0, 65535}, {0, -1, 0}, {32767, 32767, 65534}};
    for (const auto& c : cases) {
        TestImage img(1, 1, 2, c.v);
        EXPECT_EQ(imgHandler(kImgAddBias, img.addr(), Arg(&c.bias), 0, 0), 0);
        EXPECT_EQ(img.at(0, 0), c.want) << c.v << " + " << c.bias;
        EXPECT_EQ(img.at(1, 0), c.v);  // beyond the width
    }
}

// ---- run-length codec -----------------------------------------------------

TEST_F(ImageOpsTest, ConstantImageEncodesInFourPairs) {
    // A run is stored as a count word and a value word, with at most 255 samples to a pair: 1000 =
    // 3 * 255 + 235, hence four pairs or 8 words.
    TestImage img(1000, 1, 1000, 42);
    std::vector<uint16_t> out(9, 0xEEEE);
    // The capacity goes in as the room in words and comes back as the number of words written. The
    // ninth word is never used, but it is required, as the next check shows.
    uint32_t capacity = 9;
    EXPECT_EQ(imgHandler(kImgRleEncode, img.addr(), Arg(out.data()), Arg(&capacity), 0), 1);
    EXPECT_EQ(capacity, 8u);
    EXPECT_EQ(out, (std::vector<uint16_t>{255, 42, 255, 42, 255, 42, 235, 42, 0xEEEE}));

    std::vector<uint16_t> small(8);
    capacity = 8;  // the fourth pair would start at word 6 = capacity - 2
    EXPECT_EQ(imgHandler(kImgRleEncode, img.addr(), Arg(small.data()), Arg(&capacity), 0), 0);
    EXPECT_EQ(capacity, 0u);
    // With room for less than one pair, capacity - 2 lies below zero; it must not turn into a huge
    // unsigned limit.
    capacity = 1;
    EXPECT_EQ(imgHandler(kImgRleEncode, img.addr(), Arg(small.data()), Arg(&capacity), 0), 0);
}

TEST_F(ImageOpsTest, RunLengthRoundTripOfABeamIncludingTheStridePadding) {
    sim::BeamSpec bs;
    bs.Width = 200;
    bs.Height = 150;
    bs.CenterX = 90;
    bs.CenterY = 70;
    bs.SigmaX = bs.SigmaY = 8;
    bs.Peak = 50000;
    const sim::Frame f = sim::Generate(bs);
    TestImage img(200, 150, 204, 3);
    sim::CopyToStride(f, img.px.data(), 204);
    // In the worst case each sample is a run of its own and takes two words. The 2 extra words are
    // needed because a pair may only start before capacity - 2.
    std::vector<uint16_t> stream(img.px.size() * 2 + 2);
    uint32_t words = uint32_t(stream.size());
    ASSERT_EQ(imgHandler(kImgRleEncode, img.addr(), Arg(stream.data()), Arg(&words), 0), 1);
    ASSERT_GT(words, 0u);
    ASSERT_LT(words, img.px.size());  // the dark surround compresses

    TestImage back(200, 150, 204, 0xDDDD);
    // The length is given in words here, and 16 selects pairs of 16-bit values.
    ASSERT_EQ(imgHandler(kImgRleDecode, back.addr(), Arg(stream.data()), words, 16), 1);
    // Comparing the whole buffer, not only the visible part, shows that the padding columns with
    // their 3s were encoded and restored too.
    EXPECT_EQ(back.px, img.px);

    // One more sample in the last run passes the end of the image.
    stream[words - 2] = uint16_t(stream[words - 2] + 1);
    // The stream now describes 30601 samples for a buffer of 204 * 150 = 30600, and the decoder
    // has to refuse it.
    TestImage over(200, 150, 204, 0xDDDD);
    EXPECT_EQ(imgHandler(kImgRleDecode, over.addr(), Arg(stream.data()), words, 16), 0);
}

TEST_F(ImageOpsTest, RunLengthDecodingOfBytePairsAndEdgeStreams) {
    TestImage img(4, 2, 4, 0x5555);
    const uint8_t bytes[] = {3, 200, 0, 9, 2, 7};  // a count of 0 writes nothing
    // With 8 the stream is read as byte pairs and its length counts bytes. The runs cover 3 + 0 +
    // 2 = 5 of the 8 samples; a stream that ends early still succeeds and leaves the rest as it
    // was.
    EXPECT_EQ(imgHandler(kImgRleDecode, img.addr(), Arg(bytes), 6, 8), 1);
    EXPECT_EQ(img.px, (std::vector<uint16_t>{200, 200, 200, 7, 7, 0x5555, 0x5555, 0x5555}));
    EXPECT_EQ(imgHandler(kImgRleDecode, img.addr(), Arg(bytes), 0, 8), 1);  // empty stream
    // A run of 9 does not fit into 8 samples. It is refused as a whole: not even the part that
    // would fit is written.
    const uint8_t tooLong[] = {9, 1};
    TestImage small(4, 2, 4, 0x5555);
    EXPECT_EQ(imgHandler(kImgRleDecode, small.addr(), Arg(tooLong), 2, 8), 0);
    EXPECT_EQ(small.px, std::vector<uint16_t>(8, 0x5555));
}

// ---- widening, copy, clear, row address ------------------------------------

TEST_F(ImageOpsTest, EightBitRowsAreWidenedByTwoHundredFiftySeven) {
    TestImage img(3, 2, 4, 0x9999);
    // The source rows are as long as the image's stride, so the 77 at the end of each is padding
    // and must not appear in the result. The factor 257 maps 255 exactly to 65535, and 128 to
    // 32896.
    const uint8_t rows[] = {0, 1, 255, 77, 128, 2, 3, 77};  // rows of 4 bytes
    EXPECT_EQ(imgHandler(kImgWiden8, img.addr(), Arg(rows), 0, 0), 0);
    EXPECT_EQ(img.visible(), (std::vector<uint16_t>{0, 257, 65535, 32896, 514, 771}));
    EXPECT_EQ(img.at(3, 0), 0x9999);
}

TEST_F(ImageOpsTest, CopyClearAndRowAddresses) {
    uint16_t a[4] = {1, 2, 3, 4}, b[4] = {};
    // The destination comes first and the length is in bytes: 6 bytes are three samples, so b[3]
    // keeps its 0.
    EXPECT_EQ(imgHandler(kImgCopyBytes, Arg(b), Arg(a), 6, 0), 0);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[3], 0);

    TestImage img(3, 3, 5, 8);
    EXPECT_EQ(imgHandler(kImgClear, img.addr(), 0, 0, 0), 0);
    EXPECT_EQ(img.px, std::vector<uint16_t>(15, 0));  // the full stride

    ImgHandleRecord r{};
    imgHandler(kImgRowAddress, img.addr(), Arg(&r), 2, 0);
    // Row 2 starts at 2 * 5 = 10 samples, counted by the stride.
    EXPECT_EQ(r.Handle, img.px.data() + 10);
    imgHandler(kImgRowAddress, img.addr(), Arg(&r), 3, 0);
    // Row 3 equals the height and is the first invalid one. The record still held the address of
    // row 2, so the null must have been written by this call.
    EXPECT_EQ(r.Handle, nullptr);
    imgHandler(kImgRowAddress, img.addr(), Arg(&r), -1, 0);
    EXPECT_EQ(r.Handle, nullptr);
}

}  // namespace
