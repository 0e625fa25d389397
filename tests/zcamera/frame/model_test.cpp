// What a camera learns from its boot memory, the model table and the
// configuration, and the uploads of its logic.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogicImage.h"
#include "zcamera/ZModel.h"
#include "zcamera/ZPause.h"
#include "zcamera/ZPrompt.h"
#include "sim/zcam/sim_fixture.h"
#include "zcamera/usb/Backends.h"

namespace {

namespace fs = std::filesystem;
using sim::zcam::Fault;
using zcam::ZCameraState;

// Runs the camera's set-up and logic uploads against a simulated USB bus, inside a temporary tree
// with its own working, install and configuration folders. A test usually plugs in products, calls
// SetDefaults to fill the camera state from boot memory, model table and configuration, connects,
// and then loads a logic file. Hooks collect pauses, prompts, traces and progress in the fixture,
// while the simulated camera keeps what it received, so a test can check both ends. SetDefaults
// comes before Connect because the upload tests take their paths and model from the state it
// fills.
class Model : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("zcam-model-" + std::to_string(getpid()));
        fs::create_directories(root_ / "work" / "ttb");
        fs::create_directories(root_ / "work" / "data");
        fs::create_directories(root_ / "install" / "ttb");
        fs::create_directories(root_ / "config" / "Quorix");
        fs::current_path(root_ / "work");
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // This folder is never created, so a system-wide configuration on the machine cannot stand
        // in for the one written below.
        setenv("XDG_CONFIG_DIRS", (root_ / "none").c_str(), 1);
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before a test calls SetDefaults.
        std::ofstream(root_ / "config" / "Quorix" / "Z-Api") << "[Quorix]\r\nInstallDir=" << (root_ / "install").string()
                                                             << "\r\n";
        zcam::SetPauseHook([this](uint32_t ms) { pauses_.push_back(ms); });
        // Each prompt is answered with No and stored as caption, bar, text, which is the order the
        // expected strings use.
        zcam::SetPromptHandler([this](const std::string& text, const std::string& caption) {
            prompts_.push_back(caption + "|" + text);
            return int(zcam::ZAnswerNo);
        });
        zcam::SetTraceSink([this](const char* line) { traces_.push_back(line); });
        // The callback captures nothing and gets the fixture back through the user value, so it
        // must be unregistered before the fixture is destroyed.
        zcam::SetProgressCallback(
            [](intptr_t user, uint32_t kind, intptr_t done, intptr_t total) -> uint32_t {
                reinterpret_cast<Model*>(user)->progress_.push_back({kind, uint32_t(done), uint32_t(total)});
                return 0;
            },
            reinterpret_cast<intptr_t>(this));
    }
    // The order matters: the transport is closed while its bus is still the backend, and the hooks
    // go before the fixture they point to. The working folder is restored before the tree that
    // holds it is removed.
    void TearDown() override {
        if (camera_.Transport) zcam::ZCC_Close(camera_.Transport);
        zcam::usb::SetBackend(nullptr);
        zcam::SetPauseHook(nullptr);
        zcam::SetPromptHandler(nullptr);
        zcam::SetTraceSink(nullptr);
        zcam::SetProgressCallback(nullptr, 0);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        fs::current_path(old_);
        fs::remove_all(root_);
    }
    // The position in the list becomes the camera index, so {0x9999, 0x6666, 0x8121} puts 0x8121
    // at index 2. A second call destroys the previous bus, so a transport opened on that one has
    // to be closed first.
    void Plug(std::vector<uint16_t> products) {
        sim::zcam::Scenario s;
        for (uint16_t p : products) s.Devices.push_back(simtest::CameraOn(0, p));
        sim_ = std::make_unique<simtest::SimulatedBus>(s);
        zcam::usb::SetBackend(&sim_->Bus);
    }
    // What the device's Connect does: the transport for the camera's index.
    void Connect() {
        camera_.Transport = zcam::ZCC_Open(static_cast<int32_t>(camera_.CameraIndex));
        camera_.Initialised = camera_.Transport != nullptr;
        // Drops the traffic recorded while opening, so later checks on transfers and words see
        // just what the call under test sent.
        sim_->Bus.ClearRecord();
    }
    void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Matches a whole line, not a part of one. Traces arrive with their newline, which is added
    // here so that callers can leave it out.
    bool Traced(const std::string& line) {
        for (const auto& t : traces_)
            if (t == line + "\n") return true;
        return false;
    }
    struct Report {
        uint32_t Kind, Done, Total;
        // Lets EXPECT_EQ compare single reports and whole vectors of them.
        bool operator==(const Report&) const = default;
    };
    fs::path old_, root_;
    // The library holds a plain pointer to the bus inside this object, so the backend is reset in
    // TearDown, before the member is destroyed.
    std::unique_ptr<simtest::SimulatedBus> sim_;
    ZCameraState camera_;
    std::vector<uint32_t> pauses_;
    std::vector<std::string> prompts_, traces_;
    std::vector<Report> progress_;
};

TEST_F(Model, TheSystemsCamera) {
    Plug({0x8640});
    EXPECT_EQ(zcam::SetDefaults(camera_), 0u);
    EXPECT_EQ(camera_.ModelRow, 18);
    EXPECT_EQ(camera_.LogicPath, ".\\ttb\\zccvgh19_2.ttb");
    EXPECT_EQ(camera_.InterfaceName, "Pelmar2USB-40");
    EXPECT_EQ(camera_.BitsPerPixel, 14);
    EXPECT_EQ(camera_.Shift, 6);
    EXPECT_EQ(camera_.TemperatureConverter, 4);
    EXPECT_EQ(camera_.Width, 320);
    EXPECT_EQ(camera_.MaxHeight, 256);
    EXPECT_EQ(camera_.IntegrationTime, 1000u);
    EXPECT_EQ(camera_.CaptureMode, 2);
    EXPECT_EQ(camera_.CoolingSetPoint, 300);
    EXPECT_EQ(camera_.AdcVin, 2650u);
    EXPECT_EQ(camera_.SensorFrameRate, 105u);
    EXPECT_EQ(camera_.CameraRate, 100000u);
    EXPECT_EQ(camera_.InstallDir, (root_ / "install").string());
    // Empty because no ntsc or pal file for this product exists in either ttb folder yet.
    EXPECT_EQ(camera_.VideoLogicPath, "");
    EXPECT_TRUE(prompts_.empty());
    EXPECT_FALSE(camera_.Trace.Debug()) << "\"Debug\" defaults to 0";
    std::ifstream config(root_ / "config" / "Quorix" / "Z-Api");
    // Reads the file back after SetDefaults: SetUp wrote InstallDir alone, so the Debug and
    // AutoEndPoint entries must have been added by the call.
    std::string text{std::istreambuf_iterator<char>(config), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Debug=0"), std::string::npos) << "the default is recorded";
    EXPECT_NE(text.find("AutoEndPoint=0"), std::string::npos);
}

// Three cameras are plugged in, so index 3 asks for one that is not there. An unknown product
// still gets row 0 and a logic path along with its prompt, while a missing camera gets row 0, an
// empty path and no prompt.
TEST_F(Model, UnknownProductsAndNoCamera) {
    Plug({0x9999, 0x6666, 0x8121});
    // 1593:6666 is no compatible identity; the same product under 1B21 is.
    sim_->Bus.Camera(1).BootMemory()[1] = 0x21;
    // The vendor id is stored low byte first: 0x21 followed by 0x1B reads as 1B21.
    sim_->Bus.Camera(1).BootMemory()[2] = 0x1B;
    sim_->Bus.Camera(1).PowerUp();
    struct Case {
        uint32_t Index;
        int Row;
        const char* Logic;
        const char* Prompt;
        uint32_t Integration;
    } cases[] = {
        {0, 0, ".\\ttb\\unknown.ttb",
         "Z-Camera API|This camera has an invalid product identifier (0x9999)\r\n\r\nThis camera model might be newer "
         "than the API installed on your computer.",
         1000},
        {1, 0, ".\\ttb\\unknown.ttb",
         "Z-Camera API|This camera has an invalid product identifier (0x6666)\r\n\r\nThis camera model might be newer "
         "than the API installed on your computer.",
         1000},
        {2, 44, ".\\ttb\\zccvgh22_1.ttb", nullptr, 5},
        {3, 0, "", nullptr, 1000},  // no camera: no message, no logic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        prompts_.clear();
        traces_.clear();
        // A fresh state for each index, so a row or path from the case before cannot satisfy the
        // checks.
        ZCameraState camera;
        camera.CameraIndex = c.Index;
        EXPECT_EQ(zcam::SetDefaults(camera), 0u);
        EXPECT_EQ(camera.ModelRow, c.Row);
        EXPECT_EQ(camera.LogicPath, c.Logic);
        EXPECT_EQ(camera.IntegrationTime, c.Integration);
        if (c.Prompt) {
            // Comparing the whole vector also fails if the prompt is shown twice.
            EXPECT_EQ(prompts_, std::vector<std::string>{c.Prompt});
            EXPECT_TRUE(Traced("*** This camera has an *INVALID* product identifier!"));
        } else {
            EXPECT_TRUE(prompts_.empty());
        }
    }
}

// Files are added one at a time and none is removed, so each new result shows that the newcomer
// outranks those already there: pal in the install folder, then ntsc beside it, then ntsc in the
// working folder.
TEST_F(Model, VideoLogicCandidates) {
    Plug({0x8640});
    EXPECT_EQ(zcam::SetDefaults(camera_), 0u);
    EXPECT_EQ(camera_.VideoLogicPath, "");
    std::ofstream(root_ / "install" / "ttb" / "pal_8640.ttb") << "p";
    zcam::SetDefaults(camera_);
    EXPECT_EQ(camera_.VideoLogicPath, (root_ / "install").string() + "\\ttb\\pal_8640.ttb");
    std::ofstream(root_ / "install" / "ttb" / "ntsc_8640.ttb") << "n";
    zcam::SetDefaults(camera_);
    EXPECT_EQ(camera_.VideoLogicPath, (root_ / "install").string() + "\\ttb\\ntsc_8640.ttb");
    std::ofstream(root_ / "work" / "ttb" / "ntsc_8640.ttb") << "n";
    zcam::SetDefaults(camera_);
    EXPECT_EQ(camera_.VideoLogicPath, ".\\ttb\\ntsc_8640.ttb");
}

TEST_F(Model, WithoutAConfigurationNothingIsSet) {
    Plug({0x8640});
    // Without XDG_CONFIG_HOME the standard falls back to .config below HOME, so both have to go.
    // SetUp sets the first again for the next test.
    unsetenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may not survive the unsetenv below.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("HOME");
    EXPECT_EQ(zcam::SetDefaults(camera_), 10004u);
    EXPECT_EQ(camera_.ModelRow, 0);
    EXPECT_EQ(camera_.LogicPath, "");
    // The environment belongs to the process, so tests that run later would otherwise miss HOME.
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
}

TEST_F(Model, ATenByteVideoLogicStreamsAsCommandWords) {
    Plug({0x8640});
    zcam::SetDefaults(camera_);
    Connect();
    const std::vector<uint8_t> video = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Write(root_ / "work" / "video.ttb", video);
    // Tracing is on before the upload. Otherwise the check that nothing was traced would pass
    // without proving anything.
    camera_.Trace.SetDebug(true);
    traces_.clear();
    EXPECT_EQ(zcam::LoadVideoLogic(camera_, "video.ttb"), 0u);
    std::vector<uint16_t> expected = {0xFCE7};
    // Each byte travels in the low half of a 0xFD00 word, so 3 becomes 0xFD03. The last byte, 10,
    // is sent two more times, which makes twelve words from ten bytes.
    for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}) expected.push_back(0xFD00 | b);
    expected.insert(expected.end(), 40, 0xFD00);
    expected.insert(expected.end(), {0xFCE8, 0xFCFF, 0xFD00});
    EXPECT_EQ(sim_->Bus.Camera(0).ReceivedWords(), expected);
    auto sent = sim_->Bus.Transfers();
    ASSERT_EQ(sent.size(), 1u) << "one batch, in packets of 512 bytes";
    // 1 opening word, 12 data words, 40 of padding and 3 closing words make 56, or 112 bytes.
    EXPECT_EQ(sent[0].Data.size(), expected.size() * 2);
    EXPECT_EQ(camera_.Transport->PacketSize, 64);
    // Kind 2 marks video logic, whereas the main logic reports as kind 1 in the LoadLogic test.
    // The counts are bytes of the file, not words sent.
    EXPECT_EQ(progress_, (std::vector<Report>{{2, 0, 10}, {2, 10, 10}}));
    EXPECT_EQ(camera_.VideoLogicPath, "video.ttb");
    EXPECT_FALSE(camera_.LogicLoading);
    EXPECT_TRUE(camera_.Trace.Debug()) << "tracing comes back";
    EXPECT_TRUE(traces_.empty()) << "nothing traced while it streams";

    sim_->Bus.ClearRecord();
    EXPECT_EQ(zcam::LoadVideoLogic(camera_, "missing.ttb"), 10005u);
    EXPECT_TRUE(sim_->Bus.Transfers().empty());
}

TEST_F(Model, SomeModelsTakeTheirVideoLogicByTheTransport) {
    Plug({0x8631});
    // The file has to exist before SetDefaults, which picks the video logic path by looking for
    // it.
    std::ofstream(root_ / "work" / "ttb" / "ntsc_8631.ttb") << std::string(70, 'v');
    zcam::SetDefaults(camera_);
    ASSERT_EQ(camera_.VideoLogicPath, ".\\ttb\\ntsc_8631.ttb");
    Connect();
    // For this model the argument is not used: the 70 bytes that arrive come from the file in
    // VideoLogicPath.
    EXPECT_EQ(zcam::LoadVideoLogic(camera_, "ignored.ttb"), 0u);
    EXPECT_EQ(sim_->Bus.Camera(0).VideoLogicUpload(), std::vector<uint8_t>(70, 'v'));
    EXPECT_EQ(pauses_, std::vector<uint32_t>{100});
    EXPECT_EQ(progress_.front(), (Report{2, 0, 70}));
}

TEST_F(Model, LoadLogic) {
    Plug({0x8640});
    zcam::SetDefaults(camera_);
    camera_.Trace.SetDebug(true);
    // The initialised check comes before the search for the file. No logic file exists yet, but
    // the single prompt counted further down belongs to the second call.
    EXPECT_EQ(zcam::LoadLogic(camera_, camera_.LogicPath), 10001u) << "not initialised";
    EXPECT_TRUE(Traced("!LoadLogic! Camera not initialised"));
    Connect();

    EXPECT_EQ(zcam::LoadLogic(camera_, ".\\ttb\\zccvgh19_2.ttb"), 10005u);
    ASSERT_EQ(prompts_.size(), 1u);
    const std::string missing = (root_ / "install" / "ttb" / "zccvgh19_2.ttb").string();
    EXPECT_EQ(prompts_[0], "Z-Camera API|Camera firmware file not found!\r\n\r\n(" + missing +
                               ")\r\n\r\nPlease install the camera pack for the DULO-USB-FPA-320-100Hz-power over USB.");
    EXPECT_TRUE(Traced("Logic missing! Aborting!"));

    // Found below the install folder after the working folder.
    const auto logic = sim::zcam::MakeLogicImage(300);
    Write(root_ / "install" / "ttb" / "zccvgh19_2.ttb", logic);
    // Clears earlier reports so that front and back are the first and last of this upload.
    progress_.clear();
    EXPECT_EQ(zcam::LoadLogic(camera_, ".\\ttb\\zccvgh19_2.ttb"), 0u);
    EXPECT_TRUE(Traced("Logic not found in .\\ttb\\zccvgh19_2.ttb, looking in z-control installation folder..."));
    EXPECT_EQ(camera_.LogicPath, (root_ / "install").string() + "\\.\\ttb\\zccvgh19_2.ttb");
    EXPECT_TRUE(sim_->Bus.Camera(0).LogicRunning()) << "uploaded, then three resets";
    EXPECT_EQ(progress_.front(), (Report{1, 0, 300}));
    EXPECT_EQ(progress_.back(), (Report{1, 300, 300}));

    char path[8] = {};
    // A buffer that is too small gives 10003 but is still filled with the first 5 characters. The
    // comparison goes by length and does not rely on a terminator.
    EXPECT_EQ(zcam::GetLogic(camera_, path, 5), 10003u);
    EXPECT_EQ(std::string(path, 5), camera_.LogicPath.substr(0, 5));
    // One extra byte for the terminator. The 'x' filling would show up in the string if the
    // terminator were not written.
    std::vector<char> room(camera_.LogicPath.size() + 1, 'x');
    EXPECT_EQ(zcam::GetLogic(camera_, room.data(), uint32_t(room.size())), 0u);
    EXPECT_EQ(std::string(room.data()), camera_.LogicPath);
}

TEST_F(Model, AFailedUploadIsNotALoadedLogic) {
    Plug({0x8640});
    zcam::SetDefaults(camera_);
    camera_.Trace.SetDebug(true);
    Connect();
    // The file is present, so the error can only come from the transfer and not from a missing
    // logic.
    Write(root_ / "work" / "ttb" / "zccvgh19_2.ttb", sim::zcam::MakeLogicImage(300));
    sim_->Bus.FailControl(0, 0xA5, Fault::Fail);
    EXPECT_EQ(zcam::LoadLogic(camera_, camera_.LogicPath), 10000u);
    bool failed = false;
    for (const auto& t : traces_) failed |= t.find(") FAILED") != std::string::npos;
    EXPECT_TRUE(failed);
    EXPECT_TRUE(sim_->Bus.Camera(0).ReceivedWords().empty()) << "no resets after a failed upload";
    EXPECT_FALSE(sim_->Bus.Camera(0).LogicRunning());
}

// A bus of real cameras: the simulated bus underneath, but, as the real
// bus does, it brings no made-up logic files along.
class RealCameraBus : public zcam::UsbBackend {
public:
    // Keeps a reference only, so the wrapped bus must outlive this object. Calls are passed
    // straight on, and whatever is not overridden here keeps the base class's behaviour, which is
    // how the simulator's logic folder stays unnamed.
    explicit RealCameraBus(zcam::UsbBackend& bus) : bus_(bus) {}
    void Init() override { bus_.Init(); }
    int FindBusses() override { return bus_.FindBusses(); }
    int FindDevices() override { return bus_.FindDevices(); }
    std::vector<zcam::UsbBus> Busses() override { return bus_.Busses(); }
    std::unique_ptr<zcam::UsbDeviceHandle> Open(const zcam::UsbDevice& device) override { return bus_.Open(device); }
    int Close(std::unique_ptr<zcam::UsbDeviceHandle> handle) override { return bus_.Close(std::move(handle)); }
    int SetConfiguration(zcam::UsbDeviceHandle& h, int configuration) override {
        return bus_.SetConfiguration(h, configuration);
    }
    int ClaimInterface(zcam::UsbDeviceHandle& h, int interface) override { return bus_.ClaimInterface(h, interface); }
    int ReleaseInterface(zcam::UsbDeviceHandle& h, int interface) override {
        return bus_.ReleaseInterface(h, interface);
    }
    int ControlMsg(zcam::UsbDeviceHandle& h, int requestType, int request, int value, int index, uint8_t* data,
                   int size, int timeoutMs) override {
        return bus_.ControlMsg(h, requestType, request, value, index, data, size, timeoutMs);
    }
    int BulkWrite(zcam::UsbDeviceHandle& h, int endpoint, const uint8_t* data, int size, int timeoutMs) override {
        return bus_.BulkWrite(h, endpoint, data, size, timeoutMs);
    }
    zcam::UsbBulkReadResult BulkRead(zcam::UsbDeviceHandle& h, int endpoint, uint8_t* data, int size,
                                     int timeoutMs) override {
        return bus_.BulkRead(h, endpoint, data, size, timeoutMs);
    }
    int ResetEndpoint(zcam::UsbDeviceHandle& h, unsigned endpoint) override { return bus_.ResetEndpoint(h, endpoint); }
    std::string ErrorText() override { return bus_.ErrorText(); }

private:
    zcam::UsbBackend& bus_;
};

// The build's made-up logic files sit in a folder of the simulator's own,
// which only the simulated cameras' bus names. A real camera never receives
// one: it gets the operator's file from ttb/ (or the install folder's), and
// without one nothing is uploaded and the library's own cause is shown. The
// simulated camera receives its own, ahead of any file of the operator's.
TEST_F(Model, MadeUpLogicReachesOnlyTheSimulatedCamera) {
    // Lies outside both the working and the install folder, so the ordinary search cannot reach
    // it.
    const fs::path standIns = root_ / "program" / "zcamsim" / "ttb";
    fs::create_directories(standIns);
    const auto standIn = sim::zcam::MakeLogicImage(500, 7);
    Write(standIns / "zccvgh19_2.ttb", standIn);
    // The three images differ in length (500, 300 and 400), so comparing the received bytes tells
    // which file was taken.
    const auto own = sim::zcam::MakeLogicImage(300, 11);
    const auto installed = sim::zcam::MakeLogicImage(400, 13);
    const std::string missing = (root_ / "install" / "ttb" / "zccvgh19_2.ttb").string();
    struct Case {
        const char* what;
        bool simulated;           // the bus names the simulator's folder
        bool operatorFile;        // the operator's file in ttb/ of the working folder
        bool installFile;         // ... and below the install folder
        bool standInThere;        // the simulator's folder holds the asked name
        const std::vector<uint8_t>* received;  // null: nothing uploaded, the cause shown
    } cases[] = {
        {"real camera, no file of the operator's", false, false, false, true, nullptr},
        {"real camera, the operator's file in ttb/", false, true, false, true, &own},
        {"real camera, the operator's file below the install folder", false, false, true, true, &installed},
        {"simulated camera, nothing else", true, false, false, true, &standIn},
        {"simulated camera, an operator's file too", true, true, true, true, &standIn},
        {"simulated camera, no stand-in of that name", true, true, false, false, &own},
        {"simulated camera, no file anywhere", true, false, false, false, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Clears what the previous case left. Removing a file that does not exist is no error, so
        // the first round passes too.
        fs::remove(root_ / "work" / "ttb" / "zccvgh19_2.ttb");
        fs::remove(root_ / "install" / "ttb" / "zccvgh19_2.ttb");
        if (k.operatorFile) Write(root_ / "work" / "ttb" / "zccvgh19_2.ttb", own);
        if (k.installFile) Write(root_ / "install" / "ttb" / "zccvgh19_2.ttb", installed);
        Plug({0x8640});
        // The folder named "empty" is never created: the bus then names a place that holds no
        // file, and the search has to move on to the operator's files.
        sim_->Bus.SetStandInLogicFolder(k.simulated ? (k.standInThere ? standIns : root_ / "empty").string() : "");
        RealCameraBus real(sim_->Bus);
        if (!k.simulated) zcam::usb::SetBackend(&real);
        ASSERT_EQ(zcam::SetDefaults(camera_), 0u);
        Connect();
        prompts_.clear();
        const uint32_t r = zcam::LoadLogic(camera_, camera_.LogicPath);
        if (k.received) {
            EXPECT_EQ(r, 0u);
            EXPECT_EQ(sim_->Bus.Camera(0).MainLogic(), *k.received);
            EXPECT_TRUE(sim_->Bus.Camera(0).LogicRunning());
            EXPECT_TRUE(prompts_.empty());
        } else {
            EXPECT_EQ(r, 10005u);
            EXPECT_TRUE(sim_->Bus.Camera(0).MainLogic().empty());
            EXPECT_TRUE(sim_->Bus.Transfers().empty()) << "nothing reaches the camera";
            ASSERT_EQ(prompts_.size(), 1u);
            EXPECT_EQ(prompts_[0], "Z-Camera API|Camera firmware file not found!\r\n\r\n(" + missing +
                                       ")\r\n\r\nPlease install the camera pack for the DULO-USB-FPA-320-100Hz-"
                                       "power over USB.");
        }
        // The transport must go before the next Plug replaces the bus beneath it. Setting the
        // pointer to null keeps TearDown from closing it a second time.
        zcam::ZCC_Close(camera_.Transport);
        camera_.Transport = nullptr;
        // The wrapper is local to this round, so the library must let go of it before the scope
        // ends.
        zcam::usb::SetBackend(nullptr);
    }
}

}  // namespace
