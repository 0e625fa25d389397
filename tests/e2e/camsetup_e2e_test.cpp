// The camera set-up in the real program under Xvfb, in Demo: power-up from
// a fresh data folder and from the settings an earlier release left (its
// camera section has no Number) opens no Cameras window, hands the demo
// camera its whole 1280 x 1024 windows and measures the demo beam; the
// Cameras dialog, reached from the Setup menu with the keyboard, sets an
// exposure that survives a restart; the Capture Resolution dialog opens
// from the Capture menu and cancels; Ctrl+B runs the background wizard to
// its end, which leaves the camera's map file; Setup > Calibrate Power
// stores the power typed into its wizard.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";

// Pixels of a saved picture brighter than near-black inside the rectangle.
int BrightPixels(const std::string& path, int x0, int y0, int x1, int y1) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
    int bright = 0;
    for (int y = y0; y < std::min<int>(y1, int(image.height)); ++y)
        for (int x = x0; x < std::min<int>(x1, int(image.width)); ++x) {
            const unsigned char* p = &rgb[(size_t(y) * image.width + size_t(x)) * 3];
            if (p[0] + p[1] + p[2] > 60) ++bright;
        }
    return bright;
}
const char* const kLoopEntered = "Entering>>>>>>Control Loop!";
constexpr double kSeconds = 30;

// The settings file an earlier release shipped.
const char* const kPreviousRelease =
    "# Kestrova-USB 4.8.3\r\n\r\n[Camera]\r\nMaxPixelsX=1280\r\nMaxPixelsY=1024\r\nMaxFrameSize=1280\r\n"
    "DeviceImageSizeHalf=640,512\r\nDeviceImageSizeLowField=1280,1024\r\nDeviceImageSizeHighField=1280,1024\r\n"
    "DeviceImageSizeFrame=1280,1024\r\n";

class CameraSetupProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        char tmpl[] = "/tmp/ks-camsetup-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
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
    static std::string Output(const std::string& name) { return std::string(std::getenv("KS_TEST_OUTPUT")) + "/" + name; }

    // Starts the program and waits for its control loop and main window.
    unsigned long Start() {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        EXPECT_TRUE(program_->WaitForTrace(kLoopEntered, kSeconds));
        return x_.WaitForWindow(kCaption, 10);
    }
    void CloseAndExpectCleanEnd(unsigned long window) {
        x_.RequestClose(window);
        EXPECT_EQ(program_->WaitForExit(kSeconds), 0);
        EXPECT_TRUE(program_->WaitForTrace("Exiting main()", 1));
    }
    // Opens a dialog from a menu with the keyboard: Alt and the menu's
    // letter, then the item's letter.
    unsigned long OpenFromMenu(unsigned long window, const char* menuKey, const char* itemKey, const char* title) {
        x_.Focus(window);
        x_.PressKey(menuKey, true);
        x_.PressKey(itemKey);
        return x_.WaitForWindow(title, 10);
    }
    bool WaitUntilClosed(const std::string& title, double seconds) { return x_.WaitUntilClosed(title, seconds); }

    // Power-up in Demo: no Cameras window, the camera's own windows, and
    // the beam of the demo frames measured over the remote link.
    void ExpectWholeDemoCamera(const std::string& name) {
        const int port = FreeLoopbackPort();
        std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
        const unsigned long window = Start();
        ASSERT_NE(window, 0u);

        // The camera library saved the windows it was handed.
        const std::string settings = ReadFile(DataFolder() + "ovtwin.ini");
        for (const char* line : {"\r\nHalfDataX=640\r\n", "\r\nHalfDataY=512\r\n", "\r\nFullDataX=1280\r\n",
                                 "\r\nFullDataY=1024\r\n", "\r\nFrameDataX=1280\r\n", "\r\nFrameDataY=1024\r\n",
                                 "\r\nFullPanX=0\r\n", "\r\nFramePanY=0\r\n"})
            EXPECT_NE(settings.find(line), std::string::npos) << name << ": " << line;

        Host host;
        ASSERT_TRUE(host.Connect(port));
        EXPECT_EQ(host.Ask("ARDWO;ON;"), "ON");
        // Power-up is over once the program answers its host.
        EXPECT_TRUE(x_.FindWindows("Cameras").empty()) << "no Cameras window at power-up";
        ASSERT_GE(RunUntilStored(host, 3), 3);
        const std::string reply = host.Ask("ARCRV?");
        const int frame = FrameOfCentroid(frames_, reply);
        ASSERT_GE(frame, 0) << name << ": the centroid is a demo frame's within 1 %: " << reply;
        const Expected& e = frames_[size_t(frame)];
        const std::vector<double> widths = Numbers(host.Ask("ARDWV?"));
        ASSERT_EQ(widths.size(), 2u);
        EXPECT_NEAR(widths[0], e.WidthMajor, e.WidthMajor * 0.01) << name;
        EXPECT_NEAR(widths[1], e.WidthMinor, e.WidthMinor * 0.01) << name;
        x_.SaveWindowPicture(window, Output("camsetup_" + name + "_main_window.png"));
        EXPECT_TRUE(host.Send("QUIT;"));
        EXPECT_TRUE(host.Closed());
        EXPECT_EQ(program_->WaitForExit(kSeconds), 0);
    }

    XDisplay x_;
    std::string root_;
    std::vector<Expected> frames_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(CameraSetupProgram, AFreshDataFolderStartsTheWholeDemoCamera) {
    ExpectWholeDemoCamera("fresh");
    EXPECT_NE(ReadFile(DataFolder() + "ovtwin.ini").find("\r\nNumber=0\r\n"), std::string::npos);
}

TEST_F(CameraSetupProgram, AnEarlierReleasesSettingsStartTheWholeDemoCamera) {
    std::ofstream(DataFolder() + "ovtwin.ini", std::ios::binary) << kPreviousRelease;
    ExpectWholeDemoCamera("previous");
    // The library limits the earlier release left stand.
    const std::string settings = ReadFile(DataFolder() + "ovtwin.ini");
    EXPECT_NE(settings.find("\r\nMaxPixelsX=1280\r\n"), std::string::npos);
    EXPECT_NE(settings.find("\r\nMaxFrameSize=1280\r\n"), std::string::npos);
}

TEST_F(CameraSetupProgram, AnExposureSetInCamerasSurvivesARestart) {
    unsigned long window = Start();
    ASSERT_NE(window, 0u);
    unsigned long cameras = OpenFromMenu(window, "s", "c", "Cameras");
    ASSERT_NE(cameras, 0u) << "Setup > Camera... opens Cameras";
    // From the first camera to the ID box, its Apply button and the
    // exposure box, whose text the typing replaces.
    x_.Focus(cameras);
    for (int i = 0; i < 3; ++i) x_.PressKey("Tab");
    x_.TypeText("20000");
    // The picture shows the typed exposure once the toolkit has drawn it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.SaveWindowPicture(cameras, Output("camsetup_e2e_cameras_20000.png"));
    x_.PressKey("Return");
    // The demo camera is calibrated at 10000 only.
    const unsigned long warning = x_.WaitForWindow("Camera Calibration", 10);
    ASSERT_NE(warning, 0u) << "the calibrated-range warning";
    x_.Focus(warning);
    x_.PressKey("Return");
    EXPECT_TRUE(WaitUntilClosed("Cameras", 10)) << "OK closes the dialog";
    CloseAndExpectCleanEnd(window);
    EXPECT_NE(ReadFile(DataFolder() + "camera.ini").find("ExposureTime=20000"), std::string::npos);

    // The second run starts with it and keeps it.
    window = Start();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(x_.FindWindows("Cameras").empty());
    cameras = OpenFromMenu(window, "s", "c", "Cameras");
    ASSERT_NE(cameras, 0u);
    x_.SaveWindowPicture(cameras, Output("camsetup_e2e_cameras_after_restart.png"));
    x_.Focus(cameras);
    x_.PressKey("Escape");
    EXPECT_TRUE(WaitUntilClosed("Cameras", 10)) << "Escape cancels";

    // Capture > Resolution... opens Capture Resolution, and Escape cancels.
    const unsigned long resolution = OpenFromMenu(window, "c", "e", "Capture Resolution");
    ASSERT_NE(resolution, 0u);
    x_.SaveWindowPicture(resolution, Output("camsetup_e2e_resolution.png"));
    x_.Focus(resolution);
    x_.PressKey("Escape");
    EXPECT_TRUE(WaitUntilClosed("Capture Resolution", 10));
    CloseAndExpectCleanEnd(window);
    EXPECT_NE(ReadFile(DataFolder() + "camera.ini").find("ExposureTime=20000"), std::string::npos);
}

// Capture > Background Map > Collect Map (Ctrl+B): the wizard collects over
// the live demo frames, proposes the bias and, on Finish, stores the map.
// Demo offers the Background Map menu only when Ctrl is held as the program
// starts (without it Ctrl+B does nothing: operator_e2e_test).
TEST_F(CameraSetupProgram, CtrlBCollectsABackgroundMapThroughTheWizard) {
    ASSERT_TRUE(x_.HoldKey(XK_Control_L, true));
    const unsigned long window = Start();
    x_.HoldKey(XK_Control_L, false);
    ASSERT_NE(window, 0u);
    auto maps = [this] {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            const std::string name = e.path().filename().string();
            n += name.rfind("BG", 0) == 0 && e.path().extension() == ".map";
        }
        return n;
    };
    EXPECT_EQ(maps(), 0);
    x_.Focus(window);
    ASSERT_TRUE(x_.PressKey(window, XK_b, {XK_Control_L}));
    const unsigned long wizard = x_.WaitForWindow("Collect New Background", 10);
    ASSERT_NE(wizard, 0u) << "Ctrl+B opens the wizard";
    // A page as the wizard shows it: the dark pixels of its directions
    // (right of the wizard picture), and those of the Next or Finish
    // button's caption, which a running collection hides.
    struct Page {
        std::vector<bool> Directions;
        long NextCaption = 0;
    };
    auto look = [&] {
        const XDisplay::Picture picture = x_.WindowPicture(wizard);
        auto dark = [&](int x, int y) {
            const unsigned char* p = &picture.Rgb[(size_t(y) * size_t(picture.Width) + size_t(x)) * 3];
            return p[0] < 80 && p[1] < 80 && p[2] < 80;
        };
        Page page;
        for (int y = 10; y < picture.Height / 2; ++y)
            for (int x = picture.Width / 2; x < picture.Width - 10; ++x) page.Directions.push_back(dark(x, y));
        for (int y = picture.Height * 3 / 4; y < picture.Height * 92 / 100; ++y)
            for (int x = picture.Width * 53 / 100; x < picture.Width * 71 / 100; ++x) page.NextCaption += dark(x, y);
        return page;
    };
    auto differing = [](const std::vector<bool>& a, const std::vector<bool>& b) {
        if (a.size() != b.size()) return std::max(a.size(), b.size());
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    // Waits until a page other than `before` is drawn whole and takes the
    // keys: its directions differ, its Next or Finish button has its
    // caption, and a second look sees the same.
    Page page = look();
    auto waitForPage = [&](const std::vector<bool>& before, double seconds = kSeconds) {
        Page last;
        return WaitUntil(seconds, [&] {
            page = look();
            const bool shown = differing(page.Directions, before) > 300 && page.NextCaption > 40 &&
                               differing(page.Directions, last.Directions) == 0;
            last = page;
            return shown;
        });
    };
    EXPECT_TRUE(waitForPage(std::vector<bool>(page.Directions.size(), false))) << "page 1's directions are drawn";
    x_.SaveWindowPicture(wizard, Output("camsetup_e2e_wizard_page1.png"));
    // A Return that reached the wizard before it took keys is lost: its page
    // still stands with its Next caption, which a collection would hide, so
    // the key is pressed again; a page still collecting is waited for.
    auto next = [&](const char* what) {
        const std::vector<bool> before = page.Directions;
        for (int press = 0; press < 3; ++press) {
            x_.Focus(wizard);
            x_.PressKey("Return");
            if (waitForPage(before, 10)) return;
            const bool untouched = differing(page.Directions, before) == 0 && page.NextCaption > 40;
            if (!untouched) {
                EXPECT_TRUE(waitForPage(before)) << what;
                return;
            }
        }
        ADD_FAILURE() << what << ": the page took no Return";
    };
    // Next collects; Demo has no software levels, so the bias page follows.
    next("the bias page follows the collection");
    x_.SaveWindowPicture(wizard, Output("camsetup_e2e_wizard_page4.png"));
    next("the last page follows the bias page");
    x_.SaveWindowPicture(wizard, Output("camsetup_e2e_wizard_page5.png"));
    x_.Focus(wizard);
    x_.PressKey("Return");
    EXPECT_TRUE(WaitUntilClosed("Collect New Background", 10)) << "Finish closes the wizard";
    EXPECT_EQ(maps(), 1) << "Finish stores the camera's map file";
    x_.SaveWindowPicture(window, Output("camsetup_e2e_after_wizard.png"));
    // Power-down asks whether to keep the maps; Return keeps them.
    x_.RequestClose(window);
    const unsigned long keep = x_.WaitForWindow("Kestrova-USB", kSeconds);
    ASSERT_NE(keep, 0u) << "power-down asks whether to keep the maps";
    x_.Focus(keep);
    x_.PressKey("Return");
    EXPECT_EQ(program_->WaitForExit(kSeconds), 0);
    EXPECT_EQ(maps(), 1) << "the map is kept";
}

// Setup > Calibrate Power with the keyboard: the wizard takes a power and
// Finish stores it with the recalibrate request; the next run of the wizard
// shows it again, and its Cancel stores nothing.
TEST_F(CameraSetupProgram, CalibratePowerStoresTheEnteredPower) {
    const unsigned long window = Start();
    ASSERT_NE(window, 0u);
    auto open = [&] {
        x_.Focus(window);
        x_.PressKey("s", true);  // Setup, whose first item is selected
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.PressKey("Down");  // Calibrate Power (the beam-mode caption has no access key)
        x_.PressKey("Return");
        return x_.WaitForWindow("Calibrate Relative Power", 10);
    };
    const unsigned long wizard = open();
    ASSERT_NE(wizard, 0u) << "Setup > Calibrate Power opens the wizard";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The value box has the focus with its text selected: typing replaces it.
    x_.Focus(wizard);
    x_.TypeText("12.5");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.SaveWindowPicture(wizard, Output("camsetup_e2e_calibration.png"));
    const XDisplay::Picture page = x_.WindowPicture(wizard);
    long text = 0;
    for (int y = 10; y < page.Height / 2; ++y)
        for (int x = page.Width / 2; x < page.Width - 10; ++x) {
            const unsigned char* p = &page.Rgb[(size_t(y) * size_t(page.Width) + size_t(x)) * 3];
            text += p[0] < 80 && p[1] < 80 && p[2] < 80;
        }
    EXPECT_GT(text, 100) << "the page's directions are drawn";
    x_.PressKey("Return");  // Finish, the default button
    EXPECT_TRUE(WaitUntilClosed("Calibrate Relative Power", 10)) << "Finish closes the wizard";
    const std::string settings = ReadFile(DataFolder() + "ovtwin.ini");
    EXPECT_NE(settings.find("\r\nPowerCal=12.5\r\n"), std::string::npos);
    EXPECT_NE(settings.find("\r\nRecalibrate=on\r\n"), std::string::npos);

    const unsigned long again = open();
    ASSERT_NE(again, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Focus(again);
    x_.TypeText("99");
    x_.PressKey("Escape");
    EXPECT_TRUE(WaitUntilClosed("Calibrate Relative Power", 10)) << "Cancel closes the wizard";
    CloseAndExpectCleanEnd(window);
    EXPECT_NE(ReadFile(DataFolder() + "ovtwin.ini").find("\r\nPowerCal=12.5\r\n"), std::string::npos);
}

// Capture > "Capture/&Trigger..." driven with the keyboard: Pulsed, Auto
// Trigger at 80 % and a capture every 2 seconds, then OK. A restart keeps
// all of it, and Run over the remote link stores a sample every 2 s.
TEST_F(CameraSetupProgram, ATriggerSetInTheDialogSurvivesARestartAndPacesTheRun) {
    unsigned long window = Start();
    ASSERT_NE(window, 0u);
    const unsigned long trigger = OpenFromMenu(window, "c", "t", "Capture Trigger");
    ASSERT_NE(trigger, 0u) << "Capture > Capture/Trigger... opens Capture Trigger";
    x_.SaveWindowPicture(trigger, Output("camsetup_e2e_trigger_opened.png"));
    x_.Focus(trigger);
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    settle();
    x_.PressKey("Down");  // CW -> Pulsed
    settle();
    x_.PressKey("Tab");  // the trigger list
    x_.PressKey("Down");  // Auto Trigger
    settle();
    x_.PressKey("Tab");  // Qualify Level
    settle();
    x_.TypeText("80");
    // The Edge frame the External source showed stays; the level commits.
    x_.PressKey("Tab");
    settle();
    x_.PressKey("Tab");  // the interval list
    settle();
    x_.PressKey("Down");  // On Time Interval of
    settle();
    x_.PressKey("Tab");  // Interval, in seconds
    settle();
    x_.TypeText("2");
    settle();
    x_.SaveWindowPicture(trigger, Output("camsetup_e2e_trigger_set.png"));
    x_.PressKey("Return");
    EXPECT_TRUE(WaitUntilClosed("Capture Trigger", 10)) << "OK closes the dialog";
    CloseAndExpectCleanEnd(window);

    auto expectKept = [&](const std::string& when) {
        const std::string settings = ReadFile(DataFolder() + "ovtwin.ini");
        EXPECT_NE(settings.find("\r\nInterval=timeinterval\r\n"), std::string::npos) << when;
        EXPECT_NE(settings.find("\r\nTimeInterval=2000\r\n"), std::string::npos) << when;
        const std::string camera = ReadFile(DataFolder() + "camera.ini");
        EXPECT_NE(camera.find("Trigger=auto"), std::string::npos) << when;
        // 80 % of 65535, rounded to even.
        EXPECT_NE(camera.find("AutoTrigLevel=52428"), std::string::npos) << when;
    };
    expectKept("after OK");

    // The second run, with the remote link on.
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
    window = Start();
    ASSERT_NE(window, 0u);
    Host host;
    ASSERT_TRUE(host.Connect(port));
    // Power-up is over once the program answers: the status panels say
    // "Pulse" and "Time".
    EXPECT_EQ(host.Ask("CMODE?"), "STOP");
    x_.SaveWindowPicture(window, Output("camsetup_e2e_trigger_after_restart.png"));
    const auto seen = RunTimingSamples(host, 3);
    ASSERT_EQ(seen.size(), 3u);
    // Two intervals between the first and the third sample: never sooner. A
    // busy machine may store a sample late, so the upper bound only catches
    // an interval that was not applied at all.
    const double seconds = std::chrono::duration<double>(seen[2] - seen[0]).count();
    EXPECT_GT(seconds, 3.5);
    EXPECT_LT(seconds, 20.0);
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kSeconds), 0);
    expectKept("after the restart");
}


// On Key Press set in Capture Trigger: Run (F12) asks "Capture Next Sample"
// before each sample; a letter typed on Ok captures and asks again, Escape
// (Cancel) ends the run. Setup > Camera Type shows its window.
TEST_F(CameraSetupProgram, TheKeyPressPromptAndTheCameraTypeWindowWork) {
    const unsigned long window = Start();
    ASSERT_NE(window, 0u);
    const unsigned long trigger = OpenFromMenu(window, "c", "t", "Capture Trigger");
    ASSERT_NE(trigger, 0u);
    x_.Focus(trigger);
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    settle();
    x_.PressKey("Tab");  // in CW the next stop is the interval list
    settle();
    x_.PressKey("Down");
    settle();
    x_.PressKey("Down");  // On Key Press
    settle();
    x_.SaveWindowPicture(trigger, Output("camsetup_e2e_trigger_on_key.png"));
    x_.PressKey("Tab");  // OK; Return on the list would open it
    settle();
    x_.PressKey("Return");
    ASSERT_TRUE(WaitUntilClosed("Capture Trigger", 10));

    x_.Focus(window);
    x_.PressKey("F12");
    unsigned long prompt = x_.WaitForWindow("Capture Image", 10);
    ASSERT_NE(prompt, 0u) << "Run on key press asks first";
    settle();
    x_.SaveWindowPicture(prompt, Output("camsetup_e2e_capture_prompt.png"));
    // Nothing captured before the first answer: the image pane (below the
    // toolbar) is dark but for the thin crosshair lines.
    x_.SaveWindowPicture(window, Output("camsetup_e2e_before_prompt_answer.png"));
    EXPECT_LT(BrightPixels(Output("camsetup_e2e_before_prompt_answer.png"), 20, 75, 700, 580), 2000);
    x_.Focus(prompt);
    x_.PressKey("x");  // any letter on Ok is Ok
    // The sample is captured and shown, and the next one is asked for. On a
    // loaded machine the capture and repaint can take a while: look again
    // until the beam shows or the time is up.
    const std::string afterOk = Output("camsetup_e2e_after_prompt_ok.png");
    int shown = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.SaveWindowPicture(window, afterOk);
        shown = BrightPixels(afterOk, 20, 75, 700, 580);
        if (shown > 4000) break;
    }
    EXPECT_GT(shown, 4000) << "Ok captured a sample";
    prompt = x_.WaitForWindow("Capture Image", 10);
    ASSERT_NE(prompt, 0u) << "the next sample is asked for";
    settle();
    const size_t stops = program_->TraceCount("        -> Capture Stop");
    x_.Focus(prompt);
    x_.PressKey("Escape");
    EXPECT_TRUE(WaitUntilClosed("Capture Image", 10));
    EXPECT_TRUE(program_->WaitForTraceCount("        -> Capture Stop", stops + 1, kSeconds)) << "Cancel ends the run";
    EXPECT_TRUE(x_.FindWindows("Capture Image").empty()) << "Cancel asks for no further sample";
    x_.SaveWindowPicture(window, Output("camsetup_e2e_after_prompt.png"));

    // Setup > Camera Type: the last item of the Setup menu.
    x_.Focus(window);
    x_.PressKey("s", true);
    settle();
    x_.PressKey("Up");
    x_.PressKey("Return");
    const unsigned long types = x_.WaitForWindow("Select Camera Type", 10);
    ASSERT_NE(types, 0u) << "Setup > Camera Type shows its window";
    settle();
    x_.SaveWindowPicture(types, Output("camsetup_e2e_camera_type.png"));
    x_.Focus(types);
    x_.PressKey("Return");
    EXPECT_TRUE(WaitUntilClosed("Select Camera Type", 10));
    CloseAndExpectCleanEnd(window);
    EXPECT_NE(ReadFile(DataFolder() + "ovtwin.ini").find("\r\nInterval=keypress\r\n"), std::string::npos);
}

}  // namespace
}  // namespace e2e
