// The trace routine and the link trace of the remote traffic.
#include <gtest/gtest.h>

#include <vector>

#include "core/Ports.h"
#include "core/Trace.h"

namespace {

using namespace std::chrono_literals;

// The sink must see just the two lines traced between attaching it and replacing it with an empty
// function; tracing with no sink attached has to be harmless.
TEST(DebugTrace, SinkSeesLinesInOrderUntilDetached) {
    View::DebugTrace("before any sink");
    std::vector<std::string> seen;
    View::SetTraceSink([&](std::string_view line) { seen.emplace_back(line); });
    View::DebugTrace("Entering main()");
    View::DebugTrace("frmBrixel:Form_Resize (Enter)");
    View::SetTraceSink({});
    View::DebugTrace("after the sink");
    EXPECT_EQ(seen, (std::vector<std::string>{"Entering main()", "frmBrixel:Form_Resize (Enter)"}));
}

// An opening bracket is doubled because brackets mark the escapes; a closing one stays as it is.
// Other control bytes become hex without a leading zero, so a tab is [9]. In "\xB5m" the m is no
// hex digit, so it ends the C++ escape and comes through as text.
TEST(LinkTrace, Escaping) {
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"A[B\r\n", "A[[B[cr][nl]"},
        {std::string(1, '\0'), "[0]"},
        {"\t", "[9]"},
        {"\x1B", "[1B]"},
        {"\x7F", "[7F]"},
        {"\xB5m", "[B5]m"},
        {" ~]", " ~]"},
        {"", ""},
        {"*IDN?", "*IDN?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(View::EscapeTraceText(c.text), c.escaped);
    }
}

class LinkTraceBox : public ::testing::Test {
protected:
    void SetUp() override {
        View::ResetCommTrace();
        // Time moves only when a test adds to now_, so pauses of seconds cost no waiting and their
        // lengths are exact.
        View::SetCommTraceClock([this] { return now_; });
        // The listener gets only the change: how many characters went from the front and what was
        // added at the end. Dropping before appending keeps mirror_ equal to the full text.
        View::SetCommTraceListener([this](std::string_view appended, size_t dropped) {
            mirror_.erase(0, dropped);
            mirror_ += appended;
        });
    }
    void TearDown() override {
        // Both lambdas hold this, so they are detached before the fixture is destroyed.
        View::SetCommTraceListener({});
        View::SetCommTraceClock({});
        View::ResetCommTrace();
    }
    std::chrono::steady_clock::time_point now_{};
    std::string mirror_ = "TCP WINDOW\r\n";
};

TEST_F(LinkTraceBox, LinesAndTheirTags) {
    now_ += 1s;
    View::TraceSendIndexed(12, "ABC");
    View::TraceRecvIndexed(-1, "x\r");
    View::TraceSend("OK\r\n");
    View::TraceRecv("[a]");
    View::AppendCommTrace("Listening");
    const std::string expected =
        "TCP WINDOW\r\nSend[ 12 ]: ABC\r\nRecv[ -1 ]: x[cr]\r\nSend: OK[cr][nl]\r\nRecv: [[a]\r\nListening\r\n";
    EXPECT_EQ(View::CommTraceText(), expected);
    EXPECT_EQ(mirror_, expected);
}

TEST_F(LinkTraceBox, EmptyLineAfterAPauseOfMoreThanTwoSeconds) {
    // The counter reads 0 at the first append: no gap can be measured.
    View::AppendCommTrace("first");
    now_ += 5s;
    View::AppendCommTrace("second");  // previous was 0: no empty line
    now_ += 3s;
    View::AppendCommTrace("third");
    now_ += 1s;
    View::AppendCommTrace("fourth");
    now_ += 2s;
    View::AppendCommTrace("fifth");  // exactly 2 s is not more than 2 s
    // The appends come at 0, 5, 8, 9, 11 and 13.001 s, so the third and the sixth get an empty
    // line before them.
    now_ += 2s + 1ms;
    View::AppendCommTrace("sixth");
    EXPECT_EQ(View::CommTraceText(),
              "TCP WINDOW\r\nfirst\r\nsecond\r\n\r\nthird\r\nfourth\r\nfifth\r\n\r\nsixth\r\n");
    EXPECT_EQ(mirror_, View::CommTraceText());
}

TEST_F(LinkTraceBox, OldestLinesGoPastTheLimit) {
    const std::string payload(100, 'p');
    size_t appended = 0;
    for (int i = 0; appended < 2 * View::kCommTraceLimit; ++i) {
        now_ += 10ms;
        View::TraceSend(payload + std::to_string(i));
        // A line is "Send: " (6), the payload, the digits of i and the line end (2). Counting 12
        // allows for four digits; the factor of two outweighs the slight excess for shorter
        // numbers.
        appended += payload.size() + 12;
    }
    View::TraceSend("newest");
    const std::string text = View::CommTraceText();
    EXPECT_LE(text.size(), View::kCommTraceLimit);
    EXPECT_GE(text.size(), View::kCommTraceLimit / 2);
    EXPECT_EQ(text.rfind("Send: newest\r\n"), text.size() - 14);
    // Trimming has to cut at a line start, and it takes the heading line too.
    EXPECT_EQ(text.compare(0, 6, "Send: "), 0);
    EXPECT_EQ(mirror_, text);
}

class RecordingUi : public Ports::UiPort {
public:
    int MsgBox(const std::string& text, int style, const std::string& title, const std::string&) override {
        boxes.push_back(title + "|" + text + "|" + std::to_string(style));
        return Ports::vbOK;
    }
    std::string FileDialog(const Ports::FileDialogRequest&) override { return {}; }
    void ShowHelp(const std::string&) override {}
    void Beep() override {}
    void SetBusyCursor(bool) override {}
    bool SetClipboardText(const std::string&) override { return false; }
    std::vector<std::string> boxes;
};

TEST(ReportInternalError, ShowsOneInformationBox) {
    RecordingUi ui;
    // This double does not register itself, so the test attaches it and detaches it before it goes
    // out of scope.
    Ports::SetUi(&ui);
    View::ReportInternalError("Bad index 7");
    Ports::SetUi(nullptr);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"OVTWin Error: Please Report|Bad index 7|64"});
}

}  // namespace
