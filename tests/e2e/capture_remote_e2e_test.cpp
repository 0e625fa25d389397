// The first measurement end to end in the real program under Xvfb, in Demo,
// driven over its remote link on the loopback interface: Run for a number
// of frames, Stop, every frame from the third stored as a sample, the
// measured centroid and diameters of each sample against the analytic
// figures of the demo frame it holds, the statistics over the samples, the
// view drawn again for each, and Exit deleting the sample buffer's spill
// file. Every wait is bounded.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/DemoRun.h"
#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStartSeconds = 30;

class CaptureRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ks-capture-remote-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
        // The analytic figures of the demo frames, as the frame file was made.
        frames_ = DemoFrameFigures();
        ASSERT_EQ(frames_.size(), 16u);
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
    int FrameOf(const std::string& centroidReply) const { return FrameOfCentroid(frames_, centroidReply); }
    std::string root_;
    std::vector<Expected> frames_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(CaptureRemoteTest, RunStopMeasureAndExitInDemo) {
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    Host host;
    ASSERT_TRUE(host.Connect(port));
    const std::string spill = DataFolder() + "DEMO0001.$$$";
    EXPECT_TRUE(fs::exists(spill));

    EXPECT_EQ(host.Ask("CMODE?"), "STOP");
    EXPECT_EQ(host.Ask("SAMPLE?"), "0");
    EXPECT_EQ(host.Ask("ARCRV?"), "ERROR 0034") << "no image analysed yet";
    // The second-moment widths and diameter and the effective diameter on,
    // beside the catalogue's defaults.
    for (const char* code : {"DW", "DD", "ED"}) EXPECT_EQ(host.Ask(std::string("AR") + code + "O;ON;"), "ON");
    EXPECT_EQ(host.Ask("FLSS;BEFORE.BMP;"), "OK");

    // A first run ends on a known demo frame: the frame file's frames come
    // one after the other.
    ASSERT_GE(RunUntilStored(host, 3), 3);
    const int last = FrameOf(host.Ask("ARCRV?"));
    ASSERT_GE(last, 0) << "the last sample is a demo frame";
    EXPECT_EQ(host.Ask("CLIB;ALL;"), "OK");
    EXPECT_EQ(host.Ask("SAMPLE?"), "0");

    // The measured run: N frames, N - 2 samples.
    const int16_t stored = RunUntilStored(host, 20);
    ASSERT_GE(stored, 20);
    ASSERT_LE(stored, 1000) << "the ring did not fill";
    // The run's first two frames are shown but not kept; sample k holds
    // frame N - stored + k of the run, the demo frame after `last` by as many.
    auto frameOfSample = [&](int k) { return (last + 2 + k) % 16; };

    // The current sample, the last stored: its centroid and diameters.
    const Expected& e = frames_[size_t(frameOfSample(stored))];
    ExpectCentroidWidthsAndDiameter(host, e);
    if (HasFatalFailure()) return;
    EXPECT_NEAR(std::stod(host.Ask("AREDV?")), e.ClipDiameter, e.ClipDiameter * 0.01);
    EXPECT_EQ(host.Ask("FLSS;AFTER.BMP;"), "OK");

    // Every sample, in turn: the demo frame it should hold, and the view
    // drawn for it.
    std::vector<std::array<double, 2>> centroids;
    std::vector<double> diameters;
    std::string previousPicture;
    for (int k = 1; k <= stored; ++k) {
        ASSERT_EQ(host.Ask("SAMPLE;" + std::to_string(k) + ";"), std::to_string(k));
        ASSERT_EQ(host.Ask("SAMPLE?"), std::to_string(k));
        const std::string reply = host.Ask("ARCRV?");
        EXPECT_EQ(FrameOf(reply), frameOfSample(k)) << "sample " << k << ": " << reply;
        const std::vector<double> v = Numbers(reply);
        if (v.size() == 3) centroids.push_back({v[0], v[1]});
        diameters.push_back(std::stod(host.Ask("ARDDV?")));
        if (k <= 2) {
            ASSERT_EQ(host.Ask("FLSS;SAMPLE.BMP;"), "OK");
            const std::string picture = ReadFile(DataFolder() + "Remote/SAMPLE.BMP");
            if (k == 2) {
                EXPECT_NE(picture, previousPicture) << "the view was drawn again for the sample shown";
            }
            previousPicture = picture;
        }
    }
    // Beyond the last sample the steps stop at it.
    EXPECT_EQ(host.Ask("SAMPLE;" + std::to_string(stored + 5) + ";"), std::to_string(stored + 5));
    EXPECT_EQ(host.Ask("SAMPLE?"), std::to_string(stored));

    // The statistics over the stored samples: the mean of the diameters and
    // of the centroids, and the smallest and largest diameter.
    ASSERT_EQ(centroids.size(), size_t(stored));
    double meanX = 0, meanY = 0, meanD = 0, minD = 1e9, maxD = 0;
    for (int k = 0; k < stored; ++k) {
        meanX += centroids[size_t(k)][0] / stored;
        meanY += centroids[size_t(k)][1] / stored;
        meanD += diameters[size_t(k)] / stored;
        minD = std::min(minD, diameters[size_t(k)]);
        maxD = std::max(maxD, diameters[size_t(k)]);
    }
    const std::vector<double> meanCentroid = Numbers(host.Ask("SRCRN?"));
    ASSERT_EQ(meanCentroid.size(), 3u);
    EXPECT_NEAR(meanCentroid[0], meanX, 0.002);
    EXPECT_NEAR(meanCentroid[1], meanY, 0.002);
    EXPECT_NEAR(std::stod(host.Ask("SRDDN?")), meanD, 0.002);
    EXPECT_NEAR(std::stod(host.Ask("SRDDM?")), minD, 0.002);
    EXPECT_NEAR(std::stod(host.Ask("SRDDX?")), maxD, 0.002);
    // The demo beam keeps its size as it wanders: the spread stays within
    // the smallest and largest diameter.
    const double spread = std::stod(host.Ask("SRDDS?"));
    EXPECT_GE(spread, 0.0);
    EXPECT_LE(spread, (maxD - minD) / 2 + 0.0005);

    // The view: drawn with the beam after the run, unlike before it. The
    // last picture is kept for a person to look at.
    const std::string before = ReadFile(DataFolder() + "Remote/BEFORE.BMP");
    const std::string after = ReadFile(DataFolder() + "Remote/AFTER.BMP");
    ASSERT_GT(after.size(), 54u);
    EXPECT_EQ(before.size(), after.size());
    EXPECT_NE(before, after);
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/AFTER.BMP", std::string(out) + "/capture_remote_after_run.bmp",
                      fs::copy_options::overwrite_existing);

    // Exit: the connection closes, the program ends through power-down and
    // the sample buffer's spill file is gone.
    EXPECT_TRUE(fs::exists(spill));
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    EXPECT_TRUE(program_->WaitForTrace("Exiting main()", 1));
    EXPECT_FALSE(fs::exists(spill)) << spill;
}

// The sample buffer over the link: its size refuses a sample beyond it, a
// burst fills it and is analysed, the samples of a run are averaged into a
// new one, and the settings are in the main settings file after Exit.
TEST_F(CaptureRemoteTest, SampleBufferBurstAndAveragingInDemo) {
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    Host host;
    ASSERT_TRUE(host.Connect(port));

    EXPECT_EQ(host.Ask("SCBZ;5;"), "5");
    EXPECT_EQ(host.Ask("SCBZ?"), "5");
    EXPECT_EQ(host.Ask("SAMPLE;6;"), "Error 029");

    // Burst: five samples without wrap, then every one analysed, then Stop.
    EXPECT_EQ(host.Ask("SCBA;BURST;"), "BURST");
    EXPECT_EQ(host.Ask("SCBA?"), "BURST");
    EXPECT_EQ(host.Ask("CMODE;R;"), "RUN");
    std::string mode;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while ((mode = host.Ask("CMODE?")) != "STOP" && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(mode, "STOP") << "the burst ends by itself";
    EXPECT_EQ(host.Ask("SAMPLE?"), "5");

    // A run of a few samples, averaged into one more.
    EXPECT_EQ(host.Ask("SCBA;NORMAL ON;"), "NORMAL ON");
    EXPECT_EQ(host.Ask("SCBZ;20;"), "20");
    EXPECT_EQ(host.Ask("CLIB;ALL;"), "OK");
    const int16_t k = RunUntilStored(host, 3);
    ASSERT_GE(k, 3);
    ASSERT_LT(k, 20) << "the run was stopped before the ring came round";
    EXPECT_EQ(host.Ask("IAVG;1;"), "OK");
    EXPECT_EQ(host.Ask("SAMPLE?"), std::to_string(k + 1));
    const std::vector<double> average = Numbers(host.Ask("ARCRV?"));
    const std::vector<double> mean = Numbers(host.Ask("SRCRN?"));
    ASSERT_EQ(average.size(), 3u);
    ASSERT_EQ(mean.size(), 3u);
    for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(average[i], mean[i], mean[i] * 0.005) << i;
    EXPECT_EQ(host.Ask("FLSS;AVERAGE.BMP;"), "OK");
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/AVERAGE.BMP", std::string(out) + "/sample_buffer_average.bmp",
                      fs::copy_options::overwrite_existing);

    EXPECT_EQ(host.Ask("CLIB;ALL;"), "OK");
    EXPECT_EQ(host.Ask("IAVG;1;"), "ERROR 011");

    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    const std::string ini = ReadFile(DataFolder() + "ovtwin.ini");
    const size_t capture = ini.find("[Capture]");
    ASSERT_NE(capture, std::string::npos);
    const std::string section = ini.substr(capture, ini.find("\n[", capture + 1) - capture);
    for (const char* line : {"BufferSize=20\r\n", "BufferWrap=on\r\n", "BufferToDisk=on\r\n", "CalcSequence=0\r\n"})
        EXPECT_NE(section.find(line), std::string::npos) << line << " in " << section;
}

// A 24-bit picture of the main window as the remote link writes it.
struct Picture {
    int Width = 0, Height = 0;
    std::vector<std::array<uint8_t, 3>> Rgb;  // top row first
    const std::array<uint8_t, 3>& At(int x, int y) const { return Rgb[size_t(y) * size_t(Width) + size_t(x)]; }
};

Picture ReadBmp(const std::string& bytes) {
    Picture p;
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return p;
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    const size_t offset = u32(10);
    const int width = int(u32(18)), height = int(int32_t(u32(22)));
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || uint8_t(bytes[28]) != 24 || offset + stride * size_t(height) > bytes.size())
        return p;
    p.Width = width;
    p.Height = height;
    p.Rgb.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const size_t row = offset + stride * size_t(height - 1 - y);  // bottom-up
        for (int x = 0; x < width; ++x) {
            const size_t at = row + size_t(x) * 3;
            p.Rgb[size_t(y) * size_t(width) + size_t(x)] = {uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]),
                                                             uint8_t(bytes[at])};
        }
    }
    return p;
}

// What the picture shows of the overlays: the longest horizontal and
// vertical runs of crosshair (cyan) pixels, and the count of profile
// (green) pixels.
struct Overlays {
    int CrosshairRow = 0, CrosshairColumn = 0;
    int ProfilePixels = 0;
};

Overlays FindOverlays(const Picture& p) {
    auto cyan = [](const std::array<uint8_t, 3>& c) { return c[0] < 80 && c[1] > 180 && c[2] > 180; };
    auto green = [](const std::array<uint8_t, 3>& c) { return c[0] < 80 && c[1] > 150 && c[2] < 80; };
    Overlays o;
    for (int y = 0; y < p.Height; ++y) {
        int run = 0;
        for (int x = 0; x < p.Width; ++x) {
            run = cyan(p.At(x, y)) ? run + 1 : 0;
            o.CrosshairRow = std::max(o.CrosshairRow, run);
            o.ProfilePixels += green(p.At(x, y));
        }
    }
    for (int x = 0; x < p.Width; ++x) {
        int run = 0;
        for (int y = 0; y < p.Height; ++y) {
            run = cyan(p.At(x, y)) ? run + 1 : 0;
            o.CrosshairColumn = std::max(o.CrosshairColumn, run);
        }
    }
    return o;
}

// Out of the box in Demo, with a host that connects the moment the link
// opens: what it sends before the program is ready waits and is not undone
// by power-up; the beam is measured as the generator made it, passes the
// default limits, and the window shows it with its crosshair and profiles.
TEST_F(CaptureRemoteTest, AHostAtTheOpeningLinkRunsDemoAndMeasuresTheBeamAsItIs) {
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary)
        << RemoteIniForTcp(port);
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    Host host;
    ASSERT_TRUE(host.Connect(port, kStartSeconds));
    for (const char* code : {"DW", "DD", "AD", "GD"}) host.Send(std::string("AR") + code + "O;ON;");
    host.Send("CMODE;R;");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host.Reply(kStartSeconds), "ON") << i;
    EXPECT_EQ(host.Reply(), "RUN");
    EXPECT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", 1)) << "the replies came once it ran";
    const auto end = Clock::now() + std::chrono::seconds(30);
    int stored = 0;
    while (stored < 5 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stored = std::atoi(host.Ask("SAMPLE?").c_str());
    }
    ASSERT_GE(stored, 5) << "power-up left the capture running";
    EXPECT_EQ(host.Ask("CMODE?"), "RUN");
    EXPECT_EQ(host.Ask("FLSS;RUN.BMP;"), "OK");
    EXPECT_EQ(host.Ask("CMODE;S;"), "STOP");
    EXPECT_EQ(host.Ask("FLSS;STOP.BMP;"), "OK");

    // The current sample against the analytic beam of its demo frame.
    const int frame = FrameOf(host.Ask("ARCRV?"));
    ASSERT_GE(frame, 0);
    const Expected& e = frames_[size_t(frame)];
    const std::vector<double> widths = Numbers(host.Ask("ARDWV?"));
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_NEAR(widths[0], e.WidthMajor, e.WidthMajor * 0.01);
    EXPECT_NEAR(widths[1], e.WidthMinor, e.WidthMinor * 0.01);
    EXPECT_NEAR(std::stod(host.Ask("ARDDV?")), e.Diameter, e.Diameter * 0.01);
    EXPECT_NEAR(std::stod(host.Ask("ARADV?")), e.EnclosedDiameter, e.EnclosedDiameter * 0.01);
    const std::vector<double> fit = Numbers(host.Ask("ARGDV?"));
    ASSERT_EQ(fit.size(), 2u);
    EXPECT_NEAR(fit[0], e.FitHorizontal, e.FitHorizontal * 0.01);
    EXPECT_NEAR(fit[1], e.FitVertical, e.FitVertical * 0.01);
    // The default limits: the peak lies inside its window.
    EXPECT_EQ(host.Ask("PFPRO?"), "ON");
    EXPECT_EQ(host.Ask("PFPRV?"), "PASS");

    // The window while running and after Stop: the beam under its
    // crosshair, a line across the image pane each way, and both profiles.
    for (const char* name : {"RUN.BMP", "STOP.BMP"}) {
        const Picture picture = ReadBmp(ReadFile(DataFolder() + "Remote/" + name));
        ASSERT_GT(picture.Width, 0) << name;
        const Overlays o = FindOverlays(picture);
        EXPECT_GT(o.CrosshairRow, picture.Width / 4) << name;
        EXPECT_GT(o.CrosshairColumn, picture.Height / 4) << name;
        EXPECT_GT(o.ProfilePixels, 200) << name;
    }
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/STOP.BMP", std::string(out) + "/demo_overlays_after_stop.bmp",
                      fs::copy_options::overwrite_existing);
    host.Send("QUIT;");
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

// The operator at the keyboard of the real program: F1 opens the help
// contents; Setup > Remote Mode opens the Communication Settings with the
// link off and with it on, while the other menus refuse; F12 runs and stops;
// File > Export Results writes the results where the save dialog says; a
// dialog's Help button opens its page; Setup > Scale Factor set to 1.5 holds
// through a Run and a restart, where the diameters come out 1.5 times larger.
TEST_F(CaptureRemoteTest, TheKeyboardReachesHelpRemoteModeExportAndTheScaleFactor) {
    XDisplay x;
    ASSERT_TRUE(x.Open());
    const char* out = std::getenv("KS_TEST_OUTPUT");
    auto picture = [&](unsigned long window, const std::string& name) {
        if (out && window) {
            EXPECT_TRUE(x.SaveWindowPicture(window, std::string(out) + "/" + name + ".png"));
        }
    };
    // Opens a window with the keys and closes it as the close box would.
    auto opens = [&](unsigned long main, std::vector<std::pair<std::string, bool>> keys, const std::string& title,
                     const std::string& pictureName = "") {
        x.Focus(main);
        for (const auto& [key, alt] : keys) x.PressKey(key, alt);
        const unsigned long w = x.WaitForWindow(title, 10);
        // Mapped is not yet painted.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (!pictureName.empty()) picture(w, pictureName);
        if (w) x.RequestClose(w);
        return w != 0;
    };
    const std::string caption = "Kestrova-USB 4. 8. 3 ";

    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    const unsigned long main = x.WaitForWindow(caption, 10);
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(opens(main, {{"F1", false}}, "Kestrova-USB Help - Contents", "help_contents"));
    EXPECT_TRUE(opens(main, {{"h", true}, {"k", false}}, "Kestrova-USB Help - Keyboard Shortcuts"));
    EXPECT_TRUE(opens(main, {{"s", true}, {"e", false}}, "Communication Settings", "remote_settings_link_off"));

    // A run until a sample shows, then the results exported.
    ASSERT_TRUE(RunUntilASampleShows(x, *program_, main));
    x.Focus(main);
    x.PressKey("f", true);
    x.PressKey("r");
    const unsigned long save = x.WaitForWindow("Export analysis results", 10);
    ASSERT_NE(save, 0u);
    // The dialog opens on the export folder, the data folder's "image"
    // folder at first; the name alone will do. The name box's completion
    // may take the first Return.
    const std::string results = DataFolder() + "image/results.txt";
    x.Focus(save);
    x.TypeText("results");
    for (int i = 0; i < 100 && !fs::exists(results); ++i) {
        if (i % 20 == 0 && !x.FindWindows("Export analysis results").empty()) {
            x.Focus(save);
            x.PressKey("Return");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string text = ReadFile(results);
    EXPECT_NE(text.find("Sample"), std::string::npos) << text.substr(0, 200);
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 3) << "a header and the samples of the run";

    // The scale factor's dialog: its Help button opens its page; then 1.5.
    x.Focus(main);
    x.PressKey("s", true);
    x.PressKey("s");
    unsigned long dialog = x.WaitForWindow("Scale Factor", 10);
    ASSERT_NE(dialog, 0u);
    x.Focus(dialog);
    for (int i = 0; i < 3; ++i) x.PressKey("Tab");
    x.PressKey("space");
    const unsigned long page = x.WaitForWindow("Kestrova-USB Help - Scale Factor and Focal Length", 10);
    EXPECT_NE(page, 0u) << "the Help button opens the dialog's page";
    if (page) x.RequestClose(page);
    for (int i = 0; i < 40 && !x.FindWindows("Kestrova-USB Help - Scale Factor and Focal Length").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    x.Focus(dialog);
    x.PressKey("Escape");
    for (int i = 0; i < 40 && !x.FindWindows("Scale Factor").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    x.Focus(main);
    x.PressKey("s", true);
    x.PressKey("s");
    dialog = x.WaitForWindow("Scale Factor", 10);
    ASSERT_NE(dialog, 0u);
    x.Focus(dialog);
    x.TypeText("1.5");
    x.PressKey("Return");
    for (int i = 0; i < 40 && !x.FindWindows("Scale Factor").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(x.FindWindows("Scale Factor").empty());
    // A run keeps it.
    ASSERT_TRUE(RunUntilASampleShows(x, *program_, main));
    x.RequestClose(main);
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    EXPECT_NE(ReadFile(DataFolder() + "ovtwin.ini").find("ScaleFactor=1.5"), std::string::npos);

    // The restart, with the link on: the diameters measure the beam through
    // the optics' magnification.
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary)
        << RemoteIniForTcp(port);
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace2.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    const unsigned long again = x.WaitForWindow(caption, 10);
    ASSERT_NE(again, 0u);
    Host host;
    ASSERT_TRUE(host.Connect(port));
    EXPECT_EQ(host.Ask("ARDDO;ON;"), "ON");
    ASSERT_GE(RunUntilStored(host, 3), 3);
    const double diameter = std::stod(host.Ask("ARDDV?"));
    const double expected = 1.5 * frames_[0].Diameter;
    EXPECT_NEAR(diameter, expected, expected * 0.01);
    // With the link in control the menus refuse, except Remote Mode.
    EXPECT_TRUE(opens(again, {{"s", true}, {"e", false}}, "Communication Settings", "remote_settings_link_on"));
    EXPECT_TRUE(opens(again, {{"a", true}, {"u", false}}, "Kestrova-USB", "analysis_refused_remote"));
    host.Send("QUIT;");
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

}  // namespace
}  // namespace e2e
