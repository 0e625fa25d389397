// The real program under Xvfb with a temporary data folder.
#include <crypt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// The program folder copied elsewhere runs on its own files. The build
// folder cannot be moved away while other suites run from it, so what is
// shown is that nothing of it is used: no program or library of the copy
// carries a run path that leads out of its own folder (each is relative to
// itself, $ORIGIN; readelf shows them), and the copy started from there
// maps every library of ours from the copy and no file at all from the
// build folder, as /proc/<pid>/maps shows: in Demo, and in live mode with
// both simulated cameras, where the libraries bound by name at run time
// (the camera API, the infrared library and their simulators) come in too.
TEST_F(ProgramTest, ACopyOfTheProgramFolderRunsOnItsOwnFiles) {
    const fs::path build = fs::canonical(fs::path(bin_).parent_path().parent_path());
    const fs::path copy = fs::path(root_) / "elsewhere";
    fs::copy(bin_, copy, fs::copy_options::recursive);
    std::set<std::string> ours;  // the libraries of the copy, by name
    int elves = 0;
    for (const auto& entry : fs::recursive_directory_iterator(copy)) {
        char magic[4] = {};
        if (!entry.is_regular_file() || !std::ifstream(entry.path(), std::ios::binary).read(magic, 4) ||
            std::string(magic, 4) != "\x7f" "ELF")
            continue;
        ++elves;
        if (entry.path().extension() == ".so") ours.insert(entry.path().filename().string());
        std::istringstream dynamic(Shell("readelf -d '" + entry.path().string() + "'"));
        for (std::string line; std::getline(dynamic, line);) {
            EXPECT_EQ(line.find("(RPATH)"), std::string::npos) << entry.path() << ": " << line;
            const size_t open = line.find("(RUNPATH)") == std::string::npos ? std::string::npos : line.find('[');
            if (open == std::string::npos) continue;
            std::istringstream paths(line.substr(open + 1, line.rfind(']') - open - 1));
            for (std::string path; std::getline(paths, path, ':');)
                EXPECT_EQ(path.rfind("$ORIGIN", 0), 0u) << entry.path() << ": " << line;
        }
    }
    EXPECT_GE(elves, 10);
    for (const char* library : {"libksfg32.so", "libvexamapi.so", "libzcamera.so", "libusbcamsim.so", "libzcamsim.so"})
        EXPECT_EQ(ours.count(library), 1u) << library;

    // The files the running copy maps: none of the build folder, and those
    // of ours, `expected` among them, from the copy.
    auto mappedFiles = [](const ProgramProcess& program) {
        std::vector<fs::path> files;
        std::ifstream maps("/proc/" + std::to_string(program.Pid()) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (const size_t slash = line.find('/'); slash != std::string::npos) files.push_back(line.substr(slash));
        return files;
    };
    auto checkMaps = [&](const ProgramProcess& program, const std::set<std::string>& expected) {
        std::set<std::string> mapped;
        for (const fs::path& file : mappedFiles(program)) {
            EXPECT_NE(file.string().rfind(build.string() + "/", 0), 0u) << file;
            if (ours.count(file.filename().string()) == 0) continue;
            EXPECT_EQ(file.parent_path(), copy) << file;
            mapped.insert(file.filename().string());
        }
        for (const std::string& library : expected) EXPECT_EQ(mapped.count(library), 1u) << library;
    };
    const std::vector<std::pair<std::string, std::string>> noSearch{{"LD_LIBRARY_PATH", ""}};
    {
        ProgramProcess demo(root_, root_ + "/demo.txt", noSearch, copy.string());
        ASSERT_TRUE(demo.WaitForTrace(kLoopEntered, kStartSeconds));
        const unsigned long window = x_.WaitForWindow(kCaption, 5);
        ASSERT_NE(window, 0u);
        // No box: the demo camera, whose frames are the copy's, counts as a camera.
        EXPECT_TRUE(x_.FindWindows("Kestrova-USB").empty()) << "a box at the start";
        EXPECT_TRUE(x_.SaveWindowPicture(window, std::string(std::getenv("KS_TEST_OUTPUT")) + "/copied_demo.png"));
        checkMaps(demo, {"libksfg32.so", "libkscalc32.so", "libksview32.so"});
        CloseAndExpectCleanEnd({&demo});
    }
    // Live: the maker's USB camera (a description it refuses, but its
    // simulator is loaded to say so) and the infrared camera's sample scenario.
    WriteDataFile("ovtwenv.ini", "[OVTWIN]\r\nMultipleInstances=off\r\n[FG Hardware]\r\nVirtualMode=0\r\n");
    std::vector<std::pair<std::string, std::string>> live = noSearch;
    live.emplace_back("KS_USB_SIM", "/dev/zero");
    live.emplace_back("ZCAMERA_SIMULATOR",
                      std::string(std::getenv("KS_SOURCE_DIR")) + "/sim/zcam/scenarios/system_camera.scenario");
    ProgramProcess cameras(root_, root_ + "/live.txt", live, copy.string());
    const std::set<std::string> bound{"libvexamapi.so", "libusbcamsim.so", "libzcamera.so", "libzcamsim.so"};
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(int(kStartSeconds));;) {
        std::set<std::string> mapped;
        for (const fs::path& file : mappedFiles(cameras)) mapped.insert(file.filename().string());
        if (std::includes(mapped.begin(), mapped.end(), bound.begin(), bound.end())) break;
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the cameras' libraries were not all loaded";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    checkMaps(cameras, bound);
    cameras.Kill();
}

}  // namespace
}  // namespace e2e
