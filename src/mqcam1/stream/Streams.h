// The pins' streams: the ring of queued reads, the bulk transfers in flight
// that lay frames straight into the readers' buffers, the stream states and
// the start, stop and restart of the camera's frame output.
#pragma once

#include <atomic>
#include <cstdint>

#include "mqcam1/DeviceContext.h"
#include "StreamClass.h"
#include "Urb.h"

namespace mqcam1 {

struct StreamContext;

constexpr uint32_t kRingSize = 17;
constexpr uint32_t kMaxTransfers = 3;

// Flags of a transfer: the frame starts in it (and, once complete,
// everything before it arrived in order); the frame ends in it.
constexpr uint32_t kTransferFrameStart = 1;
constexpr uint32_t kTransferFrameEnd = 2;

// Resync states of a stream.
constexpr uint8_t kResyncNone = 0, kResyncNeeded = 1, kResyncFailed = 2;

// One bulk transfer of a stream; it owns its IRP from ACQUIRE to STOP.
struct TransferSlot {
    usb::Urb urb;
    kernel::Irp* irp = nullptr;
    streamclass::HW_STREAM_REQUEST_BLOCK* srb = nullptr;
    StreamContext* owner = nullptr;
    bool inFlight = false;
    uint32_t flags = 0;
    uint32_t requested = 0;
    uint32_t frameOffset = 0;  // bytes of the frame before this transfer
    uint32_t epoch = 0;        // of the batch of transfers it was submitted in
};

// The stream extension of an open pin.
struct StreamContext {
    DeviceContext* device = nullptr;
    streamclass::HW_STREAM_OBJECT* object = nullptr;
    TransferSlot slots[kMaxTransfers];
    uint32_t usedSlots = 0;
    uint32_t pipeIndex = 0;
    kernel::SpinLock setupLock;
    // Transfers in flight, oldest first.
    TransferSlot* pending[kMaxTransfers] = {};
    uint32_t pendingCount = 0;
    // Of those, the ones prepared and not yet handed to the bus, in the
    // order they were prepared, and whether a caller is handing them over
    // (setupLock).
    TransferSlot* unsubmitted[kMaxTransfers] = {};
    uint32_t unsubmittedCount = 0;
    bool submitting = false;
    int32_t completing = 0;  // completion routines still running (pendingLock)
    kernel::SpinLock pendingLock;
    streamclass::HW_STREAM_REQUEST_BLOCK* ring[kRingSize] = {};
    uint32_t ringRead = 0, ringWrite = 0;
    kernel::SpinLock ringLock;
    std::atomic<int32_t> queuedReads{0};
    kernel::Event readsQueuedEvent;
    std::atomic<bool> waitingForReads{false};
    // Property requests waiting for queued reads, and whether a stop, close
    // or removal ended their wait.
    std::atomic<int32_t> readWaiters{0};
    std::atomic<bool> readWaitEnded{false};
    uint32_t frameSize = 0;
    int64_t frameDuration = 0;
    bool variableSize = false;
    std::atomic<int32_t> state{streamclass::KSSTATE_STOP};
    uint32_t streamIndex = 0;
    uint8_t* frameBuffer = nullptr;
    std::atomic<bool> streaming{false};
    std::atomic<uint8_t> resync{kResyncNone};
    kernel::Event drainedEvent;
    void* masterClock = nullptr;
    std::atomic<uint64_t> framesDelivered{0};
    std::atomic<uint64_t> dropSnapshot{0};
    std::atomic<uint32_t> framesDropped{0};
    int64_t runStartTime = 0;
    std::atomic<uint32_t> shortTransfers{0}, transactionErrors{0}, babbleErrors{0}, otherErrors{0}, outOfOrder{0};
    std::atomic<int32_t> restartCount{0};
    kernel::Event restartDoneEvent;
    streamclass::HW_STREAM_REQUEST_BLOCK* assembling = nullptr;
    uint32_t assembled = 0;
    std::atomic<bool> startDeferred{false};
    // Transfers submitted together since the camera's output was last
    // (re)started form an epoch; a failed epoch delivers no more frames.
    uint32_t epoch = 0;
    std::atomic<uint32_t> failedEpoch{0};
    // Work items queued for this stream and not yet finished.
    std::atomic<int32_t> workItems{0};
    // Changes whenever the stream leaves RUN; a deferred start of an older
    // generation does nothing.
    std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> startGeneration{0};  // of the deferred start queued last
};

StreamContext* PinStream(DeviceContext* context, uint32_t pin);

// SRB_OPEN_STREAM and SRB_CLOSE_STREAM (under the device mutex).
NTSTATUS OpenStream(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);
NTSTATUS CloseStream(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);
// Stops and frees every open stream (removal and teardown); the pins stay
// open in STOP.
void StopAllStreams(DeviceContext* context);

// The stream object's entries.
void ReceiveDataPacket(streamclass::HW_STREAM_REQUEST_BLOCK* srb);
void ReceiveControlPacket(streamclass::HW_STREAM_REQUEST_BLOCK* srb);

// A read the client gave up: taken from the ring and completed cancelled,
// or, while a transfer fills it, marked so that the data path ends it.
void CancelRead(StreamContext* stream, streamclass::HW_STREAM_REQUEST_BLOCK* srb);

NTSTATUS StartStreaming(DeviceContext* context, StreamContext* stream, bool keepTrigger);
NTSTATUS StopStreaming(DeviceContext* context, StreamContext* stream, bool keepTrigger);
NTSTATUS AllocateTransfers(DeviceContext* context, StreamContext* stream);
void FreeTransfers(DeviceContext* context, StreamContext* stream);

uint32_t ReadsNeededToStart(StreamContext* stream);
// An abort and restart of the stream's pipe unless one runs (work items
// finish it); true when this call started one.
bool RestartStream(DeviceContext* context, StreamContext* stream);
// The largest transfer and packet of the stream's pipe.
uint32_t MaximumTransferSize(StreamContext* stream);
uint32_t MaximumPacketSize(StreamContext* stream);

// The IRP completion routine of a stream transfer.
NTSTATUS TransferComplete(kernel::DeviceObject* device, kernel::Irp* irp, void* slot);

}  // namespace mqcam1
