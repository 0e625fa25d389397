// What the library meets of the system: its configuration store, the form
// of its paths, its message boxes, and the logic files the build makes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LogicImage.h"
#include "zcamera/ZConfig.h"
#include "zcamera/ZLog.h"
#include "zcamera/ZPaths.h"
#include "zcamera/ZPrompt.h"
#include "sim/zcam/sim_fixture.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/usb/ZccTransport.h"

namespace {

namespace fs = std::filesystem;

// Checks how the library meets the system around it: where settings are read and recorded, how
// backslash paths are mapped, what a message box turns into, and where the build puts its made-up
// logic files. The Seams tests work in a temporary user and machine configuration tree that SetUp
// announces through environment variables, so these must be set before ZConfig::Open. The
// remaining tests need no fixture and clean up after themselves. This helper returns a file's
// bytes unchanged, which lets the tests compare line endings exactly.
std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class Seams : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("zcam-seams-" + std::to_string(getpid()));
        fs::create_directories(root_ / "user");
        fs::create_directories(root_ / "machine" / "Quorix");
        setenv("XDG_CONFIG_HOME", (root_ / "user").c_str(), 1);
        // The first entry does not exist, so the lookup has to pass over it to reach the machine
        // folder.
        setenv("XDG_CONFIG_DIRS", ("/nonexistent:" + (root_ / "machine").string()).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(Seams, ConfigurationReadsTheUserThenTheMachineAndRecordsDefaults) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Open.
    std::ofstream(root_ / "machine" / "Quorix" / "Z-Api") << "[Z-Api]\r\nAutoEndPoint=1\r\nDebug=1\r\n"
                                                              "[Quorix]\r\nInstallDir=/opt/quorix\r\n";
    auto config = zcam::ZConfig::Open();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->UserFile(), (root_ / "user" / "Quorix" / "Z-Api").string());
    EXPECT_EQ(config->ReadNumber("AutoEndPoint", 0), 1) << "the machine's value";
    // Timeout stands in neither file, so the default 250 is returned and also written to the
    // user's file.
    EXPECT_EQ(config->ReadNumber("Timeout", 250), 250);
    EXPECT_EQ(Read(config->UserFile()), "[Z-Api]\r\nTimeout=250\r\n") << "only the default found nowhere is recorded";
    // The line is appended below Timeout and so falls in the same [Z-Api] section. The machine
    // says 1 and the default is 5, so a result of 0 can only come from here, and it shows that a
    // change made after Open is seen.
    std::ofstream(config->UserFile(), std::ios::app) << "Debug=0\r\n";
    EXPECT_EQ(config->ReadNumber("Debug", 5), 0) << "the user's value comes first";
    EXPECT_EQ(config->InstallDir(), "/opt/quorix");
    EXPECT_EQ(zcam::InstallDirectory(&*config), "/opt/quorix");
}

TEST_F(Seams, WithoutAnInstallDirTheLibrarysFolderServes) {
    auto config = zcam::ZConfig::Open();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->InstallDir(), "");
    EXPECT_EQ(zcam::InstallDirectory(&*config), zcam::usb::ModuleFolder());
    // A null configuration is accepted and leads to the same folder as one without an InstallDir.
    EXPECT_EQ(zcam::InstallDirectory(nullptr), zcam::usb::ModuleFolder());
}

TEST_F(Seams, NoUserFolderMeansNoConfiguration) {
    // HOME has to go as well, because it is the customary fallback when XDG_CONFIG_HOME is not
    // set.
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The value is copied before unsetenv, which may invalidate the pointer from getenv, and is
    // put back for the tests that follow.
    std::string saved = home ? home : "";
    unsetenv("HOME");
    EXPECT_FALSE(zcam::ZConfig::Open());
    if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
}

TEST(Paths, TheLibrarysFormMapsOntoThisSystems) {
    // A leading dot and backslash are dropped and the other backslashes become slashes; slashes
    // already there stay.
    EXPECT_EQ(zcam::MapPath(".\\ttb\\zccvgh19_2.ttb"), "ttb/zccvgh19_2.ttb");
    EXPECT_EQ(zcam::MapPath(".\\data\\camera.log"), "data/camera.log");
    EXPECT_EQ(zcam::MapPath("/opt/quorix\\ttb\\ntsc_8640.ttb"), "/opt/quorix/ttb/ntsc_8640.ttb");
    // Only names that stay below the starting folder are taken. Rooted names, drive letters with
    // or without a backslash, and the empty name are refused, as is a\..\..\b, which enters one
    // folder but climbs two.
    struct Case {
        const char* Name;
        bool Taken;
    } cases[] = {{"camsettings.zcf", true}, {".\\Data\\camsettings.zcf", true}, {"sub\\dir\\x.csv", true},
                 {"/etc/passwd", false},   {"\\etc\\passwd", false},           {"C:\\x.zcf", false},
                 {"c:x.zcf", false},       {"..\\x.zcf", false},               {"a\\..\\..\\b", false},
                 {"", false}};
    for (const Case& c : cases) EXPECT_EQ(zcam::MapStoredName(c.Name).has_value(), c.Taken) << c.Name;
}

TEST(Prompts, ABoxBecomesALogLineAndAMessageAnsweredNo) {
    const fs::path old = fs::current_path();
    const fs::path folder = fs::temp_directory_path() / ("zcam-prompt-" + std::to_string(getpid()));
    fs::create_directories(folder / "data");
    // The log path is relative, so the working folder decides which data/camera.log is written.
    fs::current_path(folder);
    // The callback is a plain function pointer, so its lambda cannot capture; a static is within
    // its reach without that.
    static std::string message;
    zcam::SetProgressCallback(
        [](intptr_t, uint32_t kind, intptr_t text, intptr_t) -> uint32_t {
            if (kind == ZC_PROGRESS_MESSAGE) message = reinterpret_cast<const char*>(text);
            return 0;
        },
        0);
    // With no handler installed nobody can answer, and the result is No.
    EXPECT_EQ(zcam::Prompt("Camera firmware file not found!", "Z-Camera API"), zcam::ZAnswerNo);
    EXPECT_EQ(message, "Camera firmware file not found!");
    EXPECT_NE(Read("data/camera.log").find(" - Z-Camera API: Camera firmware file not found!\r\n"), std::string::npos);
    std::string asked;
    // An installed handler decides the answer. It captures a local string, so it is removed before
    // the test ends.
    zcam::SetPromptHandler([&](const std::string& text, const std::string&) {
        asked = text;
        return int(zcam::ZAnswerYes);
    });
    EXPECT_EQ(zcam::Prompt("Overwrite?", "Z-Camera"), zcam::ZAnswerYes);
    EXPECT_EQ(asked, "Overwrite?");
    zcam::SetPromptHandler(nullptr);
    zcam::SetProgressCallback(nullptr, 0);
    // The old working folder is restored before the temporary one is deleted.
    fs::current_path(old);
    fs::remove_all(folder);
}

// The build's made-up logic files sit in the simulator's own folder, never
// in the program folder's ttb/, where a real camera's are looked for.
TEST(LogicFiles, TheBuildsStandInsStartTheSimulatedCamera) {
    const fs::path bin = std::getenv("KS_BIN_DIR");
    const fs::path logic = bin / "zcamsim" / "ttb" / "zccvgh19_2.ttb";
    ASSERT_TRUE(fs::exists(logic));
    std::ifstream f(logic, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(sim::zcam::IsCompleteLogic(bytes));
    for (const char* board : {"pcicl.ttb", "pcilvds.ttb", "cemvo.TTB"})
        EXPECT_TRUE(fs::exists(bin / "zcamsim" / "ttb" / board)) << board;
    // With an error code a missing ttb folder yields an empty loop instead of an exception, so a
    // program folder without one passes.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bin / "ttb", ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(sim::zcam::IsCompleteLogic(content)) << entry.path() << " is a made-up logic";
    }

    sim::zcam::Scenario s;
    s.Devices = {simtest::CameraOn(0)};
    simtest::SimulatedBus sim(s);
    zcam::usb::SetBackend(&sim.Bus);
    zcam::ZCC_Handle* h = zcam::ZCC_Open(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zcam::ZCC_LoadFile(logic.c_str(), h, zcam::ZDstFPGA_Main), 0);
    for (int i = 0; i < 3; ++i) zcam::ZCC_CmdFPGA(h, 0xFFFD);
    uint16_t status = 0;
    EXPECT_EQ(zcam::ZCC_GetStatus(h, &status), 0);
    // A status of 0xFFFF fails the test even when the read itself answered 0.
    EXPECT_NE(status, 0xFFFF);
    // The handle is closed while the backend it was opened on is still installed.
    zcam::ZCC_Close(h);
    zcam::usb::SetBackend(nullptr);
}

// A program folder that an earlier build filled: its made-up logic files in
// ttb/ are taken away, while the operator's files there stay, whatever
// their names; the made-up ones then sit in the simulator's folder.
TEST(LogicFiles, ABuildTakesEarlierStandInsOutOfTheOperatorsFolder) {
    const fs::path program = fs::temp_directory_path() / ("zcam-mklogic-" + std::to_string(getpid()));
    fs::create_directories(program / "ttb");
    const fs::path made = fs::path(std::getenv("KS_BIN_DIR")) / "zcamsim" / "ttb";
    fs::copy_file(made / "zccvgh19_2.ttb", program / "ttb" / "zccvgh19_2.ttb");
    fs::copy_file(made / "pcicl.ttb", program / "ttb" / "pcicl.ttb");
    // This file shares its name with a made-up one but differs in content, so the tool cannot go
    // by the name alone when it removes files.
    std::ofstream(program / "ttb" / "zccvgh6_1.ttb", std::ios::binary) << "the maker's logic";
    std::ofstream(program / "ttb" / "mine.ttb", std::ios::binary) << "another of the operator's";
    // The quotes keep a program path with spaces together as one shell argument.
    const std::string command = std::string(KS_MKZCAMLOGIC) + " '" + program.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(fs::exists(program / "ttb" / "zccvgh19_2.ttb"));
    EXPECT_FALSE(fs::exists(program / "ttb" / "pcicl.ttb"));
    EXPECT_EQ(Read(program / "ttb" / "zccvgh6_1.ttb"), "the maker's logic");
    EXPECT_EQ(Read(program / "ttb" / "mine.ttb"), "another of the operator's");
    EXPECT_EQ(Read(program / "zcamsim" / "ttb" / "zccvgh19_2.ttb"), Read(made / "zccvgh19_2.ttb"));
    // The made-up file of the same name still arrives in the simulator's folder, next to the
    // operator's untouched one in ttb.
    EXPECT_EQ(Read(program / "zcamsim" / "ttb" / "zccvgh6_1.ttb"), Read(made / "zccvgh6_1.ttb"));
    fs::remove_all(program);
}

}  // namespace
