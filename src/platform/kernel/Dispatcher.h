// Execution levels, time and the waitable objects of the kernel services.
//
// Every thread has a simulated IRQL. Spin locks and completion routines run
// at DISPATCH_LEVEL; a wait that could block at DISPATCH_LEVEL is a fault
// (recorded, the wait fails at once) instead of a hang.
//
// Time is the interrupt time in 100 ns units. The clock is either tied to
// the steady clock (the program), stepped by a test (Manual), or jumps to
// the nearest deadline as soon as every registered kernel thread waits
// (AutoAdvance), so a five-second time-out passes in microseconds.
//
// All waitable objects share one dispatcher lock, as the waits and the
// clock jumps have to see one consistent state.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "Status.h"

namespace kernel {

enum class Irql : uint8_t { Passive = 0, Apc = 1, Dispatch = 2 };

Irql CurrentIrql();
// Raises (or sets) the calling thread's IRQL and returns the previous one.
Irql RaiseIrql(Irql level);
void LowerIrql(Irql previous);

// Raises to DISPATCH_LEVEL for the life of the object.
class DispatchLevelScope {
   public:
    DispatchLevelScope() : previous_(RaiseIrql(Irql::Dispatch)) {}
    ~DispatchLevelScope() { LowerIrql(previous_); }
    DispatchLevelScope(const DispatchLevelScope&) = delete;
    DispatchLevelScope& operator=(const DispatchLevelScope&) = delete;

   private:
    Irql previous_;
};

// --- time ---------------------------------------------------------------

using Ticks = int64_t;  // 100 ns units
constexpr Ticks kTicksPerMillisecond = 10'000;
constexpr Ticks kTicksPerSecond = 10'000'000;
constexpr Ticks Milliseconds(int64_t ms) { return ms * kTicksPerMillisecond; }
constexpr Ticks Seconds(int64_t s) { return s * kTicksPerSecond; }

enum class ClockMode { Steady, Manual, AutoAdvance };

namespace clock {
// Switches the mode; a virtual mode starts at the current time.
void SetMode(ClockMode mode);
ClockMode Mode();
// The interrupt time.
Ticks Now();
// Moves virtual time forward (Manual and AutoAdvance) and wakes waiters
// whose deadline passed.
void Advance(Ticks delta);
// Number of jumps AutoAdvance made (tests see that time was skipped).
uint64_t Jumps();
}  // namespace clock

// A thread that takes part in the kernel (driver threads, the bus thread,
// the work-queue worker, a test's main thread). AutoAdvance jumps only when
// every registered thread waits.
class KernelThreadScope {
   public:
    // A thread started by a registered thread is counted from before it
    // runs: the starter calls ExpectKernelThread, the new thread makes its
    // scope with `announced` true.
    explicit KernelThreadScope(bool announced = false);
    ~KernelThreadScope();
    KernelThreadScope(const KernelThreadScope&) = delete;
    KernelThreadScope& operator=(const KernelThreadScope&) = delete;
};

void ExpectKernelThread();

// Relative time-out: nullopt waits forever, 0 only polls.
using Timeout = std::optional<Ticks>;
constexpr Timeout kInfinite = std::nullopt;

// --- waitable objects -----------------------------------------------------

class DispatcherObject {
   public:
    virtual ~DispatcherObject() = default;

   protected:
    friend NTSTATUS Wait(DispatcherObject& object, Timeout timeout);
    // Under the dispatcher lock: true when the wait is satisfied (and its
    // side effect, such as taking a count, is done).
    virtual bool TryAcquireLocked() = 0;
};

// Waits for the object; STATUS_SUCCESS or STATUS_TIMEOUT. A wait that could
// block at DISPATCH_LEVEL is a fault and answers STATUS_INVALID_DEVICE_STATE.
NTSTATUS Wait(DispatcherObject& object, Timeout timeout);

// Sleeps on the kernel clock (KeDelayExecutionThread).
void Sleep(Ticks duration);

enum class EventType { Notification, Synchronization };

class Event : public DispatcherObject {
   public:
    explicit Event(EventType type = EventType::Notification, bool signalled = false)
        : type_(type), signalled_(signalled) {}
    // Returns the previous state.
    bool Set();
    void Reset();
    bool IsSet() const;

   protected:
    bool TryAcquireLocked() override;

   private:
    EventType type_;
    bool signalled_;
};

// A kernel mutex: re-entrant by its owner, released as often as taken.
class Mutex : public DispatcherObject {
   public:
    void Release();
    bool IsOwned() const;

   protected:
    bool TryAcquireLocked() override;

   private:
    std::thread::id owner_;
    int depth_ = 0;
};

class Semaphore : public DispatcherObject {
   public:
    Semaphore(int count, int limit) : count_(count), limit_(limit) {}
    // Returns the previous count; releasing past the limit is a fault.
    int Release(int adjustment = 1);
    int Count() const;

   protected:
    bool TryAcquireLocked() override;

   private:
    int count_;
    int limit_;
};

// Spin lock: Acquire raises to DISPATCH_LEVEL and answers the previous IRQL,
// which Release restores.
class SpinLock {
   public:
    Irql Acquire();
    void Release(Irql previous);
    // For callers already at DISPATCH_LEVEL.
    void AcquireAtDpcLevel();
    void ReleaseFromDpcLevel();

   private:
    std::mutex mutex_;
};

// Guard for a spin lock.
class SpinLockGuard {
   public:
    explicit SpinLockGuard(SpinLock& lock) : lock_(lock), previous_(lock.Acquire()) {}
    ~SpinLockGuard() { lock_.Release(previous_); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

   private:
    SpinLock& lock_;
    Irql previous_;
};

// Waits until `ready` answers true (called under the dispatcher lock) or
// the time-out passes; the building block of Wait, for services such as the
// bus thread that wait on a condition of their own. Whoever changes what
// `ready` looks at calls NotifyWaiters afterwards.
NTSTATUS WaitFor(const std::function<bool()>& ready, Timeout timeout);
NTSTATUS WaitForDeadline(const std::function<bool()>& ready, std::optional<Ticks> deadline);
void NotifyWaiters();

}  // namespace kernel
