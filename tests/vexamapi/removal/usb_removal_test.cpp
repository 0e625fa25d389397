// A real camera leaving the bus, on the libusb road: libusb is replaced by
// a double carrying the simulated camera, so the camera API, the driver and
// the libusb lower device run as they do with hardware. The camera leaves
// in each way a system shows it: a transfer ends for want of the device, or
// the hot-plug watch reports it left. Either way the driver hears of it
// (event 32), the stream stops, and the camera id can no longer be had.
#include <gtest/gtest.h>

#include <libusb.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Description.h"
#include "mqcam1/DeviceContext.h"
#include "LibusbDouble.h"
#include "StreamClass.h"
#include "UsbCamera.h"
#include "vexamapi/VexamHost.h"
#include "WorkQueue.h"
#include "vexamapi.h"

namespace {

namespace fs = std::filesystem;

class UsbRemoval : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ks-usbremoval-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        sim::UsbCamDescription d;
        std::string error;
        ASSERT_TRUE(sim::ParseDescription("product = 0x9A\nserial = 00170042\nsensor = 1280 x 1024\nbitdepth = 16\n"
                                          "code = 5\ncodes = 5\nbeam = pattern\nframe_interval_ms = 20\n"
                                          "reg.0x1040 = 0x10000010\nreg.0x1048 = 0x1000\nreg.0x104C = 2\n",
                                          d, &error))
            << error;
        camera_ = std::make_unique<sim::UsbCamera>(d);
        camera_->SetClock([] { return kernel::clock::Now(); });
        libusbdouble::Attach(camera_.get());
        unsetenv("KS_USB_SIM");
        setenv("KS_USB_VENDOR", "2E5C", 1);
        streamclass::SetDeviceEventSink([this](void*, const streamclass::GUID& set, uint32_t id) {
            if (set == mqcam1::kCameraEventSet && id == 32) ++removals_;
        });
    }
    void TearDown() override {
        if (handle_) VexamCameraClose(handle_);
        streamclass::SetDeviceEventSink(nullptr);
        libusbdouble::Attach(nullptr);
        camera_.reset();
        unsetenv("KS_USB_VENDOR");
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir_);
    }
    uint32_t OpenStreaming() {
        EXPECT_EQ(VexamNumCameras(), 1);
        handle_ = VexamCameraOpen(1);
        EXPECT_NE(handle_, 0u);
        SnapshotSettings s{};
        s.ExposureMs = 10;
        s.Gain = 1;
        s.Width = 1280;
        s.Height = 1024;
        s.PixelFormat = 1;
        s.XFactor = s.YFactor = 1;
        EXPECT_EQ(VexamEnableFastFrames(handle_, &s), 1);
        return handle_;
    }

    fs::path dir_;
    std::unique_ptr<sim::UsbCamera> camera_;
    uint32_t handle_ = 0;
    std::atomic<int> removals_{0};
    std::vector<uint8_t> frame_ = std::vector<uint8_t>(1280 * 1024 * 2);
};

TEST_F(UsbRemoval, EitherSignOfLeavingStopsTheStreamAndTheIdFails) {
    struct Case {
        const char* how;
        void (*leave)();
    } cases[] = {
        {"a transfer that finds no device", &libusbdouble::FailTransfers},
        {"the hot-plug watch", &libusbdouble::ReportLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        libusbdouble::Attach(camera_.get());
        removals_ = 0;
        const uint32_t h = OpenStreaming();
        // frames come through the libusb lower device
        int first = 0;
        for (int call = 0; call < 5 && !first; ++call) first = VexamTakeFastFrame(h, frame_.data());
        ASSERT_EQ(first, 1);
        uint32_t id = 0;
        ASSERT_EQ(VexamGetCameraId(h, &id), 1);
        EXPECT_EQ(id, 0x9Au);
        EXPECT_EQ(vexam::PinState(h), int(streamclass::KSSTATE_RUN));

        c.leave();
        // Frames stop once the camera API has heard of the leaving; a frame
        // that is only late on a busy machine is no sign of it.
        int taken = 0;
        for (int call = 0; call < 100 && !vexam::RemovalSignalled(h); ++call)
            if (VexamTakeFastFrame(h, frame_.data()) == 1) ++taken;
        EXPECT_LT(taken, 50);
        EXPECT_EQ(VexamTakeFastFrame(h, frame_.data()), 0);
        EXPECT_EQ(removals_.load(), 1);
        EXPECT_TRUE(vexam::RemovalSignalled(h));
        EXPECT_NE(vexam::PinState(h), int(streamclass::KSSTATE_RUN));
        id = 7;
        EXPECT_EQ(VexamGetCameraId(h, &id), 0);
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(VexamCameraClose(h), 1);
        handle_ = 0;
        EXPECT_EQ(removals_.load(), 1) << "the driver is told once";
    }
}

// A camera that stopped answering while no frame was asked for: the
// identity the driver remembers is not taken for an answer.
TEST_F(UsbRemoval, TheIdIsReadFromTheCameraNotFromMemory) {
    EXPECT_EQ(VexamNumCameras(), 1);
    handle_ = VexamCameraOpen(1);
    ASSERT_NE(handle_, 0u);
    uint32_t id = 0;
    ASSERT_EQ(VexamGetCameraId(handle_, &id), 1);
    EXPECT_EQ(id, 0x9Au);
    libusbdouble::FailTransfers();
    id = 7;
    EXPECT_EQ(VexamGetCameraId(handle_, &id), 0);
    EXPECT_EQ(id, 0u);
    // the failed read was the sign: the driver has been told
    EXPECT_EQ(VexamGetCameraId(handle_, &id), 0);
    EXPECT_EQ(removals_.load(), 1);
}

// A camera whose device node the user may not open is not counted, and the
// cause says why; so does a malformed vendor.
TEST_F(UsbRemoval, ACameraThatCannotBeOpenedIsCountedOutWithItsCause) {
    auto problem = [] {
        char text[256] = {};
        const int32_t n = VexamGetProblem(text, sizeof text);
        EXPECT_EQ(size_t(n), std::string(text).size());
        return std::string(text);
    };
    libusbdouble::RefuseOpen(LIBUSB_ERROR_ACCESS);
    EXPECT_EQ(VexamNumCameras(), 0);
    EXPECT_EQ(problem(),
              "the camera on USB bus 3 device 7 could not be opened: no permission on its device node (see the README "
              "on device access)");
    libusbdouble::RefuseOpen(0);
    EXPECT_EQ(VexamNumCameras(), 1);
    EXPECT_EQ(problem(), "") << "a count that finds the camera clears the cause";
    setenv("KS_USB_VENDOR", "2E5CX", 1);
    EXPECT_EQ(VexamNumCameras(), 0);
    EXPECT_EQ(problem(), "KS_USB_VENDOR is not a 16-bit hexadecimal number");
    char cut[8] = {};
    EXPECT_EQ(VexamGetProblem(cut, sizeof cut), int32_t(problem().size()));
    EXPECT_STREQ(cut, "KS_USB_");
}

}  // namespace
