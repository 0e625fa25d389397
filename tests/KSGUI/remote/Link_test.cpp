// Transport and framing of the link: TCP terminal and non-terminal framing
// with the first-packet detection, the serial line, EURO replies, limits.
#include <chrono>
#include <string>
#include <thread>

#include "KSGUI/core/LoopbackClient.h"
#include "RemoteFixture.h"

namespace remotetest {
namespace {

using Remote::Link;

class LinkTest : public RemoteFixture {
protected:
    // A command "ONE?" that answers one character, for the framing cases.
    void SetUp() override {
        RemoteFixture::SetUp();
        remote->interpreter.Register(0, "test", [](Remote::RemoteCommand& c) {
            if (c.Line == "ONE?") {
                c.Answer("1", Remote::NormalReply);
                return true;
            }
            if (c.Line == "PAIR?") {
                c.Answer("1,5, 2,5", Remote::NormalReply);
                return true;
            }
            return false;
        });
    }
};

TEST(LinkHeader, LengthsTravelMostSignificantByteFirstWithTheTopBitIgnoredOnReceipt) {
    EXPECT_EQ(Link::MessageHeader(std::string(5, 'x')), std::string("\0\0\0\x05", 4));
    EXPECT_EQ(Link::MessageHeader(std::string(300, 'x')), std::string("\0\0\x01\x2C", 4));
    auto b = Link::LongToByteArray(0x01020304);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(Link::DecodeMessageLength(std::string("\0\0\0\x05", 4)), 5);
    EXPECT_EQ(Link::DecodeMessageLength(std::string("\x80\0\0\x05", 4)), 5);
    EXPECT_EQ(Link::DecodeMessageLength(std::string("\xFF\xFF\xFF\xFF", 4)), 0x7FFFFFFF);
    EXPECT_EQ(Link::DecodeMessageLength("*IDN"), 0x2A49444E);
}

TEST(LinkControls, TheListenerBindsLoopbackUnlessTheEnvironmentFileNamesAnAddress) {
    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string env = dir / "ovtwenv.ini";
    testfiles::Put(env, "[OVTWIN]\r\nWorkStation=BENCH\r\n");
    auto socket = Remote::MakeTcpControl([&] { return env; });
    socket->LocalPort = 0;
    ASSERT_EQ(socket->Listen(), 0);
    EXPECT_EQ(socket->LocalIP(), "127.0.0.1");
    socket->Close();
    // Asked at every listen: another loopback address, named by the file.
    testfiles::Put(env, "[Remote]\r\nBindAddress=127.0.0.2\r\n");
    ASSERT_EQ(socket->Listen(), 0);
    EXPECT_EQ(socket->LocalIP(), "127.0.0.2");
    socket->Close();
}

TEST(LinkText, LinesAreUpperCasedInTheSingleByteCodePage) {
    EXPECT_EQ(Remote::UpperCase("*idn? shift b"), "*IDN? SHIFT B");
    EXPECT_EQ(Remote::UpperCase("caf\xE9 \xF7 \xFF"), "CAF\xC9 \xF7 \x9F");
}

TEST_F(LinkTest, NonTerminalMessagesReachTheInterpreterUpperCasedAndRepliesCarryTheirHeader) {
    ConnectTcp(false);
    EXPECT_EQ(TcpExchange(std::string("\0\0\0\x05", 4) + "*idn?"), Framed(kIdn));
    EXPECT_EQ(TcpExchange(Framed("one?")), std::string("\0\0\0\x01", 4) + "1");
    // The top bit of the header's first byte is ignored.
    EXPECT_EQ(TcpExchange(std::string("\x80\0\0\x05", 4) + "*IDN?"), Framed(kIdn));
    std::string trace = View::CommTraceText();
    EXPECT_NE(trace.find("[Confirming Non-Terminal Mode]"), std::string::npos);
    EXPECT_NE(trace.find("Recv[ 5 ]: *IDN?"), std::string::npos);
    EXPECT_NE(trace.find("Send[ 1 ]: 1"), std::string::npos);
}

TEST_F(LinkTest, AHeaderInTwoPiecesWaitsUntilAllFourBytesAndTheTextHaveCome) {
    ConnectTcp(false);
    EXPECT_EQ(TcpExchange(std::string("\0\0", 2)), "");
    EXPECT_EQ(TcpExchange(std::string("\0\x04", 2)), "");
    EXPECT_EQ(TcpExchange("ON"), "");
    EXPECT_EQ(TcpExchange("E?"), Framed("1"));
}

TEST_F(LinkTest, TheFirstDataOfAConnectionDecidesTheFraming) {
    // Non-terminal mode, the host speaks text: the first four characters
    // decode above 65535, so the link switches to terminal framing.
    ConnectTcp(false);
    EXPECT_EQ(TcpExchange("*IDN?\r\n"), kIdn + "\r\n");
    EXPECT_TRUE(terminal.terminal);
    EXPECT_NE(View::CommTraceText().find("[Switching to Terminal Mode]"), std::string::npos);

    // Terminal mode, the host sends a header: two NULs switch to non-terminal.
    tcp.ClientCloses();
    remote->link.Poll();
    tcp.ClientConnects();
    remote->link.Poll();
    EXPECT_EQ(TcpExchange(std::string("\0\0\0\x05", 4) + "SCBS?"), Framed("OFF"));
    EXPECT_FALSE(terminal.terminal);
    EXPECT_NE(View::CommTraceText().find("[Switching to Non-Terminal Mode]"), std::string::npos);

    // Later data does not switch again: only the first packet is examined.
    EXPECT_EQ(TcpExchange(Framed("ONE?")), Framed("1"));
    EXPECT_FALSE(terminal.terminal);
}

TEST_F(LinkTest, EveryCompleteLineOfOneArrivalIsTaken) {
    ConnectTcp(true);
    EXPECT_EQ(TcpExchange("ONE?\r\n*IDN?\nONE?\rONE"), "1\r\n" + kIdn + "\r\n1\r\n");
    // The part without its line end waits for the rest.
    EXPECT_EQ(TcpExchange("?\n"), "1\r\n");

    terminal.terminal = false;
    EXPECT_EQ(TcpExchange(Framed("ONE?") + Framed("*IDN?") + Header(4)), Framed("1") + Framed(kIdn));
    EXPECT_EQ(TcpExchange("ONE?"), Framed("1"));
}

// A command that lets events run while it works (an import waiting for a
// picture to render): the link is polled meanwhile, as the program's wait
// does. What the host sends then is taken at once: a line without a command
// is answered straight away, commands wait behind the running one and run,
// in order, after its reply.
TEST_F(LinkTest, LinesThatArriveWhileACommandWaitsAreAnsweredOrQueuedBehindIt) {
    std::string sentDuring;
    std::string arriving;
    remote->interpreter.Register(0, "wait", [&](Remote::RemoteCommand& c) {
        if (c.Line != "WAIT?") return false;
        if (remote->link.bUsingTCPIP)
            tcp.ClientSends(arriving);
        else
            serial.incoming += arriving;
        remote->link.Poll();
        sentDuring = tcp.TakeSent() + serial.Written();
        serial.writes.clear();
        c.Answer("WAITED", Remote::NormalReply);
        return true;
    });
    ConnectTcp(true);
    arriving = "ONE?\r\nX\r\n*IDN?\r\n";
    EXPECT_EQ(TcpExchange("WAIT?\r\nONE?\r\n"), "WAITED\r\n1\r\n1\r\n" + kIdn + "\r\n");
    EXPECT_EQ(sentDuring, "ERROR 011\r\n");

    // Non-terminal framing the same.
    terminal.terminal = false;
    arriving = Framed("X") + Framed("ONE?");
    EXPECT_EQ(TcpExchange(Framed("WAIT?")), Framed("WAITED") + Framed("1"));
    EXPECT_EQ(sentDuring, Framed("ERROR 011"));

    // A serial link's bytes wait until the command has ended.
    remote->link.CancelButton_Click();
    OpenSerial(true);
    arriving = "X\rONE?\r";
    EXPECT_EQ(SerialExchange("WAIT?\r"), "WAITED\r\n");
    EXPECT_EQ(sentDuring, "");
    EXPECT_EQ(SerialExchange(""), "ERROR 011\r\n1\r\n");
}

TEST_F(LinkTest, AConnectionStartsWithAnEmptyReceiveBuffer) {
    ConnectTcp(true);
    EXPECT_EQ(TcpExchange("TITL;LEFT OVER"), "");  // no line end before the host leaves
    tcp.ClientCloses();
    remote->link.Poll();
    EXPECT_EQ(tcp.State(), tcp::Listening);
    EXPECT_NE(View::CommTraceText().find("TCP Listening"), std::string::npos);
    tcp.ClientConnects();
    remote->link.Poll();
    EXPECT_EQ(TcpExchange("ONE?\n"), "1\r\n");

    // The same for a half-received non-terminal message.
    terminal.terminal = false;
    tcp.ClientCloses();
    remote->link.Poll();
    tcp.ClientConnects();
    remote->link.Poll();
    EXPECT_EQ(TcpExchange(Header(10) + "ONE"), "");
    tcp.ClientCloses();
    remote->link.Poll();
    tcp.ClientConnects();
    remote->link.Poll();
    EXPECT_EQ(TcpExchange(Framed("ONE?")), Framed("1"));
}

TEST_F(LinkTest, LinesAndMessagesBeyondTheLimitAreRefusedAndTheLinkStaysInStep) {
    ConnectTcp(true);
    std::string longLine(Remote::kMaxLineLength + 1, 'A');
    EXPECT_EQ(TcpExchange(longLine), "ERROR 011\r\n");
    // The rest of that line is dropped up to its end; the next line runs.
    EXPECT_EQ(TcpExchange("MORE OF IT;\nONE?\n"), "1\r\n");
    // A complete line that is too long.
    EXPECT_EQ(TcpExchange(std::string(Remote::kMaxLineLength, 'B') + "\nONE?\n"), "ERROR 011\r\n1\r\n");
    // A line of exactly the limit is taken.
    std::string atLimit = std::string(Remote::kMaxLineLength - 6, ' ') + "*IDN?\n";
    ASSERT_EQ(atLimit.size(), Remote::kMaxLineLength);
    EXPECT_EQ(TcpExchange(atLimit), kIdn + "\r\n");

    terminal.terminal = false;
    uint32_t big = 40000;
    std::string payload(big, 'C');
    EXPECT_EQ(TcpExchange(Header(big) + payload.substr(0, 1000)), Framed("ERROR 011"));
    EXPECT_EQ(TcpExchange(payload.substr(1000) + Framed("ONE?")), Framed("1"));
}

TEST_F(LinkTest, ARepliesWithoutAClientAreDroppedWithoutTrace) {
    testfiles::Put(iniPath, RemoteIni("TCP/IP", "1024", "Disable", "TerminalMode"));
    remote->link.EnsureLoaded();
    tcp.Listen();
    std::string before = View::CommTraceText();
    remote->link.WriteDataToComm("HELLO");
    EXPECT_EQ(tcp.sent, "");
    EXPECT_EQ(View::CommTraceText(), before);
}

TEST_F(LinkTest, EuroModeTurnsDecimalCommasIntoPointsAndSeparatorsIntoColons) {
    ConnectTcp(true);
    EXPECT_EQ(TcpExchange("PAIR?\n"), "1,5, 2,5\r\n");
    EXPECT_EQ(TcpExchange("EURO;ON;\n"), "ON\r\n");
    EXPECT_EQ(TcpExchange("PAIR?\n"), "1.5: 2.5\r\n");
    EXPECT_EQ(TcpExchange("EURO;OFF;\n"), "OFF\r\n");
    EXPECT_EQ(TcpExchange("PAIR?\n"), "1,5, 2,5\r\n");
}

TEST_F(LinkTest, TheSerialLineEndsALineAtEveryCrOrLfAndFramesRepliesWithStxEtx) {
    OpenSerial(true);
    EXPECT_EQ(serial.openedPort, 1);
    EXPECT_EQ(SerialExchange("one?\r\n*IDN?\rONE"), "1\r\n" + kIdn + "\r\n");
    EXPECT_EQ(SerialExchange("?\n"), "1\r\n");
    // Empty lines (the LF of a CR LF) are ignored.
    EXPECT_EQ(SerialExchange("\r\n\n"), "");

    terminal.terminal = false;
    std::string out = SerialExchange("ONE?\r");
    EXPECT_EQ(out, "\x02" "1\x03");
    // Written one character at a time.
    ASSERT_EQ(serial.writes.size(), 3u);
    for (const auto& w : serial.writes) EXPECT_EQ(w.size(), 1u);
    EXPECT_GE(eventRuns, 0);

    // A serial line beyond the limit is refused once and dropped to its end.
    std::string huge(Remote::kMaxLineLength + 10, 'Z');
    EXPECT_EQ(SerialExchange(huge), "\x02" "ERROR 011\x03");
    EXPECT_EQ(SerialExchange("STILL THE LONG LINE\rONE?\r"), "\x02" "1\x03");
}

TEST_F(LinkTest, TrmRepliesAlreadyInTheNewFraming) {
    ConnectTcp(false);
    EXPECT_EQ(TcpExchange(Framed("TRM;ON;")), "ON\r\n");
    EXPECT_EQ(TcpExchange("TRM?\n"), "ON\r\n");
    EXPECT_EQ(TcpExchange("TRM;OFF;\n"), Framed("OFF"));
    EXPECT_EQ(TcpExchange(Framed("TRM?")), Framed("OFF"));

    tcp.ClientCloses();
    remote->link.Poll();
    remote->link.CancelButton_Click();
    OpenSerial(true);
    EXPECT_EQ(SerialExchange("TRM;OFF;\r"), "\x02OFF\x03");
    EXPECT_EQ(SerialExchange("TRM;ON;\r"), "ON\r\n");
}

TEST_F(LinkTest, QuitClosesTheConnectionListensAgainAndAsksForExit) {
    ConnectTcp(true);
    EXPECT_EQ(TcpExchange("QUIT;\n"), "");  // the connection is gone before the reply
    EXPECT_EQ(exitRequests, 1);
    EXPECT_EQ(tcp.State(), tcp::Listening);
    EXPECT_EQ(tcp.listenCalls, 2);

    // On the serial link no socket starts listening, and the empty reply
    // goes out in its framing.
    remote->link.CancelButton_Click();
    OpenSerial(true);
    int listens = tcp.listenCalls;
    EXPECT_EQ(SerialExchange("EXIT;\r"), "\r\n");
    EXPECT_EQ(exitRequests, 2);
    EXPECT_EQ(tcp.listenCalls, listens);
    EXPECT_EQ(tcp.State(), tcp::Closed);
}

// The program's socket with the idle limit the environment file names: a
// host waiting for the reply to a command that takes longer than the limit
// is not idle and gets its reply; a host that then falls silent loses the
// connection, and the link listens again.
TEST_F(LinkTest, AReplyInTheMakingHoldsTheConnectionAndSilenceAfterItEndsIt) {
    using namespace std::chrono;
    const std::string env = dir / "ovtwenv.ini";
    testfiles::Put(env, "[Remote]\r\nIdleLimit=1\r\n");
    auto socket = Remote::MakeTcpControl([&] { return env; });
    Remote::RemoteModeLinks hooks;
    hooks.RemoteIniPath = [this] { return iniPath; };
    Remote::RemoteMode real(serial, *socket, terminal, window, hooks);
    real.interpreter.Register(0, "wait", [&](Remote::RemoteCommand& c) {
        if (c.Line != "WAIT?") return false;
        // Longer than the limit, letting the link's events run meanwhile.
        for (const auto end = steady_clock::now() + milliseconds(1500); steady_clock::now() < end;) {
            real.link.Poll();
            std::this_thread::sleep_for(milliseconds(10));
        }
        c.Answer("WAITED", Remote::NormalReply);
        return true;
    });
    testfiles::Put(iniPath, RemoteIni("TCP/IP", "0", "Enable", "TerminalMode"));
    real.link.EnsureLoaded();
    socket->LocalPort = 0;
    ASSERT_EQ(socket->Listen(), 0);
    test::LoopbackClient host(socket->BoundPort());
    ASSERT_TRUE(host.connected());
    auto pollUntil = [&](auto done) {
        for (const auto end = steady_clock::now() + seconds(10); steady_clock::now() < end && !done();) {
            real.link.WaitForInput(20);
            real.link.Poll();
        }
        return done();
    };
    ASSERT_TRUE(pollUntil([&] { return socket->State() == tcp::Connected; }));
    host.Send("WAIT?\r\n");
    std::string reply;
    ASSERT_TRUE(pollUntil([&] { return (reply += host.Take()).size() >= 8 || socket->State() != tcp::Connected; }));
    EXPECT_EQ(reply, "WAITED\r\n");
    const auto quiet = steady_clock::now();
    ASSERT_TRUE(pollUntil([&] { return socket->State() == tcp::Listening; }));
    EXPECT_GE(steady_clock::now() - quiet, milliseconds(900));
    pollfd closed{host.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&closed, 1, 5000), 1);
    char byte = 0;
    EXPECT_EQ(::recv(host.fd(), &byte, 1, 0), 0) << "the host sees the close";
}

TEST_F(LinkTest, LoadingReadsTheFileAndReportsAMissingOneOrAPortThatCannotOpen) {
    ui.Expect("Need to initialize Remote settings,\r\nDefault REMOTE.INI is missing.", "Serial Comm Error");
    remote->link.EnsureLoaded();
    EXPECT_FALSE(remote->link.SerialPortOpened);
    EXPECT_EQ(window.tcpStateText, "TCP State");
    remote->link.CancelButton_Click();

    testfiles::Put(iniPath, RemoteIni("COM3", "1024", "Disable", "TerminalMode", "2400,e,7,2"));
    serial.openResult = Remote::kErrNoSuchPort;
    window.buttonPressed = true;
    ui.Expect("Invalid CommPort for this Computer", "Kestrova Serial Comm Error");
    remote->link.EnsureLoaded();
    EXPECT_FALSE(window.buttonPressed);
    EXPECT_FALSE(window.panelVisible);
    EXPECT_EQ(serial.CommPort, 3);
    EXPECT_EQ(serial.Settings(), "2400,e,7,2");
    remote->link.CancelButton_Click();

    serial.openResult = Remote::kErrPortOpen;
    ui.Expect("CommPort in Use", "Serial Comm Error");
    remote->link.EnsureLoaded();
    remote->link.CancelButton_Click();

    serial.openResult = 0;
    remote->EuroMode = remote->DiagMode = true;
    remote->link.EnsureLoaded();
    EXPECT_TRUE(serial.PortOpen());
    EXPECT_TRUE(window.panelVisible);
    EXPECT_EQ(window.panelText, "Remote Mode");
    EXPECT_FALSE(remote->EuroMode);
    EXPECT_FALSE(remote->DiagMode);
    remote->link.CancelButton_Click();
    EXPECT_FALSE(serial.PortOpen());
    EXPECT_EQ(serial.RThreshold, 0);
    EXPECT_FALSE(remote->link.Loaded());
}

}  // namespace
}  // namespace remotetest
