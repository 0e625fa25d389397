/*
 * Plays the far side of the program's remote link and works out what the demo frames should
 * measure. DemoProgramTest writes REMOTE.INI for a free port, starts the program, waits for its
 * control loop and connects a Host. Host gathers incoming bytes in `buffer_` and cuts replies off
 * its front line by line, so whatever follows one reply waits for the next call. The analytic part
 * turns each line of the answers file into expected figures, which tests compare with the numbers
 * in the replies.
 */
#include "e2e/RemoteHost.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <thread>

namespace e2e {

using Clock = std::chrono::steady_clock;

bool Host::Connect(int port, double seconds) {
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
        // Back to -1, so the destructor does not close the same descriptor again when the time
        // runs out.
        fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

Host::~Host() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Host::Ask(const std::string& line, double seconds) {
    if (!Send(line)) return "<not sent>";
    return Reply(seconds);
}

std::string Host::Reply(double seconds) {
    // Returns without reading when a whole line is already buffered. After a time-out a partial
    // line stays in the buffer, and a later call can complete it.
    Fill([&] { return buffer_.find("\r\n") != std::string::npos; }, seconds);
    const size_t end = buffer_.find("\r\n");
    if (end == std::string::npos) return "<no reply>";
    std::string reply = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return reply;
}

std::vector<std::string> Host::AskLines(const std::string& line, const std::string& last, double seconds) {
    std::vector<std::string> lines;
    if (!Send(line)) return lines;
    const std::string closing = "\r\n" + last + "\r\n";
    // `last` may stand at the very front of the buffer or after other lines. The CR LF before it
    // in `closing` keeps a line that only ends in it, such as "x#EOF", from ending the wait.
    Fill([&] { return buffer_.rfind(last + "\r\n", 0) == 0 || buffer_.find(closing) != std::string::npos; },
         seconds);
    for (size_t end; (end = buffer_.find("\r\n")) != std::string::npos;) {
        lines.push_back(buffer_.substr(0, end));
        buffer_.erase(0, end + 2);
        // Lines behind `last` stay buffered for the next call.
        if (lines.back() == last) break;
    }
    return lines;
}

bool Host::Send(const std::string& line) {
    const std::string bytes = line + "\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test process.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool Host::Closed(double seconds) {
    // The condition never holds, so Fill reads on until the connection ends or the time is up.
    // Bytes that come before the end still go into `buffer_`.
    Fill([] { return false; }, seconds);
    return eof_;
}

// The one place that reads the socket. `eof_` stays set once the stream has ended, so later calls
// return at once and leave only the buffered bytes to serve.
template <class Done>
void Host::Fill(Done done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && !eof_ && Clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        // The short poll lets the loop look at the clock every 20 ms even when nothing arrives.
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        // Zero bytes mean the peer closed; an error other than EAGAIN or EINTR counts as the end
        // too.
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r > 0)
            buffer_.append(buf, size_t(r));
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
            eof_ = true;
    }
}

std::vector<Clock::time_point> RunTimingSamples(Host& host, int samples) {
    EXPECT_EQ(host.Ask("CMODE;R;"), "RUN");
    EXPECT_EQ(host.Ask("CMODE?"), "RUN");
    const auto end = Clock::now() + std::chrono::seconds(30);
    std::vector<Clock::time_point> seen;
    while (int(seen.size()) < samples && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The cap keeps a run past the goal from adding entries. If the count goes from 3 to 6
        // between two looks, samples 4, 5 and 6 get practically the same moment. "<no reply>"
        // reads as 0 and adds none.
        const int stored = std::min(std::atoi(host.Ask("SAMPLE?").c_str()), samples);
        while (int(seen.size()) < stored) seen.push_back(Clock::now());
    }
    EXPECT_EQ(host.Ask("CMODE;S;"), "STOP");
    EXPECT_EQ(host.Ask("CMODE?"), "STOP");
    EXPECT_GE(int(seen.size()), samples) << "the capture stored too few samples in time";
    return seen;
}

int16_t RunUntilStored(Host& host, int samples) {
    RunTimingSamples(host, samples);
    // Asked again after the stop, because more samples may have been stored before the run ended.
    return int16_t(std::atoi(host.Ask("SAMPLE?").c_str()));
}

namespace {
constexpr double kStartSeconds = 30;
}  // namespace

void DemoProgramTest::SetUp() {
    ASSERT_FALSE(root_.empty()) << "no temporary data home";
    port_ = FreeLoopbackPort();
    // The unnamed stream closes at the end of this statement, so the file is complete before Start
    // launches the program.
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port_);
}

void DemoProgramTest::TearDown() {
    if (program_ && program_->Running()) program_->Kill();
}

std::string DemoProgramTest::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void DemoProgramTest::Start(Host& host) {
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    // A failed ASSERT leaves only this function, not the test that called it; the host is then
    // left unconnected.
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    ASSERT_TRUE(host.Connect(port_));
}

void DemoProgramTest::Quit(Host& host) {
    EXPECT_TRUE(host.Send("QUIT;"));
    // Reads until the link ends, so the exit code is asked for only after the program had its time
    // to close the connection.
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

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
        // A minus counts only right before a digit: "1.5,-2" gives 1.5 and -2. Digits within words
        // count as well, so "X2" gives 2, and an exponent is not read as one: "1e5" gives 1 and 5.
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

std::string RemoteIniForTcp(int port) {
    return "TCP/IP\r\n" + std::to_string(port) + "\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\nTerminalMode\r\n";
}

// The diameter of the circle about the centre of a Gaussian with inverse
// covariance (qxx, qxy, qyy) and sigmas s1, s2 that holds `fraction` of its
// power: the power inside radius R is the mean over the directions of
// (1 - exp(-R^2 q / 2)) / q, divided by s1 s2, with q the inverse covariance
// along the direction.
double EnclosedDiameter(double qxx, double qxy, double qyy, double s1, double s2, double fraction) {
    // The mean is taken over 3600 equal steps of the full turn. For a round beam of sigma s, q is
    // 1/s^2 in each direction and the result comes down to 1 - exp(-r^2 / (2 s^2)).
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
    // The power inside grows with the radius, so halving the interval finds it. Sigmas of 70 and
    // 52 start it at 0 to 700 pixels, and 60 halvings bring that down to the precision of a
    // double.
    double lo = 0, hi = 10 * std::max(s1, s2);
    for (int i = 0; i < 60; ++i) (inside((lo + hi) / 2) < fraction ? lo : hi) = (lo + hi) / 2;
    // Twice the midpoint of the interval, which makes a diameter of the radius.
    return lo + hi;
}

void ExpectCentroidWidthsAndDiameter(Host& host, const Expected& e) {
    const std::vector<double> centroid = Numbers(host.Ask("ARCRV?"));
    // ASSERT, as the elements are indexed below; a reply without numbers ends the check here.
    ASSERT_EQ(centroid.size(), 3u);
    EXPECT_NEAR(centroid[0], e.CentroidX, e.CentroidX * 0.01);
    EXPECT_NEAR(centroid[1], e.CentroidY, e.CentroidY * 0.01);
    const std::vector<double> widths = Numbers(host.Ask("ARDWV?"));
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_NEAR(widths[0], e.WidthMajor, e.WidthMajor * 0.01);
    EXPECT_NEAR(widths[1], e.WidthMinor, e.WidthMinor * 0.01);
    EXPECT_NEAR(std::stod(host.Ask("ARDDV?")), e.Diameter, e.Diameter * 0.01);
}

Expected Analytic(double cx, double cy, double background) {
    constexpr double W = 1280, H = 1024, kSigma1 = 70, kSigma2 = 52, kAngle = 25, kPeak = 52000;
    const double a = kSigma1 * kSigma1, b = kSigma2 * kSigma2;
    const double c = std::cos(kAngle * std::numbers::pi / 180), s = std::sin(kAngle * std::numbers::pi / 180);
    // The generator turns the beam counter-clockwise with y growing downwards.
    const double bxx = a * c * c + b * s * s, byy = a * s * s + b * c * c, bxy = -(a - b) * c * s;
    const double beam = 2 * std::numbers::pi * kSigma1 * kSigma2 * kPeak;
    const double flat = background * W * H;
    // Pixel centres run from 0 to W - 1, so the flat part is centred at 639.5 and 511.5, and its
    // variance along x is (W^2 - 1) / 12.
    const double fx = (W - 1) / 2, fy = (H - 1) / 2;
    const double total = beam + flat;
    const double mx = (beam * cx + flat * fx) / total, my = (beam * cy + flat * fy) / total;
    // Each part brings its own variance plus the square of its distance from the common centroid,
    // weighted by its power. With a background of 0 only the beam's terms remain.
    const double sxx = (beam * (bxx + (cx - mx) * (cx - mx)) + flat * ((W * W - 1) / 12 + (fx - mx) * (fx - mx))) / total;
    const double syy = (beam * (byy + (cy - my) * (cy - my)) + flat * ((H * H - 1) / 12 + (fy - my) * (fy - my))) / total;
    const double sxy = (beam * (bxy + (cx - mx) * (cy - my)) + flat * (fx - mx) * (fy - my)) / total;
    // The difference of the two principal variances, which are therefore (sxx + syy + g) / 2 and
    // (sxx + syy - g) / 2.
    const double g = std::sqrt((sxx - syy) * (sxx - syy) + 4 * sxy * sxy);
    const double mm = kPitch / 1000;
    Expected e;
    e.CentroidX = mx * mm;
    e.CentroidY = my * mm;
    // Widths are four sigmas: without background 4 * 70 * 0.0067 = 1.876 mm here and 4 * 52 *
    // 0.0067 = 1.394 mm for the minor axis.
    e.WidthMajor = 4 * std::sqrt((sxx + syy + g) / 2) * mm;
    e.WidthMinor = 4 * std::sqrt((sxx + syy - g) / 2) * mm;
    e.Diameter = 2 * std::sqrt(2.0) * std::sqrt(sxx + syy) * mm;
    // The clip level: the peak pixel less 86.5 % of it; the flat level lies
    // far below it, so the pixels above it are the beam's inside an ellipse.
    const double peak = kPeak + background;
    // Without background the cut is trunc(44980.5) = 44980, which leaves a level of 7020.
    const double level = peak - std::trunc(peak * 0.865 + 0.5);
    // The beam falls to the level on an ellipse with half axes kSigma1 and kSigma2 times sqrt(q);
    // a level of 7020 gives q of about 4.005. ClipDiameter is the diameter of the circle of the
    // same area.
    const double q = 2 * std::log(kPeak / (level - background));
    e.ClipDiameter = 2 * std::sqrt(kSigma1 * kSigma2 * q) * mm;
    const double det = bxx * byy - bxy * bxy;
    // Inverting a 2 x 2 matrix swaps the diagonal, hence byy in the place of xx and the minus
    // before bxy.
    e.EnclosedDiameter = EnclosedDiameter(byy / det, -bxy / det, bxx / det, kSigma1, kSigma2, 0.865) * mm;
    // Along a line through the centre the beam falls off with the inverse
    // covariance's element of that direction.
    e.FitHorizontal = 4 * std::sqrt(det / byy) * mm;
    e.FitVertical = 4 * std::sqrt(det / bxx) * mm;
    return e;
}

std::vector<Expected> DemoFrameFigures() {
    std::vector<Expected> frames;
    std::ifstream answers(std::string(std::getenv("KS_BIN_DIR")) + "/ksdemo.frames.answers");
    for (std::string line; std::getline(answers, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        int index;
        double cx, cy, background;
        in >> index >> cx >> cy >> background;
        // A frame's place in the result is the order of its line in the file; the index read above
        // is not used for it.
        frames.push_back(Analytic(cx, cy, background));
    }
    return frames;
}

int FrameOfCentroid(const std::vector<Expected>& frames, const std::string& centroidReply) {
    const std::vector<double> v = Numbers(centroidReply);
    // A centroid reply holds three numbers, of which the first two are compared. "<no reply>"
    // holds none and gives -1. If two frames lie within the tolerance, the first one is returned.
    if (v.size() != 3) return -1;
    for (size_t i = 0; i < frames.size(); ++i)
        if (std::fabs(v[0] - frames[i].CentroidX) <= frames[i].CentroidX * 0.01 &&
            std::fabs(v[1] - frames[i].CentroidY) <= frames[i].CentroidY * 0.01)
            return int(i);
    return -1;
}

}  // namespace e2e
