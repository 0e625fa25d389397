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

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool IsPeerGone(int err) { return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == ETIMEDOUT; }

}  // namespace

std::string BindAddress(const std::string& envIniPath) {
    if (envIniPath.empty()) return kDefaultBindAddress;
    std::string named = profile::GetString(envIniPath, "Remote", "BindAddress", "", 128);
    return named.empty() ? std::string(kDefaultBindAddress) : named;
}

Server::~Server() { Close(); }

int16_t Server::Listen(int32_t port, const std::string& bindAddress) {
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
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
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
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
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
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
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return kErrNotConnected;
        state_ = Error;
        return kErrSocket;
    }
    // Accepted on the same control: it no longer listens.
    CloseFd(listenFd_);
    CloseFd(connFd_);
    connFd_ = fd;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
    if (::poll(&p, 1, 0) <= 0) return;
    int n = 0;
    if (::ioctl(connFd_, FIONREAD, &n) != 0) n = 0;
    if (n > 0) {
        events.DataArrival(size_t(n));
        return;
    }
    if (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
        // Nothing to read yet readable: the peer has gone (end of stream or a reset).
        char c;
        ssize_t r = ::recv(connFd_, &c, 1, MSG_PEEK);
        if (r == 0 || (r < 0 && IsPeerGone(errno)) || (p.revents & (POLLHUP | POLLRDHUP))) {
            events.PeerClosed();
        } else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            state_ = Error;
        }
    }
}

bool Server::WaitForEvent(int timeoutMs) {
    pollfd p{-1, POLLIN, 0};
    if (state_ == Listening && listenFd_ >= 0)
        p.fd = listenFd_;
    else if (state_ == Connected && connFd_ >= 0)
        p = pollfd{connFd_, POLLIN | POLLRDHUP, 0};
    else
        return false;
    for (;;) {
        const int n = ::poll(&p, 1, std::max(timeoutMs, 0));
        if (n >= 0) return n > 0;
        if (errno != EINTR) return false;
        timeoutMs = 0;  // interrupted: only what is due by now
    }
}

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
    return out;
}

int16_t Server::Send(std::string_view bytes, int timeoutMs) {
    if (state_ != Connected || connFd_ < 0) return kErrNotConnected;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        ssize_t n = ::send(connFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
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
        if (left.count() <= 0) return kErrTimedOut;
        pollfd p{connFd_, POLLOUT, 0};
        ::poll(&p, 1, int(std::min<long long>(left.count(), INT_MAX)));
    }
    return kOk;
}

}  // namespace tcp
