// The real program driven over its remote link: a TCP client on the
// loopback interface, and a pseudo-terminal pair standing in for the serial
// line. Every wait is bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kLoopEntered = "Entering>>>>>>Control Loop!";
constexpr double kStartSeconds = 30;
const std::string kIdn = "Kestrova-USB 32-bit 4.8.3";
constexpr char STX = 2, ETX = 3;

std::string Header(size_t n) {
    return {char((n >> 24) & 0x7F), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}
std::string Framed(const std::string& text) { return Header(text.size()) + text; }

// A file descriptor read with a deadline.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    // Reads until `want` bytes are buffered or the time is up; takes them.
    std::string Take(size_t want, double seconds = 5) {
        Fill([&] { return buffer_.size() >= want; }, seconds);
        size_t n = std::min(want, buffer_.size());
        std::string out = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return out;
    }
    // Reads up to and including the first `end`.
    std::string TakeThrough(const std::string& end, double seconds = 5) {
        Fill([&] { return buffer_.find(end) != std::string::npos; }, seconds);
        size_t p = buffer_.find(end);
        if (p == std::string::npos) return std::exchange(buffer_, {});
        std::string out = buffer_.substr(0, p + end.size());
        buffer_.erase(0, p + end.size());
        return out;
    }
    // One non-terminal TCP reply: its header and text.
    std::string TakeMessage(double seconds = 5) {
        std::string h = Take(4, seconds);
        if (h.size() < 4) return "<no header>";
        size_t n = (size_t(uint8_t(h[0]) & 0x7F) << 24) | (size_t(uint8_t(h[1])) << 16) |
                   (size_t(uint8_t(h[2])) << 8) | size_t(uint8_t(h[3]));
        return Take(n, seconds);
    }
    // True when the other side closed within the time.
    bool Closed(double seconds = 5) {
        Fill([&] { return eof_; }, seconds);
        return eof_;
    }
    std::string Pending() const { return buffer_; }

private:
    template <class Done>
    void Fill(Done done, double seconds) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && !eof_ && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t r = ::read(fd_, buf, sizeof buf);
            if (r > 0)
                buffer_.append(buf, size_t(r));
            else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                eof_ = true;
        }
    }
    int fd_;
    std::string buffer_;
    bool eof_ = false;
};

class TcpHost {
public:
    // Connects to the program's port, trying for a while.
    bool Connect(int port, double seconds = 10) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                int one = 1;
                ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                reader_ = std::make_unique<Reader>(fd_);
                return true;
            }
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~TcpHost() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // A terminal line: sends it with CR LF and returns the reply line.
    std::string Ask(const std::string& line) {
        Send(line + "\r\n");
        return reader_->TakeThrough("\r\n");
    }
    Reader& In() { return *reader_; }

private:
    int fd_ = -1;
    std::unique_ptr<Reader> reader_;
};

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string RemoteIni(const std::string& port, int tcpPort, const std::string& framing) {
    return port + "\r\n" + std::to_string(tcpPort) + "\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\n" + framing +
           "\r\n";
}

class RemoteProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ks-remote-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        bin_ = std::string(std::getenv("KS_BIN_DIR")) + "/";
        fs::create_directories(DataFolder());
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(DataFolder() + name, std::ios::binary) << text;
    }
    std::string ProgramFile(const std::string& name) {
        std::ifstream in(bin_ + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Start() {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        ASSERT_TRUE(program_->WaitForTrace(kLoopEntered, kStartSeconds));
    }
    // The program ends through power-down with exit status 0.
    void ExpectCleanEnd() {
        EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
        auto trace = program_->Trace();
        auto at = [&](const std::string& l) { return std::find(trace.begin(), trace.end(), l) - trace.begin(); };
        EXPECT_LT(at("Starting PowerDown()."), at("Ending PowerDown()."));
        EXPECT_LT(at("Ending PowerDown()."), at("Exiting main()"));
        EXPECT_LT(at("Exiting main()"), long(trace.size()));
    }

    std::string root_;
    std::string bin_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(RemoteProgramTest, TerminalTcpSessionFromIdentificationToQuit) {
    int port = FreeLoopbackPort();
    Write("REMOTE.INI", RemoteIni("TCP/IP", port, "TerminalMode"));
    Start();
    ASSERT_TRUE(program_->WaitForTrace("TCP Listening", 5));
    TcpHost host;
    ASSERT_TRUE(host.Connect(port));

    EXPECT_EQ(host.Ask("REPEAT;LAST;"), "ERROR 017\r\n");
    EXPECT_EQ(host.Ask("*IDN?"), kIdn + "\r\n");
    EXPECT_EQ(host.Ask("*idn?"), kIdn + "\r\n");
    EXPECT_EQ(host.Ask("XYZ?"), "ERROR 011\r\n");
    EXPECT_EQ(host.Ask("A"), "ERROR 011\r\n");
    EXPECT_EQ(host.Ask("REPEAT;LAST;"), "ERROR 011\r\n");
    EXPECT_EQ(host.Ask("TITL;HELLO;"), "HELLO\r\n");
    EXPECT_EQ(host.Ask("TITL?"), "HELLO\r\n");
    // Two queries on one line answer in order.
    host.Send("TITL?*IDN?\r\n");
    EXPECT_EQ(host.In().TakeThrough("\r\n"), "HELLO\r\n");
    EXPECT_EQ(host.In().TakeThrough("\r\n"), kIdn + "\r\n");
    // A word of the exit command inside a text ends nothing.
    EXPECT_EQ(host.Ask("TICM;SAY EXIT;"), "SAY EXIT\r\n");
    EXPECT_EQ(host.Ask("TICM?"), "SAY EXIT\r\n");

    // The error table: 36 lines.
    host.Send("HELP;ERROR;\r\n");
    std::vector<std::string> errors;
    for (int i = 0; i < 36; ++i) errors.push_back(host.In().TakeThrough("\r\n"));
    EXPECT_EQ(errors.front(), "ERROR 001 means New Sample is greater than Current Sample.\r\n");
    EXPECT_EQ(errors[8], std::string(28, ' ') + "-  Will save as uncompressed.\r\n");
    EXPECT_EQ(errors.back(), "ERROR 038 means unable to set Fluence Value.\r\n");
    // The command list: 130 lines, the first after an empty line.
    host.Send("HELP;ALL;\r\n");
    EXPECT_EQ(host.In().TakeThrough("\r\n"), "\r\n");
    EXPECT_EQ(host.In().TakeThrough("\r\n"), "HELP;ALL; Display all the commands: \r\n");
    std::string last;
    for (int i = 1; i < 130; ++i) last = host.In().TakeThrough("\r\n");
    EXPECT_EQ(last, "CLIB clears the GUI image buffer.\r\n");
    // One command's help, and nothing after it.
    host.Send("HELP;FLSI;\r\n");
    EXPECT_EQ(host.In().TakeThrough("\r\n"),
              "FLSI;images; File Select Images saves the listed images.  This command is a response to FLEI and "
              "FLST. \r\n");
    EXPECT_EQ(host.In().TakeThrough("\r\n").rfind("Example: type FLSI;12,24,48;", 0), 0u);
    EXPECT_EQ(host.In().TakeThrough("\r\n"), "Example: type FLSI;ALL; to save all the images.\r\n");
    EXPECT_EQ(host.Ask("HELP;FLII;"), "ERROR 002\r\n");
    EXPECT_EQ(host.In().Pending(), "");

    host.Send("QUIT;\r\n");
    EXPECT_TRUE(host.In().Closed());
    ExpectCleanEnd();
}

TEST_F(RemoteProgramTest, NonTerminalTcpFramingItsDetectionAndTrm) {
    int port = FreeLoopbackPort();
    Write("REMOTE.INI", RemoteIni("TCP/IP", port, "NonTerminalModeKeyword"));
    Start();
    ASSERT_TRUE(program_->WaitForTrace("TCP Listening", 5));
    {
        TcpHost host;
        ASSERT_TRUE(host.Connect(port));
        host.Send(Framed("*idn?"));
        EXPECT_EQ(host.In().Take(4), Header(kIdn.size()));
        EXPECT_EQ(host.In().Take(kIdn.size()), kIdn);
        host.Send(std::string("\x80\0\0\x05", 4) + "TITL?");
        EXPECT_EQ(host.In().TakeMessage(), "NONE");
        // TRM;ON; answers already with CR LF, TRM;OFF; already with its header.
        host.Send(Framed("TRM;ON;"));
        EXPECT_EQ(host.In().TakeThrough("\r\n"), "ON\r\n");
        EXPECT_EQ(host.Ask("TRM?"), "ON\r\n");
        host.Send("TRM;OFF;\r\n");
        EXPECT_EQ(host.In().TakeMessage(), "OFF");
        host.Send(Framed("XYZ?"));
        EXPECT_EQ(host.In().TakeMessage(), "ERROR 011");
        // Two queries in one message, and two messages in one packet.
        host.Send(Framed("TITL;HELLO;TITL?") + Framed("*IDN?"));
        EXPECT_EQ(host.In().TakeMessage(), "HELLO");
        EXPECT_EQ(host.In().TakeMessage(), "HELLO");
        EXPECT_EQ(host.In().TakeMessage(), kIdn);
    }
    // A new connection in non-terminal mode whose host speaks text: the
    // first data switches the link to terminal framing.
    {
        TcpHost host;
        ASSERT_TRUE(host.Connect(port));
        EXPECT_EQ(host.Ask("*IDN?"), kIdn + "\r\n");
        EXPECT_EQ(host.Ask("TRM?"), "ON\r\n");
    }
    // A new connection in terminal mode whose host sends a header: the first
    // data switches it back to non-terminal framing.
    {
        TcpHost host;
        ASSERT_TRUE(host.Connect(port));
        host.Send(Framed("TRM?"));
        EXPECT_EQ(host.In().TakeMessage(), "OFF");
        host.Send(Framed("QUIT;"));
        EXPECT_TRUE(host.In().Closed());
    }
    ExpectCleanEnd();
    auto trace = program_->Trace();
    std::ifstream remoteIni(DataFolder() + "REMOTE.INI", std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(remoteIni)), {});
    // The framing the link switched to is not written to the file.
    EXPECT_NE(stored.find("NonTerminalModeKeyword\r\n"), std::string::npos);
}

// One client at a time: a host that connects and falls silent (here with
// half a line) would keep every other host out. The environment file
// shortens the idle limit to one second; a host that asks more often than
// that keeps the link, one that stops asking loses it, and the next host is
// answered once the limit has passed.
TEST_F(RemoteProgramTest, ASilentHostLosesTheLinkAtTheIdleLimitAndTheNextHostIsAnswered) {
    int port = FreeLoopbackPort();
    Write("ovtwenv.ini", ProgramFile("ovtwenv.ini") + "\r\n[Remote]\r\nIdleLimit=1\r\n");
    Write("REMOTE.INI", RemoteIni("TCP/IP", port, "TerminalMode"));
    Start();
    ASSERT_TRUE(program_->WaitForTrace("TCP Listening", 5));
    TcpHost silent;
    ASSERT_TRUE(silent.Connect(port));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(silent.Ask("*IDN?"), kIdn + "\r\n") << "ask " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    silent.Send("TITL;HAL");
    const auto quiet = Clock::now();

    TcpHost next;
    ASSERT_TRUE(next.Connect(port, 15)) << "the link did not open again";
    EXPECT_EQ(next.Ask("*IDN?"), kIdn + "\r\n") << "the half line of the silent host is gone with it";
    EXPECT_LT(Clock::now() - quiet, std::chrono::seconds(8));
    EXPECT_TRUE(silent.In().Closed());
    EXPECT_EQ(next.Ask("TITL?"), "NONE\r\n");
    next.Send("QUIT;\r\n");
    EXPECT_TRUE(next.In().Closed());
    ExpectCleanEnd();
}

TEST_F(RemoteProgramTest, SerialLineOverAPseudoTerminal) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slave = ::ptsname(master);
    // The environment file names the pseudo-terminal as COM1.
    Write("ovtwenv.ini", ProgramFile("ovtwenv.ini") + "\r\n[Remote]\r\nCOM1=" + slave + "\r\n");
    Write("REMOTE.INI", RemoteIni("COM1", 1024, "TerminalMode"));
    Start();
    Reader in(master);
    auto send = [&](const std::string& s) { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); };

    send("REPEAT;LAST;\r");
    EXPECT_EQ(in.TakeThrough("\r\n"), "ERROR 017\r\n");
    send("*idn?\r");
    EXPECT_EQ(in.TakeThrough("\r\n"), kIdn + "\r\n");
    send("A\r");
    EXPECT_EQ(in.TakeThrough("\r\n"), "ERROR 011\r\n");
    send("*IDN?\r");
    EXPECT_EQ(in.TakeThrough("\r\n"), kIdn + "\r\n");
    send("REPEAT;LAST;\r");
    EXPECT_EQ(in.TakeThrough("\r\n"), kIdn + "\r\n");
    send("TITL;HELLO;\r\nTITL?\r\n");
    EXPECT_EQ(in.TakeThrough("\r\n"), "HELLO\r\n");
    EXPECT_EQ(in.TakeThrough("\r\n"), "HELLO\r\n");
    send("TRM;OFF;\r");
    EXPECT_EQ(in.TakeThrough(std::string(1, ETX)), std::string(1, STX) + "OFF" + ETX);
    send("*IDN?\r");
    EXPECT_EQ(in.TakeThrough(std::string(1, ETX)), std::string(1, STX) + kIdn + ETX);
    send("XYZ?\n");
    EXPECT_EQ(in.TakeThrough(std::string(1, ETX)), std::string(1, STX) + "ERROR 011" + ETX);
    send("A\r");
    EXPECT_EQ(in.TakeThrough(std::string(1, ETX)), std::string(1, STX) + "ERROR 011" + ETX);
    // Two queries on one line answer in order, each framed on its own.
    send("TITL?*IDN?\r");
    EXPECT_EQ(in.TakeThrough(std::string(1, ETX)), std::string(1, STX) + "HELLO" + ETX);
    EXPECT_EQ(in.TakeThrough(std::string(1, ETX)), std::string(1, STX) + kIdn + ETX);
    // The error table, each line framed on its own.
    send("HELP;ERROR;\r");
    std::vector<std::string> errors;
    for (int i = 0; i < 36; ++i) errors.push_back(in.TakeThrough(std::string(1, ETX)));
    EXPECT_EQ(errors.front(), std::string(1, STX) + "ERROR 001 means New Sample is greater than Current Sample." + ETX);
    EXPECT_EQ(errors.back(), std::string(1, STX) + "ERROR 038 means unable to set Fluence Value." + ETX);
    send("HELP;REPEAT;\r");
    EXPECT_EQ(in.TakeThrough(std::string(1, ETX)), std::string(1, STX) + "REPEAT;LAST; replays the last command." + ETX);
    send("TRM;ON;\r");
    EXPECT_EQ(in.TakeThrough("\r\n"), "ON\r\n");
    send("QUIT;\r");
    EXPECT_EQ(in.TakeThrough("\r\n"), "\r\n");
    ExpectCleanEnd();
    ::close(master);
}

}  // namespace
}  // namespace e2e
