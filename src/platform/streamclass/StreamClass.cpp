/*
 * Connects a minidriver's callback table to a client that opens handles, reads properties, runs
 * pins and receives events. StreamClassRegisterAdapter must come first, then Adapter::Arrive sends
 * the start-up requests and keeps the stream tables that later property, pin and event calls
 * search. A request is a block handed to a minidriver callback, and its issuer sleeps on an event
 * until DeviceRequestComplete or StreamRequestComplete sets it; reads split this into QueueRead
 * and Await. Open handles and removal share one lock per adapter, so that the device is
 * uninitialised once, after removal and the last close, or at destruction.
 */
#include "StreamClass.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Pool.h"

namespace streamclass {
using namespace kernel;

namespace {
constexpr uint32_t kTag = PoolTag("StCl");

// Guards both maps and gSink. No path holds it together with an adapter's lock_, so the two locks
// have no order to respect; keep it that way.
std::mutex gRegistryLock;
// Both maps hold plain pointers that own nothing: Arrive adds the entries and ~Adapter erases
// them.
std::map<void*, Adapter*> gAdapters;  // by device extension
std::map<kernel::DeviceObject*, Adapter*> gByDevice;
DeviceEventSink gSink;

Adapter* FindByExtension(void* extension) {
    std::lock_guard<std::mutex> lk(gRegistryLock);
    auto it = gAdapters.find(extension);
    return it == gAdapters.end() ? nullptr : it->second;
}

Adapter* FindByDevice(kernel::DeviceObject* device) {
    std::lock_guard<std::mutex> lk(gRegistryLock);
    auto it = gByDevice.find(device);
    return it == gByDevice.end() ? nullptr : it->second;
}

void ClassUnload(DriverObject*) {}

}  // namespace

// Counts a handle, or refuses it once the device is removed. The test and the increment share
// lock_ with SurpriseRemoval, so a handle is either seen by the removal or turned away.
NTSTATUS ClassCreate(kernel::DeviceObject* device, Irp* irp) {
    Adapter* adapter = FindByDevice(device);
    NTSTATUS status = STATUS_SUCCESS;
    if (!adapter) {
        status = STATUS_INVALID_DEVICE_REQUEST;
    } else {
        std::lock_guard<std::mutex> lk(adapter->lock_);
        if (adapter->removed_) status = STATUS_DEVICE_REMOVED;
        else ++adapter->handles_;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp);
    // The status comes from the local because an IRP must not be read after IoCompleteRequest.
    return status;
}

// Completes with success even for an unknown device, since a close has no useful way to fail. With
// two handles open at removal, the first close leaves 1 and does nothing more; the second leaves 0
// with removed_ set and uninitialises the device.
NTSTATUS ClassClose(kernel::DeviceObject* device, Irp* irp) {
    Adapter* adapter = FindByDevice(device);
    bool last = false;
    if (adapter) {
        std::lock_guard<std::mutex> lk(adapter->lock_);
        --adapter->handles_;
        last = adapter->handles_ == 0 && adapter->removed_;
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp);
    // Runs after lock_ is released, because the request blocks and the minidriver may raise an
    // event that takes lock_.
    if (last) adapter->Uninitialise();
    return STATUS_SUCCESS;
}

NTSTATUS StreamClassRegisterAdapter(DriverObject* driver, const char*, const HW_INITIALIZATION_DATA* data) {
    // The exact size match rejects a minidriver built with another layout of the structure.
    // HwReceivePacket is required because SendDeviceSrb calls it without a check.
    if (!driver || !data || data->HwInitializationDataSize != sizeof(HW_INITIALIZATION_DATA) ||
        !data->HwReceivePacket)
        return STATUS_INVALID_PARAMETER;
    // Kept by value, so the caller's structure need not outlive this call.
    driver->Registration = *data;
    driver->Registered = true;
    driver->MajorFunction[IRP_MJ_CREATE] = &ClassCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = &ClassClose;
    driver->DriverUnload = &ClassUnload;
    return STATUS_SUCCESS;
}

// Wakes the thread blocked in SendDeviceSrb. The minidriver must store its result in srb->Status
// first, because the waiter reads it as soon as it wakes.
void DeviceRequestComplete(void*, HW_STREAM_REQUEST_BLOCK* srb) {
    if (srb && srb->ClassDone) srb->ClassDone->Set();
}

// Finishes both control requests, where SendControl waits, and data reads, where the event belongs
// to the Read and Await waits.
void StreamRequestComplete(HW_STREAM_OBJECT*, HW_STREAM_REQUEST_BLOCK* srb) {
    if (srb && srb->ClassDone) srb->ClassDone->Set();
}

void SignalMultipleDeviceEvents(void* deviceExtension, const GUID& eventSet, uint32_t eventId) {
    if (Adapter* adapter = FindByExtension(deviceExtension)) {
        // Signals are gathered under lock_ and set after it is released. An event enabled twice
        // has two entries here, so both of its signals are set.
        std::vector<Event*> signals;
        {
            std::lock_guard<std::mutex> lk(adapter->lock_);
            for (auto& e : adapter->events_)
                if (e.set == eventSet && e.id == eventId) signals.push_back(e.signal);
        }
        for (Event* s : signals) s->Set();
    }
    // The sink sees every event (tests and tracing), served or not.
    DeviceEventSink sink;
    {
        std::lock_guard<std::mutex> lk(gRegistryLock);
        // Called from a copy so that the sink may itself call SetDeviceEventSink without
        // deadlocking on gRegistryLock.
        sink = gSink;
    }
    if (sink) sink(deviceExtension, eventSet, eventId);
}

// An empty function turns the sink off. A thread that already copied the old sink may still call
// it once after this returns.
void SetDeviceEventSink(DeviceEventSink sink) {
    std::lock_guard<std::mutex> lk(gRegistryLock);
    gSink = std::move(sink);
}

// The handle is ignored: every clock handle reads the same time.
int64_t StreamClassQueryMasterClockSync(void*) { return clock::Now(); }

// --- adapter ---

Adapter::Adapter(DriverObject* driver) : driver_(driver) { classDevice_.adapter = this; }

// Each failure returns null, and the local unique_ptr then runs ~Adapter, which frees the
// extension and unregisters. The uninitialised_ flag tells that destructor whether the minidriver
// still has to be told to stop.
std::unique_ptr<Adapter> Adapter::Arrive(DriverObject* driver, kernel::DeviceObject* lower,
                                         kernel::DeviceObject* physical, NTSTATUS* status) {
    *status = STATUS_INVALID_PARAMETER;
    if (!driver || !driver->Registered) return nullptr;
    std::unique_ptr<Adapter> adapter(new Adapter(driver));
    const HW_INITIALIZATION_DATA& init = driver->Registration;
    adapter->classDevice_.InstanceName = physical ? physical->InstanceName : lower->InstanceName;
    // At least one byte is requested, so a minidriver with no device extension still gets a
    // distinct non-null address to serve as the key in gAdapters.
    adapter->extension_ = AllocatePool(PoolType::NonPaged, std::max<uint32_t>(init.DeviceExtensionSize, 1), kTag);
    if (!adapter->extension_) {
        *status = STATUS_INSUFFICIENT_RESOURCES;
        adapter->uninitialised_ = true;  // never initialised: nothing to undo
        return nullptr;
    }
    std::memset(adapter->extension_, 0, init.DeviceExtensionSize);
    {
        // Registered before the first request, so that an event raised while the device
        // initialises already finds its adapter.
        std::lock_guard<std::mutex> lk(gRegistryLock);
        gAdapters[adapter->extension_] = adapter.get();
        gByDevice[&adapter->classDevice_] = adapter.get();
    }
    // The trailing 0 is StreamDescriptorSize, which the minidriver fills in to say how much room
    // its stream tables need. The structure can live on the stack because SendDeviceSrb returns
    // only after completion.
    PORT_CONFIGURATION_INFORMATION config{sizeof(PORT_CONFIGURATION_INFORMATION), adapter->extension_,
                                          &adapter->classDevice_, lower, physical ? physical : lower, 0};
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_INITIALIZE_DEVICE;
    srb.CommandData.ConfigInfo = &config;
    *status = adapter->SendDeviceSrb(srb);
    if (!NT_SUCCESS(*status)) {
        // A device that failed to start was never initialised: nothing to undo.
        adapter->uninitialised_ = true;
        return nullptr;
    }
    // Anything under the 72 bytes of the header would make the later reads through Descriptor()
    // run past the buffer.
    if (config.StreamDescriptorSize < sizeof(HW_STREAM_HEADER)) {
        *status = STATUS_INVALID_PARAMETER;
        adapter->Uninitialise();
        return nullptr;
    }
    adapter->descriptor_.assign(config.StreamDescriptorSize, 0);
    HW_STREAM_REQUEST_BLOCK info{};
    info.Command = SRB_GET_STREAM_INFO;
    info.CommandData.StreamBuffer = reinterpret_cast<HW_STREAM_DESCRIPTOR*>(adapter->descriptor_.data());
    *status = adapter->SendDeviceSrb(info);
    const HW_STREAM_HEADER& header = adapter->Descriptor()->StreamHeader;
    // The size needed is 72 + 136 per stream. A minidriver that asked for 208 bytes (one stream)
    // but reports two needs 344 and is refused, which lets OpenPin rely on NumberOfStreams.
    if (NT_SUCCESS(*status) &&
        StreamDescriptorSize(header.NumberOfStreams) > config.StreamDescriptorSize)
        *status = STATUS_INVALID_PARAMETER;  // more pins than the room it asked for
    if (!NT_SUCCESS(*status)) {
        adapter->Uninitialise();
        return nullptr;
    }
    HW_STREAM_REQUEST_BLOCK complete{};
    complete.Command = SRB_INITIALIZATION_COMPLETE;
    // The result is not checked: by now the device counts as arrived, and *status keeps the
    // success of the previous request.
    adapter->SendDeviceSrb(complete);
    return adapter;
}

// The minidriver is stopped first because it may use its extension until then. The map entries go
// before the extension is freed, so that no lookup can match a freed address.
Adapter::~Adapter() {
    if (!uninitialised_) Uninitialise();
    for (auto& pin : pins_)
        if (pin->extension_) FreePool(pin->extension_);
    {
        std::lock_guard<std::mutex> lk(gRegistryLock);
        gAdapters.erase(extension_);
        gByDevice.erase(&classDevice_);
    }
    if (extension_) FreePool(extension_);
}

// Turns the minidriver's asynchronous completion into a blocking call, which is why callers can
// build the block and its arguments on the stack. Never call it with lock_ held: a minidriver that
// raises an event while handling the request would deadlock in SignalMultipleDeviceEvents. The
// wait has no limit, so a request that is never completed hangs the caller.
NTSTATUS Adapter::SendDeviceSrb(HW_STREAM_REQUEST_BLOCK& srb) {
    Event done;
    srb.SizeOfThisPacket = sizeof(HW_STREAM_REQUEST_BLOCK);
    srb.HwDeviceExtension = extension_;
    srb.ClassDone = &done;
    srb.Status = STATUS_PENDING;
    driver_->Registration.HwReceivePacket(&srb);
    Wait(done, kInfinite);
    srb.ClassDone = nullptr;
    return srb.Status;
}

NTSTATUS Adapter::ChangePowerState(int32_t state) {
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_CHANGE_POWER_STATE;
    srb.CommandData.DeviceState = state;
    return SendDeviceSrb(srb);
}

// Reached from the last close, from removal, from a failed Arrive and from the destructor. The
// flag is set before sending, so a later call returns at once, and property, pin and event calls
// start to refuse.
void Adapter::Uninitialise() {
    if (uninitialised_) return;
    uninitialised_ = true;
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_UNINITIALIZE_DEVICE;
    SendDeviceSrb(srb);
}

// A repeated call does nothing. Whether handles remain is decided in the same locked step that
// sets removed_: with none open this call uninitialises the device, otherwise the last ClassClose
// does.
void Adapter::SurpriseRemoval() {
    bool none;
    {
        std::lock_guard<std::mutex> lk(lock_);
        if (removed_) return;
        removed_ = true;
        none = handles_ == 0;
    }
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_SURPRISE_REMOVAL;
    SendDeviceSrb(srb);
    if (none) Uninitialise();
}

// Goes through the driver's table rather than calling ClassCreate or ClassClose directly, so a
// routine the minidriver installed there after registering is the one that runs. `major` must name
// an entry that has been filled in.
NTSTATUS Adapter::SendFileIrp(uint8_t major, FileObject* handle) {
    Irp* irp = IoAllocateIrp(1);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    // Makes the single allocated stack location current; the fields below are written to it.
    IoSetNextIrpStackLocation(irp);
    IoStackLocation* here = IoGetCurrentIrpStackLocation(irp);
    here->MajorFunction = major;
    here->Argument1 = handle;
    here->Device = &classDevice_;
    NTSTATUS status = driver_->MajorFunction[major](&classDevice_, irp);
    // Freed as soon as the routine returns, so dispatch routines must complete the IRP before
    // returning.
    IoFreeIrp(irp);
    return status;
}

NTSTATUS Adapter::Open(FileObject** handle) {
    auto* file = NewPoolObject<FileObject>(PoolType::NonPaged, kTag);
    if (!file) return STATUS_INSUFFICIENT_RESOURCES;
    {
        std::lock_guard<std::mutex> lk(lock_);
        // Numbers start at 1 and are spent even when the open fails: if file 1 is refused, the
        // next attempt is file 2.
        file->id = nextFile_++;
    }
    NTSTATUS status = SendFileIrp(IRP_MJ_CREATE, file);
    if (!NT_SUCCESS(status)) {
        DeletePoolObject(file);
        return status;
    }
    *handle = file;
    return status;
}

NTSTATUS Adapter::Close(FileObject* handle) {
    // Pins opened on the handle close with it.
    for (auto& pin : pins_)
        if (pin->file_ == handle && pin->extension_) ClosePin(pin.get());
    // This may be the last close of a removed device and so uninitialise it, which is why streams
    // are closed ahead of it. The handle is deleted below whatever the status.
    NTSTATUS status = SendFileIrp(IRP_MJ_CLOSE, handle);
    DeletePoolObject(handle);
    return status;
}

NTSTATUS Adapter::DeviceProperty(FileObject* handle, KSPROPERTY property, void* data, uint32_t dataSize,
                                 uint32_t* returned) {
    return DeviceProperty(handle, &property, sizeof property, data, dataSize, returned);
}

NTSTATUS Adapter::DeviceProperty(FileObject* handle, const void* propertyBytes, uint32_t propertySize, void* data,
                                 uint32_t dataSize, uint32_t* returned) {
    if (returned) *returned = 0;
    if (!handle) return STATUS_INVALID_HANDLE;
    if (uninitialised_) return STATUS_DEVICE_REMOVED;
    if (!propertyBytes || propertySize < sizeof(KSPROPERTY)) return STATUS_INVALID_PARAMETER;
    // The minidriver gets its own copy, aligned as a KSPROPERTY.
    std::vector<uint64_t> copy((propertySize + 7) / 8, 0);
    // The buffer is rounded up to whole 64-bit words: 29 bytes take (29 + 7) / 8 = 4 words, with
    // the last 3 bytes zero. The minidriver is still told 29.
    std::memcpy(copy.data(), propertyBytes, propertySize);
    auto* property = reinterpret_cast<KSPROPERTY*>(copy.data());
    const HW_STREAM_HEADER& header = Descriptor()->StreamHeader;
    bool set = (property->Flags & KSPROPERTY_TYPE_SET) != 0;
    for (uint32_t s = 0; s < header.NumDevPropArrayEntries; ++s) {
        const KSPROPERTY_SET& ps = header.DevicePropertiesArray[s];
        // A set that matches without containing the id does not end the search; a later entry with
        // the same GUID may have it.
        if (!(*ps.Set == property->Set)) continue;
        for (uint32_t i = 0; i < ps.PropertiesCount; ++i) {
            const KSPROPERTY_ITEM& item = ps.PropertyItem[i];
            if (item.PropertyId != property->Id) continue;
            if (set ? !item.SetSupported : !item.GetSupported) return STATUS_NOT_FOUND;
            if (propertySize < item.MinProperty) return STATUS_INVALID_PARAMETER;
            // A call with dataSize 0 is a size query and gets STATUS_BUFFER_OVERFLOW, while a
            // buffer that is merely short gets STATUS_BUFFER_TOO_SMALL. For MinData 4, sizes 0 and
            // 2 both report 4 in `returned`. An item with MinData 0 goes straight to the
            // minidriver.
            if (dataSize < item.MinData) {
                if (returned) *returned = item.MinData;
                return dataSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
            }
            // Both `property` and `data` are lent to the minidriver for the length of the request;
            // a get writes its answer directly into the client's buffer.
            STREAM_PROPERTY_DESCRIPTOR descriptor{property, s, data, propertySize, dataSize};
            HW_STREAM_REQUEST_BLOCK srb{};
            srb.Command = set ? SRB_SET_DEVICE_PROPERTY : SRB_GET_DEVICE_PROPERTY;
            srb.CommandData.PropertyInfo = &descriptor;
            srb.FileObject = handle;
            NTSTATUS status = SendDeviceSrb(srb);
            if (returned) *returned = srb.ActualBytesTransferred;
            return status;
        }
    }
    return STATUS_NOT_FOUND;
}

NTSTATUS Adapter::OpenPin(FileObject* handle, uint32_t streamNumber, const KSDATAFORMAT* format, Pin** pin) {
    if (uninitialised_) return STATUS_DEVICE_REMOVED;
    const HW_STREAM_HEADER& header = Descriptor()->StreamHeader;
    if (streamNumber >= header.NumberOfStreams) return STATUS_INVALID_PARAMETER;
    auto p = std::make_unique<Pin>();
    p->adapter_ = this;
    p->file_ = handle;
    uint32_t size = std::max<uint32_t>(driver_->Registration.PerStreamExtensionSize, 1);
    p->extension_ = AllocatePool(PoolType::NonPaged, size, kTag);
    if (!p->extension_) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(p->extension_, 0, size);
    p->stream_.SizeOfThisPacket = sizeof(HW_STREAM_OBJECT);
    p->stream_.StreamNumber = streamNumber;
    p->stream_.HwStreamExtension = p->extension_;
    p->stream_.HwDeviceExtension = extension_;
    // The minidriver gets the whole format the client passed (FormatSize
    // bytes, the header at least).
    std::vector<uint64_t> copy((std::max<size_t>(format->FormatSize, sizeof(KSDATAFORMAT)) + 7) / 8, 0);
    // At least 64 bytes are read even when FormatSize is smaller, so `format` must point to a full
    // KSDATAFORMAT. A FormatSize of 100 copies 100 bytes into 13 words.
    std::memcpy(copy.data(), format, std::max<size_t>(format->FormatSize, sizeof(KSDATAFORMAT)));
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_OPEN_STREAM;
    // The minidriver sets its data and control entries in this object, and may keep its address:
    // the Pin is on the heap and does not move when pins_ grows.
    srb.StreamObject = &p->stream_;
    srb.CommandData.OpenFormat = reinterpret_cast<KSDATAFORMAT*>(copy.data());
    srb.FileObject = handle;
    NTSTATUS status = SendDeviceSrb(srb);
    if (!NT_SUCCESS(status)) {
        // Pin has no destructor that frees its extension, and ~Adapter covers only pins in pins_,
        // so it is released by hand here.
        FreePool(p->extension_);
        return status;
    }
    *pin = p.get();
    pins_.push_back(std::move(p));
    return status;
}

// The extension is freed only after the minidriver has finished the close, and even if it reports
// failure. `pin` is destroyed on return and must not be used again.
NTSTATUS Adapter::ClosePin(Pin* pin) {
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_CLOSE_STREAM;
    srb.StreamObject = &pin->stream_;
    NTSTATUS status = SendDeviceSrb(srb);
    FreePool(pin->extension_);
    pin->extension_ = nullptr;
    pins_.erase(std::remove_if(pins_.begin(), pins_.end(), [&](auto& p) { return p.get() == pin; }), pins_.end());
    return status;
}

// Only events in the published tables can be enabled. `signal` is kept as a bare pointer, so it
// must stay alive while the event is enabled. Enabling the same event twice adds a second entry.
NTSTATUS Adapter::EnableDeviceEvent(const GUID& set, uint32_t id, Event* signal) {
    // After SRB_UNINITIALIZE_DEVICE the published tables are gone.
    if (uninitialised_) return STATUS_DEVICE_REMOVED;
    const HW_STREAM_HEADER& header = Descriptor()->StreamHeader;
    for (uint32_t s = 0; s < header.NumDevEventArrayEntries; ++s) {
        const KSEVENT_SET& es = header.DeviceEventsArray[s];
        if (!(*es.Set == set)) continue;
        for (uint32_t i = 0; i < es.EventsCount; ++i) {
            if (es.EventItem[i].EventId != id) continue;
            EnabledEvent e{set, id, signal, KSEVENT_ENTRY{&es, &es.EventItem[i], 0}};
            {
                std::lock_guard<std::mutex> lk(lock_);
                events_.push_back(e);
            }
            // Without a routine the minidriver is not told, and the entry in events_ is enough for
            // SignalMultipleDeviceEvents to find.
            if (!header.DeviceEventRoutine) return STATUS_SUCCESS;
            KSEVENT_ENTRY* entry;
            {
                std::lock_guard<std::mutex> lk(lock_);
                entry = &events_.back().entry;
            }
            HW_EVENT_DESCRIPTOR d{true, entry, nullptr, nullptr, extension_, s};
            NTSTATUS status = header.DeviceEventRoutine(&d);
            if (!NT_SUCCESS(status)) {
                std::lock_guard<std::mutex> lk(lock_);
                events_.pop_back();
            }
            return status;
        }
    }
    return STATUS_NOT_FOUND;
}

// Removes one entry, the earliest enabled for this set and id, so an event enabled twice needs two
// calls.
NTSTATUS Adapter::DisableDeviceEvent(const GUID& set, uint32_t id) {
    if (uninitialised_) return STATUS_DEVICE_REMOVED;
    const HW_STREAM_HEADER& header = Descriptor()->StreamHeader;
    std::unique_lock<std::mutex> lk(lock_);
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (!(it->set == set) || it->id != id) continue;
        EnabledEvent e = *it;
        events_.erase(it);
        // Released before the minidriver's routine runs, because that routine may raise an event
        // and lock_ is not recursive.
        lk.unlock();
        if (!header.DeviceEventRoutine) return STATUS_SUCCESS;
        HW_EVENT_DESCRIPTOR d{false, &e.entry, nullptr, nullptr, extension_, 0};
        return header.DeviceEventRoutine(&d);
    }
    return STATUS_NOT_FOUND;
}

// --- pins ---

NTSTATUS Adapter::Pin::SendControl(HW_STREAM_REQUEST_BLOCK& srb) {
    Event done;
    srb.SizeOfThisPacket = sizeof(HW_STREAM_REQUEST_BLOCK);
    srb.HwDeviceExtension = adapter_->extension_;
    srb.StreamObject = &stream_;
    srb.ClassDone = &done;
    srb.Status = STATUS_PENDING;
    // The entry stays null unless the minidriver set it while opening the stream; returning here
    // avoids waiting on an event nobody would set.
    if (!stream_.ReceiveControlPacket) return STATUS_NOT_IMPLEMENTED;
    stream_.ReceiveControlPacket(&srb);
    Wait(done, kInfinite);
    srb.ClassDone = nullptr;
    return srb.Status;
}

NTSTATUS Adapter::Pin::SetState(KSSTATE state) {
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_SET_STREAM_STATE;
    srb.CommandData.StreamState = state;
    return SendControl(srb);
}

// *state is written even when the request fails, so check the status before using it.
NTSTATUS Adapter::Pin::GetState(KSSTATE* state) {
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_GET_STREAM_STATE;
    NTSTATUS status = SendControl(srb);
    *state = srb.CommandData.StreamState;
    return status;
}

NTSTATUS Adapter::Pin::IndicateMasterClock(void* clockHandle) {
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_INDICATE_MASTER_CLOCK;
    srb.CommandData.MasterClockHandle = clockHandle;
    return SendControl(srb);
}

// Unlike DeviceProperty, nothing is checked against the published tables; the minidriver must
// judge the id and the size itself.
NTSTATUS Adapter::Pin::GetProperty(KSPROPERTY property, void* data, uint32_t dataSize, uint32_t* returned) {
    property.Flags = KSPROPERTY_TYPE_GET;
    STREAM_PROPERTY_DESCRIPTOR descriptor{&property, 0, data, sizeof(KSPROPERTY), dataSize};
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_GET_STREAM_PROPERTY;
    srb.CommandData.PropertyInfo = &descriptor;
    NTSTATUS status = SendControl(srb);
    if (returned) *returned = srb.ActualBytesTransferred;
    return status;
}

// The Read holds the request, its event and the frame headers at fixed heap addresses, because the
// minidriver uses them after this returns. The caller must keep both the Read and `buffer` alive
// until the read is done.
std::unique_ptr<Adapter::Pin::Read> Adapter::Pin::QueueRead(void* buffer, uint32_t bytes) {
    auto read = std::make_unique<Read>();
    // Covers the two adjacent structures, 56 + 72 = 128 bytes, which tells the minidriver that a
    // KS_FRAME_INFO follows the header.
    read->headers.header.Size = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
    read->headers.header.FrameExtent = bytes;
    read->headers.header.Data = buffer;
    read->headers.info.ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
    HW_STREAM_REQUEST_BLOCK& srb = read->srb;
    srb.SizeOfThisPacket = sizeof(HW_STREAM_REQUEST_BLOCK);
    srb.Command = SRB_READ_DATA;
    srb.HwDeviceExtension = adapter_->extension_;
    srb.StreamObject = &stream_;
    srb.CommandData.DataBufferArray = &read->headers.header;
    srb.NumberOfBuffers = 1;
    srb.ClassDone = &read->done;
    srb.Status = STATUS_PENDING;
    if (stream_.ReceiveDataPacket) {
        DispatchLevelScope dispatch;  // reads arrive at DISPATCH_LEVEL
        stream_.ReceiveDataPacket(&srb);
    } else {
        // Finished on the spot, so Await reports STATUS_NOT_IMPLEMENTED instead of waiting for a
        // minidriver that has no data entry.
        srb.Status = STATUS_NOT_IMPLEMENTED;
        read->done.Set();
    }
    return read;
}

// Returns the read's own status once it is done, otherwise the status of the wait. After a timeout
// the read is still queued, so it can be awaited again or cancelled, but not freed.
NTSTATUS Adapter::Pin::Await(Read& read, Timeout timeout) {
    NTSTATUS wait = kernel::Wait(read.done, timeout);
    return wait == STATUS_SUCCESS ? read.srb.Status : wait;
}

// Only asks the minidriver to give the read back and does not wait for it; call Await afterwards
// before releasing the Read. A finished read is left alone.
void Adapter::Pin::Cancel(Read& read) {
    if (read.done.IsSet()) return;
    DispatchLevelScope dispatch;
    adapter_->driver_->Registration.HwCancelPacket(&read.srb);
}

}  // namespace streamclass
