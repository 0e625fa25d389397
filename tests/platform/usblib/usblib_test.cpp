// The libusb lower device on a machine without the maker's camera.
#include <libusb.h>

#include "LibusbBus.h"
#include "platform/kernel/KernelFixture.h"

using namespace kernel;
using namespace usb;

namespace {

// Adds nothing to KernelTest, so setup and teardown come from that fixture; the empty class gives
// these tests a suite name of their own.
class LibusbBusTest : public kerneltest::KernelTest {};

TEST_F(LibusbBusTest, EnumerationFindsNoCameraOfAnAbsentVendor) {
    // The test holds on a machine where no device with vendor id 0x2E5C is plugged in; with one
    // attached, the list would not be empty.
    EXPECT_TRUE(LibusbBus::Enumerate(0x2E5C).empty());
}

TEST_F(LibusbBusTest, OpeningWithoutACameraFailsCleanly) {
    std::unique_ptr<LibusbBus> bus;
    NTSTATUS status = LibusbBus::Open(0x2E5C, 0, &bus);
    EXPECT_FALSE(NT_SUCCESS(status));
    // The status alone does not show what the caller is left holding, so the out pointer is
    // checked as well: a failed open leaves it null.
    EXPECT_EQ(bus, nullptr);
    // Again: nothing was left behind by the first attempt.
    EXPECT_FALSE(NT_SUCCESS(LibusbBus::Open(0x2E5C, 3, &bus)));
}

TEST_F(LibusbBusTest, ErrorsMapToTheDriversStatusCodes) {
    // Several libusb errors share one status: IO, OVERFLOW, PIPE and OTHER become
    // STATUS_UNSUCCESSFUL, so the libusb error cannot be recovered from the status.
    const std::pair<int, NTSTATUS> errors[] = {
        {LIBUSB_SUCCESS, STATUS_SUCCESS},
        {LIBUSB_ERROR_IO, STATUS_UNSUCCESSFUL},
        {LIBUSB_ERROR_INVALID_PARAM, STATUS_INVALID_PARAMETER},
        {LIBUSB_ERROR_ACCESS, Status(0xC0000022)},
        {LIBUSB_ERROR_NO_DEVICE, STATUS_DEVICE_NOT_CONNECTED},
        {LIBUSB_ERROR_NOT_FOUND, Status(0xC0000225)},
        {LIBUSB_ERROR_BUSY, STATUS_DEVICE_BUSY},
        {LIBUSB_ERROR_TIMEOUT, STATUS_IO_TIMEOUT},
        {LIBUSB_ERROR_OVERFLOW, STATUS_UNSUCCESSFUL},
        {LIBUSB_ERROR_PIPE, STATUS_UNSUCCESSFUL},
        {LIBUSB_ERROR_INTERRUPTED, STATUS_CANCELLED},
        {LIBUSB_ERROR_NO_MEM, STATUS_INSUFFICIENT_RESOURCES},
        {LIBUSB_ERROR_NOT_SUPPORTED, STATUS_NOT_SUPPORTED},
        {LIBUSB_ERROR_OTHER, STATUS_UNSUCCESSFUL},
    };
    // The rows share one assertion, so the printed number is what tells which row failed.
    for (auto [error, status] : errors) EXPECT_EQ(StatusFromLibusbError(error), status) << error;
    // Transfer results are a separate libusb enumeration from the negative error codes above and
    // need their own mapping.
    const std::pair<int, USBD_STATUS> transfers[] = {
        {LIBUSB_TRANSFER_COMPLETED, USBD_STATUS_SUCCESS},
        {LIBUSB_TRANSFER_ERROR, USBD_STATUS_XACT_ERROR},
        {LIBUSB_TRANSFER_TIMED_OUT, USBD_STATUS_DEV_NOT_RESPONDING},
        {LIBUSB_TRANSFER_CANCELLED, USBD_STATUS_CANCELED},
        {LIBUSB_TRANSFER_STALL, USBD_STATUS_STALL_PID},
        {LIBUSB_TRANSFER_NO_DEVICE, USBD_STATUS_DEVICE_GONE},
        {LIBUSB_TRANSFER_OVERFLOW, USBD_STATUS_BABBLE_DETECTED},
    };
    for (auto [transfer, usbd] : transfers) EXPECT_EQ(UsbdFromTransferStatus(transfer), usbd) << transfer;
}

}  // namespace
