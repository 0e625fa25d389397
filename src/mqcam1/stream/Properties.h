// The camera's properties: its capability table of 81 records, turned into
// the device's property sets (video proc amp, camera control, video
// control and the two private sets), the standard sets' get and set with
// their unit conversions, and the saved properties restored at first open.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"
#include "StreamClass.h"

namespace mqcam1 {

// Capability record r: registers 0x400 + 16 r (control, value, minimum,
// maximum).
constexpr uint16_t kCapabilityTable = 0x400;
constexpr uint32_t kCapabilityTableBytes = kPropertyCount * 16;  // 1296
constexpr uint16_t RecordRegister(uint32_t record) { return uint16_t(kCapabilityTable + 16 * record); }

enum class PropertySetKind { VideoProcAmp, CameraControl, Private };

// The capability record behind a property id; -1 when it has none.
int32_t PropertyRecordIndex(PropertySetKind kind, uint32_t id);

// Whether the record exists (the control word read at initialisation has
// bit 31 set).
bool RecordExists(const DeviceContext* context, uint32_t record);
uint32_t DefaultControl(const DeviceContext* context, uint32_t record);
// The saved pair of a record.
void SaveRecordPair(DeviceContext* context, uint32_t record, uint32_t control, uint32_t value);

// Exposure in µs as a power of two of seconds (rounded), and back (k
// limited to -21..12).
int32_t ExposureToLog2(uint32_t microseconds);
uint32_t ExposureFromLog2(int32_t log2);

// Unit conversions between the camera's value and the standard sets'
// (64-bit arithmetic, answers limited to 32 bits).
int32_t CameraToClient(PropertySetKind kind, uint32_t id, int32_t value);
int32_t ClientToCamera(PropertySetKind kind, uint32_t id, int32_t value);

// At device initialisation, after the format ranges and event tables.
NTSTATUS BuildPropertyTables(DeviceContext* context);

NTSTATUS GetDeviceProperty(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);
NTSTATUS SetDeviceProperty(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);

NTSTATUS GetCameraProperty(DeviceContext* context, PropertySetKind kind, uint32_t id, int32_t* value,
                           uint32_t* flags, uint32_t* capabilities);
NTSTATUS SetCameraProperty(DeviceContext* context, PropertySetKind kind, uint32_t id, int32_t value, uint32_t flags);

// The exposure item's range after the video rate changed.
void UpdateExposureRange(DeviceContext* context);

// First open: the saved properties and the 8-bit lookup table.
void LoadDeviceProperties(DeviceContext* context);
void RestoreProperty(DeviceContext* context, uint32_t record, uint32_t control, uint32_t value);

}  // namespace mqcam1
