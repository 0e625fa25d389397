// The TCP layer on the loopback interface: states, events, one client at a
// time, and the bind address.
#include "tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// Polls until pred holds or two seconds passed.
template <class Pred>
bool PollUntil(tcp::Server& s, Recorder& r, Pred pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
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

}  // namespace
