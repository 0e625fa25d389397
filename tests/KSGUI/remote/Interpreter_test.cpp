// The interpreter's frame: REPEAT;LAST;, identification, help dispatch,
// QUIT/EXIT, the dispatch order, the error trap and the busy flag.
#include <string>

#include "RemoteFixture.h"
#include "core/TestInfo.h"
#include "remote/RemoteModeHelper.h"

namespace remotetest {
namespace {

using Remote::RemoteCommand;

// Starts each test with a host connected over TCP in terminal framing. Run hands a line straight
// to the interpreter, so a test can inspect the reply and its result code. Send takes the whole
// way through the link, so its replies also carry the CR LF.
class InterpreterTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        // This is global state that TICM writes into, so a comment left by one test would
        // otherwise show up in the next.
        TestInfo::TestInformation = {};
        ConnectTcp(true);
    }
    // One command through the interpreter alone.
    RemoteCommand Run(const std::string& line) {
        RemoteCommand c(line);
        remote->interpreter.CheckVB(c);
        return c;
    }
    // The newline completes the line; without it the link would hold the text and wait for the
    // rest.
    std::string Send(const std::string& line) { return TcpExchange(line + "\n"); }
};

TEST_F(InterpreterTest, IdentificationAndUnknownCommands) {
    EXPECT_EQ(Send("*IDN?"), "Kestrova-USB 32-bit 4.8.3\r\n");
    EXPECT_EQ(Send("*idn?"), "Kestrova-USB 32-bit 4.8.3\r\n");
    // A known keyword does not help a badly formed line: SCBS; has no argument and SCBS;ON lacks
    // its closing semicolon, and both get the same reply as the unknown XYZ?.
    for (std::string line : {"XYZ?", "XYZ;", "SCBS;", "SCBS;ON", "CALC_ST", "TITL", "B;"}) {
        RemoteCommand c = Run(line);
        EXPECT_EQ(c.Reply(), "ERROR 011") << line;
        EXPECT_EQ(c.Result, Remote::ErrorReply) << line;
    }
    EXPECT_EQ(Send("A"), "ERROR 011\r\n");
}

TEST_F(InterpreterTest, RepeatLastReplaysThePreviousLine) {
    // This has to be the first command of the test: with nothing to replay, the answer is ERROR
    // 017, not the ERROR 011 of an unknown command.
    RemoteCommand first = Run("REPEAT;LAST;");
    EXPECT_EQ(first.Reply(), "ERROR 017");
    EXPECT_EQ(first.Result, Remote::ErrorReply);
    EXPECT_EQ(Send("TITL;FIRST;"), "FIRST\r\n");
    EXPECT_EQ(Send("TITL?"), "FIRST\r\n");
    EXPECT_EQ(Send("TITL;SECOND;"), "SECOND\r\n");
    EXPECT_EQ(Send("TITL?"), "SECOND\r\n");
    // The repeat line itself is never stored.
    EXPECT_EQ(Send("REPEAT;LAST;"), "SECOND\r\n");
    EXPECT_EQ(Send("REPEAT;LAST;"), "SECOND\r\n");
    // A line that failed is repeated like any other.
    EXPECT_EQ(Send("XYZ?"), "ERROR 011\r\n");
    EXPECT_EQ(Send("REPEAT;LAST;"), "ERROR 011\r\n");
    // The stored line is still the failed one, without its line end, although a repeat has run
    // since.
    EXPECT_EQ(remote->interpreter.LastCommandLine, "XYZ?");
}

TEST_F(InterpreterTest, HelpIsDispatchedBeforeEverythingElse) {
    const auto& listing = RemoteModeHelper::HelpAllLines();
    std::string all;
    // The expected text is built from the help table itself, so this checks the dispatch and the
    // line ends, not the wording.
    for (const auto& l : listing) all += l + "\r\n";
    EXPECT_EQ(Send("HELP;ALL;"), all);
    EXPECT_EQ(Send("HELP?"), all);
    EXPECT_EQ(Send("HELP;FLSI;"), "FLSI;images; File Select Images saves the listed images.  This command is a "
                                  "response to FLEI and FLST. \r\n"
                                  "Example: type FLSI;12,24,48; to save the images 12 24 and 48 to the file name set "
                                  "by either the preceding FLEI or FLST command.\r\n"
                                  "Example: type FLSI;ALL; to save all the images.\r\n");
    // ERROR 002 means a well-formed request for a topic that has no help, which includes the empty
    // topic of HELP;; below. A badly formed request gets ERROR 011 instead.
    EXPECT_EQ(Send("HELP;FLII;"), "ERROR 002\r\n");
    EXPECT_EQ(Send("HELP;TEO;"), "ERROR 002\r\n");
    EXPECT_EQ(Send("HELP;ARTEO;"), "ERROR 002\r\n");
    EXPECT_EQ(Send("HELP;;"), "ERROR 002\r\n");
    // The keyword is compared exactly, blanks included.
    EXPECT_EQ(Send("HELP;ARDVO ;"), "ERROR 002\r\n");
    // The topic is taken from the sixth character, wherever HELP; stands.
    EXPECT_EQ(Send("TICM;HELP;"), RemoteModeHelper::HelpTopicLines("HELP")->front() + "\r\n");
    // TICM; and HELP; are both five characters long, so in both lines the text from the sixth
    // character up to the last semicolon is HELP.
    EXPECT_EQ(Send("HELP;HELP;"), RemoteModeHelper::HelpTopicLines("HELP")->front() + "\r\n");
    // Without its final ";", or with no topic at all, it is no command.
    RemoteCommand c = Run("HELP;SCBS");
    EXPECT_EQ(c.Reply(), "ERROR 011");
    EXPECT_EQ(c.Result, Remote::ErrorReply);
    c = Run("HELP;");
    EXPECT_EQ(c.Reply(), "ERROR 011");
    EXPECT_EQ(Send("HELP;"), "ERROR 011\r\n");
    EXPECT_EQ(Run("HELP;ERROR;").Result, Remote::OutputWritten);
}

TEST_F(InterpreterTest, QuitAndExitActOnlyAsCommandsOfTheirOwn) {
    // The line ends in the text EXIT;, so a search for that keyword anywhere in a line would quit
    // here instead of storing the comment.
    EXPECT_EQ(Send("TICM;SAY EXIT;"), "SAY EXIT\r\n");
    EXPECT_EQ(TestInfo::TestInformation.TestComments, "SAY EXIT");
    EXPECT_EQ(Send("TITL;QUIT NOW;"), "QUIT NOW\r\n");
    EXPECT_EQ(Send("XQUIT;"), "ERROR 011\r\n");
    EXPECT_EQ(Send("EXITS?"), "ERROR 011\r\n");
    EXPECT_EQ(exitRequests, 0);
    EXPECT_EQ(tcp.State(), tcp::Connected);

    for (std::string line : {"QUIT;", "EXIT;", "quit?", "EXIT;;"}) {
        int before = exitRequests;
        // Each quit drops the connection and leaves the socket listening, so every round needs a
        // new client.
        ConnectTcp(true);
        TcpExchange(line + "\n");
        EXPECT_EQ(exitRequests, before + 1) << line;
        EXPECT_EQ(tcp.State(), tcp::Listening) << line;
    }
    // REPEAT;LAST; of a QUIT quits again.
    ConnectTcp(true);
    Send("REPEAT;LAST;");
    // Four quits from the loop and one from the repeat, which replays EXIT;;, the last line sent
    // there.
    EXPECT_EQ(exitRequests, 5);
}

TEST_F(InterpreterTest, FamiliesAreTriedInTheOrderOfTheirRows) {
    std::vector<std::string> order;
    // The later row is registered first on purpose: were families tried in order of registration,
    // the result would be late, early. Both handlers return false, which passes the command on, so
    // each of them sees it.
    remote->interpreter.Register(Remote::Row::Files, "late", [&](RemoteCommand&) {
        order.push_back("late");
        return false;
    });
    remote->interpreter.Register(Remote::Row::CaptureFirst, "early", [&](RemoteCommand&) {
        order.push_back("early");
        return false;
    });
    Run("NOBODY?");
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
    auto names = remote->interpreter.FamilyNames();
    // A name that is not found gets the position names.size(), behind every registered family.
    auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(pos("HELP;"), pos("HELP"));
    EXPECT_LT(pos("HELP"), pos("*IDN?"));
    EXPECT_LT(pos("*IDN?"), pos("early"));
    EXPECT_LT(pos("early"), pos("QUIT/EXIT"));
    EXPECT_LT(pos("QUIT/EXIT"), pos("TITL"));
    EXPECT_LT(pos("TIWS"), pos("late"));
    EXPECT_LT(pos("late"), pos("TRM"));
    // An earlier setter keyword inside a later command's argument wins.
    remote->interpreter.Register(Remote::Row::CaptureFirst, "SCBS", [](RemoteCommand& c) {
        std::string arg;
        switch (Remote::Match::SetterArgument(c.Line, "SCBS;", arg)) {
            case Remote::Match::Setter::NoMatch: return false;
            // Returning true claims the line even though the answer is an error, so no later
            // family gets to try it.
            case Remote::Match::Setter::Malformed: c.Answer("ERROR 011", 0); return true;
            case Remote::Match::Setter::Ok: break;
        }
        c.Answer(arg == "ON" ? "ON" : "ERROR 011", arg == "ON" ? 1 : 0);
        return true;
    });
    // The keyword is found in the middle, but the argument is cut by position: from the sixth
    // character up to the last semicolon it is SCBS;ON, which is not ON, so the reply is the
    // error.
    EXPECT_EQ(Run("TICM;SCBS;ON;").Reply(), "ERROR 011");
}

TEST_F(InterpreterTest, AFaultInsideACommandRepliesWithAnErrorAndLeavesNoBoxWaiting) {
    bool busyInside = false;
    int boxAnswer = 0;
    remote->interpreter.Register(0, "faulty", [&](RemoteCommand& c) {
        std::string arg;
        if (Remote::Match::SetterArgument(c.Line, "NUMB;", arg) != Remote::Match::Setter::Ok) return false;
        // The flag has to be sampled in here, because it is down again by the time Send returns.
        busyInside = Remote::gbRemoteCommandBusy;
        c.Answer(arg, Remote::NormalReply);  // echoed before the conversion
        boxAnswer = Ports::MsgBox("Overwrite it?", Ports::vbYesNo | Ports::vbQuestion, "Question");
        // A fault thrown here skips the second Answer, so the echo set above is still in the
        // command when the error trap takes over and has to be replaced.
        int16_t n = Remote::Match::StrictInteger(arg);
        c.Answer(std::to_string(n), Remote::NormalReply);
        return true;
    });
    EXPECT_EQ(Send("NUMB;12;"), "12\r\n");
    EXPECT_TRUE(busyInside);
    // During a command nobody is asked: the yes/no box returns No at once and its text goes into
    // the link trace.
    EXPECT_EQ(boxAnswer, Ports::vbNo);
    EXPECT_NE(View::CommTraceText().find("[Question: Overwrite it?]"), std::string::npos);
    EXPECT_FALSE(Remote::gbRemoteCommandBusy);
    // Not a number, and a number beyond 16 bits: an error, never the echo.
    // Only the overflow has its box, answered at once into the link trace.
    const std::string overflowBox = "[Serial Comm Error: Invalid Data from this command]";
    EXPECT_EQ(Send("NUMB;ABC;"), "ERROR 019\r\n");
    // Checked before 40000 is sent, because that line puts this very box into the trace.
    EXPECT_EQ(View::CommTraceText().find(overflowBox), std::string::npos);
    EXPECT_EQ(Send("NUMB;40000;"), "ERROR 019\r\n");
    EXPECT_NE(View::CommTraceText().find(overflowBox), std::string::npos);
    EXPECT_EQ(Send("NUMB;0x10;"), "ERROR 019\r\n");
    EXPECT_FALSE(Remote::gbRemoteCommandBusy);
    // A bad file name has its own box and reply.
    remote->interpreter.Register(0, "file", [](RemoteCommand& c) {
        if (c.Line != "FILE;X;") return false;
        // Sets a reply first, so the test shows that the fault's ERROR 005 replaces it.
        c.Answer("X", Remote::NormalReply);
        throw Remote::CommandFault(Remote::kFaultBadFileName);
    });
    EXPECT_EQ(Send("FILE;X;"), "ERROR 005\r\n");
    EXPECT_NE(View::CommTraceText().find("[Serial Comm Error: File Name is invalid]"), std::string::npos);
    EXPECT_FALSE(Remote::gbRemoteCommandBusy);
    // Boxes outside a command reach the person again.
    ui.Expect("After", "Title");
    Ports::MsgBox("After", Ports::vbOKOnly, "Title");
}

TEST(InterpreterMatching, StrictNumbersAndSetterArguments) {
    using namespace Remote::Match;
    EXPECT_EQ(StrictNumber(" 1.5 "), 1.5);
    EXPECT_EQ(StrictNumber("-2E3"), -2000.0);
    EXPECT_EQ(StrictNumber("+7"), 7.0);
    EXPECT_EQ(StrictInteger("2.5"), 2);  // halves to even
    EXPECT_EQ(StrictInteger("3.5"), 4);
    EXPECT_EQ(StrictLong("-2147483648"), INT32_MIN);
    // INF, NAN and 0X10 are forms the C library's strtod accepts, so a plain conversion would let
    // them through. The decimal comma and the trailing unit must fail as a whole, not be read as 1
    // and 1.5.
    for (std::string bad : {"", " ", "1,5", "1.5MM", "INF", "NAN", "0X10", "1E"}) {
        try {
            StrictNumber(bad);
            ADD_FAILURE() << bad;
        } catch (const Remote::CommandFault& f) {
            EXPECT_EQ(f.Number, Remote::kFaultTypeMismatch) << bad;
            EXPECT_EQ(f.Reply, "ERROR 019");
        }
    }
    EXPECT_THROW(StrictLong("3000000000"), Remote::CommandFault);
    // Beyond the range of a double, which ends near 1.8E308, the result is a fault and not
    // infinity.
    EXPECT_THROW(StrictNumber("1E999"), Remote::CommandFault);

    std::string arg;
    EXPECT_EQ(SetterArgument("TITL;HELLO;", "TITL;", arg), Setter::Ok);
    EXPECT_EQ(arg, "HELLO");
    // Two semicolons make an empty but valid argument, while TITL; alone is malformed.
    EXPECT_EQ(SetterArgument("TITL;;", "TITL;", arg), Setter::Ok);
    EXPECT_EQ(arg, "");
    EXPECT_EQ(SetterArgument("TITL;", "TITL;", arg), Setter::Malformed);
    EXPECT_EQ(SetterArgument("TITL;X", "TITL;", arg), Setter::Malformed);
    // NoMatch differs from Malformed in that a handler can leave the line to the next family
    // instead of answering it.
    EXPECT_EQ(SetterArgument("TIOP;", "TITL;", arg), Setter::NoMatch);
    // By position: text in front of the keyword shifts the argument.
    EXPECT_EQ(SetterArgument("XTITL;AB;", "TITL;", arg), Setter::Ok);
    // TITL; is five characters long, so the argument starts at the sixth, here the keyword's own
    // semicolon, and ends before the last one.
    EXPECT_EQ(arg, ";AB");
    // CMEXT; is six characters long, so its argument starts at the seventh; the calls above leave
    // these values at their defaults.
    EXPECT_EQ(SetterArgument("CMEXT;100;", "CMEXT;", arg, 7, 7), Setter::Ok);
    EXPECT_EQ(arg, "100");
}

}  // namespace
}  // namespace remotetest
