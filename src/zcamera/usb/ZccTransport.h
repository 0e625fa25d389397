// The infrared cameras' USB transport: finds and opens the n-th compatible
// camera, carries its 16-bit command words, uploads logic, reads and writes
// its flash, reads its status word and its frame data. Plain functions over
// one handle per open camera; they report by their results, never throw.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zcamera/usb/UsbBackend.h"

namespace zcam {

// The failure result of the transport's operations (0x80000000).
constexpr int32_t ZCC_FAILED = INT32_MIN;
// ZCC_TransferLogic's answer for a destination other than 0 or 1.
constexpr int32_t ZCC_BAD_DESTINATION = 16;
// ZCC_LoadFile's answer for a file that cannot be opened.
constexpr int32_t ZCC_FILE_NOT_OPENED = 4;
// ZCC_BulkRead's answers besides 0 and ZCC_FAILED.
constexpr int32_t ZCC_READ_TIMEOUT = 1;
constexpr int32_t ZCC_READ_SHORT = 2;

constexpr int kCommandBufferSize = 8192;
constexpr int kDefaultPacketSize = 64;

// Vendor requests of the cameras.
enum ZccRequest : uint8_t {
    ZCC_REQ_START_LOGIC = 0xA4,
    ZCC_REQ_LOGIC_BLOCK = 0xA5,
    ZCC_REQ_BOOT_WRITE = 0xA6,
    ZCC_REQ_BOOT_READ = 0xA7,
    ZCC_REQ_COMMAND = 0xA8,
    ZCC_REQ_STATUS = 0xA9,
    ZCC_REQ_RESET_EP = 0xAA,
    ZCC_REQ_FLASH_WRITE = 0xB0,
    ZCC_REQ_FLASH_READ_REQUEST = 0xB1,
    ZCC_REQ_FLASH_READ_DATA = 0xB2,
};
constexpr int kVendorOut = 0x40;
constexpr int kVendorIn = 0xC0;
constexpr int kEndpointCommandsOut = 0x06;
constexpr int kEndpointFramesIn = 0x82;

// Logic destinations of ZCC_TransferLogic.
enum ZccLogicDestination : int32_t { ZDstFPGA_Main = 0, ZDstFPGA_Video = 1 };

using ZccLogCallback = void (*)(void* user, const char* text);
using ZccProgressCallback = void (*)(void* user, uint32_t done, uint32_t total);
using ZccTapCallback = void (*)(void* user, const uint8_t* words, int32_t bytes);

struct ZCC_Handle {
    int32_t DeviceIndex = 0;
    std::unique_ptr<UsbDeviceHandle> Usb;
    ZccLogCallback Log = nullptr;
    void* LogUser = nullptr;
    ZccProgressCallback Progress = nullptr;
    void* ProgressUser = nullptr;
    ZccTapCallback Tap = nullptr;
    void* TapUser = nullptr;
    uint32_t ReadTimeout = 1000;     // ms; bulk reads wait twice this long
    uint32_t ControlTimeout = 1000;  // ms; control transfers and bulk writes
    int32_t PacketSize = kDefaultPacketSize;
    std::vector<uint8_t> Commands = std::vector<uint8_t>(kCommandBufferSize);
    int32_t Queued = 0;
    int32_t BatchDepth = 0;
    bool Endpoint6Present = false;
    bool SendByEndpoint6 = false;
    UsbBackend* Backend = nullptr;  // the bus the device was found on
};

ZCC_Handle* ZCC_Open(int32_t deviceIndex);
int32_t ZCC_Close(ZCC_Handle* h);

int32_t ZCC_CmdFPGA(ZCC_Handle* h, uint16_t word);
int32_t ZCC_CmdBit(ZCC_Handle* h, uint16_t value);
int32_t ZCC_BeginBatch(ZCC_Handle* h);
int32_t ZCC_EndBatch(ZCC_Handle* h);
int32_t ZCC_Flush(ZCC_Handle* h);
int32_t ZCC_WriteRegister32(ZCC_Handle* h, uint16_t base, uint32_t value);
int32_t ZCC_WriteRegister16(ZCC_Handle* h, uint16_t base, uint16_t value);
int32_t ZCC_SetIntegrationTime(ZCC_Handle* h, float microseconds);
int32_t ZCC_WriteTimer(ZCC_Handle* h, uint16_t select, uint32_t microseconds);
int32_t ZCC_WritePrecharge(ZCC_Handle* h, uint8_t value);
int32_t ZCC_SetWindow(ZCC_Handle* h, uint16_t firstColumn, uint16_t firstRow, uint16_t lastColumn,
                      uint16_t lastRow);
int32_t ZCC_SelectAnasel(ZCC_Handle* h, uint8_t value);
int32_t ZCC_SelectRegister(ZCC_Handle* h, uint8_t value);
int32_t ZCC_SetDataMode(ZCC_Handle* h, uint8_t mode);

int32_t ZCC_GetStatus(ZCC_Handle* h, uint16_t* status);
int32_t ZCC_ResetEP(ZCC_Handle* h);
int32_t ZCC_TransferLogic(ZCC_Handle* h, int32_t destination, const uint8_t* data, int32_t length);
int32_t ZCC_LoadFile(const char* path, ZCC_Handle* h, int32_t destination);
int32_t ZCC_BulkRead(ZCC_Handle* h, void* buffer, int32_t length);
int32_t ZCC_WriteSDF(ZCC_Handle* h, uint32_t address, int32_t length, const uint8_t* data);
int32_t ZCC_ReadSDF(ZCC_Handle* h, uint32_t address, int32_t length, uint8_t* destination);

// A vendor request on the handle's device with its control timeout (the
// boot-memory tool sends 0xA6 and 0xA7 through it): bytes moved or a
// negative code; ZCC_FAILED without a device.
int32_t ZCC_ControlMsg(ZCC_Handle* h, int requestType, int request, int value, int index, uint8_t* data,
                       int size);

void ZCC_Log(ZCC_Handle* h, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Open handles, library-wide (what decides when the bus is initialised).
int32_t ZCC_OpenCount();

}  // namespace zcam
