// A camera arriving and leaving: the device record set up, descriptors
// read, the model and serial number decided and published, the pipes
// chosen and the configuration selected; and the tear-down.
#pragma once

#include <cstdint>
#include <vector>

#include "mqcam1/DeviceContext.h"
#include "StreamClass.h"

namespace mqcam1 {

NTSTATUS InitializeDevice(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);
NTSTATUS UninitializeDevice(DeviceContext* context);
NTSTATUS ConfigureDevice(DeviceContext* context);
NTSTATUS SelectConfiguration(DeviceContext* context, const uint8_t* configDescriptor);
// The select-configuration URB for the listed interface descriptors (each
// a pointer into the configuration descriptor); null when the descriptor
// is malformed or no memory. Free with kernel::FreePool.
usb::Urb* BuildConfigurationRequest(const uint8_t* configDescriptor, const std::vector<const uint8_t*>& interfaces);

// A camera that lost its state while the driver kept running.
NTSTATUS RestoreCameraState(DeviceContext* context);

void ReadModelOverride(DeviceContext* context);
// The model id a PravenkaKey text names (0: none), within its bytes.
uint32_t ParsePravenkaKey(const uint8_t* text, uint32_t bytes);
void PublishDeviceInfo(DeviceContext* context);
uint32_t ReadSerialNumber(DeviceContext* context);
NTSTATUS GetDescriptor(DeviceContext* context, uint8_t type, uint8_t index, uint16_t languageId, uint32_t* length,
                       void* buffer);
void ReadBitDepth(DeviceContext* context);

NTSTATUS DeferFree(DeviceContext* context, void* block);
void FreeDeferredBlocks(DeviceContext* context);
void FreeFormatTables(DeviceContext* context);

}  // namespace mqcam1
