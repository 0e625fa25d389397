// The temperature conversions: the choice by tmptype.csv, MkI's table and
// window, its data files, MkII's model, its parameters and its table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "FilterRig.h"
#include "zcamera/filters/ZTempCor.h"

namespace {

namespace fs = std::filesystem;
using ftest::ReadText;
using ftest::WriteText;

std::string Name(ZCamera* c, uint32_t id) {
    char name[zcam::kFilterTextSize] = {};
    c->MsgImageFilter(id, FltGetName, reinterpret_cast<intptr_t>(name));
    return name;
}

// MkI's table: ADU value k is 20 + k degrees Celsius.
void WriteMkITable(uint32_t maxValue) {
    std::string text;
    for (uint32_t k = 0; k <= maxValue; ++k) text += std::to_string(20 + k) + ";";
    WriteText("data/tmptable.csv", text);
}

uint32_t Window(ZCamera* c, uint32_t id, double lower, double upper) {
    ZC_FltPairRecord r{lower, upper};
    return c->MsgImageFilter(id, 17, reinterpret_cast<intptr_t>(&r));
}

TEST(TemperatureChoice, TmptypeSelectsTheConversion) {
    ftest::DisplayCamera rig("zcam-tmptype", 4, 2, 4);
    ZCamera* c = rig.Camera();
    const uint32_t none = QueueTemperatureCorrection(c, ZC_TEMP_CELSIUS);
    EXPECT_EQ(Name(c, none), "Temperature conversion (MkI)");
    WriteText("data/tmptype.csv", "1\n");
    const uint32_t two = ZC_FLT_QueueTemperatureCorrection(c, ZC_TEMP_CELSIUS);
    EXPECT_EQ(Name(c, two), "Temperature conversion (MkII)");
    WriteText("data/tmptype.csv", "2.9;");
    EXPECT_EQ(QueueTemperatureCorrection(c, ZC_TEMP_CELSIUS), 0xFFFFFFFFu);
    EXPECT_EQ(rig.Camera()->Chain().Ids().size(), 2u);
    WriteText("data/tmptype.csv", "0.5\r\n");
    EXPECT_EQ(Name(c, QueueTemperatureCorrection(c, ZC_TEMP_KELVIN)), "Temperature conversion (MkI)");
}

class MkI : public ::testing::Test {
protected:
    MkI() : rig_("zcam-mk1", 4, 2, 4) {
        WriteMkITable(15);
        id_ = QueueTemperatureCorrection(rig_.Camera(), ZC_TEMP_CELSIUS);
    }
    ZCamera* C() { return rig_.Camera(); }
    ftest::DisplayCamera rig_;
    uint32_t id_ = 0;
};

TEST_F(MkI, TheFullWindowMapsTheTableOntoTheValues) {
    EXPECT_EQ(rig_.Run(id_, {0, 1, 7, 15, 3, 12, 2, 13}), (std::vector<uint16_t>{0, 1, 7, 15, 3, 12, 2, 13}));
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 2, 0), 27.0);
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 1), 32.0);
    // a window of 0.2 to 0.8: 23 to 32 degrees, others marked 16
    EXPECT_EQ(Window(C(), id_, 0.2, 0.8), 0u);
    EXPECT_EQ(rig_.Run(id_, {0, 1, 7, 15, 3, 12, 2, 13}), (std::vector<uint16_t>{16, 16, 6, 16, 0, 15, 16, 16}));
}

TEST_F(MkI, AduQueriesAndTheirRange) {
    double t = 0;
    EXPECT_EQ(ZFltADUToTemperature(C(), id_, 15, &t), 0u);
    EXPECT_DOUBLE_EQ(t, 35.0);
    EXPECT_EQ(ZFltADUToTemperature(C(), id_, 16, &t), uint32_t{ZC_ERR_RANGE});
    EXPECT_EQ(ZFltADUToTemperature(C(), id_, -1, &t), uint32_t{ZC_ERR_RANGE});
    EXPECT_EQ(C()->MsgImageFilter(id_, FltADUToTemperature, 0), uint32_t{ZC_ERR_FAILED});
    EXPECT_EQ(C()->MsgImageFilter(id_, 14, 0), uint32_t{ZC_ERR_NOT_SUPPORTED});
}

TEST_F(MkI, ValueQueriesInEveryUnitAndOutsideTheFrame) {
    const uint32_t k = QueueTemperatureCorrection(C(), ZC_TEMP_KELVIN);
    const uint32_t f = QueueTemperatureCorrection(C(), ZC_TEMP_FAHRENHEIT);
    const uint32_t odd = QueueTemperatureCorrection(C(), 3);
    for (uint32_t id : {k, f, odd}) rig_.Run(id, std::vector<uint16_t>(8, 5));
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), k, 3, 1), 25 + 273.15);
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), f, 3, 1), (25 + 273.15) * 1.8 - 459.67);
    ZC_FltGetValueRecord r{0, 0, 123.0};
    EXPECT_EQ(C()->MsgImageFilter(odd, FltGetValue, reinterpret_cast<intptr_t>(&r)), 0u);
    EXPECT_EQ(r.Result, 123.0);  // another unit leaves the result as it was
    for (auto [x, y] : {std::pair{4, 0}, {0, 2}, {-1, 0}}) {
        ZC_FltGetValueRecord out{x, y, 7.0};
        EXPECT_EQ(C()->MsgImageFilter(f, FltGetValue, reinterpret_cast<intptr_t>(&out)), uint32_t{ZC_ERR_RANGE});
        EXPECT_EQ(out.Result, 7.0);
    }
    EXPECT_EQ(C()->MsgImageFilter(f, FltGetValue, 0), uint32_t{ZC_ERR_FAILED});
    ZFltSaveData(C(), odd, ".\\data\\odd.txt");
    std::istringstream lines(ReadText("data/odd.txt"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "3\t4\t2\t4\t15");
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, "0.0000\t0.0000\t0.0000\t0.0000");
}

TEST_F(MkI, SavedAndLoadedOnAnUninitialisedCamera) {
    rig_.Run(id_, {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(ZFltSaveData(C(), id_, ".\\data\\saved.txt"), 0u);
    const std::string text = ReadText("data/saved.txt");
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "1\t4\t2\t4\t15\n");
    EXPECT_NE(text.find("\n20.0000\t21.0000\t22.0000\t23.0000\n24.0000\t25.0000\t26.0000\t27.0000\n"),
              std::string::npos);
    // the camera goes to another size and depth; the file's come back with the load
    C()->RemImageFilter(id_);
    rig_.BetweenFrames([](ZCamera* c) { c->SetWindowOfInterest(0, 0, 2, 2); });
    C()->SetBitSize(8);
    const uint32_t id = QueueTemperatureCorrection(C(), ZC_TEMP_CELSIUS);
    // loading the file sets the window: between frames, as the program loads it
    rig_.BetweenFrames([id](ZCamera* c) { EXPECT_EQ(ZFltLoadData(c, id, ".\\data\\saved.txt"), 0u); });
    EXPECT_EQ(C()->GetWidth(), 4u);
    EXPECT_EQ(C()->GetHeight(), 2u);
    EXPECT_EQ(C()->GetBitSize(), 4);
    // live pixels no longer count: the stored temperatures are shown
    EXPECT_EQ(rig_.Run(id, {9, 9, 9, 9, 9, 9, 9, 9}), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id, 3, 1), 27.0);
    EXPECT_EQ(C()->MsgImageFilter(id, 19, 0), 0u);
    EXPECT_EQ(rig_.Run(id, {9, 9, 9, 9, 9, 9, 9, 9}), (std::vector<uint16_t>(8, 9)));
}

TEST_F(MkI, ALoadedFileIsCheckedBeforeAnythingChanges) {
    struct Case {
        const char* header;
    } cases[] = {
        {"1\t4\t2\t4\t70000\n"},   // maxValue beyond 16 bits
        {"1\t5000\t5000\t4\t15\n"},  // more pixels than any buffer here
        {"1\t0\t2\t4\t15\n"},
        {"1\t4\t2\t40\t15\n"},
        {"1\t4.5\t2\t4\t15\n"},
        {"1\tnan\t2\t4\t15\n"},
    };
    for (const Case& c : cases) {
        WriteText("data/bad.txt", c.header);
        EXPECT_EQ(ZFltLoadData(C(), id_, ".\\data\\bad.txt"), uint32_t{ZC_ERR_RANGE}) << c.header;
        EXPECT_EQ(C()->GetWidth(), 4u);
        EXPECT_EQ(rig_.Run(id_, {0, 1, 7, 15, 3, 12, 2, 13}), (std::vector<uint16_t>{0, 1, 7, 15, 3, 12, 2, 13}));
    }
    EXPECT_EQ(ZFltLoadData(C(), id_, ".\\data\\none.txt"), 0u);
    EXPECT_EQ(rig_.Run(id_, {0, 1, 7, 15, 3, 12, 2, 13}), (std::vector<uint16_t>{0, 1, 7, 15, 3, 12, 2, 13}));
}

TEST(MkI16Bit, TheOutOfWindowMarkerIs65535) {
    ftest::DisplayCamera rig("zcam-mk1-16", 2, 1, 16);
    WriteMkITable(65535);
    const uint32_t id = QueueTemperatureCorrection(rig.Camera(), ZC_TEMP_CELSIUS);
    Window(rig.Camera(), id, 0.5, 1.0);
    EXPECT_EQ(rig.Run(id, {100, 65535}), (std::vector<uint16_t>{65535, 65535}));
    EXPECT_EQ(rig.Run(id, {40000, 32767}), (std::vector<uint16_t>{14465, 65535}));
}

// A linear table whose step is no binary fraction, on the 320 x 256 14-bit
// sensor, the whole table shown: every pixel shows (t - windowLow) x
// maxValue / windowSpan, whether its temperature comes from the table or
// from a loaded file.
TEST(MkILinear, EveryPixelFollowsTheConversionOnTheTableAndFromAFile) {
    constexpr uint32_t kWidth = 320, kHeight = 256, kMax = 16383;
    ftest::DisplayCamera rig("zcam-mk1-linear", kWidth, kHeight, 14);
    std::vector<double> table(kMax + 1);
    std::string text;
    char number[40];
    for (uint32_t k = 0; k <= kMax; ++k) {
        table[k] = 20.0 + 0.01 * k;
        std::snprintf(number, sizeof number, "%.17g;", table[k]);
        text += number;
    }
    WriteText("data/tmptable.csv", text);
    std::vector<uint16_t> frame(kWidth * kHeight);
    for (uint32_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t((i * 7919u) % (kMax + 1));
    const double lower = 0.0, upper = 1.0;
    // the display value by the rule, from the temperatures the filter holds
    auto expected = [&](const std::vector<double>& t, double tableMin, double span, bool quotientFirst) {
        const double low = tableMin + span * lower, high = tableMin + span * upper, windowSpan = high - low;
        std::vector<uint16_t> shown(t.size());
        for (size_t i = 0; i < t.size(); ++i) {
            double v = quotientFirst ? (t[i] - low) * (kMax / windowSpan) : (t[i] - low) * kMax / windowSpan;
            if (t[i] - tableMin > span * upper || t[i] - tableMin < span * lower)
                shown[i] = kMax + 1;
            else
                shown[i] = v <= 0 ? 0 : v >= kMax ? kMax : uint16_t(v);
        }
        return shown;
    };
    std::vector<double> temperatures(frame.size());
    for (size_t i = 0; i < frame.size(); ++i) temperatures[i] = table[frame[i]];
    const double span = table[kMax] - table[0];
    const std::vector<uint16_t> rule = expected(temperatures, table[0], span, false);
    // the table discriminates: the quotient taken first loses counts on it
    const std::vector<uint16_t> early = expected(temperatures, table[0], span, true);
    size_t differing = 0;
    for (size_t i = 0; i < rule.size(); ++i) differing += rule[i] != early[i];
    ASSERT_GT(differing, 1000u);

    const uint32_t id = QueueTemperatureCorrection(rig.Camera(), ZC_TEMP_CELSIUS);
    ASSERT_EQ(Window(rig.Camera(), id, lower, upper), 0u);
    EXPECT_EQ(rig.Run(id, frame), rule);
    EXPECT_EQ(rig.Run(id, frame), rule);  // the by-value table once made

    // the same temperatures from a file: header, table, then the pixels
    std::string file = "1\t" + std::to_string(kWidth) + "\t" + std::to_string(kHeight) + "\t14\t" +
                       std::to_string(kMax) + "\n";
    for (uint32_t k = 0; k <= kMax; ++k) {
        std::snprintf(number, sizeof number, "%.17g%c", table[k], k == kMax ? '\n' : '\t');
        file += number;
    }
    for (size_t i = 0; i < temperatures.size(); ++i) {
        std::snprintf(number, sizeof number, "%.17g%c", temperatures[i], (i + 1) % kWidth ? '\t' : '\n');
        file += number;
    }
    WriteText("data/linear.txt", file);
    rig.BetweenFrames([id](ZCamera* c) { EXPECT_EQ(ZFltLoadData(c, id, ".\\data\\linear.txt"), 0u); });
    ASSERT_EQ(Window(rig.Camera(), id, lower, upper), 0u);
    EXPECT_EQ(rig.Run(id, std::vector<uint16_t>(frame.size(), 5)), rule);
}

// MkII's model: no correction, no non-linearity, one segment of a = 1e-4,
// n = 1 between o = 0.001 and 0.1: at 1000 us ADU value v is 10 v kelvin,
// for v = 2 ... 99.
void WriteMkIICalibration() {
    WriteText("data/tmptable.csv", "1;1;1;1;0;0;0;0;10;0;0.0001;1;1000;0;0.0001;1;0;0;0;0\n");
}

class MkII : public ::testing::Test {
protected:
    MkII() : rig_("zcam-mk2", 4, 2, 8) {
        WriteMkIICalibration();
        WriteText("data/tmptype.csv", "1");
        id_ = QueueTemperatureCorrection(rig_.Camera(), ZC_TEMP_KELVIN);
    }
    ZCamera* C() { return rig_.Camera(); }
    ftest::DisplayCamera rig_;
    uint32_t id_ = 0;
};

TEST_F(MkII, TheTableItsEndsAndTheDisplay) {
    // display: (T - table[1]) x 255 / (990 - 20); outside start .. end: 256
    EXPECT_EQ(rig_.Run(id_, {2, 50, 99, 1, 150, 300, 0, 60}),
              (std::vector<uint16_t>{2, 128, 255, 256, 256, 300, 256, 155}));
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 0), 500.0);
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 3, 0), 10.0);   // below start: the table goes on
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 0, 1), 990.0);  // above end: the last value
    double t = 0;
    EXPECT_EQ(ZFltADUToTemperature(C(), id_, 0, &t), 0u);
    EXPECT_NEAR(t, 0.0, 1e-9);  // the first slope, down to 0
    EXPECT_EQ(ZFltADUToTemperature(C(), id_, 256, &t), uint32_t{ZC_ERR_RANGE});
    ZC_FltGetValueRecord out{4, 0, 0};
    EXPECT_EQ(C()->MsgImageFilter(id_, FltGetValue, reinterpret_cast<intptr_t>(&out)), uint32_t{ZC_ERR_RANGE});
    const std::string debug = ReadText("data/tmpdebug.txt");
    EXPECT_NE(debug.find("2.000000e+01 <<< Start of table\n"), std::string::npos);
    EXPECT_NE(debug.find("nan <<< End of table\n"), std::string::npos);
    EXPECT_EQ(C()->MsgImageFilter(id_, 16, 0), 0u);
    EXPECT_EQ(C()->MsgImageFilter(id_, FltLoadData, 0), uint32_t{ZC_ERR_NOT_SUPPORTED});
}

TEST_F(MkII, ParametersAgainstTheReferences) {
    ZC_FltPairRecord p{};
    EXPECT_EQ(C()->MsgImageFilter(id_, 14, reinterpret_cast<intptr_t>(&p)), 0u);
    EXPECT_EQ(p.First, 100.0);
    EXPECT_EQ(p.Second, 1.0);
    ZC_FltPairRecord same{1.0, 1.0};
    EXPECT_EQ(C()->MsgImageFilter(id_, 15, reinterpret_cast<intptr_t>(&same)), 0u);
    // A of 0.5: o doubles, and so does every temperature of the next frame
    ZC_FltPairRecord half{50.0, 1.0};
    EXPECT_EQ(C()->MsgImageFilter(id_, 15, reinterpret_cast<intptr_t>(&half)), uint32_t{ZC_ERR_MISMATCH});
    EXPECT_EQ(C()->MsgImageFilter(id_, 14, reinterpret_cast<intptr_t>(&p)), 0u);
    EXPECT_EQ(p.First, 50.0);
    rig_.Run(id_, {2, 40, 20, 50, 1, 1, 1, 1});
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 0), 800.0);
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 2, 0), 400.0);
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 3, 0), 980.0);  // the segment now ends at 49
    ZC_FltPairRecord other{50.0, 2.0};
    EXPECT_EQ(C()->MsgImageFilter(id_, 15, reinterpret_cast<intptr_t>(&other)), uint32_t{ZC_ERR_MISMATCH});
}

TEST_F(MkII, AValueAboveTheLargestKeepsThePixelsLastTemperature) {
    rig_.Run(id_, {2, 50, 99, 1, 10, 20, 30, 40});
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 0), 500.0);
    EXPECT_EQ(rig_.Run(id_, {2, 300, 99, 1, 10, 20, 30, 40})[1], 300);
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 0), 500.0);
    // a new table: the last frame's temperatures stay until the next frame
    ZC_FltPairRecord half{50.0, 1.0};
    C()->MsgImageFilter(id_, 15, reinterpret_cast<intptr_t>(&half));
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 0, 0), 20.0);
    rig_.Run(id_, {2, 300, 20, 1, 10, 20, 30, 40});
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 0, 0), 40.0);
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 0), 500.0);  // from the table before
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 2, 0), 400.0);
    rig_.Run(id_, {2, 300, 20, 1, 10, 20, 30, 40});
    rig_.Run(id_, {2, 256, 20, 1, 10, 20, 30, 40});
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 0), 500.0);
    rig_.Run(id_, {2, 25, 20, 1, 10, 20, 30, 40});
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 0), 500.0);  // 25 at A = 0.5
    rig_.Run(id_, {2, 300, 20, 1, 10, 20, 30, 40});
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 1, 0), 500.0);
    EXPECT_DOUBLE_EQ(ZFltGetValue(C(), id_, 2, 0), 400.0);
}

TEST_F(MkII, UnitsAndTheModelDirectly) {
    zcam::ZTempCor2 celsius(ZC_TEMP_CELSIUS), odd(3);
    for (auto* f : {&celsius, &odd}) {
        f->Camera = C();
        f->Initialise();
    }
    EXPECT_DOUBLE_EQ(celsius.Temperature(50, 1000), 500 - 273.15);
    EXPECT_DOUBLE_EQ(odd.Temperature(50, 1000), 500);  // another unit is kelvin
    EXPECT_DOUBLE_EQ(odd.Temperature(40, 500), 800);  // the integration time divides
    EXPECT_TRUE(std::isnan(odd.Temperature(1, 1000)));
    EXPECT_TRUE(std::isnan(odd.Temperature(100, 1000)));
}

// ---- the by-value display step on every path ----

using zcam::ZShowPath;

std::string PathName(ZShowPath path) {
    switch (path) {
    case ZShowPath::PerPixel: return "PerPixel";
    case ZShowPath::Avx2: return "Avx2";
    case ZShowPath::Avx512: return "Avx512";
    }
    return "?";
}

// Each path of the step, the per-pixel one first; a path this processor
// cannot run (or this build left out) is skipped under its name.
class ShowPath : public ::testing::TestWithParam<ZShowPath> {
protected:
    void SetUp() override {
        if (int(GetParam()) > int(zcam::FastestShowPath()))
            GTEST_SKIP() << PathName(GetParam()) << ": not run by this processor or left out of this build";
    }
};

INSTANTIATE_TEST_SUITE_P(ShowByValue, ShowPath,
                         ::testing::Values(ZShowPath::PerPixel, ZShowPath::Avx2, ZShowPath::Avx512),
                         [](const ::testing::TestParamInfo<ZShowPath>& info) { return PathName(info.param); });

// The rule written out: v = pixel AND mask; at or below top the kept value
// becomes v and the pixel display[v]; above it both stay.
void ShowByRule(std::vector<uint16_t>& frame, std::vector<uint16_t>& values, const std::vector<uint16_t>& display,
                uint16_t mask, uint16_t top) {
    for (size_t i = 0; i < frame.size(); ++i) {
        const uint16_t v = frame[i] & mask;
        if (v > top) continue;
        values[i] = v;
        frame[i] = display[v];
    }
}

// A table of top + 1 entries, none 0 (the room after the last is 0, so a
// pixel shown from it would differ), in no order.
zcam::ZDisplayTable RandomTable(uint16_t top, std::mt19937& random, std::vector<uint16_t>& entries) {
    zcam::ZDisplayTable table;
    table.Assign(size_t{top} + 1);
    entries.resize(size_t{top} + 1);
    for (uint32_t v = 0; v <= top; ++v) table.Set(v, entries[v] = uint16_t(1 + random() % 65535));
    return table;
}

// The path against the rule on the frame, starting at each of a few
// offsets from a cache line, with kept values from an earlier frame and room
// for more pixels than the frame; then on a second frame, a third shorter,
// that holds every third pixel of the first, the others moved by a few
// counts or raised by 300 (some now above top), over the runs the first left
// packed.
void ExpectPathAsTheRule(ZShowPath path, const std::vector<uint16_t>& frame, uint16_t mask, uint16_t top,
                         std::mt19937& random, const std::string& what) {
    std::vector<uint16_t> entries;
    const zcam::ZDisplayTable table = RandomTable(top, random, entries);
    std::vector<uint16_t> second(frame.begin(), frame.end() - ptrdiff_t(frame.size() / 3));
    for (size_t i = 0; i < second.size(); ++i)
        if (i % 3) second[i] = uint16_t(second[i] + (i % 3 == 1 ? 300 : random() % 7));
    std::vector<uint16_t> before(frame.size() + 70);
    for (auto& v : before) v = uint16_t(random());
    std::vector<uint16_t> expected[2] = {frame, second}, kept = before;
    ShowByRule(expected[0], kept, entries, mask, top);
    std::vector<uint16_t> keptFirst = kept;
    ShowByRule(expected[1], kept, entries, mask, top);
    const std::vector<uint16_t> keptAfter[2] = {keptFirst, kept};
    for (size_t offset : {0, 1, 5}) {
        zcam::ZKeptValues values;
        values.Assign(before.size());
        std::copy(before.begin(), before.end(), values.Whole());
        for (int f = 0; f < 2; ++f) {
            const std::vector<uint16_t>& in = f ? second : frame;
            std::vector<uint16_t> shown(in.size() + offset);
            std::copy(in.begin(), in.end(), shown.begin() + ptrdiff_t(offset));
            zcam::ShowByValue(path, shown.data() + offset, values, table, in.size(), mask, top);
            ASSERT_TRUE(std::equal(expected[f].begin(), expected[f].end(), shown.begin() + ptrdiff_t(offset)))
                << what << " offset " << offset << " frame " << f;
            for (size_t i = 0; i < before.size(); ++i)
                ASSERT_EQ(values[i], keptAfter[f][i]) << what << " offset " << offset << " frame " << f << " pixel " << i;
        }
    }
}

TEST_P(ShowPath, FollowsTheRuleOnOddSizes) {
    std::mt19937 random(7);
    for (size_t n : {1, 7, 31, 32, 33, 64, 95, 129, 1001}) {
        // a smooth ramp, the same with a few counts of noise, values anywhere,
        // and a flat field just below a 14-bit top (whose runs the second
        // frame lifts above it)
        std::vector<uint16_t> smooth(n), noisy(n), spread(n), flat(n);
        for (size_t i = 0; i < n; ++i) {
            smooth[i] = uint16_t(3000 + 2 * i + 0.01 * double(i * i));
            noisy[i] = uint16_t(smooth[i] + random() % 9);
            spread[i] = uint16_t(random());
            flat[i] = uint16_t(16383 - 14 + random() % 12);
        }
        for (const auto& [frame, name] :
             {std::pair{&smooth, "smooth"}, {&noisy, "noisy"}, {&spread, "spread"}, {&flat, "flat"}}) {
            const std::string what = std::string(name) + " " + std::to_string(n);
            ExpectPathAsTheRule(GetParam(), *frame, 16383, 16383, random, what + " 14-bit mask");  // MkI
            ExpectPathAsTheRule(GetParam(), *frame, 0xFFFF, 16383, random, what + " above the top");  // MkII
            ExpectPathAsTheRule(GetParam(), *frame, 0xFFFF, 0xFFFF, random, what + " 16 bits");
        }
    }
}

TEST_P(ShowPath, RunsAtTheEdgesOfTheTableStretch) {
    std::mt19937 random(11);
    // runs of 32 (from the start of a cache line of the frame) spanning just
    // within and just beyond one and four stretches of 128 entries from the
    // smallest value's cache line of the table, one, four and six stretches
    // of 256 entries from the smallest value's 64 entries, at the table's top,
    // and with a mask below the top
    struct Case {
        uint16_t low, high, mask, top;
    } cases[] = {
        {640, 640 + 127, 16383, 16383}, {640, 640 + 128, 16383, 16383}, {671, 640 + 127, 16383, 16383},
        {671, 640 + 128, 16383, 16383}, {672, 672 + 127, 16383, 16383}, {0, 127, 16383, 16383},
        {0, 128, 16383, 16383},         {640, 640 + 511, 16383, 16383}, {640, 640 + 512, 16383, 16383},
        {700, 640 + 511, 16383, 16383}, {15800, 16383, 16383, 16383},   {16300, 16383, 16383, 16383},   {16383, 16383, 16383, 16383},
        {16256, 16383, 0xFFFF, 16383},  {16300, 16390, 0xFFFF, 16383},  {16384, 20000, 0xFFFF, 16383},
        {50, 100, 0xFFFF, 100},         {90, 140, 0xFFFF, 100},         {65500, 65535, 0xFFFF, 0xFFFF},
        {200, 255, 255, 255},
        {640, 640 + 255, 16383, 16383}, {640, 640 + 256, 16383, 16383}, {700, 640 + 255, 16383, 16383},
        {700, 640 + 256, 16383, 16383}, {640, 640 + 1023, 16383, 16383}, {640, 640 + 1024, 16383, 16383},
        {703, 640 + 1023, 16383, 16383}, {703, 640 + 1024, 16383, 16383}, {15360, 16383, 16383, 16383},
        {15359, 16383, 16383, 16383},   {16129, 16383, 16383, 16383},   {15700, 16900, 0xFFFF, 16383},
        {65216, 65535, 0xFFFF, 0xFFFF}, {64512, 65535, 0xFFFF, 0xFFFF}, {0, 1023, 16383, 16383},
        {0, 1024, 16383, 16383},        {3000, 3100, 4095, 16383},      {0, 4095, 4095, 16383},
        {640, 640 + 1535, 16383, 16383}, {640, 640 + 1536, 16383, 16383}, {703, 640 + 1535, 16383, 16383},
        {703, 640 + 1536, 16383, 16383}, {14848, 16383, 16383, 16383}, {14847, 16383, 16383, 16383},
        {15100, 16700, 0xFFFF, 16383},  {0, 1535, 16383, 16383},        {0, 1536, 16383, 16383},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> frame(32 * 5 + 3);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(c.low + random() % (c.high - c.low + 1));
        // each run holds both ends
        for (size_t r = 0; r + 32 <= frame.size(); r += 32) {
            frame[r + random() % 16] = c.low;
            frame[r + 16 + random() % 16] = c.high;
        }
        ExpectPathAsTheRule(GetParam(), frame, c.mask, c.top, random,
                            std::to_string(c.low) + ".." + std::to_string(c.high) + " top " + std::to_string(c.top));
    }
}

TEST_P(ShowPath, RunsAtTheEdgesOfTheFirstValuesStretch) {
    std::mt19937 random(13);
    // frames of one value with a few pixels below and above it: just within
    // and just beyond the 64 entries from 32 below the first value of a run,
    // that stretch cut at the table's start, at its top, and values above
    // the top a wider mask lets through: with the first value within 31 of
    // the top (the stretch then ends at the top), and with tops below 63
    struct Case {
        int value, below, above;
        uint16_t mask, top;
    } cases[] = {
        {1000, 32, 31, 16383, 16383}, {1000, 33, 31, 16383, 16383}, {1000, 32, 32, 16383, 16383},
        {1000, 0, 63, 16383, 16383},  {20, 20, 43, 16383, 16383},   {20, 20, 44, 16383, 16383},
        {0, 0, 63, 16383, 16383},     {0, 0, 64, 16383, 16383},     {16383, 32, 0, 16383, 16383},
        {16352, 32, 31, 16383, 16383}, {16370, 32, 13, 0xFFFF, 16383}, {16370, 32, 14, 0xFFFF, 16383},
        {16383, 0, 1, 0xFFFF, 16383}, {65535, 32, 0, 0xFFFF, 0xFFFF},
        {16352, 32, 31, 0xFFFF, 16383}, {16352, 32, 32, 0xFFFF, 16383}, {16353, 33, 30, 0xFFFF, 16383},
        {16353, 34, 30, 0xFFFF, 16383}, {16360, 10, 23, 0xFFFF, 16383}, {16360, 10, 24, 0xFFFF, 16383},
        {16383, 31, 0, 0xFFFF, 16383},  {16383, 32, 0, 0xFFFF, 16383},  {16383, 31, 1, 0xFFFF, 16383},
        {16390, 38, 0, 0xFFFF, 16383},  {16390, 39, 0, 0xFFFF, 16383},  {4095, 32, 1, 0xFFFF, 4095},
        // tops below 63
        {63, 63, 0, 0xFFFF, 63}, {40, 20, 23, 0xFFFF, 63}, {40, 20, 24, 0xFFFF, 63}, {40, 20, 10, 0xFFFF, 50},
        {40, 20, 11, 0xFFFF, 50}, {10, 10, 52, 0xFFFF, 62},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> frame(32 * 6 + 5, uint16_t(c.value));
        for (size_t i = 0; i < frame.size(); ++i) {
            const uint32_t r = random() % 8;
            if (r == 0) frame[i] = uint16_t(c.value - c.below);
            if (r == 1) frame[i] = uint16_t(c.value + c.above);
        }
        ExpectPathAsTheRule(GetParam(), frame, c.mask, c.top, random,
                            std::to_string(c.value) + " -" + std::to_string(c.below) + " +" + std::to_string(c.above) +
                                " top " + std::to_string(c.top));
    }
}

// Both conversions on a camera, on the per-pixel path and on this one: equal
// frames and equal temperatures of every pixel, for a smooth and a noisy
// frame of odd width.
TEST_P(ShowPath, GivesTheConversionsThePerPixelFramesAndTemperatures) {
    const uint32_t w = 77, h = 5;
    std::mt19937 random(3);
    std::vector<uint16_t> smooth(w * h), noisy(w * h);
    for (uint32_t i = 0; i < w * h; ++i) {
        const double x = double(i % w) - 38, y = double(i / w) - 2;
        smooth[i] = uint16_t(200 + 12000 * std::exp(-(x * x + y * y) / 400));
        noisy[i] = uint16_t(smooth[i] + random() % 7);
    }
    // high bits a 14-bit mask removes, and for MkII values above its table
    std::vector<uint16_t> marked = noisy;
    for (uint32_t i = 0; i < w * h; i += 13) marked[i] |= 0xC000;
    for (int kind : {0, 1}) {
        const ZShowPath paths[] = {ZShowPath::PerPixel, GetParam()};
        std::vector<std::vector<uint16_t>> frames[2];
        std::vector<double> temperatures[2];
        for (int p = 0; p < 2; ++p) {
            const ZShowPath path = paths[p];
            ftest::DisplayCamera rig("zcam-show-paths", w, h, 14);
            std::string table;
            if (kind == 0) {
                for (int k = 0; k <= 16383; ++k) table += std::to_string(20.0 + k * 0.01) + ";";
            } else {
                table = "1;1;1;1;0;0;0;0;10;0;0.0001;1;100000;0;0.0001;1;0;0;0;0\n";
            }
            WriteText("data/tmptable.csv", table);
            std::unique_ptr<zcam::ZTempConversion> filter;
            if (kind == 0)
                filter = std::make_unique<zcam::ZTempCor1>(ZC_TEMP_CELSIUS);
            else
                filter = std::make_unique<zcam::ZTempCor2>(ZC_TEMP_CELSIUS);
            filter->SetPath(path);
            const uint32_t id = zcam::QueueFilterObject(rig.Camera(), std::move(filter));
            auto& out = frames[p];
            for (const auto* frame : {&smooth, &noisy, &marked, &smooth, &marked}) out.push_back(rig.Run(id, *frame));
            for (uint32_t i = 0; i < w * h; ++i)
                temperatures[p].push_back(ZFltGetValue(rig.Camera(), int32_t(id), int32_t(i % w), int32_t(i / w)));
        }
        // the rule: the smooth frame's display values follow its ADU values
        EXPECT_LT(frames[0][0][0], frames[0][0][38]) << kind;
        EXPECT_EQ(frames[1], frames[0]) << kind;
        EXPECT_EQ(temperatures[1], temperatures[0]) << kind;
    }
}

}  // namespace
