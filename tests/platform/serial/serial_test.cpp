// The serial layer against a pseudo-terminal pair: the program's side opens
// the slave device as its port, the test holds the master as the host.
#include "serial.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KSGUI/core/TestFiles.h"

namespace {

// Checks settings text and device names on their own, then drives serial::Port over a
// pseudo-terminal. PtyPair holds the master end and the port opens the slave by its path: what
// Send writes arrives in the port's reads, and what the port writes comes out of ReceiveAtLeast.
// The constructor cannot report an error, so a test has to check ok() first. Waiting loops give up
// after one second, so missing bytes fail a comparison and do not hang the run.
class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The slave can be opened only after grantpt and unlockpt. On an early return slave_ stays
        // empty, which is what ok() looks at.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
        if (name) slave_ = name;
    }
    ~PtyPair() { CloseMaster(); }
    bool ok() const { return master_ >= 0 && !slave_.empty(); }
    const std::string& SlavePath() const { return slave_; }
    // The master does not block, so a full buffer shows up as a short or failed write. The
    // assertion leaves only this method, not the calling test.
    void Send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Reads until n bytes came or a second passed.
    std::string ReceiveAtLeast(size_t n) {
        std::string out;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            // Waiting in slices of 20 ms lets the loop look at its deadline again when nothing
            // arrives.
            if (::poll(&p, 1, 20) > 0) {
                char buf[256];
                ssize_t r = ::read(master_, buf, sizeof buf);
                if (r > 0) out.append(buf, size_t(r));
            }
        }
        return out;
    }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        // The reset keeps the destructor from closing the number again after a test has called
        // CloseMaster; by then it could belong to another open file.
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// Reads from the port until n bytes came or a second passed.
std::string ReadAtLeast(serial::Port& port, size_t n) {
    std::string all, chunk;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (all.size() < n && std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(port.Read(chunk), serial::kOk);
        // This counts on Read replacing the chunk's content; if it appended, earlier bytes would
        // be added twice.
        all += chunk;
        if (all.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
}

TEST(SerialSettings, ParsesTheControlsSettingsText) {
    struct Case {
        const char* text;
        bool ok;
        int32_t baud;
        char parity;
        int16_t bits, stops;
    } cases[] = {
        {"9600,n,8,1", true, 9600, 'n', 8, 1},
        {"115200,E,7,2", true, 115200, 'e', 7, 2},
        {" 1200 , o , 7 , 1 ", true, 1200, 'o', 7, 1},
        {"19200,n,8,1", true, 19200, 'n', 8, 1},
        {"9601,n,8,1", false, 0, 0, 0, 0},   // not a line speed
        {"9600,x,8,1", false, 0, 0, 0, 0},   // parity letter
        {"9600,n,9,1", false, 0, 0, 0, 0},   // data bits
        {"9600,n,8,3", false, 0, 0, 0, 0},   // stop bits
        {"9600,n,8", false, 0, 0, 0, 0},     // a field missing
        {"9600,n,8,1,1", false, 0, 0, 0, 0}, // a field too many
        {"", false, 0, 0, 0, 0},
        {"---", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        serial::LineSettings s;
        // No case uses this speed, so finding it after a refused text proves that the parser left
        // the settings alone.
        s.BaudRate = 4242;
        EXPECT_EQ(serial::ParseSettings(c.text, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s.BaudRate, c.baud) << c.text;
            EXPECT_EQ(s.Parity, c.parity) << c.text;
            EXPECT_EQ(s.DataBits, c.bits) << c.text;
            EXPECT_EQ(s.StopBits, c.stops) << c.text;
        } else {
            EXPECT_EQ(s.BaudRate, 4242) << c.text << " must leave the settings alone";
        }
    }
}

TEST(SerialDevice, PortsMapToTheSerialDevicesUnlessTheEnvironmentFileNamesOne) {
    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string env = dir / "ovtwenv.ini";
    EXPECT_EQ(serial::DevicePath(1, ""), "/dev/ttyS0");
    EXPECT_EQ(serial::DevicePath(4, env), "/dev/ttyS3");  // no file at all
    // Ports 1 to 4 map to ttyS0 to ttyS3. Outside that range the path is empty, which Open refuses
    // as no such port.
    EXPECT_EQ(serial::DevicePath(0, env), "");
    EXPECT_EQ(serial::DevicePath(5, env), "");
    // Only COM2 has an entry, so port 2 takes the named device and port 1 keeps its default.
    testfiles::Put(env, "[OVTWIN]\r\nMultipleInstances=off\r\n[Remote]\r\nCOM2=/dev/ttyUSB0\r\n");
    EXPECT_EQ(serial::DevicePath(2, env), "/dev/ttyUSB0");
    EXPECT_EQ(serial::DevicePath(1, env), "/dev/ttyS0");
}

TEST(SerialPort, CarriesBytesBothWaysWithTheLineSettingsApplied) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    serial::Port port;
    serial::LineSettings s;
    ASSERT_TRUE(serial::ParseSettings("2400,e,7,2", s));
    ASSERT_EQ(port.Open(pty.SlavePath(), s), serial::kOk);
    EXPECT_TRUE(port.IsOpen());

    // Line settings belong to the device and not to one descriptor, so a second one sees what the
    // port has set.
    int fd = ::open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    // A pseudo-terminal always keeps 8 data bits without parity; the stop
    // bits and the speed show that the settings reached the line.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B2400));
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));  // raw: no echo, no line editing

    // Raw: CR, LF, NUL and the framing bytes pass untouched.
    std::string in = std::string("*idn?\r\n", 7) + std::string(1, '\0') + "\x02\x03\x08";
    pty.Send(in);
    EXPECT_EQ(ReadAtLeast(port, in.size()), in);

    std::string out = "\x02KESTROVA\x03\r\n";
    EXPECT_EQ(port.Write(out), serial::kOk);
    EXPECT_EQ(pty.ReceiveAtLeast(out.size()), out);

    std::string none;
    // No waiting data is not an error: the result is kOk with an empty string.
    EXPECT_EQ(port.Read(none), serial::kOk);
    EXPECT_TRUE(none.empty());
}

TEST(SerialPort, OneReadTakesAtMostItsLimitAndLeavesTheRest) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    serial::Port port;
    ASSERT_EQ(port.Open(pty.SlavePath(), serial::LineSettings{}), serial::kOk);
    std::string in(300, 'r');
    pty.Send(in);
    std::string first;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // All 300 bytes must be waiting before the limited read; otherwise it could return fewer than
    // 100 and the count of 200 left over would depend on timing.
    while (port.InBufferCount() < in.size() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(port.Read(first, 100), serial::kOk);
    EXPECT_EQ(first.size(), 100u);
    EXPECT_EQ(port.InBufferCount(), 200u);
    EXPECT_EQ(first + ReadAtLeast(port, 200), in);
}

TEST(SerialPort, RefusesMissingDevicesNonTerminalsAndASecondOwner) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    serial::LineSettings s;
    serial::Port a, b;
    EXPECT_EQ(a.Open("/dev/does-not-exist-ks", s), serial::kErrNoSuchPort);
    EXPECT_EQ(a.Open("", s), serial::kErrNoSuchPort);
    EXPECT_EQ(a.Open("/dev/null", s), serial::kErrNoSuchPort);  // not a terminal
    EXPECT_FALSE(a.IsOpen());
    ASSERT_EQ(a.Open(pty.SlavePath(), s), serial::kOk);
    EXPECT_EQ(a.Open(pty.SlavePath(), s), serial::kErrPortOpen);  // this one is open
    EXPECT_EQ(b.Open(pty.SlavePath(), s), serial::kErrPortOpen);  // held by a
    // Closing has to release the hold on the device, or b could not open it next.
    a.Close();
    EXPECT_EQ(b.Open(pty.SlavePath(), s), serial::kOk);
    serial::LineSettings bad;
    bad.BaudRate = 12345;
    // b is open here, so the refusal is about the speed alone; the closed port a below fails even
    // with valid settings.
    EXPECT_EQ(b.Configure(bad), serial::kErrInvalidProperty);
    std::string bytes;
    EXPECT_EQ(a.Read(bytes), serial::kErrPortNotOpen);
    EXPECT_EQ(a.Write("x"), serial::kErrPortNotOpen);
    EXPECT_EQ(a.Configure(s), serial::kErrPortNotOpen);
}

TEST(SerialPort, AHostThatStopsReadingEndsAWriteAtItsTimeOut) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    serial::Port port;
    ASSERT_EQ(port.Open(pty.SlavePath(), serial::LineSettings{}), serial::kOk);
    // Nobody reads the master, so the 1,048,576 bytes fill the buffers and the write cannot
    // finish.
    std::string block(1 << 20, 'x');  // far more than the terminal buffers hold
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Write(block, 100), serial::kErrWriteTimeout);
    // The bound is loose to allow for a slow machine; it only shows that the write does not wait
    // without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(SerialPort, AHungUpLineIsReportedByRead) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    serial::Port port;
    ASSERT_EQ(port.Open(pty.SlavePath(), serial::LineSettings{}), serial::kOk);
    pty.CloseMaster();
    std::string bytes;
    // Closing the master hangs up the slave. Read must report this as a failure, since kOk with no
    // bytes would look like a quiet line.
    EXPECT_EQ(port.Read(bytes), serial::kErrReadFailed);
    // A failed read does not close the port; that stays with its owner.
    EXPECT_TRUE(port.IsOpen());
}

}  // namespace
