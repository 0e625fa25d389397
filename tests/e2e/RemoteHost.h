// A host on the loopback interface talking to the program's remote link in
// terminal framing, and a free loopback port for the link to listen on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace e2e {

// A host on the loopback interface in terminal framing: one line out, one
// reply line back.
class Host {
    using Clock = std::chrono::steady_clock;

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

inline int FreeLoopbackPort() {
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

}  // namespace e2e
