// USB request blocks as the USB driver stack publishes them (64-bit
// layouts), the internal request that carries them and the USBD status
// codes. The lower devices (the simulated bus, the libusb bus) take these
// from IRP_MJ_INTERNAL_DEVICE_CONTROL requests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usb {

// Fixes the binary contract between a driver that submits USB requests and the lower device that
// carries them out. A request is one Urb, a union whose views each begin with URB_HEADER, so the
// receiver can read Function there first and then pick the matching view. The answer goes back in
// the same memory, with a USBD_STATUS in the header. Selecting a configuration or interface comes
// before data transfers, because its pipe entries hold the handles that pipe and transfer requests
// name. The assertions pin sizes and offsets for 8-byte pointers, so a changed field stops the
// build.
constexpr uint32_t IOCTL_INTERNAL_USB_SUBMIT_URB = 0x00220003;

using USBD_STATUS = int32_t;
constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
// The cast is needed because the literal does not fit a signed 32-bit integer. With the top bit
// set the value turns negative, here -1073741823, so a sign test tells errors from success and
// pending.
constexpr USBD_STATUS USBD_STATUS_CRC = static_cast<USBD_STATUS>(0xC0000001);
constexpr USBD_STATUS USBD_STATUS_BABBLE_DETECTED = static_cast<USBD_STATUS>(0xC0000012);
constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = static_cast<USBD_STATUS>(0xC0000030);
constexpr USBD_STATUS USBD_STATUS_XACT_ERROR = static_cast<USBD_STATUS>(0xC0000011);
constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = static_cast<USBD_STATUS>(0x80000200);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = static_cast<USBD_STATUS>(0x80000300);
constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = static_cast<USBD_STATUS>(0x80000600);
constexpr USBD_STATUS USBD_STATUS_CANCELED = static_cast<USBD_STATUS>(0xC0010000);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = static_cast<USBD_STATUS>(0xC0007000);
constexpr USBD_STATUS USBD_STATUS_REQUEST_FAILED = static_cast<USBD_STATUS>(0x80000500);

// Zero is a real function, so a zero-filled header reads as a select-configuration request.
constexpr uint16_t URB_FUNCTION_SELECT_CONFIGURATION = 0x00;
constexpr uint16_t URB_FUNCTION_SELECT_INTERFACE = 0x01;
constexpr uint16_t URB_FUNCTION_ABORT_PIPE = 0x02;
constexpr uint16_t URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x09;
constexpr uint16_t URB_FUNCTION_ISOCH_TRANSFER = 0x0A;
constexpr uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x0B;
constexpr uint16_t URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT = 0x12;
constexpr uint16_t URB_FUNCTION_GET_STATUS_FROM_DEVICE = 0x13;
constexpr uint16_t URB_FUNCTION_VENDOR_DEVICE = 0x17;
constexpr uint16_t URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x1E;

constexpr uint32_t USBD_TRANSFER_DIRECTION_IN = 1;
constexpr uint32_t USBD_SHORT_TRANSFER_OK = 2;
// Has no bit of its own: OUT is recognised by bit 0 being clear, and masking with this constant
// always gives 0. An IN transfer that accepts short data carries 1 | 2 = 3.
constexpr uint32_t USBD_TRANSFER_DIRECTION_OUT = 0;

constexpr uint32_t USBD_PF_CHANGE_MAX_PACKET = 0x00000001;

// The order matches the low two bits of an endpoint descriptor's attributes, so 2 is bulk in both.
// The fixed 32-bit base keeps the pipe entry's layout.
enum USBD_PIPE_TYPE : int32_t { UsbdPipeTypeControl = 0, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt };

using USBD_PIPE_HANDLE = void*;
using USBD_CONFIGURATION_HANDLE = void*;
using USBD_INTERFACE_HANDLE = void*;

// The fields take 20 bytes, and pointer alignment pads them to 24, where each request's own fields
// begin.
struct URB_HEADER {
    uint16_t Length;
    uint16_t Function;
    USBD_STATUS Status;
    void* UsbdDeviceHandle;
    uint32_t UsbdFlags;
};
static_assert(sizeof(URB_HEADER) == 24);

struct URB_HCD_AREA {
    void* Reserved8[8];
};

struct URB_PIPE_REQUEST {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t Reserved;
};
static_assert(sizeof(URB_PIPE_REQUEST) == 40);

struct Urb;

// Flags, length and buffer sit at offsets 32, 36 and 40, as in the vendor request.
struct URB_BULK_OR_INTERRUPT_TRANSFER {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    Urb* UrbLink;
    URB_HCD_AREA hca;
};
static_assert(sizeof(URB_BULK_OR_INTERRUPT_TRANSFER) == 128);

// The last eight bytes, from offset 128, follow the order of a USB setup packet: type, request,
// value, index, then the length's place.
struct URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    Urb* UrbLink;
    URB_HCD_AREA hca;
    uint8_t RequestTypeReservedBits;
    uint8_t Request;
    uint16_t Value;
    uint16_t Index;
    uint16_t Reserved1;
};
static_assert(sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 136);

// Index and DescriptorType occupy the vendor request's Value, low byte first. Type 2 with index 0
// therefore reads as 0x0200 on a little-endian machine.
struct URB_CONTROL_DESCRIPTOR_REQUEST {
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t Reserved0;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    Urb* UrbLink;
    URB_HCD_AREA hca;
    uint16_t Reserved1;
    uint8_t Index;
    uint8_t DescriptorType;
    uint16_t LanguageId;
    uint16_t Reserved2;
};
static_assert(sizeof(URB_CONTROL_DESCRIPTOR_REQUEST) == 136);

// FeatureSelector lies where the vendor request has Value, at offset 130, and Index matches at
// 132.
struct URB_CONTROL_FEATURE_REQUEST {
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t Reserved2;
    uint32_t Reserved3;
    void* Reserved4;
    void* Reserved5;
    Urb* UrbLink;
    URB_HCD_AREA hca;
    uint16_t Reserved0;
    uint16_t FeatureSelector;
    uint16_t Index;
    uint16_t Reserved1;
};
static_assert(sizeof(URB_CONTROL_FEATURE_REQUEST) == 136);

struct URB_CONTROL_GET_STATUS_REQUEST {
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t Reserved0;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    Urb* UrbLink;
    URB_HCD_AREA hca;
    uint8_t Reserved1[4];
    uint16_t Index;
    uint16_t Reserved2;
};
static_assert(sizeof(URB_CONTROL_GET_STATUS_REQUEST) == 136);

struct USBD_PIPE_INFORMATION {
    uint16_t MaximumPacketSize;
    uint8_t EndpointAddress;
    uint8_t Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t MaximumTransferSize;
    uint32_t PipeFlags;
};
static_assert(sizeof(USBD_PIPE_INFORMATION) == 24);

// Pipes is a variable tail declared with one entry; NumberOfPipes gives the real count, so sizeof
// is wrong for any count but one.
struct USBD_INTERFACE_INFORMATION {
    uint16_t Length;
    uint8_t InterfaceNumber;
    uint8_t AlternateSetting;
    uint8_t Class;
    uint8_t SubClass;
    uint8_t Protocol;
    uint8_t Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    uint32_t NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24);
// Three pipes give 24 + 24 * 3 = 96 bytes, and none gives the bare 24. The result must still fit
// the 16-bit Length field.
constexpr uint32_t InterfaceInformationLength(uint32_t pipes) { return 24 + 24 * pipes; }

struct URB_SELECT_INTERFACE {
    URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};
static_assert(offsetof(URB_SELECT_INTERFACE, Interface) == 32);

struct URB_SELECT_CONFIGURATION {
    URB_HEADER Hdr;
    const void* ConfigurationDescriptor;  // null: unconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};
static_assert(offsetof(URB_SELECT_CONFIGURATION, Interface) == 40);

// Its size is 136, set by the control requests. A configuration request with four pipes needs 40 +
// 120 = 160 bytes, so it takes a larger allocation, and copying it as a plain Urb would cut off
// its last pipe.
struct Urb {
    union {
        URB_HEADER UrbHeader;
        URB_SELECT_INTERFACE UrbSelectInterface;
        URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        URB_PIPE_REQUEST UrbPipeRequest;
        URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
        URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
        URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        URB_CONTROL_FEATURE_REQUEST UrbControlFeatureRequest;
        URB_CONTROL_GET_STATUS_REQUEST UrbControlGetStatusRequest;
    };
};

}  // namespace usb
