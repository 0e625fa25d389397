/*
 * Plays the USB host stack for a driver: Dispatch takes the URBs its IRPs carry, checks them with
 * Validate and queues them, control requests in one queue and data transfers in one per endpoint.
 * Step moves each queue forward against the simulated device, through AdvanceControl or
 * AdvanceData, and hands the results to Finish. A thread runs Step in thread mode; otherwise the
 * caller does, directly or through RunUntilIdle. lock_ guards the queues and pipes and must be
 * free when an IRP completes, because completion code may submit again. Whoever gets a non-null
 * routine back from IoSetCancelRoutine owns the IRP and completes it.
 */
#include "SimulatedBus.h"

#include <algorithm>
#include <cstring>

#include "Dispatcher.h"

namespace usb {
using namespace kernel;

namespace {
// Stalls, halted pipes, babble and wire errors all become STATUS_UNSUCCESSFUL; the driver finds
// the exact cause in the URB's own status.
kernel::NTSTATUS IrpStatusFor(USBD_STATUS usbd) {
    if (usbd == USBD_STATUS_SUCCESS) return STATUS_SUCCESS;
    if (usbd == USBD_STATUS_CANCELED) return STATUS_CANCELLED;
    if (usbd == USBD_STATUS_DEVICE_GONE) return STATUS_DEVICE_NOT_CONNECTED;
    if (usbd == USBD_STATUS_INVALID_PARAMETER || usbd == USBD_STATUS_INVALID_PIPE_HANDLE ||
        usbd == USBD_STATUS_INVALID_URB_FUNCTION)
        return STATUS_INVALID_PARAMETER;
    return STATUS_UNSUCCESSFUL;
}

// Builds the value bytewise, so descriptor fields at odd addresses and hosts of either byte order
// work.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

SimulatedBus::SimulatedBus(WireDevice& device, Mode mode) : device_(device), mode_(mode) {
    StackSize = 1;
    Simulated = true;
    if (mode_ == Mode::Thread) {
        // Announced before the thread exists; the thread registers itself when ThreadLoop begins.
        ExpectKernelThread();
        thread_ = std::thread([this] { ThreadLoop(); });
    }
}

SimulatedBus::~SimulatedBus() {
    // Set before the wake, so that a waiting bus thread finds its condition true. The join must
    // come before Unplug, whose Step then runs with no bus thread beside it.
    stopping_ = true;
    NotifyWaiters();
    if (thread_.joinable()) thread_.join();
    // Whatever the driver left here ends as if the device went away.
    Unplug();
}

void SimulatedBus::SetLog(WireLog* log) {
    // Step writes to the log with the lock held, so once this returns the previous log gets no
    // more records from it. Null turns logging off.
    auto lk = LockFromOutside();
    log_ = log;
}

void SimulatedBus::Log(WireRecord::Kind kind, uint8_t endpoint, const uint8_t* p, size_t n, Handshake hs) {
    if (!log_) return;
    WireRecord r{kind, endpoint, std::vector<uint8_t>(p, p + n), hs};
    log_->Add(std::move(r));
}

// Splits a run of received bytes into the packets that carried them: 1100 bytes at 512 per packet
// log as 512, 512 and 76. With endsShort set, 1024 bytes log as two full packets and an empty one,
// the packet that ended the transfer. maxPacket must not be zero, or the loop would not advance.
void SimulatedBus::LogPackets(uint8_t endpoint, const uint8_t* p, size_t n, size_t maxPacket, bool endsShort) {
    if (!log_) return;
    size_t at = 0;
    for (; n - at >= maxPacket; at += maxPacket) Log(WireRecord::Kind::PacketIn, endpoint, p + at, maxPacket);
    if (at < n || endsShort) Log(WireRecord::Kind::PacketIn, endpoint, p + at, n - at);
}

USBD_STATUS SimulatedBus::UsbdFor(Handshake hs) {
    switch (hs) {
        case Handshake::Ack: return USBD_STATUS_SUCCESS;
        // A Nak means not yet: the transfer stays queued and is tried again, so this value is not
        // a final result.
        case Handshake::Nak: return USBD_STATUS_PENDING;
        case Handshake::Stall: return USBD_STATUS_STALL_PID;
        case Handshake::XactError: return USBD_STATUS_XACT_ERROR;
        case Handshake::Babble: return USBD_STATUS_BABBLE_DETECTED;
        case Handshake::Gone: return USBD_STATUS_DEVICE_GONE;
    }
    return USBD_STATUS_REQUEST_FAILED;
}

// Call without lock_ held. Both statuses are written before IoCompleteRequest, because its
// completion code may free or reuse the IRP and URB; for the same reason the return value comes
// from the argument. urb is null when the IRP carried none.
kernel::NTSTATUS SimulatedBus::CompleteNow(Irp* irp, Urb* urb, USBD_STATUS usbd, kernel::NTSTATUS status) {
    // Known before anyone who waits for the IRP can ask.
    watch_.Saw(usbd);
    if (urb) urb->UrbHeader.Status = usbd;
    irp->IoStatus = IoStatusBlock{status, 0};
    IoCompleteRequest(irp);
    return status;
}

// Checks a URB before it is queued, with lock_ held because it reads pipes_. A failure leaves the
// USBD code in the URB header, where Dispatch picks it up, and returns the matching NTSTATUS. The
// endpoint stays 0 for requests that name no pipe.
kernel::NTSTATUS SimulatedBus::Validate(Urb* urb, uint32_t* endpoint) {
    const URB_HEADER& h = urb->UrbHeader;
    *endpoint = 0;
    auto fail = [&](USBD_STATUS s) {
        urb->UrbHeader.Status = s;
        return IrpStatusFor(s);
    };
    // Handles are looked up, not dereferenced, so a stale or invented one simply is not found.
    auto pipe = [&](void* handle) -> PipeState* {
        auto it = pipes_.find(handle);
        return it == pipes_.end() ? nullptr : &it->second;
    };
    switch (h.Function) {
        case URB_FUNCTION_SELECT_CONFIGURATION: {
            if (h.Length < 40) return fail(USBD_STATUS_INVALID_PARAMETER);
            // No descriptor asks to unconfigure the device, so there are no interface blocks to
            // check.
            if (!urb->UrbSelectConfiguration.ConfigurationDescriptor) return STATUS_SUCCESS;
            // The interface blocks must tile the rest of the URB exactly.
            uint32_t offset = 40;
            const uint8_t* base = reinterpret_cast<const uint8_t*>(urb);
            while (offset < h.Length) {
                // A block's own length and pipe count may be read only when its 24 fixed bytes lie
                // inside the URB.
                if (h.Length - offset < 24) return fail(USBD_STATUS_INVALID_PARAMETER);
                auto* info = reinterpret_cast<const USBD_INTERFACE_INFORMATION*>(base + offset);
                // The length must agree with the pipe count and stay within the URB.
                // SelectConfiguration later walks the blocks by these lengths without checking
                // them again.
                if (info->Length != InterfaceInformationLength(info->NumberOfPipes) ||
                    info->Length > h.Length - offset)
                    return fail(USBD_STATUS_INVALID_PARAMETER);
                offset += info->Length;
            }
            // An offset still at 40 means that a configuration was named with no interface block
            // at all.
            return offset == 40 ? fail(USBD_STATUS_INVALID_PARAMETER) : STATUS_SUCCESS;
        }
        case URB_FUNCTION_SELECT_INTERFACE: {
            const auto& info = urb->UrbSelectInterface.Interface;
            // The URB's length is tested first, so the interface fields are read only when they
            // are present.
            if (h.Length < 32 + 24 || info.Length != InterfaceInformationLength(info.NumberOfPipes) ||
                h.Length != 32u + info.Length)
                return fail(USBD_STATUS_INVALID_PARAMETER);
            return STATUS_SUCCESS;
        }
        case URB_FUNCTION_ABORT_PIPE:
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: {
            if (h.Length != sizeof(URB_PIPE_REQUEST)) return fail(USBD_STATUS_INVALID_PARAMETER);
            PipeState* p = pipe(urb->UrbPipeRequest.PipeHandle);
            if (!p) return fail(USBD_STATUS_INVALID_PIPE_HANDLE);
            *endpoint = p->endpoint;
            return STATUS_SUCCESS;
        }
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
            if (h.Length != sizeof(URB_BULK_OR_INTERRUPT_TRANSFER)) return fail(USBD_STATUS_INVALID_PARAMETER);
            const auto& b = urb->UrbBulkOrInterruptTransfer;
            PipeState* p = pipe(b.PipeHandle);
            if (!p) return fail(USBD_STATUS_INVALID_PIPE_HANDLE);
            bool in = (b.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
            // The direction flag must agree with bit 7 of the endpoint address, which is set for
            // IN. A zero length needs no buffer; MDLs and linked URBs are refused because the
            // transfer code uses only the plain buffer.
            if (in != ((p->endpoint & 0x80) != 0) || (b.TransferBufferLength && !b.TransferBuffer) ||
                b.TransferBufferLength > p->maxTransfer || b.TransferBufferMDL || b.UrbLink)
                return fail(USBD_STATUS_INVALID_PARAMETER);
            *endpoint = p->endpoint;
            return STATUS_SUCCESS;
        }
        case URB_FUNCTION_VENDOR_DEVICE: {
            if (h.Length != sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST)) return fail(USBD_STATUS_INVALID_PARAMETER);
            const auto& v = urb->UrbControlVendorClassRequest;
            // The setup packet's length field has 16 bits, and AdvanceControl narrows this value
            // to fit it.
            if (v.TransferBufferLength > 0xFFFF || (v.TransferBufferLength && !v.TransferBuffer) ||
                v.TransferBufferMDL || v.UrbLink)
                return fail(USBD_STATUS_INVALID_PARAMETER);
            return STATUS_SUCCESS;
        }
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            if (h.Length != sizeof(URB_CONTROL_DESCRIPTOR_REQUEST)) return fail(USBD_STATUS_INVALID_PARAMETER);
            const auto& d = urb->UrbControlDescriptorRequest;
            if (d.TransferBufferLength > 0xFFFF || (d.TransferBufferLength && !d.TransferBuffer))
                return fail(USBD_STATUS_INVALID_PARAMETER);
            return STATUS_SUCCESS;
        }
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
            if (h.Length != sizeof(URB_CONTROL_FEATURE_REQUEST)) return fail(USBD_STATUS_INVALID_PARAMETER);
            return STATUS_SUCCESS;
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE: {
            if (h.Length != sizeof(URB_CONTROL_GET_STATUS_REQUEST)) return fail(USBD_STATUS_INVALID_PARAMETER);
            const auto& g = urb->UrbControlGetStatusRequest;
            // A USB status reply is exactly two bytes.
            if (g.TransferBufferLength != 2 || !g.TransferBuffer) return fail(USBD_STATUS_INVALID_PARAMETER);
            return STATUS_SUCCESS;
        }
        default:
            return fail(USBD_STATUS_INVALID_URB_FUNCTION);
    }
}

// Entry point for the driver's IRPs. Refused requests and pipe aborts complete before it returns;
// the rest are queued and return STATUS_PENDING, to be completed by Step or by cancellation.
kernel::NTSTATUS SimulatedBus::Dispatch(Irp* irp) {
    IoStackLocation* loc = IoGetCurrentIrpStackLocation(irp);
    if (!loc || loc->MajorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL ||
        loc->IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB)
        return CompleteNow(irp, nullptr, 0, STATUS_INVALID_DEVICE_REQUEST);
    Urb* urb = static_cast<Urb*>(loc->Argument1);
    if (!urb) return CompleteNow(irp, nullptr, 0, STATUS_INVALID_PARAMETER);

    std::unique_lock<std::mutex> lk = LockFromOutside();
    if (unplugged_) {
        lk.unlock();
        // Completed after the unlock: completion code that submits again would otherwise deadlock
        // on the same mutex.
        return CompleteNow(irp, urb, USBD_STATUS_DEVICE_GONE, STATUS_DEVICE_NOT_CONNECTED);
    }
    uint32_t endpoint = 0;
    kernel::NTSTATUS valid = Validate(urb, &endpoint);
    if (!NT_SUCCESS(valid)) {
        USBD_STATUS usbd = urb->UrbHeader.Status;
        lk.unlock();
        return CompleteNow(irp, urb, usbd, valid);
    }
    // An abort is carried out here and not queued, so it cannot get stuck behind the transfers it
    // is meant to end.
    if (urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE) {
        std::vector<Finished> done;
        auto& queue = data_[static_cast<uint8_t>(endpoint)];
        // A pending request to lose an abort is used up by this one. The abort then reports
        // success although its transfers stay queued.
        bool lost = loseAbort_;
        loseAbort_ = false;
        for (auto it = queue.begin(); !lost && it != queue.end();) {
            // A non-null result means the cancel routine can no longer run for this IRP, so it may
            // be completed here.
            if (IoSetCancelRoutine(it->irp, nullptr) != nullptr) {
                done.push_back({it->irp, it->urb, USBD_STATUS_CANCELED, STATUS_CANCELLED});
                it = queue.erase(it);
            } else {
                ++it;  // its cancel routine is running and will complete it
            }
        }
        // The aborted transfers complete first and the abort itself last, so a driver that sees
        // the abort finish has already had those transfers back.
        lk.unlock();
        Finish(done);
        return CompleteNow(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    }
    // Written while the lock is held; after the unlock the bus thread may store the final status
    // at any moment.
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    Transfer t{irp, urb, static_cast<uint8_t>(endpoint), 0};
    // Only bulk and interrupt transfers go to their endpoint's queue. A pipe reset travels as a
    // control request, so it waits its turn in control_.
    if (urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
        data_[t.endpoint].push_back(t);
    else
        control_.push_back(t);
    // Marked before the lock is released, since another thread may complete the IRP right after
    // that.
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, &SimulatedBus::CancelRoutine);
    // A cancel that came before the routine was installed found nothing to call, so the flag is
    // tested again. If the exchange returns null, the routine is already running and will finish
    // the IRP itself.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        // Cancelled before it was queued: take it back and end it.
        auto drop = [&](std::deque<Transfer>& q) {
            q.erase(std::remove_if(q.begin(), q.end(), [&](const Transfer& x) { return x.irp == irp; }), q.end());
        };
        drop(control_);
        drop(data_[t.endpoint]);
        lk.unlock();
        // The function still returns STATUS_PENDING, because the IRP was already marked pending.
        CompleteNow(irp, urb, USBD_STATUS_CANCELED, STATUS_CANCELLED);
        return STATUS_PENDING;
    }
    // Read before the unlock; afterwards the URB may already be completed and gone. The hook is
    // copied under the lock too, and called outside it so that it may call the bus.
    const bool data = urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    std::function<void(kernel::Irp*)> hook = data ? dataQueued_ : nullptr;
    lk.unlock();
    WakeBusThread();
    if (hook) hook(irp);
    return STATUS_PENDING;
}

// Called by the kernel layer with the cancel spin lock held. That lock is released first, then the
// transfer is found by its IRP, removed under lock_, and completed after lock_ is free.
void SimulatedBus::CancelRoutine(kernel::DeviceObject* device, Irp* irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* bus = static_cast<SimulatedBus*>(device);
    Urb* urb = nullptr;
    {
        auto lk = bus->LockFromOutside();
        auto take = [&](std::deque<Transfer>& q) {
            for (auto it = q.begin(); it != q.end(); ++it)
                if (it->irp == irp) {
                    urb = it->urb;
                    q.erase(it);
                    // Returns at once, because the erase has invalidated the iterator.
                    return true;
                }
            return false;
        };
        if (!take(bus->control_))
            for (auto& [ep, q] : bus->data_)
                if (take(q)) break;
    }
    // The transfer is in no queue, so there is nothing left to complete here.
    if (!urb) return;
    // Completion code runs at dispatch level, as it would under a real bus driver, and must not
    // block.
    DispatchLevelScope dispatch;
    bus->CompleteNow(irp, urb, USBD_STATUS_CANCELED, STATUS_CANCELLED);
}

// Performs one control exchange with the device. False means the device answered Nak and the
// transfer must be tried again; true means handshake holds the final result.
bool SimulatedBus::ControlTransfer(const SetupPacket& setup, const uint8_t* out, uint8_t* in, size_t& inLength,
                                   Handshake& handshake) {
    inLength = 0;
    handshake = device_.Control(setup, out, in, inLength);
    if (handshake == Handshake::Nak) return false;
    if (handshake == Handshake::Ack) {
        if (setup.In())
            Log(WireRecord::Kind::DataIn, 0, in, inLength);
        // A reply longer than the setup packet asked for is babble, not success.
        if (inLength > setup.wLength) handshake = Handshake::Babble;
    }
    if (handshake != Handshake::Ack) Log(WireRecord::Kind::Handshake, 0, nullptr, 0, handshake);
    return true;
}

// Reads and parses the configuration descriptor once, then keeps the result in alternates_. False
// means Nak, try again later; true means look at handshake. A cached result leaves handshake
// untouched, so callers must pass it in as Ack. These reads go straight to the device and do not
// appear in the wire log.
bool SimulatedBus::ReadConfiguration(Handshake& handshake) {
    if (!alternates_.empty()) return true;
    uint8_t head[9];
    size_t n = 0;
    // The first 9 bytes are the fixed header; bytes 2 and 3 give the total length for the second
    // read.
    SetupPacket s{0x80, USB_REQUEST_GET_DESCRIPTOR, uint16_t(USB_CONFIGURATION_DESCRIPTOR_TYPE << 8), 0, 9};
    handshake = device_.Control(s, nullptr, head, n);
    if (handshake != Handshake::Ack) return handshake != Handshake::Nak;
    if (n < 9) {
        handshake = Handshake::Stall;
        return true;
    }
    uint16_t total = Le16(head + 2);
    std::vector<uint8_t> all(total);
    s.wLength = total;
    handshake = device_.Control(s, nullptr, all.data(), n);
    if (handshake != Handshake::Ack) return handshake != Handshake::Nak;
    // The device may send less than it announced, so the parser sees only the bytes that came.
    all.resize(std::min<size_t>(n, total));
    configurationValue_ = all.size() > 5 ? all[5] : 1;
    AltSetting* current = nullptr;
    for (size_t i = 0; i + 2 <= all.size();) {
        uint8_t len = all[i], type = all[i + 1];
        // A length below 2 would stall the walk, and a descriptor running past the end would be
        // read outside the buffer; either one ends the parse.
        if (len < 2 || i + len > all.size()) break;
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && len >= 9) {
            alternates_.push_back({all[i + 2], all[i + 3], all[i + 5], all[i + 6], all[i + 7], {}});
            current = &alternates_.back();
        } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && len >= 7 && current) {
            current->endpoints.push_back({all[i + 2], all[i + 3], Le16(&all[i + 4]), all[i + 6]});
        }
        i += len;
    }
    return true;
}

// Answers a selection in the driver's own interface block and registers the new pipes. Callers
// have already checked that the block has room for the endpoints.
void SimulatedBus::FillInterface(USBD_INTERFACE_INFORMATION& info, const AltSetting& alt) {
    // Only this interface's pipes go; those of other interfaces keep their handles.
    for (auto it = pipes_.begin(); it != pipes_.end();)
        it = it->second.interfaceNumber == alt.interfaceNumber ? pipes_.erase(it) : std::next(it);
    info.Class = alt.cls;
    info.SubClass = alt.subClass;
    info.Protocol = alt.protocol;
    info.InterfaceHandle = reinterpret_cast<void*>(uintptr_t(0x1F000 + alt.interfaceNumber));
    // Saved because the next line replaces the driver's count with the device's.
    uint32_t room = info.NumberOfPipes;
    info.NumberOfPipes = static_cast<uint32_t>(alt.endpoints.size());
    for (uint32_t i = 0; i < alt.endpoints.size() && i < room; ++i) {
        const Endpoint& e = alt.endpoints[i];
        USBD_PIPE_INFORMATION& p = info.Pipes[i];
        // Bits 0 to 10 hold the packet size and bits 11 and 12 the extra packets per microframe:
        // 0x1400 gives 1024 * (1 + 2) = 3072, and 0x0200 gives 512.
        p.MaximumPacketSize = static_cast<uint16_t>((e.maxPacket & 0x7FF) * (1 + ((e.maxPacket >> 11) & 3)));
        p.EndpointAddress = e.address;
        p.Interval = e.interval;
        p.PipeType = static_cast<USBD_PIPE_TYPE>(e.attributes & 3);
        // The driver may set its own limit before the call; zero gets 4096. Validate later refuses
        // transfers above it.
        if (p.MaximumTransferSize == 0) p.MaximumTransferSize = 4096;
        // A new selection gives new handles; the old ones are stale.
        p.PipeHandle = reinterpret_cast<void*>(uintptr_t(++handleSerial_ << 8 | e.address));
        // The serial sits above the address byte: serial 3 and endpoint 0x82 make handle 0x382, so
        // a reselected endpoint never matches its former handle.
        pipes_[p.PipeHandle] =
            PipeState{e.address, p.PipeType, p.MaximumPacketSize, p.MaximumTransferSize, alt.interfaceNumber};
    }
}

// Handles both configuring and unconfiguring. False asks for another try after a Nak, which starts
// again from the top.
bool SimulatedBus::SelectConfiguration(Urb* urb, Handshake& handshake) {
    auto& sc = urb->UrbSelectConfiguration;
    if (!sc.ConfigurationDescriptor) {
        size_t n;
        SetupPacket s{0x00, USB_REQUEST_SET_CONFIGURATION, 0, 0, 0};
        Log(WireRecord::Kind::Setup, 0, s.Bytes().data(), 8);
        if (!ControlTransfer(s, nullptr, nullptr, n, handshake)) return false;
        // An unconfigured device has no pipes, so every handle goes stale, but only once the
        // device has agreed.
        if (handshake == Handshake::Ack) pipes_.clear();
        return true;
    }
    if (!ReadConfiguration(handshake)) return false;
    // The descriptor was read but described no interface, so there is nothing to select.
    if (alternates_.empty() && handshake == Handshake::Ack) handshake = Handshake::Stall;
    if (handshake != Handshake::Ack) return true;
    uint8_t value = static_cast<const uint8_t*>(sc.ConfigurationDescriptor)[5];
    SetupPacket s{0x00, USB_REQUEST_SET_CONFIGURATION, value, 0, 0};
    size_t n;
    Log(WireRecord::Kind::Setup, 0, s.Bytes().data(), 8);
    if (!ControlTransfer(s, nullptr, nullptr, n, handshake)) return false;
    if (handshake != Handshake::Ack) return true;
    pipes_.clear();
    uint8_t* base = reinterpret_cast<uint8_t*>(urb);
    // The first block starts after the URB's 40 fixed bytes, and Validate has checked that the
    // blocks fill the rest exactly.
    for (uint32_t offset = 40; offset < urb->UrbHeader.Length;) {
        auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(base + offset);
        offset += info->Length;
        auto alt = std::find_if(alternates_.begin(), alternates_.end(), [&](const AltSetting& a) {
            return a.interfaceNumber == info->InterfaceNumber && a.alternate == info->AlternateSetting;
        });
        // The device must have this alternate setting and the block room for all its endpoints. By
        // now the device has accepted the configuration and the former pipes are gone, even if the
        // request fails here.
        if (alt == alternates_.end() || alt->endpoints.size() > info->NumberOfPipes) {
            handshake = Handshake::Stall;
            return true;
        }
        FillInterface(*info, *alt);
    }
    // Set only when every block was filled. It is a number dressed as a pointer, 0xC0F01 for
    // configuration 1, and must not be dereferenced.
    sc.ConfigurationHandle = reinterpret_cast<void*>(uintptr_t(0xC0F00 + value));
    return true;
}

bool SimulatedBus::SelectInterface(Urb* urb, Handshake& handshake) {
    auto& si = urb->UrbSelectInterface;
    if (!si.ConfigurationHandle || !ReadConfiguration(handshake)) {
        if (!si.ConfigurationHandle) handshake = Handshake::Stall;
        return true;
    }
    if (handshake != Handshake::Ack) return true;
    auto& info = si.Interface;
    auto alt = std::find_if(alternates_.begin(), alternates_.end(), [&](const AltSetting& a) {
        return a.interfaceNumber == info.InterfaceNumber && a.alternate == info.AlternateSetting;
    });
    // Checked before the device is asked, so a setting that does not exist or does not fit leaves
    // its current pipes alone.
    if (alt == alternates_.end() || alt->endpoints.size() > info.NumberOfPipes) {
        handshake = Handshake::Stall;
        return true;
    }
    SetupPacket s{0x01, USB_REQUEST_SET_INTERFACE, info.AlternateSetting, info.InterfaceNumber, 0};
    size_t n;
    if (!ControlTransfer(s, nullptr, nullptr, n, handshake)) return false;
    // The pipes change only after the device accepts the new setting; a stall leaves the old
    // handles working.
    if (handshake == Handshake::Ack) FillInterface(info, *alt);
    return true;
}

// Turns one queued control URB into a setup packet and tries it once. False leaves the transfer at
// the head of its queue for the next Step; true fills out with the result. Runs with lock_ held.
bool SimulatedBus::AdvanceControl(Transfer& t, Finished& out) {
    Urb* urb = t.urb;
    Handshake hs = Handshake::Ack;
    bool finished = false;
    SetupPacket s;
    uint8_t* buffer = nullptr;
    uint32_t* length = nullptr;
    bool plain = true;  // one control transfer described by s
    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_VENDOR_DEVICE: {
            auto& v = urb->UrbControlVendorClassRequest;
            bool in = (v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
            // 0xC0 is a vendor request to the host and 0x40 one to the device; the low five bits
            // name the recipient.
            s = SetupPacket{uint8_t((in ? 0xC0 : 0x40) | (v.RequestTypeReservedBits & 0x1F)), v.Request, v.Value,
                            v.Index, uint16_t(v.TransferBufferLength)};
            buffer = static_cast<uint8_t*>(v.TransferBuffer);
            length = &v.TransferBufferLength;
            break;
        }
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            auto& d = urb->UrbControlDescriptorRequest;
            // The descriptor type goes in the high byte and the index in the low one: type 3 with
            // index 2 becomes 0x0302.
            s = SetupPacket{0x80, USB_REQUEST_GET_DESCRIPTOR, uint16_t(d.DescriptorType << 8 | d.Index),
                            d.LanguageId, uint16_t(d.TransferBufferLength)};
            buffer = static_cast<uint8_t*>(d.TransferBuffer);
            length = &d.TransferBufferLength;
            break;
        }
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE: {
            auto& g = urb->UrbControlGetStatusRequest;
            s = SetupPacket{0x80, USB_REQUEST_GET_STATUS, 0, g.Index, uint16_t(g.TransferBufferLength)};
            buffer = static_cast<uint8_t*>(g.TransferBuffer);
            length = &g.TransferBufferLength;
            break;
        }
        case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT: {
            auto& f = urb->UrbControlFeatureRequest;
            s = SetupPacket{0x02, USB_REQUEST_CLEAR_FEATURE, f.FeatureSelector, f.Index, 0};
            break;
        }
        case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
            // A pipe reset sends the same request as the case above, with the endpoint that
            // Validate found from the pipe handle.
            s = SetupPacket{0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL, t.endpoint, 0};
            break;
        default:
            plain = false;
    }
    if (plain) {
        // For control transfers done is a mark that the setup packet was logged, not a byte count
        // as in AdvanceData.
        if (t.done == 0) {
            Log(WireRecord::Kind::Setup, 0, s.Bytes().data(), 8);
            if (!s.In() && s.wLength) Log(WireRecord::Kind::DataOut, 0, buffer, s.wLength);
            t.done = 1;  // the setup stage went out; a Nak repeats only the data stage
        }
        size_t got = 0;
        // The reply lands here first and reaches the driver's buffer only on success; a failed
        // request leaves both the buffer and its length as they were.
        std::vector<uint8_t> in(s.In() ? s.wLength : 0);
        finished = ControlTransfer(s, s.In() ? nullptr : buffer, in.data(), got, hs);
        if (finished && hs == Handshake::Ack) {
            if (s.In()) {
                if (got) std::memcpy(buffer, in.data(), got);
                *length = static_cast<uint32_t>(got);
            }
            // The host's halt flag follows the device: it is cleared only after the device has
            // accepted the request, and equally when the driver sent the request itself instead of
            // resetting the pipe.
            bool clearsHalt = s.bRequest == USB_REQUEST_CLEAR_FEATURE && s.bmRequestType == 0x02 &&
                              s.wValue == USB_FEATURE_ENDPOINT_STALL;
            if (clearsHalt)
                for (auto& [h, p] : pipes_)
                    if (p.endpoint == (s.wIndex & 0xFF)) p.halted = false;
        }
    } else if (urb->UrbHeader.Function == URB_FUNCTION_SELECT_CONFIGURATION) {
        finished = SelectConfiguration(urb, hs);
    } else {
        if (t.done == 0) {
            auto& info = urb->UrbSelectInterface.Interface;
            SetupPacket si{0x01, USB_REQUEST_SET_INTERFACE, info.AlternateSetting, info.InterfaceNumber, 0};
            Log(WireRecord::Kind::Setup, 0, si.Bytes().data(), 8);
            t.done = 1;
        }
        finished = SelectInterface(urb, hs);
    }
    if (!finished) return false;
    USBD_STATUS usbd = UsbdFor(hs);
    out = Finished{t.irp, urb, usbd, IrpStatusFor(usbd)};
    return true;
}

// Moves packets until the transfer ends or the device answers Nak. t.done counts the bytes moved
// so far and survives between calls, so a retry goes on where the last one stopped.
bool SimulatedBus::AdvanceData(Transfer& t, Finished& out) {
    auto& b = t.urb->UrbBulkOrInterruptTransfer;
    auto pit = pipes_.find(b.PipeHandle);
    auto finish = [&](USBD_STATUS usbd) {
        // Success reports the bytes actually moved; a failure leaves the requested length in
        // place.
        if (usbd == USBD_STATUS_SUCCESS) b.TransferBufferLength = static_cast<uint32_t>(t.done);
        out = Finished{t.irp, t.urb, usbd, IrpStatusFor(usbd)};
        return true;
    };
    // Looked up again on every call, because a new selection may have retired the handle while the
    // transfer waited.
    if (pit == pipes_.end()) return finish(USBD_STATUS_INVALID_PIPE_HANDLE);
    PipeState& pipe = pit->second;
    // After a stall, every transfer on the pipe fails here without reaching the device, until the
    // halt is cleared.
    if (pipe.halted) return finish(USBD_STATUS_ENDPOINT_HALTED);
    uint8_t* buffer = static_cast<uint8_t*>(b.TransferBuffer);
    size_t total = b.TransferBufferLength;
    bool in = (pipe.endpoint & 0x80) != 0;
    const size_t maxPacket = pipe.maxPacket;
    for (;;) {
        size_t n = 0;
        Handshake hs;
        if (in && maxPacket != 0 && total - t.done >= maxPacket) {
            // Every whole packet the room holds in one run, straight into
            // the transfer's buffer.
            const size_t room = (total - t.done) / maxPacket * maxPacket;
            // With 1300 bytes wanted and 512-byte packets, this run asks for 1024; the remaining
            // 276 go through the branch below.
            hs = device_.PacketsIn(pipe.endpoint, buffer + t.done, room, maxPacket, n);
            n = std::min(n, room);
            LogPackets(pipe.endpoint, buffer + t.done, n, maxPacket, hs == Handshake::Ack && n < room);
            // Added before the Nak is looked at, so packets that did arrive are kept and not
            // requested twice.
            t.done += n;
            if (hs == Handshake::Nak) return false;
            if (hs == Handshake::Ack) {
                // Fewer bytes than asked for mean that a short packet ended the transfer, which is
                // a normal success in USB.
                if (n < room || t.done == total) return finish(USBD_STATUS_SUCCESS);
                continue;
            }
        } else if (in) {
            // Less room than a packet: the device writes into a packet of
            // its own, so that more than the room is seen as babble.
            bounce_.resize(std::max<size_t>(maxPacket, 1));
            hs = device_.PacketIn(pipe.endpoint, bounce_.data(), maxPacket, n);
            if (hs == Handshake::Nak) return false;
            // If 276 bytes are still wanted and a full 512-byte packet comes, the transfer fails
            // and none of that packet reaches the driver's buffer.
            if (hs == Handshake::Ack && (n > maxPacket || n > total - t.done)) hs = Handshake::Babble;
            if (hs == Handshake::Ack) {
                Log(WireRecord::Kind::PacketIn, pipe.endpoint, bounce_.data(), n);
                if (n) std::memcpy(buffer + t.done, bounce_.data(), n);
                t.done += n;
                if (n < maxPacket || t.done == total) return finish(USBD_STATUS_SUCCESS);
                continue;
            }
        } else {
            // A zero-length write sends one empty packet and succeeds. A write that is an exact
            // multiple of the packet size ends with its last full packet, without an empty one
            // after it.
            n = std::min<size_t>(maxPacket, total - t.done);
            hs = device_.PacketOut(pipe.endpoint, buffer + t.done, n);
            if (hs == Handshake::Nak) return false;
            if (hs == Handshake::Ack) {
                Log(WireRecord::Kind::PacketOut, pipe.endpoint, buffer + t.done, n);
                t.done += n;
                if (t.done == total) return finish(USBD_STATUS_SUCCESS);
                continue;
            }
        }
        // Only failures get here, since Nak and Ack have left or continued above.
        Log(WireRecord::Kind::Handshake, pipe.endpoint, nullptr, 0, hs);
        // Remembered on the host side as well, so the transfers queued behind this one fail with a
        // halted pipe.
        if (hs == Handshake::Stall) pipe.halted = true;
        return finish(UsbdFor(hs));
    }
}

bool SimulatedBus::Advance(Transfer& t, Finished& out) {
    return t.urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ? AdvanceData(t, out)
                                                                                : AdvanceControl(t, out);
}

// Completes a batch in order, at dispatch level. Call it with lock_ released.
void SimulatedBus::Finish(std::vector<Finished>& done) {
    if (done.empty()) return;
    DispatchLevelScope dispatch;
    for (Finished& f : done) CompleteNow(f.irp, f.urb, f.usbd, f.status);
}

// Makes one pass over all queues and returns how many IRPs it completed. Results are collected
// under the lock and delivered after it.
size_t SimulatedBus::Step() {
    std::vector<Finished> done;
    {
        std::lock_guard<std::mutex> lk(lock_);
        auto run = [&](std::deque<Transfer>& queue) {
            // Each queue runs in order until its head has to wait; a Nak on one endpoint does not
            // hold up the others.
            while (!queue.empty() && !unplugged_) {
                Finished f;
                if (!Advance(queue.front(), f)) return;
                if (f.usbd == USBD_STATUS_DEVICE_GONE) {
                    // The transfer stays queued, so the drain below ends it together with all the
                    // others.
                    unplugged_ = true;
                    return;
                }
                // Its cancel routine is running: it takes the IRP from the
                // queue and completes it cancelled.
                if (IoSetCancelRoutine(queue.front().irp, nullptr) == nullptr) return;
                queue.pop_front();
                done.push_back(f);
            }
        };
        run(control_);
        for (auto& [ep, queue] : data_) run(queue);
        // Also taken when Unplug set the flag. Every transfer still queued ends as device gone,
        // except those whose cancel routine is already running.
        if (unplugged_) {
            auto drain = [&](std::deque<Transfer>& q) {
                for (auto it = q.begin(); it != q.end();) {
                    if (IoSetCancelRoutine(it->irp, nullptr) != nullptr) {
                        done.push_back({it->irp, it->urb, USBD_STATUS_DEVICE_GONE, STATUS_DEVICE_NOT_CONNECTED});
                        it = q.erase(it);
                    } else {
                        ++it;
                    }
                }
            };
            drain(control_);
            for (auto& [ep, q] : data_) drain(q);
        }
        // The request stays armed until a pass completes at least two transfers; then the first
        // two trade places.
        if (swapNext_ && done.size() >= 2) {
            std::swap(done[0], done[1]);
            swapNext_ = false;
        }
    }
    Finish(done);
    return done.size();
}

// Stops at the first pass that completes nothing. Transfers the device answers with Nak stay
// queued, while those submitted by completions during the run are carried on too.
size_t SimulatedBus::RunUntilIdle() {
    size_t total = 0;
    while (size_t n = Step()) total += n;
    return total;
}

// Counts as a submission although nothing was queued, so the bus thread makes another pass, for
// example after the device's state was changed from outside.
void SimulatedBus::Kick() { WakeBusThread(); }

void SimulatedBus::WakeBusThread() {
    // The bus thread looks at the count before it waits (idle_ is set
    // first), so only a thread that waits needs the wake; a URB submitted
    // while it runs (most come from its own completions) costs none.
    ++submissions_;
    if (mode_ == Mode::Stepped || idle_) NotifyWaiters();
}

// The lock is given up before Step, which takes it again. Repeated calls are harmless: the flag
// stays set and an empty queue completes nothing.
void SimulatedBus::Unplug() {
    {
        auto lk = LockFromOutside();
        unplugged_ = true;
    }
    Step();
}

bool SimulatedBus::Unplugged() const { return unplugged_; }

// One-shot: stays armed until the next abort request, whichever endpoint that names.
void SimulatedBus::LoseNextAbort() {
    auto lk = LockFromOutside();
    loseAbort_ = true;
}

// An empty function removes the hook.
void SimulatedBus::OnDataQueued(std::function<void(kernel::Irp*)> hook) {
    auto lk = LockFromOutside();
    dataQueued_ = std::move(hook);
}

void SimulatedBus::SwapNextCompletions() {
    auto lk = LockFromOutside();
    swapNext_ = true;
}

// Counts queued transfers only; those that Step has taken out but not yet completed are no longer
// included.
size_t SimulatedBus::PendingCount() const {
    auto lk = LockFromOutside();
    size_t n = control_.size();
    for (auto& [ep, q] : data_) n += q.size();
    return n;
}

// Announces the caller before it blocks. The bus thread yields while this count is above zero, so
// its quick passes cannot keep taking the mutex ahead of a waiting driver thread. The count drops
// as soon as the lock is held.
std::unique_lock<std::mutex> SimulatedBus::LockFromOutside() const {
    ++outsiders_;
    std::unique_lock<std::mutex> lk(lock_);
    --outsiders_;
    return lk;
}

void SimulatedBus::ThreadLoop() {
    KernelThreadScope registered(true);
    while (!stopping_) {
        while (outsiders_ != 0 && !stopping_) std::this_thread::yield();
        // Taken before the pass: a URB that arrives while Step runs changes the count, and the
        // wait below ends at once instead of missing it.
        uint64_t mark = submissions_;
        Step();
        std::optional<int64_t> next;
        {
            std::lock_guard<std::mutex> lk(lock_);
            // The device names the time of its next change, so a transfer that got a Nak is
            // retried then without a new submission. The lock is needed because other threads use
            // the device under it.
            next = device_.NextChange();
        }
        // Must be set before the wait tests the count. WakeBusThread works in the opposite order,
        // counting first and then reading idle_, so at least one side notices the other.
        idle_ = true;
        WaitForDeadline([&] { return stopping_ || submissions_ != mark; }, next);
        idle_ = false;
    }
}

}  // namespace usb
