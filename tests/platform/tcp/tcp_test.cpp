// The TCP layer on the loopback interface: states, events, one client at a
// time, dead clients, and the bind address.
#include "tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KSGUI/core/LoopbackClient.h"
#include "KSGUI/core/TestFiles.h"

namespace {

using Client = test::LoopbackClient;

struct Recorder : tcp::Events {
    int requests = 0, closes = 0, arrivals = 0;
    size_t lastCount = 0;
    void ConnectionRequest() override { ++requests; }
    void PeerClosed() override { ++closes; }
    void DataArrival(size_t n) override {
        ++arrivals;
        lastCount = n;
    }
};

// Polls until pred holds or the time passed.
template <class Pred>
bool PollUntil(tcp::Server& s, Recorder& r, Pred pred, std::chrono::seconds time = std::chrono::seconds(2)) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        s.Poll(r);
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(TcpBindAddress, LoopbackUnlessTheEnvironmentFileNamesOne) {
    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string env = dir / "ovtwenv.ini";
    EXPECT_EQ(tcp::BindAddress(""), "127.0.0.1");
    EXPECT_EQ(tcp::BindAddress(env), "127.0.0.1");
    testfiles::Put(env, "[Remote]\r\nBindAddress=0.0.0.0\r\n");
    EXPECT_EQ(tcp::BindAddress(env), "0.0.0.0");
}

// Listens, lets a client connect, and accepts it; none when a step failed.
std::unique_ptr<Client> AcceptOne(tcp::Server& s, Recorder& r) {
    if (s.Listen(0) != tcp::kOk) return nullptr;
    auto c = std::make_unique<Client>(s.LocalPort());
    if (!c->connected() || !PollUntil(s, r, [&] { return r.requests > 0; }) || s.Accept() != tcp::kOk) return nullptr;
    return c;
}

TEST(TcpIdleLimit, FiveMinutesUnlessTheEnvironmentFileNamesANumberOfSeconds) {
    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string env = dir / "ovtwenv.ini";
    EXPECT_EQ(tcp::IdleLimit(""), std::chrono::seconds(300));
    EXPECT_EQ(tcp::IdleLimit(env), std::chrono::seconds(300));
    const struct {
        const char* Value;
        long long Seconds;
    } cases[] = {{"20", 20}, {"0", 0}, {"86400", 86400}, {"", 300}, {"-5", 300}, {"ten", 300}, {"5s", 300},
                 {"99999999999999", 2147483647}};
    for (const auto& c : cases) {
        testfiles::Put(env, std::string("[Remote]\r\nIdleLimit=") + c.Value + "\r\n");
        EXPECT_EQ(tcp::IdleLimit(env).count(), c.Seconds) << c.Value;
    }
}

TEST(TcpServer, ListensOnLoopbackAndReportsItsStates) {
    tcp::Server s;
    EXPECT_EQ(s.GetState(), tcp::Closed);
    ASSERT_EQ(s.Listen(0), tcp::kOk);
    EXPECT_EQ(s.GetState(), tcp::Listening);
    EXPECT_GT(s.LocalPort(), 0);
    EXPECT_EQ(s.LocalIP(), "127.0.0.1");
    EXPECT_FALSE(s.LocalHostName().empty());

    tcp::Server other;
    EXPECT_EQ(other.Listen(s.LocalPort()), tcp::kErrAddressInUse);
    EXPECT_EQ(other.GetState(), tcp::Error);
    EXPECT_EQ(other.Listen(70000), tcp::kErrInvalidArgument);
    EXPECT_EQ(other.Listen(0, "not-an-address"), tcp::kErrInvalidArgument);
    EXPECT_EQ(other.Send("x"), tcp::kErrNotConnected);
    s.Close();
    EXPECT_EQ(s.GetState(), tcp::Closed);
    EXPECT_EQ(s.LocalPort(), 0);
}

TEST(TcpServer, AcceptsOneClientAndCarriesBytesBothWays) {
    tcp::Server s;
    ASSERT_EQ(s.Listen(0), tcp::kOk);
    int32_t port = s.LocalPort();
    Recorder r;
    s.Poll(r);
    EXPECT_EQ(r.requests, 0);

    Client c(port);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(PollUntil(s, r, [&] { return r.requests > 0; }));
    ASSERT_EQ(s.Accept(), tcp::kOk);
    EXPECT_EQ(s.GetState(), tcp::Connected);

    // Accepting stopped the listening: a second client finds no listener.
    Client second(port);
    EXPECT_FALSE(second.connected());

    std::string bytes("\0\0\0\x05*IDN?", 9);
    c.Send(bytes);
    ASSERT_TRUE(PollUntil(s, r, [&] { return r.arrivals > 0 && r.lastCount == bytes.size(); }));
    EXPECT_EQ(s.Receive(), bytes);
    EXPECT_EQ(s.Receive(), "");

    std::string reply(100000, 'r');  // more than one socket buffer's worth
    std::thread reader([&] { EXPECT_EQ(c.ReceiveAtLeast(reply.size()).size(), reply.size()); });
    EXPECT_EQ(s.Send(reply), tcp::kOk);
    reader.join();
}

TEST(TcpServer, AWaitEndsWithEachEventThatPollThenReports) {
    tcp::Server s;
    EXPECT_FALSE(s.WaitForEvent(2000)) << "nothing open: nothing to wait for";
    ASSERT_EQ(s.Listen(0), tcp::kOk);
    EXPECT_FALSE(s.WaitForEvent(0)) << "no client yet";
    Recorder r;
    Client c(s.LocalPort());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(s.WaitForEvent(2000));
    s.Poll(r);
    EXPECT_EQ(r.requests, 1);
    ASSERT_EQ(s.Accept(), tcp::kOk);
    EXPECT_FALSE(s.WaitForEvent(0)) << "connected, nothing sent";

    c.Send("SAMPLE?\n");
    ASSERT_TRUE(s.WaitForEvent(2000));
    s.Poll(r);
    EXPECT_EQ(r.arrivals, 1);
    EXPECT_EQ(s.Receive(), "SAMPLE?\n");
    EXPECT_FALSE(s.WaitForEvent(0)) << "every byte taken";

    c.Close();
    ASSERT_TRUE(s.WaitForEvent(2000));
    s.Poll(r);
    EXPECT_EQ(r.closes, 1);
}

TEST(TcpServer, OneReceiveTakesAtMostItsLimitAndTheRestIsReportedAgain) {
    tcp::Server s;
    ASSERT_EQ(s.Listen(0), tcp::kOk);
    Recorder r;
    Client c(s.LocalPort());
    ASSERT_TRUE(PollUntil(s, r, [&] { return r.requests > 0; }));
    ASSERT_EQ(s.Accept(), tcp::kOk);
    std::string bytes(30000, 'b');
    bytes[29999] = 'e';
    c.Send(bytes);
    ASSERT_TRUE(PollUntil(s, r, [&] { return r.arrivals > 0 && r.lastCount == bytes.size(); }));
    std::string first = s.Receive(10000);
    EXPECT_EQ(first.size(), 10000u);
    r.arrivals = 0;
    ASSERT_TRUE(PollUntil(s, r, [&] { return r.arrivals > 0; }));
    EXPECT_EQ(r.lastCount, 20000u);
    EXPECT_EQ(first + s.Receive(), bytes);
}

TEST(TcpServer, APeerThatClosesIsReportedAndListeningCanStartAgain) {
    tcp::Server s;
    ASSERT_EQ(s.Listen(0), tcp::kOk);
    int32_t port = s.LocalPort();
    Recorder r;
    {
        Client c(port);
        ASSERT_TRUE(c.connected());
        ASSERT_TRUE(PollUntil(s, r, [&] { return r.requests > 0; }));
        ASSERT_EQ(s.Accept(), tcp::kOk);
        c.Send("LAST?\n");
        c.Close();
    }
    // The data that came before the close is reported first.
    ASSERT_TRUE(PollUntil(s, r, [&] { return r.arrivals > 0; }));
    EXPECT_EQ(r.closes, 0);
    EXPECT_EQ(s.Receive(), "LAST?\n");
    ASSERT_TRUE(PollUntil(s, r, [&] { return r.closes > 0; }));

    s.Close();
    ASSERT_EQ(s.Listen(port), tcp::kOk);  // the same port again at once
    Client again(port);
    EXPECT_TRUE(again.connected());
    r.requests = 0;
    EXPECT_TRUE(PollUntil(s, r, [&] { return r.requests > 0; }));
}

TEST(TcpServer, ASendToAHostThatStopsReadingEndsAtItsTimeOut) {
    tcp::Server s;
    ASSERT_EQ(s.Listen(0), tcp::kOk);
    Recorder r;
    Client c(s.LocalPort());
    ASSERT_TRUE(PollUntil(s, r, [&] { return r.requests > 0; }));
    ASSERT_EQ(s.Accept(), tcp::kOk);
    std::string block(64 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Send(block, 200), tcp::kErrTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(s.GetState(), tcp::Connected);
}

// The server's end of the connection a client made: the socket of this
// process on the server's port whose peer is the client.
int AcceptedSocket(int32_t serverPort, int clientFd) {
    sockaddr_in client{};
    socklen_t len = sizeof client;
    if (::getsockname(clientFd, reinterpret_cast<sockaddr*>(&client), &len) != 0) return -1;
    for (int fd = 0; fd < 4096; ++fd) {
        struct stat st {};
        if (fd == clientFd || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in mine{}, peer{};
        socklen_t a = sizeof mine, b = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &a) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) != 0)
            continue;
        if (ntohs(mine.sin_port) == serverPort && peer.sin_port == client.sin_port) return fd;
    }
    return -1;
}

// A host whose network vanishes sends neither a close nor a reset; only the
// keep-alive probes of the accepted connection find it gone.
TEST(TcpServer, AcceptedConnectionsProbeTheirPeerAndOneThatVanishedIsReportedClosed) {
    tcp::Server s;
    Recorder r;
    const auto client = AcceptOne(s, r);
    ASSERT_TRUE(client);
    Client& c = *client;
    const int fd = AcceptedSocket(s.LocalPort(), c.fd());
    ASSERT_GE(fd, 0);
    const struct {
        int Level, Name;
        const char* What;
        int Value;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, "keep-alive", 1},
        {IPPROTO_TCP, TCP_KEEPIDLE, "first probe after seconds of silence", tcp::kKeepAliveIdleSeconds},
        {IPPROTO_TCP, TCP_KEEPINTVL, "seconds between probes", tcp::kKeepAliveIntervalSeconds},
        {IPPROTO_TCP, TCP_KEEPCNT, "probes", tcp::kKeepAliveProbes},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, "limit for unacknowledged bytes (ms)", int(tcp::kUnacknowledgedLimitMs)},
    };
    for (const auto& o : options) {
        int value = -1;
        socklen_t len = sizeof value;
        ASSERT_EQ(::getsockopt(fd, o.Level, o.Name, &value, &len), 0) << o.What;
        EXPECT_EQ(value, o.Value) << o.What;
    }
    // Probes in seconds, not in hours, yet a host that polls every few
    // seconds never sees one.
    EXPECT_LE(tcp::kKeepAliveIdleSeconds + tcp::kKeepAliveProbes * tcp::kKeepAliveIntervalSeconds, 60);
    EXPECT_GE(tcp::kKeepAliveIdleSeconds, 5);

    // The client's socket closed in repair mode leaves without a word.
    int on = 1;
    if (::setsockopt(c.fd(), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
        GTEST_SKIP() << "a socket closed without a trace needs CAP_NET_ADMIN";
    c.Close();
    s.Poll(r);
    EXPECT_EQ(r.closes, 0) << "nothing told the server";
    // The first probe after one second rather than ten.
    int second = 1;
    ASSERT_EQ(::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &second, sizeof second), 0);
    ASSERT_EQ(::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &second, sizeof second), 0);
    EXPECT_TRUE(PollUntil(s, r, [&] { return r.closes > 0; }, std::chrono::seconds(20)));
}

// A host that is there but holds the link silent (half a line, or nothing)
// is found by the idle limit alone.
TEST(TcpServer, AConnectionSilentPastTheIdleLimitIsReportedClosedAndTrafficKeepsItOpen) {
    using namespace std::chrono;
    tcp::Server s;
    const milliseconds limit(400);
    s.SetIdleLimit(limit);
    Recorder r;
    const auto client = AcceptOne(s, r);
    ASSERT_TRUE(client);
    Client& c = *client;
    // For three limits: bytes from the host, a reply to it, or a reply in
    // the making, each a few tenths of the limit apart.
    const auto end = steady_clock::now() + 3 * limit;
    for (int round = 0; steady_clock::now() < end; ++round) {
        std::this_thread::sleep_for(limit / 4);
        switch (round % 3) {
            case 0:
                c.Send("TITL;HAL");
                ASSERT_TRUE(PollUntil(s, r, [&] { return r.arrivals > 0; }));
                r.arrivals = 0;
                EXPECT_EQ(s.Receive(), "TITL;HAL");
                break;
            case 1:
                EXPECT_EQ(s.Send("OK\r\n"), tcp::kOk);
                EXPECT_EQ(c.ReceiveAtLeast(4), "OK\r\n");
                break;
            default:
                s.MarkActive();
        }
        s.Poll(r);
        ASSERT_EQ(r.closes, 0) << "round " << round;
        ASSERT_FALSE(s.WaitForEvent(0)) << "round " << round;
    }
    // Silence: the wait ends at the limit, and the poll then reports a close.
    const auto quiet = steady_clock::now();
    ASSERT_TRUE(s.WaitForEvent(20000));
    EXPECT_GE(steady_clock::now() - quiet, limit - milliseconds(50));
    s.Poll(r);
    EXPECT_EQ(r.closes, 1);
    EXPECT_EQ(s.GetState(), tcp::Connected) << "closing is the owner's";
}

}  // namespace
