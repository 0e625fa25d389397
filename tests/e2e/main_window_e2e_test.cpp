// The main window of the real program under Xvfb in Demo, driven by keys
// sent through the X server: Run and Stop, the toolbar keys, the statistics
// and polar layouts, the instance mode, and the placement the window stores
// when it closes.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/ProgramProcess.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
constexpr double kSeconds = 30;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        char tmpl[] = "/tmp/ks-mainwin-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The shipped settings files, with some keys of ours in front.
    void WriteSettings(const std::string& mainExtra, const std::string& envExtra) {
        fs::create_directories(DataFolder());
        const std::string bin = std::getenv("KS_BIN_DIR");
        std::string main = ReadFile(bin + "/ovtwin.ini");
        std::string env = ReadFile(bin + "/ovtwenv.ini");
        Replace(main, mainExtra);
        Replace(env, envExtra);
        std::ofstream(DataFolder() + "ovtwin.ini", std::ios::binary) << main;
        std::ofstream(DataFolder() + "ovtwenv.ini", std::ios::binary) << env;
    }
    // "Section:Key=Value" lines: each replaces that key of that section.
    static void Replace(std::string& file, const std::string& changes) {
        std::istringstream lines(changes);
        std::string change;
        while (std::getline(lines, change)) {
            const size_t colon = change.find(':'), eq = change.find('=');
            const std::string section = "[" + change.substr(0, colon) + "]";
            const std::string key = change.substr(colon + 1, eq - colon - 1);
            const size_t at = file.find(section);
            ASSERT_NE(at, std::string::npos) << section;
            const size_t next = file.find("\n[", at + 1);
            const size_t k = file.find("\n" + key + "=", at);
            if (k == std::string::npos || k > next) {
                file.insert(file.find("\n", at) + 1, change.substr(colon + 1) + "\r\n");
                continue;
            }
            const size_t end = file.find("\r\n", k + 1);
            file.replace(k + 1, end - k - 1, change.substr(colon + 1));
        }
    }
    static std::string Key(const std::string& file, const std::string& section, const std::string& key) {
        const size_t at = file.find("[" + section + "]");
        if (at == std::string::npos) return "";
        const size_t k = file.find("\n" + key + "=", at);
        if (k == std::string::npos) return "";
        const size_t start = k + key.size() + 2;
        return file.substr(start, file.find("\r\n", start) - start);
    }
    std::string Output(const std::string& name) const {
        const char* out = std::getenv("KS_TEST_OUTPUT");
        return out ? std::string(out) + "/" + name : root_ + "/" + name;
    }
    unsigned long Start() {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        EXPECT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kSeconds));
        const unsigned long window = x_.WaitForWindow(kCaption, 5);
        EXPECT_NE(window, 0u);
        return window;
    }
    size_t Count(const std::string& line) const { return program_->TraceCount(line); }
    std::string LastCaptureLine() const {
        std::string last;
        for (const auto& l : program_->Trace())
            if (l.rfind("        -> Capture", 0) == 0) last = l;
        return last;
    }
    // Strongly coloured pixels (the false colours of the beam, not the
    // theme's near greys) in a part of the window.
    long Coloured(unsigned long window, double x0, double x1) {
        const XDisplay::Picture p = x_.WindowPicture(window);
        long n = 0;
        for (int y = p.Height / 4; y < p.Height * 8 / 10; ++y)
            for (int x = int(p.Width * x0); x < int(p.Width * x1); ++x) {
                const unsigned char* c = &p.Rgb[(size_t(y) * size_t(p.Width) + size_t(x)) * 3];
                n += std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 80;
            }
        return n;
    }
    void Close(unsigned long window) {
        x_.RequestClose(window);
        EXPECT_EQ(program_->WaitForExit(kSeconds), 0);
    }
    static void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    XDisplay x_;
    std::string root_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(MainWindowTest, KeysRunAndStopChangeTheViewAndTheWindowStoresItsPlacement) {
    WriteSettings("Crosshair:PosTrack=0", "OVTWIN:Maximize=off\nOVTWIN:MainWindow=0,12000,0,7500");
    const unsigned long window = Start();
    ASSERT_NE(window, 0u);

    // F12 runs, F12 again stops.
    const size_t stops = Count("        -> Capture Stop");
    ASSERT_TRUE(x_.PressKey(window, XK_F12));
    ASSERT_TRUE(program_->WaitForTrace("        -> Capture RUN/BURST", 10));
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return Coloured(window, 0.02, 0.55) > 5000; })) << "no sample shown";
    EXPECT_EQ(Count("        -> Capture Stop"), stops) << "running";
    ASSERT_TRUE(x_.PressKey(window, XK_F12));
    EXPECT_TRUE(program_->WaitForTraceCount("        -> Capture Stop", stops + 1, kSeconds));
    EXPECT_EQ(LastCaptureLine(), "        -> Capture Stop");
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return Coloured(window, 0.02, 0.55) > 5000; }))
        << "the beam in the image pane";
    EXPECT_TRUE(x_.SaveWindowPicture(window, Output("main_window_2d.png")));

    // Statistics on (F6): the results take the whole window, no image pane.
    ASSERT_TRUE(x_.PressKey(window, XK_F6));
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return Coloured(window, 0.02, 0.55) < 500; }))
        << "no beam: the statistics fill the window";
    EXPECT_TRUE(x_.SaveWindowPicture(window, Output("main_window_statistics.png")));
    ASSERT_TRUE(x_.PressKey(window, XK_F6));
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return Coloured(window, 0.02, 0.55) > 5000; })) << "the image pane is back";

    // F11 the next colour style, F5 the crosshair off, Shift+F6 the
    // crosshair onto the centroid and keeps it there. The program reads its
    // keys in order: the box of the next key comes after all three.
    ASSERT_TRUE(x_.PressKey(window, XK_F11));
    ASSERT_TRUE(x_.PressKey(window, XK_F5));
    ASSERT_TRUE(x_.PressKey(window, XK_F6, {XK_Shift_L}));

    // Ctrl+M answered OK: the other mode for the next start.
    ASSERT_TRUE(x_.PressKey(window, XK_m, {XK_Control_L}));
    const unsigned long ask = x_.WaitForWindow("Application Mode", 10);
    ASSERT_NE(ask, 0u);
    EXPECT_TRUE(x_.SaveWindowPicture(ask, Output("main_window_instance_mode.png")));
    ASSERT_TRUE(x_.PressKey(ask, XK_Return));
    // The note that follows is a box of the same title.
    unsigned long note = 0;
    EXPECT_TRUE(WaitUntil(kSeconds, [&] {
        for (unsigned long w : x_.FindWindows("Application Mode"))
            if (w != ask) note = w;
        return note != 0;
    }));
    ASSERT_NE(note, 0u);
    ASSERT_TRUE(x_.PressKey(note, XK_Return));
    EXPECT_TRUE(x_.WaitUntilClosed("Application Mode", kSeconds));

    Close(window);
    const std::string main = ReadFile(DataFolder() + "ovtwin.ini");
    const std::string env = ReadFile(DataFolder() + "ovtwenv.ini");
    EXPECT_EQ(Key(main, "Plot", "ColorStyle"), "2");
    EXPECT_EQ(Key(main, "Crosshair", "On"), "off");
    EXPECT_EQ(Key(main, "Crosshair", "PosTrack"), "258");
    EXPECT_EQ(Key(env, "OVTWIN", "MultipleInstances"), "on");
    // The window stood where its design size is centred on the 1280 x 1024
    // screen, at the stored size.
    EXPECT_EQ(Key(env, "OVTWIN", "Maximize"), "off");
    std::smatch m;
    const std::string placement = Key(env, "OVTWIN", "MainWindow");
    ASSERT_TRUE(std::regex_match(placement, m, std::regex(R"((-?\d+),(\d+),(-?\d+),(\d+))"))) << placement;
    EXPECT_EQ(m[2], "12000");
    EXPECT_EQ(m[4], "7500");
    EXPECT_NEAR(std::stoi(m[1]), (1280 * 15 - 12570) / 2, 30);
    EXPECT_NEAR(std::stoi(m[3]), (1024 * 15 - 5865) / 2, 30);
}

// Sized again while stopped, the window draws the last sample again in
// its new pane rather than leaving the pane black until the next sample.
TEST_F(MainWindowTest, AResizeWhileStoppedRedrawsTheView) {
    WriteSettings("Crosshair:PosTrack=0", "OVTWIN:Maximize=off\nOVTWIN:MainWindow=0,15000,0,10500");
    const unsigned long window = Start();
    ASSERT_NE(window, 0u);
    // The Setup menu as the operator opens it (Alt+S), for the eye: its
    // separator below "Camera...". Escape closes it.
    ASSERT_TRUE(x_.PressKey("s", true));
    Wait(500);
    x_.PressKey("Down");
    x_.PressKey("Down");
    Wait(500);
    std::system(("import -window root '" + Output("main_window_setup_menu.png") + "'").c_str());
    x_.PressKey("Escape");
    Wait(300);
    ASSERT_TRUE(x_.PressKey(window, XK_F12));
    ASSERT_TRUE(program_->WaitForTrace("        -> Capture RUN/BURST", 10));
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return Coloured(window, 0.02, 0.55) > 5000; })) << "no sample shown";
    const size_t stops = Count("        -> Capture Stop");
    ASSERT_TRUE(x_.PressKey(window, XK_F12));
    ASSERT_TRUE(program_->WaitForTraceCount("        -> Capture Stop", stops + 1, kSeconds));
    ASSERT_TRUE(WaitUntil(kSeconds, [&] { return Coloured(window, 0.02, 0.55) > 5000; }))
        << "the beam in the image pane";


    // Sizes that keep the window (placed where its design size is centred)
    // on the screen, where its picture is read.
    for (auto [width, height] : {std::pair{1040, 700}, std::pair{800, 560}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_TRUE(x_.Resize(window, width, height));
        long coloured = 0;
        for (int i = 0; i < 100; ++i) {
            const XDisplay::Picture p = x_.WindowPicture(window);
            if (p.Width == width && p.Height == height && (coloured = Coloured(window, 0.02, 0.55)) > 5000) break;
            Wait(100);
        }
        EXPECT_GT(coloured, 5000) << "the beam drawn again after the resize";

        EXPECT_TRUE(x_.SaveWindowPicture(window, Output("main_window_resized_" + std::to_string(width) + ".png")));
    }
    EXPECT_EQ(LastCaptureLine(), "        -> Capture Stop") << "still stopped";
    Close(window);
}

// Made larger than fits where its design size stands centred on the
// 1280 x 1024 screen and closed, the window comes back at that size, whole
// on the screen: its status bar and the right of its grid are not cut off.
TEST_F(MainWindowTest, AWindowClosedLargeComesBackWholeOnTheScreen) {
    WriteSettings("Crosshair:PosTrack=0", "OVTWIN:Maximize=off\nOVTWIN:MainWindow=0,12000,0,7500");
    int screenWidth = 0, screenHeight = 0;
    x_.ScreenSize(screenWidth, screenHeight);
    ASSERT_EQ(screenWidth, 1280);
    ASSERT_EQ(screenHeight, 1024);
    unsigned long window = Start();
    ASSERT_NE(window, 0u);
    // Dragged to the screen's corner and to 1200 x 900 pixels, then closed.
    constexpr int kWidth = 1200, kHeight = 900;
    ASSERT_TRUE(x_.Move(window, 0, 0));
    ASSERT_TRUE(x_.Resize(window, kWidth, kHeight));
    for (int i = 0; i < 100; ++i) {
        const XDisplay::Picture p = x_.WindowPicture(window);
        if (p.Width == kWidth && p.Height == kHeight) break;
        Wait(100);
    }
    Close(window);
    const std::string stored = Key(ReadFile(DataFolder() + "ovtwenv.ini"), "OVTWIN", "MainWindow");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stored, m, std::regex(R"((-?\d+),(\d+),(-?\d+),(\d+))"))) << stored;
    ASSERT_EQ(std::stoi(m[2]), kWidth * 15) << stored;
    ASSERT_EQ(std::stoi(m[4]), kHeight * 15) << stored;

    // Started again: the window has that size, and all of it can be read
    // from the screen (a window partly off the screen cannot).
    window = Start();
    ASSERT_NE(window, 0u);
    XDisplay::Picture p;
    for (int i = 0; i < 100 && !(p.Width == kWidth && p.Height == kHeight); ++i) {
        p = x_.WindowPicture(window);
        if (p.Width != kWidth || p.Height != kHeight) Wait(100);
    }
    EXPECT_EQ(p.Width, kWidth) << "the window is not wholly on the screen";
    EXPECT_EQ(p.Height, kHeight);
    if (p.Width > 0) EXPECT_TRUE(x_.SaveWindowPicture(window, Output("main_window_restored_large.png")));
    // What it stores when closed again is where it stood: on the screen.
    Close(window);
    const std::string again = Key(ReadFile(DataFolder() + "ovtwenv.ini"), "OVTWIN", "MainWindow");
    ASSERT_TRUE(std::regex_match(again, m, std::regex(R"((-?\d+),(\d+),(-?\d+),(\d+))"))) << again;
    const int left = std::stoi(m[1]) / 15, width = std::stoi(m[2]) / 15;
    const int top = std::stoi(m[3]) / 15, height = std::stoi(m[4]) / 15;
    EXPECT_GE(left, 0) << again;
    EXPECT_GE(top, 0) << again;
    EXPECT_LE(left + width, screenWidth) << again;
    EXPECT_LE(top + height, screenHeight) << again;
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
}

TEST_F(MainWindowTest, ThePolarPlotShowsItsTableUnderTheResults) {
    WriteSettings("Plot:Type=2", "OVTWIN:Maximize=off\nOVTWIN:MainWindow=0,15000,0,10500");
    const unsigned long window = Start();
    ASSERT_NE(window, 0u);
    // A run until the scatter shows, then Stop.
    const size_t stops = Count("        -> Capture Stop");
    ASSERT_TRUE(x_.PressKey(window, XK_F12));
    ASSERT_TRUE(program_->WaitForTrace("        -> Capture RUN/BURST", 10));
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return Coloured(window, 0.02, 0.6) > 200; })) << "no sample shown";
    ASSERT_TRUE(x_.PressKey(window, XK_F12));
    ASSERT_TRUE(program_->WaitForTraceCount("        -> Capture Stop", stops + 1, kSeconds));
    // The polar grid's rows of text at the bottom of the right-hand pane,
    // and the scatter in the image pane.
    auto tableText = [&] {
        const XDisplay::Picture p = x_.WindowPicture(window);
        long text = 0;
        for (int y = p.Height * 86 / 100; y < p.Height * 95 / 100; ++y)
            for (int x = p.Width * 62 / 100; x < p.Width * 98 / 100; ++x) {
                const unsigned char* c = &p.Rgb[(size_t(y) * size_t(p.Width) + size_t(x)) * 3];
                text += c[0] < 90 && c[1] < 90 && c[2] < 90;
            }
        return text;
    };
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return tableText() > 300; })) << "the polar statistics under the results";
    EXPECT_TRUE(WaitUntil(kSeconds, [&] { return Coloured(window, 0.02, 0.6) > 200; })) << "the polar scatter";
    EXPECT_TRUE(x_.SaveWindowPicture(window, Output("main_window_polar.png")));
    Close(window);
}

}  // namespace
}  // namespace e2e
