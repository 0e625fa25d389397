// The library's trace, its log file and its progress reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "zcamera/ZLog.h"

namespace {

namespace fs = std::filesystem;
using zcam::ZTrace;

// Checks the three ways the library reports: trace lines to a sink, time-stamped lines in
// data/camera.log, and progress reports to a callback. The Diagnostics fixture moves into a
// temporary working folder and collects the traced lines, and the tests then compare these with
// the bytes of the log. The progress test uses a plain callback that stores its reports in a
// global list. Files are read in binary here so that doubled carriage returns would show.
std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("zcam-log-" + std::to_string(getpid()));
        fs::create_directories(folder_ / "data");
        // The log is opened relative to the working folder, so the move has to come before the
        // first message.
        fs::current_path(folder_);
        zcam::SetTraceSink([this](const char* line) { traced_.push_back(line); });
    }
    void TearDown() override {
        zcam::SetTraceSink(nullptr);
        zcam::SetProgressCallback(nullptr, 0);
        // The working folder is left before it is removed.
        fs::current_path(old_);
        fs::remove_all(folder_);
    }
    std::string Log() { return ReadFile(folder_ / "data" / "camera.log"); }

    fs::path old_, folder_;
    std::vector<std::string> traced_;
};

// The single group captures the message and admits no CR or LF, so a full match means exactly one
// line with one CR LF.
const std::regex kLine(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d - ([^\r\n]*)\r\n)");

TEST_F(Diagnostics, DebugOffTracesNothingButTheLogStillAppends) {
    ZTrace t;
    t.SetDebug(false);
    t.Trace("%s", "not traced");
    t.Log("Camera %d opened", 0);
    t.Log("Camera %d not found", 1);
    EXPECT_TRUE(traced_.empty());
    std::string log = Log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, kLine)) << log;
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(m[1], "Camera 0 opened");
    // The rest gets a name of its own because the match results point into the string they were
    // made from.
    const std::string rest = log.substr(m.length(0));
    EXPECT_TRUE(std::regex_match(rest, m, kLine)) << "CR LF once, not CR CR LF";
    EXPECT_EQ(m[1], "Camera 1 not found");
}

TEST_F(Diagnostics, DebugOnTracesEachLineWithALineFeed) {
    ZTrace t;
    EXPECT_TRUE(t.Debug()) << "a camera object traces while it is built";
    t.Trace("> %s", "ZCameraDevFPA::SetFan");
    t.Log("Camera %d opened", 2);
    // The trace carries no time stamp and ends in a bare line feed, unlike the log.
    EXPECT_EQ(traced_, (std::vector<std::string>{"> ZCameraDevFPA::SetFan\n", "Camera 2 opened\n"}));
}

TEST_F(Diagnostics, LongMessagesAreCutTo510InTheTraceAnd511InTheLog) {
    ZTrace t;
    const std::string text(600, 'q');
    t.Log("%s", text.c_str());
    t.Trace("%s", text.c_str());
    ASSERT_EQ(traced_.size(), 2u);
    // The trace keeps 510 characters and adds the line feed, making 511; the log keeps all 511 for
    // text.
    EXPECT_EQ(traced_[0], std::string(510, 'q') + "\n");
    EXPECT_EQ(traced_[1], traced_[0]);
    std::smatch m;
    std::string log = Log();
    ASSERT_TRUE(std::regex_match(log, m, kLine));
    EXPECT_EQ(m[1], std::string(511, 'q'));
}

TEST_F(Diagnostics, WithoutADataFolderTheLogWritesNothing) {
    fs::remove_all(folder_ / "data");
    ZTrace t;
    t.SetDebug(false);
    t.Log("%s", "lost");
    // Logging must not create the missing folder, and the check below makes sure the line did not
    // land elsewhere in the working folder.
    EXPECT_FALSE(fs::exists(folder_ / "data"));
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(Diagnostics, ANewCameraStartsTheLogAfresh) {
    ZTrace first;
    first.Log("%s", "from the first camera");
    zcam::DeleteCameraLog();
    ZTrace second;
    second.LogStartLine();
    std::smatch m;
    std::string log = Log();
    // The whole file has to match one line, so a leftover from the first camera would fail here.
    ASSERT_TRUE(std::regex_match(log, m, kLine)) << log;
    const std::string line = m[1].str();
    // The day may be padded with a space, as the compiler's date form does for days below 10.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(Z-Camera \[version 1, 2, 0, 2005\] \[built on \S+ at )"
                                                        R"([A-Z][a-z]{2} [ \d]\d \d{4}, \d\d:\d\d:\d\d\])")))
        << line;
}

struct Report {
    intptr_t User;
    uint32_t Kind;
    intptr_t First, Second;
    std::string Text;
};
// Collect writes here directly, so the user value can be checked as a plain number passed through.
std::vector<Report> gReports;

uint32_t Collect(intptr_t user, uint32_t kind, intptr_t first, intptr_t second) {
    Report r{user, kind, first, second, {}};
    // For a message the first argument is a pointer to text; it is copied during the call, so the
    // report does not depend on the sender's buffer.
    if (kind == ZC_PROGRESS_MESSAGE) r.Text = reinterpret_cast<const char*>(first);
    gReports.push_back(r);
    return 0;
}

// It records nothing, so the list would stay empty if this callback were still in place after the
// second setting.
uint32_t Other(intptr_t, uint32_t, intptr_t, intptr_t) { return 1; }

TEST_F(Diagnostics, ProgressReportsReachTheOneCallback) {
    // The list is global and would otherwise keep reports from an earlier run in the same process.
    gReports.clear();
    zcam::PostStatus(ZC_PROGRESS_MAIN_LOGIC, 1, 2);
    zcam::PostStatusMessage("FG=%s", "ZFrameGrabberUSB");
    EXPECT_TRUE(gReports.empty()) << "nothing without a callback";

    const intptr_t user = reinterpret_cast<intptr_t>(&gReports);  // pointer-sized user data
    EXPECT_EQ(zcam::SetProgressCallback(Other, 0), 0u);
    EXPECT_EQ(zcam::SetProgressCallback(Collect, user), 0u);  // the last setting wins
    for (uint32_t kind = ZC_PROGRESS_MAIN_LOGIC; kind <= ZC_PROGRESS_START_FROM_FLASH; ++kind)
        zcam::PostStatus(kind, kind * 100, 5000);
    zcam::PostStatusMessage("FG=%s", "ZFrameGrabberUSB");
    zcam::PostStatusMessage("%s", std::string(600, 'm').c_str());
    // Five status kinds and two messages make seven reports; the two sent before a callback was
    // set are not delivered late.
    ASSERT_EQ(gReports.size(), 7u);
    for (uint32_t kind = 1; kind <= 5; ++kind) {
        const Report& r = gReports[kind - 1];
        EXPECT_EQ(r.User, user);
        EXPECT_EQ(r.Kind, kind);
        // Kind 3, for example, arrives with 300 and 5000.
        EXPECT_EQ(r.First, intptr_t(kind * 100));
        EXPECT_EQ(r.Second, 5000);
    }
    EXPECT_EQ(gReports[5].Kind, 6u);
    EXPECT_EQ(gReports[5].Text, "FG=ZFrameGrabberUSB");
    EXPECT_EQ(gReports[5].Second, 0);
    // Of the 600 characters 511 arrive, the same cut as in the log.
    EXPECT_EQ(gReports[6].Text, std::string(511, 'm'));
}

}  // namespace
