// Finding cameras: the simulator's description, a vendor, or nothing.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "UsbHost.h"
#include "Urb.h"
#include "Wire.h"
#include "platform/kernel/KernelFixture.h"

using namespace kernel;

namespace {

class UsbHostTest : public kerneltest::KernelTest {
   protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Values from the shell that runs the tests would otherwise decide which cameras are
        // found.
        unsetenv("KS_USB_SIM");
        unsetenv("KS_USB_VENDOR");
        // The process id keeps test processes that run side by side out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("ks-usbhost-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a value left here would reach later
        // tests.
        unsetenv("KS_USB_SIM");
        unsetenv("KS_USB_VENDOR");
        std::filesystem::remove_all(dir);
        KernelTest::TearDown();
    }
    std::filesystem::path dir;
};

TEST_F(UsbHostTest, NothingNamedNothingFound) {
    std::string problem;
    EXPECT_TRUE(usbhost::FindCameras(&problem).empty());
    EXPECT_TRUE(problem.empty());
    // A well-formed vendor with no matching device attached is not a problem, only an empty
    // result. Text that is no hexadecimal number, as below, is reported.
    setenv("KS_USB_VENDOR", "2e5c", 1);
    EXPECT_TRUE(usbhost::FindCameras(&problem).empty());
    setenv("KS_USB_VENDOR", "camera", 1);
    EXPECT_TRUE(usbhost::FindCameras(&problem).empty());
    EXPECT_FALSE(problem.empty());
}

TEST_F(UsbHostTest, SimulatorDescriptionGivesOneCameraThatAnswers) {
    std::string file = (dir / "camera.txt").string();
    // The temporary stream closes at the end of the statement, so the file is complete before
    // FindCameras reads it.
    std::ofstream(file) << "product = 0x9A\nserial = 00012345\n";
    setenv("KS_USB_SIM", file.c_str(), 1);
    auto cameras = usbhost::FindCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_TRUE(cameras[0].simulated);
    uint8_t descriptor[18] = {};
    usb::Urb urb{};
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Length = sizeof(usb::URB_CONTROL_DESCRIPTOR_REQUEST);
    d.Hdr.Function = usb::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = usb::USB_DEVICE_DESCRIPTOR_TYPE;
    d.TransferBuffer = descriptor;
    d.TransferBufferLength = 18;
    Event done;
    Irp* irp = IoAllocateIrp(1);
    auto* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->IoControlCode = usb::IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Argument1 = &urb;
    IoSetCompletionRoutine(
        irp, [](DeviceObject*, Irp*, void* c) { static_cast<Event*>(c)->Set(); return STATUS_MORE_PROCESSING_REQUIRED; },
        &done, true, true, true);
    IoCallDriver(cameras[0].bus, irp);
    // The test does not step this bus, so it waits for the completion routine's event, for five
    // seconds at most. The URB, buffer and event are on the stack and must last until then.
    ASSERT_EQ(Wait(done, Seconds(5)), STATUS_SUCCESS);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS);
    // Byte 10 of a device descriptor is the low byte of the product id, here the one from the
    // description.
    EXPECT_EQ(descriptor[10], 0x9A);
    IoFreeIrp(irp);
}

TEST_F(UsbHostTest, APresenceFileBesideTheDescriptionAttachesAndDetachesTheCamera) {
    std::string file = (dir / "camera.txt").string();
    // The name is looked up beside the description, so the file that counts as the plug is dir /
    // "plugged".
    std::ofstream(file) << "presence = plugged\n";
    setenv("KS_USB_SIM", file.c_str(), 1);
    EXPECT_TRUE(usbhost::FindCameras().empty());  // not plugged in
    std::ofstream(dir / "plugged") << "\n";
    auto cameras = usbhost::FindCameras();
    ASSERT_EQ(cameras.size(), 1u);
    ASSERT_TRUE(cameras[0].gone);
    ASSERT_NE(cameras[0].simulator, nullptr);
    EXPECT_FALSE(cameras[0].gone());
    std::filesystem::remove(dir / "plugged");
    // The camera notices at its next request; the bus then reports it gone.
    uint8_t bytes[4];
    size_t n = 0;
    // Asks the simulator directly, without a bus or URB: a vendor read of 4 bytes.
    EXPECT_EQ(cameras[0].simulator->Control({0xC0, 0x12, 0, 416, 4}, nullptr, bytes, n), usb::Handshake::Gone);
}

TEST_F(UsbHostTest, BadDescriptionIsReportedAndGivesNoCamera) {
    std::string file = (dir / "bad.txt").string();
    std::ofstream(file) << "pins = 7\n";
    setenv("KS_USB_SIM", file.c_str(), 1);
    std::string problem;
    EXPECT_TRUE(usbhost::FindCameras(&problem).empty());
    // The message must name the faulty line, which is the only one in the file.
    EXPECT_NE(problem.find("line 1"), std::string::npos);
    // The path is a temporary, but setenv copies the string before it is gone.
    setenv("KS_USB_SIM", (dir / "missing.txt").c_str(), 1);
    EXPECT_TRUE(usbhost::FindCameras(&problem).empty());
}

}  // namespace
