// USB request blocks as the USB driver stack publishes them (64-bit
// layouts), the internal request that carries them and the USBD status
// codes. The lower devices (the simulated bus, the libusb bus) take these
// from IRP_MJ_INTERNAL_DEVICE_CONTROL requests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usb {

constexpr uint32_t IOCTL_INTERNAL_USB_SUBMIT_URB = 0x00220003;

using USBD_STATUS = int32_t;
constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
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
constexpr uint32_t USBD_TRANSFER_DIRECTION_OUT = 0;

constexpr uint32_t USBD_PF_CHANGE_MAX_PACKET = 0x00000001;

enum USBD_PIPE_TYPE : int32_t { UsbdPipeTypeControl = 0, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt };

using USBD_PIPE_HANDLE = void*;
using USBD_CONFIGURATION_HANDLE = void*;
using USBD_INTERFACE_HANDLE = void*;

struct UrbHeader {
    uint16_t Length;
    uint16_t Function;
    USBD_STATUS Status;
    void* UsbdDeviceHandle;
    uint32_t UsbdFlags;
};
static_assert(sizeof(UrbHeader) == 24);

struct UrbHcdArea {
    void* Reserved8[8];
};

struct UrbPipeRequest {
    UrbHeader Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t Reserved;
};
static_assert(sizeof(UrbPipeRequest) == 40);

struct Urb;

struct UrbBulkOrInterruptTransfer {
    UrbHeader Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    Urb* UrbLink;
    UrbHcdArea hca;
};
static_assert(sizeof(UrbBulkOrInterruptTransfer) == 128);

struct UrbControlVendorOrClassRequest {
    UrbHeader Hdr;
    void* Reserved;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    Urb* UrbLink;
    UrbHcdArea hca;
    uint8_t RequestTypeReservedBits;
    uint8_t Request;
    uint16_t Value;
    uint16_t Index;
    uint16_t Reserved1;
};
static_assert(sizeof(UrbControlVendorOrClassRequest) == 136);

struct UrbControlDescriptorRequest {
    UrbHeader Hdr;
    void* Reserved;
    uint32_t Reserved0;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    Urb* UrbLink;
    UrbHcdArea hca;
    uint16_t Reserved1;
    uint8_t Index;
    uint8_t DescriptorType;
    uint16_t LanguageId;
    uint16_t Reserved2;
};
static_assert(sizeof(UrbControlDescriptorRequest) == 136);

struct UrbControlFeatureRequest {
    UrbHeader Hdr;
    void* Reserved;
    uint32_t Reserved2;
    uint32_t Reserved3;
    void* Reserved4;
    void* Reserved5;
    Urb* UrbLink;
    UrbHcdArea hca;
    uint16_t Reserved0;
    uint16_t FeatureSelector;
    uint16_t Index;
    uint16_t Reserved1;
};
static_assert(sizeof(UrbControlFeatureRequest) == 136);

struct UrbControlGetStatusRequest {
    UrbHeader Hdr;
    void* Reserved;
    uint32_t Reserved0;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    void* TransferBufferMDL;
    Urb* UrbLink;
    UrbHcdArea hca;
    uint8_t Reserved1[4];
    uint16_t Index;
    uint16_t Reserved2;
};
static_assert(sizeof(UrbControlGetStatusRequest) == 136);

struct UsbdPipeInformation {
    uint16_t MaximumPacketSize;
    uint8_t EndpointAddress;
    uint8_t Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t MaximumTransferSize;
    uint32_t PipeFlags;
};
static_assert(sizeof(UsbdPipeInformation) == 24);

struct UsbdInterfaceInformation {
    uint16_t Length;
    uint8_t InterfaceNumber;
    uint8_t AlternateSetting;
    uint8_t Class;
    uint8_t SubClass;
    uint8_t Protocol;
    uint8_t Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    uint32_t NumberOfPipes;
    UsbdPipeInformation Pipes[1];
};
static_assert(offsetof(UsbdInterfaceInformation, Pipes) == 24);
constexpr uint32_t InterfaceInformationLength(uint32_t pipes) { return 24 + 24 * pipes; }

struct UrbSelectInterface {
    UrbHeader Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    UsbdInterfaceInformation Interface;
};
static_assert(offsetof(UrbSelectInterface, Interface) == 32);

struct UrbSelectConfiguration {
    UrbHeader Hdr;
    const void* ConfigurationDescriptor;  // null: unconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    UsbdInterfaceInformation Interface;
};
static_assert(offsetof(UrbSelectConfiguration, Interface) == 40);

struct Urb {
    union {
        UrbHeader UrbHeader;
        UrbSelectInterface UrbSelectInterface;
        UrbSelectConfiguration UrbSelectConfiguration;
        UrbPipeRequest UrbPipeRequest;
        UrbBulkOrInterruptTransfer UrbBulkOrInterruptTransfer;
        UrbControlVendorOrClassRequest UrbControlVendorClassRequest;
        UrbControlDescriptorRequest UrbControlDescriptorRequest;
        UrbControlFeatureRequest UrbControlFeatureRequest;
        UrbControlGetStatusRequest UrbControlGetStatusRequest;
    };
};

// Descriptor types and standard requests used on the wire.
constexpr uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr uint8_t USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr uint8_t USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

constexpr uint8_t USB_REQUEST_GET_STATUS = 0x00;
constexpr uint8_t USB_REQUEST_CLEAR_FEATURE = 0x01;
constexpr uint8_t USB_REQUEST_GET_DESCRIPTOR = 0x06;
constexpr uint8_t USB_REQUEST_SET_CONFIGURATION = 0x09;
constexpr uint8_t USB_REQUEST_SET_INTERFACE = 0x0B;
constexpr uint16_t USB_FEATURE_ENDPOINT_STALL = 0;

}  // namespace usb
