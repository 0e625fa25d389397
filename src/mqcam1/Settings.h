// The camera's settings in the registry under the firm's software key: per
// camera (model and serial number) when UseRegistry is on, read-only
// defaults per model otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "mqcam1/DeviceContext.h"
#include "Registry.h"

namespace mqcam1 {

constexpr const char* kMachineKey = "\\REGISTRY\\MACHINE";
constexpr const char* kFirmKeyPath = "SOFTWARE\\Pravenka Corporation\\Vexam";
constexpr uint32_t kDevicePropertiesBytes = kPropertyCount * 8;  // 648

// The stream settings record, in the order the values are read and written
// (an in-memory record: the registry holds each value on its own).
struct StreamSettings {
    uint16_t videoWidth, videoHeight, videoBinX, videoBinY, videoStartX, videoStartY, videoPixelFormat;
    uint32_t kiloBytesPerSeconds;
    uint32_t videoTap;
    uint16_t stillWidth, stillHeight, stillBinX, stillBinY, stillStartX, stillStartY, stillPixelFormat;
    uint32_t stillTap;
};

// Key helpers. Each answers a kernel handle the caller closes.
NTSTATUS OpenFirmKey(kernel::HANDLE* key);
NTSTATUS CreateKeyPath(kernel::HANDLE parent, const std::string& path, kernel::HANDLE* key);
NTSTATUS OpenKeyPath(kernel::HANDLE parent, const std::string& path, kernel::HANDLE* key);
// "M\S": four upper-case hexadecimal digits of the model, eight decimal
// digits of the serial number.
std::string DeviceKeyName(const DeviceContext* context);
NTSTATUS OpenDeviceKey(DeviceContext* context, kernel::HANDLE* key);
NTSTATUS OpenDefaultKey(DeviceContext* context, kernel::HANDLE* key);

// Reads at most `size` bytes of the value's data; `length` gets the stored
// length (also on overflow, 0 on other failures).
NTSTATUS QueryValue(kernel::HANDLE key, const std::string& name, uint32_t size, void* buffer, uint32_t* length);
NTSTATUS SetDwordValue(kernel::HANDLE key, const std::string& name, uint32_t value);

// The driver-wide switch, read at driver entry.
extern uint8_t gDriverUseRegistry;
uint8_t ReadDriverUseRegistry();

void LoadUseRegistry(DeviceContext* context);
// The saved property pairs (control word, value) of every record; false
// when none are stored.
bool ReadSavedProperties(DeviceContext* context, uint64_t* pairs);
void LoadLut8(DeviceContext* context);
NTSTATUS ReadStreamSettings(DeviceContext* context, StreamSettings* record);
NTSTATUS ApplyStreamSettings(DeviceContext* context, uint32_t maxWidth, uint32_t maxHeight, uint32_t widthStep,
                             uint32_t heightStep);
NTSTATUS WriteStreamSettings(DeviceContext* context, const StreamSettings& record);
NTSTATUS SaveStreamSettings(DeviceContext* context);
NTSTATUS SaveDeviceProperties(DeviceContext* context);
NTSTATUS SaveLut8(DeviceContext* context);
// The saves of the last close, removal and tear-down, once per open.
void SaveSettingsOnce(DeviceContext* context);

}  // namespace mqcam1
