/*
 * Builds the tables of events a client may ask for and runs the interrupt pipe that carries the
 * camera's own events. BuildEventTables fills one block and hangs it on the context, where
 * DeviceEventRoutine checks requests against it. SetCameraEvents starts a read on the pipe when
 * bits are first enabled and ends it when the last are disabled, while StopEventPipe ends it
 * outright. Both hold eventMutex while they change the pipe, and both abort a running read before
 * releasing, since ReleaseEventPipe refuses while one is pending.
 */
#include "mqcam1/Events.h"

#include <cstring>

#include "mqcam1/Identity.h"
#include "Pool.h"
#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;
using namespace streamclass;

namespace {
constexpr uint16_t kRegisterEventMask = 544;
constexpr uint16_t kRegisterEventEnable = 548;
constexpr uint16_t kRegisterEventDisable = 552;
constexpr uint32_t kEnableBit = 0x8000;

// The tables' block: the sets, then their items, then the two GUIDs.
struct EventTables {
    KSEVENT_SET sets[2];
    KSEVENT_ITEM trigger[1];
    // Room for the five fixed events and one item for each of the 32 mask bits, so that
    // BuildEventTables cannot overrun it.
    KSEVENT_ITEM items[5 + 32];
    GUID triggerSet;
    GUID cameraSet;
};

// Sends a request that needs nothing but the pipe handle, which is taken from the video alternate
// setting's interface block. STATUS_NOT_SUPPORTED means there is no event pipe or no interface
// block.
NTSTATUS SimpleUrb(DeviceContext* context, uint16_t function) {
    usb::USBD_PIPE_INFORMATION* pipe = nullptr;
    if (context->interfaceInfos && context->eventPipe >= 0)
        pipe = &context->interfaceInfos[context->videoAltSetting]->Pipes[context->eventPipe];
    if (!pipe) return STATUS_NOT_SUPPORTED;
    usb::Urb* urb = NewUrb(sizeof(usb::URB_PIPE_REQUEST), function);
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    urb->UrbPipeRequest.PipeHandle = pipe->PipeHandle;
    NTSTATUS status = SubmitUrb(context, urb);
    FreePool(urb);
    return status;
}
}  // namespace

NTSTATUS BuildEventTables(DeviceContext* context) {
    auto* t = static_cast<EventTables*>(AllocatePool(PoolType::NonPaged, sizeof(EventTables), kPoolTag));
    if (!t) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(t, 0, sizeof *t);
    // From here the context's deferred list owns the block, and FreeFormatTables frees it. On
    // failure the block is on no list, so it is freed here.
    NTSTATUS status = DeferFree(context, t);
    if (!NT_SUCCESS(status)) {
        FreePool(t);
        return status;
    }
    t->triggerSet = kStillTriggerEventSet;
    t->cameraSet = kCameraEventSet;
    uint32_t count = 0;
    for (uint32_t id : {kEventRemoval, kEventTransactionError, kEventBabble, kEventShortFrame, kEventOtherError})
        t->items[count++] = KSEVENT_ITEM{id, 0, 0};
    if (context->eventPipe >= 0) {
        uint32_t mask = 0;
        // A mask of 0x5 adds ids 0 and 2, which makes seven items; a failed read leaves just the
        // five fixed ones.
        if (NT_SUCCESS(ReadRegister(context, kRegisterEventMask, &mask)))
            for (uint32_t n = 0; n < 32; ++n)
                if (mask & (1u << n)) t->items[count++] = KSEVENT_ITEM{n, 0, 0};
    }
    uint32_t sets = 0;
    // The camera's set has index 1 when the trigger set precedes it and index 0 otherwise.
    if (context->streamCount >= 2) {
        t->trigger[0] = KSEVENT_ITEM{0, 0, 0};
        t->sets[sets++] = KSEVENT_SET{&t->triggerSet, 1, t->trigger};
    }
    t->sets[sets++] = KSEVENT_SET{&t->cameraSet, count, t->items};
    context->eventSets = t->sets;
    context->eventSetCount = sets;
    return STATUS_SUCCESS;
}

// Enabling needs a set index inside the tables and a device still present. Disabling is accepted
// after removal too, and the count stops at zero.
NTSTATUS DeviceEventRoutine(HW_EVENT_DESCRIPTOR* d) {
    auto* context = static_cast<DeviceContext*>(d->DeviceExtension);
    if (context->eventSetCount == 0) return STATUS_NOT_IMPLEMENTED;
    if (d->Enable) {
        if (d->EnableEventSetIndex >= context->eventSetCount) return STATUS_INVALID_PARAMETER;
        if (context->removed) return STATUS_DEVICE_REMOVED;
        ++context->enabledEvents;
    } else if (context->enabledEvents > 0) {
        --context->enabledEvents;
    }
    return STATUS_SUCCESS;
}

NTSTATUS AbortEventPipe(DeviceContext* context) {
    if (context->eventPipe < 0) return STATUS_SUCCESS;
    if (context->eventPending) {
        SimpleUrb(context, usb::URB_FUNCTION_ABORT_PIPE);
        if (Wait(context->eventStopped, Seconds(1)) == STATUS_TIMEOUT && context->eventIrp) {
            // Still out after the second: cancel it and wait for its
            // completion, so that nothing in flight is ever freed.
            IoCancelIrp(context->eventIrp);
            Wait(context->eventStopped, kInfinite);
        }
    }
    if (context->currentAltSetting == context->videoAltSetting && !context->removed)
        return SimpleUrb(context, usb::URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL);
    return STATUS_SUCCESS;
}

NTSTATUS ReleaseEventPipe(DeviceContext* context) {
    if (context->eventPipe < 0) return STATUS_SUCCESS;
    // A read in flight still uses the transfer that is freed below, so the abort has to come
    // first.
    if (context->eventPending) return STATUS_DEVICE_BUSY;
    // (No stream is past STOP until the data path exists.)
    if (context->currentAltSetting == context->videoAltSetting && !context->removed) SelectAlternateSetting(context, 0);
    FreeEventTransfer(context);
    return STATUS_SUCCESS;
}

void StopEventPipe(DeviceContext* context) {
    Wait(context->eventMutex, kInfinite);
    if (context->eventPending && context->removed && context->eventIrp) {
        // Nothing answers on a removed device: end the transfer directly.
        IoCancelIrp(context->eventIrp);
        Wait(context->eventStopped, kInfinite);
    }
    AbortEventPipe(context);
    ReleaseEventPipe(context);
    FreeEventTransfer(context);
    context->eventMutex.Release();
}

NTSTATUS SetCameraEvents(DeviceContext* context, uint32_t control, uint32_t mask) {
    // Bit 15 with an empty mask counts as a disable.
    bool enable = (control & kEnableBit) && mask != 0;
    NTSTATUS status;
    if (enable && !context->eventPending) {
        Wait(context->eventMutex, kInfinite);
        if (context->eventPipe < 0) {
            context->eventMutex.Release();
            return STATUS_NOT_SUPPORTED;
        }
        if (context->currentAltSetting != context->videoAltSetting) {
            status = SelectAlternateSetting(context, context->videoAltSetting);
            if (!NT_SUCCESS(status)) {
                FreeEventTransfer(context);
                context->eventMutex.Release();
                return status;
            }
        }
        // The read goes out before the enable register is written, so it is already waiting when
        // the camera reports its first event.
        status = SubmitEventRead(context);
        if (!NT_SUCCESS(status)) {
            ReleaseEventPipe(context);
            context->eventMutex.Release();
            return status;
        }
        context->eventMutex.Release();
        status = WriteRegister(context, kRegisterEventEnable, mask);
    } else {
        status = WriteRegister(context, enable ? kRegisterEventEnable : kRegisterEventDisable, mask);
    }
    if (!NT_SUCCESS(status)) return status;
    // With 0x6 enabled, disabling 0x2 leaves 0x4 and the pipe keeps running; disabling 0x4 next
    // leaves 0 and stops it.
    if (!enable && (context->enabledCameraEvents & ~mask) == 0) {
        Wait(context->eventMutex, kInfinite);
        AbortEventPipe(context);
        ReleaseEventPipe(context);
        context->eventMutex.Release();
    }
    context->enabledCameraEvents = enable ? (context->enabledCameraEvents | mask) : (context->enabledCameraEvents & ~mask);
    return STATUS_SUCCESS;
}

}  // namespace mqcam1
