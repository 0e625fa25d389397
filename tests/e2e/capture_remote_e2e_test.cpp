// The first measurement end to end in the real program under Xvfb, in Demo,
// driven over its remote link on the loopback interface: Run for a number
// of frames, Stop, every frame from the third stored as a sample, the
// measured centroid and diameters of each sample against the analytic
// figures of the demo frame it holds, the statistics over the samples, the
// view drawn again for each, and Exit deleting the sample buffer's spill
// file. Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <cctype>
#include <sstream>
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
// The demo camera's pixels, micrometres.
constexpr double kPitch = 6.7;

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> out;
    for (size_t i = 0; i < text.size();) {
        const bool sign = text[i] == '-' && i + 1 < text.size() && std::isdigit(uint8_t(text[i + 1]));
        if (!sign && !std::isdigit(uint8_t(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && (std::isdigit(uint8_t(text[end])) || text[end] == '.')) ++end;
        out.push_back(std::stod(text.substr(i, end - i)));
        i = end;
    }
    return out;
}

// What a demo frame should measure, in mm: the frame as the generator made
// it is the beam (a Gaussian of sigma 70 and 52 pixels turned by 25 degrees,
// peak 30000, centred where the answers file says) on a flat background over
// the whole 1280 x 1024 frame. No background map is on, so the flat level
// counts in every moment.
struct Expected {
    double CentroidX = 0, CentroidY = 0;
    double WidthMajor = 0, WidthMinor = 0;  // second-moment widths along the principal axes
    double Diameter = 0;                    // second-moment diameter
    double ClipDiameter = 0;                // effective diameter at 13.5 % of the peak
};

Expected Analytic(double cx, double cy, double background) {
    constexpr double W = 1280, H = 1024, kSigma1 = 70, kSigma2 = 52, kAngle = 25, kPeak = 30000;
    const double a = kSigma1 * kSigma1, b = kSigma2 * kSigma2;
    const double c = std::cos(kAngle * std::numbers::pi / 180), s = std::sin(kAngle * std::numbers::pi / 180);
    // The generator turns the beam counter-clockwise with y growing downwards.
    const double bxx = a * c * c + b * s * s, byy = a * s * s + b * c * c, bxy = -(a - b) * c * s;
    const double beam = 2 * std::numbers::pi * kSigma1 * kSigma2 * kPeak;
    const double flat = background * W * H;
    const double fx = (W - 1) / 2, fy = (H - 1) / 2;
    const double total = beam + flat;
    const double mx = (beam * cx + flat * fx) / total, my = (beam * cy + flat * fy) / total;
    const double sxx = (beam * (bxx + (cx - mx) * (cx - mx)) + flat * ((W * W - 1) / 12 + (fx - mx) * (fx - mx))) / total;
    const double syy = (beam * (byy + (cy - my) * (cy - my)) + flat * ((H * H - 1) / 12 + (fy - my) * (fy - my))) / total;
    const double sxy = (beam * (bxy + (cx - mx) * (cy - my)) + flat * (fx - mx) * (fy - my)) / total;
    const double g = std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy);
    const double mm = kPitch / 1000;
    Expected e;
    e.CentroidX = mx * mm;
    e.CentroidY = my * mm;
    e.WidthMajor = 4 * std::sqrt((sxx + syy + g) / 2) * mm;
    e.WidthMinor = 4 * std::sqrt((sxx + syy - g) / 2) * mm;
    e.Diameter = 2 * std::sqrt(2.0) * std::sqrt(sxx + syy) * mm;
    // The clip level: the peak pixel less 86.5 % of it; the flat level lies
    // far below it, so the pixels above it are the beam's inside an ellipse.
    const double peak = kPeak + background;
    const double level = peak - std::trunc(peak * 0.865 + 0.5);
    const double q = 2 * std::log(kPeak / (level - background));
    e.ClipDiameter = 2 * std::sqrt(kSigma1 * kSigma2 * q) * mm;
    return e;
}

class CaptureRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ks-capture-remote-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
        // The analytic figures of the demo frames, as the frame file was made.
        std::ifstream answers(std::string(std::getenv("KS_BIN_DIR")) + "/ksdemo.frames.answers");
        for (std::string line; std::getline(answers, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream in(line);
            int index;
            double cx, cy, background;
            in >> index >> cx >> cy >> background;
            frames_.push_back(Analytic(cx, cy, background));
        }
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
    // The demo frame whose centroid a reply shows; -1 for none within 1 %.
    int FrameOf(const std::string& centroidReply) const {
        const std::vector<double> v = Numbers(centroidReply);
        if (v.size() != 3) return -1;
        for (size_t i = 0; i < frames_.size(); ++i)
            if (std::fabs(v[0] - frames_[i].CentroidX) <= frames_[i].CentroidX * 0.01 &&
                std::fabs(v[1] - frames_[i].CentroidY) <= frames_[i].CentroidY * 0.01)
                return int(i);
        return -1;
    }
    // Runs until at least `samples` are stored; Stop.
    int16_t RunFor(Host& host, int samples) {
        EXPECT_EQ(host.Ask("CMODE;R;"), "RUN");
        EXPECT_EQ(host.Ask("CMODE?"), "RUN");
        const auto end = Clock::now() + std::chrono::seconds(30);
        int stored = 0;
        while (stored < samples && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stored = std::atoi(host.Ask("SAMPLE?").c_str());
        }
        EXPECT_EQ(host.Ask("CMODE;S;"), "STOP");
        EXPECT_EQ(host.Ask("CMODE?"), "STOP");
        EXPECT_GE(stored, samples) << "the capture stored too few samples in time";
        return int16_t(std::atoi(host.Ask("SAMPLE?").c_str()));
    }

    std::string root_;
    std::vector<Expected> frames_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(CaptureRemoteTest, RunStopMeasureAndExitInDemo) {
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary)
        << "TCP/IP\r\n" << port << "\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\nTerminalMode\r\n";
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
    ASSERT_GE(RunFor(host, 3), 3);
    const int last = FrameOf(host.Ask("ARCRV?"));
    ASSERT_GE(last, 0) << "the last sample is a demo frame";
    EXPECT_EQ(host.Ask("CLIB;ALL;"), "OK");
    EXPECT_EQ(host.Ask("SAMPLE?"), "0");

    // The measured run: N frames, N - 2 samples.
    const int16_t stored = RunFor(host, 20);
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
    host.Send("QUIT;");
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    EXPECT_TRUE(program_->WaitForTrace("Exiting main()", 1));
    EXPECT_FALSE(fs::exists(spill)) << spill;
}

}  // namespace
}  // namespace e2e
