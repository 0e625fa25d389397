// Every help reply the interpreter gives, byte for byte as the host reads it
// over the link, against the replies recorded in golden/help_replies.txt:
// the listing, the error table, each keyword's lines and the refusals. A
// change to the help texts or to where they are kept shows here.
//
// KS_WRITE_GOLDEN=1 records the file again.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RemoteFixture.h"
#include "core/TestInfo.h"
#include "remote/RemoteModeHelper.h"

#ifndef KS_GOLDEN_DIR
#error "KS_GOLDEN_DIR names the folder of the recorded files"
#endif

namespace remotetest {
namespace {

// The keywords as the table held them when the replies were recorded; the
// list is the test's own, so a keyword lost from the table shows too.
const char* const kCodes[] = {"DV", "PX", "CR", "PR", "TP", "EA", "PD", "AD", "ED", "DW", "DD", "KE", "SD",
                              "EM", "EN", "EC", "GO", "GC", "GP", "GD", "GR", "PA", "AM", "AS", "AP", "IM"};
const char* const kOthers[] = {
    "BDIPH", "BDIPV", "BDRPH", "BDRPV", "BDGFH", "BDGFV", "BDIR", "BDCL", "FLCL", "FLCS", "FLST", "FLEI",
    "FLSI",  "HELP",  "ERROR", "REPEAT", "CMODE", "SAMPLE", "ACCP", "ACCA", "ACIP", "ACRP", "ACFP", "ACAS",
    "ACAZ",  "ACRL",  "ACIA",  "ACIL",  "ACIO", "TITL", "TISN", "TIOP", "TICM", "TIWS", "SCUA", "SCUL",
    "SCUP",  "SCUI",  "SCUT",  "SCSF",  "SCFL", "SCPC", "SCFA", "SCBS", "SCBB", "SCCS", "SCCT", "SCCI",
    "SCCR",  "SCCP",  "SCYI",  "SCBZ",  "SCBL", "SCBA", "TRM",  "CLIB"};

std::vector<std::string> HelpRequests() {
    std::vector<std::string> lines{"HELP;ALL;", "HELP?", "HELP;ERROR;"};
    for (std::string c : kCodes) {
        for (const char* s : {"O", "P", "U", "V"}) lines.push_back("HELP;AR" + c + s + ";");
        if (c == "ED")
            for (const char* s : {"F", "L"}) lines.push_back("HELP;AR" + c + s + ";");
        for (const char* s : {"O", "R", "V"}) lines.push_back("HELP;PF" + c + s + ";");
        for (const char* s : {"M", "N", "X", "S"}) lines.push_back("HELP;SR" + c + s + ";");
    }
    for (std::string k : kOthers) lines.push_back("HELP;" + k + ";");
    // Refused topics and a request without one.
    for (const char* other : {"HELP;ardvo;", "HELP;FLII;", "HELP;ARTEO;", "HELP;;", "HELP;"}) lines.push_back(other);
    return lines;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HelpRepliesTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        TestInfo::TestInformation = {};
        ConnectTcp(true);
    }
};

TEST_F(HelpRepliesTest, EveryHelpReplyReadsAsRecorded) {
    const std::vector<std::string> requests = HelpRequests();
    // Every keyword of the table is asked for.
    for (const std::string& keyword : RemoteModeHelper::HelpKeywords())
        EXPECT_NE(std::find(requests.begin(), requests.end(), "HELP;" + keyword + ";"), requests.end()) << keyword;
    std::string transcript;
    for (const std::string& line : requests) {
        transcript += ">> " + line + "\n";
        transcript += TcpExchange(line + "\n");
    }
    const std::string path = std::string(KS_GOLDEN_DIR) + "/help_replies.txt";
    const char* write = std::getenv("KS_WRITE_GOLDEN");
    if (write && std::string(write) == "1") {
        std::ofstream(path, std::ios::binary) << transcript;
        return;
    }
    const std::string expected = ReadFile(path);
    ASSERT_FALSE(expected.empty()) << "no recorded file " << path;
    EXPECT_EQ(transcript, expected);
}

}  // namespace
}  // namespace remotetest
