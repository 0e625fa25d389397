// Pool ledger, failure injection, IRPs and the work queue.
#include <gtest/gtest-spi.h>

#include <atomic>
#include <thread>

#include "Irp.h"
#include "KernelFixture.h"

using namespace kernel;
using kerneltest::ExpectNoLeaksOrFaults;

namespace {

// Checks the pool ledger and its injected failures, then the life of an IRP through completion and
// cancellation, then deferred work. HoldingDevice stands at the bottom of the IRP tests and keeps
// each request pending until Finish or its cancel routine completes it; whichever takes the cancel
// routine out of the IRP first owns the completion. The top completion routines return
// STATUS_MORE_PROCESSING_REQUIRED, which leaves the IRP with the test to free.
class PoolTest : public kerneltest::KernelTest {};

TEST_F(PoolTest, LeakingFixtureFails) {
    void* kept = AllocatePool(PoolType::NonPaged, 24, PoolTag("Leak"));
    ASSERT_NE(kept, nullptr);
    EXPECT_NONFATAL_FAILURE(ExpectNoLeaksOrFaults(), "tag 'Leak' 24 bytes");
    std::free(kept);  // the ledger forgot it; give the memory back directly
}

TEST_F(PoolTest, InjectedFailureHitsExactlyTheChosenAllocation) {
    // One allocation succeeds and the next fails, after which the injection is spent: a is given,
    // b is null, c is given again.
    pool::FailAfter(1);
    void* a = AllocatePool(PoolType::NonPaged, 8, PoolTag("AAAA"));
    void* b = AllocatePool(PoolType::NonPaged, 8, PoolTag("BBBB"));
    void* c = AllocatePool(PoolType::NonPaged, 8, PoolTag("CCCC"));
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    FreePool(a);
    FreePool(c);
}

TEST_F(PoolTest, FreeingTwiceIsAFault) {
    void* a = AllocatePool(PoolType::NonPaged, 8, PoolTag("AAAA"));
    FreePool(a);
    FreePool(a);
    EXPECT_NONFATAL_FAILURE(ExpectNoLeaksOrFaults(), "not allocated");
}

// A lower device that keeps every IRP pending until completed or cancelled.
struct HoldingDevice : DeviceObject {
    std::atomic<Irp*> held{nullptr};
    NTSTATUS Dispatch(Irp* irp) override {
        // Marked before the cancel routine is set, because from then on another thread may
        // complete the IRP.
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, &Cancel);
        held = irp;
        // A cancel that came before the routine was set found nothing to call, so the flag is read
        // again afterwards. Getting the routine back means it has not been taken, and this path
        // completes the IRP; null means the cancel routine will do so.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
            irp->IoStatus.Status = STATUS_CANCELLED;
            IoCompleteRequest(irp);
        }
        return STATUS_PENDING;
    }
    static void Cancel(DeviceObject*, Irp* irp) {
        // A cancel routine is entered with the cancel spin lock held, and must release it to the
        // saved IRQL before completing the IRP.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(irp);
    }
    // The completing side of the race.
    void Finish(Irp* irp) {
        if (IoSetCancelRoutine(irp, nullptr) == nullptr) return;  // the cancel routine owns it
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp);
    }
};

struct Completions {
    std::atomic<int> count{0};
    std::atomic<NTSTATUS> last{0};
};

NTSTATUS CountCompletion(DeviceObject*, Irp* irp, void* context) {
    auto* c = static_cast<Completions*>(context);
    c->last = irp->IoStatus.Status;
    ++c->count;
    // Stops completion here, so the IRP stays valid until the test frees it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST_F(PoolTest, CompletionRoutinesRunFromTheBottomUp) {
    struct Passing : DeviceObject {
        DeviceObject* lower;
        std::vector<int>* order;
        static NTSTATUS Mine(DeviceObject*, Irp*, void* c) {
            static_cast<std::vector<int>*>(c)->push_back(2);
            return STATUS_SUCCESS;
        }
        NTSTATUS Dispatch(Irp* irp) override {
            *IoGetNextIrpStackLocation(irp) = *IoGetCurrentIrpStackLocation(irp);
            // The copied location carries the caller's completion routine, which belongs to this
            // device's own location. Left in the lower one it would run twice; Mine takes its
            // place next.
            IoGetNextIrpStackLocation(irp)->Completion = nullptr;
            IoSetCompletionRoutine(irp, &Mine, order, true, true, true);
            return IoCallDriver(lower, irp);
        }
    };
    HoldingDevice bottom;
    std::vector<int> order;
    Passing middle;
    middle.lower = &bottom;
    middle.order = &order;
    Irp* irp = IoAllocateIrp(3);
    ASSERT_NE(irp, nullptr);
    auto top = [](DeviceObject*, Irp*, void* c) {
        static_cast<std::vector<int>*>(c)->push_back(1);
        return STATUS_MORE_PROCESSING_REQUIRED;
    };
    // The routine goes into the next stack location, the one the middle device will see as its
    // current.
    IoSetCompletionRoutine(irp, top, &order, true, true, true);
    EXPECT_EQ(IoCallDriver(&middle, irp), STATUS_PENDING);
    // Mine runs first and pushes 2; its STATUS_SUCCESS lets completion go on up to the top
    // routine, which pushes 1.
    bottom.Finish(irp);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    IoCompleteRequest(irp);  // a second completion
    IoFreeIrp(irp);
    EXPECT_NONFATAL_FAILURE(ExpectNoLeaksOrFaults(), "IRP completed twice");
}

// Cancel racing completion: every round the IRP completes exactly once,
// either cancelled or done.
TEST_F(PoolTest, CancelRacingCompletionCompletesOnce) {
    HoldingDevice device;
    for (int round = 0; round < 10000; ++round) {
        Completions c;
        Irp* irp = IoAllocateIrp(1);
        ASSERT_NE(irp, nullptr);
        IoSetCompletionRoutine(irp, &CountCompletion, &c, true, true, true);
        ASSERT_EQ(IoCallDriver(&device, irp), STATUS_PENDING);
        std::thread completer([&] {
            DispatchLevelScope dispatch;
            device.Finish(irp);
        });
        IoCancelIrp(irp);
        // Both sides have finished after the join, so the count is final. It also has to precede
        // the assertions: one that fails returns from the test, and destroying a thread not yet
        // joined ends the process.
        completer.join();
        ASSERT_EQ(c.count.load(), 1) << "round " << round;
        NTSTATUS s = c.last.load();
        ASSERT_TRUE(s == STATUS_SUCCESS || s == STATUS_CANCELLED);
        IoFreeIrp(irp);
    }
}

TEST_F(PoolTest, WorkItemsQueuedAtDispatchRunLaterAtPassive) {
    struct Dev : DeviceObject {
        NTSTATUS Dispatch(Irp*) override { return STATUS_SUCCESS; }
    } device;
    IoWorkItem* item = IoAllocateWorkItem(&device);
    ASSERT_NE(item, nullptr);
    // Static because the callback is a lambda without captures, passed as a plain function. The
    // count is set to zero below since statics outlast one run of the test.
    static Irql seen;
    static int runs;
    runs = 0;
    {
        DispatchLevelScope dispatch;
        IoQueueWorkItem(
            item,
            [](DeviceObject*, void*) {
                seen = CurrentIrql();
                ++runs;
            },
            nullptr);
        EXPECT_EQ(runs, 0);
    }
    // Nothing runs until the queue is pumped, which happens after the scope has lowered the IRQL;
    // the result is the number of items run.
    EXPECT_EQ(DelayedWorkQueue().Pump(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, Irql::Passive);
    IoFreeWorkItem(item);
}

TEST_F(PoolTest, WorkerQueueRunsOnItsOwnThread) {
    WorkQueue worker(WorkQueue::Mode::Worker);
    std::atomic<int> runs{0};
    std::thread::id where;
    for (int i = 0; i < 50; ++i)
        worker.Queue([&] {
            where = std::this_thread::get_id();
            ++runs;
        });
    // The thread id is a plain variable written by the worker, so it is read only after Drain.
    worker.Drain();
    EXPECT_EQ(runs.load(), 50);
    EXPECT_NE(where, std::this_thread::get_id());
}

}  // namespace
