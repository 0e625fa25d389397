// The View dialog in the real program under Xvfb, in Demo, reached as an
// operator reaches it with the keyboard (XTEST): F3 opens it at "Reference
// Profiles" and Escape closes it without touching the settings file;
// Shift+F8 opens "Inclusion Area", and Enter stores the view settings while
// the program runs; with the settings lock on, Enter asks for the password
// and a refusal stores nothing. Then the analysis object commands over the
// remote link.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "e2e/SettingsText.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kStartSeconds = 30;
const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
const char* const kLoopEntered = "Entering>>>>>>Control Loop!";

std::string Output(const std::string& name) {
    const char* out = std::getenv("KS_TEST_OUTPUT");
    return std::string(out ? out : ".") + "/" + name;
}

class ViewDialogProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        char tmpl[] = "/tmp/ks-viewdlg-e2e-XXXXXX";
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
    std::string Settings() const { return ReadFile(DataFolder() + "ovtwin.ini"); }
    void WriteDataFile(const std::string& name, const std::string& text) {
        std::ofstream(DataFolder() + name, std::ios::binary) << text;
    }

    void Start(const std::string& trace) {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/" + trace);
        ASSERT_TRUE(program_->WaitForTrace(kLoopEntered, kStartSeconds));
        main_ = x_.WaitForWindow(kCaption, 10);
        ASSERT_NE(main_, 0u);
        ASSERT_TRUE(x_.WaitUntilPainted(main_, 20000, kStartSeconds));
    }
    void Stop() {
        x_.RequestClose(main_);
        EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    }
    // A key with modifiers on the main window until a window of that title
    // opens.
    unsigned long OpenWith(unsigned long keysym, const std::vector<unsigned long>& modifiers,
                           const std::string& title) {
        unsigned long dialog = 0;
        for (int attempt = 0; attempt < 4 && !dialog; ++attempt) {
            x_.Focus(main_);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            x_.PressKey(main_, keysym, modifiers);
            dialog = x_.WaitForWindow(title, 4);
        }
        return dialog;
    }
    // A key on a window as the operator gives it: the window focused first.
    void PressOn(unsigned long window, const std::string& key) {
        x_.Focus(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x_.PressKey(key);
    }
    bool WaitClosed(const std::string& title, double seconds = 5) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (x_.FindWindows(title).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool WaitForSetting(const std::string& section, const std::string& key, const std::string& value) {
        for (int i = 0; i < 50; ++i) {
            if (IniValue(Settings(), section, key) == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    XDisplay x_;
    std::string root_;
    unsigned long main_ = 0;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(ViewDialogProgram, KeysOpenTheDialogItsHelpPageAndOnlyOkStores) {
    Start("trace.txt");
    const std::string before = Settings();
    ASSERT_NE(before.find("[Inclusion]"), std::string::npos);
    ASSERT_EQ(IniValue(before, "Inclusion", "On"), "off");

    // F3: the reference profiles; Escape closes without a write.
    const unsigned long reference = OpenWith(XK_F3, {}, "Reference Profiles");
    ASSERT_NE(reference, 0u) << "F3 opened the View dialog at its reference profile tab";
    EXPECT_GT(x_.WaitForDarkPixels(reference, 90, 200, 10), 200) << "the dialog's texts are drawn";
    EXPECT_TRUE(x_.SaveWindowPicture(reference, Output("view_dialog_e2e_reference_profiles.png")));
    // F1, the Help button: the dialog's page in the help viewer, the dialog
    // still open.
    PressOn(reference, "F1");
    const unsigned long help = x_.WaitForWindow("Kestrova-USB Help - View Settings", 10);
    ASSERT_NE(help, 0u) << "the View dialog's help page opened";
    EXPECT_GT(x_.WaitForDarkPixels(help, 90, 500, 10), 500) << "the page's text is drawn";
    EXPECT_TRUE(x_.SaveWindowPicture(help, Output("view_dialog_e2e_help.png")));
    EXPECT_TRUE(x_.FindWindows("Kestrova-USB Help").empty()) << "no box about a missing page";
    x_.RequestClose(help);
    ASSERT_TRUE(WaitClosed("Kestrova-USB Help - View Settings"));
    EXPECT_FALSE(x_.FindWindows("Reference Profiles").empty());
    PressOn(reference, "Escape");
    ASSERT_TRUE(WaitClosed("Reference Profiles"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Settings(), before) << "Escape stored nothing";

    // Shift+F8: the inclusion area; its On box toggled, Enter stores.
    const unsigned long inclusion = OpenWith(XK_F8, {XK_Shift_L}, "Inclusion Area");
    ASSERT_NE(inclusion, 0u) << "Shift+F8 opened the View dialog at its inclusion tab";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    PressOn(inclusion, "space");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(x_.SaveWindowPicture(inclusion, Output("view_dialog_e2e_inclusion.png")));
    x_.PressKey("Return");
    ASSERT_TRUE(WaitClosed("Inclusion Area"));
    ASSERT_TRUE(WaitForSetting("Inclusion", "On", "on")) << Settings();
    const std::string stored = Settings();
    for (const char* section : {"Plot", "Crosshair", "Profile", "FitProfile", "RefProfile", "Aperture", "AperCircle",
                                "AperSquare", "AperRectangle", "AperEllipse", "Inclusion", "InclRectangle",
                                "ReferencePoint"})
        EXPECT_NE(stored.find(std::string("[") + section + "]\r\n"), std::string::npos) << section;
    EXPECT_TRUE(program_->Running());
    Stop();
}

TEST_F(ViewDialogProgram, WithTheLockOnARefusedPasswordStoresNothing) {
    WriteDataFile("ovtwenv.ini", "[OVTWIN]\r\nMultipleInstances=off\r\nKey=VIEWLOCK\r\n[FG Hardware]\r\nVirtualMode=2\r\n");
    Start("trace.txt");
    const std::string before = Settings();
    const unsigned long inclusion = OpenWith(XK_F8, {XK_Shift_L}, "Inclusion Area");
    ASSERT_NE(inclusion, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    PressOn(inclusion, "space");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.PressKey("Return");
    const unsigned long password = x_.WaitForWindow("Password", 5);
    ASSERT_NE(password, 0u) << "Enter asked for the password";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(x_.SaveWindowPicture(password, Output("view_dialog_e2e_password.png")));
    PressOn(password, "Escape");
    ASSERT_TRUE(WaitClosed("Password"));
    ASSERT_TRUE(WaitClosed("Inclusion Area")) << "the refusal acted as Cancel";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Settings(), before);
    Stop();
}

// The numbers after each marker of a reply, in order.
std::vector<double> NumbersAfter(const std::string& reply, const std::vector<std::string>& markers) {
    std::vector<double> out;
    for (const std::string& m : markers) {
        const size_t at = reply.find(m);
        out.push_back(at == std::string::npos ? -1e30 : std::atof(reply.c_str() + at + m.size()));
    }
    return out;
}

TEST_F(ViewDialogProgram, AnalysisObjectCommandsOverTheLink) {
    const int port = FreeLoopbackPort();
    WriteDataFile("REMOTE.INI", "TCP/IP\r\n" + std::to_string(port) +
                                    "\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\nTerminalMode\r\n");
    Start("trace.txt");
    Host host;
    ASSERT_TRUE(host.Connect(port));

    // The crosshair keeps its tracking while off.
    EXPECT_EQ(host.Ask("ACCP;CENTROID;"), "CENTROID");
    EXPECT_EQ(host.Ask("ACCP;OFF;"), "OFF");
    EXPECT_EQ(host.Ask("ACCP?"), "OFF");
    EXPECT_EQ(host.Ask("ACCP;PEAK;"), "PEAK");
    EXPECT_EQ(host.Ask("ACCP?"), "PEAK");
    EXPECT_EQ(host.Ask("ACCP;SIDEWAYS;"), "ERROR 021");
    EXPECT_EQ(host.Ask("ACCA;ELLIPTICAL;"), "ELLIPTICAL");
    EXPECT_EQ(host.Ask("ACCA?"), "ELLIPTICAL");
    EXPECT_EQ(host.Ask("ACCA;USER ANGLE;"), "USER ANGLE");

    EXPECT_EQ(host.Ask("ACIP;ON ;"), "ON");
    EXPECT_EQ(host.Ask("ACIP?"), "ON");
    EXPECT_EQ(host.Ask("ACIP;MAYBE;"), "ERROR 0019");
    EXPECT_EQ(host.Ask("ACIO;ON"), "ERROR 011") << "a setter ends with ;";

    // The aperture: off, then a shape turns it on.
    EXPECT_EQ(host.Ask("ACAS;OFF;"), "OFF");
    EXPECT_EQ(host.Ask("ACAS?"), "OFF");
    EXPECT_EQ(host.Ask("ACAS;ELLIPSE;"), "ELLIPSE");
    EXPECT_EQ(host.Ask("ACAS?"), "ELLIPSE");
    // Millimetres are the shipped spatial and position units.
    EXPECT_EQ(host.Ask("ACAZ;USER_SIZE 1.2,1.4;"), "USER_SIZE 1.2,1.4");
    std::string size = host.Ask("ACAZ?");
    ASSERT_EQ(size.rfind("USER_SIZE Width = ", 0), 0u) << size;
    std::vector<double> wh = NumbersAfter(size, {"Width = ", "Height = "});
    EXPECT_NEAR(wh[0], 1.2, 1e-5) << size;
    EXPECT_NEAR(wh[1], 1.4, 1e-5) << size;
    EXPECT_EQ(host.Ask("ACAZ;USER_SIZE 5;"), "ERROR 020");
    EXPECT_EQ(NumbersAfter(host.Ask("ACAZ?"), {"Width = ", "Height = "}), wh) << "the sizes stay";
    EXPECT_EQ(host.Ask("ACAZ;NOTHING;"), "ERROR 0019");
    // Names run together: every cut stays inside the text.
    EXPECT_EQ(host.Ask("ACAZ;APER_DIAMETERUSER_SIZE 1.2,1.4;"), "APER_DIAMETERUSER_SIZE 1.2,1.4");
    // The second cut, measured on the whole argument, is longer than what
    // the first left: it keeps that text, whose width is then no number and
    // is held to ten pixels; the height is read.
    size = host.Ask("ACAZ?");
    ASSERT_EQ(size.rfind("USER_SIZE Width = ", 0), 0u) << size;
    wh = NumbersAfter(size, {"Width = ", "Height = "});
    EXPECT_NEAR(wh[0], 10 * kPitch / 1000, 1e-5) << size;
    EXPECT_NEAR(wh[1], 1.4, 1e-5) << size;
    // The first cut takes "USER_SIZE" away with the name before it.
    EXPECT_EQ(host.Ask("ACAZ;USER_SIZEAPER_DIAMETERDIVERGENCEGAUSSIAN_DIAMETERS;"),
              "USER_SIZEAPER_DIAMETERDIVERGENCEGAUSSIAN_DIAMETERS");
    EXPECT_EQ(host.Ask("ACAZ?").rfind("GAUSSIAN_DIAMETERS Width = ", 0), 0u);

    EXPECT_EQ(host.Ask("ACRL;USER COORDINATE .1,.12;"), "USER COORDINATE .1,.12");
    EXPECT_EQ(host.Ask("ACRL?"), "USER COORDINATE X = 0.1 Y = 0.12");
    EXPECT_EQ(host.Ask("ACRL;USER COORDINATE 1;"), "ERROR 020");
    EXPECT_EQ(host.Ask("ACRL;NORTH;"), "ERROR 019");

    EXPECT_EQ(host.Ask("ACIA;5,5;"), "5,5");
    EXPECT_EQ(host.Ask("ACIA?"), "H = 10 V = 10");
    EXPECT_EQ(host.Ask("ACIA;120,140;"), "120,140");
    EXPECT_EQ(host.Ask("ACIA?"), "H = 120 V = 140");
    const std::string centre = host.Ask("ACIL?");
    EXPECT_EQ(host.Ask("ACIL;100;"), "ERROR 019");
    EXPECT_EQ(host.Ask("ACIL?"), centre) << "left as it was";
    EXPECT_EQ(host.Ask("ACIO;OFF;"), "OFF");
    EXPECT_EQ(host.Ask("ACIO?"), "OFF");

    // The profile overlays store the view settings.
    EXPECT_EQ(host.Ask("ACRP;GAUSS FIT;"), "GAUSS FIT");
    EXPECT_EQ(host.Ask("ACRP?"), "GAUSS FIT");
    EXPECT_EQ(IniValue(Settings(), "RefProfile", "On"), "on");
    EXPECT_EQ(IniValue(Settings(), "RefProfile", "Type"), "1");
    EXPECT_EQ(host.Ask("ACFP;REFERENCE FIT;"), "ERROR 0019");
    EXPECT_EQ(host.Ask("ACFP;OFF;"), "OFF");
    EXPECT_EQ(host.Ask("ACFP?"), "OFF");
    EXPECT_EQ(IniValue(Settings(), "FitProfile", "On"), "off");

    host.Send("QUIT;");
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

}  // namespace
}  // namespace e2e
