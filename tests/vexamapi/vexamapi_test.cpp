// The camera API against the simulated camera through the driver, in real
// time: counting and opening, the permanent buffer, fast frames in each
// format and their reconfiguration, the hardware trigger, registers and
// outputs, an unplugged camera, and the maker's camera class on top.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "ksfg32/PravenkaCamera.h"
#include "Registry.h"
#include "SimulatedBus.h"
#include "Description.h"
#include "UsbCamera.h"
#include "vexamapi/VexamHost.h"
#include "vexamapi.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSerial = "ZQ170042";

SnapshotSettings Settings(uint32_t format, uint16_t factor, uint32_t trigger = 0) {
    SnapshotSettings s{};
    s.ExposureMs = 10;
    s.Gain = 2;
    s.Width = 1280;
    s.Height = 1024;
    s.PixelFormat = format;
    s.XFactor = s.YFactor = factor;
    s.HardwareTrigger = trigger;
    return s;
}

class VexamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ks-vexam-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "plugged") << "\n";
        // a data folder of the test's own, which the program never made
        setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        Describe("");
    }
    void TearDown() override {
        if (handle_) VexamCameraClose(handle_);
        bus_ = {};
        unsetenv("KS_USB_SIM");
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir_);
    }
    // A model-170 camera with a counting pattern (frame n starts at n x
    // 0x1000) and the description's extra lines.
    void Describe(const std::string& extra) {
        std::ofstream(dir_ / "camera.txt") << "product = 0x9A\nserial = 00170042\nsensor = 1280 x 1024\n"
                                              "bitdepth = 16\ncode = 5\ncodes = 5\nbeam = pattern\n"
                                              "frame_interval_ms = 20\neeprom = 0xA0, 0xA2, 0xA8, 0xAE\n"
                                              "reg.0x1040 = 0x10000010\nreg.0x1048 = 0x1000\nreg.0x104C = 2\n"
                                              "eeprom_hex.0xAE = "
                                           << sim::HexBytes(sim::ZentacamPermanentBuffer(170, kSerial, 40, 80)) << "\npresence = plugged\n"
                                           << extra;
        setenv("KS_USB_SIM", (dir_ / "camera.txt").c_str(), 1);
    }
    uint32_t Open() {
        EXPECT_EQ(VexamNumCameras(), 1);
        handle_ = VexamCameraOpen(1);
        EXPECT_NE(handle_, 0u);
        return handle_;
    }
    // The simulated camera of the open handle (kept alive by the test). It
    // was made in the simulator's library; the test reaches it through its
    // own copy of the same code.
    sim::UsbCamera& Camera() {
        if (!bus_.simulator) bus_ = vexam::FoundCamera(1);
        return *static_cast<sim::UsbCamera*>(bus_.simulator);
    }
    // A fast frame where one is due. A call gives up after a second beyond
    // the exposure; a sanitizer build on a loaded machine can let that pass
    // between two frames, so a few calls are allowed. When none brings one,
    // what the camera and the bus were doing meanwhile is told: whether
    // frames left the camera (and the driver threw them away), whether the
    // camera's video was on, and what the bus still held.
    int32_t TakeDueFrame(uint32_t h, std::vector<uint8_t>& frame) {
        const uint64_t sentBefore = Camera().FramesSent(0x81);
        const auto start = Clock::now();
        for (int call = 0; call < 5; ++call)
            if (VexamTakeFastFrame(h, frame.data()) == 1) return 1;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        ADD_FAILURE() << "no frame in " << waited.count() << " ms: the camera sent "
                      << Camera().FramesSent(0x81) - sentBefore << " frames meanwhile, its video control is 0x"
                      << std::hex << Camera().Register(532) << std::dec << ", the pin's state "
                      << vexam::PinState(h) << ", transfers held by the bus "
                      << vexam::FoundCamera(1).simulatedBus->PendingCount();
        return 0;
    }
    static uint16_t BigEndianAt(const std::vector<uint8_t>& f, size_t sample) {
        return uint16_t(f[2 * sample] << 8 | f[2 * sample + 1]);
    }

    fs::path dir_;
    uint32_t handle_ = 0;
    usbhost::CameraBus bus_;
};

TEST_F(VexamTest, CountOpenAndThePermanentBuffer) {
    const uint32_t h = Open();
    EXPECT_EQ(VexamCameraOpen(1), 0u) << "one handle per camera";
    EXPECT_EQ(VexamCameraOpen(2), 0u);
    uint8_t model = 0;
    ASSERT_EQ(VexamPermanentBufferRead(h, &model, 2, 1), 1);
    EXPECT_EQ(model, 170);
    char serial[9] = {};
    ASSERT_EQ(VexamPermanentBufferRead(h, serial, 3, 8), 1);
    EXPECT_STREQ(serial, kSerial);
    // A write across a page boundary reads back whole, and lands in the
    // EEPROM of the buffer.
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 7);
    ASSERT_EQ(VexamPermanentBufferWrite(h, data.data(), 300, 100), 1);
    std::vector<uint8_t> back(100);
    ASSERT_EQ(VexamPermanentBufferRead(h, back.data(), 300, 100), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(Camera().Eeprom(0xAE)[300], 7);
    // Outside the 512-byte window.
    EXPECT_EQ(VexamPermanentBufferRead(h, back.data(), 500, 13), 0);
    EXPECT_EQ(VexamPermanentBufferWrite(h, data.data(), 512, 1), 0);
    uint32_t id = 0;
    EXPECT_EQ(VexamGetCameraId(h, &id), 1);
    EXPECT_NE(id, 0u);
    VexamVersion version{};
    ASSERT_EQ(VexamQueryVersion(h, &version), 1);
    EXPECT_EQ(version.Words[0], 0x00010000u);
    EXPECT_EQ(version.Words[4], 170042u) << "the serial number";
    EXPECT_EQ(VexamCameraClose(h), 1);
    handle_ = 0;
    EXPECT_EQ(VexamCameraClose(h), 0);
}

// The signal above the dark level follows the exposure and the gain the
// camera was given, up to full scale.
TEST_F(VexamTest, TheSignalAboveDarkFollowsExposureAndGain) {
    Describe("beam = 640, 512, 100, 0.4\ndark = 0.05\nresponse = 10000, 2\nreg.0x4F0 = 0x80000000\n");
    const uint32_t h = Open();
    std::vector<uint8_t> frame(1280 * 1024 * 2);
    auto centre = [&](float exposureMs, float gain) {
        SnapshotSettings s = Settings(1, 1);
        s.ExposureMs = exposureMs;
        s.Gain = gain;
        EXPECT_EQ(VexamEnableFastFrames(h, &s), 1);
        EXPECT_EQ(TakeDueFrame(h, frame), 1);
        return double(BigEndianAt(frame, 512 * 1280 + 640));
    };
    const double dark = 0.05 * 65535;
    const double reference = centre(10, 2) - dark;
    EXPECT_NEAR(reference, 0.4 * 65535, 0.01 * 65535);
    struct Case {
        float exposureMs, gain;
        double ratio;  // of the reference signal
    } cases[] = {{5, 2, 0.5}, {2, 2, 0.2}, {10, 1, 0.5}, {5, 4, 1.0}, {20, 2, 2.0}};
    for (const Case& c : cases)
        EXPECT_NEAR((centre(c.exposureMs, c.gain) - dark) / reference, c.ratio, 0.005)
            << c.exposureMs << " ms, gain " << c.gain;
    // beyond full scale the sensor saturates
    EXPECT_EQ(centre(40, 2), 65535.0);
    // far from the beam only the dark level is left, whatever the exposure
    EXPECT_NEAR(double(BigEndianAt(frame, 5 * 1280 + 5)), dark, 2.0);
}

TEST_F(VexamTest, FastFramesInEachFormatAndReconfigured) {
    const uint32_t h = Open();
    SnapshotSettings full = Settings(1, 1);
    ASSERT_EQ(VexamEnableFastFrames(h, &full), 1);
    std::vector<uint8_t> frame(1280 * 1024 * 2 + 64, 0xA5);
    ASSERT_EQ(TakeDueFrame(h, frame), 1);
    // Big-endian samples counting along the rows.
    const uint16_t first = BigEndianAt(frame, 0);
    EXPECT_EQ(BigEndianAt(frame, 1), uint16_t(first + 1));
    EXPECT_EQ(BigEndianAt(frame, 1280), uint16_t(first + 1280));
    EXPECT_EQ(frame[1280 * 1024 * 2], 0xA5) << "nothing past the frame";

    // Enabling again while on: half resolution at 8 bits, 640 x 512 bytes.
    SnapshotSettings half = Settings(0, 2);
    ASSERT_EQ(VexamEnableFastFrames(h, &half), 1);
    std::fill(frame.begin(), frame.end(), 0xA5);
    ASSERT_EQ(TakeDueFrame(h, frame), 1);
    EXPECT_EQ(frame[640 * 512], 0xA5);
    EXPECT_NE(std::count(frame.begin(), frame.begin() + 640 * 512, 0xA5), 640 * 512);
    // Half resolution at 16 bits.
    SnapshotSettings half16 = Settings(1, 2);
    ASSERT_EQ(VexamEnableFastFrames(h, &half16), 1);
    std::fill(frame.begin(), frame.end(), 0xA5);
    ASSERT_EQ(TakeDueFrame(h, frame), 1);
    EXPECT_EQ(frame[640 * 512 * 2], 0xA5);
    EXPECT_EQ(BigEndianAt(frame, 1), uint16_t(BigEndianAt(frame, 0) + 1));

    ASSERT_EQ(VexamDisableFastFrames(h), 1);
    EXPECT_EQ(VexamTakeFastFrame(h, frame.data()), 0);
}

// The copy out of a read, a page at a time, for sizes on and off page
// boundaries: every byte arrives and nothing is written past the end.
TEST(VexamCopy, CopiesEveryByteOfAReadAndNoMore) {
    for (size_t bytes : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(2 * 4096 + 17),
                         size_t(3 * 4096), size_t(1280 * 1024 * 2 + 2)}) {
        std::vector<uint8_t> from(bytes), to(bytes + 64, 0xA5);
        for (size_t i = 0; i < bytes; ++i) from[i] = uint8_t(i * 7 + i / 4096);
        vexam::CopyOutOfRead(to.data(), from.data(), bytes);
        EXPECT_TRUE(std::equal(from.begin(), from.end(), to.begin())) << bytes << " bytes";
        EXPECT_EQ(std::count(to.begin() + std::ptrdiff_t(bytes), to.end(), 0xA5), 64) << bytes << " bytes";
    }
}

TEST_F(VexamTest, OnlyAFrameCompletedAfterTheCallIsHandedOut) {
    const uint32_t h = Open();
    SnapshotSettings full = Settings(1, 1);
    ASSERT_EQ(VexamEnableFastFrames(h, &full), 1);
    std::vector<uint8_t> frame(1280 * 1024 * 2);
    ASSERT_EQ(TakeDueFrame(h, frame), 1);
    const int a = BigEndianAt(frame, 0) >> 12;
    // The queued reads fill while nobody takes them: wait for four more
    // frames (however slowly a sanitizer build makes them).
    const uint64_t sent = Camera().FramesSent(0x81);
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Camera().FramesSent(0x81) < sent + 4 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(Camera().FramesSent(0x81), sent + 4);
    ASSERT_EQ(TakeDueFrame(h, frame), 1);
    const int b = BigEndianAt(frame, 0) >> 12;
    EXPECT_GE((b - a + 16) % 16, 4) << "a frame waiting from before the call was handed out";
}

TEST_F(VexamTest, TriggerModeGivesOneFramePerPulse) {
    const uint32_t h = Open();
    SnapshotSettings triggered = Settings(1, 1, 1);
    triggered.ExposureMs = 1;
    ASSERT_EQ(VexamEnableFastFrames(h, &triggered), 1);
    std::vector<uint8_t> frame(1280 * 1024 * 2);
    auto start = Clock::now();
    EXPECT_EQ(VexamTakeFastFrame(h, frame.data()), 0) << "no pulse, no frame";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    const uint64_t before = Camera().FramesSent(0x81);
    // The pulse comes while the call waits: a frame that completed before
    // the call would not be handed out.
    std::thread pulse([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Camera().TriggerPulse();
        vexam::FoundCamera(1).simulatedBus->Kick();
    });
    const int32_t taken = VexamTakeFastFrame(h, frame.data());
    pulse.join();
    ASSERT_EQ(taken, 1);
    EXPECT_EQ(Camera().FramesSent(0x81), before + 1);
    EXPECT_EQ(VexamTakeFastFrame(h, frame.data()), 0);
    EXPECT_EQ(Camera().FramesSent(0x81), before + 1);
    // Free running again.
    SnapshotSettings free = Settings(1, 1, 0);
    ASSERT_EQ(VexamEnableFastFrames(h, &free), 1);
    EXPECT_EQ(TakeDueFrame(h, frame), 1);
}

TEST_F(VexamTest, RegistersOutputsAndProperties) {
    const uint32_t h = Open();
    const uint32_t nine = 40, ten = 80;
    ASSERT_EQ(VexamWriteRegister(h, 9, 1, &nine), 1);
    ASSERT_EQ(VexamWriteRegister(h, 10, 1, &ten), 1);
    EXPECT_EQ(Camera().Register(0x4E00 + 4 * 9), 40u);
    EXPECT_EQ(Camera().Register(0x4E00 + 4 * 10), 80u);
    EXPECT_EQ(Camera().Register(8), 0x20u) << "register 8 untouched";
    EXPECT_EQ(VexamWriteRegister(h, 16, 1, &nine), 0);
    ASSERT_EQ(VexamGpoSelect(h, 1), 1);
    ASSERT_EQ(VexamGpioWrite(h, 4), 1);
    EXPECT_EQ(Camera().Register(0x4E40), 1u);
    EXPECT_EQ(Camera().Register(0x4E44), 4u);
    float value = -1;
    uint32_t flags = 0;
    EXPECT_EQ(VexamGetProperty(h, 7, &value, &flags), 0) << "not an id of the API";
}

TEST_F(VexamTest, AfterAnUnplugFramesAndTheIdFailWithinTheirTimeOut) {
    const uint32_t h = Open();
    SnapshotSettings full = Settings(1, 1);
    ASSERT_EQ(VexamEnableFastFrames(h, &full), 1);
    std::vector<uint8_t> frame(1280 * 1024 * 2);
    ASSERT_EQ(TakeDueFrame(h, frame), 1);
    fs::remove(dir_ / "plugged");
    const auto start = Clock::now();
    int taken = 0;
    while (VexamTakeFastFrame(h, frame.data()) == 1 && taken < 50) ++taken;
    EXPECT_LT(taken, 50);
    uint32_t id = 7;
    EXPECT_EQ(VexamGetCameraId(h, &id), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(VexamCameraClose(h), 1);
    handle_ = 0;
    EXPECT_EQ(VexamNumCameras(), 0) << "its presence file is gone";
}

// The maker's camera class over the API: a model-170 camera's frames on the
// road of the working frame.
TEST_F(VexamTest, TheMakersCameraReadsItsBufferAndGrabsFlippedFrames) {
    ASSERT_EQ(VexamNumCameras(), 1);
    auto api = ksfg::LinkedVexamApi();
    bus_ = vexam::FoundCamera(1);
    std::vector<uint16_t> work(kWorkFrameSamples, 0);
    {
        ksfg::PravenkaCamera camera(api, 1);
        ASSERT_EQ(camera.IsPresent(), 1);
        EXPECT_EQ(camera.ResetAndTest(), 0);
        const fs::path folder = dir_ / "data";
        fs::create_directories(folder);
        ASSERT_EQ(camera.Initialize(folder.string()), 0);
        EXPECT_EQ(camera.GetModelCode(), 170);
        EXPECT_EQ(camera.GetSerial(), kSerial);
        EXPECT_EQ(camera.GetMapName(), "170042");
        EXPECT_EQ(Camera().Register(0x4E00 + 4 * 9), 40u);
        camera.SetFlipY(0);
        camera.SetApplyCorrection(0);
        camera.EnableStream(1);
        ASSERT_EQ(camera.GrabFrame(work.data()), 0);
        // Camera row 0 on working row 1023, samples in machine order.
        const uint16_t origin = work[1023 * 1280];
        EXPECT_EQ(work[1023 * 1280 + 1], uint16_t(origin + 1));
        EXPECT_EQ(work[1022 * 1280], uint16_t(origin + 1280));
        camera.SetResolution(2);
        ASSERT_EQ(camera.GrabFrame(work.data()), 0);
        EXPECT_EQ(work[1023 * 1280], work[1022 * 1280 + 1]) << "2 x 2 blocks";
        camera.SetSerial("NEWSER01");
    }
    // The serial given went back into the permanent buffer.
    auto eeprom = Camera().Eeprom(0xAE);
    EXPECT_EQ(std::string(eeprom.begin() + 3, eeprom.begin() + 11), "NEWSER01");
}

// The driver's registry file in the data folder, with lines a user typed
// wrong among the good ones (random bytes, values of an odd number of
// hexadecimal digits): opening the camera names each of them, and the
// settings the driver stores at the last close leave every one of them
// byte for byte in its place, after the line it followed.
TEST_F(VexamTest, RegistryLinesThatCannotBeReadSurviveTheDriversSave) {
    auto hex = [](const std::string& text) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
        return out;
    };
    const fs::path folder = dir_ / "Marquell" / "Kestrova";
    fs::create_directories(folder);
    const std::string file = (folder / "mqcam1.reg").string();
    // UseRegistry on for every camera, as the README writes it, each level
    // of the firm key's path as the driver writes it.
    std::vector<std::string> lines;
    std::string path;
    for (const char* part : {"REGISTRY", "MACHINE", "SOFTWARE", "Pravenka Corporation", "Vexam"}) {
        path += (path.empty() ? "" : "\\") + std::string(part);
        lines.push_back("key " + hex(path));
    }
    lines.push_back("value " + hex("UseRegistry") + " 4 01000000");
    struct Bad {
        const char* what;
        std::string line;
        size_t at;  // the index in `lines` before which it stands
    } bad[] = {
        {"random bytes at the start", std::string("\x7f\x00\xfe\xed key", 8), 0},
        {"a key of an odd number of digits", "key " + hex("REGISTRY\\MACHINE\\SOFTWARE\\Pravenka").substr(1), 3},
        {"a value of an odd number of digits", "value " + hex("UseRegistry") + " 4 0000000", 6},
        {"random bytes after the last value", "\x01\x02\x03\xff\xfe", 6},
    };
    // From the last place to the first (they are in the order of their
    // places), so that each index names a good line.
    for (size_t i = std::size(bad); i-- > 0;) lines.insert(lines.begin() + long(bad[i].at), bad[i].line);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    std::ofstream(file, std::ios::binary) << text;

    const uint32_t h = Open();
    ASSERT_EQ(VexamCameraClose(h), 1);
    handle_ = 0;
    std::string problems(size_t(std::max(0, VexamGetProblem(nullptr, 0))) + 1, '\0');
    problems.resize(size_t(VexamGetProblem(problems.data(), uint32_t(problems.size()))));
    std::vector<std::string> saved;
    {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) saved.push_back(line);
    }
    kernel::registry::Reset();

    // The driver stored its settings: the camera's own keys were added.
    const std::string settings = hex(path + "\\009A\\00170042\\Settings");
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(),
                            [&](const std::string& l) { return l == "key " + settings; }));
    // Every line of the file is still there, in its order, each line that
    // could not be read right after the line it followed.
    std::vector<std::string> kept;
    for (const std::string& line : saved)
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) kept.push_back(line);
    EXPECT_EQ(kept, lines);
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        const auto at = std::find(saved.begin(), saved.end(), b.line);
        ASSERT_NE(at, saved.end());
        const size_t index = size_t(std::find(lines.begin(), lines.end(), b.line) - lines.begin());
        if (index == 0)
            EXPECT_EQ(at, saved.begin());
        else
            EXPECT_EQ(at == saved.begin() ? std::string("(none)") : *(at - 1), lines[index - 1]);
        // Named with its number in the file and the file.
        EXPECT_NE(problems.find("line " + std::to_string(index + 1) + " of the driver's registry " + file +
                                " cannot be read and is kept as it stands"),
                  std::string::npos)
            << problems;
    }
    // The bytes outside printable text are shown by their codes.
    EXPECT_NE(problems.find("\\x7F\\x00\\xFE\\xED key"), std::string::npos) << problems;
}

// A camera that needs its logic image after power-up, on a bus that passes
// for a real one: without the camera maker's image in the data folder it is
// sent nothing, counted but not opened (it could deliver no frame), and the
// cause is told; with the image it opens.
TEST_F(VexamTest, ACameraLeftWithoutItsLogicImageIsNotOpened) {
    std::ofstream(dir_ / "camera.txt") << "product = 0x57\nbcd = 0x0010\nserial = 00170042\nlogic = missing\n"
                                          "bus = real\npresence = plugged\n";
    const fs::path folder = dir_ / "Marquell" / "Kestrova";
    fs::create_directories(folder);
    const std::string image = (folder / "mqcam1-logic.bin").string();
    auto problem = [] {
        std::string text(size_t(std::max(0, VexamGetProblem(nullptr, 0))) + 1, '\0');
        text.resize(size_t(VexamGetProblem(text.data(), uint32_t(text.size()))));
        return text;
    };
    ASSERT_EQ(VexamNumCameras(), 1);
    handle_ = VexamCameraOpen(1);
    EXPECT_EQ(handle_, 0u);
    if (handle_ != 0) {
        VexamCameraClose(handle_);
        handle_ = 0;
    }
    EXPECT_NE(problem().find("the camera's logic image was not supplied (" + image + " cannot be read)"),
              std::string::npos)
        << problem();

    std::ofstream(image, std::ios::binary) << std::string(158224, '\x5a');
    ASSERT_EQ(VexamNumCameras(), 1);
    handle_ = VexamCameraOpen(1);
    EXPECT_NE(handle_, 0u);
    EXPECT_EQ(problem(), "");
}

}  // namespace
