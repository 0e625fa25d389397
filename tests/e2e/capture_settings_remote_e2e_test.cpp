// The capture and camera settings over the remote link, in the real program
// under Xvfb in Demo: the beam mode with the power and energy commands, the
// capture interval and the pace of a Run, a background map collected on the
// host's word, the Y inversion seen in the measured centroid, and the
// exposure and a unit kept across a restart. Every wait is bounded.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The demo frame's height in mm.
constexpr double kFrameHeight = 1024 * kPitch / 1000;

// How far a centroid reply lies from the nearest of the frames' centroids, mm.
double Nearest(const std::vector<Expected>& frames, const std::string& reply) {
    const std::vector<double> v = Numbers(reply);
    if (v.size() < 2) return 1e9;
    double best = 1e9;
    for (const Expected& e : frames) best = std::min(best, std::hypot(v[0] - e.CentroidX, v[1] - e.CentroidY));
    return best;
}

class CaptureSettingsRemoteTest : public DemoProgramTest {
protected:
    // Seconds from the first to the last of `samples` samples of a Run into
    // an empty buffer; -1 when the run stored fewer in time.
    static double RunSeconds(Host& host, int samples) {
        EXPECT_EQ(host.Ask("CLIB;ALL;"), "OK");
        const auto seen = RunTimingSamples(host, samples);
        if (int(seen.size()) < samples) return -1;
        return std::chrono::duration<double>(seen.back() - seen.front()).count();
    }
};

TEST_F(CaptureSettingsRemoteTest, BeamModeIntervalBackgroundAndInversion) {
    Host host;
    Start(host);
    if (HasFatalFailure()) return;

    // Pulsed: power commands refused, energy units named.
    ASSERT_EQ(host.Ask("SCCS;PULSE;"), "PULSE");
    EXPECT_EQ(host.Ask("SCCS?"), "PULSE");
    EXPECT_EQ(host.Ask("ARTPV?"), "ERROR 036");
    EXPECT_EQ(host.Ask("SCUE?"), "PMJL");
    EXPECT_EQ(host.Ask("SCUP?"), "ERROR 036");
    EXPECT_EQ(host.Ask("SCPC?"), "ERROR 036");
    ASSERT_EQ(host.Ask("SCCS;CW;"), "CW");
    EXPECT_EQ(host.Ask("SCCS?"), "CW");
    EXPECT_EQ(host.Ask("SCUE?"), "ERROR 035");
    EXPECT_EQ(host.Ask("SCUP?"), "PMWT");
    EXPECT_NE(host.Ask("ARTPV?"), "ERROR 036");

    // A Run at the interval's pace: continuously sample after sample, every
    // 1.5 s no sooner than that. A busy machine may store a sample late, so
    // the continuous run's bound only catches the interval applied to it.
    EXPECT_EQ(host.Ask("SCUT;TSEC;"), "TSEC");
    EXPECT_EQ(host.Ask("SCCI;CONT;"), "CONT");
    const double continuous = RunSeconds(host, 10);
    EXPECT_GE(continuous, 0) << "a continuous Run stores ten samples";
    EXPECT_LT(continuous, 9 * 1.5) << "ten samples of a continuous Run";
    EXPECT_EQ(host.Ask("SCCI;TIME 1.5;"), "1.5");
    EXPECT_EQ(host.Ask("SCCI?"), "TIME 1.500");
    // Two intervals between the first and the third sample (less the time
    // a look at the count may lag).
    EXPECT_GT(RunSeconds(host, 3), 2.0) << "three samples of a Run every 1.5 s";
    EXPECT_EQ(host.Ask("SCCI;CONT;"), "CONT");
    EXPECT_EQ(host.Ask("SCCI?"), "CONT");

    // A background map collected on the host's word.
    for (const auto& e : fs::directory_iterator(DataFolder()))
        if (e.path().extension() == ".map") fs::remove(e.path());
    EXPECT_EQ(host.Ask("SCBS;OFF;"), "OFF");
    EXPECT_EQ(host.Ask("SCBS;CAP;", 30), "CAP");
    EXPECT_EQ(host.Ask("SCBS?"), "ON");
    int maps = 0;
    for (const auto& e : fs::directory_iterator(DataFolder()))
        if (e.path().extension() == ".map" && fs::file_size(e.path()) > 32) ++maps;
    EXPECT_EQ(maps, 1) << "the map file in the data folder";
    const int bias = std::atoi(host.Ask("SCBB?").c_str());
    EXPECT_GE(bias, 0);
    EXPECT_LT(bias, 1966);
    EXPECT_EQ(host.Ask("SCBS;OFF;"), "OFF");

    // The inversion: the next samples' centroid mirrors about the frame's
    // middle row.
    const std::vector<Expected> frames = DemoFrameFigures();
    ASSERT_EQ(frames.size(), 16u);
    std::vector<Expected> mirrored = frames;
    for (Expected& e : mirrored) e.CentroidY = kFrameHeight - kPitch / 1000 - e.CentroidY;
    ASSERT_GE(RunUntilStored(host, 3), 3);
    const std::string before = host.Ask("ARCRV?");
    EXPECT_GE(FrameOfCentroid(frames, before), 0) << "upright before";
    EXPECT_LT(Nearest(frames, before), Nearest(mirrored, before)) << before;
    EXPECT_EQ(host.Ask("SCYI?"), "OFF");
    ASSERT_EQ(host.Ask("SCYI;ON;"), "ON");
    EXPECT_EQ(host.Ask("SCYI?"), "ON");
    // The beam wanders close about the middle, so each sample's centroid is
    // told by the demo frame it lies nearest to, upright or mirrored.
    const int stored = RunUntilStored(host, 8);
    ASSERT_GE(stored, 8);
    for (int k = 1; k <= stored; ++k) {
        ASSERT_EQ(host.Ask("SAMPLE;" + std::to_string(k) + ";"), std::to_string(k));
        const std::string reply = host.Ask("ARCRV?");
        EXPECT_GE(FrameOfCentroid(mirrored, reply), 0) << "sample " << k << ": " << reply;
        EXPECT_LT(Nearest(mirrored, reply), Nearest(frames, reply)) << "sample " << k << ": " << reply;
    }
    // The view of the last flipped sample, kept for a person to look at.
    EXPECT_EQ(host.Ask("FLSS;FLIPPED.BMP;"), "OK");
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/FLIPPED.BMP", std::string(out) + "/capture_settings_flipped.bmp",
                      fs::copy_options::overwrite_existing);
    ASSERT_EQ(host.Ask("SCYI;OFF;"), "OFF");
    ASSERT_GE(RunUntilStored(host, 3), 3);
    const std::string after = host.Ask("ARCRV?");
    EXPECT_GE(FrameOfCentroid(frames, after), 0) << "upright again";
    EXPECT_LT(Nearest(frames, after), Nearest(mirrored, after)) << after;

    // Without maps the program asks nothing as it closes.
    for (const auto& e : fs::directory_iterator(DataFolder()))
        if (e.path().extension() == ".map") fs::remove(e.path());
    Quit(host);
}

TEST_F(CaptureSettingsRemoteTest, ExposureAndUnitSurviveARestart) {
    {
        Host host;
        Start(host);
        if (HasFatalFailure()) return;
        ASSERT_EQ(host.Ask("CMEXT;20000;"), "20000");
        EXPECT_EQ(host.Ask("CMEXT?"), "20000");
        EXPECT_EQ(host.Ask("CMEXT;5;"), "ERROR: 019") << "below what the camera takes";
        ASSERT_EQ(host.Ask("SCUA;INCS;"), "INCS");
        EXPECT_EQ(host.Ask("SCUA?"), "INCS");
        EXPECT_EQ(host.Ask("SCUA;INCH;"), "ERROR 019");
        Quit(host);
    }
    const std::string ini = ReadFile(DataFolder() + "ovtwin.ini");
    const size_t section = ini.find("[GlobalUnits]");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(ini.find("Spatial=105", section), std::string::npos);

    Host host;
    Start(host);
    if (HasFatalFailure()) return;
    EXPECT_EQ(host.Ask("CMEXT?"), "20000");
    EXPECT_EQ(host.Ask("SCUA?"), "INCS");
    Quit(host);
}

}  // namespace
}  // namespace e2e
