// The command families built so far: test information and link options.
#include <string>

#include "RemoteFixture.h"
#include "core/TestInfo.h"

namespace remotetest {
namespace {

class CommandsTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        TestInfo::TestInformation = {};
        ConnectTcp(true);
    }
    std::string Send(const std::string& line) { return TcpExchange(line + "\n"); }
};

TEST_F(CommandsTest, TestInformationTextsAreSetEchoedAndQueried) {
    struct Text {
        std::string keyword;
        std::string TestInfo::TestInformationRecord::*field;
    } texts[] = {
        {"TITL", &TestInfo::TestInformationRecord::TestTitle},
        {"TIOP", &TestInfo::TestInformationRecord::TestOperator},
        {"TICM", &TestInfo::TestInformationRecord::TestComments},
        {"TISN", &TestInfo::TestInformationRecord::SerialNum},
        {"TIWS", &TestInfo::TestInformationRecord::WorkStation},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(Send(t.keyword + "?"), "NONE\r\n") << t.keyword;
        EXPECT_EQ(Send(t.keyword + ";VALUE OF " + t.keyword + ";"), "VALUE OF " + t.keyword + "\r\n");
        EXPECT_EQ(TestInfo::TestInformation.*(t.field), "VALUE OF " + t.keyword);
        EXPECT_EQ(Send(t.keyword + "?"), "VALUE OF " + t.keyword + "\r\n");
        EXPECT_EQ(Send(t.keyword + ";"), "ERROR 011\r\n");
        EXPECT_EQ(TestInfo::TestInformation.*(t.field), "VALUE OF " + t.keyword);
    }
    // Two queries on one line answer in order.
    EXPECT_EQ(Send("TITL?TIOP?"), "VALUE OF TITL\r\nVALUE OF TIOP\r\n");
}

TEST_F(CommandsTest, TestInformationEdgeCases) {
    EXPECT_EQ(Send("TITL;HELLO;"), "HELLO\r\n");
    EXPECT_EQ(Send("TITL?"), "HELLO\r\n");
    // An empty text replies empty and reads back as NONE.
    EXPECT_EQ(Send("TITL;;"), "\r\n");
    EXPECT_EQ(Send("TITL?"), "NONE\r\n");
    // The link upper-cases every line.
    EXPECT_EQ(Send("tiop;shift b;"), "SHIFT B\r\n");
    EXPECT_EQ(TestInfo::TestInformation.TestOperator, "SHIFT B");
    // A text cannot hold ";": the rest is a command of its own.
    EXPECT_EQ(Send("TITL;A;B;"), "A\r\nERROR 011\r\n");
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "A");
    // A "?" inside the text stays part of it.
    EXPECT_EQ(Send("TITL;WHY?;"), "WHY?\r\n");
    // Words of other commands inside a text: HELP is still a help request,
    // QUIT and EXIT are only texts.
    EXPECT_EQ(Send("TICM;PLEASE EXIT;"), "PLEASE EXIT\r\n");
    EXPECT_EQ(exitRequests, 0);
}

TEST_F(CommandsTest, LinkOptionsAreSetAndQueried) {
    EXPECT_EQ(Send("TRM?"), "ON\r\n");
    EXPECT_EQ(Send("EURO?"), "OFF\r\n");
    EXPECT_EQ(Send("EURO;ON;"), "ON\r\n");
    EXPECT_EQ(Send("EURO?"), "ON\r\n");
    EXPECT_EQ(Send("EURO;OFF;"), "OFF\r\n");
    EXPECT_EQ(Send("DELIM?"), "NONE\r\n");
    EXPECT_EQ(Send("DELIM;STXETX;"), "STXETX\r\n");
    // The delimiter is reported only; the framing stays.
    EXPECT_EQ(Send("DELIM?"), "STXETX\r\n");
    EXPECT_EQ(Send("DELIM;CRLF;"), "CRLF\r\n");
    EXPECT_EQ(Send("DELIM;NONE;"), "NONE\r\n");
    EXPECT_EQ(Send("DELIM;TAB;"), "ERROR 011\r\n");
    EXPECT_EQ(Send("DIAG?"), "OFF\r\n");
    EXPECT_EQ(Send("DIAG;ON ;"), "ON\r\n");
    EXPECT_TRUE(remote->DiagMode);
    EXPECT_EQ(remote->DiagText.size(), 2398u);
    EXPECT_EQ(Send("DIAG;ON;"), "ON\r\n");
    EXPECT_EQ(remote->DiagText.size(), 2 * 2398u);
    EXPECT_EQ(remote->DiagText.substr(2398, 10), "0123456789");
    // The pattern grows with every DIAG;ON;, but never past the longest
    // line the link takes in.
    for (int i = 0; i < 40; ++i) Send("DIAG;ON;");
    EXPECT_EQ(remote->DiagText.size(), (Remote::kMaxLineLength / 2398) * 2398u);
    EXPECT_EQ(remote->DiagText.substr(remote->DiagText.size() - 8), "01234567");
    EXPECT_EQ(Send("DIAG;MAYBE;"), "ERROR 011\r\n");
    EXPECT_EQ(Send("DIAG;;"), "ERROR 011\r\n");
    EXPECT_EQ(Send("DIAG;OFF;"), "OFF\r\n");
    EXPECT_FALSE(remote->DiagMode);
    EXPECT_TRUE(remote->DiagText.empty());
}

}  // namespace
}  // namespace remotetest
