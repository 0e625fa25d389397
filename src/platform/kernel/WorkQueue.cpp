/*
 * Runs queued routines at passive level, on a worker thread of its own or on the thread that calls
 * Pump or Drain, depending on the mode. Both ways end in Pump, which takes items one by one in the
 * order queued. The lock is not held while a routine runs, so a routine may queue more work.
 */
#include "WorkQueue.h"

#include "Pool.h"

namespace kernel {

WorkQueue::WorkQueue(Mode mode) : mode_(mode) {
    if (mode_ == Mode::Worker) {
        ExpectKernelThread();
        worker_ = std::thread([this] { WorkerLoop(); });
    }
}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard<std::mutex> lk(lock_);
        stopping_ = true;
    }
    NotifyWaiters();
    if (worker_.joinable()) worker_.join();
}

void WorkQueue::Queue(std::function<void()> routine) {
    {
        std::lock_guard<std::mutex> lk(lock_);
        items_.push_back(std::move(routine));
    }
    NotifyWaiters();
}

bool WorkQueue::TakeOne(std::function<void()>& routine) {
    std::lock_guard<std::mutex> lk(lock_);
    if (items_.empty()) return false;
    routine = std::move(items_.front());
    items_.pop_front();
    // Raised under the lock that removes the item, so Pending does not drop to zero while the
    // routine has yet to finish.
    ++running_;
    return true;
}

size_t WorkQueue::Pump() {
    Irql previous = CurrentIrql();
    LowerIrql(Irql::Passive);
    size_t count = 0;
    std::function<void()> routine;
    while (TakeOne(routine)) {
        routine();
        {
            std::lock_guard<std::mutex> lk(lock_);
            --running_;
        }
        ++count;
    }
    LowerIrql(previous);
    NotifyWaiters();
    return count;
}

size_t WorkQueue::Pending() const {
    std::lock_guard<std::mutex> lk(lock_);
    return items_.size() + static_cast<size_t>(running_);
}

void WorkQueue::WorkerLoop() {
    KernelThreadScope registered(true);
    for (;;) {
        WaitFor(
            [this] {
                std::lock_guard<std::mutex> lk(lock_);
                return stopping_ || !items_.empty();
            },
            kInfinite);
        {
            std::lock_guard<std::mutex> lk(lock_);
            // Items still queued at the stop are run first.
            if (stopping_ && items_.empty()) return;
        }
        Pump();
    }
}

void WorkQueue::Drain() {
    if (mode_ == Mode::Pumped) {
        Pump();
        return;
    }
    // A routine on the worker must not call this: it counts as running itself, so the wait would
    // not end.
    WaitFor([this] { return Pending() == 0; }, kInfinite);
}

namespace {
WorkQueue& BuiltIn() {
    static WorkQueue queue(WorkQueue::Mode::Pumped);
    return queue;
}
std::atomic<WorkQueue*> gInstalled{nullptr};
}  // namespace

WorkQueue& DelayedWorkQueue() {
    WorkQueue* q = gInstalled.load();
    return q ? *q : BuiltIn();
}

// Ownership stays with the caller, who installs null before destroying the queue.
void InstallDelayedWorkQueue(WorkQueue* queue) { gInstalled = queue; }

IoWorkItem* IoAllocateWorkItem(DeviceObject* device) {
    return NewPoolObject<IoWorkItem>(PoolType::NonPaged, PoolTag("Work"), IoWorkItem{device});
}

void IoFreeWorkItem(IoWorkItem* item) { DeletePoolObject(item); }

void IoQueueWorkItem(IoWorkItem* item, WorkItemRoutine routine, void* context) {
    // Copied out, so the item may be freed before or while the routine runs.
    DeviceObject* device = item->Device;
    DelayedWorkQueue().Queue([device, routine, context] { routine(device, context); });
}

}  // namespace kernel
