// The USB driver stack below the camera driver, over a WireDevice: it takes
// IOCTL_INTERNAL_USB_SUBMIT_URB requests, checks each URB (length for its
// function, pipe handle of the current selection, transfer size), turns it
// into wire traffic and completes it from its bus thread or, in stepped
// mode, when the test calls Step. Pending URBs are cancellable; after an
// unplug every pending and later URB ends USBD_STATUS_DEVICE_GONE.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Irp.h"
#include "Removal.h"
#include "Urb.h"
#include "Wire.h"

namespace usb {

class SimulatedBus : public kernel::DeviceObject {
   public:
    enum class Mode { Thread, Stepped };
    SimulatedBus(WireDevice& device, Mode mode);
    ~SimulatedBus() override;

    kernel::NTSTATUS Dispatch(kernel::Irp* irp) override;

    // Stepped mode: one pass over the pending URBs; answers how many were
    // completed. RunUntilIdle repeats passes while they complete something.
    size_t Step();
    size_t RunUntilIdle();
    // Wakes the bus thread (after the test changed the device).
    void Kick();

    // Every URB pending now and later ends USBD_STATUS_DEVICE_GONE.
    void Unplug();
    bool Unplugged() const;
    // What a host learns of the camera's leaving from the URBs alone, as
    // it does from a real bus.
    const RemovalWatch& Watch() const { return watch_; }

    // The next two URBs that finish in one pass complete in reverse order.
    void SwapNextCompletions();
    // The next abort-pipe URB succeeds without ending the pipe's transfers
    // (a host controller that loses the abort).
    void LoseNextAbort();
    // Called on the submitting thread, outside the bus's lock, with each
    // data transfer just queued (before its submission returns): a test
    // holds the submitter there while the bus thread goes on.
    void OnDataQueued(std::function<void(kernel::Irp*)> hook);

    void SetLog(WireLog* log);
    size_t PendingCount() const;

   private:
    struct PipeState {
        uint8_t endpoint;
        USBD_PIPE_TYPE type;
        uint16_t maxPacket;
        uint32_t maxTransfer;
        uint8_t interfaceNumber;
        bool halted = false;
    };
    struct Transfer {
        kernel::Irp* irp;
        Urb* urb;
        uint8_t endpoint;  // 0 for control URBs
        size_t done = 0;   // bytes moved so far
    };
    struct Finished {
        kernel::Irp* irp;
        Urb* urb;
        USBD_STATUS usbd;
        kernel::NTSTATUS status;
    };
    struct Endpoint {
        uint8_t address;
        uint8_t attributes;
        uint16_t maxPacket;
        uint8_t interval;
    };
    struct AltSetting {
        uint8_t interfaceNumber, alternate, cls, subClass, protocol;
        std::vector<Endpoint> endpoints;
    };

    static void CancelRoutine(kernel::DeviceObject* device, kernel::Irp* irp);
    kernel::NTSTATUS CompleteNow(kernel::Irp* irp, Urb* urb, USBD_STATUS usbd, kernel::NTSTATUS status);
    kernel::NTSTATUS Validate(Urb* urb, uint32_t* endpoint);
    kernel::NTSTATUS AbortPipe(Urb* urb);
    // Under lock_: advances the transfer; true when it finished.
    bool Advance(Transfer& t, Finished& out);
    bool AdvanceControl(Transfer& t, Finished& out);
    bool AdvanceData(Transfer& t, Finished& out);
    bool ControlTransfer(const SetupPacket& setup, const uint8_t* out, uint8_t* in, size_t& inLength,
                         Handshake& handshake);
    bool SelectConfiguration(Urb* urb, Handshake& handshake);
    bool SelectInterface(Urb* urb, Handshake& handshake);
    bool ReadConfiguration(Handshake& handshake);
    void FillInterface(USBD_INTERFACE_INFORMATION& info, const AltSetting& alt);
    void Finish(std::vector<Finished>& done);
    void ThreadLoop();
    // Counts a change the bus thread must look at and wakes it if it waits.
    void WakeBusThread();
    void Log(WireRecord::Kind kind, uint8_t endpoint, const uint8_t* p, size_t n,
             Handshake hs = Handshake::Ack);
    // Logs a run of `n` IN bytes as the packets they came in (the last
    // one short, or of no bytes when `endsShort`).
    void LogPackets(uint8_t endpoint, const uint8_t* p, size_t n, size_t maxPacket, bool endsShort);
    static USBD_STATUS UsbdFor(Handshake hs);
    // lock_ for a thread other than the bus thread. The bus thread runs
    // flat out behind a camera that streams without pause and would take
    // the lock again before a woken waiter runs; it lets such callers in
    // before its next step.
    std::unique_lock<std::mutex> LockFromOutside() const;

    WireDevice& device_;
    Mode mode_;
    mutable std::mutex lock_;
    std::deque<Transfer> control_;
    std::map<uint8_t, std::deque<Transfer>> data_;
    std::map<void*, PipeState> pipes_;
    std::vector<AltSetting> alternates_;
    uint8_t configurationValue_ = 0;
    uint64_t handleSerial_ = 0;
    // Written under lock_; Unplugged() reads it without, so that asking
    // whether the device left never waits for the transfers under way.
    std::atomic<bool> unplugged_{false};
    bool swapNext_ = false;
    bool loseAbort_ = false;
    std::function<void(kernel::Irp*)> dataQueued_;
    // Read by the bus thread's wait under the dispatcher lock, which must
    // not take lock_ (the device is asked for the time under lock_).
    std::atomic<uint64_t> submissions_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> idle_{false};  // the bus thread waits for a change
    mutable std::atomic<int> outsiders_{0};  // threads waiting for lock_
    RemovalWatch watch_;
    WireLog* log_ = nullptr;
    std::vector<uint8_t> bounce_;  // one packet, for room smaller than a packet
    std::thread thread_;
};

}  // namespace usb
