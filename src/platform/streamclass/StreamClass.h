// The stream class driver below the camera driver: the records it shares
// with a minidriver (64-bit layouts where the sizes count), adapter
// registration, the notifications, and Adapter, which plays the class
// driver for one device (arrival, requests, removal) and offers the client
// side the camera API uses (file objects, properties, pins, reads, events).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Dispatcher.h"
#include "Irp.h"

namespace streamclass {

using kernel::NTSTATUS;
using kernel::STATUS_NOT_FOUND;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    bool operator==(const GUID&) const = default;
};
static_assert(sizeof(GUID) == 16);

struct KSIDENTIFIER {
    GUID Set;
    uint32_t Id;
    uint32_t Flags;
};
using KSPROPERTY = KSIDENTIFIER;
using KSEVENT = KSIDENTIFIER;
static_assert(sizeof(KSPROPERTY) == 24);
constexpr uint32_t KSPROPERTY_TYPE_GET = 0x00000001;
constexpr uint32_t KSPROPERTY_TYPE_SET = 0x00000002;
constexpr uint32_t KSEVENT_TYPE_ENABLE = 0x00000001;

// The value description of a property item: its type and lists of
// members (ranges, default values).
struct KSPROPERTY_MEMBERSHEADER {
    uint32_t MembersFlags;
    uint32_t MembersSize;
    uint32_t MembersCount;
    uint32_t Flags;
};
struct KSPROPERTY_MEMBERSLIST {
    KSPROPERTY_MEMBERSHEADER MembersHeader;
    const void* Members;
};
struct KSPROPERTY_STEPPING_LONG {
    uint32_t SteppingDelta;
    uint32_t Reserved;
    int32_t SignedMinimum;
    int32_t SignedMaximum;
};
struct KSPROPERTY_VALUES {
    KSIDENTIFIER PropTypeSet;
    uint32_t MembersListCount;
    const KSPROPERTY_MEMBERSLIST* MembersList;
};
constexpr uint32_t KSPROPERTY_MEMBER_RANGES = 0x00000001;
constexpr uint32_t KSPROPERTY_MEMBER_STEPPEDRANGES = 0x00000002;
constexpr uint32_t KSPROPERTY_MEMBER_VALUES = 0x00000003;
constexpr uint32_t KSPROPERTY_MEMBER_FLAG_DEFAULT = 0x00000001;
constexpr uint32_t VT_I4 = 3;
constexpr GUID KSPROPTYPESETID_General{0x97E99BA0, 0xBDEA, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

struct KSPROPERTY_ITEM {
    uint32_t PropertyId;
    bool GetSupported;
    uint32_t MinProperty;
    uint32_t MinData;
    bool SetSupported;
    const KSPROPERTY_VALUES* Values = nullptr;
    uint32_t SerializedSize = 0;
};

struct KSPROPERTY_SET {
    const GUID* Set;
    uint32_t PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
};

struct KSEVENT_ITEM {
    uint32_t EventId;
    uint32_t DataInput;
    uint32_t ExtraEntryData;
};

struct KSEVENT_SET {
    const GUID* Set;
    uint32_t EventsCount;
    const KSEVENT_ITEM* EventItem;
};

struct KSDATAFORMAT {
    uint32_t FormatSize;
    uint32_t Flags;
    uint32_t SampleSize;
    uint32_t Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
static_assert(sizeof(KSDATAFORMAT) == 64);

struct KSTIME {
    int64_t Time;
    uint32_t Numerator;
    uint32_t Denominator;
};

struct KSSTREAM_HEADER {
    uint32_t Size;
    uint32_t TypeSpecificFlags;
    KSTIME PresentationTime;
    int64_t Duration;
    uint32_t FrameExtent;
    uint32_t DataUsed;
    void* Data;
    uint32_t OptionsFlags;
    uint32_t Reserved;
};
static_assert(sizeof(KSSTREAM_HEADER) == 56);

struct RECT32 {
    int32_t left, top, right, bottom;
};

struct KS_FRAME_INFO {
    uint32_t ExtendedHeaderSize;
    uint32_t dwFrameFlags;
    int64_t PictureNumber;
    int64_t DropCount;
    void* hDirectDraw;
    void* hSurfaceHandle;
    RECT32 DirectDrawRect;
    uint32_t Reserved1;
    uint32_t Reserved2;
    uint32_t Reserved3;
    uint32_t Reserved4;
};
static_assert(sizeof(KS_FRAME_INFO) == 72);

enum KSSTATE : int32_t { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };

struct HW_STREAM_REQUEST_BLOCK;
struct HW_EVENT_DESCRIPTOR;
using SrbRoutine = void (*)(HW_STREAM_REQUEST_BLOCK* srb);
using EventRoutine = NTSTATUS (*)(HW_EVENT_DESCRIPTOR* descriptor);

struct HW_STREAM_HEADER {
    uint32_t NumberOfStreams;
    uint32_t SizeOfHwStreamInformation;
    uint32_t NumDevPropArrayEntries;
    const KSPROPERTY_SET* DevicePropertiesArray;
    uint32_t NumDevEventArrayEntries;
    const KSEVENT_SET* DeviceEventsArray;
    const void* Topology;
    EventRoutine DeviceEventRoutine;
    uint32_t NumDevMethodArrayEntries;
    const void* DeviceMethodsArray;
};
static_assert(sizeof(HW_STREAM_HEADER) == 72);

struct HW_STREAM_INFORMATION {
    uint32_t NumberOfPossibleInstances;
    uint32_t DataFlow;
    bool DataAccessible;
    uint32_t NumberOfFormatArrayEntries;
    KSDATAFORMAT** StreamFormatsArray;
    void* ClassReserved[4];
    uint32_t NumStreamPropArrayEntries;
    const KSPROPERTY_SET* StreamPropertiesArray;
    uint32_t NumStreamEventArrayEntries;
    const KSEVENT_SET* StreamEventsArray;
    const GUID* Category;
    const GUID* Name;
    uint32_t MediumsCount;
    const void* Mediums;
    bool BridgeStream;
    uint32_t Reserved[2];
};
static_assert(sizeof(HW_STREAM_INFORMATION) == 136);

struct HW_STREAM_DESCRIPTOR {
    HW_STREAM_HEADER StreamHeader;
    HW_STREAM_INFORMATION StreamInfo[1];
};
constexpr uint32_t StreamDescriptorSize(uint32_t streams) {
    return sizeof(HW_STREAM_HEADER) + sizeof(HW_STREAM_INFORMATION) * streams;
}

struct PORT_CONFIGURATION_INFORMATION {
    uint32_t SizeOfThisPacket;
    void* HwDeviceExtension;
    kernel::DeviceObject* ClassDeviceObject;
    kernel::DeviceObject* PhysicalDeviceObject;
    kernel::DeviceObject* RealPhysicalDeviceObject;
    uint32_t StreamDescriptorSize;
};

struct HW_STREAM_OBJECT {
    uint32_t SizeOfThisPacket;
    uint32_t StreamNumber;
    void* HwStreamExtension;
    SrbRoutine ReceiveDataPacket;
    SrbRoutine ReceiveControlPacket;
    bool Dma;
    bool Pio;
    void* HwDeviceExtension;
    EventRoutine HwEventRoutine;
};

struct STREAM_PROPERTY_DESCRIPTOR {
    KSPROPERTY* Property;
    uint32_t PropertySetID;  // index into the published sets
    void* PropertyInfo;
    uint32_t PropertyInputSize;
    uint32_t PropertyOutputSize;
};

struct KSEVENT_ENTRY {
    const KSEVENT_SET* EventSet;
    const KSEVENT_ITEM* EventItem;
    uint32_t Flags;
};

struct HW_EVENT_DESCRIPTOR {
    bool Enable;
    KSEVENT_ENTRY* EventEntry;
    void* EventData;
    HW_STREAM_OBJECT* StreamObject;  // null for device events
    void* DeviceExtension;
    uint32_t EnableEventSetIndex;
};

struct STREAM_DATA_INTERSECT_INFO {
    uint32_t StreamNumber;
    const void* DataRange;
    void* DataFormatBuffer;
    uint32_t SizeOfDataFormatBuffer;
};

enum SrbCommand : uint32_t {
    SRB_READ_DATA = 0x01,
    SRB_WRITE_DATA = 0x02,
    SRB_GET_STREAM_STATE = 0x03,
    SRB_SET_STREAM_STATE = 0x04,
    SRB_SET_STREAM_PROPERTY = 0x05,
    SRB_GET_STREAM_PROPERTY = 0x06,
    SRB_OPEN_MASTER_CLOCK = 0x07,
    SRB_INDICATE_MASTER_CLOCK = 0x08,
    SRB_GET_STREAM_INFO = 0x100,
    SRB_OPEN_STREAM = 0x101,
    SRB_CLOSE_STREAM = 0x102,
    SRB_GET_DEVICE_PROPERTY = 0x105,
    SRB_SET_DEVICE_PROPERTY = 0x106,
    SRB_INITIALIZE_DEVICE = 0x107,
    SRB_CHANGE_POWER_STATE = 0x108,
    SRB_UNINITIALIZE_DEVICE = 0x109,
    SRB_UNKNOWN_DEVICE_COMMAND = 0x10A,
    SRB_PAGING_OUT_DRIVER = 0x10B,
    SRB_GET_DATA_INTERSECTION = 0x10C,
    SRB_INITIALIZATION_COMPLETE = 0x10D,
    SRB_SURPRISE_REMOVAL = 0x10E,
};

struct HW_STREAM_REQUEST_BLOCK {
    uint32_t SizeOfThisPacket;
    uint32_t Command;
    NTSTATUS Status;
    HW_STREAM_OBJECT* StreamObject;
    void* HwDeviceExtension;
    union {
        KSSTREAM_HEADER* DataBufferArray;
        HW_STREAM_DESCRIPTOR* StreamBuffer;
        KSSTATE StreamState;
        STREAM_PROPERTY_DESCRIPTOR* PropertyInfo;
        KSDATAFORMAT* OpenFormat;
        PORT_CONFIGURATION_INFORMATION* ConfigInfo;
        void* MasterClockHandle;
        int32_t DeviceState;
        STREAM_DATA_INTERSECT_INFO* IntersectInfo;
    } CommandData;
    uint32_t NumberOfBuffers;
    uint32_t TimeoutCounter;
    uint32_t TimeoutOriginal;
    uint32_t ActualBytesTransferred;
    void* FileObject;
    kernel::Irp* Irp;
    // The class driver's own: where the completion is reported.
    kernel::Event* ClassDone;
};

struct DriverObject;
using DispatchRoutine = NTSTATUS (*)(kernel::DeviceObject* device, kernel::Irp* irp);

struct HW_INITIALIZATION_DATA {
    uint32_t HwInitializationDataSize;
    void* HwInterrupt;
    SrbRoutine HwReceivePacket;
    SrbRoutine HwCancelPacket;
    SrbRoutine HwRequestTimeoutHandler;
    uint32_t DeviceExtensionSize;
    uint32_t PerRequestExtensionSize;
    uint32_t PerStreamExtensionSize;
    uint32_t FilterInstanceExtensionSize;
    bool BusMasterDMA;
    bool Dma24BitAddresses;
    uint32_t BufferAlignment;
    bool TurnOffSynchronization;
    uint32_t DmaBufferSize;
    uint32_t NumNameExtensions;
    const void* NameExtensionArray;
};

struct DriverObject {
    DispatchRoutine MajorFunction[kernel::IRP_MJ_PNP + 1] = {};
    void (*DriverUnload)(DriverObject* driver) = nullptr;
    // The registration the class driver keeps.
    HW_INITIALIZATION_DATA Registration{};
    bool Registered = false;
};

// Registers the minidriver: keeps its data and installs the class driver's
// create, close and unload routines in the driver object.
NTSTATUS StreamClassRegisterAdapter(DriverObject* driver, const char* registryPath,
                                    const HW_INITIALIZATION_DATA* data);

// StreamClassDeviceNotification(DeviceRequestComplete, extension, srb).
void DeviceRequestComplete(void* deviceExtension, HW_STREAM_REQUEST_BLOCK* srb);
// StreamClassDeviceNotification(SignalMultipleDeviceEvents, ...).
void SignalMultipleDeviceEvents(void* deviceExtension, const GUID& eventSet, uint32_t eventId);
// StreamClassStreamNotification(StreamRequestComplete, stream, srb).
void StreamRequestComplete(HW_STREAM_OBJECT* stream, HW_STREAM_REQUEST_BLOCK* srb);
// The master clock's time (100 ns units).
int64_t StreamClassQueryMasterClockSync(void* clockHandle);

using DeviceEventSink = std::function<void(void* deviceExtension, const GUID& eventSet, uint32_t eventId)>;
// Every device event also goes here (tests watch the events a device raises).
void SetDeviceEventSink(DeviceEventSink sink);

// One device served by a registered minidriver.
class Adapter {
   public:
    // Arrival: the class device object and the device extension are made and
    // SRB_INITIALIZE_DEVICE, SRB_GET_STREAM_INFO and
    // SRB_INITIALIZATION_COMPLETE sent. Null with the status on failure.
    static std::unique_ptr<Adapter> Arrive(DriverObject* driver, kernel::DeviceObject* lower,
                                           kernel::DeviceObject* physical, NTSTATUS* status);
    ~Adapter();

    void* Extension() const { return extension_; }
    kernel::DeviceObject* ClassDevice() { return &classDevice_; }
    const HW_STREAM_DESCRIPTOR* Descriptor() const {
        return reinterpret_cast<const HW_STREAM_DESCRIPTOR*>(descriptor_.data());
    }
    bool Uninitialised() const { return uninitialised_; }
    int OpenHandles() const { return handles_; }

    // A device SRB, sent at PASSIVE_LEVEL and awaited.
    NTSTATUS SendDeviceSrb(HW_STREAM_REQUEST_BLOCK& srb);
    NTSTATUS ChangePowerState(int32_t state);

    // The device left the bus: SRB_SURPRISE_REMOVAL now, and
    // SRB_UNINITIALIZE_DEVICE once no handle is open.
    void SurpriseRemoval();

    // --- the client side ---
    struct FileObject {
        int id;
    };
    // Opens a handle through the driver's create entry.
    NTSTATUS Open(FileObject** handle);
    NTSTATUS Close(FileObject* handle);

    // A device property request, checked against the published sets first.
    NTSTATUS DeviceProperty(FileObject* handle, KSPROPERTY property, void* data, uint32_t dataSize,
                            uint32_t* returned);
    // The same with a property longer than KSPROPERTY (its fields follow
    // the KSPROPERTY at its start); `propertySize` bytes are passed.
    NTSTATUS DeviceProperty(FileObject* handle, const void* property, uint32_t propertySize, void* data,
                            uint32_t dataSize, uint32_t* returned);

    class Pin;
    NTSTATUS OpenPin(FileObject* handle, uint32_t streamNumber, const KSDATAFORMAT* format, Pin** pin);
    NTSTATUS ClosePin(Pin* pin);

    // Device events: the kernel event is set each time the device raises it.
    NTSTATUS EnableDeviceEvent(const GUID& set, uint32_t id, kernel::Event* signal);
    NTSTATUS DisableDeviceEvent(const GUID& set, uint32_t id);

   private:
    friend void DeviceRequestComplete(void*, HW_STREAM_REQUEST_BLOCK*);
    friend void SignalMultipleDeviceEvents(void*, const GUID&, uint32_t);
    friend void StreamRequestComplete(HW_STREAM_OBJECT*, HW_STREAM_REQUEST_BLOCK*);
    friend NTSTATUS ClassCreate(kernel::DeviceObject*, kernel::Irp*);
    friend NTSTATUS ClassClose(kernel::DeviceObject*, kernel::Irp*);

    struct ClassDeviceObject : kernel::DeviceObject {
        Adapter* adapter = nullptr;
        NTSTATUS Dispatch(kernel::Irp*) override { return kernel::STATUS_INVALID_DEVICE_REQUEST; }
    };
    struct EnabledEvent {
        GUID set;
        uint32_t id;
        kernel::Event* signal;
        KSEVENT_ENTRY entry;
    };

    Adapter(DriverObject* driver);
    NTSTATUS SendFileIrp(uint8_t major, FileObject* handle);
    void Uninitialise();

    DriverObject* driver_;
    ClassDeviceObject classDevice_;
    void* extension_ = nullptr;
    std::vector<uint8_t> descriptor_;
    std::mutex lock_;
    int handles_ = 0;
    int nextFile_ = 1;
    bool removed_ = false;
    bool uninitialised_ = false;
    std::vector<EnabledEvent> events_;
    std::vector<std::unique_ptr<Pin>> pins_;
};

class Adapter::Pin {
   public:
    HW_STREAM_OBJECT* Stream() { return &stream_; }
    // A stream SRB through the pin's control entry.
    NTSTATUS SetState(KSSTATE state);
    NTSTATUS GetState(KSSTATE* state);
    // Tells the pin which clock is the master (null: none); the pin reads it
    // with StreamClassQueryMasterClockSync.
    NTSTATUS IndicateMasterClock(void* clockHandle);
    // A get request of a stream property; `returned` receives the bytes
    // the pin answered.
    NTSTATUS GetProperty(KSPROPERTY property, void* data, uint32_t dataSize, uint32_t* returned);
    // Queues a read of one frame into `buffer`; the read completes later.
    struct Read {
        HW_STREAM_REQUEST_BLOCK srb{};
        kernel::Event done;
        struct {
            KSSTREAM_HEADER header;
            KS_FRAME_INFO info;
        } headers{};
    };
    std::unique_ptr<Read> QueueRead(void* buffer, uint32_t bytes);
    // Waits for the read; its status, with DataUsed in the header.
    NTSTATUS Await(Read& read, kernel::Timeout timeout);
    void Cancel(Read& read);

   private:
    friend class Adapter;
    NTSTATUS SendControl(HW_STREAM_REQUEST_BLOCK& srb);
    Adapter* adapter_ = nullptr;
    HW_STREAM_OBJECT stream_{};
    void* extension_ = nullptr;
    FileObject* file_ = nullptr;
};

}  // namespace streamclass
