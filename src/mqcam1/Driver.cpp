/*
 * Ties the camera to the stream class driver. DriverEntry registers the packet handlers, then puts
 * its own create, close and unload routines in front of those the class driver installed. Device
 * packets arrive in ReceiveDevicePacket, which runs them under the device's mutex, except for
 * initialisation, and completes them. A global list maps class devices to contexts, so that the
 * create and close hooks, which get only a device object, can find theirs; the first open loads
 * the settings and the last close saves them.
 */
#include "mqcam1/Driver.h"

#include "mqcam1/Events.h"
#include "mqcam1/Firmware.h"
#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/Identity.h"
#include "mqcam1/stream/Modes.h"
#include "mqcam1/stream/Negotiation.h"
#include "Pool.h"
#include "mqcam1/stream/Properties.h"
#include "mqcam1/Settings.h"
#include "mqcam1/stream/Streams.h"
#include "mqcam1/Timing.h"
#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;
using namespace streamclass;

namespace {

// Links a class device to its context. A node is added once initialisation succeeds and removed
// during uninitialisation.
struct DeviceNode {
    kernel::DeviceObject* classDevice;
    DeviceContext* context;
    DeviceNode* next;
};

// Guards gDevices. It exists from DriverEntry until DriverUnloadHook, and FindDeviceContext treats
// a null pointer as no devices.
Mutex* gGlobalMutex = nullptr;
DeviceNode* gDevices = nullptr;
// The class driver's own routines, which the hooks must still call; each may be null.
DispatchRoutine gSavedCreate = nullptr;
DispatchRoutine gSavedClose = nullptr;
void (*gSavedUnload)(DriverObject*) = nullptr;

constexpr uint16_t kRegisterCap760 = 760;
constexpr uint32_t kCap760HoldsState = 0x100;
constexpr int32_t kD0 = 1, kD3 = 4;

// The file object of a create or close request.
void* FileObjectOf(Irp* irp) {
    IoStackLocation* here = IoGetCurrentIrpStackLocation(irp);
    return here ? here->Argument1 : nullptr;
}

void AddDevice(DeviceContext* context) {
    // Allocated before the mutex is taken, which keeps the time it is held short.
    auto* node = static_cast<DeviceNode*>(AllocatePool(PoolType::NonPaged, sizeof(DeviceNode), kPoolTag));
    Wait(*gGlobalMutex, kInfinite);
    if (node) {
        // Without a node the device simply stays out of the list.
        *node = DeviceNode{context->classDevice, context, gDevices};
        gDevices = node;
    }
    gGlobalMutex->Release();
}

void RemoveDevice(DeviceContext* context) {
    DeviceNode* found = nullptr;
    Wait(*gGlobalMutex, kInfinite);
    // Walks the links rather than the nodes, so removing the first node needs no special case.
    for (DeviceNode** at = &gDevices; *at; at = &(*at)->next) {
        if ((*at)->context == context) {
            found = *at;
            *at = found->next;
            break;
        }
    }
    gGlobalMutex->Release();
    if (found) FreePool(found);
}

NTSTATUS ChangePowerState(DeviceContext* context, int32_t state) {
    // Comes before the range check, so repeating the current state does nothing and succeeds.
    if (state == context->powerState) return STATUS_SUCCESS;
    if (state < kD0 || state > kD3) return STATUS_INVALID_PARAMETER;
    if (state == kD0 && context->powerState == kD3) {
        // Only a camera that was off needs its logic again; failures here
        // leave the power change standing.
        if (NT_SUCCESS(UploadFirmware(context))) {
            uint32_t revision = 0;
            // The revision is read only if none is known yet, and only after the upload has
            // succeeded.
            if (context->cameraRevision == 0 && NT_SUCCESS(ReadRegister(context, 12, &revision)))
                context->cameraRevision = revision;
            // The old model's properties are reset only once the sensor table has loaded, which in
            // turn needs a known revision.
            if (context->cameraRevision != 0 && NT_SUCCESS(LoadSensorTable(context))) ResetOldModelProperties(context);
        }
    }
    context->powerState = state;
    return STATUS_SUCCESS;
}

// A camera without video ranges still takes the stored geometry, checked
// against its largest window and its step (registers 0x1000 and 0x1004).
void InstallStoredStreamSettings(DeviceContext* context) {
    if (context->streamCount == 0) return;
    uint32_t largest = 0, smallest = 0;
    if (!NT_SUCCESS(ReadRegister(context, 0x1000, &largest)) || !NT_SUCCESS(ReadRegister(context, 0x1004, &smallest)))
        return;
    // Each register packs two 16-bit values, the first in the low half: 0x04000500 gives 1280 and
    // 1024. A step of 0 is raised to 1.
    ApplyStreamSettings(context, largest & 0xFFFF, largest >> 16, std::max(1u, smallest & 0xFFFF),
                        std::max(1u, smallest >> 16));
}

void SurpriseRemoval(DeviceContext* context) {
    // Set before anything is stopped, so completions and work items that run meanwhile already see
    // the device as gone.
    context->removed = true;
    StopEventPipe(context);
    StopAllStreams(context);
    // The removal event goes out only if some event is enabled, and after the streams have
    // stopped.
    if (context->enabledEvents) SignalMultipleDeviceEvents(context, kCameraEventSet, kEventRemoval);
    SaveSettingsOnce(context);
}

}  // namespace

NTSTATUS DriverEntry(DriverObject* driver, const char* registryPath) {
    gDriverUseRegistry = ReadDriverUseRegistry();
    HW_INITIALIZATION_DATA init{};
    init.HwInitializationDataSize = sizeof(HW_INITIALIZATION_DATA);
    init.HwReceivePacket = &ReceiveDevicePacket;
    init.HwCancelPacket = &CancelPacket;
    init.HwRequestTimeoutHandler = &RequestTimeout;
    init.DeviceExtensionSize = sizeof(DeviceContext);
    init.PerRequestExtensionSize = 0;
    init.PerStreamExtensionSize = sizeof(StreamContext);
    init.FilterInstanceExtensionSize = 0;
    init.BufferAlignment = 3;
    // The class driver then no longer serialises calls into this driver, which is why deviceMutex
    // is taken for device requests.
    init.TurnOffSynchronization = true;
    // Must exist before registration, since a device initialised afterwards goes through
    // AddDevice, which waits on it.
    gGlobalMutex = NewPoolObject<Mutex>(PoolType::NonPaged, kPoolTag);
    if (!gGlobalMutex) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = StreamClassRegisterAdapter(driver, registryPath, &init);
    // Read only after registration, because that call fills in the driver object's routines; saved
    // earlier, they would not be the class driver's.
    gSavedCreate = driver->MajorFunction[IRP_MJ_CREATE];
    gSavedClose = driver->MajorFunction[IRP_MJ_CLOSE];
    gSavedUnload = driver->DriverUnload;
    driver->MajorFunction[IRP_MJ_CREATE] = &CreateHook;
    driver->MajorFunction[IRP_MJ_CLOSE] = &CloseHook;
    driver->DriverUnload = &DriverUnloadHook;
    return status;
}

void DriverUnloadHook(DriverObject* driver) {
    // The class driver's unload runs first, while the mutex still exists for lookups made during
    // it.
    if (gSavedUnload) gSavedUnload(driver);
    DeletePoolObject(gGlobalMutex);
    gGlobalMutex = nullptr;
}

// Returns null for a device that is not listed, and the create and close hooks then just pass the
// request through.
DeviceContext* FindDeviceContext(kernel::DeviceObject* classDevice) {
    if (!gGlobalMutex) return nullptr;
    DeviceContext* found = nullptr;
    Wait(*gGlobalMutex, kInfinite);
    for (DeviceNode* n = gDevices; n; n = n->next)
        if (n->classDevice == classDevice) {
            found = n->context;
            break;
        }
    gGlobalMutex->Release();
    return found;
}

NTSTATUS CreateHook(kernel::DeviceObject* device, Irp* irp) {
    // The class driver opens first; a refused open returns here and is never counted.
    NTSTATUS status = gSavedCreate ? gSavedCreate(device, irp) : STATUS_SUCCESS;
    if (!NT_SUCCESS(status)) return status;
    DeviceContext* context = FindDeviceContext(device);
    if (!context) return status;
    // The first open's load runs under the device mutex: device requests
    // may arrive on other handles meanwhile.
    Wait(context->deviceMutex, kInfinite);
    if (!context->settingsLoaded) {
        uint32_t cap = 0;
        // The state is restored only if bit 0x100 was set in the stored cap760 and a fresh read
        // shows it cleared. A failed read restores nothing.
        if ((context->cap760 & kCap760HoldsState) && NT_SUCCESS(ReadRegister(context, kRegisterCap760, &cap)) &&
            !(cap & kCap760HoldsState))
            RestoreCameraState(context);  // the camera lost its state since configuration
        LoadUseRegistry(context);
        LoadDeviceProperties(context);
        // Failures leave the camera's own mode in place.
        UpdateVideoRate(context);
        // With video ranges the default formats are applied; without any, the stored geometry is
        // checked against the camera's registers instead.
        RangeList* video = PinRanges(context, 0);
        if (video && video->count) ApplyDefaultFormats(context);
        else InstallStoredStreamSettings(context);
        // Set whatever the steps above returned, so later opens do not load again.
        context->settingsLoaded = true;
    }
    // fetch_add returns the count before the addition, so only an open that takes it from 0 to 1
    // clears settingsSaved, and only with registry use on and the device still present.
    if (context->openCount.fetch_add(1) == 0 && context->useRegistry && !context->removed)
        context->settingsSaved = false;
    context->deviceMutex.Release();
    return status;
}

NTSTATUS CloseHook(kernel::DeviceObject* device, Irp* irp) {
    DeviceContext* context = FindDeviceContext(device);
    if (context) {
        void* file = FileObjectOf(irp);
        // If the wait fails, the client list is left alone but the open is still uncounted, which
        // keeps openCount in step with CreateHook.
        if (Wait(context->deviceMutex, kInfinite) == STATUS_SUCCESS) {
            for (ClientNode* n = context->clients; n; n = n->next) {
                // Only a handle that went through AddClient has a node; for others the loop ends
                // without a match.
                if (n->fileObject != file) continue;
                if (n->previous) n->previous->next = n->next;
                else context->clients = n->next;
                if (n->next) n->next->previous = n->previous;
                FreePool(n);
                break;
            }
            // The old value 1 means this was the last open handle, so the settings are saved while
            // the mutex is still held.
            if (context->openCount.fetch_sub(1) == 1) SaveSettingsOnce(context);
            context->deviceMutex.Release();
        } else {
            context->openCount.fetch_sub(1);
        }
    }
    return gSavedClose ? gSavedClose(device, irp) : STATUS_SUCCESS;
}

// Puts the node at the head of the list, where CloseHook finds and frees it. It does not look for
// an existing node, and CloseHook removes one match, so a file object should be added once.
NTSTATUS AddClient(DeviceContext* context, void* fileObject) {
    auto* node = static_cast<ClientNode*>(AllocatePool(PoolType::NonPaged, sizeof(ClientNode), kPoolTag));
    if (!node) return STATUS_INSUFFICIENT_RESOURCES;
    *node = ClientNode{nullptr, context->clients, fileObject};
    if (context->clients) context->clients->previous = node;
    context->clients = node;
    return STATUS_SUCCESS;
}

void ReceiveDevicePacket(HW_STREAM_REQUEST_BLOCK* srb) {
    auto* context = static_cast<DeviceContext*>(srb->HwDeviceExtension);
    NTSTATUS status;
    // Handled without the device mutex. The device is listed only on success, and before the
    // request completes, so an open that follows can find it.
    if (srb->Command == SRB_INITIALIZE_DEVICE) {
        status = InitializeDevice(context, srb);
        if (NT_SUCCESS(status)) AddDevice(context);
        srb->Status = status;
        DeviceRequestComplete(context, srb);
        return;
    }
    NTSTATUS wait = Wait(context->deviceMutex, kInfinite);
    // The status is compared with STATUS_SUCCESS itself because other wait results can also count
    // as success to NT_SUCCESS without the mutex being owned.
    if (wait != STATUS_SUCCESS) {
        srb->Status = wait;
        DeviceRequestComplete(context, srb);
        return;
    }
    switch (srb->Command) {
        case SRB_GET_STREAM_INFO: status = GetStreamInfo(context, srb); break;
        case SRB_GET_DATA_INTERSECTION: status = GetDataIntersection(context, srb); break;
        case SRB_GET_DEVICE_PROPERTY: status = GetDeviceProperty(context, srb); break;
        case SRB_SET_DEVICE_PROPERTY: status = SetDeviceProperty(context, srb); break;
        case SRB_OPEN_STREAM: status = OpenStream(context, srb); break;
        case SRB_CLOSE_STREAM: status = CloseStream(context, srb); break;
        case SRB_CHANGE_POWER_STATE: status = ChangePowerState(context, srb->CommandData.DeviceState); break;
        // Order matters: streams stop first, then the device leaves the list so that new lookups
        // miss it, and only then is the context torn down.
        case SRB_UNINITIALIZE_DEVICE:
            StopAllStreams(context);
            RemoveDevice(context);
            status = UninitializeDevice(context);
            break;
        case SRB_PAGING_OUT_DRIVER:
            // Skipped when no event request exists, as there is then nothing to stop.
            if (context->eventUrb) StopEventPipe(context);
            status = STATUS_SUCCESS;
            break;
        case SRB_INITIALIZATION_COMPLETE: status = STATUS_SUCCESS; break;
        case SRB_SURPRISE_REMOVAL:
            SurpriseRemoval(context);
            status = STATUS_SUCCESS;
            break;
        default: status = STATUS_NOT_IMPLEMENTED; break;
    }
    // Released before completion, so the mutex is not held while the class driver reacts to the
    // finished request.
    context->deviceMutex.Release();
    srb->Status = status;
    DeviceRequestComplete(context, srb);
}

void CancelPacket(HW_STREAM_REQUEST_BLOCK* srb) {
    // Only stream reads can be cancelled here; other requests run to their end. A read whose
    // stream is no longer open is ignored.
    if (srb->Command != SRB_READ_DATA || !srb->StreamObject) return;
    auto* context = static_cast<DeviceContext*>(srb->HwDeviceExtension);
    if (StreamContext* stream = PinStream(context, srb->StreamObject->StreamNumber)) CancelRead(stream, srb);
}

// Takes no action, so an overdue request stays pending until it completes or is cancelled.
void RequestTimeout(HW_STREAM_REQUEST_BLOCK*) {}

}  // namespace mqcam1
