/*
 * Carries the driver's URBs to a real device through libusb. Dispatch sorts each IRP by its URB
 * function: control, select and pipe requests block and are completed before it returns, while
 * bulk and interrupt transfers are submitted and completed later from TransferDone on the event
 * thread. Selecting an interface fills the pipe table, so it has to come before any data transfer.
 * The pipe table and the map of transfers in flight are shared between threads under lock_.
 * Statuses that pass through Complete also feed the watch that tells whether the device has left.
 */
#include "LibusbBus.h"

#include <libusb.h>

#include <cstring>

#include "Dispatcher.h"

namespace usb {
using namespace kernel;

namespace {
// Limit for one control transfer, which blocks the caller of Dispatch meanwhile.
constexpr unsigned kControlTimeoutMs = 5000;
constexpr NTSTATUS STATUS_ACCESS_DENIED = Status(0xC0000022);

// libusb calls this while events are handled, for each departing device with the registered vendor
// and product. Another camera of the same model matches too, so HeardLeft compares the device
// itself.
int LIBUSB_CALL HotplugLeft(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* user) {
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) static_cast<LibusbBus*>(user)->HeardLeft(device);
    return 0;  // stay registered
}

}  // namespace

// Translates the return codes of libusb calls, not the status of a finished transfer, which has
// its own numbering and function below.
NTSTATUS StatusFromLibusbError(int error) {
    switch (error) {
        case LIBUSB_SUCCESS: return STATUS_SUCCESS;
        case LIBUSB_ERROR_INVALID_PARAM: return STATUS_INVALID_PARAMETER;
        case LIBUSB_ERROR_ACCESS: return STATUS_ACCESS_DENIED;
        case LIBUSB_ERROR_NO_DEVICE: return STATUS_DEVICE_NOT_CONNECTED;
        case LIBUSB_ERROR_NOT_FOUND: return STATUS_NOT_FOUND;
        case LIBUSB_ERROR_BUSY: return STATUS_DEVICE_BUSY;
        case LIBUSB_ERROR_TIMEOUT: return STATUS_IO_TIMEOUT;
        case LIBUSB_ERROR_INTERRUPTED: return STATUS_CANCELLED;
        case LIBUSB_ERROR_NO_MEM: return STATUS_INSUFFICIENT_RESOURCES;
        case LIBUSB_ERROR_NOT_SUPPORTED: return STATUS_NOT_SUPPORTED;
        default: return STATUS_UNSUCCESSFUL;  // IO, PIPE, OVERFLOW, OTHER
    }
}

// For transfers that came back through TransferDone. LIBUSB_TRANSFER_ERROR and unknown values end
// as a transaction error.
USBD_STATUS UsbdFromTransferStatus(int status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED: return USBD_STATUS_SUCCESS;
        case LIBUSB_TRANSFER_CANCELLED: return USBD_STATUS_CANCELED;
        case LIBUSB_TRANSFER_STALL: return USBD_STATUS_STALL_PID;
        case LIBUSB_TRANSFER_NO_DEVICE: return USBD_STATUS_DEVICE_GONE;
        case LIBUSB_TRANSFER_OVERFLOW: return USBD_STATUS_BABBLE_DETECTED;
        case LIBUSB_TRANSFER_TIMED_OUT: return USBD_STATUS_DEV_NOT_RESPONDING;
        default: return USBD_STATUS_XACT_ERROR;
    }
}

namespace {
// The IRP tells apart just success, cancellation and a departed device. A stall, for example,
// becomes STATUS_UNSUCCESSFUL, and the exact cause is left in the URB header.
NTSTATUS IrpStatusFor(USBD_STATUS usbd) {
    if (usbd == USBD_STATUS_SUCCESS) return STATUS_SUCCESS;
    if (usbd == USBD_STATUS_CANCELED) return STATUS_CANCELLED;
    if (usbd == USBD_STATUS_DEVICE_GONE) return STATUS_DEVICE_NOT_CONNECTED;
    return STATUS_UNSUCCESSFUL;
}

// A control error as the URB and IRP see it.
USBD_STATUS UsbdFromError(int error) {
    switch (error) {
        case LIBUSB_ERROR_PIPE: return USBD_STATUS_STALL_PID;
        case LIBUSB_ERROR_NO_DEVICE: return USBD_STATUS_DEVICE_GONE;
        case LIBUSB_ERROR_OVERFLOW: return USBD_STATUS_BABBLE_DETECTED;
        case LIBUSB_ERROR_TIMEOUT: return USBD_STATUS_DEV_NOT_RESPONDING;
        case LIBUSB_ERROR_INVALID_PARAM: return USBD_STATUS_INVALID_PARAMETER;
        default: return USBD_STATUS_XACT_ERROR;
    }
}
}  // namespace

// Lists by descriptor without opening any device, so devices the process has no permission for
// appear too. It uses a context of its own, and the results are plain numbers that outlive it. A
// libusb failure gives an empty list.
std::vector<FoundDevice> LibusbBus::Enumerate(uint16_t vendorId) {
    std::vector<FoundDevice> found;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) return found;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS || d.idVendor != vendorId) continue;
        found.push_back({libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]), d.idVendor, d.idProduct});
    }
    // A negative count means no list was made; the loop above then did not run either. The 1 also
    // drops the list's reference on each device.
    if (n >= 0) libusb_free_device_list(list, 1);
    libusb_exit(context);
    return found;
}

// Opens the index-th device of the vendor, counted from 0, and claims its interface 0. `bus` is
// set only on success; on failure, what was opened is closed again here.
NTSTATUS LibusbBus::Open(uint16_t vendorId, int index, std::unique_ptr<LibusbBus>* bus) {
    libusb_context* context = nullptr;
    int r = libusb_init(&context);
    if (r != LIBUSB_SUCCESS) return StatusFromLibusbError(r);
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(context, &list);
    libusb_device* chosen = nullptr;
    // `seen` goes up only for devices of the vendor, because && stops before it otherwise. With
    // vendors A, B, A and index 1 for A, the first A compares 0, B is not counted, and the third
    // device compares 1 and is chosen.
    for (ssize_t i = 0, seen = 0; i < n && !chosen; ++i) {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(list[i], &d) == LIBUSB_SUCCESS && d.idVendor == vendorId && seen++ == index)
            chosen = list[i];
    }
    libusb_device_handle* handle = nullptr;
    // Opening comes before the list is freed: the handle then holds its own reference to the
    // device, which would otherwise go with the list.
    r = chosen ? libusb_open(chosen, &handle) : LIBUSB_ERROR_NO_DEVICE;
    if (n >= 0) libusb_free_device_list(list, 1);
    if (r == LIBUSB_SUCCESS) {
        // Lets the claim take the interface from a kernel driver bound to it, which gets it back
        // on release. The result is not looked at, as the claim below decides.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        r = libusb_claim_interface(handle, 0);
        if (r != LIBUSB_SUCCESS) libusb_close(handle);
    }
    if (r != LIBUSB_SUCCESS) {
        libusb_exit(context);
        return StatusFromLibusbError(r);
    }
    // From here the bus owns context and handle, and its destructor gives both back.
    bus->reset(new LibusbBus(context, handle));
    return STATUS_SUCCESS;
}

// Takes over the context and the handle with interface 0 already claimed. Bus 1, address 7 gives
// the name "usb-1-7". The event thread starts last, once the state its callbacks use is set up.
LibusbBus::LibusbBus(libusb_context* context, libusb_device_handle* handle) : context_(context), handle_(handle) {
    InstanceName = "usb-" + std::to_string(libusb_get_bus_number(libusb_get_device(handle))) + "-" +
                   std::to_string(libusb_get_device_address(libusb_get_device(handle)));
    // Where the system reports departures, this camera's is heard at once;
    // elsewhere its next transfer says so.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(libusb_get_device(handle), &d);
        // Remembered so that the destructor deregisters only a callback that was really
        // registered; a failed registration is no error.
        hotplugRegistered_ =
            libusb_hotplug_register_callback(context, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
                                             d.idVendor, d.idProduct, LIBUSB_HOTPLUG_MATCH_ANY,
                                             &HotplugLeft, this, &hotplug_) == LIBUSB_SUCCESS;
    }
    // This thread drives TransferDone and HotplugLeft. The wait is 100000 microseconds, so even
    // without events it looks at stopping_ about ten times a second.
    events_ = std::thread([this] {
        timeval tv{0, 100000};
        while (!stopping_) libusb_handle_events_timeout_completed(context_, &tv, nullptr);
    });
}

// Shuts down in a fixed order: cancel, wait for the callbacks, stop the thread, then free what the
// thread used. The wait is at most 50 rounds of 10 ms, about half a second. The lock is let go
// between rounds because TransferDone needs it to take its entry out.
LibusbBus::~LibusbBus() {
    {
        std::lock_guard<std::mutex> lk(lock_);
        for (auto& [irp, t] : inFlight_) libusb_cancel_transfer(t);
    }
    // Let the cancelled transfers come back before the thread stops.
    for (int i = 0; i < 50; ++i) {
        {
            std::lock_guard<std::mutex> lk(lock_);
            if (inFlight_.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Set before the handle is closed, so that the thread woken by the close sees it and ends. The
    // join has to precede libusb_exit, since the thread works on the context.
    stopping_ = true;
    if (hotplugRegistered_) libusb_hotplug_deregister_callback(context_, hotplug_);
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);  // wakes the event thread
    events_.join();
    libusb_exit(context_);
}

// Comparing pointers is enough: the open handle keeps its device object alive, and libusb reports
// the departure with that same object.
void LibusbBus::HeardLeft(libusb_device* device) {
    if (device == libusb_get_device(handle_)) watch_.Left();
}

// Ends an IRP and returns its status. The second field of the status block stays 0; byte counts
// travel in the URB's length. The return value comes from the parameter because the IRP may be
// gone once it is completed.
NTSTATUS LibusbBus::Complete(Irp* irp, Urb* urb, USBD_STATUS usbd, NTSTATUS status) {
    // Known before anyone who waits for the IRP can ask.
    watch_.Saw(usbd);
    if (urb) urb->UrbHeader.Status = usbd;
    irp->IoStatus = IoStatusBlock{status, 0};
    IoCompleteRequest(irp);
    return status;
}

NTSTATUS LibusbBus::Dispatch(Irp* irp) {
    IoStackLocation* loc = IoGetCurrentIrpStackLocation(irp);
    // Without a valid URB there is no header to write to, so null is passed and only the IRP
    // carries the error.
    if (!loc || loc->MajorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL ||
        loc->IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB || !loc->Argument1)
        return Complete(irp, nullptr, 0, STATUS_INVALID_DEVICE_REQUEST);
    Urb* urb = static_cast<Urb*>(loc->Argument1);
    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_VENDOR_DEVICE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
            return Control(irp, urb);
        case URB_FUNCTION_SELECT_CONFIGURATION:
            return Select(irp, urb, &urb->UrbSelectConfiguration.Interface, true);
        case URB_FUNCTION_SELECT_INTERFACE:
            return Select(irp, urb, &urb->UrbSelectInterface.Interface, false);
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
            return Data(irp, urb);
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        case URB_FUNCTION_ABORT_PIPE: {
            // A copy taken under the lock, so that the blocking clear below runs without it and
            // TransferDone is not held up.
            PipeState pipe;
            {
                std::lock_guard<std::mutex> lk(lock_);
                auto it = pipes_.find(urb->UrbPipeRequest.PipeHandle);
                if (it == pipes_.end())
                    return Complete(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER);
                pipe = it->second;
                // Cancels by endpoint address whatever is in flight on this pipe. It only asks:
                // the abort IRP is completed without waiting, and each cancelled transfer
                // completes its own IRP through TransferDone.
                if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE)
                    for (auto& [other, t] : inFlight_)
                        if (t->endpoint == pipe.endpoint) libusb_cancel_transfer(t);
            }
            if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE)
                return Complete(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
            int r = libusb_clear_halt(handle_, pipe.endpoint);
            return r == LIBUSB_SUCCESS ? Complete(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS)
                                       : Complete(irp, urb, UsbdFromError(r), StatusFromLibusbError(r));
        }
        default:
            return Complete(irp, urb, USBD_STATUS_INVALID_URB_FUNCTION, STATUS_INVALID_PARAMETER);
    }
}

// Reduces four URB functions to the fields of one setup packet and runs it synchronously. `length`
// points into the URB, so the same field gives the size asked for and takes the size received.
NTSTATUS LibusbBus::Control(Irp* irp, Urb* urb) {
    uint8_t type = 0, request = 0;
    uint16_t value = 0, index = 0;
    uint8_t* data = nullptr;
    uint32_t* length = nullptr;
    uint32_t none = 0;
    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_VENDOR_DEVICE: {
            auto& v = urb->UrbControlVendorClassRequest;
            bool in = v.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
            // The recipient bits stay 0, meaning the device: a vendor read gives 0x40 | 0x80 =
            // 0xC0, a vendor write 0x40.
            type = uint8_t(int(LIBUSB_REQUEST_TYPE_VENDOR) | (in ? int(LIBUSB_ENDPOINT_IN) : int(LIBUSB_ENDPOINT_OUT)));
            request = v.Request;
            value = v.Value;
            index = v.Index;
            data = static_cast<uint8_t*>(v.TransferBuffer);
            length = &v.TransferBufferLength;
            break;
        }
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            auto& d = urb->UrbControlDescriptorRequest;
            type = LIBUSB_ENDPOINT_IN;
            request = LIBUSB_REQUEST_GET_DESCRIPTOR;
            // Descriptor type in the high byte, index in the low one: string descriptor (type 3)
            // number 2 gives 0x0302.
            value = uint16_t(d.DescriptorType << 8 | d.Index);
            index = d.LanguageId;
            data = static_cast<uint8_t*>(d.TransferBuffer);
            length = &d.TransferBufferLength;
            break;
        }
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE: {
            auto& g = urb->UrbControlGetStatusRequest;
            type = LIBUSB_ENDPOINT_IN;
            request = LIBUSB_REQUEST_GET_STATUS;
            index = g.Index;
            data = static_cast<uint8_t*>(g.TransferBuffer);
            length = &g.TransferBufferLength;
            break;
        }
        // Dispatch sends only URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT here. The request has no data
        // stage, so the buffer stays null and the length points at a local zero.
        default: {
            auto& f = urb->UrbControlFeatureRequest;
            type = LIBUSB_RECIPIENT_ENDPOINT;
            request = LIBUSB_REQUEST_CLEAR_FEATURE;
            value = f.FeatureSelector;
            index = f.Index;
            length = &none;
        }
    }
    // The setup packet's length has 16 bits; without this check 0x10000 would be cut to 0 by the
    // cast below.
    if (*length > 0xFFFF) return Complete(irp, urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
    int r = libusb_control_transfer(handle_, type, request, value, index, data, uint16_t(*length), kControlTimeoutMs);
    if (r < 0) return Complete(irp, urb, UsbdFromError(r), r == LIBUSB_ERROR_NO_DEVICE ? STATUS_DEVICE_NOT_CONNECTED
                                                                                     : STATUS_UNSUCCESSFUL);
    // A device may answer with less than was asked, so an IN request reports the bytes that came.
    // An OUT request leaves the URB's length as it was.
    if (type & LIBUSB_ENDPOINT_IN) *length = static_cast<uint32_t>(r);
    return Complete(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
}

// Serves both select functions: sets the alternate setting, finds its descriptor, and hands the
// caller one pipe per endpoint. No configuration change is sent to the device; the active
// configuration is the one used.
NTSTATUS LibusbBus::Select(Irp* irp, Urb* urb, USBD_INTERFACE_INFORMATION* info, bool configuration) {
    int r;
    if (configuration) {
        // A null descriptor means unconfigure. Here this only forgets the pipes, so that later
        // transfers on the old handles are refused.
        if (!urb->UrbSelectConfiguration.ConfigurationDescriptor) {
            std::lock_guard<std::mutex> lk(lock_);
            pipes_.clear();
            return Complete(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
        }
    }
    // libusb accepts this only for a claimed interface, and Open claims number 0 alone.
    r = libusb_set_interface_alt_setting(handle_, info->InterfaceNumber, info->AlternateSetting);
    if (r != LIBUSB_SUCCESS) return Complete(irp, urb, UsbdFromError(r), StatusFromLibusbError(r));
    libusb_config_descriptor* config = nullptr;
    r = libusb_get_active_config_descriptor(libusb_get_device(handle_), &config);
    if (r != LIBUSB_SUCCESS) return Complete(irp, urb, UsbdFromError(r), StatusFromLibusbError(r));
    // Points into `config`, so the descriptor may be freed only after the endpoints have been
    // copied.
    const libusb_interface_descriptor* alt = nullptr;
    for (int i = 0; i < config->bNumInterfaces && !alt; ++i)
        for (int a = 0; a < config->interface[i].num_altsetting; ++a) {
            const auto& d = config->interface[i].altsetting[a];
            if (d.bInterfaceNumber == info->InterfaceNumber && d.bAlternateSetting == info->AlternateSetting) alt = &d;
        }
    // On entry NumberOfPipes is the room in the caller's Pipes array; more endpoints than that
    // would be written past its end. On success it becomes the real count.
    if (!alt || alt->bNumEndpoints > info->NumberOfPipes) {
        libusb_free_config_descriptor(config);
        return Complete(irp, urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
    }
    {
        std::lock_guard<std::mutex> lk(lock_);
        // Handles of the former setting end here: Data and the pipe requests look them up in this
        // map and answer USBD_STATUS_INVALID_PIPE_HANDLE.
        pipes_.clear();
        info->Class = alt->bInterfaceClass;
        info->SubClass = alt->bInterfaceSubClass;
        info->Protocol = alt->bInterfaceProtocol;
        info->NumberOfPipes = alt->bNumEndpoints;
        for (int k = 0; k < alt->bNumEndpoints; ++k) {
            const auto& e = alt->endpoint[k];
            auto& p = info->Pipes[k];
            // The low 11 bits are the packet size, and the next two count extra transactions per
            // microframe. 0x0200 gives 512 * 1 = 512; 0x1400 gives 1024 * (1 + 2) = 3072.
            p.MaximumPacketSize = uint16_t((e.wMaxPacketSize & 0x7FF) * (1 + ((e.wMaxPacketSize >> 11) & 3)));
            p.EndpointAddress = e.bEndpointAddress;
            p.Interval = e.bInterval;
            // The low two bits of the attributes hold the transfer type, and USBD_PIPE_TYPE uses
            // the same numbers: 2 for bulk, 3 for interrupt.
            p.PipeType = static_cast<USBD_PIPE_TYPE>(e.bmAttributes & 3);
            // Serial above, endpoint address in the low byte: serial 5 and endpoint 0x81 give
            // 0x581. The serial is not reset by a new selection, so an old handle does not match
            // the same endpoint's new pipe.
            p.PipeHandle = reinterpret_cast<void*>(uintptr_t(++handleSerial_ << 8 | e.bEndpointAddress));
            // MaximumTransferSize is read, not set: the caller fills it in before selecting, and
            // Data refuses anything longer.
            pipes_[p.PipeHandle] = PipeState{e.bEndpointAddress, p.PipeType, p.MaximumPacketSize, p.MaximumTransferSize};
        }
    }
    libusb_free_config_descriptor(config);
    if (configuration) urb->UrbSelectConfiguration.ConfigurationHandle = reinterpret_cast<void*>(uintptr_t(0xC0F01));
    return Complete(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
}

// Starts a transfer and returns before it ends; TransferDone completes the IRP. The caller's
// buffer goes to libusb directly, so it has to stay valid until then.
NTSTATUS LibusbBus::Data(Irp* irp, Urb* urb) {
    auto& b = urb->UrbBulkOrInterruptTransfer;
    PipeState pipe;
    {
        std::lock_guard<std::mutex> lk(lock_);
        auto it = pipes_.find(b.PipeHandle);
        if (it == pipes_.end()) return Complete(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER);
        pipe = it->second;
    }
    // The second limit is the largest int, the type libusb takes the length in.
    if (b.TransferBufferLength > pipe.maxTransfer || b.TransferBufferLength > 0x7FFFFFFF)
        return Complete(irp, urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t) return Complete(irp, urb, USBD_STATUS_REQUEST_FAILED, STATUS_INSUFFICIENT_RESOURCES);
    auto* buffer = static_cast<unsigned char*>(b.TransferBuffer);
    int length = static_cast<int>(b.TransferBufferLength);
    // The final 0 means no time-out: the transfer waits until data, an error or a cancel ends it.
    if (pipe.type == UsbdPipeTypeInterrupt)
        libusb_fill_interrupt_transfer(t, handle_, pipe.endpoint, buffer, length, &LibusbBus::TransferDone, irp, 0);
    else
        libusb_fill_bulk_transfer(t, handle_, pipe.endpoint, buffer, length, &LibusbBus::TransferDone, irp, 0);
    // Both callbacks find the bus or the URB through these fields, so they are set before the
    // submission. The IRP is marked pending first as well, since the event thread may complete it
    // before this method returns.
    irp->DriverContext[0] = this;
    irp->DriverContext[1] = urb;
    IoMarkIrpPending(irp);
    {
        std::lock_guard<std::mutex> lk(lock_);
        // Entry, submission and cancel routine are set under one hold of the lock. TransferDone
        // begins by taking it, so even a transfer that ends at once finds its entry in place and
        // clears the routine after it was set, not before.
        inFlight_[irp] = t;
        int r = libusb_submit_transfer(t);
        if (r != LIBUSB_SUCCESS) {
            inFlight_.erase(irp);
            libusb_free_transfer(t);
            // Completed here, so no cancel routine was set.
            Complete(irp, urb, UsbdFromError(r), StatusFromLibusbError(r));
            // The IRP was marked pending above, so the answer has to be STATUS_PENDING although it
            // is already completed; the error is in the IRP and the URB.
            return STATUS_PENDING;
        }
        IoSetCancelRoutine(irp, &LibusbBus::CancelRoutine);
    }
    if (irp->Cancel) {
        std::lock_guard<std::mutex> lk(lock_);
        auto it = inFlight_.find(irp);
        if (it != inFlight_.end()) libusb_cancel_transfer(it->second);
    }
    return STATUS_PENDING;
}

// Runs on the event thread when a submitted transfer ends, whether by success, error or cancel. It
// frees the transfer and completes the IRP.
void LibusbBus::TransferDone(libusb_transfer* t) {
    auto* irp = static_cast<Irp*>(t->user_data);
    auto* bus = static_cast<LibusbBus*>(irp->DriverContext[0]);
    auto* urb = static_cast<Urb*>(irp->DriverContext[1]);
    {
        std::lock_guard<std::mutex> lk(bus->lock_);
        // Taken out of the map before the transfer is freed, so that an abort, a cancel or the
        // destructor cannot find a pointer to freed memory.
        bus->inFlight_.erase(irp);
        IoSetCancelRoutine(irp, nullptr);
    }
    // A cancel routine that started has read what it needs from the IRP
    // once it let the cancel lock go; only then may the IRP complete.
    Irql fence;
    IoAcquireCancelSpinLock(&fence);
    IoReleaseCancelSpinLock(fence);
    USBD_STATUS usbd = UsbdFromTransferStatus(t->status);
    // A short transfer also counts as success: 16384 bytes asked and 512 received leaves 512 here.
    // On any other status the URB keeps the length asked for.
    if (usbd == USBD_STATUS_SUCCESS) urb->UrbBulkOrInterruptTransfer.TransferBufferLength = uint32_t(t->actual_length);
    libusb_free_transfer(t);
    DispatchLevelScope dispatch;
    bus->Complete(irp, urb, usbd, IrpStatusFor(usbd));
}

// Entered with the cancel lock held, which it has to release. The bus is read from the IRP before
// that, because TransferDone waits for this lock and may complete the IRP as soon as it is free.
void LibusbBus::CancelRoutine(kernel::DeviceObject*, Irp* irp) {
    auto* bus = static_cast<LibusbBus*>(irp->DriverContext[0]);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    // The transfer ends cancelled through TransferDone, which completes it;
    // the IRP is only looked up here, never touched again.
    std::lock_guard<std::mutex> lk(bus->lock_);
    // The pointer serves only as a key. No entry means the transfer has already ended and
    // TransferDone has the IRP, so nothing is left to cancel.
    auto it = bus->inFlight_.find(irp);
    if (it != bus->inFlight_.end()) libusb_cancel_transfer(it->second);
}

}  // namespace usb
