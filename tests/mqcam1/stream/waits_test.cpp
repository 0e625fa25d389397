// The record set's waits for queued reads (ids 37 and 69): they end when
// the reads come, when their time is up, and when the stream stops, closes
// or leaves with the camera; meanwhile other requests reach the device.
#include <gtest/gtest.h>

#include <thread>

#include "mqcam1/stream/PropertyRig.h"

using namespace mqcam1;
using namespace streamclass;
using namespace kernel;
using namespace drivertest;

namespace {

// A wait blocks the thread that sends the property request, so whatever should end it has to come
// from a second thread. The tests send the request on their own thread and start the helper before
// it.
class ReadWaitTest : public PropertyTest {
   protected:
    // A 512 x 512 video stream in PAUSE: it needs three reads to start.
    void PausedVideo() {
        Start(kStreamCamera);
        ASSERT_EQ(OpenPin(0, 512, 512), STATUS_SUCCESS);
        // The tests rely on this number: three queued reads have to end the wait, and with none
        // queued it has to last.
        ASSERT_EQ(ReadsNeededToStart(Stream(0)), 3u);
        // In STOP the request answers at once, so the stream has to be in PAUSE for a wait to
        // happen.
        ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    }
    // Runs `act` on a kernel thread once the property request waits.
    std::thread WhenWaiting(std::function<void()> act) {
        // Looked up before the helper starts. The helper uses the pointer just until `act` runs,
        // because `act` may close the stream.
        StreamContext* s = Stream(0);
        return std::thread([s, act] {
            KernelThreadScope scope;
            while (s->readWaiters.load() == 0) std::this_thread::yield();
            // The count of waiters has left 0, so the request is inside its wait and no sleep has
            // to guess the moment.
            act();
        });
    }
    PropertyAnswer WaitForVideoReads(int32_t microseconds) {
        // The request carries two 32-bit words, the second being the limit in microseconds. -1
        // goes out as 0xFFFFFFFF and means no limit.
        return SetRecordId(recordid::kVideoWaitReads, {0, uint32_t(microseconds)});
    }
};

TEST_F(ReadWaitTest, StopEndsTheWaitAndTheStopItselfGoesThrough) {
    PausedVideo();
    // If the waiting request kept other requests out, this stop could not get through and both
    // threads would hang.
    std::thread stopper = WhenWaiting([&] { EXPECT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS); });
    PropertyAnswer a = WaitForVideoReads(-1);  // no limit of its own
    stopper.join();
    EXPECT_EQ(a.status, STATUS_CANCELLED);
    // A cancelled wait returns no bytes; a fulfilled one returns the 8 bytes of its two words, as
    // the next test shows.
    EXPECT_EQ(a.returned, 0u);
    EXPECT_EQ(Stream(0)->state.load(), KSSTATE_STOP);
    EXPECT_EQ(Stream(0)->readWaiters.load(), 0);
}

TEST_F(ReadWaitTest, TheReadsItWaitsForEndTheWait) {
    PausedVideo();
    // The vector has its full size before the thread starts, so the helper fills existing elements
    // and nothing moves.
    std::vector<Reader> reads(3);
    std::thread reader = WhenWaiting([&] {
        for (Reader& r : reads) r = Queue(0);
    });
    PropertyAnswer a = WaitForVideoReads(-1);
    reader.join();
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.returned, 8u);
    // The three reads are still queued after the wait. Stopping the stream completes them as
    // cancelled, so awaiting them below comes to an end.
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    for (Reader& r : reads) EXPECT_EQ(Await(0, r), STATUS_CANCELLED);
}

TEST_F(ReadWaitTest, ClosingThePinEndsTheWaitBeforeTheStreamGoes) {
    PausedVideo();
    std::thread closer = WhenWaiting([&] {
        EXPECT_EQ(adapter->ClosePin(pins[0]), STATUS_SUCCESS);
        pins[0] = nullptr;
    });
    PropertyAnswer a = WaitForVideoReads(-1);
    closer.join();
    EXPECT_EQ(a.status, STATUS_CANCELLED);
    // The stream is gone by now, so its waiter count can't be read here as in the stop test.
    EXPECT_EQ(PinStream(Context(), 0), nullptr);
}

TEST_F(ReadWaitTest, RemovalEndsTheWait) {
    PausedVideo();
    std::thread unplug = WhenWaiting([&] { adapter->SurpriseRemoval(); });
    PropertyAnswer a = WaitForVideoReads(-1);
    unplug.join();
    EXPECT_EQ(a.status, STATUS_CANCELLED);
}

TEST_F(ReadWaitTest, TheWaitsOwnLimitEndsIt) {
    PausedVideo();
    const Ticks before = clock::Now();
    PropertyAnswer a = WaitForVideoReads(5000);
    EXPECT_EQ(a.status, STATUS_TIMEOUT);
    // 5000 microseconds are 5 ms. Just the lower bound is checked, since a busy machine may wake
    // the waiter later.
    EXPECT_GE(clock::Now() - before, Milliseconds(5));
    EXPECT_EQ(Stream(0)->readWaiters.load(), 0);
}

TEST_F(ReadWaitTest, NothingToWaitForAnswersAtOnce) {
    Start(kStreamCamera);
    EXPECT_EQ(WaitForVideoReads(-1).status, STATUS_SUCCESS);  // no stream
    ASSERT_EQ(OpenPin(0, 512, 512), STATUS_SUCCESS);
    EXPECT_EQ(WaitForVideoReads(-1).status, STATUS_SUCCESS);  // in STOP
    // One word is 4 bytes, and the request needs 8.
    EXPECT_EQ(SetRecordId(recordid::kVideoWaitReads, {0}).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(ReadWaitTest, TheStillPinsWaitEndsWithItsFirstRead) {
    Start(std::string(kStreamCamera) + "pins = 2\nreg.0x4010 = 5\n");
    ASSERT_EQ(OpenPin(1, 1280, 1024), STATUS_SUCCESS);
    ASSERT_EQ(pins[1]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    StreamContext* still = Stream(1);
    ASSERT_TRUE(still->streaming.load());
    Reader read;
    // WhenWaiting watches stream 0, so the still pin's stream needs a helper written out here.
    // This pin waits in RUN, not in PAUSE.
    std::thread reader([&] {
        KernelThreadScope scope;
        while (still->readWaiters.load() == 0) std::this_thread::yield();
        read = Queue(1);
    });
    PropertyAnswer a = SetRecordId(recordid::kStillWaitRead, {0, uint32_t(-1)});
    reader.join();
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    ASSERT_EQ(pins[1]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    // The status of the read is not checked. It is awaited so that it has finished before `read`
    // goes out of scope.
    Await(1, read);
}

}  // namespace
