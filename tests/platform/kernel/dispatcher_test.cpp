// Clock, IRQL and the waitable objects.
#include <gtest/gtest-spi.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KernelFixture.h"

using namespace kernel;
using kerneltest::ExpectNoLeaksOrFaults;

namespace {

// Drives the clock in its three modes, then the dispatch level and the waitable objects, from the
// registered thread that the fixture sets up. Timing tests compare the kernel clock with the
// host's steady clock, to tell a jump of virtual time from a real sleep. Tests that provoke a
// kernel fault end by running ExpectNoLeaksOrFaults inside EXPECT_NONFATAL_FAILURE. That accepts
// exactly one failure with the given text and empties the fault list, so the check in TearDown
// finds nothing left.
class DispatcherTest : public kerneltest::KernelTest {};

TEST_F(DispatcherTest, FiveSecondWaitPassesOnTheVirtualClockWithoutSleeping) {
    Event never;
    Ticks before = clock::Now();
    uint64_t jumps = clock::Jumps();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Wait(never, Seconds(5)), STATUS_TIMEOUT);
    auto real = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(clock::Now() - before, Seconds(5));
    EXPECT_GT(clock::Jumps(), jumps);
    // Far below the five seconds a real wait would take.
    EXPECT_LT(real, std::chrono::seconds(1));
}

TEST_F(DispatcherTest, AutoAdvanceWaitsForEveryRegisteredThread) {
    // A second kernel thread that is busy (not waiting) holds the clock: the
    // waiter's time-out only comes once that thread waits too.
    Event go, never;
    std::atomic<bool> waiterDone{false};
    std::thread worker([&] {
        KernelThreadScope registered;
        EXPECT_EQ(Wait(go, kInfinite), STATUS_SUCCESS);
        // The worker is awake and not waiting here, which holds the clock short of the waiter's
        // one-second deadline.
        EXPECT_FALSE(waiterDone.load());
        EXPECT_EQ(Wait(never, Seconds(60)), STATUS_TIMEOUT);
    });
    std::thread waiter([&] {
        KernelThreadScope registered;
        EXPECT_EQ(Wait(never, Seconds(1)), STATUS_TIMEOUT);
        waiterDone = true;
    });
    // Give the waiter time to block; the main thread is registered and busy,
    // so no jump may happen yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(waiterDone.load());
    go.Set();
    Event mainWait;
    // This wait must come before the joins: a join is no kernel wait, so the main thread would
    // count as busy and hold the clock. With all three threads waiting, time can move on to the
    // deadlines in turn, about 1, 60 and 120 seconds.
    EXPECT_EQ(Wait(mainWait, Seconds(120)), STATUS_TIMEOUT);
    waiter.join();
    worker.join();
    EXPECT_TRUE(waiterDone.load());
}

TEST_F(DispatcherTest, ManualClockTimesOutOnlyWhenSteppedPastTheDeadline) {
    clock::SetMode(ClockMode::Manual);
    std::atomic<bool> done{false};
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    Ticks start = clock::Now();
    // An absolute deadline: the thread may start after the clock moved.
    std::thread waiter([&] {
        // The condition is never true, so only the deadline can end this wait.
        result = WaitForDeadline([] { return false; }, start + Seconds(5));
        done = true;
    });
    // Stops one tick short of the deadline; the sleep after it gives a waiter that ends too early
    // time to show itself. The last single tick then reaches the deadline exactly, which is enough
    // for the time-out.
    clock::Advance(Seconds(5) - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    clock::Advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), STATUS_TIMEOUT);
    EXPECT_EQ(clock::Now() - start, Seconds(5));
}

TEST_F(DispatcherTest, SteadyClockWaitsRealTime) {
    clock::SetMode(ClockMode::Steady);
    Event never;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Wait(never, Milliseconds(20)), STATUS_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(DispatcherTest, BlockingWaitAtDispatchLevelFailsTheTest) {
    Event set(EventType::Notification, true);
    {
        DispatchLevelScope dispatch;
        // Signalled or not, a wait that may block is refused at once.
        EXPECT_EQ(Wait(set, kInfinite), STATUS_INVALID_DEVICE_STATE);
        // A poll is allowed.
        EXPECT_EQ(Wait(set, 0), STATUS_SUCCESS);
    }
    // One failure is expected, so the poll above must not have recorded a fault of its own.
    EXPECT_NONFATAL_FAILURE(ExpectNoLeaksOrFaults(), "blocking wait at DISPATCH_LEVEL");
}

TEST_F(DispatcherTest, SpinLockRunsItsHolderAtDispatchLevel) {
    SpinLock lock;
    EXPECT_EQ(CurrentIrql(), Irql::Passive);
    Irql old = lock.Acquire();
    EXPECT_EQ(old, Irql::Passive);
    EXPECT_EQ(CurrentIrql(), Irql::Dispatch);
    // The allocation itself is the fault under test. The block is still freed below, after the
    // lock is released, since a leak would add a second failure.
    void* paged = AllocatePool(PoolType::Paged, 8, PoolTag("Test"));
    lock.Release(old);
    EXPECT_EQ(CurrentIrql(), Irql::Passive);
    FreePool(paged);
    EXPECT_NONFATAL_FAILURE(ExpectNoLeaksOrFaults(), "paged pool allocated at DISPATCH_LEVEL");
}

TEST_F(DispatcherTest, EventsOfBothKinds) {
    Event notification(EventType::Notification);
    Event synchronization(EventType::Synchronization);
    notification.Set();
    synchronization.Set();
    EXPECT_EQ(Wait(notification, 0), STATUS_SUCCESS);
    EXPECT_EQ(Wait(notification, 0), STATUS_SUCCESS);  // stays signalled
    EXPECT_EQ(Wait(synchronization, 0), STATUS_SUCCESS);
    EXPECT_EQ(Wait(synchronization, 0), STATUS_TIMEOUT);  // one waiter took it
    notification.Reset();
    EXPECT_FALSE(notification.IsSet());
}

TEST_F(DispatcherTest, MutexIsReentrantForItsOwnerOnly) {
    Mutex mutex;
    ASSERT_EQ(Wait(mutex, kInfinite), STATUS_SUCCESS);
    ASSERT_EQ(Wait(mutex, kInfinite), STATUS_SUCCESS);
    // Ownership goes by thread, so the probe needs another one: the owner's own wait would succeed
    // again. Two waits take two releases, and after the first the mutex is still held.
    std::thread other([&] { EXPECT_EQ(Wait(mutex, 0), STATUS_TIMEOUT); });
    other.join();
    mutex.Release();
    std::thread stillHeld([&] { EXPECT_EQ(Wait(mutex, 0), STATUS_TIMEOUT); });
    stillHeld.join();
    mutex.Release();
    std::thread free([&] {
        EXPECT_EQ(Wait(mutex, 0), STATUS_SUCCESS);
        mutex.Release();
    });
    free.join();
    mutex.Release();  // not held any more
    EXPECT_NONFATAL_FAILURE(ExpectNoLeaksOrFaults(), "does not own");
}

TEST_F(DispatcherTest, SemaphoreCountsUpToItsLimit) {
    Semaphore one(1, 1);
    EXPECT_EQ(Wait(one, 0), STATUS_SUCCESS);
    EXPECT_EQ(Wait(one, 0), STATUS_TIMEOUT);
    // Release returns the count from before the call, here 0. The second release finds the count
    // at its limit of 1, leaves it there and records the fault.
    EXPECT_EQ(one.Release(), 0);
    EXPECT_EQ(one.Count(), 1);
    one.Release();
    EXPECT_EQ(one.Count(), 1);
    EXPECT_NONFATAL_FAILURE(ExpectNoLeaksOrFaults(), "past its limit");
}

}  // namespace
