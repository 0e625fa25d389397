// The delayed work queue: routines queued from any level run later at
// PASSIVE_LEVEL, either on a worker thread or when a test pumps the queue.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>

#include "Dispatcher.h"
#include "Irp.h"

namespace kernel {

class WorkQueue {
   public:
    enum class Mode { Pumped, Worker };
    explicit WorkQueue(Mode mode = Mode::Pumped);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void Queue(std::function<void()> routine);
    // Pumped mode: runs what is queued (and what that queues) at
    // PASSIVE_LEVEL; answers the number of routines run.
    size_t Pump();
    size_t Pending() const;
    // Worker mode: waits until the queue is empty and no routine runs.
    void Drain();

   private:
    void WorkerLoop();
    bool TakeOne(std::function<void()>& routine);

    Mode mode_;
    mutable std::mutex lock_;
    std::deque<std::function<void()>> items_;
    bool stopping_ = false;
    int running_ = 0;
    std::thread worker_;
};

// The queue the driver's work items go to; Pumped until a test or the
// program installs another.
WorkQueue& DelayedWorkQueue();
void InstallDelayedWorkQueue(WorkQueue* queue);  // nullptr: the built-in pumped one

// Work items as the driver allocates them (pool memory, one per device).
struct IoWorkItem {
    DeviceObject* Device;
};
using WorkItemRoutine = void (*)(DeviceObject* device, void* context);
IoWorkItem* IoAllocateWorkItem(DeviceObject* device);
void IoFreeWorkItem(IoWorkItem* item);
void IoQueueWorkItem(IoWorkItem* item, WorkItemRoutine routine, void* context);

}  // namespace kernel
