// The driver's entry, its driver-wide state, the hooks on the create, close
// and unload entries, and the device request dispatcher.
#pragma once

#include "mqcam1/DeviceContext.h"
#include "StreamClass.h"

namespace mqcam1 {

NTSTATUS DriverEntry(streamclass::DriverObject* driver, const char* registryPath);

void ReceiveDevicePacket(streamclass::HW_STREAM_REQUEST_BLOCK* srb);
void CancelPacket(streamclass::HW_STREAM_REQUEST_BLOCK* srb);
void RequestTimeout(streamclass::HW_STREAM_REQUEST_BLOCK* srb);

NTSTATUS CreateHook(kernel::DeviceObject* device, kernel::Irp* irp);
NTSTATUS CloseHook(kernel::DeviceObject* device, kernel::Irp* irp);
void DriverUnloadHook(streamclass::DriverObject* driver);

DeviceContext* FindDeviceContext(kernel::DeviceObject* classDevice);

// Enters a client's file object on the device (client requests do).
NTSTATUS AddClient(DeviceContext* context, void* fileObject);

}  // namespace mqcam1
