// Which bus the transport talks to: the real one over libusb 0.1 (on this
// machine it finds no camera), or the simulator beside the library when
// ZCAMERA_SIMULATOR names a scenario.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "zcamera/ZPrompt.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/usb/LibUsbBackend.h"
#include "zcamera/usb/ZccTransport.h"

namespace {

namespace fs = std::filesystem;
using namespace zcam;

class Backends : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("ZCAMERA_SIMULATOR"); }
    void TearDown() override {
        unsetenv("ZCAMERA_SIMULATOR");
        usb::SetBackend(nullptr);
        if (!scenario_.empty()) fs::remove(scenario_);
        EXPECT_EQ(ZCC_OpenCount(), 0);
    }
    std::string Scenario(const std::string& text) {
        scenario_ = fs::temp_directory_path() / ("zcam-backends-" + std::to_string(getpid()) + ".scenario");
        std::ofstream(scenario_) << text;
        return scenario_;
    }
    std::string scenario_;
};

TEST_F(Backends, WithoutTheVariableTheRealBusIsUsedAndFindsNoCamera) {
    usb::SetBackend(nullptr);
    EXPECT_NE(dynamic_cast<usb::LibUsbBackend*>(&usb::ActiveBackend()), nullptr);
    EXPECT_EQ(ZCC_Open(0), nullptr);
    EXPECT_EQ(ZCC_Open(1), nullptr);
    // The real bus brings no made-up logic files for its cameras.
    EXPECT_EQ(usb::ActiveBackend().StandInLogicFolder(), "");
}

TEST_F(Backends, TheLibusbBackendWalksTheRealBusses) {
    usb::LibUsbBackend real;
    usb::SetBackend(&real);
    EXPECT_EQ(ZCC_Open(0), nullptr);
    // Whatever the machine has, nothing of it is a camera that opens here.
    for (const UsbBus& bus : real.Busses())
        for (const UsbDevice& d : bus.Devices) EXPECT_NE(d.IdVendor, 0x1593);
}

TEST_F(Backends, TheVariableLoadsTheSimulatorFromTheLibrarysOwnFolder) {
    ASSERT_TRUE(fs::exists(fs::path(usb::ModuleFolder()) / "libzcamsim.so"));
    setenv("ZCAMERA_SIMULATOR",
           Scenario("clock = virtual\n[camera]\nproduct = 0x8640\n[camera]\nbus = 0\nproduct = 0x8108\n").c_str(), 1);
    usb::SetBackend(nullptr);
    EXPECT_EQ(dynamic_cast<usb::LibUsbBackend*>(&usb::ActiveBackend()), nullptr);
    // Its cameras' logic files are the ones the build made beside it, in a
    // folder of the simulator's own.
    EXPECT_EQ(usb::ActiveBackend().StandInLogicFolder(),
              (fs::canonical(usb::ModuleFolder()) / "zcamsim" / "ttb").string());
    ZCC_Handle* first = ZCC_Open(0);
    ZCC_Handle* second = ZCC_Open(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ZCC_Open(2), nullptr);
    uint8_t boot[64] = {};
    EXPECT_EQ(ZCC_ControlMsg(second, kVendorIn, ZCC_REQ_BOOT_READ, 0, 0, boot, 64), 64);
    EXPECT_EQ(boot[0], 0xC2);
    EXPECT_EQ(boot[3] | boot[4] << 8, 0x8108);
    uint16_t status = 0;
    EXPECT_EQ(ZCC_GetStatus(first, &status), 0);
    EXPECT_EQ(status, 0xFFFF);
    ZCC_Close(first);
    ZCC_Close(second);
}

// A scenario the simulator refuses means no camera, and the library says
// why in one of its message boxes, which the host shows.
TEST_F(Backends, AnUnusableScenarioMeansNoCameraAndABoxWithTheReason) {
    std::vector<std::pair<std::string, std::string>> boxes;
    SetPromptHandler([&](const std::string& text, const std::string& caption) {
        boxes.emplace_back(caption, text);
        return int(ZAnswerOk);
    });
    const std::string kCannot = "The simulated cameras ZCAMERA_SIMULATOR names cannot be used: ";
    struct Case {
        const char* scenario;  // the variable, or null for a file of `text`
        const char* text;
        const char* why;  // after the scenario's path
    } cases[] = {
        {"/nonexistent/zcam.scenario", nullptr, ": cannot be read"},
        {"/dev/zero", nullptr, ": is not a regular file"},
        {nullptr, "[camera]\nproduct = banana\n", ": line 2 is not understood: product = banana"},
        {nullptr, "[camera]\nflash = /dev/zero\n", ": line 2: the flash image /dev/zero is not a regular file"},
    };
    for (const Case& c : cases) {
        const std::string scenario = c.scenario ? c.scenario : Scenario(c.text);
        SCOPED_TRACE(scenario);
        boxes.clear();
        setenv("ZCAMERA_SIMULATOR", scenario.c_str(), 1);
        usb::SetBackend(nullptr);
        EXPECT_EQ(ZCC_Open(0), nullptr);
        EXPECT_EQ(ZCC_Open(0), nullptr);
        // Once, when the bus is chosen.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, "Z-Camera API");
        EXPECT_EQ(boxes[0].second, kCannot + scenario + c.why);
    }
    SetPromptHandler(nullptr);
}

}  // namespace
