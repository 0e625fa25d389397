// Transfers, frame completion, queued reads and the abort-and-restart of a
// stream's pipe.
#include <algorithm>
#include <cstring>

#include "mqcam1/stream/DefectCorrection.h"
#include "mqcam1/Events.h"
#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/stream/Formats.h"
#include "Pool.h"
#include "mqcam1/stream/PrivateProperties.h"
#include "mqcam1/stream/Streams.h"
#include "mqcam1/UsbTransport.h"
#include "mqcam1/Timing.h"
#include "VideoFormats.h"
#include "WorkQueue.h"

namespace mqcam1 {
using namespace kernel;
using namespace streamclass;

namespace {

constexpr uint32_t kVideoControlStart = 0xFFFFFFFF;
constexpr uint16_t kRegisterStillControl = 536;

NTSTATUS SrbStatus(HW_STREAM_REQUEST_BLOCK* srb) { return std::atomic_ref<NTSTATUS>(srb->Status).load(); }
void SetSrbStatus(HW_STREAM_REQUEST_BLOCK* srb, NTSTATUS status) { std::atomic_ref<NTSTATUS>(srb->Status).store(status); }

uint8_t* DataOf(HW_STREAM_REQUEST_BLOCK* srb) { return static_cast<uint8_t*>(srb->CommandData.DataBufferArray->Data); }

usb::USBD_PIPE_INFORMATION* PipeInfo(StreamContext* s) {
    DeviceContext* d = s->device;
    if (!d->interfaceInfos || d->videoAltSetting < 0 || d->videoAltSetting >= d->alternateSettingCount) return nullptr;
    usb::USBD_INTERFACE_INFORMATION* info = d->interfaceInfos[d->videoAltSetting];
    if (!info || s->pipeIndex >= info->NumberOfPipes) return nullptr;
    return &info->Pipes[s->pipeIndex];
}

bool Video(StreamContext* s) { return s->streamIndex == 0; }

// A split frame whose half does not end on a packet: no transfer may cross
// the half.
bool SplitFrame(StreamContext* s) {
    uint32_t packet = MaximumPacketSize(s);
    return (s->device->pixelFormat[s->streamIndex] & kFormatSplitFrame) && packet != 0 &&
           (s->frameSize / 2) % packet != 0;
}

bool Chunked(StreamContext* s) { return MaximumTransferSize(s) < s->frameSize || SplitFrame(s); }

uint32_t TransferCount(StreamContext* s) {
    const uint32_t video = s->variableSize ? (MaximumTransferSize(s) < s->frameSize ? 1 : 3) : 3;
    if (Video(s)) return video;
    return Chunked(s) ? video : 1;
}

HW_STREAM_REQUEST_BLOCK* NextReadSrb(StreamContext* s) {
    SpinLockGuard ring(s->ringLock);
    if (s->ringRead == s->ringWrite) return nullptr;
    HW_STREAM_REQUEST_BLOCK* srb = s->ring[s->ringRead];
    s->ring[s->ringRead] = nullptr;
    s->ringRead = (s->ringRead + 1) % kRingSize;
    return srb;
}

// A transfer that fails or ends short in the middle of a frame leaves the
// camera's bytes out of step with every transfer queued behind it, until
// the restart that resets the camera begins a new epoch. Frames of a failed
// epoch never complete with success.
void EpochFailed(StreamContext* s, uint32_t epoch) { s->failedEpoch = epoch; }
bool HasFailed(StreamContext* s, uint32_t epoch) { return s->failedEpoch.load() == epoch; }

// Under setupLock: the next piece of the frame for a slot.
void PrepareTransfer(StreamContext* s, TransferSlot* slot) {
    const uint32_t frame = s->frameSize;
    uint8_t* buffer;
    uint32_t length;
    if (!Chunked(s)) {
        slot->srb = NextReadSrb(s);
        buffer = slot->srb ? DataOf(slot->srb) : s->frameBuffer;
        length = frame;
        slot->flags = kTransferFrameStart | kTransferFrameEnd;
        slot->frameOffset = 0;
    } else {
        const uint32_t unit = SplitFrame(s) ? frame / 2 : frame;
        if ((!s->assembling && s->assembled == 0) || s->assembled == frame) {
            s->assembling = Video(s) ? NextReadSrb(s) : nullptr;
            s->assembled = 0;
        }
        const uint32_t within = s->assembled % unit;
        length = std::min(MaximumTransferSize(s), unit - within);
        buffer = (s->assembling ? DataOf(s->assembling) : s->frameBuffer) + s->assembled;
        slot->flags = s->assembled == 0 ? kTransferFrameStart : 0;
        slot->frameOffset = s->assembled;
        slot->srb = s->assembling;
        s->assembled += length;
        if (s->assembled == frame) {
            slot->flags |= kTransferFrameEnd;
            s->assembling = nullptr;
        }
    }
    slot->epoch = s->epoch;
    auto& b = slot->urb.UrbBulkOrInterruptTransfer;
    std::memset(&slot->urb, 0, sizeof slot->urb);
    b.Hdr.Length = sizeof(usb::URB_BULK_OR_INTERRUPT_TRANSFER);
    b.Hdr.Function = usb::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    usb::USBD_PIPE_INFORMATION* pipe = PipeInfo(s);
    b.PipeHandle = pipe ? pipe->PipeHandle : nullptr;
    b.TransferFlags = usb::USBD_TRANSFER_DIRECTION_IN | usb::USBD_SHORT_TRANSFER_OK;
    b.TransferBufferLength = length;
    b.TransferBuffer = buffer;
    slot->requested = length;
}

// Under setupLock: the slot joins the transfers in flight and the line of
// slots to hand to the bus.
void AppendPending(StreamContext* s, TransferSlot* slot) {
    {
        SpinLockGuard pending(s->pendingLock);
        s->pending[s->pendingCount++] = slot;
        slot->inFlight = true;
    }
    s->unsubmitted[s->unsubmittedCount++] = slot;
}

NTSTATUS SubmitTransfer(StreamContext* s, TransferSlot* slot) {
    Irp* irp = slot->irp;
    IoReuseIrp(irp, STATUS_SUCCESS);
    IoStackLocation* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->IoControlCode = usb::IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Argument1 = &slot->urb;
    IoSetCompletionRoutine(irp, &TransferComplete, slot, true, true, true);
    NTSTATUS status = IoCallDriver(s->device->lowerDevice, irp);
    return status == STATUS_PENDING ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Hands the prepared slots to the bus in the order they were prepared: the
// bus fills transfers in the order it gets them, so a slot handed over out
// of turn would take another slot's piece of the frame. The bus may
// complete a transfer before its submission returns, so no lock is held
// while submitting; one caller hands over at a time, and a slot prepared
// meanwhile (by a completion, on another thread or inside a submission)
// is handed over by that caller after the ones before it. Answers the
// first failure of the submissions this call made.
NTSTATUS SubmitPrepared(StreamContext* s) {
    {
        SpinLockGuard setup(s->setupLock);
        if (s->submitting) return STATUS_SUCCESS;
        s->submitting = true;
    }
    NTSTATUS status = STATUS_SUCCESS;
    for (;;) {
        TransferSlot* slot;
        {
            SpinLockGuard setup(s->setupLock);
            if (s->unsubmittedCount == 0) {
                s->submitting = false;
                return status;
            }
            slot = s->unsubmitted[0];
            std::copy(s->unsubmitted + 1, s->unsubmitted + s->unsubmittedCount, s->unsubmitted);
            --s->unsubmittedCount;
        }
        NTSTATUS one = SubmitTransfer(s, slot);
        if (NT_SUCCESS(status) && !NT_SUCCESS(one)) status = one;
    }
}

// Prepares and submits every slot; a start makes the stream streaming.
NTSTATUS SubmitAll(StreamContext* s, bool restart) {
    {
        SpinLockGuard setup(s->setupLock);
        // Only a start makes a stream stream: a restart that finds it
        // stopped while it waited for the completions submits nothing, and
        // one stopped after this point is not started again here.
        if (restart && !s->streaming) return STATUS_CANCELLED;
        s->resync = kResyncNone;
        ++s->epoch;
        if (restart) s->assembled = 0;
        for (uint32_t i = 0; i < s->usedSlots; ++i) {
            PrepareTransfer(s, &s->slots[i]);
            AppendPending(s, &s->slots[i]);
        }
        if (!restart) s->streaming = true;
    }
    return SubmitPrepared(s);
}

void CompleteReadSrb(StreamContext* s, HW_STREAM_REQUEST_BLOCK* srb, NTSTATUS status, uint32_t bytes) {
    s->queuedReads.fetch_sub(1);
    if (!s->variableSize && bytes < s->frameSize) bytes = 0;
    KSSTREAM_HEADER* header = srb->CommandData.DataBufferArray;
    header->DataUsed = bytes;
    srb->ActualBytesTransferred = bytes;
    header->OptionsFlags = 0;
    header->PresentationTime.Numerator = header->PresentationTime.Denominator = 1;
    header->Duration = s->frameDuration;
    if (status == STATUS_CANCELLED) {
        header->PresentationTime.Time = 0;
    } else {
        int64_t time = s->masterClock ? StreamClassQueryMasterClockSync(s->masterClock) : clock::Now() - s->runStartTime;
        if (Video(s)) {
            time = std::max<int64_t>(0, time - s->frameDuration);
            s->dropSnapshot = s->framesDropped.load();
        }
        header->PresentationTime.Time = time;
        header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    }
    header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    if (header->Size >= sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO)) {
        auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
        const uint64_t drops = s->dropSnapshot.load();
        info->dwFrameFlags = 0;
        info->PictureNumber = int64_t(s->framesDelivered.load() + drops);
        info->DropCount = int64_t(drops);
    }
    if (status == STATUS_SUCCESS && bytes == s->frameSize && bytes != 0)
        CorrectDefectPixels(s->device, DataOf(srb), bytes, !Video(s));
    SetSrbStatus(srb, status);
    StreamRequestComplete(s->object, srb);
}

// --- work items of a stream -------------------------------------------------

struct StreamWork {
    StreamContext* stream;
    IoWorkItem* item;
    void (*routine)(StreamContext* stream);
};

void StreamWorkRoutine(DeviceObject*, void* parameter) {
    StreamWork work = *static_cast<StreamWork*>(parameter);
    IoFreeWorkItem(work.item);
    FreePool(parameter);
    work.routine(work.stream);
    work.stream->workItems.fetch_sub(1);  // the stream may go from here on
}

bool QueueStreamWork(StreamContext* s, void (*routine)(StreamContext*)) {
    DeviceContext* d = s->device;
    auto* work = static_cast<StreamWork*>(AllocatePool(PoolType::NonPaged, sizeof(StreamWork), kPoolTag));
    if (!work) return false;
    IoWorkItem* item = IoAllocateWorkItem(d->classDevice ? d->classDevice : d->lowerDevice);
    if (!item) {
        FreePool(work);
        return false;
    }
    *work = StreamWork{s, item, routine};
    s->workItems.fetch_add(1);
    IoQueueWorkItem(item, &StreamWorkRoutine, work);
    return true;
}

// --- abort and restart ----------------------------------------------------

void RestartDone(StreamContext* s) {
    s->restartDoneEvent.Set();
    s->restartCount.fetch_sub(1);
}

bool AnythingPending(StreamContext* s) {
    SpinLockGuard pending(s->pendingLock);
    return s->pendingCount != 0 || s->completing != 0;
}

// A resync that cannot run (stopped, device gone, reset failed) ends as
// failed, never as one still needed.
void ResyncCannotRun(StreamContext* s) {
    uint8_t expected = kResyncNeeded;
    s->resync.compare_exchange_strong(expected, kResyncFailed);
}

bool TransfersPending(StreamContext* s) {
    SpinLockGuard pending(s->pendingLock);
    return s->pendingCount != 0;
}

bool ResyncStream(DeviceContext* d, StreamContext* s, bool deferOnly);

void RestartTransfers(DeviceContext* d, NTSTATUS status, StreamContext* s) {
    if (!s->streaming || d->removed || !NT_SUCCESS(status)) {
        ResyncCannotRun(s);
        RestartDone(s);
        return;
    }
    // A completion routine that has let go of its slot may still be
    // reading it; the slots are reused only once every routine is out.
    while (AnythingPending(s)) Sleep(Milliseconds(1));
    NTSTATUS submitted = SubmitAll(s, true);
    if (submitted == STATUS_CANCELLED) ResyncCannotRun(s);
    else if (Video(s) && NT_SUCCESS(submitted) && s->streaming)
        WriteRegister(d, kRegisterVideoControl, kVideoControlStart);
    RestartDone(s);
    // A transfer of this batch that failed before now found the restart
    // still counted and left the resync to it; when none is left to ask
    // again, the next restart starts here (its own count keeps it single).
    if (!TransfersPending(s) && s->resync == kResyncNeeded) ResyncStream(d, s, false);
}

void PipeResetDone(DeviceContext* d, NTSTATUS status, void* data) {
    auto* s = static_cast<StreamContext*>(data);
    RestartTransfers(d, status, s);
    s->workItems.fetch_sub(1);
}

NTSTATUS QueueRestart(StreamContext* s) {
    if (TransfersPending(s)) {
        RestartDone(s);
        // The last of those completions may have found this restart still
        // counted and left the resync to it: once none is pending, a
        // resync still needed starts again (its own count keeps it single).
        if (!TransfersPending(s) && s->resync == kResyncNeeded) ResyncStream(s->device, s, false);
        return STATUS_DEVICE_BUSY;
    }
    s->workItems.fetch_add(1);
    NTSTATUS status = QueuePipeReset(s->device, int32_t(s->pipeIndex), &PipeResetDone, s);
    if (status != STATUS_PENDING) {
        s->workItems.fetch_sub(1);
        RestartTransfers(s->device, STATUS_INSUFFICIENT_RESOURCES, s);
    }
    return status;
}

void AbortStreamPipe(StreamContext* s) {
    DeviceContext* d = s->device;
    if (usb::USBD_PIPE_INFORMATION* pipe = PipeInfo(s)) {
        if (usb::Urb* abort = NewUrb(sizeof(usb::URB_PIPE_REQUEST), usb::URB_FUNCTION_ABORT_PIPE)) {
            abort->UrbPipeRequest.PipeHandle = pipe->PipeHandle;
            SubmitUrb(d, abort);
            FreePool(abort);
        }
    }
    if (s->streaming && !d->removed) {
        QueueRestart(s);
    } else {
        ResyncCannotRun(s);
        RestartDone(s);
    }
}

// Starts an abort and restart of the stream's pipe unless one runs; true
// when this call started one.
bool ResyncStream(DeviceContext* d, StreamContext* s, bool deferOnly) {
    bool pendingNow;
    {
        SpinLockGuard pending(s->pendingLock);
        pendingNow = s->pendingCount != 0;
        if (!pendingNow && !(s->streaming && !d->removed)) {
            ResyncCannotRun(s);
            return false;
        }
        if (s->restartCount.fetch_add(1) != 0) {
            s->restartCount.fetch_sub(1);
            return false;
        }
    }
    s->restartDoneEvent.Reset();
    if (!pendingNow) {
        QueueRestart(s);
    } else if (CurrentIrql() < Irql::Dispatch && !deferOnly) {
        AbortStreamPipe(s);
    } else if (!QueueStreamWork(s, &AbortStreamPipe)) {
        RestartDone(s);
    }
    return true;
}

void SignalTransferEvent(DeviceContext* d, uint32_t id) {
    if (d->enabledEvents) SignalMultipleDeviceEvents(d, kCameraEventSet, id);
}

// The start of streaming a read arriving at DISPATCH_LEVEL asked for; it
// writes registers, so it runs here at PASSIVE_LEVEL under the device
// mutex, unless the stream left RUN meanwhile.
void DeferredStart(StreamContext* s) {
    DeviceContext* d = s->device;
    const uint32_t generation = s->startGeneration.load();
    for (;;) {
        if (Wait(d->deviceMutex, Milliseconds(1)) == STATUS_SUCCESS) {
            if (s->generation.load() == generation && s->state == KSSTATE_RUN && !s->streaming && !d->removed)
                StartStreaming(d, s, false);
            d->deviceMutex.Release();
            return;
        }
        if (s->generation.load() != generation) return;  // its control request holds the mutex
    }
}

}  // namespace

uint32_t MaximumTransferSize(StreamContext* s) {
    usb::USBD_PIPE_INFORMATION* pipe = PipeInfo(s);
    return pipe && pipe->MaximumTransferSize ? pipe->MaximumTransferSize : 0x1000;
}

uint32_t MaximumPacketSize(StreamContext* s) {
    usb::USBD_PIPE_INFORMATION* pipe = PipeInfo(s);
    return pipe ? pipe->MaximumPacketSize : 0;
}

uint32_t ReadsNeededToStart(StreamContext* s) {
    if (!Video(s)) return 1;
    const uint32_t mts = MaximumTransferSize(s), frame = s->frameSize;
    if (s->variableSize) return mts < frame ? 1 : 3;
    return 2 / ((frame - 1) / mts + 1) + 1;
}

NTSTATUS TransferComplete(DeviceObject*, Irp* irp, void* parameter) {
    auto* slot = static_cast<TransferSlot*>(parameter);
    StreamContext* s = slot->owner;
    DeviceContext* d = s->device;
    const auto& urb = slot->urb.UrbBulkOrInterruptTransfer;
    HW_STREAM_REQUEST_BLOCK* srb = nullptr;
    HW_STREAM_REQUEST_BLOCK* orphan = nullptr;  // a request only this completion can end
    bool unfinishable = false;
    // Every transfer of a frame carries its read; only the last of them
    // still out may end it. A transfer that ends early (a submission that
    // failed at once, a cancelled one) while earlier pieces of the frame
    // are still on the bus leaves the read to them.
    bool lastCarrier = false;
    bool stillAssembled = false;  // the read may get further pieces

    // 1. Take the slot out of the transfers in flight.
    {
        SpinLockGuard setup(s->setupLock);
        SpinLockGuard pending(s->pendingLock);
        ++s->completing;
        srb = slot->srb;
        slot->srb = nullptr;
        uint32_t at = s->pendingCount;
        for (uint32_t i = 0; i < s->pendingCount; ++i)
            if (s->pending[i] == slot) at = i;
        if (at == s->pendingCount) {
            s->resync = kResyncNeeded;
        } else if (at == 0) {
            std::copy(s->pending + 1, s->pending + s->pendingCount, s->pending);
            --s->pendingCount;
            slot->flags |= kTransferFrameStart;
            if (s->pendingCount == 0 && slot->requested < s->frameSize && !(slot->flags & kTransferFrameEnd)) {
                // The rest of the frame was never asked for.
                s->otherErrors.fetch_add(1);
                s->resync = kResyncNeeded;
                slot->flags |= kTransferFrameEnd;
                unfinishable = true;
                if (srb && srb == s->assembling) {
                    s->assembling = nullptr;
                    s->assembled = 0;
                }
            }
        } else {
            s->outOfOrder.fetch_add(1);
            s->resync = kResyncNeeded;
            const uint32_t original = slot->flags;
            const bool newest = at + 1 == s->pendingCount;
            std::copy(s->pending + at + 1, s->pending + s->pendingCount, s->pending + at);
            --s->pendingCount;
            if (newest) {
                slot->flags |= kTransferFrameEnd;
                if (srb && srb == s->assembling) {
                    s->assembling = nullptr;
                    s->assembled = 0;
                    unfinishable = true;
                }
            }
            if (original == kTransferFrameStart && at < s->pendingCount) s->pending[at]->flags |= kTransferFrameStart;
            if (original == kTransferFrameEnd) s->pending[at - 1]->flags |= kTransferFrameEnd;
        }
        slot->inFlight = false;
        if (srb) {
            lastCarrier = std::none_of(s->pending, s->pending + s->pendingCount,
                                       [srb](const TransferSlot* other) { return other->srb == srb; });
            stillAssembled = srb == s->assembling;
        }
    }

    // 2. The outcome of the transfer.
    NTSTATUS status = STATUS_SUCCESS;
    uint32_t bytes = 0;
    const bool frameEnds = (slot->flags & kTransferFrameEnd) != 0;
    const usb::USBD_STATUS usbd = urb.Hdr.Status;
    if (usbd != usb::USBD_STATUS_SUCCESS || !NT_SUCCESS(irp->IoStatus.Status)) {
        const NTSTATUS irpStatus = irp->IoStatus.Status;
        if (usbd == usb::USBD_STATUS_CANCELED || usbd == usb::USBD_STATUS_DEVICE_GONE ||
            irpStatus == STATUS_CANCELLED || irpStatus == STATUS_DEVICE_REMOVED) {
            if (!frameEnds) s->resync = kResyncNeeded;
        } else {
            s->resync = kResyncNeeded;
            if (usbd == usb::USBD_STATUS_XACT_ERROR) {
                s->transactionErrors.fetch_add(1);
                SignalTransferEvent(d, kEventTransactionError);
            } else if (usbd == usb::USBD_STATUS_BABBLE_DETECTED) {
                s->babbleErrors.fetch_add(1);
                SignalTransferEvent(d, kEventBabble);
            } else {
                s->otherErrors.fetch_add(1);
                SignalTransferEvent(d, kEventOtherError);
            }
        }
        status = STATUS_CANCELLED;
        EpochFailed(s, slot->epoch);
    } else if (urb.TransferBufferLength == slot->requested) {
        bytes = s->frameSize;
    } else {
        bytes = slot->frameOffset + urb.TransferBufferLength;
        s->shortTransfers.fetch_add(1);
        auto* range = static_cast<FormatRange*>(d->currentRanges[s->streamIndex]);
        if (!range || range->code != 129) SignalTransferEvent(d, kEventShortFrame);
        if (!frameEnds) {
            s->resync = kResyncNeeded;
            EpochFailed(s, slot->epoch);  // the rest of the frame went into later transfers
        }
    }
    if (unfinishable) EpochFailed(s, slot->epoch);

    // 3. A whole frame: into its read, or counted as dropped.
    if (srb && !lastCarrier) {
        // An earlier piece of the frame is still out: it ends the read.
        srb = nullptr;
    } else if (slot->flags == (kTransferFrameStart | kTransferFrameEnd)) {
        if (!s->streaming || (status == STATUS_SUCCESS && HasFailed(s, slot->epoch))) {
            status = STATUS_CANCELLED;
            bytes = 0;
        }
        if (status == STATUS_SUCCESS) {
            if (!srb && !Video(s)) {
                SpinLockGuard setup(s->setupLock);
                srb = NextReadSrb(s);
                if (srb) std::memcpy(DataOf(srb), s->frameBuffer, std::min(bytes, s->frameSize));
            }
            if (srb) s->framesDelivered.fetch_add(1);
            else s->framesDropped.fetch_add(1);
        }
        if (srb) CompleteReadSrb(s, srb, status, bytes);
        orphan = nullptr;
    } else if (srb && (unfinishable || !stillAssembled)) {
        // No piece of the frame is left to come: nothing else ends it.
        orphan = srb;
    }
    if (orphan) CompleteReadSrb(s, orphan, STATUS_CANCELLED, 0);

    // 4. A read cancelled while it was being filled, with nothing left in
    // flight to end it.
    HW_STREAM_REQUEST_BLOCK* cancelled = nullptr;
    {
        SpinLockGuard setup(s->setupLock);
        SpinLockGuard pending(s->pendingLock);
        if (s->pendingCount == 0 && s->assembling && SrbStatus(s->assembling) < 0) {
            cancelled = s->assembling;
            s->assembling = nullptr;
            s->assembled = 0;
            s->resync = kResyncNeeded;
        }
    }
    if (cancelled) CompleteReadSrb(s, cancelled, STATUS_CANCELLED, 0);

    // 5. Keep the slot going.
    if (s->streaming) {
        if (s->resync == kResyncNeeded) ResyncStream(d, s, false);
        bool again = false;
        {
            SpinLockGuard setup(s->setupLock);
            if (s->streaming && s->resync == kResyncNone && !d->removed && status == STATUS_SUCCESS &&
                !slot->inFlight) {
                PrepareTransfer(s, slot);
                AppendPending(s, slot);
                again = true;
            }
        }
        if (again) SubmitPrepared(s);
    }

    // 6. The last one out tells a waiting stop.
    {
        SpinLockGuard pending(s->pendingLock);
        --s->completing;
        if (!s->streaming && s->pendingCount == 0 && s->completing == 0) s->drainedEvent.Set();
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void ReceiveDataPacket(HW_STREAM_REQUEST_BLOCK* srb) {
    auto* d = static_cast<DeviceContext*>(srb->HwDeviceExtension);
    auto* s = static_cast<StreamContext*>(srb->StreamObject->HwStreamExtension);
    auto finish = [&](NTSTATUS status) {
        if (srb->CommandData.DataBufferArray && srb->Command == SRB_READ_DATA)
            srb->CommandData.DataBufferArray->DataUsed = 0;
        srb->ActualBytesTransferred = 0;
        SetSrbStatus(srb, status);
        StreamRequestComplete(srb->StreamObject, srb);
    };
    if (srb->Command != SRB_READ_DATA) return finish(STATUS_NOT_IMPLEMENTED);
    if (d->removed) return finish(STATUS_CANCELLED);
    KSSTREAM_HEADER* header = srb->NumberOfBuffers ? srb->CommandData.DataBufferArray : nullptr;
    if (!header || !header->Data || header->FrameExtent < s->frameSize) return finish(STATUS_INVALID_PARAMETER);
    srb->TimeoutCounter = srb->TimeoutOriginal = Video(s) ? 9 : 4100;
    SetSrbStatus(srb, STATUS_PENDING);
    {
        SpinLockGuard ring(s->ringLock);
        if (s->state == KSSTATE_STOP) {
            header->DataUsed = 0;
            srb->ActualBytesTransferred = 0;
            SetSrbStatus(srb, STATUS_SUCCESS);
            StreamRequestComplete(srb->StreamObject, srb);
            return;
        }
        if ((s->ringWrite + 1) % kRingSize == s->ringRead) {
            SetSrbStatus(srb, STATUS_DEVICE_BUSY);
            StreamRequestComplete(srb->StreamObject, srb);
            return;
        }
        s->ring[s->ringWrite] = srb;
        s->ringWrite = (s->ringWrite + 1) % kRingSize;
    }
    const int32_t queued = s->queuedReads.fetch_add(1) + 1;
    const uint32_t needed = ReadsNeededToStart(s);
    if (s->startDeferred && queued >= int32_t(needed)) {
        StreamContext* still = PinStream(d, 1);
        bool stillHoldsPipe = Video(s) && d->streamCount == 2 && d->videoPipe == d->stillPipe && still &&
                              still->state == KSSTATE_RUN;
        if (!stillHoldsPipe && s->startDeferred.exchange(false)) {
            s->startGeneration = s->generation.load();
            QueueStreamWork(s, &DeferredStart);
        }
    }
    if (s->waitingForReads && queued >= int32_t(needed)) s->readsQueuedEvent.Set();
}

void CancelRead(StreamContext* s, HW_STREAM_REQUEST_BLOCK* srb) {
    bool queued = false;
    {
        SpinLockGuard ring(s->ringLock);
        for (uint32_t i = s->ringRead; i != s->ringWrite; i = (i + 1) % kRingSize) {
            if (s->ring[i] != srb) continue;
            for (uint32_t j = i; (j + 1) % kRingSize != s->ringWrite; j = (j + 1) % kRingSize)
                s->ring[j] = s->ring[(j + 1) % kRingSize];
            s->ringWrite = (s->ringWrite + kRingSize - 1) % kRingSize;
            s->ring[s->ringWrite] = nullptr;
            queued = true;
            break;
        }
    }
    if (queued) {
        s->queuedReads.fetch_sub(1);
        srb->CommandData.DataBufferArray->DataUsed = 0;
        srb->ActualBytesTransferred = 0;
        SetSrbStatus(srb, STATUS_CANCELLED);
        StreamRequestComplete(s->object, srb);
        return;
    }
    // Being filled: the mark is set only while the data path still holds the
    // read, so a read already completed is never touched.
    bool filling = false;
    {
        SpinLockGuard setup(s->setupLock);
        filling = s->assembling == srb;
        for (TransferSlot& slot : s->slots) filling = filling || (slot.inFlight && slot.srb == srb);
        if (filling) {
            SetSrbStatus(srb, STATUS_CANCELLED);
            // The abort and the restart end the read. Until the restart no
            // completion prepares its slot again: a transfer handed to the
            // bus after the abort would wait for a camera the restart has
            // stopped, and the restart would wait for that transfer.
            s->resync = kResyncNeeded;
        }
    }
    if (filling) ResyncStream(s->device, s, false);
}

bool RestartStream(DeviceContext* d, StreamContext* s) { return ResyncStream(d, s, false); }

NTSTATUS StartStreaming(DeviceContext* d, StreamContext* s, bool keepTrigger) {
    {
        SpinLockGuard setup(s->setupLock);
        s->assembled = 0;
    }
    if (Video(s) ? d->triggerCaps < 2 : d->triggerCaps == 0) keepTrigger = false;
    if (!keepTrigger) d->lastStillControl = 0;
    if (s->streaming) return STATUS_SUCCESS;
    NTSTATUS status = SubmitAll(s, false);
    if (NT_SUCCESS(status)) {
        if (!Video(s)) {
            if (!keepTrigger) {
                status = WriteRegister(d, kRegisterStillControl, 4);
                d->lastStillControl = 4;
                if (NT_SUCCESS(status))
                    SetExposureTiming(d, true, false, d->pinExposure[1].value, d->pinExposure[1].flags);
            } else if (d->lastStillControl & 1) {
                status = WriteRegister(d, kRegisterStillControl, d->lastStillControl);
            }
        } else {
            status = WriteRegister(d, kRegisterVideoControl, keepTrigger ? 1 : kVideoControlStart);
            StreamContext* still = PinStream(d, 1);
            if (NT_SUCCESS(status) && !keepTrigger && !(still && still->streaming))
                SetExposureTiming(d, false, false, d->pinExposure[0].value, d->pinExposure[0].flags);
        }
    }
    if (!NT_SUCCESS(status) && s->streaming) StopStreaming(d, s, false);
    return status;
}

NTSTATUS StopStreaming(DeviceContext* d, StreamContext* s, bool keepTrigger) {
    if (Video(s) || d->triggerCaps == 0) keepTrigger = false;
    s->streaming = false;
    EndReadWaits(d, s->streamIndex);
    const bool present = !d->removed;
    if (present) {
        NTSTATUS written =
            WriteRegister(d, Video(s) ? kRegisterVideoControl : kRegisterStillControl, Video(s) ? 0x40404040 : 0);
        if (!Video(s) && !keepTrigger && NT_SUCCESS(written))
            SetExposureTiming(d, false, false, d->pinExposure[0].value, d->pinExposure[0].flags);
    }
    s->drainedEvent.Reset();
    const bool pendingNow = AnythingPending(s);
    bool started = false;
    if (pendingNow) {
        if (!Video(s) || d->removed) started = ResyncStream(d, s, keepTrigger);
        else if (Wait(s->drainedEvent, Milliseconds(200)) == STATUS_TIMEOUT) started = ResyncStream(d, s, keepTrigger);
    }
    if (present && keepTrigger) WriteRegister(d, kRegisterStillControl, 4);
    if (started) Wait(s->restartDoneEvent, kInfinite);
    if (pendingNow && AnythingPending(s)) Wait(s->drainedEvent, Milliseconds(1500));
    if (s->restartCount != 0) Wait(s->restartDoneEvent, kInfinite);
    if (present) {
        if (Video(s)) WriteRegister(d, kRegisterVideoControl, 0);
        PipeReset(d, int32_t(s->pipeIndex));
    }
    return AnythingPending(s) ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS AllocateTransfers(DeviceContext* d, StreamContext* s) {
    if (d->currentAltSetting == 0 && d->videoAltSetting != 0) {
        NTSTATUS status = SelectAlternateSetting(d, d->videoAltSetting);
        if (!NT_SUCCESS(status)) return status;
    } else if (d->currentAltSetting != 0 && d->currentAltSetting != d->videoAltSetting) {
        return STATUS_DEVICE_BUSY;
    }
    s->usedSlots = TransferCount(s);
    bool sound = true;
    for (uint32_t i = 0; i < s->usedSlots && sound; ++i) {
        s->slots[i].irp = IoAllocateIrp(d->lowerDevice->StackSize);
        sound = s->slots[i].irp != nullptr;
    }
    if (sound) {
        s->frameBuffer = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, s->frameSize, kPoolTag));
        sound = s->frameBuffer != nullptr;
    }
    if (sound) return STATUS_SUCCESS;
    FreeTransfers(d, s);
    return STATUS_INSUFFICIENT_RESOURCES;
}

void FreeTransfers(DeviceContext* d, StreamContext* s) {
    // Nothing is freed while a transfer, its completion or a restart of the
    // stream may still use it.
    for (;;) {
        Irp* inFlight[kMaxTransfers];
        uint32_t count = 0;
        bool quiet;
        {
            SpinLockGuard pending(s->pendingLock);
            for (uint32_t i = 0; i < s->pendingCount; ++i) inFlight[count++] = s->pending[i]->irp;
            quiet = s->pendingCount == 0 && s->completing == 0;
        }
        if (quiet && s->restartCount == 0 && s->workItems == 0) break;
        for (uint32_t i = 0; i < count; ++i) IoCancelIrp(inFlight[i]);
        Sleep(Milliseconds(1));
    }
    if (s->frameBuffer) FreePool(s->frameBuffer);
    s->frameBuffer = nullptr;
    for (TransferSlot& slot : s->slots) {
        if (slot.irp) IoFreeIrp(slot.irp);
        slot.irp = nullptr;
        slot.srb = nullptr;
    }
    StreamContext* other = PinStream(d, 1 - s->streamIndex);
    if ((!other || other->state == KSSTATE_STOP) && !d->eventUrb) SelectAlternateSetting(d, 0);
    HW_STREAM_REQUEST_BLOCK* partial = nullptr;
    {
        SpinLockGuard setup(s->setupLock);
        partial = s->assembling;
        s->assembling = nullptr;
        s->assembled = 0;
    }
    if (partial) CompleteReadSrb(s, partial, STATUS_CANCELLED, 0);
    while (HW_STREAM_REQUEST_BLOCK* left = NextReadSrb(s)) CompleteReadSrb(s, left, STATUS_CANCELLED, 0);
}

}  // namespace mqcam1
