// Command line editing, splitting, the 21-slot queue and the replies it
// sends by result.
#include <string>
#include <vector>

#include "RemoteFixture.h"

namespace remotetest {
namespace {

using Remote::CommandQueue;
using Remote::RemoteCommand;

class QueueTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        // Sees every command first and leaves it to the others.
        remote->interpreter.Register(0, "recorder", [this](RemoteCommand& c) {
            seen.push_back(c.Line);
            return false;
        });
        remote->interpreter.Register(0, "test", [this](RemoteCommand& c) { return Test(c); });
        ConnectTcp(true);
    }

    bool Test(RemoteCommand& c) {
        if (c.Line.rfind("ECHO;", 0) == 0) {
            c.Answer(c.Line.substr(5, c.Line.size() - 6), Remote::NormalReply);
            return true;
        }
        if (c.Line == "BULK?") {
            c.SetBulk(bulk);
            c.Result = Remote::BulkReply;
            return true;
        }
        if (c.Line == "BLANK?") {
            c.Answer("     ", Remote::NormalReply);
            return true;
        }
        if (c.Line == "LONG?") {
            c.Answer(std::string(9000, 'L'), Remote::NormalReply);
            return true;
        }
        if (c.Line == "HOLD?") {
            // A line arrives while this command runs.
            c.Answer("HELD", Remote::NormalReply);
            remote->queue.ProcessReceivedLine(nested);
            EXPECT_TRUE(remote->queue.HeadBusy());
            return true;
        }
        return false;
    }

    std::vector<std::string> seen;
    std::string bulk;
    std::string nested;
};

TEST(QueueEditing, BackspacesTakeTheCharacterBeforeThem) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"SCBX\bS?", "SCBS?"},
        {"\bSCBS?", "SCBS?"},
        {"AB\b\b\bC?", "C?"},
        {"A\bB\bC\b", ""},
        {"\b\b\bA?", "A?"},
        {"AB\bC\b\bD?", "D?"},
        {"X?\b\bY;\b;", "Y;"},
        {"NONE?", "NONE?"},
    };
    for (auto c : cases) {
        CommandQueue::ApplyBackspaces(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST_F(QueueTest, LinesAreCutAtQueriesAndAtTheSemicolonAfterASettersArgument) {
    struct Case {
        std::string line;
        std::vector<std::string> commands;
    } cases[] = {
        {"SCBS?SCBS;ON;", {"SCBS?", "SCBS;ON;"}},
        {"SCBS?SCBB?", {"SCBS?", "SCBB?"}},
        {"TITL;WHY?;", {"TITL;WHY?;"}},                // a "?" inside a setter's argument stays
        {"SCBS?AND THE REST", {"SCBS?"}},              // text without "?" or ";" is dropped
        {"TITL;A;B;", {"TITL;A;", "B;"}},
        {"SCBS;ON", {"SCBS;ON"}},                      // no partner ";": the rest of the line
        {"A\rB?", {"A\rB?"}},                         // a CR inside the line stays
        {"SCBX\bS?", {"SCBS?"}},
    };
    for (const auto& c : cases) {
        seen.clear();
        tcp.TakeSent();
        remote->queue.ProcessReceivedLine(c.line);
        EXPECT_EQ(seen, c.commands) << c.line;
    }
}

TEST_F(QueueTest, ShortLinesAndLinesWithoutAQueryOrSetterAreRefusedAtOnce) {
    for (std::string line : {"A", "?", "AB", "HELLO WORLD", "\r\n", ""}) {
        seen.clear();
        tcp.TakeSent();
        remote->queue.ProcessReceivedLine(line);
        EXPECT_EQ(tcp.TakeSent(), "ERROR 011\r\n") << line;
        EXPECT_TRUE(seen.empty());
    }
    // Trailing line ends do not count.
    remote->queue.ProcessReceivedLine("A\r\n\r\n");
    EXPECT_EQ(tcp.TakeSent(), "ERROR 011\r\n");
}

TEST_F(QueueTest, RepliesFollowTheResult) {
    EXPECT_EQ(TcpExchange("ECHO;  PADDED  ;\n"), "PADDED\r\n");
    // A blank reply still goes out with its framing.
    EXPECT_EQ(TcpExchange("BLANK?\n"), "\r\n");
    // Replies are cut at their width.
    EXPECT_EQ(TcpExchange("LONG?\n"), std::string(Remote::kReplyWidth, 'L') + "\r\n");
    // Bulk data: up to and including a NUL, or before a line feed.
    bulk = std::string("12,34") + '\0' + "   ";
    EXPECT_EQ(TcpExchange("BULK?\n"), std::string("12,34\0\r\n", 8));
    bulk = "5,6\nREST\0";
    EXPECT_EQ(TcpExchange("BULK?\n"), "5,6\r\n");
    bulk = "7,8   ";
    EXPECT_EQ(TcpExchange("BULK?\n"), "7,8   \r\n");
    // The diagnostic pattern takes the place of bulk data.
    EXPECT_EQ(TcpExchange("DIAG;ON;\n"), "ON\r\n");
    std::string pattern = TcpExchange("BULK?\n");
    ASSERT_EQ(pattern.size(), 2398u + 2);
    EXPECT_EQ(pattern.substr(0, 12), "012345678901");
    EXPECT_EQ(pattern.substr(2390), "01234567\r\n");
    EXPECT_EQ(TcpExchange("DIAG;OFF;\n"), "OFF\r\n");
    EXPECT_EQ(TcpExchange("BULK?\n"), "7,8   \r\n");
    // Help writes its own lines: nothing follows them.
    EXPECT_EQ(TcpExchange("HELP;REPEAT;\n"), "REPEAT;LAST; replays the last command.\r\n");
}

TEST_F(QueueTest, CommandsOfALineRunInOrderEachWithItsReplyBeforeTheNext) {
    EXPECT_EQ(TcpExchange("ECHO;A;ECHO;B;*IDN?ECHO;C;\n"), "A\r\nB\r\nKestrova-USB 32-bit 4.8.3\r\nC\r\n");
    for (int i = 0; i < Remote::CommandQueue::kSlots; ++i) EXPECT_TRUE(remote->queue.slot(i).text.empty());
}

TEST_F(QueueTest, WhileACommandRunsTwentyMoreWaitAndFurtherOnesAreRefused) {
    nested.clear();
    for (int i = 1; i <= 22; ++i) nested += "ECHO;" + std::to_string(i) + ";";
    std::string out = TcpExchange("HOLD?\n");
    std::string expected = "ERROR 011\r\nERROR 011\r\nHELD\r\n";
    for (int i = 1; i <= 20; ++i) expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(out, expected);
    for (int i = 0; i < Remote::CommandQueue::kSlots; ++i) EXPECT_TRUE(remote->queue.slot(i).text.empty());
}

TEST_F(QueueTest, ALineArrivingMeanwhileDoesNotTouchTheRunningCommandsReply) {
    nested = "X";
    EXPECT_EQ(TcpExchange("HOLD?\n"), "ERROR 011\r\nHELD\r\n");
}

}  // namespace
}  // namespace remotetest
