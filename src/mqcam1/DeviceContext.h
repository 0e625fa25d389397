// The per-device record of the driver (the stream class's device
// extension), as far as the USB layer and the geometry helpers use it.
#pragma once

#include <cstdint>

#include "Dispatcher.h"
#include "Irp.h"
#include "Pool.h"
#include "StreamClass.h"
#include "Urb.h"

namespace mqcam1 {

using kernel::NTSTATUS;

constexpr uint32_t kPoolTag = kernel::PoolTag("mqc1");

// Event set of the camera's device events.
constexpr streamclass::GUID kCameraEventSet{
    0x79CD8C74, 0x3E2A, 0x47B2, {0x91, 0xA0, 0xB9, 0x00, 0xBD, 0x65, 0xB4, 0x2E}};

// Geometry of one pin (owned by the format code; kept here for the clamp).
struct PinGeometry {
    uint32_t binningX = 1, binningY = 1;  // low byte the factor, higher bits mode bits
    uint32_t savedBinningX = 1, savedBinningY = 1;
    int32_t startX = 0, startY = 0;
    int32_t savedStartX = 0, savedStartY = 0;
    uint32_t width = 0, height = 0;
};

struct VideoRates {
    uint32_t current = 0;
    uint32_t minimum = 0, maximum = 0;
    uint32_t* allowed = nullptr;  // pool block of `count` rates
    uint32_t count = 0;
};

struct DeviceContext {
    void* streams[2] = {};
    kernel::DeviceObject* lowerDevice = nullptr;
    kernel::DeviceObject* physicalDevice = nullptr;
    kernel::DeviceObject* classDevice = nullptr;
    usb::USBD_INTERFACE_INFORMATION** interfaceInfos = nullptr;
    int32_t alternateSettingCount = 0;
    usb::USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
    uint8_t* deviceDescriptor = nullptr;
    uint32_t streamCount = 0;
    bool initialised = false;
    bool removed = false;
    bool highSpeed = false;
    bool offersCode0 = false;
    int32_t videoPipe = -1, stillPipe = -1, outPipe = -1, eventPipe = -1;
    int32_t videoAltSetting = 0, outAltSetting = 0;
    uint32_t eventBits = 0;
    usb::Urb* eventUrb = nullptr;
    kernel::Irp* eventIrp = nullptr;
    bool eventPending = false;
    bool uninitialising = false;
    kernel::Event eventStopped{kernel::EventType::Notification, false};
    kernel::Mutex eventMutex;
    uint32_t enabledCameraEvents = 0;
    int32_t currentAltSetting = 0;
    PinGeometry pins[2];
    VideoRates videoRates;
    uint32_t stillEventCount = 0, enabledEvents = 0;
    int32_t powerState = 1;
    uint32_t modelId = 0;
    uint32_t serialNumber = 0;
    kernel::Semaphore controlSemaphore{1, 1};
    kernel::Mutex deviceMutex;
    uint32_t cameraRevision = 0;
};

}  // namespace mqcam1
