// The per-device record of the driver (the stream class's device
// extension), as far as the USB layer and the geometry helpers use it.
#pragma once

#include <atomic>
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

// One stored record of the camera-record area: a pointer into the copy and
// its length.
struct RecordRef {
    uint8_t* data = nullptr;
    uint32_t length = 0;
};

// A node of the deferred-free list (next, block).
struct DeferredBlock {
    DeferredBlock* next;
    void* block;
};

// A client's data block kept under a 16-byte key.
struct ClientBlob {
    ClientBlob* previous;
    ClientBlob* next;
    uint8_t key[16];
    uint32_t length;
    uint8_t data[1];
};

// A file object that a client request entered.
struct ClientNode {
    ClientNode* previous;
    ClientNode* next;
    void* fileObject;
};

constexpr uint32_t kPropertyCount = 81;

// The stream class's device extension, in the field order of the record
// the driver was written with (group fields of later parts as they land).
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
    std::atomic<bool> removed{false};  // read by transfer completions and work items
    bool highSpeed = false;
    bool offersCode0 = false;
    int32_t videoPipe = -1, stillPipe = -1, outPipe = -1, eventPipe = -1;
    int32_t videoAltSetting = 0, outAltSetting = 0;
    uint32_t eventBits = 0;
    usb::Urb* eventUrb = nullptr;
    kernel::Irp* eventIrp = nullptr;
    std::atomic<bool> eventPending{false};  // written by the event pipe's completion on the bus thread
    bool uninitialising = false;
    kernel::Event eventStopped{kernel::EventType::Notification, false};
    kernel::Mutex eventMutex;
    uint32_t enabledCameraEvents = 0;
    int32_t currentAltSetting = 0;
    // format and property tables
    void* pinInformation = nullptr;
    void* formatRanges[2] = {};
    void* currentRanges[2] = {};
    void* propertySets = nullptr;
    uint32_t propertySetCount = 0;
    void* eventSets = nullptr;
    uint32_t eventSetCount = 0;
    DeferredBlock* deferredFree = nullptr;
    // stream geometry
    uint32_t pixelFormat[2] = {};
    uint32_t tapConfiguration[2] = {};
    PinGeometry pins[2];
    VideoRates videoRates;
    int64_t chosenVideoInterval = 0;  // of the last video mode with a rate
    uint32_t stillEventCount = 0;
    std::atomic<uint32_t> enabledEvents{0};  // read by the event pipe's completion
    int32_t powerState = 1;
    uint32_t modelId = 0;
    uint32_t serialNumber = 0;
    uint8_t* lut8 = nullptr;
    uint32_t lut8Length = 0;
    kernel::Semaphore controlSemaphore{1, 1};
    kernel::Mutex deviceMutex;
    // Set when the last property request waiting for a stream's reads left.
    kernel::Event readWaitersGone{kernel::EventType::Notification, false};
    uint32_t cameraRevision = 0;
    // The camera needs its logic image and none was supplied for it: it
    // was sent nothing and can deliver no frame.
    bool logicWithheld = false;
    uint32_t triggerCaps = 0;
    uint32_t featureFlags = 0, featureFlags2 = 0;
    uint32_t binningCaps = 0;
    uint32_t bitDepth = 0;
    void* propertyTables[2] = {};
    uint8_t* recordArea = nullptr;
    uint32_t recordAreaLength = 0;
    RecordRef record1, record4;
    uint8_t* configDescriptor = nullptr;
    ClientBlob* blobList = nullptr;
    RecordRef record5, record7;
    uint32_t correctionFlags = 0;
    uint32_t lastStillControl = 0;
    uint32_t record8Value = 0;
    RecordRef record9;
    uint32_t videoFormatCaps = 0, tapConfigMask = 0;
    uint32_t register4128 = 0, register4132 = 0;
    struct Exposure {
        uint32_t value;
        uint32_t flags;
    } pinExposure[2] = {};
    bool timingInCamera = false;
    uint64_t propertyValues[kPropertyCount] = {};
    bool useRegistry = false;
    bool settingsSaved = false;
    bool settingsLoaded = false;
    uint32_t lutCaps = 0;
    uint64_t propertyDefaults[kPropertyCount] = {};
    std::atomic<int32_t> openCount{0};
    ClientNode* clients = nullptr;
    uint32_t oldModelProperties[8] = {};
    uint32_t cap760 = 0;
};

}  // namespace mqcam1
