// The capture pipeline in the real program under Xvfb, in Demo: power-up
// starts it (capture configuration, current image, sample buffer with its
// spill file, background check settings) and power-down closes it again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <fstream>

#include "e2e/ProgramProcess.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
constexpr double kSeconds = 30;

class CaptureProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        char tmpl[] = "/tmp/ks-capture-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    XDisplay x_;
    std::string root_;
};

TEST_F(CaptureProgramTest, PowerUpStartsThePipelineAndPowerDownDeletesTheSpillFile) {
    ProgramProcess program(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program.WaitForTrace("Entering>>>>>>Control Loop!", kSeconds));
    // The pipeline's steps ran in power-up, in their order.
    std::vector<std::string> seen;
    for (const auto& line : program.Trace())
        if (line == "   CalcsInit()" || line == "Loading Analysis Stuff." || line == "Initializing FG." ||
            line == "        -> Capture Stop" || line == "gnVM_VIEW_SHOW ReAnalyze and Show")
            seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"   CalcsInit()", "Loading Analysis Stuff.", "Initializing FG.",
                                              "        -> Capture Stop", "gnVM_VIEW_SHOW ReAnalyze and Show"}));
    // The sample buffer's spill file is named from the demo camera's serial.
    const std::string spill = DataFolder() + "DEMO0001.$$$";
    EXPECT_TRUE(fs::exists(spill));
    // The background check wrote its settings; the camera library its own.
    const std::string settings = ReadFile(DataFolder() + "ovtwin.ini");
    EXPECT_NE(settings.find("[Background]"), std::string::npos);
    EXPECT_NE(settings.find("AutoBiasPrcnt=90"), std::string::npos);
    EXPECT_NE(settings.find("[FG Config]"), std::string::npos);

    const unsigned long window = x_.WaitForWindow(kCaption, 5);
    ASSERT_NE(window, 0u);
    // The image pane (the left half of the window, as high as the view:
    // more than the upper 60 % of it) stays dark until Run (F12); after Stop
    // (F12 again) it shows the beam, coloured, under the crosshair.
    auto paneCounts = [&](int& coloured, int& cyan) {
        const XDisplay::Picture p = x_.WindowPicture(window);
        coloured = cyan = 0;
        for (int y = p.Height / 10; y < p.Height * 6 / 10; ++y)
            for (int x = 20; x < p.Width / 2; ++x) {
                const unsigned char* c = &p.Rgb[(size_t(y) * size_t(p.Width) + size_t(x)) * 3];
                coloured += (c[0] > 60 || c[1] > 60 || c[2] > 60) && !(c[0] == c[1] && c[1] == c[2]);
                cyan += c[0] < 80 && c[1] > 180 && c[2] > 180;
            }
    };
    int coloured = 0, cyan = 0;
    paneCounts(coloured, cyan);
    EXPECT_LT(coloured, 2000) << "dark before the first run";
    x_.Focus(window);
    x_.PressKey("F12");
    ASSERT_TRUE(program.WaitForTrace("        -> Capture RUN/BURST", kSeconds));
    // The run shows its first sample before it is stopped.
    EXPECT_TRUE(WaitUntil(kSeconds, [&] {
        paneCounts(coloured, cyan);
        return coloured > 5000;
    })) << "no sample shown while running";
    x_.PressKey("F12");
    ASSERT_TRUE(program.WaitForTraceCount("        -> Capture Stop", 2, kSeconds));
    // Stop draws the last sample again, with the crosshair.
    WaitUntil(kSeconds, [&] {
        paneCounts(coloured, cyan);
        return coloured > 5000 && cyan > 300;
    });
    EXPECT_GT(coloured, 5000) << "the beam in false colour";
    EXPECT_GT(cyan, 300) << "the crosshair over it";
    EXPECT_TRUE(x_.SaveWindowPicture(window, std::string(std::getenv("KS_TEST_OUTPUT")) + "/capture_demo_stop.png"));
    // No map files: closing asks nothing and ends through power-down.
    x_.RequestClose(window);
    EXPECT_EQ(program.WaitForExit(kSeconds), 0);
    EXPECT_TRUE(program.WaitForTrace("Exiting main()", 1));
    EXPECT_FALSE(fs::exists(spill)) << "the sample buffer deleted its spill file";
    EXPECT_TRUE(x_.FindWindows("Kestrova-USB").empty());
}

}  // namespace
}  // namespace e2e
