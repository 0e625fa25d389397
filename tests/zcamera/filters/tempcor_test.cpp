// The temperature conversions: the choice by tmptype.csv, MkI's table and
// window, its data files, MkII's model, its parameters and its table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "FilterRig.h"
#include "filters/ZTempCor.h"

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
    C()->SetWindowOfInterest(0, 0, 2, 2);
    C()->SetBitSize(8);
    const uint32_t id = QueueTemperatureCorrection(C(), ZC_TEMP_CELSIUS);
    EXPECT_EQ(ZFltLoadData(C(), id, ".\\data\\saved.txt"), 0u);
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

}  // namespace
