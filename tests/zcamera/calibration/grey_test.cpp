// The white and grey analyses: thresholds, maps, the response above the
// dark level, the level check, and the grey-level record.
#include <gtest/gtest.h>

#include "CalibRig.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera/filters/ZRgbMap.h"

namespace {

using ctest::CalibCamera;
using zcam::ZGreyAnalysis;
using zcam::ZNoSatCalc;
using zcam::ZRgbMap;

// Runs the white and the grey analysis on synthetic frames and checks what they leave behind: the
// processed frame, the status text, the statistics and the files under data. A test fills a frame,
// calls Process and then asks through Send; Process returns ZC_ERR_FILTER_DONE for a one-shot run
// and 0 in interactive mode. The two analyses are linked by files: the grey one goes on marking
// the map the white one saved, and subtracts the dark means that DarkMeans writes here. Such
// inputs must be on disk before the analysis that needs them runs.
TEST(WhiteAnalysis, ThresholdMinusOneIsThreeQuartersOfTheRange) {
    CalibCamera cam("zcal-white-threshold");
    ParmsImageAnalysis p{};
    // Three quarters of the 14-bit maximum: 0.75 * 16383 = 12287.25, used as 12287.
    p.whiteThreshold = -1.0;
    auto f = cam.Make<ZNoSatCalc>(&p);
    // 100 pixels at the threshold itself are bad; the rest above it good.
    cam.Fill([](uint32_t x, uint32_t y) { return uint16_t(y == 7 && x < 100 ? 12287 : 12288); });
    EXPECT_EQ(f->Process(), uint32_t(ZC_ERR_FILTER_DONE));
    EXPECT_EQ(f->As<ZNoSatCalc>().WhiteThreshold(), 12287);
    char expected[128];
    // The frame has 320 * 256 = 81920 pixels, and the 100 bad ones are about 0.122 percent.
    std::snprintf(expected, sizeof expected, "100 bad, 81820 good (%f%% was lower than 12287 ADU's)", 100 * 100.0 / 81920);
    EXPECT_EQ(f->Status(), expected);
    EXPECT_EQ(cam.Frame()[7 * 320 + 5], 16384) << "a bad pixel shows one above the range";
    ZRgbMap map;
    ASSERT_TRUE(map.LoadPng(".\\data\\rej1_unsaturated.png"));
    EXPECT_EQ(map.At(5, 7), zcam::kMapRed);
    EXPECT_EQ(map.At(100, 7), zcam::kMapWhite);
    for (const char* file : {"data/whiteimage.zcf", "data/whiteimage.png"}) EXPECT_TRUE(ctest::Exists(file)) << file;
    // The raw image holds 16 bits per pixel without any header.
    EXPECT_EQ(ctest::ReadFile("data/whiteimage.bin").size(), 320u * 256u * 2u);
    EXPECT_EQ(f->Send(FltIsLevelOk), 1u);
    // The statistic numbers mean different things per filter: here 2 counts bad pixels, 1 good
    // ones and 0 is the median, whereas the grey analysis answers with the upper edge, the lower
    // edge and the peak.
    EXPECT_EQ(f->Send(FltGetStatistic, 2), 100u);
    EXPECT_EQ(f->Send(FltGetStatistic, 1), 81820u);
}

TEST(WhiteAnalysis, AnAllBrightFrameHasNoBadPixel) {
    CalibCamera cam("zcal-white-bright");
    auto f = cam.Make<ZNoSatCalc>(nullptr);  // threshold 4000
    // Values run from 4001 to 4320, so the darkest column is just one count above the threshold.
    cam.Fill([](uint32_t x, uint32_t) { return uint16_t(4001 + x); });
    EXPECT_EQ(f->Process(), uint32_t(ZC_ERR_FILTER_DONE));
    // rfind with position 0 tests for a prefix, so any text after the percentage is left open.
    EXPECT_EQ(f->Status().rfind("0 bad, 81920 good (0.000000% was lower than 4000 ADU's)", 0), 0u) << f->Status();
    ZRgbMap map;
    ASSERT_TRUE(map.LoadPng(".\\data\\rej1_unsaturated.png"));
    for (uint32_t i = 0; i < 81920; ++i) ASSERT_TRUE(map.IsWhite(i)) << i;
}

TEST(WhiteAnalysis, InteractiveModeKeepsMarking) {
    CalibCamera cam("zcal-white-interactive");
    ParmsImageAnalysis p{};
    p.whiteThreshold = 1000;
    p.interactive = 1;
    auto f = cam.Make<ZNoSatCalc>(&p);
    // The same filter sees both frames. Ten columns of 256 rows make 2560 bad pixels at 500 and
    // none at 1500, so the count starts afresh with each frame.
    for (uint16_t low : {500, 1500}) {
        cam.Fill([&](uint32_t x, uint32_t) { return uint16_t(x < 10 ? low : 3000); });
        EXPECT_EQ(f->Process(), 0u);
        EXPECT_EQ(f->Send(FltGetStatistic, 2), low < 1000 ? 2560u : 0u);
        EXPECT_EQ(f->Send(FltGetStatistic, 0), 3000u) << "the median";
    }
}

// Writes the dark means the grey analysis reads.
void DarkMeans(CalibCamera& cam, double level, uint32_t belowX = 0, double below = 0) {
    std::vector<double> mean(cam.Pixels(), level);
    for (uint32_t y = 0; y < cam.Height(); ++y)
        for (uint32_t x = 0; x < cam.Width() && x < belowX; ++x) mean[y * cam.Width() + x] = below;
    zcam::WriteRealMatrix(".\\data\\rej2_average.csv", mean.data(), mean.size(), cam.Width());
}

TEST(GreyAnalysis, ResponseAboveTheDarkMeanAtLeastOne) {
    CalibCamera cam("zcal-grey-response");
    DarkMeans(cam, 9000.0, 1, 100.0);  // column 0 dark at 100, the rest at 9000
    auto f = cam.Make<ZGreyAnalysis>(nullptr);
    cam.Fill([](uint32_t x, uint32_t y) { return uint16_t(x == 0 ? 8000 : 12000 + (x + y) % 4); });
    EXPECT_EQ(f->Process(), uint32_t(ZC_ERR_FILTER_DONE));
    // Sized for the full 320 x 256 frame, since the matrix is read into it by element count.
    std::vector<double> response(81920);
    ASSERT_TRUE(zcam::ReadRealMatrix(".\\data\\rej3_gainfactors.csv", response.data(), response.size()));
    EXPECT_DOUBLE_EQ(response[0], 7900.0) << "the response is taken from the frame as it came, not equalised";
    // 15 % 4 is 3, so this pixel is 12003 and its response 3003.
    EXPECT_DOUBLE_EQ(response[5 * 320 + 10], 12000 + 15 % 4 - 9000.0);
    // Below its dark mean: 1.0.
    DarkMeans(cam, 13000.0);
    // A new filter is made after the dark means were rewritten. The pixel at 12003 now lies 997
    // below its dark mean, and the negative difference is replaced by 1.0.
    auto g = cam.Make<ZGreyAnalysis>(nullptr);
    g->Process();
    ASSERT_TRUE(zcam::ReadRealMatrix(".\\data\\rej3_gainfactors.csv", response.data(), response.size()));
    EXPECT_EQ(response[5 * 320 + 10], 1.0);
    // No parameters were passed, so no outliers are marked and neither count rises.
    EXPECT_EQ(g->Status(), "0 bad, 0 good (0% fallout)");
}

TEST(GreyAnalysis, LevelIsOkStrictlyInsideAQuarterAroundThreeQuarters) {
    CalibCamera cam("zcal-grey-level");
    // 14 bits: target 12287, tolerance 3071.75: ok for 9215.25 < peak < 15358.75.
    // Bins are 64 counts wide; the peak is the bin's lower end.
    struct Case {
        uint16_t Level;
        uint32_t Peak;
        bool Ok;
    } cases[] = {{9200, 9152, false}, {9216, 9216, true}, {12300, 12288, true}, {15300, 15296, true}, {15360, 15360, false}};
    for (const auto& c : cases) {
        ParmsImageAnalysis p{};
        p.markOutliers = 1;
        p.interactive = 1;
        p.newReference = 1;
        p.greyLowTolerance = 5, p.greyHighTolerance = 20;
        auto f = cam.Make<ZGreyAnalysis>(&p);
        // A uniform frame puts all pixels into one bin, so the peak is unambiguous.
        cam.Fill([&](uint32_t, uint32_t) { return c.Level; });
        EXPECT_EQ(f->Process(), 0u);
        // The filter writes into the caller's structure, so p has to live as long as the filter
        // does.
        EXPECT_EQ(p.newReference, 0) << "the reference was taken";
        EXPECT_EQ(f->Send(FltGetStatistic, 0), c.Peak) << c.Level;
        EXPECT_EQ(f->Send(FltIsLevelOk), c.Ok ? 1u : 0u) << c.Level;
        // Changed after the filter was made, and still effective at the next Process, because the
        // parameters are read from p itself.
        p.markOutliers = 0;
        f->Process();
        EXPECT_EQ(f->Send(FltIsLevelOk), 1u) << "without marking any level will do";
    }
}

TEST(GreyAnalysis, OutliersAreMarkedInTheMapAndTheFrame) {
    CalibCamera cam("zcal-grey-outliers");
    // A red pixel from the white analysis stays red.
    ZRgbMap white(320, 256, zcam::kMapWhite);
    // Set before the analysis runs, so that it finds an existing mark on a pixel which is also far
    // too dark in the frame.
    white.Set(size_t(3) * 320 + 3, zcam::kMapRed);
    ASSERT_TRUE(white.SavePng(".\\data\\rej1_unsaturated.png"));
    ParmsImageAnalysis p{};
    p.markOutliers = 1;
    p.greyLowTolerance = 100, p.greyHighTolerance = 100;
    auto f = cam.Make<ZGreyAnalysis>(&p);
    cam.Fill([](uint32_t x, uint32_t y) {
        if (x == 10 && y == 10) return uint16_t(9000);   // far below
        if (x == 20 && y == 10) return uint16_t(15000);  // far above
        if (x == 3 && y == 3) return uint16_t(9000);
        return uint16_t(12000 + (x * 7 + y * 3) % 40);
    });
    EXPECT_EQ(f->Process(), uint32_t(ZC_ERR_FILTER_DONE));
    ZRgbMap map;
    // The grey analysis saves its marks back into the white analysis's map, so one file carries
    // both results.
    ASSERT_TRUE(map.LoadPng(".\\data\\rej1_unsaturated.png"));
    EXPECT_EQ(map.At(20, 10), zcam::kMapCyan);
    // Marked low, then one above the range: the high test marks it too.
    EXPECT_EQ(map.At(10, 10), zcam::kMapCyan);
    EXPECT_EQ(map.At(3, 3), zcam::kMapRed);
    EXPECT_EQ(map.At(100, 100), zcam::kMapWhite);
    // Both edges are multiples of 64, 183 * 64 and 193 * 64. The record test below gets the same
    // edges from the same pattern with other tolerances.
    EXPECT_EQ(f->Send(FltGetStatistic, 1), 11712u) << "lower edge";
    EXPECT_EQ(f->Send(FltGetStatistic, 2), 12352u) << "upper edge";
}

// Splits the record at semicolons and newlines into its fields, kept as text so that the zero
// padding can be checked.
std::vector<std::string> GreyLevel() {
    std::string text = ctest::ReadFile("data/rej3_greylevel.csv");
    std::vector<std::string> v;
    size_t start = 0;
    // Runs one step past the last character so that a final field without a separator is still
    // taken.
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == ';' || text[i] == '\n') {
            // Empty fields are dropped; a newline at the very end adds nothing.
            if (i > start) v.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return v;
}

TEST(GreyAnalysis, TheGreyLevelRecordOfAreaCameras) {
    // The target is the one field that depends on the product: the full 14-bit maximum for 0x8640,
    // the upper edge for 0x8600.
    struct Case {
        uint16_t Product;
        const char* Target;
    } cases[] = {{0x8640, "0000016383"}, {0x8600, "0000012352"}};
    for (const auto& c : cases) {
        CalibCamera cam("zcal-grey-record", c.Product);
        ParmsImageAnalysis p{};
        p.markOutliers = 1;
        // Fractions show that the record truncates: 5.9 is written as 5 and 20.2 as 20.
        p.greyLowTolerance = 5.9, p.greyHighTolerance = 20.2;
        auto f = cam.Make<ZGreyAnalysis>(&p);
        cam.Fill([](uint32_t x, uint32_t y) { return uint16_t(12000 + (x * 7 + y * 3) % 40); });
        EXPECT_EQ(f->Process(), uint32_t(ZC_ERR_FILTER_DONE));
        const auto v = GreyLevel();
        ASSERT_EQ(v.size(), 5u) << std::hex << c.Product;
        // The order is target, upper edge, low tolerance, high tolerance, lower edge, each padded
        // to ten digits.
        EXPECT_EQ(v[0], c.Target);
        EXPECT_EQ(v[1], "0000012352");
        EXPECT_EQ(v[2], "0000000005");
        EXPECT_EQ(v[3], "0000000020");
        EXPECT_EQ(v[4], "0000011712");
        EXPECT_TRUE(ctest::Exists("data/greyimage.zcf"));
        EXPECT_TRUE(ctest::Exists("data/greyimage.png"));
    }
}

}  // namespace
