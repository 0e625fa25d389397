// The real program under Xvfb with a temporary data folder.
#include <crypt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/ProgramProcess.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
const char* const kLoopEntered = "Entering>>>>>>Control Loop!";
constexpr double kStartSeconds = 30;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(x_.Open()) << "cannot open the X display " << (display ? display : "(DISPLAY not set)");
        char tmpl[] = "/tmp/ks-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        bin_ = std::string(std::getenv("KS_BIN_DIR")) + "/";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    std::unique_ptr<ProgramProcess> Start(const std::string& traceName = "trace.txt") {
        return std::make_unique<ProgramProcess>(root_, root_ + "/" + traceName);
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteDataFile(const std::string& name, const std::string& text) {
        fs::create_directories(DataFolder());
        std::ofstream(DataFolder() + name, std::ios::binary) << text;
    }
    // Closes every main window with the close box and waits for the ends.
    void CloseAndExpectCleanEnd(std::initializer_list<ProgramProcess*> programs) {
        for (auto w : x_.FindWindows(kCaption)) x_.RequestClose(w);
        for (ProgramProcess* p : programs) {
            EXPECT_EQ(p->WaitForExit(kStartSeconds), 0);
            EXPECT_TRUE(p->WaitForTrace("Exiting main()", 1));
        }
    }

    XDisplay x_;
    std::string root_;
    std::string bin_;
};

TEST_F(ProgramTest, FirstStartPreparesTheDataFolderShowsDemoAndClosesThroughPowerDown) {
    auto program = Start();
    ASSERT_TRUE(program->WaitForTrace(kLoopEntered, kStartSeconds));
    // The copies; power-up then adds the camera library's and the
    // background check's sections to the main settings file.
    for (const char* name : {"ovtwenv.ini", "REMOTE.INI"})
        EXPECT_EQ(ReadFile(DataFolder() + name), ReadFile(bin_ + name)) << name;
    EXPECT_EQ(ReadFile(DataFolder() + "ovtwin.ini").rfind(ReadFile(bin_ + "ovtwin.ini"), 0), 0u);

    unsigned long window = x_.WaitForWindow(kCaption, 5);
    ASSERT_NE(window, 0u) << "main window with its caption";
    // The Demo start shows no box: the demo camera counts as a camera.
    EXPECT_TRUE(x_.FindWindows("Kestrova-USB").empty());
    std::string out = std::string(std::getenv("KS_TEST_OUTPUT")) + "/main_window_demo.png";
    EXPECT_TRUE(x_.SaveWindowPicture(window, out));
    // A first start opens the window maximised: here, with no window
    // manager, it takes the screen.
    const XDisplay::Picture picture = x_.WindowPicture(window);
    int screenWidth = 0, screenHeight = 0;
    x_.ScreenSize(screenWidth, screenHeight);
    EXPECT_EQ(picture.Width, screenWidth);
    EXPECT_GE(picture.Height, screenHeight * 9 / 10);

    // An idle program sleeps between its passes.
    double cpu0 = program->CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    double cpu = program->CpuSeconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(cpu / wall, 0.25) << "idle processor share";

    CloseAndExpectCleanEnd({program.get()});
    auto trace = program->Trace();
    auto at = [&](const std::string& l) { return std::find(trace.begin(), trace.end(), l) - trace.begin(); };
    EXPECT_LT(at(kLoopEntered), at("Starting PowerDown()."));
    EXPECT_LT(at("Starting PowerDown()."), at("Ending PowerDown()."));
    EXPECT_LT(at("Ending PowerDown()."), at("Exiting main()"));
    EXPECT_LT(at("Exiting main()"), long(trace.size()));
}

TEST_F(ProgramTest, ExistingSettingsFilesAreNotOverwritten) {
    const std::string mine = "# mine\r\n[OVTWIN]\r\nMultipleInstances=off\r\n[FG Hardware]\r\nVirtualMode=2\r\n";
    WriteDataFile("ovtwenv.ini", mine);
    WriteDataFile("ovtwin.ini", "# main of mine\r\n");
    auto program = Start();
    ASSERT_TRUE(program->WaitForTrace(kLoopEntered, kStartSeconds));
    EXPECT_EQ(ReadFile(DataFolder() + "ovtwenv.ini"), mine);
    EXPECT_EQ(ReadFile(DataFolder() + "ovtwin.ini").rfind("# main of mine\r\n", 0), 0u);
    EXPECT_EQ(ReadFile(DataFolder() + "REMOTE.INI"), ReadFile(bin_ + "REMOTE.INI"));
    CloseAndExpectCleanEnd({program.get()});
}

TEST_F(ProgramTest, SecondInstanceShowsTheSingleInstanceMessageAndEnds) {
    auto first = Start("first.txt");
    ASSERT_TRUE(first->WaitForTrace(kLoopEntered, kStartSeconds));
    auto second = Start("second.txt");
    ASSERT_TRUE(second->WaitForTrace("MsgBox [Kestrova-USB] Kestrova-USB is currently run in single-instance mode.",
                                     kStartSeconds));
    unsigned long box = x_.WaitForWindow("Kestrova-USB", 5);
    ASSERT_NE(box, 0u);
    x_.RequestClose(box);
    EXPECT_EQ(second->WaitForExit(kStartSeconds), 0);
    auto trace = second->Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), kLoopEntered), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Starting PowerDown()."), 0);
    EXPECT_TRUE(second->WaitForTrace("Exiting main()", 1));
    EXPECT_TRUE(first->Running());
    CloseAndExpectCleanEnd({first.get()});
}

TEST_F(ProgramTest, MultipleInstancesOnLetsTheSecondStart) {
    WriteDataFile("ovtwenv.ini", "[OVTWIN]\r\nMultipleInstances=on\r\n[FG Hardware]\r\nVirtualMode=2\r\n");
    auto first = Start("first.txt");
    ASSERT_TRUE(first->WaitForTrace(kLoopEntered, kStartSeconds));
    auto second = Start("second.txt");
    ASSERT_TRUE(second->WaitForTrace(kLoopEntered, kStartSeconds));
    CloseAndExpectCleanEnd({first.get(), second.get()});
}

// The value of [OVTWIN] "Key" as the environment file holds it, or "" when
// the file has no such line.
std::string StoredKey(const std::string& env) {
    const std::string marker = "\r\nKey=";
    const size_t at = env.find(marker);
    if (at == std::string::npos) return {};
    const size_t begin = at + marker.size();
    return env.substr(begin, env.find("\r\n", begin) - begin);
}

TEST_F(ProgramTest, TheSettingsLockIsStoredHashedAndHoldsAcrossRestarts) {
    // An older environment file holds the password itself.
    WriteDataFile("ovtwenv.ini",
                  "[OVTWIN]\r\nMultipleInstances=off\r\nKey=OLDPASS1\r\n[FG Hardware]\r\nVirtualMode=2\r\n");
    auto first = Start("first.txt");
    ASSERT_TRUE(first->WaitForTrace(kLoopEntered, kStartSeconds));
    std::string env = ReadFile(DataFolder() + "ovtwenv.ini");
    EXPECT_EQ(env.find("OLDPASS1"), std::string::npos) << "the password never stays in the clear";
    const std::string stored = StoredKey(env);
    ASSERT_GT(stored.size(), 15u) << env;
    EXPECT_EQ(stored[0], '$');
    const char* check = crypt("OLDPASS1", stored.c_str());
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(std::string(check), stored) << "the stored form is the password's salted hash";
    CloseAndExpectCleanEnd({first.get()});
    EXPECT_EQ(StoredKey(ReadFile(DataFolder() + "ovtwenv.ini")), stored);

    // Started again with the line as a hand edit leaves it: the program
    // reads the lock, keeps it and stores it back in its own form.
    env = ReadFile(DataFolder() + "ovtwenv.ini");
    const size_t line = env.find("Key=" + stored);
    ASSERT_NE(line, std::string::npos);
    env.replace(line, 4 + stored.size(), "Key=  " + stored + "  ");
    WriteDataFile("ovtwenv.ini", env);
    auto second = Start("second.txt");
    ASSERT_TRUE(second->WaitForTrace(kLoopEntered, kStartSeconds));
    EXPECT_NE(ReadFile(DataFolder() + "ovtwenv.ini").find("\r\nKey=" + stored + "\r\n"), std::string::npos);
    CloseAndExpectCleanEnd({second.get()});
    EXPECT_EQ(StoredKey(ReadFile(DataFolder() + "ovtwenv.ini")), stored);
}

TEST_F(ProgramTest, ACrashedInstanceDoesNotBlockTheNext) {
    auto first = Start("first.txt");
    ASSERT_TRUE(first->WaitForTrace(kLoopEntered, kStartSeconds));
    first->Kill();
    auto second = Start("second.txt");
    ASSERT_TRUE(second->WaitForTrace(kLoopEntered, kStartSeconds));
    CloseAndExpectCleanEnd({second.get()});
}

}  // namespace
}  // namespace e2e
