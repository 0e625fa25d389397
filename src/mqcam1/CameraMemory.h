// The camera's flash memory (read, programmed and erased by region, block
// and sub-block), the camera-record area in its I2C chips with the records
// the defect correction uses, tagged blocks and the clients' data blocks.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"

namespace mqcam1 {

struct MemoryRegion {
    uint32_t blocks;
    uint32_t blockSize;
    uint32_t subBlockSize;  // 0: none
    uint32_t blockEraseMs;
    uint32_t regionEraseMs;    // 0xFFFFFFFF: not available
    uint32_t subBlockEraseMs;  // 0xFFFFFFFF: not available
};

NTSTATUS EraseCameraMemory(DeviceContext* context, uint64_t offset, uint64_t length);
NTSTATUS WriteCameraMemory(DeviceContext* context, uint64_t offset, const void* data, uint32_t length);
NTSTATUS ReadCameraMemory(DeviceContext* context, uint64_t offset, void* buffer, uint32_t length);
NTSTATUS GetCameraMemoryLayout(DeviceContext* context, void* buffer, uint32_t size, uint32_t* length);

int32_t GetRecordMapKind(DeviceContext* context);
NTSTATUS ReadRecordArea(DeviceContext* context, int32_t kind, void* buffer, uint32_t length, uint32_t offset);
NTSTATUS BusReadMemory(DeviceContext* context, uint8_t device, void* buffer, uint32_t length, uint16_t chipAddress);

NTSTATUS LoadCameraRecords(DeviceContext* context);
void FreeCameraRecords(DeviceContext* context);
NTSTATUS FindCameraRecord(DeviceContext* context, uint8_t tag, uint8_t** data, uint32_t* length);
NTSTATUS CopyCameraRecord(DeviceContext* context, void* buffer, uint32_t* length, uint8_t tag);
NTSTATUS FindTaggedBlock(void* buffer, uint32_t* length, uint32_t tag, uint32_t listSize, const uint8_t* list);
NTSTATUS StoreClientBlob(DeviceContext* context, const void* data, uint32_t length, const uint8_t key[16]);

// The cluster-list check the defect correction relies on.
bool ValidateClusterList(const uint8_t* list, uint32_t length);

}  // namespace mqcam1
