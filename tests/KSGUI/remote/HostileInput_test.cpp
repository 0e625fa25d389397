// What a careless or hostile host may send: bytes cut at every position,
// NULs and STX inside lines, floods of small messages in one packet, headers
// that promise more than any line, a host that stops taking its replies.
#include <string>
#include <vector>

#include "RemoteFixture.h"
#include "core/TestInfo.h"

namespace remotetest {
namespace {

using Remote::RemoteCommand;

// Text with NULs in it.
std::string operator""_b(const char* s, size_t n) { return std::string(s, n); }

class HostileInputTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        TestInfo::TestInformation = {};
        remote->interpreter.Register(0, "test", [](RemoteCommand& c) {
            if (c.Line != "ONE?") return false;
            c.Answer("1", Remote::NormalReply);
            return true;
        });
        ConnectTcp(true);
    }

    // A new connection in the given framing, the host's bytes delivered in
    // the pieces given, one arrival each; what the instrument sent back.
    std::string TcpSession(const std::vector<std::string>& pieces, bool terminalMode) {
        tcp.ClientCloses();
        remote->link.Poll();
        terminal.terminal = terminalMode;
        remote->interpreter.LastCommandLine.clear();
        TestInfo::TestInformation = {};
        tcp.ClientConnects();
        remote->link.Poll();
        EXPECT_EQ(tcp.State(), tcp::Connected);
        std::string out;
        for (const auto& p : pieces) out += TcpExchange(p);
        return out;
    }

    // The script whole, cut once at every position, and byte by byte: the
    // host must get the same replies however the packets fall.
    void ExpectTheSameRepliesAtEveryCut(const std::string& script, bool terminalMode, const std::string& expected) {
        ASSERT_EQ(TcpSession({script}, terminalMode), expected);
        for (size_t cut = 1; cut < script.size(); ++cut)
            EXPECT_EQ(TcpSession({script.substr(0, cut), script.substr(cut)}, terminalMode), expected)
                << "cut after " << cut << " bytes";
        std::vector<std::string> bytes;
        for (char c : script) bytes.emplace_back(1, c);
        EXPECT_EQ(TcpSession(bytes, terminalMode), expected) << "one byte at a time";
    }
};

// Terminal lines with CR LF, LF and CR ends, a NUL inside a setter's text,
// an STX before a query, a backspace, and a line too short to be a command.
const std::string kTerminalScript =
    "one?\r\n*IDN?\nTITL;A\0B;\r\nTITL?\r\n\x02*IDN?\rX\b*IDN?\nA\r\nONE?\r"_b;
const std::string kTerminalReplies =
    "1\r\n" + kIdn + "\r\n" + "A\0B\r\n"_b + "A\0B\r\n"_b + kIdn + "\r\n" + kIdn + "\r\nERROR 011\r\n1\r\n";

TEST_F(HostileInputTest, TerminalBytesCutAnywhereGiveTheSameReplies) {
    ExpectTheSameRepliesAtEveryCut(kTerminalScript, true, kTerminalReplies);
    // A host that speaks text to a link in non-terminal framing: the first
    // data switches it, wherever the first packet ends.
    ExpectTheSameRepliesAtEveryCut(kTerminalScript, false, kTerminalReplies);
}

TEST_F(HostileInputTest, NonTerminalBytesCutAnywhereGiveTheSameReplies) {
    // A message of no characters, one with a NUL and one framed in STX/ETX.
    const std::string script = Framed("one?") + Framed("TITL;A\0B;"_b) + Header(0) + Framed("TITL?") +
                               Framed("\x02*IDN?\x03") + Framed("*IDN?");
    const std::string replies = Framed("1") + Framed("A\0B"_b) + Framed("ERROR 011") + Framed("A\0B"_b) +
                                Framed(kIdn) + Framed(kIdn);
    ExpectTheSameRepliesAtEveryCut(script, false, replies);
    // The header's two NULs switch a link in terminal framing at once.
    ExpectTheSameRepliesAtEveryCut(script, true, replies);
}

TEST_F(HostileInputTest, ACrLfCutBetweenItsTwoBytesIsOneLineEnd) {
    EXPECT_EQ(TcpSession({"ONE?\r", "\nONE?\r", "\n"}, true), "1\r\n1\r\n");
    // An LF standing alone after another line is still an empty line.
    EXPECT_EQ(TcpSession({"ONE?\n", "\n"}, true), "1\r\nERROR 011\r\n");
    EXPECT_EQ(TcpSession({"ONE?\r", "ONE?\n", "\n"}, true), "1\r\n1\r\nERROR 011\r\n");
    // The rest of a line too long to take ends at its CR LF as a whole.
    std::string tooLong(Remote::kMaxLineLength + 10, 'Q');
    EXPECT_EQ(TcpSession({tooLong, "Q\r", "\nONE?\n"}, true), "ERROR 011\r\n1\r\n");
}

TEST_F(HostileInputTest, SerialBytesCutAnywhereGiveTheSameReplies) {
    remote->link.CancelButton_Click();
    const std::string script = "one?\r\n*IDN?\nTITL;A\0B;\r\x02*IDN?\rX\b*IDN?\n\x02TITL;X\rA\rONE?\r"_b;
    const std::string replies = "\x02" "1\x03\x02" + kIdn + "\x03\x02" + "A\0B"_b + "\x03\x02" + kIdn + "\x03\x02" +
                                kIdn + "\x03\x02" "ERROR 011\x03\x02" "ERROR 011\x03\x02" "1\x03";
    OpenSerial(false);
    ASSERT_EQ(SerialExchange(script), replies);
    for (size_t cut = 1; cut < script.size(); ++cut) {
        std::string out = SerialExchange(script.substr(0, cut));
        out += SerialExchange(script.substr(cut));
        EXPECT_EQ(out, replies) << "cut after " << cut << " bytes";
    }
}

TEST_F(HostileInputTest, AFloodOfSmallMessagesInOnePacketIsAnsweredInFull) {
    const int n = 20000;
    std::string flood, expected;
    for (int i = 0; i < n; ++i) {
        flood += Framed("ONE?");
        expected += Framed("1");
    }
    EXPECT_EQ(TcpSession({flood}, false), expected);

    // Terminal lines ended by CR alone, and messages of no characters.
    flood.clear();
    expected.clear();
    for (int i = 0; i < n; ++i) {
        flood += "ONE?\r";
        expected += "1\r\n";
    }
    EXPECT_EQ(TcpSession({flood}, true), expected);
    EXPECT_EQ(TcpSession({Framed("ONE?") + std::string(4 * 1000, '\0')}, false),
              [] {
                  std::string e = Framed("1");
                  for (int i = 0; i < 1000; ++i) e += Framed("ERROR 011");
                  return e;
              }());
}

TEST_F(HostileInputTest, LongRunsOfNulsAndBackspacesKeepTheLinkInStep) {
    // Past the first packet, NULs are plain characters of a line.
    std::string nuls(Remote::kMaxLineLength + 100, '\0');
    EXPECT_EQ(TcpSession({"ONE?\n", nuls, "\nONE?\n"}, true), "1\r\nERROR 011\r\n1\r\n");
    // Backspaces that take more than the line holds.
    std::string erased(10000, 'A');
    erased += std::string(12000, '\b');
    EXPECT_EQ(TcpSession({erased + "ONE?\n"}, true), "1\r\n");
}

TEST_F(HostileInputTest, AHeaderThatPromisesTooMuchIsRefusedAndANewConnectionStartsClean) {
    EXPECT_EQ(TcpSession({Framed("ONE?") + Header(0x7FFFFFFF) + Framed("ONE?")}, false),
              Framed("1") + Framed("ERROR 011"));
    // What follows is taken as the promised text and dropped.
    EXPECT_EQ(TcpExchange(std::string(100000, 'Z') + Framed("ONE?")), "");
    EXPECT_EQ(TcpSession({Framed("ONE?")}, false), Framed("1"));
    // The top bit of the header is ignored, so 80 00 00 00 is an empty message.
    EXPECT_EQ(TcpSession({"\x80\0\0\0"_b + Framed("ONE?")}, false), Framed("ERROR 011") + Framed("1"));
}

TEST_F(HostileInputTest, AHostThatTakesNoRepliesLosesItsConnection) {
    int listens = tcp.listenCalls;
    tcp.sendResult = tcp::kErrTimedOut;
    // The first reply times out: its framing is lost with the part sent, so
    // the link closes the connection and listens again; the rest of the
    // packet is not read for the gone host.
    TcpExchange("ONE?\nONE?\nONE?\n");
    EXPECT_EQ(tcp.State(), tcp::Listening);
    EXPECT_EQ(tcp.listenCalls, listens + 1);
    tcp.sendResult = 0;
    tcp.ClientConnects();
    remote->link.Poll();
    EXPECT_EQ(TcpExchange("ONE?\n"), "1\r\n");

    // Other send failures leave the connection as it is.
    tcp.sendResult = 10053;
    TcpExchange("ONE?\n");
    EXPECT_EQ(tcp.State(), tcp::Connected);
    tcp.sendResult = 0;
    EXPECT_EQ(TcpExchange("ONE?\n"), "1\r\n");
}

TEST_F(HostileInputTest, ASerialLineBegunBeforeThePortOpenedAnewIsNotContinued) {
    remote->link.CancelButton_Click();
    OpenSerial(true);
    EXPECT_EQ(SerialExchange("TITL;AB"), "");
    remote->link.ResetSerialReceiveState();
    EXPECT_EQ(SerialExchange("C;\r"), "ERROR 011\r\n");
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "");
}

TEST_F(HostileInputTest, LinesAfterACommandThatClosedTheLinkAreNotRun) {
    remote->interpreter.Register(0, "close", [this](RemoteCommand& c) {
        if (c.Line != "CLOSE?") return false;
        remote->link.CancelButton_Click();
        c.Answer("", Remote::NormalReply);
        return true;
    });
    remote->link.CancelButton_Click();
    OpenSerial(true);
    SerialExchange("TITL;BEFORE;\rCLOSE?\rTITL;AFTER;\r");
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "BEFORE");
    EXPECT_FALSE(remote->link.Loaded());

    ConnectTcp(true);
    TcpExchange("TITL;ONE;\nCLOSE?\nTITL;TWO;\n");
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "ONE");
}

}  // namespace
}  // namespace remotetest
