// The driver's lowest layer: URBs on private IRPs to the lower device, the
// camera's vendor requests (register access 0x12, bus access 0x13), pipe
// resets, alternate settings, the completion of the event transfer and the
// synchronous bulk transfer of uploads.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"

namespace mqcam1 {

// Vendor requests and the registers this layer itself names.
constexpr uint8_t kRequestRegister = 0x12;
constexpr uint8_t kRequestBus = 0x13;
constexpr uint16_t kRegisterVideoControl = 532;
constexpr uint16_t kRegisterPage = 764;
constexpr uint32_t kRegisterPageBytes = 260;
constexpr uint16_t kRegisterLutSelector = 0x4FFC;
constexpr uint16_t kRegisterLutData = 0x5000;
// A lookup table ends below register 0x10000 (the request's 16-bit index).
constexpr uint32_t kLookupTableLimit = 0x10000 - kRegisterLutData;

constexpr kernel::Ticks kUrbTimeout = kernel::Seconds(5);

// A zero-filled URB of `bytes` bytes with its header set, from the pool;
// nullptr without memory.
usb::Urb* NewUrb(uint32_t bytes, uint16_t function);

// Synchronous: one URB on its own IRP. Control URBs wait for the control
// semaphore first; a pending URB that is not done in 5 s is cancelled and
// its completion awaited (STATUS_IO_TIMEOUT).
NTSTATUS SubmitUrb(DeviceContext* context, usb::Urb* urb);

// `length` in: bytes to send or room to receive; out: bytes moved (at most
// the bytes asked for). Null length means no data stage.
NTSTATUS VendorRequest(DeviceContext* context, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                       uint32_t* length, bool directionIn);

// The caller's wait for a queued request.
struct VendorWaiter {
    kernel::Event done{kernel::EventType::Notification, false};
    NTSTATUS status = kernel::STATUS_PENDING;
};
using VendorCallback = void (*)(DeviceContext* context, VendorWaiter* waiter, NTSTATUS status);

// Below DISPATCH_LEVEL runs the request now (storing the status in the
// waiter and setting its event); at DISPATCH_LEVEL queues it to the delayed
// work queue and answers STATUS_PENDING (the callback runs later).
NTSTATUS QueueVendorRequest(DeviceContext* context, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                            uint32_t* length, bool directionIn, VendorCallback callback, VendorWaiter* waiter);
// The callback the register helpers use: stores the status, sets the event.
void RequestDone(DeviceContext* context, VendorWaiter* waiter, NTSTATUS status);

NTSTATUS ReadRegister(DeviceContext* context, uint16_t reg, uint32_t* value);
NTSTATUS WriteRegister(DeviceContext* context, uint16_t reg, uint32_t value);
NTSTATUS ReadRegisterBlock(DeviceContext* context, uint16_t reg, void* buffer, uint32_t bytes);
NTSTATUS WriteRegisterBlock(DeviceContext* context, uint16_t reg, const void* buffer, uint32_t bytes);
NTSTATUS ReadRegisterPage(DeviceContext* context, uint16_t page, void* buffer260);
NTSTATUS BusRead(DeviceContext* context, uint16_t bus, uint16_t address, uint32_t bytes, void* buffer);
NTSTATUS BusWrite(DeviceContext* context, uint16_t bus, uint16_t address, uint32_t bytes, const void* buffer);
NTSTATUS VendorRead(DeviceContext* context, uint8_t request, uint16_t index, uint16_t value, uint32_t bytes,
                    void* buffer);
NTSTATUS VendorWrite(DeviceContext* context, uint8_t request, uint16_t index, uint16_t value, uint32_t bytes,
                     const void* buffer);

NTSTATUS WriteLookupTable(DeviceContext* context, uint32_t selector, const void* data, uint32_t bytes);

NTSTATUS PipeReset(DeviceContext* context, int32_t pipe);
// Queues a pipe reset to the delayed work queue; the callback gets the
// status and `data` after the work record is freed.
using PipeResetCallback = void (*)(DeviceContext* context, NTSTATUS status, void* data);
NTSTATUS QueuePipeReset(DeviceContext* context, int32_t pipe, PipeResetCallback callback, void* data);

NTSTATUS SelectAlternateSetting(DeviceContext* context, int32_t alternate);

// Starts the interrupt transfer of the event pipe (it re-arms itself from
// EventPipeComplete while events are enabled).
NTSTATUS SubmitEventRead(DeviceContext* context);
// Frees the event transfer's URB and IRP; only when none is pending.
void FreeEventTransfer(DeviceContext* context);
NTSTATUS EventPipeComplete(kernel::DeviceObject* device, kernel::Irp* irp, void* context);

// One synchronous bulk transfer on pipe `pipe` of the bulk OUT pipe's
// alternate setting.
NTSTATUS BulkTransfer(DeviceContext* context, void* buffer, uint32_t length, int32_t pipe, bool directionIn);

}  // namespace mqcam1
