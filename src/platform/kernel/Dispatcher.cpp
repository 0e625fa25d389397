/*
 * Keeps each thread's simulated IRQL, the kernel clock and the waits for events, mutexes,
 * semaphores and callers' own conditions. The clock and the waiters are tracked in one Core, whose
 * lock also guards the objects' state. Waits end up in WaitForDeadline, which tries a predicate
 * under that lock and otherwise sleeps on the shared condition variable. A change that can satisfy
 * a wait goes through Changing, which starts a new generation and wakes the waiters to look again.
 */
#include "Dispatcher.h"

#include <chrono>
#include <condition_variable>
#include <set>

#include "Fault.h"

namespace kernel {
namespace {

thread_local Irql tIrql = Irql::Passive;
thread_local bool tRegistered = false;
thread_local uint64_t tSeen = 0;

struct Core {
    std::mutex lock;
    std::condition_variable wake;
    ClockMode mode = ClockMode::Steady;
    Ticks virtualNow = 0;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    int registered = 0;
    // Registered threads that wait and have looked at the state since the
    // last change (generation): only when all have can time jump.
    int fresh = 0;
    uint64_t generation = 0;
    std::multiset<Ticks> deadlines;
    uint64_t jumps = 0;
};

Core& TheCore() {
    static Core core;
    return core;
}

Ticks SteadyNow(const Core& c) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - c.origin)
               .count() /
           100;
}

Ticks NowLocked(const Core& c) { return c.mode == ClockMode::Steady ? SteadyNow(c) : c.virtualNow; }

// Every change of a waitable object's state starts a new generation, so
// that a thread woken by it is not taken for blocked before it looked.
void NewGenerationLocked(Core& c) {
    ++c.generation;
    c.fresh = 0;
}

// The lock held for a change made from outside a wait: the waiters are
// woken once it is let go, so that none wakes only to find it still held.
class Changing {
public:
    explicit Changing(Core& c) : core_(c), lock_(c.lock) {}
    ~Changing() {
        if (lock_.owns_lock()) lock_.unlock();
        if (changed_) core_.wake.notify_all();
    }
    void Bump() {
        NewGenerationLocked(core_);
        changed_ = true;
    }
    // For reporting a fault: the hook may call back into the kernel, which would take this lock
    // again.
    void Unlock() { lock_.unlock(); }

private:
    Core& core_;
    std::unique_lock<std::mutex> lock_;
    bool changed_ = false;
};

// With every registered thread waiting (and having seen the latest state)
// nothing can happen before the nearest deadline, so AutoAdvance moves
// there at once.
void MaybeJumpLocked(Core& c) {
    if (c.mode != ClockMode::AutoAdvance || c.fresh < c.registered || c.deadlines.empty()) return;
    Ticks next = *c.deadlines.begin();
    // With now at 100 and deadlines at 150 and 300, time moves to 150 and fresh goes back to 0, so
    // 300 has to wait until all have looked again.
    if (next > c.virtualNow) {
        c.virtualNow = next;
        ++c.jumps;
        NewGenerationLocked(c);
        c.wake.notify_all();  // the waiter that jumps holds the lock on
    }
}

}  // namespace

Irql CurrentIrql() { return tIrql; }

// Equal levels are allowed, so different spin locks nest: the inner one gets Dispatch as its
// previous level. A lower level is reported but still set.
Irql RaiseIrql(Irql level) {
    Irql previous = tIrql;
    if (level < previous) ReportFault("RaiseIrql to a lower level");
    tIrql = level;
    return previous;
}

void LowerIrql(Irql previous) { tIrql = previous; }

namespace clock {
void SetMode(ClockMode mode) {
    Core& c = TheCore();
    Changing change(c);
    // Time carries on across the switch. Leaving virtual time at 50,000,000 ticks puts origin 5
    // seconds back, so SteadyNow goes on from 50,000,000; between the two virtual modes virtualNow
    // simply stays.
    if (c.mode == ClockMode::Steady && mode != ClockMode::Steady) c.virtualNow = SteadyNow(c);
    if (c.mode != ClockMode::Steady && mode == ClockMode::Steady)
        c.origin = std::chrono::steady_clock::now() - std::chrono::nanoseconds(c.virtualNow * 100);
    c.mode = mode;
    change.Bump();
}

ClockMode Mode() {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    return c.mode;
}

Ticks Now() {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    return NowLocked(c);
}

void Advance(Ticks delta) {
    Core& c = TheCore();
    Changing change(c);
    if (c.mode == ClockMode::Steady) {
        ReportFault("clock::Advance on the steady clock");
        return;
    }
    c.virtualNow += delta;
    change.Bump();
}

uint64_t Jumps() {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    return c.jumps;
}
}  // namespace clock

KernelThreadScope::KernelThreadScope(bool announced) {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    if (!tRegistered) {
        tRegistered = true;
        if (!announced) ++c.registered;
    } else if (announced) {
        --c.registered;  // counted twice
    }
}

void ExpectKernelThread() {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    ++c.registered;
}

KernelThreadScope::~KernelThreadScope() {
    Core& c = TheCore();
    Changing change(c);
    if (tRegistered) {
        tRegistered = false;
        --c.registered;
        // One registered thread fewer may be all that kept the others from jumping, so they are
        // woken to check again.
        change.Bump();
    }
}

// The predicate runs under the dispatcher lock, so it must not call functions that take it, such
// as Event::IsSet. It may acquire what it waits for, so a true answer ends the wait at once.
NTSTATUS WaitForDeadline(const std::function<bool()>& ready, std::optional<Ticks> deadline) {
    Core& c = TheCore();
    std::unique_lock<std::mutex> lk(c.lock);
    // Only a poll (a deadline already reached) is allowed at DISPATCH_LEVEL,
    // whether or not the object happens to be signalled now.
    if (tIrql >= Irql::Dispatch && (!deadline || *deadline > NowLocked(c))) {
        lk.unlock();
        ReportFault("blocking wait at DISPATCH_LEVEL");
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (ready()) return STATUS_SUCCESS;
    if (deadline && NowLocked(c) >= *deadline) return STATUS_TIMEOUT;
    std::multiset<Ticks>::iterator mark;
    if (deadline) mark = c.deadlines.insert(*deadline);
    bool counted = false;
    NTSTATUS result = STATUS_SUCCESS;
    for (;;) {
        if (ready()) break;
        if (deadline && NowLocked(c) >= *deadline) {
            result = STATUS_TIMEOUT;
            break;
        }
        // Counts this thread once a generation: a wake without a change must not raise fresh
        // again, while after a new generation, which zeroed it, the thread has to count anew.
        if (tRegistered && (!counted || tSeen != c.generation)) {
            tSeen = c.generation;
            ++c.fresh;
            counted = true;
        }
        uint64_t before = c.generation;
        MaybeJumpLocked(c);
        // This thread made the jump, and its notify came before it slept, so it must look again
        // itself instead of waiting.
        if (c.generation != before) continue;
        // Only the steady clock passes by itself; in the virtual modes a waiter sleeps until
        // Advance, a jump or another change wakes it.
        if (c.mode == ClockMode::Steady && deadline) {
            auto until = c.origin + std::chrono::nanoseconds(*deadline * 100);
            c.wake.wait_until(lk, until);
        } else {
            c.wake.wait(lk);
        }
    }
    // Takes back this thread's own count; if the generation has moved on, fresh was zeroed and no
    // longer holds it.
    if (tRegistered && counted && tSeen == c.generation) --c.fresh;
    if (deadline) c.deadlines.erase(mark);
    return result;
}

NTSTATUS WaitFor(const std::function<bool()>& ready, Timeout timeout) {
    std::optional<Ticks> deadline;
    // Fixed once, so that wakes in between do not lengthen the wait. A time-out of 0 gives a
    // deadline already reached, hence a poll.
    if (timeout) deadline = clock::Now() + *timeout;
    return WaitForDeadline(ready, deadline);
}

void NotifyWaiters() {
    Core& c = TheCore();
    Changing change(c);
    change.Bump();
}

NTSTATUS Wait(DispatcherObject& object, Timeout timeout) {
    return WaitFor([&object] { return object.TryAcquireLocked(); }, timeout);
}

void Sleep(Ticks duration) {
    WaitFor([] { return false; }, duration);
}

// --- objects ---

bool Event::Set() {
    Core& c = TheCore();
    Changing change(c);
    bool previous = signalled_;
    signalled_ = true;
    change.Bump();
    return previous;
}

// No new generation, as clearing the state cannot satisfy a wait.
void Event::Reset() {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    signalled_ = false;
}

bool Event::IsSet() const {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    return signalled_;
}

bool Event::TryAcquireLocked() {
    if (!signalled_) return false;
    // Set wakes all waiters, but the first to get the lock clears the state here, so the others go
    // on waiting; a Notification event stays set until Reset.
    if (type_ == EventType::Synchronization) signalled_ = false;
    return true;
}

bool Mutex::TryAcquireLocked() {
    auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ != self) return false;
    owner_ = self;
    ++depth_;
    return true;
}

void Mutex::Release() {
    Core& c = TheCore();
    Changing change(c);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) {
        change.Unlock();
        ReportFault("mutex released by a thread that does not own it");
        return;
    }
    // Taken twice, the mutex goes from 2 to 1 at the first release and no other thread can get it
    // yet, so waiters are woken only at 0.
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        change.Bump();
    }
}

// True when any thread holds it, not just the caller.
bool Mutex::IsOwned() const {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    return depth_ > 0;
}

bool Semaphore::TryAcquireLocked() {
    if (count_ <= 0) return false;
    --count_;
    return true;
}

int Semaphore::Release(int adjustment) {
    Core& c = TheCore();
    Changing change(c);
    int previous = count_;
    // With a count of 2 and a limit of 3, releasing 2 would give 4: the fault is reported and the
    // count stays 2.
    if (count_ + adjustment > limit_) {
        change.Unlock();
        ReportFault("semaphore released past its limit");
        return previous;
    }
    count_ += adjustment;
    change.Bump();
    return previous;
}

int Semaphore::Count() const {
    Core& c = TheCore();
    std::lock_guard<std::mutex> lk(c.lock);
    return count_;
}

// The level goes up before the lock is taken and down after it is released, so the holder is at
// Dispatch throughout. A thread must not take a lock it already holds.
Irql SpinLock::Acquire() {
    Irql previous = RaiseIrql(Irql::Dispatch);
    mutex_.lock();
    return previous;
}

void SpinLock::Release(Irql previous) {
    mutex_.unlock();
    LowerIrql(previous);
}

void SpinLock::AcquireAtDpcLevel() {
    if (tIrql < Irql::Dispatch) ReportFault("spin lock taken at DPC level below DISPATCH_LEVEL");
    mutex_.lock();
}

// Leaves the IRQL alone, to pair with AcquireAtDpcLevel.
void SpinLock::ReleaseFromDpcLevel() { mutex_.unlock(); }

}  // namespace kernel
