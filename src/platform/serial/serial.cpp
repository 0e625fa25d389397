/*
 * Drives a terminal device through one non-blocking descriptor that Port owns. Open takes the
 * device, claims it with flock and applies the settings through Configure; the other calls then
 * work on that descriptor until Close. ParseSettings and DevicePath produce the arguments for Open
 * from text and from the environment file. Failures come back as the header's codes, while the two
 * count calls report 0.
 */
#include "serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "profile.h"

namespace serial {
namespace {

struct BaudEntry {
    int32_t rate;
    speed_t speed;
};

// Both ParseSettings and Configure accept just these rates. The B constants are termios codes that
// need not equal the rate as a number, hence the lookup.
constexpr BaudEntry kBauds[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
};

bool SpeedOf(int32_t rate, speed_t& speed) {
    for (const auto& b : kBauds)
        if (b.rate == rate) {
            speed = b.speed;
            return true;
        }
    return false;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool ParseInt(std::string_view s, int32_t& v) {
    s = Trim(s);
    // Nine digits reach at most 999999999, so the sum below cannot overflow an int32_t.
    if (s.empty() || s.size() > 9) return false;
    int32_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    v = n;
    return true;
}

int16_t OpenErrorCode(int err) {
    switch (err) {
        case EBUSY:
        case EACCES:
        case EPERM:
        case EWOULDBLOCK:
            // Lack of access rights is reported like a port in use; other failures, such as a
            // missing device file, as no such port.
            return kErrPortOpen;
        default:
            return kErrNoSuchPort;
    }
}

}  // namespace

bool ParseSettings(std::string_view text, LineSettings& settings) {
    std::string_view fields[4];
    size_t n = 0;
    while (n < 4) {
        size_t comma = text.find(',');
        fields[n++] = text.substr(0, comma);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        // A comma after the fourth field means more text follows, so even "9600,n,8,1," is
        // refused.
        if (n == 4) return false;  // a fifth field
    }
    if (n != 4) return false;
    LineSettings s;
    speed_t speed;
    if (!ParseInt(fields[0], s.BaudRate) || !SpeedOf(s.BaudRate, speed)) return false;
    std::string_view p = Trim(fields[1]);
    if (p.size() != 1) return false;
    // Setting bit 0x20 lowers an ASCII letter: 'N' (0x4E) becomes 'n' (0x6E).
    char parity = char(p[0] | 0x20);
    if (parity != 'n' && parity != 'e' && parity != 'o') return false;
    s.Parity = parity;
    int32_t bits = 0, stops = 0;
    if (!ParseInt(fields[2], bits) || bits < 5 || bits > 8) return false;
    if (!ParseInt(fields[3], stops) || (stops != 1 && stops != 2)) return false;
    s.DataBits = int16_t(bits);
    s.StopBits = int16_t(stops);
    settings = s;
    return true;
}

std::string DevicePath(int16_t portNumber, const std::string& envIniPath) {
    if (portNumber < 1 || portNumber > 4) return {};
    std::string key = "COM" + std::to_string(portNumber);
    if (!envIniPath.empty()) {
        std::string named = profile::GetString(envIniPath, kEnvSection, key, "", 1024);
        if (!named.empty()) return named;
    }
    // Ports count from 1 and devices from 0: port 3 is /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

Port::~Port() { Close(); }

int16_t Port::Open(const std::string& device, const LineSettings& settings) {
    if (fd_ >= 0) return kErrPortOpen;
    if (device.empty()) return kErrNoSuchPort;
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the line from
    // becoming the process's controlling terminal.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenErrorCode(errno);
    if (!::isatty(fd)) {
        ::close(fd);
        return kErrNoSuchPort;
    }
    // One owner at a time, whichever process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return kErrPortOpen;
    }
    // Configure works on fd_, so it must be set first; if the settings fail, Close releases the
    // lock and the descriptor again.
    fd_ = fd;
    device_ = device;
    int16_t s = Configure(settings);
    if (s != kOk) {
        Close();
        return s;
    }
    ::tcflush(fd_, TCIOFLUSH);
    return kOk;
}

int16_t Port::Configure(const LineSettings& settings) {
    if (fd_ < 0) return kErrPortNotOpen;
    speed_t speed;
    if (!SpeedOf(settings.BaudRate, speed) || settings.DataBits < 5 || settings.DataBits > 8 ||
        (settings.StopBits != 1 && settings.StopBits != 2))
        return kErrInvalidProperty;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return kErrNoSuchPort;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Clears the size, parity, stop-bit and flow-control bits first, because the code below only
    // sets bits and old ones would mix with the new.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (settings.DataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    char parity = char(settings.Parity | 0x20);
    if (parity == 'e') {
        t.c_cflag |= PARENB;
    } else if (parity == 'o') {
        t.c_cflag |= PARENB | PARODD;
    } else if (parity != 'n') {
        // Returns before tcsetattr, so the line keeps its former settings.
        return kErrInvalidProperty;
    }
    if (settings.StopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once, giving 0 when nothing is waiting; Read depends on
    // this.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return kErrInvalidProperty;
    return kOk;
}

void Port::Close() {
    // Makes a second call harmless, such as the destructor's after an explicit Close.
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    device_.clear();
}

int16_t Port::Read(std::string& bytes, size_t maxBytes) {
    bytes.clear();
    if (fd_ < 0) return kErrPortNotOpen;
    char buf[4096];
    while (bytes.size() < maxBytes) {
        ssize_t n = ::read(fd_, buf, std::min(sizeof buf, maxBytes - bytes.size()));
        if (n > 0) {
            bytes.append(buf, size_t(n));
            continue;
        }
        if (n == 0) {
            // Nothing waiting (VMIN 0), unless the line hung up.
            pollfd p{fd_, POLLIN, 0};
            // The zero time-out only asks for the line's state. Bytes gathered before a failure
            // stay in the caller's string, even though the result is an error.
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return kErrReadFailed;
            return kOk;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kOk;
        // A pseudo-terminal whose other side closed reports EIO.
        return kErrReadFailed;
    }
    return kOk;
}

size_t Port::InBufferCount() const {
    if (fd_ < 0) return 0;
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return size_t(n);
}

int16_t Port::Write(std::string_view bytes, int timeoutMs) {
    if (fd_ < 0) return kErrPortNotOpen;
    // One deadline covers the whole call, so many small partial writes cannot stretch it. The
    // steady clock is unaffected by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return kErrReadFailed;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Tested only after a write found no room, so a time-out of 0 still queues whatever fits.
        // On a time-out, part of the bytes may already be queued.
        if (left.count() <= 0) return kErrWriteTimeout;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, int(left.count()));
    }
    return kOk;
}

size_t Port::OutBufferCount() const {
    if (fd_ < 0) return 0;
    int n = 0;
    if (::ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
    return size_t(n);
}

}  // namespace serial
