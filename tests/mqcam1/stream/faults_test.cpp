// Transfer errors, cancels, late stops and unplugs while frames stream: the
// counters and events move, the stream recovers or gives up, every read
// completes once and never with part of a frame, and nothing is left.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>

#include "mqcam1/Events.h"
#include "mqcam1/UsbTransport.h"
#include "mqcam1/stream/StreamRig.h"

using namespace mqcam1;
using namespace streamclass;
using namespace kernel;
using namespace drivertest;

namespace {

class FaultTest : public StreamTest {
   protected:
    // Each completed read is whole or empty: a success with data is one
    // whole pattern frame, anything else carries no data.
    void ExpectWholeOrNothing(Reader& r, uint32_t w, uint32_t h) {
        const KSSTREAM_HEADER& header = r.read->headers.header;
        if (r.read->srb.Status == STATUS_SUCCESS && header.DataUsed != 0) {
            EXPECT_EQ(header.DataUsed, w * h * 2);
            int n = PatternFrameNumber(r.buffer.data(), w, h);
            if (n < 0) {
                uint32_t at = 1;
                uint16_t first = uint16_t(r.buffer[0] << 8 | r.buffer[1]);
                while (at < w * h && uint16_t(r.buffer[2 * at] << 8 | r.buffer[2 * at + 1]) == uint16_t(first + at)) ++at;
                ADD_FAILURE() << "a frame with foreign bytes from pixel " << at << " first " << first << " there "
                              << (r.buffer[2 * at] << 8 | r.buffer[2 * at + 1]) << " picture "
                              << r.read->headers.info.PictureNumber;
            }
        } else {
            EXPECT_EQ(header.DataUsed, 0u);
        }
    }
    // A camera that sends a frame every `intervalMs`; pin 0 of w x h paused
    // with `count` reads queued.
    void Paused(int intervalMs, uint32_t w, uint32_t h, int count, std::vector<Reader>& reads) {
        Start(std::string(kStreamCamera) + "frame_interval_ms = " + std::to_string(intervalMs) + "\n");
        ASSERT_EQ(OpenPin(0, w, h), STATUS_SUCCESS);
        ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
        for (int i = 0; i < count; ++i) reads.push_back(Queue(0));
    }
    // The same, running, the first read done.
    void Running(int intervalMs, uint32_t w, uint32_t h, int count, std::vector<Reader>& reads) {
        ASSERT_NO_FATAL_FAILURE(Paused(intervalMs, w, h, count, reads));
        ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        ASSERT_EQ(Await(0, reads[0]), STATUS_SUCCESS);
    }
    // Awaits the reads from `first` on, each completed with success or
    // cancelled and whole or empty; the number that carry a frame.
    int AwaitWholeOrNothing(std::vector<Reader>& reads, size_t first, uint32_t w, uint32_t h) {
        int delivered = 0;
        for (size_t i = first; i < reads.size(); ++i) {
            NTSTATUS status = Await(0, reads[i]);
            EXPECT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED) << status << " read " << i;
            ExpectWholeOrNothing(reads[i], w, h);
            if (status == STATUS_SUCCESS && reads[i].read->headers.header.DataUsed != 0) ++delivered;
        }
        return delivered;
    }
    // Keeps the calling thread (a submission the bus's hook holds) until
    // `ended` holds for the stream under its pending lock, for at most a
    // second of the kernel clock; whether it came to hold.
    static bool HoldUntil(StreamContext* s, const std::function<bool(const StreamContext&)>& ended) {
        for (int i = 0; i < 1000; ++i) {
            Sleep(Milliseconds(1));
            SpinLockGuard pending(s->pendingLock);
            if (ended(*s)) return true;
        }
        return false;
    }
    // Takes the bus's hook away however the test ends.
    struct Unhook {
        usb::SimulatedBus& bus;
        ~Unhook() { bus.OnDataQueued(nullptr); }
    };
    void EnableTransferEvents() {
        for (uint32_t id : {kEventTransactionError, kEventBabble, kEventShortFrame, kEventOtherError})
            ASSERT_EQ(adapter->EnableDeviceEvent(kCameraEventSet, id, &events[id - kEventTransactionError]),
                      STATUS_SUCCESS);
    }
    void TearDown() override {
        if (adapter && !adapter->Uninitialised())
            for (uint32_t id : {kEventTransactionError, kEventBabble, kEventShortFrame, kEventOtherError})
                adapter->DisableDeviceEvent(kCameraEventSet, id);
        StreamTest::TearDown();
    }
    kernel::Event events[4];
};

TEST_F(FaultTest, TransferErrorsAreCountedSignalledAndTheStreamRecovers) {
    struct Case {
        const char* name;
        std::function<void(usbtest::UsbRig&)> inject;
        std::function<uint32_t(StreamContext*)> counter;
        int event;  // index into events, -1 none
    };
    const Case cases[] = {
        {"transaction error", [](usbtest::UsbRig& r) { r.camera.FailNextPacket(0x81, usb::Handshake::XactError); },
         [](StreamContext* s) { return s->transactionErrors.load(); }, 0},
        {"babble", [](usbtest::UsbRig& r) { r.camera.FailNextPacket(0x81, usb::Handshake::Babble); },
         [](StreamContext* s) { return s->babbleErrors.load(); }, 1},
        {"stall", [](usbtest::UsbRig& r) { r.camera.FailNextPacket(0x81, usb::Handshake::Stall); },
         [](StreamContext* s) { return s->otherErrors.load(); }, 3},
        {"out of order", [](usbtest::UsbRig& r) { r.bus.SwapNextCompletions(); },
         [](StreamContext* s) { return s->outOfOrder.load(); }, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Start(std::string(kStreamCamera) + "frame_interval_ms = 50\n");
        EnableTransferEvents();
        ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
        StreamContext* s = Stream(0);
        ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
        std::vector<Reader> reads;
        for (int i = 0; i < 12; ++i) reads.push_back(Queue(0));
        ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        ASSERT_EQ(Await(0, reads[0]), STATUS_SUCCESS);
        k.inject(*rig);
        int delivered = 0, cancelled = 0;
        for (size_t i = 1; i < reads.size(); ++i) {
            NTSTATUS status = Await(0, reads[i]);
            ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED) << status;
            ExpectWholeOrNothing(reads[i], 1280, 1024);
            (status == STATUS_SUCCESS ? delivered : cancelled)++;
            MarkTaken(reads[i]);
        }
        EXPECT_GE(k.counter(s), 1u);
        if (k.event >= 0) {
            EXPECT_TRUE(events[k.event].IsSet());
        }
        // It recovered: the last reads got whole frames.
        EXPECT_GE(delivered, 8);
        EXPECT_EQ(reads.back().read->srb.Status, 0x0BADF00D);
        ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
        for (size_t i = 1; i < reads.size(); ++i) EXPECT_TRUE(Untouched(reads[i])) << "completed twice: " << i;
        CloseAll();
        adapter->DisableDeviceEvent(kCameraEventSet, kEventTransactionError);
        adapter->DisableDeviceEvent(kCameraEventSet, kEventBabble);
        adapter->DisableDeviceEvent(kCameraEventSet, kEventShortFrame);
        adapter->DisableDeviceEvent(kCameraEventSet, kEventOtherError);
        for (auto& e : events) e.Reset();
    }
}

TEST_F(FaultTest, AnUnplugMidFrameEndsTheStreamAndStopCancelsWhatIsLeft) {
    std::vector<Reader> reads;
    ASSERT_NO_FATAL_FAILURE(Running(50, 1280, 1024, 6, reads));
    StreamContext* s = Stream(0);
    rig->camera.UnplugAfter(1500);  // within the next frame
    for (int i = 0; i < 500 && s->resync != kResyncFailed; ++i) Sleep(Milliseconds(10));
    ASSERT_EQ(s->resync, kResyncFailed) << "pending " << s->pendingCount << " restarts " << s->restartCount
                                        << " work " << s->workItems << " streaming " << s->streaming;
    EXPECT_EQ(s->pendingCount, 0u);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    for (size_t i = 1; i < reads.size(); ++i) {
        ASSERT_EQ(Await(0, reads[i], 0), STATUS_CANCELLED) << i;
        EXPECT_EQ(reads[i].read->headers.header.DataUsed, 0u);
    }
}

TEST_F(FaultTest, CancelledReadsCompleteOnceWhetherQueuedOrBeingFilled) {
    std::vector<Reader> reads;
    ASSERT_NO_FATAL_FAILURE(Paused(200, 1280, 1024, 4, reads));
    // Queued: out of the ring at once, the others keep their order.
    pins[0]->Cancel(*reads[1].read);
    ASSERT_EQ(Await(0, reads[1], 0), STATUS_CANCELLED);
    MarkTaken(reads[1]);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Await(0, reads[0]), STATUS_SUCCESS);
    // Being filled: the next frame has not begun, its read sits in the
    // transfers; the cancel aborts them and the stream goes on.
    pins[0]->Cancel(*reads[2].read);
    ASSERT_EQ(Await(0, reads[2]), STATUS_CANCELLED);
    EXPECT_EQ(reads[2].read->headers.header.DataUsed, 0u);
    MarkTaken(reads[2]);
    ASSERT_EQ(Await(0, reads[3]), STATUS_SUCCESS);
    EXPECT_GE(PatternFrameNumber(reads[3].buffer.data(), 1280, 1024), 0);
    pins[0]->Cancel(*reads[3].read);  // already done: nothing happens
    MarkTaken(reads[3]);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    for (int i : {1, 2, 3}) EXPECT_TRUE(Untouched(reads[i])) << i;
}

// A frame travels in several transfers, each carrying its read. The newest
// of them ends first, while the earlier ones are still on the bus (a bus
// refuses a submission at once when the camera has just left, or the
// transfer is cancelled): the read is ended once, by the last of its
// transfers to come back, never also by the first.
TEST_F(FaultTest, AReadWhoseNewestTransferEndsFirstCompletesOnce) {
    std::vector<Reader> reads;
    ASSERT_NO_FATAL_FAILURE(Paused(1000, 1280, 1024, 3, reads));
    StreamContext* s = Stream(0);
    ASSERT_GT(s->frameSize, s->usedSlots * MaximumTransferSize(s)) << "the start's transfers are one frame's";
    // The start's last transfer ends as it is handed over; the abort that
    // follows is lost, so the earlier pieces stay on the bus until the
    // camera's frame comes.
    std::atomic<int> handedOver{0};
    Unhook unhook{rig->bus};
    rig->bus.OnDataQueued([&](Irp* irp) {
        if (uint32_t(++handedOver) != s->usedSlots) return;
        rig->bus.LoseNextAbort();
        IoCancelIrp(irp);
    });
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Await(0, reads[0]), STATUS_CANCELLED);
    EXPECT_EQ(reads[0].read->headers.header.DataUsed, 0u);
    MarkTaken(reads[0]);
    rig->bus.OnDataQueued(nullptr);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(s->pendingCount, 0u);
    EXPECT_TRUE(Untouched(reads[0])) << "completed twice";
    for (int i : {1, 2}) EXPECT_EQ(Await(0, reads[i], 0), STATUS_CANCELLED) << i;
}

TEST_F(FaultTest, AStopWhileTransfersWaitForASlowCameraCancelsThem) {
    std::vector<Reader> reads;
    ASSERT_NO_FATAL_FAILURE(Paused(5000, 1280, 1024, 3, reads));
    StreamContext* s = Stream(0);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Await(0, reads[0]), STATUS_SUCCESS);
    // The camera's next frame is seconds away: the stop's wait runs out,
    // the pipe is aborted and every transfer ends before anything is freed.
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(s->pendingCount, 0u);
    for (int i : {1, 2}) EXPECT_EQ(Await(0, reads[i], 0), STATUS_CANCELLED);
}

// A start hands its transfers to the bus one after the other. A camera that
// is already sending (its last stop was lost) can fill the first and have it
// completed before the others are handed over; the slot that completion
// prepares again must still reach the bus after them, or it takes their
// piece of the camera's bytes and two frames go out spliced together as
// whole ones.
TEST_F(FaultTest, ASlotPreparedWhileAStartSubmitsGoesToTheBusAfterTheStartsOwn) {
    std::vector<Reader> reads;
    ASSERT_NO_FATAL_FAILURE(Paused(2, 640, 512, 10, reads));  // a frame in two transfers
    StreamContext* s = Stream(0);
    ASSERT_EQ(WriteRegister(Context(), kRegisterVideoControl, 0xFFFFFFFF), STATUS_SUCCESS);
    // The start's first transfer is held in its submission until the bus has
    // filled it and its completion has returned.
    std::atomic<bool> held{false}, completedWhileHeld{false};
    Unhook unhook{rig->bus};
    rig->bus.OnDataQueued([&](Irp* irp) {
        if (held.exchange(true)) return;
        completedWhileHeld = HoldUntil(s, [irp](const StreamContext& t) {
            return t.completing == 0 && (t.pendingCount == 0 || t.pending[0]->irp != irp);
        });
    });
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_GE(AwaitWholeOrNothing(reads, 0, 640, 512), 5);
    EXPECT_TRUE(completedWhileHeld);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// A transfer that fails while a restart is still under way finds the
// restart counted and leaves the resync to it. When every transfer of the
// restart has failed before it is done, nothing is left to ask again: the
// restart itself starts the next one, and the stream recovers.
TEST_F(FaultTest, TransfersThatAllFailWhileARestartRunsAreRestartedOnceItIsDone) {
    std::vector<Reader> reads;
    ASSERT_NO_FATAL_FAILURE(Running(2, 640, 512, 12, reads));
    StreamContext* s = Stream(0);
    uint32_t streamingEpoch;
    {
        SpinLockGuard setup(s->setupLock);
        streamingEpoch = s->epoch;
    }
    // The first restart's transfers: the camera stalls as the first is
    // handed over, and the restart goes on only once all three have ended.
    std::atomic<int> handedOver{0};
    std::atomic<bool> allEnded{false};
    Unhook unhook{rig->bus};
    rig->bus.OnDataQueued([&](Irp*) {
        {
            SpinLockGuard setup(s->setupLock);
            if (s->epoch != streamingEpoch + 1) return;
        }
        const int n = ++handedOver;
        if (n == 1) rig->camera.FailNextPacket(0x81, usb::Handshake::Stall);
        if (n == 3)
            allEnded = HoldUntil(s, [](const StreamContext& t) { return t.pendingCount == 0 && t.completing == 0; });
    });
    rig->camera.FailNextPacket(0x81, usb::Handshake::XactError);
    EXPECT_GE(AwaitWholeOrNothing(reads, 1, 640, 512), 5);
    EXPECT_TRUE(allEnded);
    EXPECT_GE(s->otherErrors.load(), 1u) << "the stall";
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// A cancel of a read that a transfer is filling aborts the transfers and
// restarts them; the restart stops the camera's output until it has handed
// over new ones. A transfer whose frame completes while the abort runs must
// not take the next read to the bus meanwhile: it would wait for a camera
// that no longer sends, the restart would wait for it, and the stream with
// every read behind it (and the stop) would hang. Frames come back to back
// and reads are cancelled while they fill, so that completions and aborts
// meet many times.
TEST_F(FaultTest, ReadsCancelledWhileFramesCompleteNeverLeaveTheRestartWaiting) {
#if defined(__SANITIZE_THREAD__)
    const int cancels = 600;  // every run is many times slower under ThreadSanitizer
#else
    const int cancels = 3000;
#endif
    std::vector<Reader> reads;
    ASSERT_NO_FATAL_FAILURE(Paused(0, 64, 32, 6, reads));
    rig->bus.SetLog(nullptr);  // read by nobody: it would keep every packet's bytes
    StreamContext* s = Stream(0);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    size_t oldest = 0;  // the first read not yet awaited
    int done = 0;
    for (; done < cancels; ++done) {
        HW_STREAM_REQUEST_BLOCK* filling = nullptr;
        {
            SpinLockGuard setup(s->setupLock);
            for (TransferSlot& slot : s->slots)
                if (slot.inFlight && slot.srb) filling = slot.srb;
        }
        for (size_t i = oldest; i < reads.size(); ++i)
            if (&reads[i].read->srb == filling) pins[0]->Cancel(*reads[i].read);
        if (Await(0, reads[oldest], Seconds(5)) == STATUS_TIMEOUT) break;
        ExpectWholeOrNothing(reads[oldest++], 64, 32);
        reads.push_back(Queue(0));
    }
    if (done < cancels) rig->bus.Unplug();  // ends the stuck restart, so that the test can end
    ASSERT_EQ(done, cancels) << "a read never completed";
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    for (size_t i = oldest; i < reads.size(); ++i) EXPECT_NE(Await(0, reads[i], 0), STATUS_TIMEOUT) << i;
}

// Random runs of streams with faults, cancels and stops; the fixture's
// checks after each run find no fault and no pool block left.
TEST_F(FaultTest, SeededRandomRuns) {
    std::mt19937 random(20261214);
    struct Size {
        uint32_t w, h;
    };
    const Size sizes[] = {{256, 64}, {640, 512}, {1280, 1024}};
#if defined(__SANITIZE_THREAD__)
    const int runs = 200;  // every run is many times slower under ThreadSanitizer
#else
    const int runs = 1000;
#endif
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        if (run % 100 == 0) {
            CloseAll();
            Start(std::string(kStreamCamera) + (run % 200 ? "frame_interval_ms = 2\n" : ""));
            rig->bus.SetLog(nullptr);  // read by no run: it would keep every packet's bytes
        }
        const Size size = sizes[random() % 3];
        ASSERT_EQ(OpenPin(0, size.w, size.h), STATUS_SUCCESS);
        ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
        std::vector<Reader> reads;
        const int first = 1 + int(random() % 6);
        for (int i = 0; i < first; ++i) reads.push_back(Queue(0));
        ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        const uint32_t fault = uint32_t(random() % 6);
        SCOPED_TRACE("size " + std::to_string(size.w) + " fault " + std::to_string(fault));
        switch (fault) {
            case 0: rig->camera.FailNextPacket(0x81, usb::Handshake::XactError); break;
            case 1: rig->camera.FailNextPacket(0x81, usb::Handshake::Babble); break;
            case 2: rig->camera.FailNextPacket(0x81, usb::Handshake::Stall); break;
            case 3: rig->bus.SwapNextCompletions(); break;
            default: break;
        }
        const int more = int(random() % 4);
        for (int i = 0; i < more; ++i) reads.push_back(Queue(0));
        if (random() % 2) pins[0]->Cancel(*reads[random() % reads.size()].read);
        if (random() % 2) Await(0, reads[0], Milliseconds(int64_t(random() % 20)));
        const bool unplug = run % 100 == 99;
        if (unplug) rig->camera.UnplugAfter(random() % 3000);
        ASSERT_EQ(pins[0]->SetState(random() % 2 ? KSSTATE_STOP : KSSTATE_PAUSE), STATUS_SUCCESS);
        if (random() % 2) {
            ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
        }
        adapter->ClosePin(pins[0]);
        pins[0] = nullptr;
        for (size_t i = 0; i < reads.size(); ++i) {
            ASSERT_TRUE(reads[i].read->done.IsSet()) << "read " << i << " never completed";
            ExpectWholeOrNothing(reads[i], size.w, size.h);
            MarkTaken(reads[i]);
        }
        // The camera stops sending only once told: nothing may still write.
        Sleep(Milliseconds(1));
        for (size_t i = 0; i < reads.size(); ++i) ASSERT_TRUE(Untouched(reads[i])) << "completed twice: " << i;
        if (HasFatalFailure() || HasFailure()) return;
    }
}

}  // namespace
