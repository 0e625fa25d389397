// Opening and closing the pins, the stream states and the stream
// properties.
#include <new>

#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/stream/Negotiation.h"
#include "mqcam1/PixelFormat.h"
#include "mqcam1/stream/PrivateProperties.h"
#include "mqcam1/stream/Streams.h"
#include "VideoFormats.h"

namespace mqcam1 {
using namespace kernel;
using namespace streamclass;

namespace {

// With one pipe behind both pins only one of them can stream at a time; RunToPause and PauseToRun
// use this to decide which pin holds it.
bool SharedPipe(DeviceContext* d) { return d->streamCount == 2 && d->videoPipe == d->stillPipe; }

// Builds the context in place in the memory that d->streams[pin] points to, so OpenStream must
// fill that slot first. The caller undoes a failure.
NTSTATUS InitStreamContext(DeviceContext* d, uint32_t pin, HW_STREAM_OBJECT* object) {
    if (pin >= d->streamCount || pin > 1) return STATUS_INVALID_PARAMETER;
    auto* s = static_cast<StreamContext*>(d->streams[pin]);
    if (!s) return STATUS_UNSUCCESSFUL;
    new (s) StreamContext();
    s->device = d;
    s->object = object;
    s->pipeIndex = uint32_t(pin == 0 ? d->videoPipe : d->stillPipe);
    s->streamIndex = pin;
    for (TransferSlot& slot : s->slots) slot.owner = s;
    auto* range = static_cast<FormatRange*>(d->currentRanges[pin]);
    if (!range) return STATUS_UNSUCCESSFUL;
    s->variableSize = range->code == 129;
    const PinGeometry& g = d->pins[pin];
    // Only the low byte of each binning word counts. A window of 1280 x 960 with binning 2 x 2
    // gives the size of a 640 x 480 image; a zero factor gives size 0 instead of a division by
    // zero, and the open is refused below.
    const uint32_t bx = g.binningX & 0xFF, by = g.binningY & 0xFF;
    s->frameSize = bx && by ? ImageSize(d, range->code, g.width / bx, g.height / by) : 0;
    // A frame of no bytes would be a stream of empty transfers.
    if (s->frameSize == 0) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

// Reached only on the way from STOP or ACQUIRE to PAUSE, so the counts survive a change between
// RUN and PAUSE.
void ClearCounters(StreamContext* s) {
    s->framesDelivered = 0;
    s->dropSnapshot = 0;
    s->framesDropped = 0;
    s->shortTransfers = 0;
    s->transactionErrors = 0;
    s->babbleErrors = 0;
    s->otherErrors = 0;
}

// The order matters: the state changes under the ring lock first, then the waiting reads are
// ended, and only then are the transfers freed.
void EnterStop(DeviceContext* d, StreamContext* s) {
    {
        // A read that arrives from here on completes at once.
        SpinLockGuard ring(s->ringLock);
        s->state = KSSTATE_STOP;
    }
    EndReadWaits(d, s->streamIndex);
    FreeTransfers(d, s);
}

// Takes a running stream to PAUSE and hands a shared pipe back. Without `force` a failed
// StopStreaming is returned and the state stays RUN; with it the change goes ahead regardless.
NTSTATUS RunToPause(DeviceContext* d, StreamContext* s, bool force) {
    s->startDeferred = false;
    s->generation.fetch_add(1);
    StreamContext* video = PinStream(d, 0);
    StreamContext* still = PinStream(d, 1);
    const bool shared = SharedPipe(d);
    // When the still pin runs on the shared pipe, the transfers in progress are its own, so a
    // video pin that pauses must not stop them.
    if (!(shared && s == video && still && still->state == KSSTATE_RUN)) {
        NTSTATUS status = StopStreaming(d, s, false);
        if (!NT_SUCCESS(status) && !force) return status;
    }
    s->state = KSSTATE_PAUSE;
    // The video pin stayed in RUN while the still pin held the pipe, so it resumes here, unless it
    // is still waiting for enough reads.
    if (shared && s == still && video && video->state == KSSTATE_RUN && !video->startDeferred)
        StartStreaming(d, video, false);
    return STATUS_SUCCESS;
}

// Transfers are allocated only when coming from STOP, since a stream in ACQUIRE already has them.
// A failed allocation puts the state back to STOP.
NTSTATUS EnterPauseFrom(DeviceContext* d, StreamContext* s, int32_t from) {
    ClearCounters(s);
    if (from == KSSTATE_STOP) {
        s->state = KSSTATE_ACQUIRE;
        NTSTATUS status = AllocateTransfers(d, s);
        if (!NT_SUCCESS(status)) {
            s->state = KSSTATE_STOP;
            return status;
        }
    }
    s->state = KSSTATE_PAUSE;
    return STATUS_SUCCESS;
}

// Starts the camera at once, defers the start until enough reads are queued, or only records RUN
// while the other pin holds the shared pipe. The still pin never defers.
NTSTATUS PauseToRun(DeviceContext* d, StreamContext* s) {
    s->runStartTime = clock::Now();
    StreamContext* video = PinStream(d, 0);
    StreamContext* still = PinStream(d, 1);
    const bool isStill = s == still;
    if (!isStill && s->queuedReads < int32_t(ReadsNeededToStart(s))) {
        // The flag and the state are published before the reads are counted again. If 2 reads are
        // needed and the second arrives between the two tests, the second test catches it. The
        // exchange lets just one side take the flag, so the stream isn't started twice.
        s->startDeferred = true;
        s->state = KSSTATE_RUN;
        // A read that came meanwhile saw no deferred start yet.
        if (s->queuedReads < int32_t(ReadsNeededToStart(s)) || !s->startDeferred.exchange(false))
            return STATUS_SUCCESS;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (SharedPipe(d) && isStill && video && video->state == KSSTATE_RUN) {
        // The still pin takes the shared pipe from the video pin.
        StopStreaming(d, video, false);
        status = StartStreaming(d, s, false);
    } else if (!(SharedPipe(d) && !isStill && still && still->state == KSSTATE_RUN)) {
        // Skipped when the still pin is running on the shared pipe: the video pin then enters RUN
        // without streaming, and RunToPause starts it when the still pin leaves.
        status = StartStreaming(d, s, false);
    }
    if (NT_SUCCESS(status)) s->state = KSSTATE_RUN;
    return status;
}

// Moves through the states between the current one and the target, so RUN from STOP allocates
// transfers and passes PAUSE first. Asking for the present state changes nothing.
NTSTATUS SetStreamState(DeviceContext* d, StreamContext* s, KSSTATE target) {
    const int32_t from = s->state;
    switch (target) {
        case KSSTATE_STOP:
            if (from == KSSTATE_RUN) RunToPause(d, s, false);
            if (from != KSSTATE_STOP) EnterStop(d, s);
            return STATUS_SUCCESS;
        case KSSTATE_ACQUIRE: {
            // From PAUSE or RUN this succeeds without stepping back, as the transfers are already
            // held.
            if (from != KSSTATE_STOP) return STATUS_SUCCESS;
            s->state = KSSTATE_ACQUIRE;
            NTSTATUS status = AllocateTransfers(d, s);
            if (!NT_SUCCESS(status)) s->state = KSSTATE_STOP;
            return status;
        }
        case KSSTATE_PAUSE:
            if (from == KSSTATE_RUN) return RunToPause(d, s, false);
            if (from == KSSTATE_STOP || from == KSSTATE_ACQUIRE) return EnterPauseFrom(d, s, from);
            return STATUS_SUCCESS;
        case KSSTATE_RUN: {
            if (from == KSSTATE_RUN) return STATUS_SUCCESS;
            if (from == KSSTATE_STOP || from == KSSTATE_ACQUIRE) {
                NTSTATUS status = EnterPauseFrom(d, s, from);
                if (!NT_SUCCESS(status)) return status;
            }
            return PauseToRun(d, s);
        }
        default:
            return STATUS_NOT_IMPLEMENTED;
    }
}

NTSTATUS GetStreamProperty(StreamContext* s, HW_STREAM_REQUEST_BLOCK* srb) {
    STREAM_PROPERTY_DESCRIPTOR* p = srb->CommandData.PropertyInfo;
    if (!p || !p->Property) return STATUS_NOT_IMPLEMENTED;
    if (p->Property->Set == KSPROPSETID_Connection && p->Property->Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING) {
        if (p->PropertyOutputSize < sizeof(KSALLOCATOR_FRAMING) || !p->PropertyInfo) return STATUS_BUFFER_TOO_SMALL;
        // Asks for 4 frames on pin 0 and 3 on the other, each of the frame size fixed at open.
        auto* framing = static_cast<KSALLOCATOR_FRAMING*>(p->PropertyInfo);
        *framing = KSALLOCATOR_FRAMING{0x80000003, 1, s->streamIndex == 0 ? 4u : 3u, s->frameSize, 0, 0};
        srb->ActualBytesTransferred = sizeof(KSALLOCATOR_FRAMING);
        return STATUS_SUCCESS;
    }
    if (p->Property->Set == PROPSETID_VIDCAP_DROPPEDFRAMES && s->streamIndex == 0 &&
        p->Property->Id == KSPROPERTY_DROPPEDFRAMES_CURRENT) {
        if (p->PropertyOutputSize < sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S) || !p->PropertyInfo)
            return STATUS_BUFFER_TOO_SMALL;
        auto* dropped = static_cast<KSPROPERTY_DROPPEDFRAMES_CURRENT_S*>(p->PropertyInfo);
        // Read once so that both answers rest on the same count: 100 frames delivered and 5
        // dropped give picture number 105 and drop count 5.
        const uint64_t drops = s->dropSnapshot.load();
        dropped->Property = *p->Property;
        dropped->PictureNumber = int64_t(s->framesDelivered.load() + drops);
        dropped->DropCount = int64_t(drops);
        dropped->AverageFrameSize = s->frameSize;
        srb->ActualBytesTransferred = sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S);
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_IMPLEMENTED;
}

// Leaves RUN and frees the transfers whatever the camera answers (close,
// removal, teardown).
void TearDown(DeviceContext* d, StreamContext* s) {
    // Forced, this reaches PAUSE even if the camera fails to stop, and the next test reads the
    // state afresh.
    if (s->state == KSSTATE_RUN) RunToPause(d, s, true);
    if (s->state != KSSTATE_STOP) EnterStop(d, s);
}

}  // namespace

// Null means that the pin number is out of range or the pin is not open.
StreamContext* PinStream(DeviceContext* context, uint32_t pin) {
    return pin < 2 ? static_cast<StreamContext*>(context->streams[pin]) : nullptr;
}

// Checks device, pin and format before it claims the slot, so a refused open leaves nothing
// behind. One stream per pin: a filled slot answers busy.
NTSTATUS OpenStream(DeviceContext* d, HW_STREAM_REQUEST_BLOCK* srb) {
    if (!d->initialised || d->uninitialising) return STATUS_INVALID_DEVICE_STATE;
    if (d->removed) return STATUS_DEVICE_REMOVED;
    HW_STREAM_OBJECT* object = srb->StreamObject;
    const uint32_t n = object ? object->StreamNumber : UINT32_MAX;
    if (n >= d->streamCount || n >= 2) return STATUS_INVALID_PARAMETER;
    if (d->streams[n]) return STATUS_DEVICE_BUSY;
    const KSDATAFORMAT* format = srb->CommandData.OpenFormat;
    if (!AcceptOpenFormat(d, format, n)) return STATUS_INVALID_PARAMETER;
    // InitStreamContext finds its memory through this slot, so it has to be set before the call.
    d->streams[n] = object->HwStreamExtension;
    NTSTATUS status = InitStreamContext(d, n, object);
    if (!NT_SUCCESS(status)) {
        // The context was built by placement new in the stream extension, so it is destroyed by
        // hand and its memory is not freed here.
        if (d->streams[n]) static_cast<StreamContext*>(d->streams[n])->~StreamContext();
        d->streams[n] = nullptr;
        return status;
    }
    auto* s = static_cast<StreamContext*>(d->streams[n]);
    s->frameDuration = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format)->VideoInfoHeader.AvgTimePerFrame;
    object->ReceiveDataPacket = &ReceiveDataPacket;
    object->ReceiveControlPacket = &ReceiveControlPacket;
    object->Pio = true;
    object->Dma = false;
    return STATUS_SUCCESS;
}

NTSTATUS CloseStream(DeviceContext* d, HW_STREAM_REQUEST_BLOCK* srb) {
    const uint32_t n = srb->StreamObject ? srb->StreamObject->StreamNumber : UINT32_MAX;
    if (n >= d->streamCount || n >= 2) return STATUS_INVALID_PARAMETER;
    StreamContext* s = PinStream(d, n);
    if (!s) return STATUS_UNSUCCESSFUL;
    TearDown(d, s);
    // A property request still waiting for reads leaves before the stream
    // goes (it waits without the device mutex).
    d->readWaitersGone.Reset();
    if (s->readWaiters.load() > 0) {
        // TearDown skips EnterStop for a stream already in STOP, so the waits are ended here as
        // well.
        EndReadWaits(d, n);
        Wait(d->readWaitersGone, kInfinite);
    }
    // The slot is emptied before the destructor runs, so PinStream no longer hands out the
    // context.
    d->streams[n] = nullptr;
    s->~StreamContext();
    return STATUS_SUCCESS;
}

// Stops the streams but leaves their slots filled; CloseStream still has to release each context.
void StopAllStreams(DeviceContext* d) {
    // The still pin first: on a shared pipe leaving its RUN would start
    // the video pin again.
    for (uint32_t n : {1u, 0u})
        if (StreamContext* s = PinStream(d, n)) TearDown(d, s);
}

void ReceiveControlPacket(HW_STREAM_REQUEST_BLOCK* srb) {
    auto* d = static_cast<DeviceContext*>(srb->HwDeviceExtension);
    auto* s = static_cast<StreamContext*>(srb->StreamObject->HwStreamExtension);
    // Waiting for a mutex is not allowed at dispatch level, so such a call goes on without it.
    const bool locked = CurrentIrql() < Irql::Dispatch;
    if (locked) {
        NTSTATUS wait = Wait(d->deviceMutex, kInfinite);
        if (wait != STATUS_SUCCESS) {
            srb->Status = wait;
            StreamRequestComplete(srb->StreamObject, srb);
            return;
        }
    }
    NTSTATUS status;
    switch (srb->Command) {
        case SRB_GET_STREAM_STATE:
            srb->CommandData.StreamState = KSSTATE(s->state.load());
            srb->ActualBytesTransferred = sizeof(KSSTATE);
            // A live source has no data to give while paused, which this success code tells the
            // caller; the state itself is still returned.
            status = s->state == KSSTATE_PAUSE ? STATUS_NO_DATA_DETECTED : STATUS_SUCCESS;
            break;
        case SRB_SET_STREAM_STATE: status = SetStreamState(d, s, srb->CommandData.StreamState); break;
        case SRB_GET_STREAM_PROPERTY: status = GetStreamProperty(s, srb); break;
        case SRB_INDICATE_MASTER_CLOCK:
            // Only pin 0 keeps the clock handle.
            s->masterClock = s->streamIndex == 0 ? srb->CommandData.MasterClockHandle : nullptr;
            status = STATUS_SUCCESS;
            break;
        default: status = STATUS_NOT_IMPLEMENTED; break;
    }
    // The mutex is released before completion, and the request is not touched after it.
    if (locked) d->deviceMutex.Release();
    srb->Status = status;
    StreamRequestComplete(srb->StreamObject, srb);
}

}  // namespace mqcam1
