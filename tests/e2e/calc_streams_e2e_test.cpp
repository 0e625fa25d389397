// The calculation commands end to end in the real program under Xvfb, in
// Demo, driven over its remote link on the loopback interface: the errors
// before any image, the four calculation streams against the catalogue and
// against the one-calculation queries after a run, and the codes of each
// beam mode in a program started in pulsed mode and again in CW. Every wait
// is bounded.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
constexpr double kSeconds = 30;

// Every calculation code, the key of its item and the beam mode it needs
// (0 any, 1 CW, 2 pulsed).
struct Code {
    const char* code;
    int key;
    int only;
};
constexpr Code kCodes[] = {
    {"DV", 1281, 0}, {"PX", 257, 0},  {"CR", 258, 0},  {"PR", 259, 0},  {"TP", 513, 1},  {"TE", 513, 2},
    {"EA", 514, 0},  {"PD", 515, 1},  {"FL", 515, 2},  {"ED", 1025, 0}, {"AD", 1026, 0}, {"DW", 1027, 0},
    {"DD", 1028, 0}, {"KE", 1537, 0}, {"SD", 1538, 0}, {"EM", 1793, 0}, {"EN", 1794, 0}, {"EC", 1795, 0},
    {"GO", 2051, 0}, {"GC", 2052, 0}, {"GP", 2053, 0}, {"GD", 2054, 0}, {"GR", 2055, 0}, {"PA", 2305, 0},
    {"AM", 2561, 0}, {"AS", 2562, 0}, {"AP", 2563, 1}, {"AE", 2563, 2}, {"IM", 2817, 0},
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t semi = line.find(';', at);
        out.push_back(line.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
        if (semi == std::string::npos) return out;
        at = semi + 1;
    }
}

class CalcStreamsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        char tmpl[] = "/tmp/ks-calc-streams-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }

    // The Capture menu is the operator's while the link is on, so the beam
    // mode changes between two runs of the program: the trigger the camera's
    // settings hold becomes `word` in every settings file of the data
    // folder. The number of lines changed.
    int SetStoredTrigger(const std::string& word) {
        int changed = 0;
        for (const auto& entry : fs::directory_iterator(DataFolder())) {
            if (entry.path().extension() != ".ini" && entry.path().extension() != ".INI") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            in.close();
            for (size_t at = text.find("\nTrigger="); at != std::string::npos; at = text.find("\nTrigger=", at + 1)) {
                const size_t value = at + 9, end = text.find_first_of("\r\n", value);
                text.replace(value, end - value, word);
                ++changed;
            }
            if (changed) std::ofstream(entry.path(), std::ios::binary) << text;
        }
        return changed;
    }
    // Each start traces to a file of its own: the trace is appended to.
    bool Restart(Host& host, int port) {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace" + std::to_string(++starts_) + ".txt");
        return program_->WaitForTrace("Entering>>>>>>Control Loop!", kSeconds) && host.Connect(port, kSeconds);
    }

    XDisplay x_;
    std::string root_;
    unsigned long window_ = 0;
    int starts_ = 0;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(CalcStreamsProgram, StreamsAndCalculationCommandsInDemo) {
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace0.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kSeconds));
    window_ = x_.WaitForWindow(kCaption, 10);
    ASSERT_NE(window_, 0u);
    Host host;
    ASSERT_TRUE(host.Connect(port));

    // Nothing analysed yet.
    EXPECT_EQ(host.Ask("ARDVV?"), "ERROR 0034");
    EXPECT_EQ(host.Ask("PFDVV?"), "ERROR 0018");
    EXPECT_EQ(host.Ask("SRDVS?"), "ERROR 0018");

    // The catalogue: one CALC_ST? line per item the groups declare, every
    // code's item among them, and nothing after the closing line.
    const std::vector<std::string> groups = host.AskLines("CALC_GROUP_ST?", "#EOF");
    ASSERT_FALSE(groups.empty());
    ASSERT_EQ(groups.back(), "#EOF");
    size_t declared = 0;
    for (size_t i = 0; i + 1 < groups.size(); ++i) {
        const std::vector<std::string> f = Fields(groups[i]);
        ASSERT_EQ(f.size(), 6u) << groups[i];
        EXPECT_EQ(f[2], std::to_string((i + 1) * 256)) << groups[i];
        declared += size_t(std::stoi(f[3]));
    }
    const std::vector<std::string> items = host.AskLines("CALC_ST?", "#EOF");
    ASSERT_FALSE(items.empty());
    ASSERT_EQ(items.back(), "#EOF");
    EXPECT_EQ(items.size() - 1, declared);
    std::map<int, int> kindOf;
    for (size_t i = 0; i + 1 < items.size(); ++i) {
        const std::vector<std::string> f = Fields(items[i]);
        ASSERT_EQ(f.size(), 10u) << items[i];
        EXPECT_TRUE(kindOf.emplace(std::stoi(f[4]), std::stoi(f[9])).second) << "one line per item: " << items[i];
    }
    for (const auto& c : kCodes) EXPECT_TRUE(kindOf.count(c.key)) << c.code;
    EXPECT_EQ(host.Ask("*IDN?"), "Kestrova-USB 32-bit 4.8.3") << "nothing follows the closing line";

    // Every calculation a code names switched on, then a run.
    for (const auto& c : kCodes) {
        if (c.only == 2) continue;
        EXPECT_EQ(host.Ask(std::string("AR") + c.code + "O;ON;"), "ON") << c.code;
    }
    ASSERT_GE(RunUntilStored(host, 5), 5);

    // The streams hold what the one-calculation queries answer for the
    // current sample.
    const std::vector<std::string> values = host.AskLines("CALC_GET_ALL?", "#EOF");
    ASSERT_EQ(values.size(), items.size());
    std::map<int, std::vector<std::string>> valueOf;
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        const std::vector<std::string> f = Fields(values[i]);
        ASSERT_EQ(f.size(), 3u) << values[i];
        valueOf[std::stoi(f[0])] = f;
    }
    int compared = 0;
    for (const auto& c : kCodes) {
        if (c.only == 2 || kindOf[c.key] < 2 || kindOf[c.key] > 4) continue;
        const std::vector<std::string>& f = valueOf[c.key];
        ASSERT_EQ(f.size(), 3u) << c.code;
        EXPECT_EQ(f[1], "0") << c.code;
        EXPECT_EQ(f[2], host.Ask(std::string("AR") + c.code + "V?")) << c.code;
        ++compared;
    }
    EXPECT_GE(compared, 6) << "the positions, pairs and triples of the catalogue";

    const std::vector<std::string> stats = host.AskLines("CALC_GET_STATS?", "#EOF");
    ASSERT_EQ(stats.size(), items.size());
    std::map<int, std::vector<std::string>> statsOf;
    for (size_t i = 0; i + 1 < stats.size(); ++i) {
        const std::vector<std::string> f = Fields(stats[i]);
        ASSERT_EQ(f.size(), 5u) << stats[i];
        statsOf[std::stoi(f[0])] = f;
    }
    for (const auto& c : kCodes) {
        if (c.only == 2) continue;
        const std::vector<std::string>& f = statsOf[c.key];
        ASSERT_EQ(f.size(), 5u) << c.code;
        const std::string sr = std::string("SR") + c.code;
        EXPECT_EQ(f[1], host.Ask(sr + "M?")) << c.code;
        EXPECT_EQ(f[2], host.Ask(sr + "N?")) << c.code;
        EXPECT_EQ(f[3], host.Ask(sr + "X?")) << c.code;
        EXPECT_EQ(f[4], host.Ask(sr + "S?")) << c.code;
    }
    EXPECT_NE(statsOf[1028][4], "0") << "five samples give a sigma";
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        x_.SaveWindowPicture(window_, std::string(out) + "/calc_streams_after_run.png");

    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kSeconds), 0);

    // Pulsed: the camera's stored trigger a synchronised one. The energy
    // codes answer, the power codes are refused, and a unit chosen now
    // shows in CW.
    ASSERT_GT(SetStoredTrigger("sync"), 0) << "the camera's settings hold its trigger";
    Host pulsed;
    ASSERT_TRUE(Restart(pulsed, port));
    EXPECT_EQ(pulsed.Ask("ARTEO?"), "ON") << "switched on as TP";
    EXPECT_EQ(pulsed.Ask("ARFLO?"), "ON") << "switched on as PD";
    EXPECT_EQ(pulsed.Ask("ARAEU?"), "PERCENT");
    EXPECT_EQ(pulsed.Ask("ARTEU?"), "PMJL");
    for (const char* line : {"ARTPO?", "ARPDV?", "ARAPU?", "PFTPO?", "SRAPN?"}) {
        EXPECT_EQ(pulsed.Ask(line), "ERROR 036") << line;
    }
    EXPECT_EQ(pulsed.Ask("ARTEU;PGJL;"), "PGJL");
    EXPECT_EQ(pulsed.Ask("ARTEU?"), "PGJL");
    EXPECT_TRUE(pulsed.Send("QUIT;"));
    EXPECT_TRUE(pulsed.Closed());
    EXPECT_EQ(program_->WaitForExit(kSeconds), 0);

    ASSERT_GT(SetStoredTrigger("cw"), 0);
    Host cw;
    ASSERT_TRUE(Restart(cw, port));
    EXPECT_EQ(cw.Ask("ARTPU?"), "PGWT");
    EXPECT_EQ(cw.Ask("ARTEU?"), "ERROR 035");
    EXPECT_TRUE(cw.Send("QUIT;"));
    EXPECT_TRUE(cw.Closed());
    EXPECT_EQ(program_->WaitForExit(kSeconds), 0);

}

}  // namespace
}  // namespace e2e
