/*
 * Drives bgmHandler, which grades an image by the samples in four corner windows: by the share
 * that are zero and, where none is zero, by the smallest sample. Region, settings and measurement
 * are separate commands that meet in ksimg32::State(), so a test changes that state by command or
 * directly and then calls Measure. Because the state is shared by the whole process, the fixture
 * resets it around each test. The settings tests work on an ini file in a temporary directory.
 */
#include <gtest/gtest.h>

#include <string>

#include "ksimg32/LibraryState.h"
#include "TestImage.h"
#include "imagedata/TestFiles.h"
#include "ksimg32.h"
#include "profile.h"

namespace {

// Every test starts from the library's defaults and leaves them behind.
class BackgroundTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        ksimg32::State().settings = ksimg32::BackgroundSettings{};
        // Brings back the default windows; a region set by an earlier test would otherwise still
        // place them.
        ksimg32::State().regionSet = false;
    }
    testfiles::TempDir dir_;
    // Initialised from dir_, so it must stay declared after it.
    std::string ini_ = dir_.File("ovtwin.ini");
};

// A 1280 x 1024 image that is zero exactly in the four default windows
// (columns 5-24 and 1254-1273, rows 5-24 and 998-1017), with n of their
// samples set to value.
void FillWindows(TestImage& img, int nonZero, uint16_t value, uint16_t outside = 7) {
    // Repaints the whole image, so that calls on one image do not build on each other.
    std::fill(img.px.begin(), img.px.end(), outside);
    // Runs on across all four windows, 4 x 20 x 20 = 1,600 samples, so the non-zero ones fill the
    // top left window first and then spill into the next.
    int placed = 0;
    for (int top : {5, 998})
        for (int left : {5, 1254})
            for (int y = top; y < top + 20; ++y)
                for (int x = left; x < left + 20; ++x) img.at(x, y) = placed++ < nonZero ? value : 0;
}

int16_t Measure(TestImage& img) { return bgmHandler(kBgmMeasure, img.addr(), 0); }

TEST_F(BackgroundTest, NoiseCodesByZeroShareAndSmallestSample) {
    TestImage img(kWorkFrameWidth, kWorkFrameHeight);
    // The zero share is cut to a whole percent: 161 non-zero samples leave 1,439 / 1,600 = 89.9,
    // which counts as 89 and misses the 90 that 160 non-zero samples reach.
    const struct {
        const char* what;
        int nonZero;  // of the 1,600 window samples
        uint16_t value;
        int16_t code;
    } cases[] = {
        {"all zero", 0, 5, 1},       {"95 percent zero", 80, 5, 0}, {"90 percent zero", 160, 5, 0},
        {"89 percent zero", 161, 5, 2}, {"50 percent zero", 800, 5, 2}, {"25 percent zero", 1200, 5, 2},
        {"10 percent zero", 1440, 5, 3}, {"none zero, smallest 30", 1600, 30, 5},
        {"none zero, smallest 20", 1600, 20, 4}, {"none zero, smallest 10", 1600, 10, 4},
    };
    for (const auto& c : cases) {
        FillWindows(img, c.nonZero, c.value);
        EXPECT_EQ(Measure(img), c.code) << c.what;
    }
}

TEST_F(BackgroundTest, WindowsSitFivePixelsInFromTheRegion) {
    TestImage img(kWorkFrameWidth, kWorkFrameHeight);
    FillWindows(img, 0, 0);
    // A zero just outside a window changes nothing; a non-zero sample just
    // inside one does.
    img.at(25, 5) = 0;
    img.at(1253, 1017) = 0;
    EXPECT_EQ(Measure(img), 1);
    img.at(1273, 1017) = 3;  // the last sample of the last window
    EXPECT_EQ(Measure(img), 0);  // 1599 of 1600 zero: 99 percent
}

TEST_F(BackgroundTest, ARegionMovesTheWindows) {
    TestImage img(200, 100, 200, 9);
    // The near windows start 5 past the left and top edges, the far ones 25 before the right and
    // bottom: 149 - 25 = 124 and 79 - 25 = 54.
    const BgmRegion r{50, 20, 149, 79};
    EXPECT_EQ(bgmHandler(kBgmSetRegion, Arg(&r), 0), 0);
    // Windows of 20 x 20 at (55,25), (124,25), (55,54), (124,54).
    for (int top : {25, 54})
        for (int left : {55, 124})
            for (int y = top; y < top + 20; ++y)
                for (int x = left; x < left + 20; ++x) img.at(x, y) = 0;
    EXPECT_EQ(Measure(img), 1);
    img.at(124 + 19, 54 + 19) = 40;
    EXPECT_EQ(Measure(img), 0);  // 1599 / 1600 = 99 percent
}

TEST_F(BackgroundTest, WindowsAreKeptInsideTheImage) {
    TestImage small(30, 30, 30, 0);
    // The default 20 x 20 windows reach past a 30 x 30 image on every side.
    EXPECT_EQ(Measure(small), 1);
    // The near windows end at -4976 and the far ones begin at 99975, so none touches the image.
    const BgmRegion far{-5000, -5000, 100000, 100000};
    bgmHandler(kBgmSetRegion, Arg(&far), 0);
    EXPECT_EQ(Measure(small), 0);  // no window sample inside the image: nothing to report

    // Back to the default region, so that the window size alone decides the next answers.
    ksimg32::State().regionSet = false;
    ksimg32::State().settings.Width = 0;
    EXPECT_EQ(Measure(small), 0);
    ksimg32::State().settings.Width = -3;
    EXPECT_EQ(Measure(small), 0);
    ksimg32::State().settings.Width = 30000;
    ksimg32::State().settings.Height = 30000;
    EXPECT_EQ(Measure(small), 1);
}

TEST_F(BackgroundTest, MissingSectionIsWrittenWithTheDefaults) {
    EXPECT_EQ(bgmHandler(kBgmLoadSettings, Arg(ini_.c_str()), 0), 0);
    EXPECT_EQ(profile::SectionKeys(ini_, "Background"),
              (std::vector<std::string>{"HighZero", "MidZero", "LowZero", "HighMin", "LowMin", "Width", "Height",
                                        "AutoBiasPrcnt"}));
    EXPECT_EQ(profile::GetString(ini_, "Background", "HighZero", ""), "100");
    EXPECT_EQ(profile::GetString(ini_, "Background", "LowMin", ""), "1");
    EXPECT_EQ(profile::GetString(ini_, "Background", "AutoBiasPrcnt", ""), "90");
}

TEST_F(BackgroundTest, PresentSectionIsRead) {
    testfiles::WriteAll(ini_,
                        "[Background]\r\nHighZero=80\r\nMidZero=60\r\nLowZero=10\r\nHighMin=3\r\nLowMin=2\r\n"
                        "Width=4\r\nHeight=4\r\nAutoBiasPrcnt=50\r\n");
    const std::string before = testfiles::ReadAll(ini_);
    EXPECT_EQ(bgmHandler(kBgmReloadSettings, Arg(ini_.c_str()), 0), 0);
    EXPECT_EQ(testfiles::ReadAll(ini_), before);  // nothing written back
    const auto& s = ksimg32::State().settings;
    EXPECT_EQ(s.HighZero, 80);
    EXPECT_EQ(s.MidZero, 60);
    EXPECT_EQ(s.LowZero, 10);
    EXPECT_EQ(s.HighMin, 3);
    EXPECT_EQ(s.LowMin, 2);
    EXPECT_EQ(s.Width, 4);
    EXPECT_EQ(s.Height, 4);
    EXPECT_EQ(s.AutoBiasPrcnt, 50);

    // The auto-bias takes its percentile from there.
    std::vector<uint32_t> hist(kLevelTableEntries, 0);
    // One pixel at each of the levels 0 to 99: 50 percent of 100 pixels is 50, a count reached at
    // level 49.
    for (int l = 0; l < 100; ++l) hist[size_t(l)] = 1;
    TestImage img(2, 2);
    img.rec.Histogram = hist.data();
    img.rec.RoiPixelCount = 100;
    uint16_t level = 0;
    imgHandler(kImgAutoBias, img.addr(), Arg(&level), 0, 0);
    EXPECT_EQ(level, 49);
}

TEST_F(BackgroundTest, AHighZeroOfMinusOneCountsAsMissing) {
    // Both spellings have the same low 16 bits, 0xFFFF.
    for (const char* stored : {"-1", "65535"}) {
        testfiles::WriteAll(ini_, std::string("[Background]\r\nHighZero=") + stored + "\r\nWidth=4\r\n");
        // 33 differs from the file's 4 and from the default 20, so it shows that the values in
        // memory survive the load and are the ones written out.
        ksimg32::State().settings.Width = 33;
        EXPECT_EQ(bgmHandler(kBgmLoadSettings, Arg(ini_.c_str()), 0), 0);
        EXPECT_EQ(ksimg32::State().settings.Width, 33) << stored;
        EXPECT_EQ(profile::GetString(ini_, "Background", "HighZero", ""), "100") << stored;
        EXPECT_EQ(profile::GetString(ini_, "Background", "Width", ""), "33") << stored;
    }
}

TEST_F(BackgroundTest, OtherCommandsAnswerZeroAndChangeNothing) {
    TestImage img(40, 40, 40, 0);
    for (int32_t command : {0, 4, 5, 7, 17, 19, -1}) EXPECT_EQ(bgmHandler(command, img.addr(), 0), 0) << command;
    EXPECT_FALSE(ksimg32::State().regionSet);
    // The image is all zero, so a 1 shows that the default windows and limits still apply.
    EXPECT_EQ(Measure(img), 1);
}

}  // namespace
