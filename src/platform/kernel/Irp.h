// I/O request packets: a stack of locations, completion routines invoked
// from the bottom up, cancellation with a cancel routine, and the device
// objects requests are sent to.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Dispatcher.h"

namespace kernel {

struct Irp;
struct DeviceObject;

using CompletionRoutine = NTSTATUS (*)(DeviceObject* device, Irp* irp, void* context);
using CancelRoutine = void (*)(DeviceObject* device, Irp* irp);

constexpr uint8_t IRP_MJ_CREATE = 0x00;
constexpr uint8_t IRP_MJ_CLOSE = 0x02;
constexpr uint8_t IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr uint8_t IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr uint8_t IRP_MJ_PNP = 0x1B;

struct IoStatusBlock {
    NTSTATUS Status = STATUS_SUCCESS;
    uintptr_t Information = 0;
};

struct IoStackLocation {
    uint8_t MajorFunction = 0;
    uint8_t MinorFunction = 0;
    uint32_t IoControlCode = 0;
    void* Argument1 = nullptr;
    void* Argument2 = nullptr;
    void* Argument3 = nullptr;
    void* Argument4 = nullptr;
    DeviceObject* Device = nullptr;
    CompletionRoutine Completion = nullptr;
    void* CompletionContext = nullptr;
    bool InvokeOnSuccess = false, InvokeOnError = false, InvokeOnCancel = false;
};

// A device a request can be sent to. Dispatch runs the request (the lower
// driver completes it now or later) and answers as a dispatch routine does.
struct DeviceObject {
    virtual ~DeviceObject() = default;
    virtual NTSTATUS Dispatch(Irp* irp) = 0;
    int8_t StackSize = 1;
    // Instance name the registry keys of the device are made from.
    std::string InstanceName = "device0";
    // A simulator below: the only kind of device that may be sent data the
    // system made up in place of the camera maker's own.
    bool Simulated = false;
};

struct Irp {
    IoStatusBlock IoStatus;
    std::atomic<bool> Cancel{false};
    std::atomic<CancelRoutine> CancelRoutineSlot{nullptr};
    Irql CancelIrql = Irql::Passive;
    bool PendingReturned = false;
    int8_t StackCount = 0;
    int8_t CurrentLocation = 0;  // StackCount + 1 when no driver holds it
    std::atomic<bool> Completed{false};
    void* DriverContext[4] = {};
    IoStackLocation* Stack = nullptr;  // StackCount entries behind the record
};

// nullptr when no memory.
Irp* IoAllocateIrp(int8_t stackSize);
void IoFreeIrp(Irp* irp);
// Makes the IRP ready for another use with the same stack size.
void IoReuseIrp(Irp* irp, NTSTATUS status);

IoStackLocation* IoGetCurrentIrpStackLocation(Irp* irp);
IoStackLocation* IoGetNextIrpStackLocation(Irp* irp);
// Steps to the next location (an IRP's owner uses its first location itself).
void IoSetNextIrpStackLocation(Irp* irp);
void IoSetCompletionRoutine(Irp* irp, CompletionRoutine routine, void* context, bool onSuccess,
                            bool onError, bool onCancel);
void IoMarkIrpPending(Irp* irp);

// Passes the IRP to the device (its next location becomes current).
NTSTATUS IoCallDriver(DeviceObject* device, Irp* irp);
// Runs the completion routines from the current location upwards; one
// answering STATUS_MORE_PROCESSING_REQUIRED keeps the IRP for its owner.
// Completing an IRP twice is a fault.
void IoCompleteRequest(Irp* irp);

// Sets the cancel routine and answers the previous one (atomically).
CancelRoutine IoSetCancelRoutine(Irp* irp, CancelRoutine routine);
// Marks the IRP cancelled and calls its cancel routine, if one is set, with
// the cancel spin lock held (the routine releases it). True when a routine
// was called.
bool IoCancelIrp(Irp* irp);
void IoAcquireCancelSpinLock(Irql* previous);
void IoReleaseCancelSpinLock(Irql previous);

}  // namespace kernel
