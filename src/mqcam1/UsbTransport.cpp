/*
 * Moves the driver's USB traffic: vendor requests, pipe resets, setting changes, bulk transfers
 * and the event read. Register, bus and table helpers go through WaitedRequest and
 * QueueVendorRequest to VendorRequest, which builds a URB for SubmitUrb to send and wait on; at
 * dispatch level a work item takes over that last part. Control requests share a semaphore in the
 * device context. The event read stands apart: it has its own IRP and URB, which the completion
 * routine sends again until the read fails, comes back empty, is disabled or the camera is
 * removed.
 */
#include "mqcam1/UsbTransport.h"

#include <algorithm>
#include <cstring>

#include "Pool.h"
#include "Wire.h"
#include "WorkQueue.h"

namespace mqcam1 {
using namespace kernel;
using namespace usb;

namespace {

NTSTATUS SyncUrbComplete(DeviceObject*, Irp*, void* context) {
    static_cast<Event*>(context)->Set();
    // The IRP stays with SubmitUrb, which still reads its status and frees it; another answer
    // would let the I/O manager go on completing it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

bool UsesControlPipe(uint16_t function) {
    // Aborts skip the semaphore, so one need not wait behind a control request. Functions not
    // named here, such as selecting an interface, count as control.
    return function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER && function != URB_FUNCTION_ISOCH_TRANSFER &&
           function != URB_FUNCTION_ABORT_PIPE;
}

// The URB sits behind the data, on an 8-byte boundary.
constexpr uint32_t AlignedData(uint32_t n) { return (n + 7u) & ~7u; }

USBD_PIPE_INFORMATION* PipeOf(DeviceContext* context, int32_t alternate, int32_t pipe) {
    if (!context->interfaceInfos || alternate < 0 || alternate >= context->alternateSettingCount || pipe < 0)
        return nullptr;
    USBD_INTERFACE_INFORMATION* info = context->interfaceInfos[alternate];
    if (!info || static_cast<uint32_t>(pipe) >= info->NumberOfPipes) return nullptr;
    return &info->Pipes[pipe];
}

// Runs a vendor request through the queue and waits for it.
NTSTATUS WaitedRequest(DeviceContext* context, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                       uint32_t* length, bool in) {
    // The work item writes through this stack object, so the wait has no time limit; leaving early
    // would hand it a dead frame.
    VendorWaiter waiter;
    NTSTATUS status = QueueVendorRequest(context, request, value, index, buffer, length, in, &RequestDone, &waiter);
    if (status == STATUS_PENDING) {
        NTSTATUS wait = Wait(waiter.done, kInfinite);
        status = NT_SUCCESS(wait) ? waiter.status : wait;
    }
    return status;
}

// Reads and generic requests that must move every byte asked for.
NTSTATUS ExactRequest(DeviceContext* context, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                      uint32_t bytes, bool in) {
    uint32_t moved = bytes;
    NTSTATUS status = WaitedRequest(context, request, value, index, buffer, &moved, in);
    // VendorRequest stores the count actually moved, so 200 bytes out of a requested 260 fail here
    // although the transfer itself succeeded.
    if (NT_SUCCESS(status) && moved < bytes) return STATUS_INVALID_PARAMETER;
    return status;
}

// Carries the arguments of one request to the work item. Buffer and length are borrowed pointers:
// the caller's storage has to last until the callback.
struct VendorWork {
    DeviceContext* context;
    IoWorkItem* item;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    void* buffer;
    uint32_t* length;
    bool directionIn;
    VendorCallback callback;
    VendorWaiter* waiter;
};

void VendorRequestWorkItem(DeviceObject*, void* parameter) {
    // The copy on the stack outlives the pool record, which is freed before the callback uses
    // these fields.
    VendorWork work = *static_cast<VendorWork*>(parameter);
    NTSTATUS status = VendorRequest(work.context, work.request, work.value, work.index, work.buffer, work.length,
                                    work.directionIn);
    // The record goes before the callback: a waiter woken by it finds
    // nothing of the request left behind.
    IoFreeWorkItem(work.item);
    FreePool(parameter);
    if (work.callback) work.callback(work.context, work.waiter, status);
}

struct PipeResetWork {
    DeviceContext* context;
    IoWorkItem* item;
    int32_t pipe;
    PipeResetCallback callback;
    void* data;
};

void PipeResetWorkItem(DeviceObject*, void* parameter) {
    PipeResetWork work = *static_cast<PipeResetWork*>(parameter);
    DeviceContext* context = work.context;
    NTSTATUS status = STATUS_DEVICE_REMOVED;
    // A removed camera gets no request, but the callback still runs with the error, so its owner
    // learns that the reset is over.
    if (!context->removed) {
        if (work.pipe == context->videoPipe) WriteRegister(context, kRegisterVideoControl, 0);
        status = PipeReset(context, work.pipe);
    }
    IoFreeWorkItem(work.item);
    FreePool(parameter);
    if (work.callback) work.callback(context, status, work.data);
}

}  // namespace

// Answers a zeroed URB from nonpaged pool that the caller frees, or null. The header length has 16
// bits, so bytes must stay below 65536.
Urb* NewUrb(uint32_t bytes, uint16_t function) {
    auto* urb = static_cast<Urb*>(AllocatePool(PoolType::NonPaged, bytes, kPoolTag));
    if (!urb) return nullptr;
    std::memset(urb, 0, bytes);
    urb->UrbHeader.Length = static_cast<uint16_t>(bytes);
    urb->UrbHeader.Function = function;
    return urb;
}

NTSTATUS SubmitUrb(DeviceContext* context, Urb* urb) {
    uint16_t function = urb->UrbHeader.Function;
    bool control = UsesControlPipe(function);
    // A control request holds the semaphore for its whole round trip. Every path past this wait
    // reaches the one release at the end, a failed IRP allocation included.
    if (control) {
        NTSTATUS wait = Wait(context->controlSemaphore, kInfinite);
        if (wait != STATUS_SUCCESS) return wait;
    }
    NTSTATUS status;
    Event done(EventType::Notification, false);
    bool extra = function == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL || function == URB_FUNCTION_ABORT_PIPE;
    // Resets and aborts get one extra stack location, which is stepped over before the request is
    // filled in; without it the drivers below would be one location short.
    Irp* irp = IoAllocateIrp(static_cast<int8_t>(context->lowerDevice->StackSize + (extra ? 1 : 0)));
    if (!irp) {
        status = STATUS_UNSUCCESSFUL;
    } else {
        if (extra) IoSetNextIrpStackLocation(irp);
        IoStackLocation* next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Argument1 = urb;
        IoSetCompletionRoutine(irp, &SyncUrbComplete, &done, true, true, true);
        status = IoCallDriver(context->lowerDevice, irp);
        if (status == STATUS_PENDING) {
            // After a timeout the IRP is cancelled and waited for again, because the driver below
            // still holds the URB and the completion still needs the event. The caller then sees
            // STATUS_IO_TIMEOUT whatever status the IRP ended with.
            if (Wait(done, kUrbTimeout) == STATUS_TIMEOUT) {
                // The IRP is ours again only once its completion has run.
                IoCancelIrp(irp);
                Wait(done, kInfinite);
                status = STATUS_IO_TIMEOUT;
            } else {
                status = irp->IoStatus.Status;
            }
        } else {
            // Completed at once: the completion routine has run already.
            Wait(done, kInfinite);
        }
        IoFreeIrp(irp);
    }
    if (control) context->controlSemaphore.Release();
    return status;
}

NTSTATUS VendorRequest(DeviceContext* context, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                       uint32_t* length, bool directionIn) {
    uint32_t n = length ? *length : 0;
    // The setup packet carries the length in 16 bits; a longer request would
    // be cut short on the wire.
    if (n > 0xFFFF || (n && !buffer)) return STATUS_INVALID_PARAMETER;
    // Data and URB share one nonpaged block, the URB on the next multiple of 8: 5 bytes of data
    // put it at offset 8, no data at offset 0. The USB stack thus works on a copy and not on the
    // caller's buffer.
    uint32_t dataBytes = AlignedData(n);
    auto* block = static_cast<uint8_t*>(
        AllocatePool(PoolType::NonPaged, dataBytes + sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), kPoolTag));
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    if (!directionIn && n) std::memcpy(block, buffer, n);
    auto* urb = reinterpret_cast<Urb*>(block + dataBytes);
    std::memset(urb, 0, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    auto& v = urb->UrbControlVendorClassRequest;
    v.Hdr.Length = sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    v.Hdr.Function = URB_FUNCTION_VENDOR_DEVICE;
    v.TransferFlags = directionIn ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT;
    v.TransferBufferLength = n;
    v.TransferBuffer = n ? block : nullptr;
    v.Request = request;
    v.Value = value;
    v.Index = index;
    NTSTATUS status = SubmitUrb(context, urb);
    if (NT_SUCCESS(status) && length) {
        // Never more than was asked for, whatever the device reports.
        uint32_t moved = std::min(v.TransferBufferLength, n);
        *length = moved;
        if (directionIn && moved) std::memcpy(buffer, block, moved);
    }
    FreePool(block);
    return status;
}

NTSTATUS QueueVendorRequest(DeviceContext* context, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                            uint32_t* length, bool directionIn, VendorCallback callback, VendorWaiter* waiter) {
    // Below dispatch level the request runs at once: the waiter is signalled, the final status is
    // returned and the callback is not called. STATUS_PENDING means that the work item has taken
    // over and the callback will report the result.
    if (CurrentIrql() < Irql::Dispatch) {
        NTSTATUS status = VendorRequest(context, request, value, index, buffer, length, directionIn);
        if (waiter) {
            waiter->status = status;
            waiter->done.Set();
        }
        return status;
    }
    auto* work = static_cast<VendorWork*>(AllocatePool(PoolType::NonPaged, sizeof(VendorWork), kPoolTag));
    if (!work) return STATUS_INSUFFICIENT_RESOURCES;
    IoWorkItem* item = IoAllocateWorkItem(context->classDevice ? context->classDevice : context->lowerDevice);
    if (!item) {
        FreePool(work);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *work = VendorWork{context, item, request, value, index, buffer, length, directionIn, callback, waiter};
    IoQueueWorkItem(item, &VendorRequestWorkItem, work);
    return STATUS_PENDING;
}

void RequestDone(DeviceContext*, VendorWaiter* waiter, NTSTATUS status) {
    if (!waiter) return;
    // The status goes in first: once the event is set, the waiting thread may return and its stack
    // object is gone.
    waiter->status = status;
    waiter->done.Set();
}

NTSTATUS ReadRegister(DeviceContext* context, uint16_t reg, uint32_t* value) {
    // Bytes come low first: 0x10, 0x27, 0, 0 read as 10000. The zeroed array makes a failed
    // request answer 0 and leaves the missing high bytes of a short one at 0.
    uint8_t bytes[4] = {};
    uint32_t n = 4;
    NTSTATUS status = WaitedRequest(context, kRequestRegister, 0, reg, bytes, &n, true);
    *value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return status;
}

NTSTATUS WriteRegister(DeviceContext* context, uint16_t reg, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    uint32_t n = 4;
    return WaitedRequest(context, kRequestRegister, 0, reg, bytes, &n, false);
}

NTSTATUS ReadRegisterBlock(DeviceContext* context, uint16_t reg, void* buffer, uint32_t bytes) {
    return ExactRequest(context, kRequestRegister, 0, reg, buffer, bytes, true);
}

NTSTATUS WriteRegisterBlock(DeviceContext* context, uint16_t reg, const void* buffer, uint32_t bytes) {
    // Unlike in ReadRegisterBlock the moved count is dropped, so the caller gets the transfer's
    // own status and no word of a short write.
    uint32_t n = bytes;
    return WaitedRequest(context, kRequestRegister, 0, reg, const_cast<void*>(buffer), &n, false);
}

NTSTATUS ReadRegisterPage(DeviceContext* context, uint16_t page, void* buffer260) {
    return ExactRequest(context, kRequestRegister, page, kRegisterPage, buffer260, kRegisterPageBytes, true);
}

NTSTATUS BusRead(DeviceContext* context, uint16_t bus, uint16_t address, uint32_t bytes, void* buffer) {
    return ExactRequest(context, kRequestBus, address, bus, buffer, bytes, true);
}

NTSTATUS BusWrite(DeviceContext* context, uint16_t bus, uint16_t address, uint32_t bytes, const void* buffer) {
    // The address travels as the setup packet's value and the bus number as its index. The const
    // can go because an outgoing request just copies from the buffer.
    return ExactRequest(context, kRequestBus, address, bus, const_cast<void*>(buffer), bytes, false);
}

NTSTATUS VendorRead(DeviceContext* context, uint8_t request, uint16_t index, uint16_t value, uint32_t bytes,
                    void* buffer) {
    // The parameters arrive as index, then value, while ExactRequest takes value first; both are
    // 16-bit, so the compiler would not notice a swap.
    return ExactRequest(context, request, value, index, buffer, bytes, true);
}

NTSTATUS VendorWrite(DeviceContext* context, uint8_t request, uint16_t index, uint16_t value, uint32_t bytes,
                     const void* buffer) {
    return ExactRequest(context, request, value, index, const_cast<void*>(buffer), bytes, false);
}

NTSTATUS WriteLookupTable(DeviceContext* context, uint32_t selector, const void* data, uint32_t bytes) {
    // Past the window the 16-bit register index would wrap onto the
    // registers at 0 and up.
    if (bytes > kLookupTableLimit || (bytes && !data)) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = WriteRegister(context, kRegisterLutSelector, selector);
    if (!NT_SUCCESS(status)) return status;
    if (bytes == 0) return WriteRegisterBlock(context, kRegisterLutData, nullptr, 0);
    // Selector 0 is sent in pieces of 64 bytes, the others in 256: 100 bytes for selector 0 go as
    // 64 at offset 0 and 36 at offset 64. A failure stops midway and leaves the earlier pieces
    // written.
    const uint32_t piece = selector == 0 ? 64 : 256;
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t offset = 0; offset < bytes;) {
        uint32_t n = std::min(piece, bytes - offset);
        status = WriteRegisterBlock(context, static_cast<uint16_t>(kRegisterLutData + offset), p + offset, n);
        if (!NT_SUCCESS(status)) return status;
        offset += n;
    }
    return status;
}

NTSTATUS PipeReset(DeviceContext* context, int32_t pipe) {
    if (context->removed) return STATUS_DEVICE_REMOVED;
    USBD_PIPE_INFORMATION* info = PipeOf(context, context->currentAltSetting, pipe);
    if (!info) return STATUS_INVALID_PARAMETER;
    // The pipe is reset first, and if that succeeds a second request clears the stall feature of
    // the endpoint by its address. SubmitUrb waits for the end, so each URB can be freed right
    // after it.
    Urb* reset = NewUrb(sizeof(URB_PIPE_REQUEST), URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL);
    if (!reset) return STATUS_INSUFFICIENT_RESOURCES;
    reset->UrbPipeRequest.PipeHandle = info->PipeHandle;
    NTSTATUS status = SubmitUrb(context, reset);
    FreePool(reset);
    if (!NT_SUCCESS(status)) return status;
    Urb* clear = NewUrb(sizeof(URB_CONTROL_FEATURE_REQUEST), URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT);
    if (!clear) return STATUS_INSUFFICIENT_RESOURCES;
    clear->UrbControlFeatureRequest.FeatureSelector = USB_FEATURE_ENDPOINT_STALL;
    clear->UrbControlFeatureRequest.Index = info->EndpointAddress;
    status = SubmitUrb(context, clear);
    FreePool(clear);
    return status;
}

NTSTATUS QueuePipeReset(DeviceContext* context, int32_t pipe, PipeResetCallback callback, void* data) {
    // The reset takes a work item at every IRQL and its result goes to the callback. If an
    // allocation fails, the returned status is the sole answer.
    auto* work = static_cast<PipeResetWork*>(AllocatePool(PoolType::NonPaged, sizeof(PipeResetWork), kPoolTag));
    if (!work) return STATUS_INSUFFICIENT_RESOURCES;
    IoWorkItem* item = IoAllocateWorkItem(context->classDevice ? context->classDevice : context->lowerDevice);
    if (!item) {
        FreePool(work);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *work = PipeResetWork{context, item, pipe, callback, data};
    IoQueueWorkItem(item, &PipeResetWorkItem, work);
    return STATUS_PENDING;
}

NTSTATUS SelectAlternateSetting(DeviceContext* context, int32_t alternate) {
    if (alternate == context->currentAltSetting) return STATUS_SUCCESS;
    if (context->removed) return STATUS_DEVICE_REMOVED;
    if (!context->interfaceInfos || alternate < 0 || alternate >= context->alternateSettingCount)
        return STATUS_INVALID_PARAMETER;
    USBD_INTERFACE_INFORMATION* info = context->interfaceInfos[alternate];
    // The interface record ends in one entry per pipe, so the URB is sized by info->Length and not
    // by sizeof.
    uint32_t bytes = offsetof(URB_SELECT_INTERFACE, Interface) + info->Length;
    Urb* urb = NewUrb(bytes, URB_FUNCTION_SELECT_INTERFACE);
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    urb->UrbSelectInterface.ConfigurationHandle = context->configurationHandle;
    std::memcpy(&urb->UrbSelectInterface.Interface, info, info->Length);
    NTSTATUS status = SubmitUrb(context, urb);
    // Selecting a setting gives its pipes new handles. They are copied back into interfaceInfos,
    // where PipeOf finds them; later transfers would otherwise use stale ones. On failure the
    // context keeps its old setting.
    if (NT_SUCCESS(status)) {
        context->currentAltSetting = alternate;
        const USBD_INTERFACE_INFORMATION& answer = urb->UrbSelectInterface.Interface;
        for (uint32_t i = 0; i < info->NumberOfPipes && i < answer.NumberOfPipes; ++i)
            info->Pipes[i].PipeHandle = answer.Pipes[i].PipeHandle;
    }
    FreePool(urb);
    return status;
}

NTSTATUS SubmitEventRead(DeviceContext* context) {
    if (context->removed) return STATUS_DEVICE_REMOVED;
    USBD_PIPE_INFORMATION* pipe = PipeOf(context, context->videoAltSetting, context->eventPipe);
    if (!pipe) return STATUS_NOT_SUPPORTED;
    if (!context->eventUrb) {
        context->eventUrb = NewUrb(sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
        if (!context->eventUrb) return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!context->eventIrp) {
        context->eventIrp = IoAllocateIrp(context->lowerDevice->StackSize);
        if (!context->eventIrp) return STATUS_INSUFFICIENT_RESOURCES;
    }
    Urb* urb = context->eventUrb;
    // The last transfer left its own length and status in the URB, so it is rebuilt before each
    // send.
    std::memset(urb, 0, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER));
    auto& b = urb->UrbBulkOrInterruptTransfer;
    b.Hdr.Length = sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
    b.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    b.PipeHandle = pipe->PipeHandle;
    b.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
    b.TransferBuffer = &context->eventBits;
    b.TransferBufferLength = pipe->MaximumTransferSize <= 4 ? pipe->MaximumTransferSize : 4;
    Irp* irp = context->eventIrp;
    IoReuseIrp(irp, STATUS_SUCCESS);
    IoStackLocation* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Argument1 = urb;
    IoSetCompletionRoutine(irp, &EventPipeComplete, context, true, true, true);
    // Both must be set before the IRP goes down: its completion may run before IoCallDriver
    // returns, and setting them later would undo what it stored.
    context->eventPending = true;
    context->eventStopped.Reset();
    NTSTATUS status = IoCallDriver(context->lowerDevice, irp);
    return status == STATUS_PENDING ? STATUS_SUCCESS : status;
}

void FreeEventTransfer(DeviceContext* context) {
    // While the read is pending the driver below still uses both objects, so nothing is freed and
    // a later call is needed.
    if (context->eventPending) return;
    if (context->eventUrb) FreePool(context->eventUrb);
    if (context->eventIrp) IoFreeIrp(context->eventIrp);
    context->eventUrb = nullptr;
    context->eventIrp = nullptr;
}

NTSTATUS EventPipeComplete(DeviceObject*, Irp* irp, void* parameter) {
    auto* context = static_cast<DeviceContext*>(parameter);
    Urb* urb = context->eventUrb;
    uint32_t received = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    bool failed = !NT_SUCCESS(irp->IoStatus.Status) || urb->UrbHeader.Status != USBD_STATUS_SUCCESS;
    bool ended = failed || received == 0;
    if (!ended && context->enabledEvents != 0) {
        // Only the bytes of this transfer count; the rest of the word may
        // hold bits of an earlier one.
        uint32_t bits = context->eventBits;
        // Two received bytes give the mask 0xFFFF. Four are left out because shifting a 32-bit
        // value by 32 is undefined.
        if (received < 4) bits &= (1u << (8 * received)) - 1;
        for (uint32_t n = 0; n < 32; ++n)
            if (bits & (1u << n)) streamclass::SignalMultipleDeviceEvents(context, kCameraEventSet, n);
    }
    bool rearmed = false;
    // enabledEvents acts as one switch for the whole read: a nonzero value keeps it going and lets
    // every received bit through, zero ends it here.
    if (!context->removed && context->enabledEvents != 0 && !ended)
        rearmed = NT_SUCCESS(SubmitEventRead(context));
    if (!rearmed) {
        // Cleared before the event is set, so that whoever waits for eventStopped can then call
        // FreeEventTransfer and have it release the objects.
        context->eventPending = false;
        context->eventStopped.Set();
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS BulkTransfer(DeviceContext* context, void* buffer, uint32_t length, int32_t pipe, bool directionIn) {
    // The pipe is looked up in outAltSetting, not in the current setting, so that setting has to
    // be selected beforehand for its handle to be valid.
    USBD_PIPE_INFORMATION* info = PipeOf(context, context->outAltSetting, pipe);
    if (!info) return STATUS_INVALID_PARAMETER;
    Urb* urb = NewUrb(sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    auto& b = urb->UrbBulkOrInterruptTransfer;
    b.PipeHandle = info->PipeHandle;
    b.TransferFlags = directionIn ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT;
    b.TransferBufferLength = length;
    // The caller's buffer goes straight to the USB stack, unlike VendorRequest's copy, so it must
    // stay valid until the call returns. The number of bytes moved is not reported.
    b.TransferBuffer = buffer;
    NTSTATUS status = SubmitUrb(context, urb);
    FreePool(urb);
    return status;
}

}  // namespace mqcam1
