// A live measurement end to end: the real program under Xvfb in live mode
// (VirtualMode=0) with the simulated maker's USB camera that KS_USB_SIM
// names, a model-170 camera showing a rotated elliptical Gaussian. Run over
// the remote link; the centroid, widths and diameter against the beam's
// analytic figures (the camera's rows flipped into the working frame); the
// camera's section in camera.ini after Exit. Then, unplugged mid-capture
// (its presence file removed), the program says so once and ends through
// power-down, also when the simulated bus tells the driver nothing and only
// its failing transfers show that the camera left, as on a real bus. An
// exposure halved in Setup > Camera halves the beam's peak above the
// camera's dark level. A camera that cannot be used is named with its cause
// in the start-up message. Every wait is bounded.
// With a camera whose picture changes from frame to frame, the background
// wizard's first page ("block the beam"), opened with Ctrl+B, keeps the main
// window's view live.
#include <X11/keysym.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Description.h"
#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kStartSeconds = 40;
constexpr const char* kSerial = "ZQ170042";
// The beam in the camera's rows (top row first as the camera sends them).
constexpr double kBeamX = 610, kBeamY = 430;
constexpr const char* kLostCamera =
    "The Zentacam QX USB connection has been interrupted. Please check and restart the application.";

class UsbCameraTest : public ::testing::Test {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/ks-usb-camera-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(DataFolder());
        std::ofstream(DataFolder() + "ovtwenv.ini", std::ios::binary)
            << "[OVTWIN]\r\nMultipleInstances=off\r\n[FG Hardware]\r\nVirtualMode=0\r\n";
        port_ = FreeLoopbackPort();
        std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port_);
        Describe("");
        std::ofstream(root_ + "/plugged") << "camera attached\n";
        setenv("KS_USB_SIM", (root_ + "/camera.txt").c_str(), 1);
    }
    // The same beam as the demo frames' (sigma 70 and 52 pixels turned by
    // 25 degrees, peak 52000 counts), and the description's extra lines.
    void Describe(const std::string& extra) {
        std::ofstream(root_ + "/camera.txt")
            << "product = 0x9A\nserial = 00170042\nsensor = 1280 x 1024\nbitdepth = 16\ncode = 5\ncodes = 5\n"
            << "beam = " << kBeamX << ", " << kBeamY << ", 70, 52, 25, " << 52000.0 / 65535.0 << "\n"
            << "frame_interval_ms = 20\nreg.0x1040 = 0x10000010\nreg.0x1048 = 0x1000\nreg.0x104C = 2\n"
            << "eeprom = 0xA0, 0xA2, 0xA8, 0xAE\n"
            << "eeprom_hex.0xAE = " << sim::HexBytes(sim::ZentacamPermanentBuffer(170, kSerial, 40, 80)) << "\n"
            << "presence = plugged\n"
            << extra;
    }
    void TearDown() override {
        unsetenv("KS_USB_SIM");
        if (program_ && program_->Running()) program_->Kill();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string DataFolder() const { return root_ + "/Marquell/Kestrova/"; }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Start() {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        ASSERT_TRUE(host_.Connect(port_));
    }

    std::string root_;
    int port_ = 0;
    Host host_;
    XDisplay x_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(UsbCameraTest, LiveMeasurementOfTheSimulatedCameraThenItsSection) {
    Start();
    for (const char* code : {"DW", "DD"}) EXPECT_EQ(host_.Ask(std::string("AR") + code + "O;ON;"), "ON");
    ASSERT_GE(RunUntilStored(host_, 4), 4);

    // Row r of the camera lands on working-frame row 1023 - r.
    const Expected e = Analytic(kBeamX, 1023 - kBeamY, 0);
    ExpectCentroidWidthsAndDiameter(host_, e);
    if (HasFatalFailure()) return;
    EXPECT_EQ(host_.Ask("FLSS;LIVE.BMP;"), "OK");
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/LIVE.BMP", std::string(out) + "/usb_camera_live.bmp",
                      fs::copy_options::overwrite_existing);

    EXPECT_TRUE(host_.Send("QUIT;"));
    EXPECT_TRUE(host_.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    EXPECT_TRUE(program_->WaitForTrace("Exiting main()", 1));
    // The camera's section, with its seven keys, is the only one.
    const std::string ini = ReadFile(DataFolder() + "camera.ini");
    EXPECT_NE(ini.find(std::string("[MarquellSN_") + kSerial + "]"), std::string::npos) << ini;
    EXPECT_EQ(std::count(ini.begin(), ini.end(), '['), 1) << ini;
    for (const char* key :
         {"ExposureTime=", "Gain=", "Trigger=", "AutoTrigLevel=", "TrigPolarity=", "TrigDelay=", "FlipY="})
        EXPECT_NE(ini.find(key), std::string::npos) << key << " in\n" << ini;
}

// Unplugged mid-capture: the message once, then power-down and the end,
// the camera's section still written.
void UnplugMidCapture(UsbCameraTest& t, const std::string& picture) {
    t.Start();
    if (::testing::Test::HasFatalFailure()) return;
    Host& host = t.host_;
    EXPECT_EQ(host.Ask("CMODE;R;"), "RUN");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::atoi(host.Ask("SAMPLE?").c_str()) < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(std::atoi(host.Ask("SAMPLE?").c_str()), 2) << "the capture runs";

    fs::remove(t.root_ + "/plugged");
    ASSERT_TRUE(t.program_->WaitForTrace(std::string("MsgBox [Kestrova-USB] ") + kLostCamera, 30));
    const unsigned long box = t.x_.WaitForWindow("Kestrova-USB", 10);
    ASSERT_NE(box, 0u);
    if (const char* out = std::getenv("KS_TEST_OUTPUT")) t.x_.SaveWindowPicture(box, std::string(out) + "/" + picture);
    t.x_.RequestClose(box);
    EXPECT_EQ(t.program_->WaitForExit(kStartSeconds), 0) << "no hang after the message";
    const std::vector<std::string> trace = t.program_->Trace();
    const auto shown = std::count_if(trace.begin(), trace.end(),
                                     [](const std::string& line) { return line.find(kLostCamera) != std::string::npos; });
    EXPECT_EQ(shown, 1);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Starting PowerDown()."), trace.end());
    EXPECT_TRUE(t.program_->WaitForTrace("Exiting main()", 1));
    // The section of the camera that left is still written.
    EXPECT_NE(UsbCameraTest::ReadFile(t.DataFolder() + "camera.ini").find(std::string("[MarquellSN_") + kSerial + "]"),
              std::string::npos);
}

// The main window's picture inside the image pane, left of where the
// wizard stands over it.
std::vector<unsigned char> PaneArea(XDisplay& x, unsigned long window) {
    const XDisplay::Picture p = x.WindowPicture(window);
    std::vector<unsigned char> area;
    for (int y = p.Height / 6; y < p.Height / 2; ++y)
        for (int c = 24; c < p.Width / 4; ++c) {
            const unsigned char* px = &p.Rgb[(size_t(y) * size_t(p.Width) + size_t(c)) * 3];
            area.insert(area.end(), px, px + 3);
        }
    return area;
}

// A frame fills the area with false colours (the ramp spans the whole
// palette); before one, the pane is black with the overlays' lines.
bool Frame(const std::vector<unsigned char>& area) {
    size_t coloured = 0;
    for (size_t i = 0; i + 2 < area.size(); i += 3)
        coloured += std::max({area[i], area[i + 1], area[i + 2]}) - std::min({area[i], area[i + 1], area[i + 2]}) > 60;
    return coloured > area.size() / 3 / 3;
}

size_t Differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

TEST_F(UsbCameraTest, TheBackgroundWizardsFirstPageShowsTheLiveImage) {
    // Each frame of this camera is a ramp moved on by the frame's number.
    std::ofstream(root_ + "/camera.txt")
        << "product = 0x9A\nserial = 00170042\nsensor = 1280 x 1024\nbitdepth = 16\ncode = 5\ncodes = 5\n"
        << "beam = pattern\nframe_interval_ms = 20\nreg.0x1040 = 0x10000010\nreg.0x1048 = 0x1000\nreg.0x104C = 2\n"
        << "eeprom = 0xA0, 0xA2, 0xA8, 0xAE\n"
        << "eeprom_hex.0xAE = " << sim::HexBytes(sim::ZentacamPermanentBuffer(170, kSerial, 40, 80)) << "\n"
        << "presence = plugged\n";
    // The remote link as shipped: a link set up for a host would keep the
    // menus to itself.
    fs::remove(DataFolder() + "REMOTE.INI");
    // The window maximised, as shipped, so the wizard leaves the pane in view.
    std::ofstream(DataFolder() + "ovtwenv.ini", std::ios::binary)
        << "[OVTWIN]\r\nMultipleInstances=off\r\nMaximize=on\r\n[FG Hardware]\r\nVirtualMode=0\r\n";
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    ASSERT_TRUE(x_.Open());
    const unsigned long main = x_.WaitForWindow("Kestrova-USB 4. 8. 3 ", 10);
    ASSERT_NE(main, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_FALSE(Frame(PaneArea(x_, main))) << "nothing captured yet";

    x_.Focus(main);
    ASSERT_TRUE(x_.PressKey(main, XK_b, {XK_Control_L}));
    const unsigned long wizard = x_.WaitForWindow("Collect New Background", 10);
    if (!wizard) {
        if (const char* out = std::getenv("KS_TEST_OUTPUT"))
            x_.SaveWindowPicture(main, std::string(out) + "/usb_camera_wizard_missing.png");
        const auto trace = program_->Trace();
        for (size_t i = trace.size() > 25 ? trace.size() - 25 : 0; i < trace.size(); ++i) std::cerr << trace[i] << "\n";
    }
    ASSERT_NE(wizard, 0u) << "Ctrl+B opens the wizard";
    const auto waitFor = [&](auto done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::vector<unsigned char> area;
        do {
            area = PaneArea(x_, main);
            if (done(area)) return area;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < until);
        return std::vector<unsigned char>{};
    };
    // The first frame of page 1, then a later one that differs from it.
    const std::vector<unsigned char> first = waitFor([](const auto& a) { return Frame(a); });
    if (first.empty())
        if (const char* out = std::getenv("KS_TEST_OUTPUT"))
            x_.SaveWindowPicture(main, std::string(out) + "/usb_camera_wizard_no_frame.png");
    ASSERT_FALSE(first.empty()) << "page 1 draws a frame";
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        x_.SaveWindowPicture(main, std::string(out) + "/usb_camera_wizard_live_1.png");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<unsigned char> later =
        waitFor([&](const auto& a) { return Frame(a) && Differing(a, first) > a.size() / 10; });
    if (const char* out = std::getenv("KS_TEST_OUTPUT")) {
        x_.SaveWindowPicture(main, std::string(out) + "/usb_camera_wizard_live_2.png");
        x_.SaveWindowPicture(wizard, std::string(out) + "/usb_camera_wizard_page1.png");
    }
    EXPECT_FALSE(later.empty()) << "the view goes on changing while page 1 is open";
    EXPECT_FALSE(x_.FindWindows("Collect New Background").empty()) << "page 1 still open";

    // Escape cancels; the program ends cleanly.
    x_.Focus(wizard);
    x_.PressKey("Escape");
    EXPECT_TRUE(x_.WaitUntilClosed("Collect New Background", 10)) << "Escape cancels the wizard";
    x_.RequestClose(main);
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

TEST_F(UsbCameraTest, UnpluggedMidCaptureTheProgramSaysSoOnceAndEnds) {
    UnplugMidCapture(*this, "usb_camera_lost.png");
}

// The simulator tells nothing: the driver hears of the removal from the
// transfers that fail for want of the device, as from a real bus.
TEST_F(UsbCameraTest, UnpluggedSilentlyTheFailingTransfersSaySoAndTheProgramEnds) {
    Describe("removal = silent\n");
    UnplugMidCapture(*this, "usb_camera_lost_silently.png");
}

// The beam has its peak at the start-up exposure of 10 ms above a dark
// level of 5 % of full scale. A first run measures it over the remote link;
// a second, with the link off (in remote mode the Setup menu is refused),
// halves the exposure in Setup > Camera; a third measures again: the peak
// above the dark level has halved.
TEST_F(UsbCameraTest, AnExposureHalvedInSetupCameraHalvesThePeakAboveDark) {
    constexpr double kDark = 0.05, kPeak = 0.4;
    Describe("beam = 640, 512, 100, " + std::to_string(kPeak) + "\ndark = " + std::to_string(kDark) +
             "\nresponse = 10000, 1\n");
    auto measure = [&](const char* exposure, const char* trace) {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/" + trace);
        EXPECT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        Host host;
        EXPECT_TRUE(host.Connect(port_));
        EXPECT_EQ(host.Ask("CMEXT?"), exposure);
        EXPECT_EQ(host.Ask("ARPRO;ON;"), "ON");
        EXPECT_GE(RunUntilStored(host, 4), 4);
        const std::vector<double> value = Numbers(host.Ask("ARPRV?"));
        EXPECT_EQ(value.size(), 1u);
        EXPECT_TRUE(host.Send("QUIT;"));
        EXPECT_TRUE(host.Closed());
        EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
        return value.empty() ? 0.0 : value[0];
    };
    const double before = measure("10000", "trace-1.txt");

    std::string link = RemoteIniForTcp(port_);
    link.replace(link.find("Disable"), 7, "Enable");
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << link;
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace-2.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    const unsigned long window = x_.WaitForWindow("Kestrova-USB 4. 8. 3 ", 10);
    ASSERT_NE(window, 0u);
    // Setup > Camera: from the first camera to the ID box, its Apply button
    // and the exposure box, whose text the typing replaces.
    x_.Focus(window);
    x_.PressKey("s", true);
    x_.PressKey("c");
    const unsigned long cameras = x_.WaitForWindow("Cameras", 10);
    ASSERT_NE(cameras, 0u) << "Setup > Camera... opens Cameras";
    x_.Focus(cameras);
    for (int i = 0; i < 3; ++i) x_.PressKey("Tab");
    x_.TypeText("5000");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        x_.SaveWindowPicture(cameras, std::string(out) + "/usb_camera_exposure_5000.png");
    x_.PressKey("Return");
    // An exposure outside the calibrated range is warned about first.
    if (const unsigned long warning = x_.WaitForWindow("Camera Calibration", 3)) {
        x_.Focus(warning);
        x_.PressKey("Return");
    }
    ASSERT_TRUE(x_.WaitUntilClosed("Cameras", 10)) << "OK closes the dialog";
    x_.RequestClose(window);
    ASSERT_EQ(program_->WaitForExit(kStartSeconds), 0);

    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port_);
    const double after = measure("5000", "trace-3.txt");
    // The peak response scales the camera's counts: its dark share is the
    // description's share of the first peak.
    const double dark = before * kDark / (kDark + kPeak);
    EXPECT_NEAR((after - dark) / (before - dark), 0.5, 0.5 * 0.05)
        << "peak " << before << " % at 10 ms, " << after << " % at 5 ms";
}

// A camera that is there but cannot be used: the start-up message names
// the cause, and the trace holds it. A cause holding a byte that is not
// UTF-8 (a Latin-1 letter of the description) is still shown: the box
// holds as much text as the box of a cause of plain letters. A description
// that is a device without end, or a file of hundreds of megabytes, is
// refused unread: the program stays small.
TEST_F(UsbCameraTest, ACameraThatCannotBeUsedIsNamedWithItsCause) {
    const std::string latin1 = root_ + "/latin1.txt";
    std::ofstream(latin1, std::ios::binary) << "exposur\xE9 = 1\n";
    const std::string huge = root_ + "/huge.txt";
    std::ofstream(huge) << "product = 0x9A\n";
    fs::resize_file(huge, uintmax_t(512) << 20);  // sparse
    const std::string kCannot = "the simulated camera KS_USB_SIM names cannot be used: ";
    struct Case {
        const char* what;
        std::string sim;     // KS_USB_SIM
        const char* vendor;  // KS_USB_VENDOR
        std::string cause;
    } cases[] = {
        {"an unreadable description", "/nonexistent/camera.txt", "", kCannot + "cannot read /nonexistent/camera.txt"},
        {"a malformed vendor", "", "2E5G", "KS_USB_VENDOR is not a 16-bit hexadecimal number"},
        {"a description line in Latin-1", latin1, "", kCannot + "line 1: unknown key 'exposur\xE9'"},
        {"a device without end", "/dev/zero", "", kCannot + "/dev/zero is not a regular file"},
        {"a description of 512 MB", huge, "", kCannot + huge + " is larger than 1048576 bytes"},
    };
    long firstBoxText = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("KS_USB_SIM", c.sim.c_str(), 1);
        setenv("KS_USB_VENDOR", c.vendor, 1);
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
        const std::string message = "MsgBox [Kestrova-USB] No cameras are connected to the system. Image capture "
                                    "will be disabled.\r\r" + c.cause;
        EXPECT_TRUE(program_->WaitForTrace(message, kStartSeconds));
        EXPECT_TRUE(program_->WaitForTrace(std::string("Camera problem: ") + c.cause, 1));
        EXPECT_LT(program_->PeakResidentBytes(), size_t(400) << 20);
        // Until its caption is set the main window bears the box's title:
        // every window of that title is kept, the box among them.
        ASSERT_NE(x_.WaitForWindow("Kestrova-USB", 10), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<unsigned long> windows = x_.FindWindows("Kestrova-USB");
        if (const char* out = std::getenv("KS_TEST_OUTPUT"))
            for (size_t k = 0; k < windows.size(); ++k)
                x_.SaveWindowPicture(windows[k], std::string(out) + "/usb_camera_cause_" +
                                                     std::to_string(&c - cases) + "_" + std::to_string(k) + ".png");
        // The box is the smallest window of the title; its dark pixels are
        // its text and its button's.
        unsigned long box = 0;
        long area = 0;
        for (unsigned long w : windows) {
            const XDisplay::Picture p = x_.WindowPicture(w);
            if (p.Width > 0 && (box == 0 || long(p.Width) * p.Height < area)) box = w, area = long(p.Width) * p.Height;
        }
        ASSERT_NE(box, 0u);
        const long text = x_.CountDarkPixels(box, 100);
        if (&c == cases) firstBoxText = text;
        EXPECT_GT(text, firstBoxText / 2) << "the box shows its text, not only its button";
        // The modal box holds the keyboard: Return is its OK.
        x_.PressKey("Return");
        ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        program_->Kill();
        program_.reset();
    }
    unsetenv("KS_USB_VENDOR");
}

// A camera that needs its logic image after power-up (product 0x57,
// revision 0x10) on a bus that passes for a real one, and no image of the
// camera maker's in the data folder: the driver sends it nothing, the camera
// that could deliver no frame is not listed, and the start-up message names
// the cause after the frame grabber's own status, as for the infrared
// camera's missing logic file.
TEST_F(UsbCameraTest, ACameraWithoutItsLogicImageIsNotListedAndTheStartUpMessageSaysWhy) {
    Describe("product = 0x57\nbcd = 0x0010\nlogic = missing\nbus = real\n");
    const std::string cause =
        "the camera's logic image was not supplied (" + DataFolder() + "mqcam1-logic.bin cannot be read)";
    program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt");
    ASSERT_TRUE(x_.Open());
    // Each box in turn, painted (its text dark on a light face, not the
    // black of a window not yet drawn), kept for a person to look at, then
    // its OK (the modal box holds the keyboard: Return).
    auto painted = [&](unsigned long window) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            const XDisplay::Picture p = x_.WindowPicture(window);
            const long dark = x_.CountDarkPixels(window, 128);
            if (dark > 100 && dark < long(p.Width) * p.Height / 2) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    };
    int box = 0;
    auto answer = [&](const std::string& title, const std::string& line) {
        if (!program_->WaitForTrace(line, kStartSeconds)) return false;
        const unsigned long shown = x_.WaitForWindow(title, 10);
        if (shown == 0 || !painted(shown)) return false;
        if (const char* out = std::getenv("KS_TEST_OUTPUT"))
            x_.SaveWindowPicture(shown, std::string(out) + "/usb_camera_no_logic_" + std::to_string(box) + ".png");
        ++box;
        return x_.Focus(shown) && x_.PressKey("Return");
    };
    EXPECT_TRUE(answer("USB Camera Error",
                       "MsgBox [USB Camera Error] IO Port Error: Could not find the frame grabber.\rPress Help to "
                       "learn how to correct this problem."));
    EXPECT_TRUE(answer("Kestrova-USB", "MsgBox [Kestrova-USB] No cameras are connected to the system. Image capture "
                                       "will be disabled.\r\r" + cause));
    EXPECT_TRUE(program_->WaitForTrace("Camera problem: " + cause, 1));
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    ASSERT_TRUE(host_.Connect(port_));
    EXPECT_EQ(host_.Ask("SCAN?"), "0");
    if (HasFailure())
        for (const auto& line : program_->Trace()) std::printf("trace: %s\n", line.c_str());
    program_->Kill();
}

}  // namespace
}  // namespace e2e
