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

#include <algorithm>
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
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStartSeconds = 30;
// The demo camera's pixels, micrometres.
constexpr double kPitch = 6.7;

// A host on the loopback interface in terminal framing: one line out, one
// reply line back.
class Host {
public:
    bool Connect(int port, double seconds = 10) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                int one = 1;
                ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return true;
            }
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~Host() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The reply without its CR LF; "<no reply>" when none came in time.
    std::string Ask(const std::string& line, double seconds = 10) {
        const std::string bytes = line + "\r\n";
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) return "<not sent>";
        return Reply(seconds);
    }
    // The next reply line, without sending.
    std::string Reply(double seconds = 10) {
        Fill([&] { return buffer_.find("\r\n") != std::string::npos; }, seconds);
        const size_t end = buffer_.find("\r\n");
        if (end == std::string::npos) return "<no reply>";
        std::string reply = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return reply;
    }
    void Send(const std::string& line) {
        const std::string bytes = line + "\r\n";
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // True when the program closed the connection within the time.
    bool Closed(double seconds = 10) {
        Fill([] { return false; }, seconds);
        return eof_;
    }

private:
    template <class Done>
    void Fill(Done done, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && !eof_ && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t r = ::read(fd_, buf, sizeof buf);
            if (r > 0)
                buffer_.append(buf, size_t(r));
            else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                eof_ = true;
        }
    }
    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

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
// peak 52000, centred where the answers file says) on the flat background
// the answers file gives over the whole 1280 x 1024 frame (none for the
// shipped frames). No background map is on, so a flat level would count in
// every moment.
struct Expected {
    double CentroidX = 0, CentroidY = 0;
    double WidthMajor = 0, WidthMinor = 0;  // second-moment widths along the principal axes
    double Diameter = 0;                    // second-moment diameter
    double ClipDiameter = 0;                // effective diameter at 13.5 % of the peak
    // Of the beam alone (no flat background):
    double EnclosedDiameter = 0;            // the circle about the centroid holding 86.5 % of the power
    double FitHorizontal = 0, FitVertical = 0;  // 1/e^2 diameters of the profiles through the centre
};

// The diameter of the circle about the centre of a Gaussian with inverse
// covariance (qxx, qxy, qyy) and sigmas s1, s2 that holds `fraction` of its
// power: the power inside radius R is the mean over the directions of
// (1 - exp(-R^2 q / 2)) / q, divided by s1 s2, with q the inverse covariance
// along the direction.
double EnclosedDiameter(double qxx, double qxy, double qyy, double s1, double s2, double fraction) {
    auto inside = [&](double r) {
        constexpr int kSteps = 3600;
        double sum = 0;
        for (int i = 0; i < kSteps; ++i) {
            const double t = 2 * std::numbers::pi * i / kSteps;
            const double q = qxx * std::cos(t) * std::cos(t) + 2 * qxy * std::cos(t) * std::sin(t) +
                             qyy * std::sin(t) * std::sin(t);
            sum += (1 - std::exp(-r * r * q / 2)) / q;
        }
        return sum / kSteps / (s1 * s2);
    };
    double lo = 0, hi = 10 * std::max(s1, s2);
    for (int i = 0; i < 60; ++i) (inside((lo + hi) / 2) < fraction ? lo : hi) = (lo + hi) / 2;
    return lo + hi;
}

Expected Analytic(double cx, double cy, double background) {
    constexpr double W = 1280, H = 1024, kSigma1 = 70, kSigma2 = 52, kAngle = 25, kPeak = 52000;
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
    const double det = bxx * byy - bxy * bxy;
    e.EnclosedDiameter = EnclosedDiameter(byy / det, -bxy / det, bxx / det, kSigma1, kSigma2, 0.865) * mm;
    // Along a line through the centre the beam falls off with the inverse
    // covariance's element of that direction.
    e.FitHorizontal = 4 * std::sqrt(det / byy) * mm;
    e.FitVertical = 4 * std::sqrt(det / bxx) * mm;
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
    // The demo beam keeps its size as it wanders: the spread stays within
    // the smallest and largest diameter.
    const double spread = std::stod(host.Ask("SRDDS?"));
    EXPECT_GE(spread, 0.0);
    EXPECT_LE(spread, (maxD - minD) / 2 + 0.0005);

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

// A 24-bit picture of the main window as the remote link writes it.
struct Picture {
    int Width = 0, Height = 0;
    std::vector<std::array<uint8_t, 3>> Rgb;  // top row first
    const std::array<uint8_t, 3>& At(int x, int y) const { return Rgb[size_t(y) * size_t(Width) + size_t(x)]; }
};

Picture ReadBmp(const std::string& bytes) {
    Picture p;
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return p;
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    const size_t offset = u32(10);
    const int width = int(u32(18)), height = int(int32_t(u32(22)));
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || uint8_t(bytes[28]) != 24 || offset + stride * size_t(height) > bytes.size())
        return p;
    p.Width = width;
    p.Height = height;
    p.Rgb.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const size_t row = offset + stride * size_t(height - 1 - y);  // bottom-up
        for (int x = 0; x < width; ++x) {
            const size_t at = row + size_t(x) * 3;
            p.Rgb[size_t(y) * size_t(width) + size_t(x)] = {uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]),
                                                             uint8_t(bytes[at])};
        }
    }
    return p;
}

// What the picture shows of the overlays: the longest horizontal and
// vertical runs of crosshair (cyan) pixels, and the count of profile
// (green) pixels.
struct Overlays {
    int CrosshairRow = 0, CrosshairColumn = 0;
    int ProfilePixels = 0;
};

Overlays FindOverlays(const Picture& p) {
    auto cyan = [](const std::array<uint8_t, 3>& c) { return c[0] < 80 && c[1] > 180 && c[2] > 180; };
    auto green = [](const std::array<uint8_t, 3>& c) { return c[0] < 80 && c[1] > 150 && c[2] < 80; };
    Overlays o;
    for (int y = 0; y < p.Height; ++y) {
        int run = 0;
        for (int x = 0; x < p.Width; ++x) {
            run = cyan(p.At(x, y)) ? run + 1 : 0;
            o.CrosshairRow = std::max(o.CrosshairRow, run);
            o.ProfilePixels += green(p.At(x, y));
        }
    }
    for (int x = 0; x < p.Width; ++x) {
        int run = 0;
        for (int y = 0; y < p.Height; ++y) {
            run = cyan(p.At(x, y)) ? run + 1 : 0;
            o.CrosshairColumn = std::max(o.CrosshairColumn, run);
        }
    }
    return o;
}

// Out of the box in Demo, with a host that connects the moment the link
// opens: what it sends before the program is ready waits and is not undone
// by power-up; the beam is measured as the generator made it, passes the
// default limits, and the window shows it with its crosshair and profiles.
TEST_F(CaptureRemoteTest, AHostAtTheOpeningLinkRunsDemoAndMeasuresTheBeamAsItIs) {
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary)
        << "TCP/IP\r\n" << port << "\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\nTerminalMode\r\n";
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    Host host;
    ASSERT_TRUE(host.Connect(port, kStartSeconds));
    for (const char* code : {"DW", "DD", "AD", "GD"}) host.Send(std::string("AR") + code + "O;ON;");
    host.Send("CMODE;R;");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host.Reply(kStartSeconds), "ON") << i;
    EXPECT_EQ(host.Reply(), "RUN");
    EXPECT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", 1)) << "the replies came once it ran";
    const auto end = Clock::now() + std::chrono::seconds(30);
    int stored = 0;
    while (stored < 5 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stored = std::atoi(host.Ask("SAMPLE?").c_str());
    }
    ASSERT_GE(stored, 5) << "power-up left the capture running";
    EXPECT_EQ(host.Ask("CMODE?"), "RUN");
    EXPECT_EQ(host.Ask("FLSS;RUN.BMP;"), "OK");
    EXPECT_EQ(host.Ask("CMODE;S;"), "STOP");
    EXPECT_EQ(host.Ask("FLSS;STOP.BMP;"), "OK");

    // The current sample against the analytic beam of its demo frame.
    const int frame = FrameOf(host.Ask("ARCRV?"));
    ASSERT_GE(frame, 0);
    const Expected& e = frames_[size_t(frame)];
    const std::vector<double> widths = Numbers(host.Ask("ARDWV?"));
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_NEAR(widths[0], e.WidthMajor, e.WidthMajor * 0.01);
    EXPECT_NEAR(widths[1], e.WidthMinor, e.WidthMinor * 0.01);
    EXPECT_NEAR(std::stod(host.Ask("ARDDV?")), e.Diameter, e.Diameter * 0.01);
    EXPECT_NEAR(std::stod(host.Ask("ARADV?")), e.EnclosedDiameter, e.EnclosedDiameter * 0.01);
    const std::vector<double> fit = Numbers(host.Ask("ARGDV?"));
    ASSERT_EQ(fit.size(), 2u);
    EXPECT_NEAR(fit[0], e.FitHorizontal, e.FitHorizontal * 0.01);
    EXPECT_NEAR(fit[1], e.FitVertical, e.FitVertical * 0.01);
    // The default limits: the peak lies inside its window.
    EXPECT_EQ(host.Ask("PFPRO?"), "ON");
    EXPECT_EQ(host.Ask("PFPRV?"), "PASS");

    // The window while running and after Stop: the beam under its
    // crosshair, a line across the image pane each way, and both profiles.
    for (const char* name : {"RUN.BMP", "STOP.BMP"}) {
        const Picture picture = ReadBmp(ReadFile(DataFolder() + "Remote/" + name));
        ASSERT_GT(picture.Width, 0) << name;
        const Overlays o = FindOverlays(picture);
        EXPECT_GT(o.CrosshairRow, picture.Width / 4) << name;
        EXPECT_GT(o.CrosshairColumn, picture.Height / 4) << name;
        EXPECT_GT(o.ProfilePixels, 200) << name;
    }
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/STOP.BMP", std::string(out) + "/demo_overlays_after_stop.bmp",
                      fs::copy_options::overwrite_existing);
    host.Send("QUIT;");
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

// The operator at the keyboard of the real program: F1 opens the help
// contents; Setup > Remote Mode opens the Communication Settings with the
// link off and with it on, while the other menus refuse; F12 runs and stops;
// File > Export Results writes the results where the save dialog says; a
// dialog's Help button opens its page; Setup > Scale Factor set to 1.5 holds
// through a Run and a restart, where the diameters come out 1.5 times larger.
TEST_F(CaptureRemoteTest, TheKeyboardReachesHelpRemoteModeExportAndTheScaleFactor) {
    XDisplay x;
    ASSERT_TRUE(x.Open());
    const char* out = std::getenv("KS_TEST_OUTPUT");
    auto picture = [&](unsigned long window, const std::string& name) {
        if (out && window) EXPECT_TRUE(x.SaveWindowPicture(window, std::string(out) + "/" + name + ".png"));
    };
    // Opens a window with the keys and closes it as the close box would.
    auto opens = [&](unsigned long main, std::vector<std::pair<std::string, std::string>> keys,
                     const std::string& title, const std::string& pictureName = "") {
        x.Focus(main);
        for (const auto& [key, modifier] : keys) x.PressKey(key, modifier);
        const unsigned long w = x.WaitForWindow(title, 10);
        // Mapped is not yet painted.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (!pictureName.empty()) picture(w, pictureName);
        if (w) x.RequestClose(w);
        return w != 0;
    };
    const std::string caption = "Kestrova-USB 4. 8. 3 ";

    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    const unsigned long main = x.WaitForWindow(caption, 10);
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(opens(main, {{"F1", ""}}, "Kestrova-USB Help - Contents", "help_contents"));
    EXPECT_TRUE(opens(main, {{"h", "Alt"}, {"k", ""}}, "Kestrova-USB Help - Keyboard Shortcuts"));
    EXPECT_TRUE(opens(main, {{"s", "Alt"}, {"e", ""}}, "Communication Settings", "remote_settings_link_off"));

    // A run of a few frames, then the results exported.
    x.Focus(main);
    x.PressKey("F12");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    x.PressKey("F12");
    x.Focus(main);
    x.PressKey("f", "Alt");
    x.PressKey("r");
    const unsigned long save = x.WaitForWindow("Export analysis results", 10);
    ASSERT_NE(save, 0u);
    // The dialog opens on the data folder; the name alone will do. The
    // name box's completion may take the first Return.
    const std::string results = DataFolder() + "results.txt";
    x.Focus(save);
    x.Type("results");
    for (int i = 0; i < 100 && !fs::exists(results); ++i) {
        if (i % 20 == 0 && !x.FindWindows("Export analysis results").empty()) {
            x.Focus(save);
            x.PressKey("Return");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string text = ReadFile(results);
    EXPECT_NE(text.find("Sample"), std::string::npos) << text.substr(0, 200);
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 3) << "a header and the samples of the run";

    // The scale factor's dialog: its Help button opens its page; then 1.5.
    x.Focus(main);
    x.PressKey("s", "Alt");
    x.PressKey("s");
    unsigned long dialog = x.WaitForWindow("Scale Factor", 10);
    ASSERT_NE(dialog, 0u);
    x.Focus(dialog);
    for (int i = 0; i < 3; ++i) x.PressKey("Tab");
    x.PressKey("space");
    const unsigned long page = x.WaitForWindow("Kestrova-USB Help - Scale Factor and Focal Length", 10);
    EXPECT_NE(page, 0u) << "the Help button opens the dialog's page";
    if (page) x.RequestClose(page);
    for (int i = 0; i < 40 && !x.FindWindows("Kestrova-USB Help - Scale Factor and Focal Length").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    x.Focus(dialog);
    x.PressKey("Escape");
    for (int i = 0; i < 40 && !x.FindWindows("Scale Factor").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    x.Focus(main);
    x.PressKey("s", "Alt");
    x.PressKey("s");
    dialog = x.WaitForWindow("Scale Factor", 10);
    ASSERT_NE(dialog, 0u);
    x.Focus(dialog);
    x.PressKey("a", "Control");
    x.Type("1.5");
    x.PressKey("Return");
    for (int i = 0; i < 40 && !x.FindWindows("Scale Factor").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(x.FindWindows("Scale Factor").empty());
    // A run keeps it.
    x.Focus(main);
    x.PressKey("F12");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x.PressKey("F12");
    x.RequestClose(main);
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    EXPECT_NE(ReadFile(DataFolder() + "ovtwin.ini").find("ScaleFactor=1.5"), std::string::npos);

    // The restart, with the link on: the diameters measure the beam through
    // the optics' magnification.
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary)
        << "TCP/IP\r\n" << port << "\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\nTerminalMode\r\n";
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace2.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    const unsigned long again = x.WaitForWindow(caption, 10);
    ASSERT_NE(again, 0u);
    Host host;
    ASSERT_TRUE(host.Connect(port));
    EXPECT_EQ(host.Ask("ARDDO;ON;"), "ON");
    ASSERT_GE(RunFor(host, 3), 3);
    const double diameter = std::stod(host.Ask("ARDDV?"));
    const double expected = 1.5 * frames_[0].Diameter;
    EXPECT_NEAR(diameter, expected, expected * 0.01);
    // With the link in control the menus refuse, except Remote Mode.
    EXPECT_TRUE(opens(again, {{"s", "Alt"}, {"e", ""}}, "Communication Settings", "remote_settings_link_on"));
    EXPECT_TRUE(opens(again, {{"a", "Alt"}, {"u", ""}}, "Kestrova-USB", "analysis_refused_remote"));
    host.Send("QUIT;");
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

}  // namespace
}  // namespace e2e
