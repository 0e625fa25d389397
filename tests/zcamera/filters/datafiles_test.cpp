// The library's text and raw data files, its medians and orders, the peak
// detector and the frame-layout helpers of the correction filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "FilterRig.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera/filters/ZFrameLayout.h"

namespace {

namespace fs = std::filesystem;
using ftest::ReadText;
using ftest::WriteText;

// Gives each test a fresh working folder with a data folder in it, since the library's paths are
// relative to the current one. The process id in the name keeps test processes running side by
// side apart.
class DataFiles : public ::testing::Test {
protected:
    DataFiles() {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("zcam-datafiles-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "data");
        fs::current_path(dir_);
    }
    ~DataFiles() override {
        // Steps out first, so that the process is not left in a working folder that has been
        // deleted.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path old_, dir_;
};

TEST_F(DataFiles, FrameTableRowsAndTheFirstValue) {
    // Values are padded to five digits and parted by semicolons, with a line feed in place of the
    // semicolon at the end of a row. Width 0 means no rows at all, so even the last value keeps
    // its semicolon.
    struct Case {
        uint32_t width;
        const char* text;
    } cases[] = {
        {3, "00001;00002;00003\n00004;00005;00006\n"},
        {2, "00001;00002\n00003;00004\n00005;00006\n"},
        // the first value never ends a row
        {1, "00001;00002\n00003\n00004\n00005\n00006\n"},
        {0, "00001;00002;00003;00004;00005;00006;"},
    };
    const uint16_t values[] = {1, 2, 3, 4, 5, 6};
    for (const Case& c : cases) {
        // The test never closes the handle and reads the file back at once, so it counts on the
        // writer to close it.
        zcam::WriteFrameTable(std::fopen("t.csv", "w"), values, 6, c.width);
        EXPECT_EQ(ReadText("t.csv"), c.text) << c.width;
    }
    // 123456 - 65536 = 57920. Values of five digits fill the field and get no padding.
    const uint16_t big[] = {65535, 123456 & 0xFFFF};
    zcam::WriteFrameTable(std::fopen("t.csv", "w"), big, 2, 2);
    EXPECT_EQ(ReadText("t.csv"), "65535;57920\n");
}

TEST_F(DataFiles, IntAndRealMatricesReplaceTheFile) {
    // Longer than the new text, so that any remainder would show if the file were overwritten
    // without being cut.
    WriteText("data/m.csv", "old contents that are longer than the new ones ...........................");
    const int32_t ints[] = {7, -5, 1234567890};
    // The backslash path must end up in data/m.csv on this platform too. The sign comes on top of
    // the ten digits: -5 takes eleven characters.
    zcam::WriteIntMatrix(".\\data\\m.csv", ints, 3, 3);
    EXPECT_EQ(ReadText("data/m.csv"), "0000000007;-0000000005;1234567890\n");
    // Six decimals are kept, so 6.0000004 comes out as 6.000000.
    const double reals[] = {1.0, 2.5, 3.0, 4.0, -5.25, 6.0000004};
    zcam::WriteRealMatrix(".\\data\\r.csv", reals, 6, 3);
    EXPECT_EQ(ReadText("data/r.csv"), "1.000000;2.500000;3.000000\n4.000000;-5.250000;6.000000\n");
    // no folder: nothing, and no failure
    zcam::WriteRealMatrix(".\\missing\\r.csv", reals, 6, 3);
    EXPECT_FALSE(fs::exists("missing"));
    // A zero byte and 0xFF must pass unchanged; the expected string is built with its length
    // because the first byte would otherwise end it.
    const char raw[] = {'\0', '\x01', '\xFF'};
    zcam::WriteRawFile(".\\data\\raw.bin", raw, 3);
    EXPECT_EQ(ReadText("data/raw.bin"), std::string(raw, 3));
}

TEST_F(DataFiles, ReadersTakeLfAndCrLfAndRepeatTheLastValue) {
    // Six values are asked for each time. In the fourth case the x stops the reading, so -20 fills
    // the rest and the 9 is not used; with an empty file there is no last value and 0 is repeated.
    struct Case {
        const char* text;
        std::vector<double> expected;
    } cases[] = {
        {"1.5;2;3\n4;5;6\n", {1.5, 2, 3, 4, 5, 6}},
        {"1.5;2;3\r\n4;5;6\r\n", {1.5, 2, 3, 4, 5, 6}},
        {"1.5;2;3", {1.5, 2, 3, 3, 3, 3}},
        {"+7;-2e1;x;9", {7, -20, -20, -20, -20, -20}},
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        WriteText("data/in.csv", c.text);
        // Preset to -1, which no case expects, so an element the reader skipped would show.
        std::vector<double> v(6, -1.0);
        EXPECT_TRUE(zcam::ReadRealMatrix(".\\data\\in.csv", v.data(), v.size()));
        EXPECT_EQ(v, c.expected) << c.text;
    }
    // A missing file differs from an empty one: the answer is false and the target keeps its
    // contents.
    double untouched = 42;
    EXPECT_FALSE(zcam::ReadRealMatrix(".\\data\\none.csv", &untouched, 1));
    EXPECT_EQ(untouched, 42);
}

TEST_F(DataFiles, IntegerReadersCutTowardZeroWithinTheirType) {
    // One file for both readers, with mixed line ends. As int32_t, -2.7 becomes -2 and 1e300 is
    // held at INT32_MAX; as uint16_t, -2.7 and -5 become 0 and 70000 becomes 65535. The nan gives
    // 0.
    WriteText("in.csv", "-2.7;3.9\r\n70000;-5\n1e300;nan;");
    int32_t ints[6] = {};
    EXPECT_TRUE(zcam::ReadIntMatrix(std::fopen("in.csv", "r"), ints, 6));
    EXPECT_EQ(ints[0], -2);
    EXPECT_EQ(ints[1], 3);
    EXPECT_EQ(ints[2], 70000);
    EXPECT_EQ(ints[3], -5);
    EXPECT_EQ(ints[4], INT32_MAX);
    EXPECT_EQ(ints[5], 0);
    uint16_t words[4] = {};
    EXPECT_TRUE(zcam::ReadWordMatrix(std::fopen("in.csv", "r"), words, 4));
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 3);
    EXPECT_EQ(words[2], 65535);
    EXPECT_EQ(words[3], 0);
    // A null file is answered with false, so the result of a failed fopen can be passed straight
    // in.
    EXPECT_FALSE(zcam::ReadIntMatrix(nullptr, ints, 6));
}

TEST(Numbers, MediansMaximaAndOrders) {
    const double odd[] = {1, 3, 2}, even[] = {4, 1, 3, 2}, negative[] = {-3, -1};
    const uint16_t words[] = {4, 1, 3, 2};
    EXPECT_EQ(zcam::MedianOfReals(3, odd), 2.0);
    // An even count takes the mean of the two middle values, (2 + 3) / 2 = 2.5; the same numbers
    // as words give 2.
    EXPECT_EQ(zcam::MedianOfReals(4, even), 2.5);
    EXPECT_EQ(zcam::MedianOfWords(4, words), 2);
    EXPECT_EQ(zcam::MedianOfReals(0, odd), 0.0);
    EXPECT_EQ(zcam::MaxOfReals(4, even), 4.0);
    // The maximum starts from 0, so a series of negative values gives 0 and not its largest
    // member.
    EXPECT_EQ(zcam::MaxOfReals(2, negative), 0.0);
    EXPECT_EQ(zcam::MaxOfReals(0, even), 0.0);
    // no cut of the difference: 70000.0 sorts after 1.0
    double big = 70000.0, one = 1.0, near = 1.000001;
    EXPECT_GT(zcam::CompareReals(&big, &one), 0);
    EXPECT_LT(zcam::CompareReals(&one, &big), 0);
    // Values 0.000001 apart count as equal, so the comparison has a tolerance.
    EXPECT_EQ(zcam::CompareReals(&one, &near), 0);
    double series[] = {70000.0, 1.0, -3.5, 12.0};
    std::qsort(series, 4, sizeof(double), zcam::CompareReals);
    EXPECT_EQ(series[0], -3.5);
    EXPECT_EQ(series[3], 70000.0);
    // The difference 65534 cut to a signed 16-bit number would be -2 and turn the order round.
    uint16_t w1 = 65535, w2 = 1;
    EXPECT_GT(zcam::CompareWords(&w1, &w2), 0);
    // 5 is the middle of 1, 5, NaN; with the NaN counted as the smallest it would be 1.
    const double withNan[] = {NAN, 5, 1};
    EXPECT_EQ(zcam::MedianOfReals(3, withNan), 5.0);
}

TEST(PeakDetector, ThePartsExample) {
    const int32_t values[] = {0, 0, 0, 0, 1, 5, 9, 5, 1, 0, 0, 0, 0};
    bool marks[13];
    // All set beforehand, so the false marks checked below were cleared by the detector. Index 0
    // stays marked beside the peak at 6.
    std::fill(std::begin(marks), std::end(marks), true);
    int32_t peak = -1, right = -1, left = -1;
    // The right edge comes before the left in the argument list, and swapping them would still
    // compile. The edges are where two neighbouring values have both fallen low enough: v2 and v3
    // are 0 on the left, v9 and v10 on the right, while one step nearer the peak a 1 is in the
    // pair.
    ZC_PeakDetector(values, marks, peak, right, left, 13, 4, -1);
    EXPECT_EQ(peak, 6);
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 10);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(marks[i], i == 0 || i == 6) << i;
}

TEST(PeakDetector, ThresholdAndNoEdgeFound) {
    const int32_t values[] = {50, 60, 70, 80, 100, 80, 70, 60, 50};
    int32_t peak = -1, right = -1, left = -1;
    ZC_PeakDetector(values, nullptr, peak, right, left, 9, 4, 75);
    EXPECT_EQ(peak, 4);
    EXPECT_EQ(left, 2);   // max(v1, v2) = 70
    EXPECT_EQ(right, 7);  // max(v6, v7) = 70
    // No value lies below 10, so the edges stay at the ends. The right one is then 9, the count
    // itself, and must not be used as an index.
    ZC_PeakDetector(values, nullptr, peak, right, left, 9, 4, 10);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 9);
    // With no values the results are still written: the 4 and 9 left from the call before become
    // 0.
    ZC_PeakDetector(values, nullptr, peak, right, left, 0, 4, -1);
    EXPECT_EQ(peak, 0);
    EXPECT_EQ(right, 0);
}

TEST(FrameLayout, CropAndFlipEveryMirroring) {
    // 4 x 3 source, window (1, 1) of 2 x 2: 5 6 / 9 10
    std::vector<uint16_t> source(12);
    // Each value is its own index, row * 4 + column, so the expected numbers name the source
    // elements taken.
    for (int i = 0; i < 12; ++i) source[i] = static_cast<uint16_t>(i);
    struct Case {
        bool mx, my;
        std::vector<uint16_t> expected;
    } cases[] = {
        {false, false, {5, 6, 9, 10}},
        {true, false, {6, 5, 10, 9}},
        {false, true, {9, 10, 5, 6}},
        {true, true, {10, 9, 6, 5}},
    };
    for (const Case& c : cases) {
        auto out = zcam::CropAndFlip<uint16_t>(source.data(), source.size(), 4, 1, 1, 2, 2, c.mx, c.my);
        ASSERT_TRUE(out);
        // The buffer must start on a 16-byte boundary, whatever the element type's own alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(out.get()) % 16, 0u);
        EXPECT_EQ(std::vector<uint16_t>(out.get(), out.get() + 4), c.expected) << c.mx << c.my;
    }
    // a window partly outside the source is refused
    EXPECT_FALSE(zcam::CropAndFlip<uint16_t>(source.data(), source.size(), 4, 3, 0, 2, 1, false, false));
    // Rows 2 and 3 are asked for, but 12 elements at 4 to a row make only three rows.
    EXPECT_FALSE(zcam::CropAndFlip<uint16_t>(source.data(), source.size(), 4, 0, 2, 2, 2, false, false));
    std::vector<zcam::ZDarkPolyRecord> records(4);
    for (int i = 0; i < 4; ++i) records[i].C[5] = i;
    // Whole records move as one element: mirrored in x, the rows 0 1 / 2 3 become 1 0 / 3 2.
    auto r = zcam::CropAndFlip<zcam::ZDarkPolyRecord>(records.data(), 4, 2, 0, 0, 2, 2, true, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r[0].C[5], 1);
    EXPECT_EQ(r[3].C[5], 2);
}

TEST(FrameLayout, TapMapping) {
    std::vector<double> source(512);
    for (int i = 0; i < 512; ++i) source[i] = i;
    // One flag for each of four taps; a sensor pixel belongs to the tap given by its position
    // modulo 4. The first selection passed to TapMap is the one the source was stored with, the
    // second the one read now.
    const bool all[4] = {true, true, true, true}, even[4] = {true, false, true, false},
               firstTwo[4] = {true, true, false, false}, first[4] = {true, false, false, false};
    // equal selections: the first L elements, in every row
    auto same = zcam::TapMap<double>(source.data(), 512, all, all, 8, 2);
    ASSERT_TRUE(same);
    EXPECT_EQ(same[7], 7);
    // The second row starts at index 8 and repeats the first, since the source holds a single
    // line.
    EXPECT_EQ(same[8 + 3], 3);
    // every tap stored, phases 0 and 2 read now: sensor pixels 0, 2, 4, ...
    auto sub = zcam::TapMap<double>(source.data(), 512, all, even, 256, 1);
    EXPECT_EQ(sub[1], 2);
    EXPECT_EQ(sub[255], 510);
    // taps 0 and 1 stored (sensor 0, 1, 4, 5, ...), tap 0 read: source 0, 2, 4
    auto part = zcam::TapMap<double>(source.data(), 256, firstTwo, first, 128, 3);
    // Tap 0 reads sensor pixels 0, 4, 8 and so on. With two of each four pixels stored, sensor
    // pixel 4 lies at source index 2, and the last one, 127 * 4 = 508, at 254.
    EXPECT_EQ(part[0], 0);
    EXPECT_EQ(part[1], 2);
    EXPECT_EQ(part[127], 254);
    EXPECT_EQ(part[2 * 128 + 1], 2);
    // a short source leaves the rest zero
    auto shortSource = zcam::TapMap<double>(source.data(), 3, all, even, 4, 1);
    // Element 1 needs source index 2, the last of the three; element 2 needs index 4, which is
    // past the end.
    EXPECT_EQ(shortSource[1], 2);
    EXPECT_EQ(shortSource[2], 0);
}

}  // namespace
