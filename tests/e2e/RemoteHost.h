// What the end-to-end suites that drive the program over its remote link
// share: a host on the loopback interface, a free port for it, the numbers
// of a reply, and the analytic figures of the demo frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"

namespace e2e {

// The demo camera's pixels, micrometres.
constexpr double kPitch = 6.7;

// A host on the loopback interface in terminal framing: one line out, one
// reply line back.
class Host {
public:
    bool Connect(int port, double seconds = 10);
    ~Host();
    // The reply without its CR LF; "<no reply>" when none came in time.
    std::string Ask(const std::string& line, double seconds = 10);
    // The reply lines up to and with the line `last` ("#EOF" closes the
    // calculation streams); what came in time when it did not come.
    std::vector<std::string> AskLines(const std::string& line, const std::string& last, double seconds = 10);
    // Sends a line without waiting for a reply; false when it was not sent.
    bool Send(const std::string& line);
    // The next reply line, without sending.
    std::string Reply(double seconds = 10);
    // True when the program closed the connection within the time.
    bool Closed(double seconds = 10);

private:
    template <class Done>
    void Fill(Done done, double seconds);
    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

// A test with the real program in Demo: a temporary data home with the
// program's data folder, and REMOTE.INI for a TCP link on a free loopback
// port, on at start. The program is killed and the folder removed after.
class DemoProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string DataFolder() const { return home_.DataFolder(); }
    static std::string ReadFile(const std::string& path);
    // Starts the program, waits for its control loop and connects the host.
    void Start(Host& host);
    // QUIT: the program closes the link and ends with 0.
    void Quit(Host& host);

    DataHome home_;
    const std::string root_ = home_.Root();
    int port_ = 0;
    std::unique_ptr<ProgramProcess> program_;
};

int FreeLoopbackPort();
// The numbers in a text, in order.
std::vector<double> Numbers(const std::string& text);
// The REMOTE.INI of a TCP link on the port, switched on at start.
std::string RemoteIniForTcp(int port);
// Runs until at least `samples` are stored, then stops; the samples stored.
int16_t RunUntilStored(Host& host, int samples);
// The same, with the moment each count from 1 to `samples` was first seen
// stored (fewer when the run did not store them in time).
std::vector<std::chrono::steady_clock::time_point> RunTimingSamples(Host& host, int samples);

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
    double EnclosedDiameter = 0;                // the circle about the centroid holding 86.5 % of the power
    double FitHorizontal = 0, FitVertical = 0;  // 1/e^2 diameters of the profiles through the centre
};

Expected Analytic(double cx, double cy, double background);
// The current sample's centroid (ARCRV?), second-moment widths (ARDWV?) and
// diameter (ARDDV?) each within 1 % of the expected figures.
void ExpectCentroidWidthsAndDiameter(Host& host, const Expected& e);
// The figures of every demo frame, from the answers file beside the frames.
std::vector<Expected> DemoFrameFigures();
// The demo frame whose centroid a reply shows; -1 for none within 1 %.
int FrameOfCentroid(const std::vector<Expected>& frames, const std::string& centroidReply);

}  // namespace e2e
