/*
 * Carries I/O requests down and back up a stack of devices. A fresh IRP stands at StackCount + 1,
 * above its top location; IoCallDriver steps down and enters the device, and IoCompleteRequest
 * climbs back, running completion routines until one keeps the IRP. The cancel routine sits in a
 * slot emptied by atomic exchange, so that only one side gets it.
 */
#include "Irp.h"

#include <new>

#include "Fault.h"
#include "Pool.h"

namespace kernel {
namespace {
constexpr uint32_t kIrpTag = PoolTag("Irp ");
SpinLock gCancelLock;

void ResetStack(Irp* irp) {
    for (int i = 0; i < irp->StackCount; ++i) irp->Stack[i] = IoStackLocation{};
    irp->CurrentLocation = static_cast<int8_t>(irp->StackCount + 1);
}
}  // namespace

Irp* IoAllocateIrp(int8_t stackSize) {
    if (stackSize < 1) stackSize = 1;
    size_t bytes = sizeof(Irp) + sizeof(IoStackLocation) * static_cast<size_t>(stackSize);
    void* block = AllocatePool(PoolType::NonPaged, bytes, kIrpTag);
    if (!block) return nullptr;
    Irp* irp = new (block) Irp;
    irp->StackCount = stackSize;
    irp->Stack = new (static_cast<unsigned char*>(block) + sizeof(Irp)) IoStackLocation[stackSize];
    ResetStack(irp);
    return irp;
}

void IoFreeIrp(Irp* irp) {
    if (!irp) return;
    irp->~Irp();
    FreePool(irp);
}

void IoReuseIrp(Irp* irp, NTSTATUS status) {
    irp->IoStatus = IoStatusBlock{status, 0};
    irp->Cancel = false;
    irp->CancelRoutineSlot = nullptr;
    irp->PendingReturned = false;
    irp->Completed = false;
    ResetStack(irp);
}

IoStackLocation* IoGetCurrentIrpStackLocation(Irp* irp) {
    // Null while the IRP stands above its top location, as it does when fresh or fully completed.
    if (irp->CurrentLocation < 1 || irp->CurrentLocation > irp->StackCount) return nullptr;
    return &irp->Stack[irp->CurrentLocation - 1];
}

IoStackLocation* IoGetNextIrpStackLocation(Irp* irp) {
    // Location n is Stack[n - 1], so the one below it is Stack[n - 2]; at location 1 that index is
    // -1, a fault.
    int index = irp->CurrentLocation - 2;
    if (index < 0) {
        ReportFault("IRP has no next stack location");
        return nullptr;
    }
    return &irp->Stack[index];
}

void IoSetNextIrpStackLocation(Irp* irp) { --irp->CurrentLocation; }

void IoSetCompletionRoutine(Irp* irp, CompletionRoutine routine, void* context, bool onSuccess,
                            bool onError, bool onCancel) {
    // Stored in the location of the driver below, so it must be set before IoCallDriver steps
    // down.
    IoStackLocation* next = IoGetNextIrpStackLocation(irp);
    if (!next) return;
    next->Completion = routine;
    next->CompletionContext = context;
    next->InvokeOnSuccess = onSuccess;
    next->InvokeOnError = onError;
    next->InvokeOnCancel = onCancel;
}

void IoMarkIrpPending(Irp* irp) { irp->PendingReturned = true; }

NTSTATUS IoCallDriver(DeviceObject* device, Irp* irp) {
    if (irp->CurrentLocation <= 1) {
        ReportFault("IoCallDriver with no stack location left");
        return STATUS_INVALID_PARAMETER;
    }
    // Lets an IRP that a completion routine kept be sent down and completed again.
    irp->Completed = false;
    --irp->CurrentLocation;
    irp->Stack[irp->CurrentLocation - 1].Device = device;
    // The IRP may be completed and freed in here, so nothing reads it afterwards.
    return device->Dispatch(irp);
}

void IoCompleteRequest(Irp* irp) {
    if (irp->Completed.exchange(true)) {
        ReportFault("IRP completed twice");
        return;
    }
    if (irp->CancelRoutineSlot.load() != nullptr) ReportFault("IRP completed with its cancel routine set");
    while (irp->CurrentLocation <= irp->StackCount) {
        IoStackLocation& done = irp->Stack[irp->CurrentLocation - 1];
        // Steps up before the call, so the routine finds its own driver's location current. With
        // two locations, the routine in Stack[0] gets Stack[1].Device and the one in Stack[1] gets
        // null.
        ++irp->CurrentLocation;
        DeviceObject* upper = irp->CurrentLocation <= irp->StackCount
                                  ? irp->Stack[irp->CurrentLocation - 1].Device
                                  : nullptr;
        NTSTATUS st = irp->IoStatus.Status;
        bool invoke = done.Completion && ((NT_SUCCESS(st) && done.InvokeOnSuccess) ||
                                          (!NT_SUCCESS(st) && done.InvokeOnError) ||
                                          (irp->Cancel && done.InvokeOnCancel));
        if (invoke) {
            CompletionRoutine routine = done.Completion;
            void* context = done.CompletionContext;
            // The routine has kept the IRP and may have freed it, so it is not touched again.
            if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        }
    }
}

// A null answer when clearing a routine that was set means IoCancelIrp took it first, and the IRP
// is left to that routine.
CancelRoutine IoSetCancelRoutine(Irp* irp, CancelRoutine routine) {
    return irp->CancelRoutineSlot.exchange(routine);
}

void IoAcquireCancelSpinLock(Irql* previous) { *previous = gCancelLock.Acquire(); }

void IoReleaseCancelSpinLock(Irql previous) { gCancelLock.Release(previous); }

bool IoCancelIrp(Irp* irp) {
    Irql previous;
    IoAcquireCancelSpinLock(&previous);
    irp->Cancel = true;
    CancelRoutine routine = irp->CancelRoutineSlot.exchange(nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(previous);
        return false;
    }
    irp->CancelIrql = previous;
    IoStackLocation* current = IoGetCurrentIrpStackLocation(irp);
    // Called with the cancel lock still held: the routine has to release it, with CancelIrql as
    // the level to go back to.
    routine(current ? current->Device : nullptr, irp);
    return true;
}

}  // namespace kernel
