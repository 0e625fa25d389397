// Status codes of the kernel services, with the values and the success test
// the driver code was written against: warnings (0x8...) and errors (0xC...)
// are negative as 32-bit numbers and fail NT_SUCCESS.
#pragma once

#include <cstdint>

namespace kernel {

using NTSTATUS = int32_t;

// Lets the codes be written in unsigned hexadecimal: 0xC0000001 is too large for a positive
// int32_t, and the cast keeps its bits, giving -1073741823.
constexpr NTSTATUS Status(uint32_t v) { return static_cast<NTSTATUS>(v); }

constexpr NTSTATUS STATUS_SUCCESS = Status(0x00000000);
// This and STATUS_PENDING are positive and pass NT_SUCCESS, so a caller who must tell a wait that
// ran out or a request still under way from a finished one has to compare with the code itself.
constexpr NTSTATUS STATUS_TIMEOUT = Status(0x00000102);
constexpr NTSTATUS STATUS_PENDING = Status(0x00000103);
// Fails NT_SUCCESS although ZwQueryValueKey has filled the header by then, so a failed test does
// not mean an untouched buffer.
constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = Status(0x80000005);
constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = Status(0x8000001A);
constexpr NTSTATUS STATUS_DEVICE_BUSY = Status(0x80000011);
constexpr NTSTATUS STATUS_NO_DATA_DETECTED = Status(0x80000022);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = Status(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = Status(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_HANDLE = Status(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = Status(0xC000000D);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = Status(0xC0000010);
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = Status(0xC0000016);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = Status(0xC0000023);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = Status(0xC0000034);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = Status(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = Status(0xC000009D);
constexpr NTSTATUS STATUS_IO_TIMEOUT = Status(0xC00000B5);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = Status(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = Status(0xC0000120);
constexpr NTSTATUS STATUS_NOT_FOUND = Status(0xC0000225);
constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = Status(0xC0000184);
constexpr NTSTATUS STATUS_DEVICE_REMOVED = Status(0xC00002B6);
constexpr NTSTATUS STATUS_NO_MATCH = Status(0xC0000272);

// Tests the sign, which is the top bit: 0x00000103 is 259 and passes, 0x80000005 is -2147483643
// and fails.
constexpr bool NT_SUCCESS(NTSTATUS s) { return s >= 0; }

}  // namespace kernel
