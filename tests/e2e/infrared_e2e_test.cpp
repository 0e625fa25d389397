// The instrument's infrared camera end to end: the real program under Xvfb
// with a temporary data folder, VirtualMode=0 and the simulated infrared
// camera of a scenario that puts other cameras at the first indexes (another
// area-sensor model; or a DRUMEL and a line-scan camera) and the system's
// camera after them. One camera opens, the system's; a run over the remote link stores samples whose centroid and
// second-moment widths and diameter are the simulator's beam's; QUIT ends
// the program with 0, and the camera's user data keeps every line and
// carries the camera's serial; the other cameras were asked for nothing but
// their boot memory. Every wait is bounded.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "e2e/XDisplay.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kStartSeconds = 60;

// The simulated beam, in sensor pixels and 14-bit counts: well inside the
// 320 x 256 sensor, on no dark level and without noise, so that the frame
// is the beam alone.
constexpr double kCentreX = 150, kCentreY = 120, kSigmaX = 28, kSigmaY = 20;
constexpr char kSerial[] = "20110401";

// A bus with the cameras of `others` (their products) at the first indexes
// and the system's camera after them; the bus names each kind of transfer a
// camera receives in the file `requests`.
std::string Scenario(const std::vector<const char*>& others, const std::string& requests) {
    std::string text = "busses = 1\nclock = real\nrequests_file = " + requests + "\n\n";
    // Each with the sensor its model's row gives.
    auto sensor = [](const std::string& product) {
        return product == "0x8500" ? "1280x1024" : product == "0x8200" ? "512x512" : "320x256";
    };
    for (const char* product : others)
        text += "[camera]\nbus = 0\nproduct = " + std::string(product) + "\nsensor = " + sensor(product) + "\n\n";
    return text + "[camera]\nbus = 0\nproduct = 0x8640\nserial = " + std::string(kSerial) +
           "\nserial_block = quorix\nendpoints = in_out\nsensor = 320x256\nflash = factory\n"
           "beam_center = " +
           std::to_string(int(kCentreX)) + "," + std::to_string(int(kCentreY)) + "\nbeam_sigma = " +
           std::to_string(int(kSigmaX)) + "," + std::to_string(int(kSigmaY)) +
           "\nbeam_peak = 3000\ndark = 0\nnoise = 0\n";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// What the working frame measures, in mm: every sensor sample fills a
// 4 x 4 block of 7.5 um pixels; sensor row r lands in rows 1020 - 4r to
// 1023 - 4r (the frame is not flipped); a block spreads a sample evenly over
// four pixels each way, which adds (16 - 1) / 12 to each variance.
struct Figures {
    double CentroidX, CentroidY, WidthX, WidthY, Diameter;
};

Figures Analytic() {
    constexpr double mm = 0.0075, block = 15.0 / 12;
    const double sxx = 16 * kSigmaX * kSigmaX + block, syy = 16 * kSigmaY * kSigmaY + block;
    return {(4 * kCentreX + 1.5) * mm, (1021.5 - 4 * kCentreY) * mm, 4 * std::sqrt(sxx) * mm,
            4 * std::sqrt(syy) * mm, 2 * std::sqrt(2.0) * std::sqrt(sxx + syy) * mm};
}

// The cameras ahead of the system's camera on the bus: another area-sensor
// model; or a DRUMEL camera and a line-scan camera.
struct Bus {
    const char* name;
    std::vector<const char*> others;
};

class InfraredTest : public ::testing::TestWithParam<Bus> {
protected:
    void SetUp() override { ASSERT_FALSE(home_.Root().empty()); }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
    }
    std::string DataFolder() const { return home_.DataFolder(); }
    DataHome home_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_P(InfraredTest, TheSystemCameraBehindOtherModelsMeasuresTheBeamAndKeepsItsUserData) {
    const std::vector<const char*>& others = GetParam().others;
    const std::string index = std::to_string(others.size());
    const int port = FreeLoopbackPort();
    std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port);
    std::ofstream(DataFolder() + "ovtwenv.ini", std::ios::binary)
        << "[OVTWIN]\r\nMultipleInstances=off\r\n\r\n[FG Hardware]\r\nVirtualMode=0\r\n";
    // The shipped settings with the camera's own section.
    std::ofstream(DataFolder() + "ovtwin.ini", std::ios::binary)
        << ReadFile(std::string(std::getenv("KS_BIN_DIR")) + "/ovtwin.ini")
        << "\r\n[Zentacam-QX-InGaAs]\r\nExposureTime=1000\r\nGain=1\r\n";
    const std::string scenario = home_.Root() + "/cameras.scenario";
    const std::string requests = home_.Root() + "/requests.txt";
    std::ofstream(scenario) << Scenario(others, requests);

    program_ = std::make_unique<ProgramProcess>(home_.Root(), home_.Root() + "/trace.txt",
                                                std::vector<std::pair<std::string, std::string>>{
                                                    {"ZCAMERA_SIMULATOR", scenario}});
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    Host host;
    ASSERT_TRUE(host.Connect(port));

    // One camera, the system's camera behind the others: its user data came
    // from the camera into the data folder under its index.
    EXPECT_EQ(host.Ask("SCAN?"), "1");
    EXPECT_EQ(host.Ask("SCAP?"), "1");
    EXPECT_EQ(host.Ask("CMEXT?"), "1000");
    const std::string userData = DataFolder() + index + "QX-InGaAs.nv";
    ASSERT_TRUE(fs::exists(userData));
    for (size_t other = 0; other < others.size(); ++other)
        EXPECT_FALSE(fs::exists(DataFolder() + std::to_string(other) + "QX-InGaAs.nv"));
    const std::vector<std::string> factory = Lines(ReadFile(userData));
    ASSERT_EQ(factory.size(), 132u);
    EXPECT_EQ(factory[128], "CA");
    EXPECT_EQ(factory[129], kSerial);
    EXPECT_EQ(factory[131], "1A");
    for (const auto& trace : program_->Trace()) EXPECT_EQ(trace.find("MsgBox"), std::string::npos) << trace;

    // Run and Stop over the link: the samples measure the simulator's beam.
    for (const char* code : {"DW", "DD"}) EXPECT_EQ(host.Ask(std::string("AR") + code + "O;ON;"), "ON");
    const int16_t stored = RunUntilStored(host, 12);
    ASSERT_GE(stored, 12);
    const Figures e = Analytic();
    auto within = [](double seen, double expected) { return std::fabs(seen - expected) <= std::fabs(expected) * 0.01; };
    for (int k : {1, int(stored) / 2, int(stored)}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(host.Ask("SAMPLE;" + std::to_string(k) + ";"), std::to_string(k));
        const std::string centroid = host.Ask("ARCRV?");
        const std::vector<double> c = Numbers(centroid);
        ASSERT_EQ(c.size(), 3u) << centroid;
        EXPECT_TRUE(within(c[0], e.CentroidX)) << centroid << " against " << e.CentroidX;
        EXPECT_TRUE(within(c[1], e.CentroidY)) << centroid << " against " << e.CentroidY;
        const std::string widths = host.Ask("ARDWV?");
        const std::vector<double> w = Numbers(widths);
        ASSERT_EQ(w.size(), 2u) << widths;
        EXPECT_TRUE(within(w[0], e.WidthX)) << widths << " against " << e.WidthX;
        EXPECT_TRUE(within(w[1], e.WidthY)) << widths << " against " << e.WidthY;
        const std::string diameter = host.Ask("ARDDV?");
        EXPECT_TRUE(within(std::stod(diameter), e.Diameter)) << diameter << " against " << e.Diameter;
    }
    // The view of the last sample, kept for a person to look at.
    EXPECT_EQ(host.Ask("FLSS;INFRARED.BMP;"), "OK");
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        fs::copy_file(DataFolder() + "Remote/INFRARED.BMP", std::string(out) + "/infrared_after_run_" + GetParam().name + ".bmp",
                      fs::copy_options::overwrite_existing);

    // QUIT: the program ends with 0 and writes the camera's serial back into
    // the user data it stores in the camera, every other line kept; a line
    // 130 changed meanwhile shows that it was written.
    std::vector<std::string> changed = factory;
    changed[129] = "OLDSER01";
    {
        std::ofstream out(userData, std::ios::binary | std::ios::trunc);
        for (const auto& line : changed) out << line << "\r\n";
    }
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    const std::vector<std::string> kept = Lines(ReadFile(userData));
    EXPECT_EQ(kept, factory);
    ASSERT_GE(kept.size(), 130u);
    EXPECT_EQ(kept[129], kSerial);

    // The cameras ahead of it were read for their boot memory (0xA7) and
    // received nothing else; the system's camera took commands and frames.
    std::vector<std::string> kinds;
    {
        std::ifstream in(requests);
        for (std::string line; std::getline(in, line);) kinds.push_back(line);
    }
    for (size_t other = 0; other < others.size(); ++other) {
        const std::string camera = "camera " + std::to_string(other) + " ";
        size_t seen = 0;
        for (const auto& kind : kinds)
            if (kind.rfind(camera, 0) == 0) {
                EXPECT_EQ(kind, camera + "A7");
                ++seen;
            }
        EXPECT_EQ(seen, 1u) << camera;
    }
    const std::string system = "camera " + index + " ";
    for (const char* kind : {"A7", "A8", "bulk in"})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), system + kind), kinds.end()) << system << kind;
}

INSTANTIATE_TEST_SUITE_P(Buses, InfraredTest,
                         ::testing::Values(Bus{"AreaSensor", {"0x8108"}},
                                           Bus{"DrumelAndLineScan", {"0x8500", "0x8200"}}),
                         [](const ::testing::TestParamInfo<Bus>& info) { return std::string(info.param.name); });

// The system's camera alone, its beam as above, and the scenario's extra
// lines.
std::string SystemCameraScenario(const std::string& extra) {
    return "busses = 1\nclock = real\n\n[camera]\nbus = 0\nproduct = 0x8640\nserial = " + std::string(kSerial) +
           "\nserial_block = quorix\nendpoints = in_out\nsensor = 320x256\nflash = factory\n"
           "beam_center = 150,120\nbeam_sigma = 28,20\nbeam_peak = 3000\ndark = 0\nnoise = 0\n" +
           extra;
}

class InfraredStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(home_.Root().empty());
        port_ = FreeLoopbackPort();
        std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port_);
        std::ofstream(DataFolder() + "ovtwenv.ini", std::ios::binary)
            << "[OVTWIN]\r\nMultipleInstances=off\r\n\r\n[FG Hardware]\r\nVirtualMode=0\r\n";
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
    }
    std::string DataFolder() const { return home_.DataFolder(); }
    // The program of `program` (the shared program folder when empty) with
    // the variables of `environment` too.
    void Start(const std::string& extra, const std::string& trace = "trace.txt", const std::string& program = "",
               std::vector<std::pair<std::string, std::string>> environment = {}) {
        const std::string scenario = home_.Root() + "/camera.scenario";
        std::ofstream(scenario) << SystemCameraScenario(extra);
        // Unless the variable names something else.
        if (std::none_of(environment.begin(), environment.end(),
                         [](const auto& v) { return v.first == "ZCAMERA_SIMULATOR"; }))
            environment.emplace_back("ZCAMERA_SIMULATOR", scenario);
        program_ = std::make_unique<ProgramProcess>(home_.Root(), home_.Root() + "/" + trace, environment, program);
    }
    DataHome home_;
    int port_ = 0;
    std::unique_ptr<ProgramProcess> program_;
};

// A fresh data folder: the shipped settings hold the camera model's section,
// so the first start shows no box, and the camera starts at its start-up
// integration time.
TEST_F(InfraredStart, AFreshDataFolderStartsWithoutABox) {
    Start("");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    Host host;
    ASSERT_TRUE(host.Connect(port_));
    EXPECT_EQ(host.Ask("SCAN?"), "1");
    EXPECT_EQ(host.Ask("CMEXT?"), "1000");
    for (const auto& trace : program_->Trace()) EXPECT_EQ(trace.find("MsgBox"), std::string::npos) << trace;
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
    // A run without the camera empties camera.ini; the next start with it
    // again shows no box.
    std::ofstream(DataFolder() + "camera.ini", std::ios::binary | std::ios::trunc);
    Start("");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    for (const auto& trace : program_->Trace()) EXPECT_EQ(trace.find("MsgBox"), std::string::npos) << trace;
    program_->Kill();
}

// The system camera's flash holds no logic, so the library loads the
// logic file: the simulated camera's own from the simulator's folder, then
// from ttb/ below the working folder, which is the program folder, then
// below the library's installation folder. The program runs from a copy of
// its folder without the simulator's file (the shared one stays whole for
// the suites running beside this one) and with no ttb/ of the operator's,
// and the library's configuration names an installation folder without it.
// The copy loads its own libraries through their run paths (the simulator
// among them, beside which its logic files are looked for), not those of
// the build's folder. The
// library's message names the file; the program writes it to its trace and
// adds it to the start-up message, which the screen shows.
TEST_F(InfraredStart, ARemovedLogicFileNamesItselfInTheTraceAndTheMessage) {
    const fs::path program = fs::path(home_.Root()) / "program";
    fs::copy(std::getenv("KS_BIN_DIR"), program, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(program / "zcamsim" / "ttb" / "zccvgh19_2.ttb"));
    ASSERT_FALSE(fs::exists(program / "ttb" / "zccvgh19_2.ttb"));
    const fs::path install = fs::path(home_.Root()) / "install";
    fs::create_directories(install / "ttb");
    fs::create_directories(fs::path(home_.Root()) / "config" / "Quorix");
    std::ofstream(fs::path(home_.Root()) / "config" / "Quorix" / "Z-Api")
        << "[Quorix]\nInstallDir=" << install.string() << "\n";
    const std::string missing = (install / "ttb" / "zccvgh19_2.ttb").string();
    const std::string cause = "Camera firmware file not found! (" + missing +
                              ") Please install the camera pack for the DULO-USB-FPA-320-100Hz-power over USB.";
    Start("", "trace.txt", program.string(),
          {{"XDG_CONFIG_HOME", home_.Root() + "/config"}});
    XDisplay x;
    ASSERT_TRUE(x.Open());
    // Each start-up box in turn: kept for a person to look at, then its OK
    // (the modal box holds the keyboard: Return).
    int box = 0;
    auto answer = [&](const std::string& title, const std::string& line) {
        if (!program_->WaitForTrace(line, kStartSeconds)) return false;
        const unsigned long shown = x.WaitForWindow(title, 10);
        // Painted with its text before it is kept and answered.
        if (shown == 0 || x.WaitForDarkPixels(shown, 128, 100, 10) <= 100) return false;
        if (const char* out = std::getenv("KS_TEST_OUTPUT"))
            x.SaveWindowPicture(shown, std::string(out) + "/infrared_missing_logic_" + std::to_string(box) + ".png");
        ++box;
        return x.Focus(shown) && x.PressKey("Return");
    };
    // The frame grabber's own status comes first and says nothing of the
    // file; the message on the cameras names it.
    EXPECT_TRUE(answer("USB Camera Error",
                       "MsgBox [USB Camera Error] IO Port Error: Could not find the frame grabber.\rPress Help to "
                       "learn how to correct this problem."));
    EXPECT_TRUE(answer("Kestrova-USB",
                       "MsgBox [Kestrova-USB] No cameras are connected to the system. Image capture will be "
                       "disabled.\r\r" + cause));
    EXPECT_TRUE(program_->WaitForTrace("Camera problem: " + cause, 1));
    EXPECT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    if (HasFailure())
        for (const auto& line : program_->Trace()) std::printf("trace: %s\n", line.c_str());
    program_->Kill();
}

// The simulated cameras cannot be had: ZCAMERA_SIMULATOR names a device
// without end, or a scenario whose flash image is one. The simulator
// refuses them unread and the library says why; the start-up message shows
// it, and the program stays small. The program runs from a copy of its
// folder, whose data/ holds the library's log for this program alone.
TEST_F(InfraredStart, ASimulatorThatCannotBeHadIsNamedWithItsReason) {
    const fs::path program = fs::path(home_.Root()) / "program";
    fs::copy(std::getenv("KS_BIN_DIR"), program, fs::copy_options::recursive);
    const std::string scenario = home_.Root() + "/camera.scenario";
    const std::string kCannot = "The simulated cameras ZCAMERA_SIMULATOR names cannot be used: ";
    const std::string base = SystemCameraScenario("");
    const std::string flashLine = std::to_string(std::count(base.begin(), base.end(), '\n') + 1);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* extra;  // the scenario's last line
        std::string cause;
    } cases[] = {
        {"a device without end", {{"ZCAMERA_SIMULATOR", "/dev/zero"}}, "",
         kCannot + "/dev/zero: is not a regular file"},
        {"a flash image without end", {}, "flash = /dev/zero\n",
         kCannot + scenario + ": line " + flashLine + ": the flash image /dev/zero is not a regular file"},
    };
    XDisplay x;
    ASSERT_TRUE(x.Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.extra, std::string("trace-refused-") + std::to_string(&c - cases) + ".txt", program.string(),
              c.environment);
        const std::string message =
            "MsgBox [Kestrova-USB] No cameras are connected to the system. Image capture will be disabled.\r\r" +
            c.cause;
        EXPECT_TRUE(program_->WaitForTrace(message, kStartSeconds));
        EXPECT_TRUE(program_->WaitForTrace("Camera problem: " + c.cause, 1));
        EXPECT_LT(program_->PeakResidentBytes(), size_t(400) << 20);
        const unsigned long shown = x.WaitForWindow("Kestrova-USB", 10);
        EXPECT_TRUE(shown != 0 && x.Focus(shown) && x.PressKey("Return"));
        EXPECT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        if (HasFailure())
            for (const auto& line : program_->Trace()) std::printf("trace: %s\n", line.c_str());
        program_->Kill();
        program_.reset();
    }
}

// The camera leaves the bus, or stays on it answering nothing, after 600
// frames (past the start-up's test captures) while the program captures in
// Run or in Live, in the continuous trigger mode the camera starts in: the
// capture engine's loss check makes the camera count drop, and the control
// loop's camera watch shows the lost-connection message once. The operator
// had set the exposure: closing the message ends the program, which writes
// the camera's section of camera.ini from what the camera last accepted (a
// camera that no longer answers reports nothing), and the next start with
// the camera back gives it that exposure again.
TEST_F(InfraredStart, ACameraLostWhileCapturingIsReportedAndKeepsTheOperatorsExposure) {
    struct Case {
        const char* what;
        const char* line;
        const char* mode;
        const char* exposure;
    } cases[] = {{"it leaves the bus in Run", "vanish_after_frames = 600\n", "CMODE;R;", "5000"},
                 {"it falls silent in Run", "mute_after_frames = 600\n", "CMODE;R;", "6000"},
                 {"it leaves the bus in Live", "vanish_after_frames = 600\n", "CMODE;L;", "7000"}};
    constexpr const char* kLost =
        "MsgBox [Kestrova-USB] The Zentacam QX USB connection has been interrupted. Please check and restart the "
        "application.";
    XDisplay x;
    ASSERT_TRUE(x.Open());
    auto newPort = [&] {
        port_ = FreeLoopbackPort();
        std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port_);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newPort();
        Start(c.line, std::string("trace-") + std::to_string(&c - cases) + ".txt");
        ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
        Host host;
        ASSERT_TRUE(host.Connect(port_));
        ASSERT_EQ(host.Ask(std::string("CMEXT;") + c.exposure + ";"), c.exposure);
        EXPECT_TRUE(host.Send(c.mode));
        EXPECT_TRUE(program_->WaitForTrace(kLost, 60));
        EXPECT_EQ(program_->TraceCount(kLost), 1u);
        const unsigned long box = x.WaitForWindow("Kestrova-USB", 10);
        ASSERT_NE(box, 0u);
        x.RequestClose(box);
        ASSERT_EQ(program_->WaitForExit(kStartSeconds), 0);
        const std::string saved = ReadFile(DataFolder() + "camera.ini");
        EXPECT_NE(saved.find(std::string("[MarquellSN_") + kSerial + "]\r\nExposureTime=" + c.exposure + "\r\nGain=1\r\n"),
                  std::string::npos)
            << saved;
        program_.reset();
    }
    newPort();
    Start("", "trace-again.txt");
    ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kStartSeconds));
    Host host;
    ASSERT_TRUE(host.Connect(port_));
    EXPECT_EQ(host.Ask("CMEXT?"), std::string(std::end(cases)[-1].exposure));
    EXPECT_TRUE(host.Send("QUIT;"));
    EXPECT_EQ(program_->WaitForExit(kStartSeconds), 0);
}

// The camera leaves the bus, or falls silent, after 20 frames: during the
// start-up's test captures, in single-frame mode with the start-up's
// capture timeout, where the capture engine's loss check does not act. Left
// the bus, it is not counted: the start-up says no camera is connected, and
// the program goes on without it. Silent, it still counts as present: the
// program starts with it (after every fetch of the test captures has waited
// its time-out), and only once the program captures in continuous mode does
// the loss check find it lost and the camera watch say so.
TEST_F(InfraredStart, ACameraLostDuringTheStartUpsTestCaptures) {
    constexpr double kSlowStartSeconds = 180;  // each silent test capture waits its fetch time-out
    constexpr const char* kNoCamera =
        "MsgBox [Kestrova-USB] No cameras are connected to the system. Image capture will be disabled.";
    constexpr const char* kLost =
        "MsgBox [Kestrova-USB] The Zentacam QX USB connection has been interrupted. Please check and restart the "
        "application.";
    struct Case {
        const char* what;
        const char* line;
        bool counted;
    } cases[] = {{"it leaves the bus", "vanish_after_frames = 20\n", false},
                 {"it falls silent", "mute_after_frames = 20\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port_ = FreeLoopbackPort();
        std::ofstream(DataFolder() + "REMOTE.INI", std::ios::binary) << RemoteIniForTcp(port_);
        Start(c.line, std::string("trace-start-") + std::to_string(&c - cases) + ".txt");
        if (!c.counted) {
            ASSERT_TRUE(program_->WaitForTrace(kNoCamera, kSlowStartSeconds));
            XDisplay x;
            ASSERT_TRUE(x.Open());
            const unsigned long shown = x.WaitForWindow("Kestrova-USB", 10);
            ASSERT_NE(shown, 0u);
            EXPECT_TRUE(x.Focus(shown) && x.PressKey("Return"));
        }
        ASSERT_TRUE(program_->WaitForTrace("Entering>>>>>>Control Loop!", kSlowStartSeconds));
        Host host;
        ASSERT_TRUE(host.Connect(port_));
        EXPECT_EQ(host.Ask("SCAN?"), c.counted ? "1" : "0");
        if (c.counted) {
            EXPECT_EQ(program_->TraceCount(kNoCamera), 0u);
            EXPECT_TRUE(host.Send("CMODE;R;"));
            EXPECT_TRUE(program_->WaitForTrace(kLost, 60));
            EXPECT_EQ(program_->TraceCount(kLost), 1u);
        }
        if (HasFailure())
            for (const auto& line : program_->Trace()) std::printf("trace: %s\n", line.c_str());
        program_->Kill();
        program_.reset();
    }
}

}  // namespace
}  // namespace e2e
