// What a host reads and sets over the remote link of the real program, in
// Demo, at the edges: numbers beyond a single refused by every family with
// nothing changed, singles answered in seven digits while the settings file
// keeps the exact value, the buffer folder found whatever its letter case,
// a camera number beyond 16 bits, and a configuration file too large to be
// one. Every wait is bounded.
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The significant digits of a plain decimal or exponent number text.
int SignificantDigits(const std::string& number) {
    std::string digits;
    for (char c : number) {
        if (c == 'E' || c == 'e') break;
        if (c >= '0' && c <= '9') digits += c;
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 1;
    digits = digits.substr(first);
    const size_t last = digits.find_last_not_of('0');
    // Trailing zeros before the decimal point count; after it, none is sent.
    return number.find('.') == std::string::npos ? int(digits.size()) : int(last + 1);
}

// The number words of a reply ("SYNC 6.666667" gives "6.666667").
std::vector<std::string> NumberWords(const std::string& reply) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < reply.size()) {
        const char c = reply[i];
        const bool starts = (c >= '0' && c <= '9') || ((c == '-' || c == '.') && i + 1 < reply.size() &&
                                                       reply[i + 1] >= '0' && reply[i + 1] <= '9');
        if (!starts) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < reply.size() && std::string("0123456789.E+-").find(reply[end]) != std::string::npos) ++end;
        out.push_back(reply.substr(i, end - i));
        i = end;
    }
    return out;
}

// The shortest text that reads back as the same single: what a settings file
// must hold for the value to survive.
std::string ExactSingle(float value) {
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

class HostValuesTest : public DemoProgramTest {
protected:
    void SetUp() override {
        DemoProgramTest::SetUp();
        fs::create_directories(RemoteFolder());
    }
    std::string RemoteFolder() const { return DataFolder() + "Remote/"; }
    // The answers of a family's queries, in order.
    static std::vector<std::string> Answers(Host& host, const std::vector<std::string>& queries) {
        std::vector<std::string> out;
        for (const std::string& q : queries) out.push_back(host.Ask(q));
        return out;
    }
};

TEST_F(HostValuesTest, NumbersBeyondASingleAreRefusedByEveryFamilyWithNothingChanged) {
    Host host;
    Start(host);
    if (HasFatalFailure()) return;
    ASSERT_EQ(host.Ask("SCCS;CW;"), "CW");
    // Values that differ from the defaults, so that a bound or a 0 put in
    // their place shows.
    ASSERT_EQ(host.Ask("SCSF;1.5;"), "1.5");
    ASSERT_EQ(host.Ask("SCFL;25;"), "25");
    ASSERT_EQ(host.Ask("SCPC;3;"), "3");
    ASSERT_EQ(host.Ask("SCUT;TSEC;"), "TSEC");
    ASSERT_EQ(host.Ask("SCCI;TIME 2;"), "2");
    ASSERT_EQ(host.Ask("ACAZ;USER_SIZE 1.2,1.4;"), "USER_SIZE 1.2,1.4");
    ASSERT_EQ(host.Ask("ACRL;USER COORDINATE 1,2;"), "USER COORDINATE 1,2");
    ASSERT_EQ(host.Ask("ACIA;300,200;"), "300,200");
    ASSERT_EQ(host.Ask("ACIL;600,500;"), "600,500");
    ASSERT_EQ(host.Ask("AREDP;50;"), "50.0");
    ASSERT_EQ(host.Ask("ARGOP;60;"), "60.0");
    ASSERT_EQ(host.Ask("PFDDR;0.1,0.2;"), "0.100, 0.200");
    ASSERT_EQ(host.Ask("PFDWR;0.1,0.2,0.3,0.4;"), "0.100, 0.200, 0.300, 0.400");
    ASSERT_EQ(host.Ask("PFCRR;1,2,0.5;"), "1.000, 2.000, 0.500");

    struct Family {
        const char* Name;
        std::vector<std::string> Queries;
        std::vector<std::string> Setters;
    };
    const std::vector<Family> families = {
        {"capture and camera",
         {"SCSF?", "SCFL?", "SCPC?", "SCCI?"},
         {"SCSF;1E39;", "SCSF;-1E39;", "SCFL;1E39;", "SCPC;1E39;", "SCPC;-3.5E38;", "SCCI;TIME 1E39;"}},
        {"analysis objects",
         {"ACAZ?", "ACRL?", "ACIA?", "ACIL?"},
         {"ACAZ;USER_SIZE 1E39,1;", "ACAZ;USER_SIZE 1,1E39;", "ACRL;USER COORDINATE 1E39,1;",
          "ACRL;USER COORDINATE 1,-1E39;", "ACIA;1E39,100;", "ACIA;100,1E39;", "ACIL;-1E39,100;",
          "ACIL;100,1E39;"}},
        {"calculation results",
         {"AREDP?", "ARGOP?", "ARADP?"},
         {"AREDP;1E39;", "ARGOP;1E39;", "ARADP;-1E39;", "ARGDP;1E400;"}},
        {"pass/fail",
         {"PFDDR?", "PFDWR?", "PFCRR?"},
         {"PFDDR;1E39,2;", "PFDDR;0.1,1E39;", "PFDWR;0.1,0.2,0.3,1E39;", "PFDWR;1E39,0.2,0.3,0.4;",
          "PFCRR;1E39,2,0.5;", "PFCRR;1,2,1E39;"}},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.Name);
        const std::vector<std::string> before = Answers(host, f.Queries);
        for (const std::string& q : before) ASSERT_EQ(q.rfind("ERROR", 0), std::string::npos) << q;
        for (const std::string& setter : f.Setters) EXPECT_EQ(host.Ask(setter), "ERROR 019") << setter;
        EXPECT_EQ(Answers(host, f.Queries), before);
    }
    // The fluence level: its parameter is a single, the level a double.
    ASSERT_EQ(host.Ask("AREDF;ON;"), "ON");
    ASSERT_EQ(host.Ask("AREDL;0.12;"), "0.12");
    EXPECT_EQ(host.Ask("AREDL;1E39;"), "ERROR 019");
    EXPECT_EQ(host.Ask("AREDL?"), "0.12");
    // The trap's report of the overflow went to the link trace, not to a
    // box that would hold the next command.
    EXPECT_EQ(host.Ask("*IDN?"), "Kestrova-USB 32-bit 4.8.3");
    Quit(host);
}

TEST_F(HostValuesTest, SinglesAreAnsweredInSevenDigitsAndKeptExactInTheSettingsFile) {
    Host host;
    Start(host);
    if (HasFatalFailure()) return;
    // Inches make most lengths run past seven digits.
    ASSERT_EQ(host.Ask("SCUL;INCP;"), "INCP");
    ASSERT_EQ(host.Ask("ACAZ;USER_SIZE 1.2,1.4;"), "USER_SIZE 1.2,1.4");
    ASSERT_EQ(host.Ask("ACRL;USER COORDINATE 0.123,0.234;"), "USER COORDINATE 0.123,0.234");
    ASSERT_EQ(host.Ask("ACIA;120.123456,140.654321;"), "120.123456,140.654321");
    ASSERT_EQ(host.Ask("ACIL;300.4,200.6;"), "300.4,200.6");
    ASSERT_EQ(host.Ask("SCCS;PULSE;"), "PULSE");
    ASSERT_EQ(host.Ask("SCCT;SYNC 7;"), "7");

    // Each number of these replies in at most 7 significant digits; the
    // values where the host set them.
    struct Asked {
        const char* Query;
        std::vector<double> Near;  // what the numbers should be, in order
        double Tolerance;
    };
    const double inch = 25.4;
    const std::vector<Asked> asked = {
        {"SCCT?", {7}, 0.25},
        {"ACAZ?", {1.2 / inch, 1.4 / inch}, 1e-6},
        {"ACRL?", {0.123, 0.234}, 1e-6},
        {"ACIA?", {120.123456, 140.654321}, 1e-4},
        {"ACIL?", {300, 201}, 1.01},
    };
    for (const Asked& a : asked) {
        const std::string reply = host.Ask(a.Query);
        SCOPED_TRACE(std::string(a.Query) + " " + reply);
        const std::vector<std::string> words = NumberWords(reply);
        ASSERT_EQ(words.size(), a.Near.size());
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_LE(SignificantDigits(words[i]), 7) << words[i];
            EXPECT_NEAR(std::stod(words[i]), a.Near[i], a.Near[i] * a.Tolerance + 1e-9) << words[i];
        }
    }
    // The inclusion width as sent runs to more than 7 digits: the reply
    // rounds it, the settings file keeps the single exactly.
    const std::string exact = ExactSingle(120.123456f);
    ASSERT_GT(exact.size(), std::string("120.1235").size());
    EXPECT_EQ(NumberWords(host.Ask("ACIA?"))[0], "120.1235");
    EXPECT_EQ(host.Ask("FLCS;C:\\EXACT.ATC;"), "OK");
    const std::string saved = ReadFile(RemoteFolder() + "EXACT.ATC");
    const size_t section = saved.find("[InclRectangle]");
    ASSERT_NE(section, std::string::npos) << saved.substr(0, 2000);
    EXPECT_NE(saved.find("=" + exact + "\r\n", section), std::string::npos) << saved.substr(section, 400);
    // Loaded back, the value answers as before.
    ASSERT_EQ(host.Ask("ACIA;50,60;"), "50,60");
    EXPECT_EQ(host.Ask("FLCL;C:\\EXACT.ATC;", 30), "OK");
    EXPECT_EQ(NumberWords(host.Ask("ACIA?"))[0], "120.1235");
    ASSERT_EQ(host.Ask("SCCS;CW;"), "CW");
    Quit(host);
}

TEST_F(HostValuesTest, BufferFolderCameraNumberAndOversizedConfiguration) {
    // A folder whose name is not all upper case, as a host names it after the
    // link upper-cased the line, and a link that leads out of the folder.
    fs::create_directories(RemoteFolder() + "Buffers/run1");
    fs::create_directories(root_ + "/outside");
    fs::create_symlink(root_ + "/outside", RemoteFolder() + "away");
    // A configuration file larger than a settings file can be (sparse).
    {
        std::ofstream big(RemoteFolder() + "BIG.ATC", std::ios::binary);
        big << "[GlobalUnits]\r\nPosition=205\r\n";
        big.seekp((std::streamoff(16) << 20) + 16);
        big << "\r\n";
    }
    Host host;
    Start(host);
    if (HasFatalFailure()) return;

    EXPECT_EQ(host.Ask("SCBL;hd,C:\\buffers\\run1;"), "HD,C:\\BUFFERS\\RUN1");
    const std::string where = host.Ask("SCBL?");
    EXPECT_EQ(where, "HD " + fs::canonical(RemoteFolder() + "Buffers/run1").string() + "/");
    EXPECT_EQ(host.Ask("SCBL;HD,C:\\AWAY;"), "ERROR 028");
    EXPECT_EQ(host.Ask("SCBL;HD,C:\\NONE;"), "ERROR 028");
    EXPECT_EQ(host.Ask("SCBL?"), where);

    // The camera count comes before any narrowing: 40000 is a camera that
    // is not there, not an overflow.
    const std::string camera = host.Ask("SCAP?");
    EXPECT_EQ(host.Ask("SCAP;40000;"), "ERROR: Exceeds number of cams");
    EXPECT_EQ(host.Ask("SCAP;2;"), "ERROR: Exceeds number of cams");
    EXPECT_EQ(host.Ask("SCAP?"), camera);

    // A file the settings layer refuses is not loaded as an empty one.
    const std::string unit = host.Ask("SCUL?");
    ASSERT_NE(unit, "INCP");
    EXPECT_EQ(host.Ask("FLCL;C:\\BIG.ATC;", 30), "");
    EXPECT_EQ(host.Ask("SCUL?"), unit);
    Quit(host);
}

}  // namespace
}  // namespace e2e
