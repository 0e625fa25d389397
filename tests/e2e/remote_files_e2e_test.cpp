// The file and beam data commands end to end: the real program in Demo
// under Xvfb, driven over its remote link on the loopback interface. The
// host's paths land below the data folder's "Remote" folder, which the
// program makes at power-up; an image export is read back frame by frame,
// a session by an outside reader, a configuration saved and loaded.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"
#include "durable.h"
#include "e2e/RemoteHost.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> OutsideReader(const std::string& path) {
    const std::string script = std::string(std::getenv("KS_SOURCE_DIR")) + "/tests/KSGUI/session/read_session.py";
    const std::string command = "/usr/bin/python3 " + script + " '" + path + "' 2>&1";
    std::map<std::string, std::string> facts;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return facts;
    char line[65536];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        facts["#output"] += s;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        const size_t eq = s.find('=');
        if (eq != std::string::npos) facts[s.substr(0, eq)] = s.substr(eq + 1);
    }
    facts["#status"] = std::to_string(::pclose(p));
    return facts;
}

int16_t I16(const std::string& b, size_t at) {
    int16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Values as the commands send them: decimals between commas (and blanks).
std::vector<int> Values(const std::string& text) {
    std::vector<int> out;
    for (double v : Numbers(text)) out.push_back(int(v));
    return out;
}

class RemoteFilesProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ks-remote-files-e2e-XXXXXX";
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
    std::string Remote() const { return DataFolder() + "Remote/"; }
    // Starts the program with its link on a free port and connects to it.
    void StartAndConnect(Host& host) {
        const int port = FreeLoopbackPort();
        std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", 30));
        ASSERT_TRUE(host.Connect(port));
    }
    std::string root_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(RemoteFilesProgram, ImagesSessionsConfigurationsAndBeamData) {
    Host host;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(host));
    ASSERT_TRUE(fs::is_directory(Remote())) << "the remote-files folder is made at power-up";
    // Looked up ignoring case: the host's lines arrive upper-cased.
    fs::create_directories(Remote() + "Out");

    const int16_t stored = RunUntilStored(host, 3);
    ASSERT_GE(stored, 3);
    EXPECT_EQ(Numbers(host.Ask("IMAGE_LIST?")).size(), size_t(stored));
    std::string available = "Available Images: ";
    for (int k = 1; k <= stored; ++k) available += " " + std::to_string(k) + " ";

    // An image export: the kind, the available images, OK; FLSI writes it.
    EXPECT_EQ(host.Ask("FLEI;C:\\OUT\\A.BIN;"), "BIN");
    EXPECT_EQ(host.Reply(), available);
    EXPECT_EQ(host.Reply(), "OK");
    EXPECT_FALSE(fs::exists(Remote() + "Out/A.BIN")) << "nothing written before FLSI";
    EXPECT_EQ(host.Ask("FLSI;ALL;"), "OK");
    const std::string bin = ReadFile(Remote() + "Out/A.BIN");
    ASSERT_GE(bin.size(), 128u);
    const int width = I16(bin, 20), height = I16(bin, 22);
    EXPECT_EQ(I16(bin, 40), stored) << "frames counted in the header";
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    const size_t frame = size_t(width) * size_t(height) * 2;
    ASSERT_EQ(bin.size(), 128 + frame * size_t(stored));
    auto pixel = [&](int k, int x, int y) {
        uint16_t v;
        std::memcpy(&v, bin.data() + 128 + frame * size_t(k - 1) + (size_t(y) * width + x) * 2, 2);
        return int(v);
    };
    // Each frame is its sample: a row of it read back by BDIR.
    for (int k = 1; k <= stored; ++k) {
        ASSERT_EQ(host.Ask("SAMPLE;" + std::to_string(k) + ";"), std::to_string(k));
        const int y = height / 2 + k;
        const std::vector<int> row = Values(host.Ask("BDIR " + std::to_string(y) + "?"));
        ASSERT_EQ(row.size(), size_t(width)) << "sample " << k;
        int same = 0;
        for (int x = 0; x < width; ++x) same += row[size_t(x)] == pixel(k, x, y);
        EXPECT_EQ(same, width) << "sample " << k;
    }
    EXPECT_EQ(host.Ask("BDIR " + std::to_string(height) + "?"), "ERROR 012");
    EXPECT_EQ(host.Ask("BDIR -1?"), "ERROR 012");

    // The profiles through the crosshair are a row and a column of the
    // sample on display (the last one).
    const std::vector<int> horizontal = Values(host.Ask("BDIPH?"));
    const std::vector<int> vertical = Values(host.Ask("BDIPV?"));
    ASSERT_EQ(horizontal.size(), size_t(width));
    ASSERT_EQ(vertical.size(), size_t(height));
    bool rowFound = false, columnFound = false;
    for (int y = 0; y < height && !rowFound; ++y) {
        bool all = true;
        for (int x = 0; x < width && all; ++x) all = horizontal[size_t(x)] == pixel(stored, x, y);
        rowFound = all;
    }
    for (int x = 0; x < width && !columnFound; ++x) {
        bool all = true;
        for (int y = 0; y < height && all; ++y) all = vertical[size_t(y)] == pixel(stored, x, y);
        columnFound = all;
    }
    EXPECT_TRUE(rowFound);
    EXPECT_TRUE(columnFound);
    // With the crosshair on the centroid, its location is the centroid's.
    EXPECT_EQ(host.Ask("ACCP;CENTROID;"), "CENTROID");
    ASSERT_EQ(host.Ask("SAMPLE;" + std::to_string(stored) + ";"), std::to_string(stored));
    const std::string location = host.Ask("BDCL?");
    EXPECT_NE(location.find(": "), std::string::npos) << location;
    const std::vector<double> at = Numbers(location);
    const std::vector<double> centroid = Numbers(host.Ask("ARCRV?"));
    ASSERT_EQ(at.size(), 2u) << location;
    ASSERT_GE(centroid.size(), 2u);
    EXPECT_NEAR(at[0], centroid[0], std::abs(centroid[0]) * 0.01 + 0.01) << location;
    EXPECT_NEAR(at[1], centroid[1], std::abs(centroid[1]) * 0.01 + 0.01) << location;

    // A session of two chosen samples; a bad item is refused on its own.
    EXPECT_EQ(host.Ask("FLST;C:\\OUT\\T.ATS;"), available);
    EXPECT_EQ(host.Reply(), "OK");
    EXPECT_EQ(host.Ask("FLSI;1,X,2;"), "ERROR 007");
    EXPECT_EQ(host.Reply(), "OK");
    auto facts = OutsideReader(Remote() + "Out/T.ATS");
    ASSERT_EQ(facts["#status"], "0") << facts["#output"];
    EXPECT_EQ(facts["gsf_agrees"], "yes") << facts["#output"];
    EXPECT_EQ(facts["version"], "1.3");
    EXPECT_EQ(facts.count("sample2"), 1u) << facts["#output"];
    EXPECT_EQ(facts.count("sample3"), 0u) << facts["#output"];
    // FLSI wrote its file: a second has nothing to write.
    EXPECT_EQ(host.Ask("FLSI;1;"), "ERROR 007");
    EXPECT_EQ(host.Reply(), "");

    // Only an accepted FLST or FLEI arms FLSI, and only matching samples
    // count as chosen.
    EXPECT_EQ(host.Ask("FLEI;C:\\OUT\\N.BIN;"), "BIN");
    EXPECT_EQ(host.Reply(), available);
    EXPECT_EQ(host.Reply(), "OK");
    EXPECT_EQ(host.Ask("FLSI;99;"), "ERROR 007");
    EXPECT_EQ(host.Reply(), "");
    EXPECT_FALSE(fs::exists(Remote() + "Out/N.BIN"));
    EXPECT_EQ(host.Ask("FLEI;;"), "OK");
    EXPECT_EQ(host.Ask("FLSI;1;"), "ERROR 007");
    EXPECT_EQ(host.Reply(), "");
    for (const char* disarming : {"FLST;C:\\MISSING\\T.ATS;", "FLER;C:\\R0.TXT;", "FLSS;C:\\W.BMP;"}) {
        EXPECT_EQ(host.Ask("FLEI;C:\\OUT\\N.BIN;"), "BIN");
        EXPECT_EQ(host.Reply(), available);
        EXPECT_EQ(host.Reply(), "OK");
        const std::string first = host.Ask(disarming);
        if (first == "ERROR 028") {
            EXPECT_EQ(host.Reply(), "");
        }
        EXPECT_EQ(host.Ask("FLSI;1;"), "ERROR 007") << disarming;
        EXPECT_EQ(host.Reply(), "");
        EXPECT_FALSE(fs::exists(Remote() + "Out/N.BIN")) << disarming;
    }
    // A write that cannot be put in place fails, and says so.
    fs::create_directories(Remote() + "Out/D.BIN");
    EXPECT_EQ(host.Ask("FLEI;C:\\OUT\\D.BIN;"), "BIN");
    EXPECT_EQ(host.Reply(), available);
    EXPECT_EQ(host.Reply(), "OK");
    EXPECT_EQ(host.Ask("FLSI;1;"), "ERROR 008");
    EXPECT_EQ(host.Reply(), "");
    EXPECT_EQ(host.Ask("SAVE_IMAGES;1,2:C:\\OUT\\D.BIN;"), "ERROR 008");
    EXPECT_EQ(host.Ask("SAVE_IMAGES;99:C:\\OUT\\E.BIN;"), "ERROR 007");
    EXPECT_EQ(host.Ask("SAVE_IMAGES;C:\\OUT\\E.BIN;"), "ERROR 007") << "the list ends at the first colon: \"C\"";
    EXPECT_EQ(host.Ask("SAVE_IMAGES;1,2;"), "ERROR 030");

    // Paths that leave the folder answer as a missing folder.
    EXPECT_EQ(host.Ask("FLST;C:\\..\\T.ATS;"), "ERROR 028");
    EXPECT_EQ(host.Reply(), "");
    EXPECT_EQ(host.Ask("FLCL;..\\CFG.ATC;"), "ERROR 033");
    EXPECT_EQ(host.Ask("SAVE_IMAGES;1:C:\\IMAGES\\A.JPG;"), "ERROR 028");
    EXPECT_EQ(host.Ask("SAVE_IMAGES;1:C:\\OUT\\A.JPG;"), "ERROR 009");

    // Saved images in one command, named in lower case: found again.
    EXPECT_EQ(host.Ask("SAVE_IMAGES;ALL:c:\\out\\s.bin;"), "OK");
    EXPECT_TRUE(ReadFile(Remote() + "Out/S.BIN") == bin) << "a new file takes the name as received";

    // A configuration saved, a setting changed, the configuration loaded.
    const std::string profile = host.Ask("ACIP?");
    ASSERT_TRUE(profile == "ON" || profile == "OFF") << profile;
    EXPECT_EQ(host.Ask("FLCS;C:\\CFG.ATC;"), "OK");
    EXPECT_TRUE(fs::exists(Remote() + "CFG.ATC"));
    const std::string other = profile == "ON" ? "OFF" : "ON";
    EXPECT_EQ(host.Ask("ACIP;" + other + ";"), other);
    EXPECT_EQ(host.Ask("FLCL;C:\\CFG.ATC;"), "OK");
    EXPECT_EQ(host.Ask("ACIP?"), profile);

    // An exported file imported again: one more sample.
    const int before = std::atoi(host.Ask("SAMPLE?").c_str());
    EXPECT_EQ(host.Ask("FLII;C:\\OUT\\A.BIN;"), "OK");
    EXPECT_GT(std::atoi(host.Ask("SAMPLE?").c_str()), before);
    EXPECT_EQ(host.Ask("FLII;C:\\..\\A.BIN;"), "ERROR 005");
    EXPECT_EQ(host.Ask("FLII;C:\\OUT\\NONE.BIN;"), "ERROR 005");
    EXPECT_EQ(host.Ask("FLII;;"), "OK");

    // The results as text.
    EXPECT_EQ(host.Ask("FLER;C:\\R.TXT;"), "OK");
    EXPECT_FALSE(ReadFile(Remote() + "R.TXT").empty());

    // Nothing but the files asked for is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Remote())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.BIN", "CFG.ATC", "D.BIN", "Out", "R.TXT", "R0.TXT", "S.BIN", "T.ATS", "W.BMP"}));

    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(30), 0);
}

// Names of the longest length a folder allows are saved like any other:
// the temporary file beside them has a short name of its own.
TEST_F(RemoteFilesProgram, NamesOfUpTo255CharactersAreSaved) {
    Host host;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(host));
    const std::string config = std::string(246, 'C') + ".ATC";
    ASSERT_EQ(config.size(), 250u);
    EXPECT_EQ(host.Ask("FLCS;C:\\" + config + ";"), "OK");
    EXPECT_NE(ReadFile(Remote() + config).find("[GlobalUnits]"), std::string::npos);
    // Saved again over itself, and loaded back.
    EXPECT_EQ(host.Ask("FLCS;C:\\" + config + ";"), "OK");
    EXPECT_EQ(host.Ask("FLCL;C:\\" + config + ";"), "OK");
    for (size_t length : {248u, 255u}) {
        const std::string results = std::string(length - 4, 'R') + ".TXT";
        EXPECT_EQ(host.Ask("FLER;C:\\" + results + ";"), "OK") << length;
        EXPECT_FALSE(ReadFile(Remote() + results).empty()) << length;
    }
    // A name longer than a folder allows is refused as before.
    EXPECT_NE(host.Ask("FLER;C:\\" + std::string(252, 'L') + ".TXT;"), "OK");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Remote())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 3u) << "only the files asked for";
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(30), 0);
}

// What killed writes left behind (an export, a test session with the
// settings it carries, settings saves) is gone after the next start; the
// files they were to replace are untouched. A temporary file of a process
// that still runs, one of another host and a fresh one stay.
TEST_F(RemoteFilesProgram, TemporariesOfKilledWritesGoAtTheNextStart) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    auto temporary = [](const std::string& host, long pid, const char* random) {
        return ".kstmp-" + host + "-" + std::to_string(pid) + "-" + random;
    };
    const std::string here = durable::ThisHost();
    fs::create_directories(Remote() + "Out");
    const std::map<std::string, std::string> targets = {
        {Remote() + "Out/A.BIN", std::string(300000, 'a')},
        {Remote() + "T.ATS", "an earlier test session"},
        {Remote() + "CFG.ATC", "[GlobalUnits]\r\nWidth=1\r\n"},
    };
    for (const auto& [path, bytes] : targets) std::ofstream(path, std::ios::binary) << bytes;
    const std::vector<std::string> left = {
        Remote() + "Out/" + temporary(here, gone, "Exp0rt"),   // half an export
        Remote() + temporary(here, gone, "Sess10"),            // half a test session
        DataFolder() + temporary(here, gone, "SysSet"),        // the settings it was carrying
        Remote() + temporary(here, gone, "CfgSav"),            // half a configuration
        DataFolder() + temporary(here, gone, "IniSav"),        // half of the main settings file
    };
    const std::vector<std::string> kept = {
        Remote() + temporary(here, ::getpid(), "Runing"),      // its maker still runs
        Remote() + temporary("some-other-host", gone, "Other1"),
        DataFolder() + temporary(here, gone, "Fresh1"),        // too young to be given up
    };
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& path : left) std::ofstream(path, std::ios::binary) << std::string(100000, 'p');
    for (const auto& path : kept) std::ofstream(path, std::ios::binary) << "in use";
    for (const auto& path : left) fs::last_write_time(path, old);
    for (size_t i = 0; i + 1 < kept.size(); ++i) fs::last_write_time(kept[i], old);

    Host host;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(host));
    for (const auto& path : left) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_EQ(ReadFile(path), "in use") << path;
    for (const auto& [path, bytes] : targets) EXPECT_TRUE(ReadFile(path) == bytes) << path;
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(30), 0);
}

}  // namespace
}  // namespace e2e
