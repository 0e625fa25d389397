// The program's own remote link over the platform layers: started by the
// main window's load, polled by the event pump, shown on the main window and
// the status bar, read by the control loop's indicator, ending the program
// through Exit. A loopback client and a pseudo-terminal play the host.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KSGUI/core/TestFiles.h"
#include "analysis/StatusBar.h"
#include "core/EventPump.h"
#include "core/Neighbours.h"
#include "core/TestInfo.h"
#include "mainwin/MainWindow.h"
#include "program/BrixelMain.h"
#include "program/Zerude.h"
#include "remote/Program.h"

namespace {

// Pumps until the host has read `want` bytes or the time passed.
std::string PumpAndRead(int fd, size_t want, std::chrono::milliseconds time = std::chrono::seconds(2)) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + time;
    while (out.size() < want && std::chrono::steady_clock::now() < end) {
        // The program's side of the link moves only while events are pumped, on this same thread,
        // so a blocking read here would wait for a reply that nothing could produce.
        EventPump::Pump();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            char buf[512];
            ssize_t r = ::read(fd, buf, sizeof buf);
            // Zero means the other side has closed. The loop then ends early, so a closed
            // connection shows up as a short or empty result.
            if (r <= 0) break;
            out.append(buf, size_t(r));
        }
    }
    return out;
}

// Runs the real program link on a temporary data folder. The program and window state is global,
// so it is reset around each test.
class ProgramLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        Brixel::ResetProgramState();
        Brixel::gsDataFolder = dir.path().string() + "/";
        Brixel::gsEnvIniPath = dir / "ovtwenv.ini";
        // The TIWS? command in the TCP test answers with this name.
        testfiles::Put(Brixel::gsEnvIniPath, "[OVTWIN]\r\nWorkStation=BENCH 7\r\n");
    }
    void TearDown() override {
        Brixel::ResetProgramState();
        MainWindow::State().Reset();
    }
    testfiles::TempDir dir;
};

TEST_F(ProgramLinkTest, AStoredTcpLinkListensOnLoopbackAndAnswersThroughTheEventPump) {
    testfiles::Put(dir / "REMOTE.INI",
                   "TCP/IP\r\n0\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\nTerminalMode\r\n");
    Zerude::LoadWorkStation();
    MainWindow::Load();
    EXPECT_TRUE(Remote::InRemoteMode());
    EXPECT_TRUE(MainWindow::State().Button("Remote").Pressed);
    EXPECT_TRUE(StatusBar::Bar().Get(2).Visible);
    EXPECT_EQ(StatusBar::Bar().Get(2).Text, "Remote Mode");
    Remote::TcpControl& socket = Remote::LinkWindow().link.tcpServer;
    ASSERT_EQ(socket.State(), tcp::Listening);
    EXPECT_EQ(socket.LocalIP(), "127.0.0.1");
    EXPECT_TRUE(Neighbours().InRemoteMode());
    EXPECT_TRUE(Neighbours().UsingTcpIp());
    EXPECT_EQ(Neighbours().TcpServerState(), tcp::Listening);

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The settings file stores port 0, for which the system picks a free port, so the number has
    // to be read back from the socket.
    a.sin_port = htons(uint16_t(socket.BoundPort()));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // This succeeds before any pumping, because the system completes the handshake for a listening
    // socket by itself.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string ask = "*IDN?\r\nTIWS?\r\n";
    // Both commands travel in one send, so the test also covers splitting them and keeping their
    // order.
    ASSERT_EQ(::send(fd, ask.data(), ask.size(), 0), ssize_t(ask.size()));
    // Before the control loop runs the commands wait in the queue, in order.
    EXPECT_EQ(PumpAndRead(fd, 1, std::chrono::milliseconds(300)), "");
    EXPECT_EQ(Remote::LinkWindow().queue.slot(0).text, "*IDN?");
    EXPECT_EQ(Remote::LinkWindow().queue.slot(1).text, "TIWS?");
    // Lets the held commands run; their replies arrive during the pumping below.
    Remote::ReleaseHeldCommands();
    std::string expected = "Kestrova-USB 32-bit 4.8.3\r\nBENCH 7\r\n";
    EXPECT_EQ(PumpAndRead(fd, expected.size()), expected);
    EXPECT_TRUE(Remote::LinkWindow().queue.slot(0).text.empty());
    EXPECT_EQ(Neighbours().TcpServerState(), tcp::Connected);

    ASSERT_EQ(::send(fd, "QUIT;\n", 6, 0), 6);
    EXPECT_EQ(PumpAndRead(fd, 1), "");  // closed without a reply
    // QUIT does not end the process here: it sets the capture state to Exit, while the link goes
    // back to listening.
    EXPECT_EQ(Capture::gnCaptureState, Capture::Exit);
    EXPECT_EQ(socket.State(), tcp::Listening);
    ::close(fd);
}

TEST_F(ProgramLinkTest, AStoredSerialLinkOpensTheDeviceTheEnvironmentFileNames) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    // A pseudo-terminal's slave side can be opened only after grantpt and unlockpt, so both come
    // before the program loads.
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a pointer to a static buffer, so the name is copied into a string.
    std::string slave = ::ptsname(master);
    // Replaces the file written by SetUp and maps COM4, the port named in REMOTE.INI, to the slave
    // device.
    testfiles::Put(Brixel::gsEnvIniPath, "[Remote]\r\nCOM4=" + slave + "\r\n");
    testfiles::Put(dir / "REMOTE.INI",
                   "COM4\r\n1024\r\n19200,n,8,1\r\n19200\r\nn\r\n8\r\n1\r\nDisable\r\nNonTerminalModeKeyword\r\n");
    MainWindow::Load();
    EXPECT_TRUE(Remote::InRemoteMode());
    EXPECT_FALSE(Neighbours().UsingTcpIp());
    EXPECT_EQ(Remote::LinkWindow().link.tcpServer.State(), tcp::Closed);
    Remote::ReleaseHeldCommands();
    ASSERT_EQ(::write(master, "*idn?\r", 6), 6);
    // The last line of REMOTE.INI is not TerminalMode, so the reply comes framed in STX and ETX
    // instead of ending in CR LF.
    std::string expected = "\x02Kestrova-USB 32-bit 4.8.3\x03";
    EXPECT_EQ(PumpAndRead(master, expected.size()), expected);
    // The link's end closes the device.
    Remote::ResetProgramLink();
    pollfd p{master, POLLIN, 0};
    // poll reports POLLHUP without being asked for it; on the master side it means that no
    // descriptor of the slave is open any more.
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    ::close(master);
}

}  // namespace
