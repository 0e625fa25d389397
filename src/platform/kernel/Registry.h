// The registry as the driver calls it: keys by path (case-insensitive),
// values of a type with bytes, the partial-information query with its size
// answers, and the per-device keys. Kept in memory; the program keeps it in
// one file in its data folder (rewritten whole on every change): a line
// "key <path>" per key, each followed by a line "value <name> <type> <data>"
// per value, the path, name and data in pairs of hexadecimal digits ("-"
// for none) and the type in decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Irp.h"
#include "Status.h"

namespace kernel {

using HANDLE = void*;

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// KEY_VALUE_PARTIAL_INFORMATION: 12 bytes of header, then the data.
struct KeyValuePartialInformation {
    uint32_t TitleIndex;
    uint32_t Type;
    uint32_t DataLength;
    uint8_t Data[1];
};
constexpr uint32_t kPartialInformationHeader = 12;
static_assert(offsetof(KeyValuePartialInformation, Data) == kPartialInformationHeader);

// `root` may be null (path from "\Registry") or an open key (path below it).
NTSTATUS ZwCreateKey(HANDLE* key, HANDLE root, const std::string& path, uint32_t* disposition = nullptr);
NTSTATUS ZwOpenKey(HANDLE* key, HANDLE root, const std::string& path);
NTSTATUS ZwClose(HANDLE key);
// Partial information of one value. A buffer shorter than the header:
// STATUS_BUFFER_TOO_SMALL; shorter than header and data:
// STATUS_BUFFER_OVERFLOW with the header filled. *resultLength is always the
// size needed. An absent value: STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS ZwQueryValueKey(HANDLE key, const std::string& name, void* buffer, uint32_t length,
                         uint32_t* resultLength);
NTSTATUS ZwSetValueKey(HANDLE key, const std::string& name, uint32_t type, const void* data, uint32_t size);
NTSTATUS ZwDeleteValueKey(HANDLE key, const std::string& name);
NTSTATUS ZwDeleteKey(HANDLE key);

// Keys a device has beside its own path.
enum class DeviceKeyKind { Driver, Device, CaptureInterface };
NTSTATUS IoOpenDeviceRegistryKey(DeviceObject* device, DeviceKeyKind kind, HANDLE* key);
std::string DeviceKeyPath(const DeviceObject* device, DeviceKeyKind kind);

// Whether the system offers the given driver-model version; a setting
// (6.0 and older answer true unless changed).
bool IoIsWdmVersionAvailable(uint8_t major, uint8_t minor);
void SetWdmVersion(uint8_t major, uint8_t minor);

namespace registry {
// Empties the registry and keeps it in memory only.
void Reset();
// Loads the registry from `path` (a missing file is an empty registry) and
// writes it back there after every change. A line that cannot be read is
// taken for nothing and kept as it stands, after the line it followed.
bool UseFile(const std::string& path);
// The lines of the file that could not be read, as UseFile found them.
struct UnreadLine {
    size_t number;  // 1-based
    std::string text;
};
std::vector<UnreadLine> UnreadLines();
bool KeyExists(const std::string& path);
// Every key path, in the case first written.
std::vector<std::string> Keys();
struct ValueCopy {
    bool present = false;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};
ValueCopy Read(const std::string& keyPath, const std::string& name);
// Number of changes made (tests show that nothing was written).
uint64_t WriteCount();
// Writes of a value of this name (any key) fail with `status` from now on;
// STATUS_SUCCESS lifts it.
void FailWritesOf(const std::string& name, NTSTATUS status);
}  // namespace registry

}  // namespace kernel
