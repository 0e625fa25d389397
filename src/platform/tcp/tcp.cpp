/*
 * Runs a one-client TCP server over two descriptors: Listen opens the listening one, Accept
 * replaces it with the connection, and Close drops both. The owner waits in WaitForEvent, calls
 * Poll, and answers its events with Accept, Receive, Send or Close. Poll consumes no bytes and
 * closes nothing, so an event left unanswered comes back on the next call. Accept, Receive and
 * Send stamp lastActive_, against which Poll and WaitForEvent measure the idle limit. The two free
 * functions read the bind address and that limit from the environment file.
 */
#include "tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>

#include "profile.h"

namespace tcp {
namespace {

// Resets the caller's descriptor to -1, so a second call cannot close a number the system has
// since given to another file.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// These errors mean that the peer is lost, not that the socket was misused; ETIMEDOUT is how
// failed probes or unacknowledged data show up. Poll and Send use this to avoid entering the Error
// state for them.
bool IsPeerGone(int err) { return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == ETIMEDOUT; }

// Probes a peer that is silent, so that one whose network vanished is found.
void KeepProbing(int fd) {
    // The keep-alive times are ints in seconds, while the limit for unacknowledged data is an
    // unsigned count of milliseconds.
    const int on = 1, idle = kKeepAliveIdleSeconds, interval = kKeepAliveIntervalSeconds, probes = kKeepAliveProbes;
    const unsigned unacknowledged = kUnacknowledgedLimitMs;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    // Keep-alive stays quiet while sent bytes wait for their acknowledgement.
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
}

}  // namespace

std::string BindAddress(const std::string& envIniPath) {
    if (envIniPath.empty()) return kDefaultBindAddress;
    std::string named = profile::GetString(envIniPath, "Remote", "BindAddress", "", 128);
    return named.empty() ? std::string(kDefaultBindAddress) : named;
}

std::chrono::seconds IdleLimit(const std::string& envIniPath) {
    if (envIniPath.empty()) return kDefaultIdleLimit;
    const std::string named = profile::GetString(envIniPath, "Remote", "IdleLimit", "", 32);
    // Digits only: "-5" or "60s" gives the default, while "0" passes and turns the limit off.
    if (named.empty() || named.find_first_not_of("0123456789") != std::string::npos) return kDefaultIdleLimit;
    long long seconds = 0;
    // Clamped after every digit, so a long number cannot overflow: "99999999999" ends as
    // 2147483647.
    for (char c : named) seconds = std::min<long long>(seconds * 10 + (c - '0'), INT_MAX);
    return std::chrono::seconds(seconds);
}

Server::~Server() { Close(); }

int16_t Server::Listen(int32_t port, const std::string& bindAddress) {
    // Runs before the arguments are checked, so even a refused call drops the current client.
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // inet_pton takes dotted IPv4 addresses only; a host name is refused here.
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, bindAddress.c_str(), &addr.sin_addr) != 1) {
        state_ = Error;
        return kErrInvalidArgument;
    }
    addr.sin_port = htons(uint16_t(port));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        state_ = Error;
        return kErrSocket;
    }
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        state_ = Error;
        return err == EADDRINUSE ? kErrAddressInUse : (err == EADDRNOTAVAIL ? kErrInvalidArgument : kErrSocket);
    }
    if (::listen(fd, 4) != 0) {
        int err = errno;
        ::close(fd);
        state_ = Error;
        return err == EADDRINUSE ? kErrAddressInUse : kErrSocket;
    }
    // With port 0 the system picks the port, so the real one is read back from the socket.
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    // Members are set only once every step has worked; the failure paths close the local
    // descriptor themselves.
    listenFd_ = fd;
    localPort_ = ntohs(bound.sin_port);
    bindAddress_ = bindAddress;
    state_ = Listening;
    return kOk;
}

int16_t Server::Accept() {
    if (listenFd_ < 0) return kErrNotConnected;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // No client is waiting, or it gave up before being accepted. The state stays Listening and
        // a later call may succeed.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return kErrNotConnected;
        state_ = Error;
        return kErrSocket;
    }
    // Accepted on the same control: it no longer listens.
    CloseFd(listenFd_);
    CloseFd(connFd_);
    connFd_ = fd;
    // Small replies go out at once instead of waiting for earlier bytes to be acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    KeepProbing(fd);
    // Starts the idle clock; without it a new client would be measured from an old time stamp.
    MarkActive();
    state_ = Connected;
    return kOk;
}

void Server::Close() {
    CloseFd(connFd_);
    CloseFd(listenFd_);
    state_ = Closed;
    localPort_ = 0;
}

std::string Server::LocalHostName() const {
    // One byte is held back because a cut-off name may arrive without its terminator.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string Server::LocalIP() const {
    int fd = connFd_ >= 0 ? connFd_ : listenFd_;
    if (fd < 0) return bindAddress_;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return bindAddress_;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

void Server::Poll(Events& events) {
    if (state_ == Listening && listenFd_ >= 0) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) events.ConnectionRequest();
        return;
    }
    if (state_ != Connected || connFd_ < 0) return;
    pollfd p{connFd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0) {
        int n = 0;
        if (::ioctl(connFd_, FIONREAD, &n) != 0) n = 0;
        if (n > 0) {
            // Waiting bytes are reported before a close, so the peer's last data can still be
            // read.
            events.DataArrival(size_t(n));
            return;
        }
        if (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
            // Nothing to read yet readable: the peer has gone (end of stream,
            // a reset, or unanswered keep-alive probes).
            char c;
            // Peeks, so a byte that arrived since the count above stays in place for Receive.
            ssize_t r = ::recv(connFd_, &c, 1, MSG_PEEK);
            if (r == 0 || (r < 0 && IsPeerGone(errno)) || (p.revents & (POLLHUP | POLLRDHUP))) {
                // The state stays Connected until the owner calls Close.
                events.PeerClosed();
                return;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                state_ = Error;
                return;
            }
        }
    }
    if (IdlePastLimit()) events.PeerClosed();
}

bool Server::IdlePastLimit() const {
    return idleLimit_.count() > 0 && std::chrono::steady_clock::now() - lastActive_ >= idleLimit_;
}

bool Server::WaitForEvent(int timeoutMs) {
    pollfd p{-1, POLLIN, 0};
    bool idleDue = false;
    if (state_ == Listening && listenFd_ >= 0) {
        p.fd = listenFd_;
    } else if (state_ == Connected && connFd_ >= 0) {
        p = pollfd{connFd_, POLLIN | POLLRDHUP, 0};
        if (idleLimit_.count() > 0) {
            // The idle limit is an event too: the wait ends when it passes.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastActive_ + idleLimit_ -
                                                                           std::chrono::steady_clock::now());
            // With a 300 s limit and 299.5 s already idle, a 2000 ms wait shrinks to 500 ms.
            // Rounding up keeps the wait from ending just short of the limit.
            if (left.count() <= timeoutMs) {
                timeoutMs = int(std::max<long long>(left.count(), 0));
                idleDue = true;
            }
        }
    } else {
        return false;
    }
    for (;;) {
        const int n = ::poll(&p, 1, std::max(timeoutMs, 0));
        if (n >= 0) return n > 0 || (idleDue && IdlePastLimit());
        if (errno != EINTR) return false;
        timeoutMs = 0;  // interrupted: only what is due by now
    }
}

// Returns an empty string for no data, end of stream and errors alike; Poll tells them apart.
std::string Server::Receive(size_t maxBytes) {
    std::string out;
    if (connFd_ < 0) return out;
    char buf[8192];
    while (out.size() < maxBytes) {
        ssize_t n = ::recv(connFd_, buf, std::min(sizeof buf, maxBytes - out.size()), 0);
        if (n > 0) {
            out.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (!out.empty()) MarkActive();
    return out;
}

// A time-out can follow a partial send, and the count sent is not returned.
int16_t Server::Send(std::string_view bytes, int timeoutMs) {
    if (state_ != Connected || connFd_ < 0) return kErrNotConnected;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a signal that ends the
        // process.
        ssize_t n = ::send(connFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            MarkActive();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // A peer that went away is reported by the next Poll as a close.
            if (IsPeerGone(errno)) return kErrNotConnected;
            state_ = Error;
            return kErrSocket;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Tested only when the socket is full, so a zero time-out still sends what fits.
        if (left.count() <= 0) return kErrTimedOut;
        pollfd p{connFd_, POLLOUT, 0};
        ::poll(&p, 1, int(std::min<long long>(left.count(), INT_MAX)));
    }
    return kOk;
}

}  // namespace tcp
