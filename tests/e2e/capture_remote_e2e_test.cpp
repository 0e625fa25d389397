// The first measurement end to end in the real program under Xvfb, in Demo,
// driven over its remote link on the loopback interface: Run for a number
// of frames, Stop, every frame from the third stored as a sample, the
// measured centroid and diameters of each sample against the analytic
// figures of the demo frame it holds, the statistics over the samples, the
// view drawn again for each, and Exit deleting the sample buffer's spill
// file. Every wait is bounded.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStartSeconds = 30;

class CaptureRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ks-capture-remote-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
        // The analytic figures of the demo frames, as the frame file was made.
        frames_ = DemoFrameFigures();
        ASSERT_EQ(frames_.size(), 16u);
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int FrameOf(const std::string& centroidReply) const { return FrameOfCentroid(frames_, centroidReply); }
    std::string root_;
    std::vector<Expected> frames_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(CaptureRemoteTest, RunStopMeasureAndExitInDemo) {
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    Host host;
    ASSERT_TRUE(host.Connect(port));
    const std::string spill = DataFolder() + "DEMO0001.$$$";
    EXPECT_TRUE(fs::exists(spill));

    EXPECT_EQ(host.Ask("CMODE?"), "STOP");
    EXPECT_EQ(host.Ask("SAMPLE?"), "0");
    EXPECT_EQ(host.Ask("ARCRV?"), "ERROR 0034") << "no image analysed yet";
    // The second-moment widths and diameter and the effective diameter on,
    // beside the catalogue's defaults.
    for (const char* code : {"DW", "DD", "ED"}) EXPECT_EQ(host.Ask(std::string("AR") + code + "O;ON;"), "ON");
    EXPECT_EQ(host.Ask("FLSS;BEFORE.BMP;"), "OK");

    // A first run ends on a known demo frame: the frame file's frames come
    // one after the other.
    ASSERT_GE(RunUntilStored(host, 3), 3);
    const int last = FrameOf(host.Ask("ARCRV?"));
    ASSERT_GE(last, 0) << "the last sample is a demo frame";
    EXPECT_EQ(host.Ask("CLIB;ALL;"), "OK");
    EXPECT_EQ(host.Ask("SAMPLE?"), "0");

    // The measured run: N frames, N - 2 samples.
    const int16_t stored = RunUntilStored(host, 20);
    ASSERT_GE(stored, 20);
    ASSERT_LE(stored, 1000) << "the ring did not fill";
    // The run's first two frames are shown but not kept; sample k holds
    // frame N - stored + k of the run, the demo frame after `last` by as many.
    auto frameOfSample = [&](int k) { return (last + 2 + k) % 16; };

    // The current sample, the last stored: its centroid and diameters.
    const Expected& e = frames_[size_t(frameOfSample(stored))];
    const std::vector<double> centroid = Numbers(host.Ask("ARCRV?"));
    ASSERT_EQ(centroid.size(), 3u);
    EXPECT_NEAR(centroid[0], e.CentroidX, e.CentroidX * 0.01);
    EXPECT_NEAR(centroid[1], e.CentroidY, e.CentroidY * 0.01);
    const std::vector<double> widths = Numbers(host.Ask("ARDWV?"));
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_NEAR(widths[0], e.WidthMajor, e.WidthMajor * 0.01);
    EXPECT_NEAR(widths[1], e.WidthMinor, e.WidthMinor * 0.01);
    EXPECT_NEAR(std::stod(host.Ask("ARDDV?")), e.Diameter, e.Diameter * 0.01);
    EXPECT_NEAR(std::stod(host.Ask("AREDV?")), e.ClipDiameter, e.ClipDiameter * 0.01);
    EXPECT_EQ(host.Ask("FLSS;AFTER.BMP;"), "OK");

    // Every sample, in turn: the demo frame it should hold, and the view
    // drawn for it.
    std::vector<std::array<double, 2>> centroids;
    std::vector<double> diameters;
    std::string previousPicture;
    for (int k = 1; k <= stored; ++k) {
        ASSERT_EQ(host.Ask("SAMPLE;" + std::to_string(k) + ";"), std::to_string(k));
        ASSERT_EQ(host.Ask("SAMPLE?"), std::to_string(k));
        const std::string reply = host.Ask("ARCRV?");
        EXPECT_EQ(FrameOf(reply), frameOfSample(k)) << "sample " << k << ": " << reply;
        const std::vector<double> v = Numbers(reply);
        if (v.size() == 3) centroids.push_back({v[0], v[1]});
        diameters.push_back(std::stod(host.Ask("ARDDV?")));
        if (k <= 2) {
            ASSERT_EQ(host.Ask("FLSS;SAMPLE.BMP;"), "OK");
            const std::string picture = ReadFile(DataFolder() + "Remote/SAMPLE.BMP");
            if (k == 2) {
                EXPECT_NE(picture, previousPicture) << "the view was drawn again for the sample shown";
            }
            previousPicture = picture;
        }
    }
    // Beyond the last sample the steps stop at it.
    EXPECT_EQ(host.Ask("SAMPLE;" + std::to_string(stored + 5) + ";"), std::to_string(stored + 5));
    EXPECT_EQ(host.Ask("SAMPLE?"), std::to_string(stored));

    // The statistics over the stored samples: the mean of the diameters and
    // of the centroids, and the smallest and largest diameter.
    ASSERT_EQ(centroids.size(), size_t(stored));
    double meanX = 0, meanY = 0, meanD = 0, minD = 1e9, maxD = 0;
    for (int k = 0; k < stored; ++k) {
        meanX += centroids[size_t(k)][0] / stored;
        meanY += centroids[size_t(k)][1] / stored;
        meanD += diameters[size_t(k)] / stored;
        minD = std::min(minD, diameters[size_t(k)]);
        maxD = std::max(maxD, diameters[size_t(k)]);
    }
    const std::vector<double> meanCentroid = Numbers(host.Ask("SRCRN?"));
    ASSERT_EQ(meanCentroid.size(), 3u);
    EXPECT_NEAR(meanCentroid[0], meanX, 0.002);
    EXPECT_NEAR(meanCentroid[1], meanY, 0.002);
    EXPECT_NEAR(std::stod(host.Ask("SRDDN?")), meanD, 0.002);
    EXPECT_NEAR(std::stod(host.Ask("SRDDM?")), minD, 0.002);
    EXPECT_NEAR(std::stod(host.Ask("SRDDX?")), maxD, 0.002);
    EXPECT_GT(std::stod(host.Ask("SRDDS?")), 0.0);

    // The view: drawn with the beam after the run, unlike before it. The
    // last picture is kept for a person to look at.
    const std::string before = ReadFile(DataFolder() + "Remote/BEFORE.BMP");
    const std::string after = ReadFile(DataFolder() + "Remote/AFTER.BMP");
    ASSERT_GT(after.size(), 54u);
    EXPECT_EQ(before.size(), after.size());
    EXPECT_NE(before, after);
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/AFTER.BMP", std::string(out) + "/capture_remote_after_run.bmp",
                      fs::copy_options::overwrite_existing);

    // Exit: the connection closes, the program ends through power-down and
    // the sample buffer's spill file is gone.
    EXPECT_TRUE(fs::exists(spill));
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    EXPECT_TRUE(program_->WaitForTrace("Exiting main()", 1));
    EXPECT_FALSE(fs::exists(spill)) << spill;
}

// The sample buffer over the link: its size refuses a sample beyond it, a
// burst fills it and is analysed, the samples of a run are averaged into a
// new one, and the settings are in the main settings file after Exit.
TEST_F(CaptureRemoteTest, SampleBufferBurstAndAveragingInDemo) {
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    Host host;
    ASSERT_TRUE(host.Connect(port));

    EXPECT_EQ(host.Ask("SCBZ;5;"), "5");
    EXPECT_EQ(host.Ask("SCBZ?"), "5");
    EXPECT_EQ(host.Ask("SAMPLE;6;"), "Error 029");

    // Burst: five samples without wrap, then every one analysed, then Stop.
    EXPECT_EQ(host.Ask("SCBA;BURST;"), "BURST");
    EXPECT_EQ(host.Ask("SCBA?"), "BURST");
    EXPECT_EQ(host.Ask("CMODE;R;"), "RUN");
    std::string mode;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while ((mode = host.Ask("CMODE?")) != "STOP" && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(mode, "STOP") << "the burst ends by itself";
    EXPECT_EQ(host.Ask("SAMPLE?"), "5");

    // A run of a few samples, averaged into one more.
    EXPECT_EQ(host.Ask("SCBA;NORMAL ON;"), "NORMAL ON");
    EXPECT_EQ(host.Ask("SCBZ;20;"), "20");
    EXPECT_EQ(host.Ask("CLIB;ALL;"), "OK");
    const int16_t k = RunUntilStored(host, 3);
    ASSERT_GE(k, 3);
    ASSERT_LT(k, 20) << "the run was stopped before the ring came round";
    EXPECT_EQ(host.Ask("IAVG;1;"), "OK");
    EXPECT_EQ(host.Ask("SAMPLE?"), std::to_string(k + 1));
    const std::vector<double> average = Numbers(host.Ask("ARCRV?"));
    const std::vector<double> mean = Numbers(host.Ask("SRCRN?"));
    ASSERT_EQ(average.size(), 3u);
    ASSERT_EQ(mean.size(), 3u);
    for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(average[i], mean[i], mean[i] * 0.005) << i;
    EXPECT_EQ(host.Ask("FLSS;AVERAGE.BMP;"), "OK");
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/AVERAGE.BMP", std::string(out) + "/sample_buffer_average.bmp",
                      fs::copy_options::overwrite_existing);

    EXPECT_EQ(host.Ask("CLIB;ALL;"), "OK");
    EXPECT_EQ(host.Ask("IAVG;1;"), "ERROR 011");

    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    const std::string ini = ReadFile(DataFolder() + "ovtwin.ini");
    const size_t capture = ini.find("[Capture]");
    ASSERT_NE(capture, std::string::npos);
    const std::string section = ini.substr(capture, ini.find("\n[", capture + 1) - capture);
    for (const char* line : {"BufferSize=20\r\n", "BufferWrap=on\r\n", "BufferToDisk=on\r\n", "CalcSequence=0\r\n"})
        EXPECT_NE(section.find(line), std::string::npos) << line << " in " << section;
}

}  // namespace
}  // namespace e2e
