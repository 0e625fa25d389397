/*
 * Runs the worker threads that pace and grab camera frames, and lets callers wait for the result.
 * SetTimingMode stops the old workers and starts the set the mode needs: one self-counting grab
 * thread, or a tick thread beside a plain grab thread. Callers and grab thread meet in events_: a
 * wait that finds no frame raises a request, and GrabLoop answers it by filling the shared frame
 * and reporting delivery. Attach has to come before the first start, because the workers use its
 * pointers without a lock.
 */
#include "ksfg32/Acquisition.h"

#include "ksfg32/CameraList.h"

namespace ksfg {

using std::chrono::milliseconds;

Acquisition::Acquisition() = default;

// The threads use this object's members and must be joined first; destroying a joinable
// std::thread ends the program.
Acquisition::~Acquisition() { StopAllWorkers(); }

void Acquisition::Attach(CameraList* cameras, uint16_t* workingFrame, ParityInputs* parity) {
    cameras_ = cameras;
    frame_ = workingFrame;
    parity_ = parity;
}

int64_t Acquisition::Microseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint16_t Acquisition::SetTimingMode(int32_t mode, const StartValues& values) {
    const int32_t external = cameras_ ? cameras_->IsTriggerModeExternal() : -1;
    const int32_t grabRuns = Running(WorkerKind::Grab) ? 1 : 0;
    // Without a camera list external is -1, which equals neither 0 nor 1, so the call always goes
    // on to the full restart.
    if (mode == timingMode_.load() && external == grabRuns) {
        if (started_) return 0;
        return ApplyTimingMode(values);
    }
    if (cameras_) cameras_->EnableStream(0);
    StopAllWorkers();
    // Stored only after the workers have stopped, since they read it. An unknown mode is dropped
    // and the previous one starts again.
    if (FgIsTimingMode(mode)) timingMode_.store(mode);
    return ApplyTimingMode(values);
}

uint16_t Acquisition::ApplyTimingMode(const StartValues& values) {
    uint16_t result = 0;
    switch (timingMode_.load()) {
        case FG_TIMING_CW:
        case FG_TIMING_AUTO:
            StartWorker(WorkerKind::TriggeredGrab, values);
            break;
        case FG_TIMING_SYNC:
            StartWorker(WorkerKind::Tick, values);
            StartWorker(WorkerKind::Grab, values);
            break;
        case FG_TIMING_ASYNC:
            StartWorker(WorkerKind::SlowTick, values);
            StartWorker(WorkerKind::Grab, values);
            break;
        case FG_TIMING_ONESHOT:
            StartWorker(WorkerKind::RequestTick, values);
            StartWorker(WorkerKind::Grab, values);
            break;
        default:
            result = FG_NOT_SUPPORTED;
            break;
    }
    started_ = true;
    return result;
}

uint16_t Acquisition::StartWorker(WorkerKind kind, const StartValues& values) {
    const size_t k = size_t(kind);
    if (running_[k].load()) return 0;
    events_.ResetBoth();
    const bool hasCamera = cameras_ && cameras_->Count() > 0;
    if (kind == WorkerKind::Grab && hasCamera) {
        cameras_->SetTriggerMode(FG_TIMING_ASYNC);
        cameras_->SetTriggerPolarity(values.TriggerPolarity);
        cameras_->SetTriggerDelay(values.TriggerDelay);
    } else if (kind == WorkerKind::TriggeredGrab && hasCamera) {
        // Reads the stored mode, so SetTimingMode has to store it before starting this worker.
        cameras_->SetTriggerMode(static_cast<int16_t>(timingMode_.load()));
    }
    stop_[k].store(false);
    // Both flags are set before the thread exists; set afterwards, they could overwrite what the
    // loop itself writes.
    running_[k].store(true);
    switch (kind) {
        case WorkerKind::Grab:
            threads_[k] = std::thread([this] { GrabLoop(false); });
            break;
        case WorkerKind::TriggeredGrab:
            threads_[k] = std::thread([this] { GrabLoop(true); });
            break;
        case WorkerKind::Tick:
            threads_[k] = std::thread([this] { TickLoop(milliseconds(2), false); });
            break;
        case WorkerKind::SlowTick:
            threads_[k] = std::thread([this] { TickLoop(milliseconds(10), false); });
            break;
        case WorkerKind::RequestTick:
            threads_[k] = std::thread([this] { TickLoop(milliseconds(2), true); });
            break;
    }
    ++runningCount_;
    return 0;
}

void Acquisition::StopWorker(WorkerKind kind) {
    const size_t k = size_t(kind);
    // Tests the thread and not running_, because a loop that has already ended still has to be
    // joined. The caller must not hold frameMutex_, which GrabLoop may need before it can see the
    // stop flag.
    if (!threads_[k].joinable()) return;
    stop_[k].store(true);
    threads_[k].join();
    running_[k].store(false);
    --runningCount_;
    stop_[k].store(false);
}

void Acquisition::StopAllWorkers() {
    StopWorker(WorkerKind::Grab);
    StopWorker(WorkerKind::Tick);
    StopWorker(WorkerKind::SlowTick);
    StopWorker(WorkerKind::RequestTick);
    StopWorker(WorkerKind::TriggeredGrab);
    started_ = false;
}

void Acquisition::GrabLoop(bool triggered) {
    const size_t k = size_t(triggered ? WorkerKind::TriggeredGrab : WorkerKind::Grab);
    if (cameras_) cameras_->EnableStream(1);
    while (!stop_[k].load()) {
        uint32_t pass = 0;
        if (triggered) pass = ++passCounter_;
        grabPasses_.fetch_add(1);
        // The 10 ms limit lets the loop look at its stop flag even when nobody asks for a frame.
        if (!events_.WaitRequest(milliseconds(10))) continue;
        // A closed gate leaves the request for a later pass: with FieldSelect 2, pass 3 is skipped
        // and pass 4 grabs.
        if (triggered && !ParityGateOpen(pass)) continue;
        uint16_t status = FG_CAMERA_FAILED;
        if (cameras_) {
            std::lock_guard<std::mutex> frameGuard(frameMutex_);
            status = cameras_->GrabFrame(frame_);
        }
        if (status == 0) {
            events_.FrameDelivered();
        } else {
            // The request stays signalled and the next pass tries again;
            // the pause keeps a camera that cannot deliver from spinning.
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    running_[k].store(false);
}

void Acquisition::TickLoop(milliseconds sleep, bool clearsRequests) {
    // Works out its own slot from the arguments, so they have to agree with the pairs in
    // StartWorker: 2 ms, 10 ms, or 2 ms with clearing.
    const WorkerKind kind = clearsRequests ? WorkerKind::RequestTick
                            : sleep.count() > 2 ? WorkerKind::SlowTick
                                                : WorkerKind::Tick;
    const size_t k = size_t(kind);
    int64_t last = Microseconds();
    while (!stop_[k].load()) {
        const int64_t now = Microseconds();
        // The sleep only sets how often the clock is checked. Restarting from now means that a
        // late tick is not made up for.
        if (now - last >= kTickMicroseconds) {
            passCounter_.fetch_add(1);
            last = now;
            if (clearsRequests) requestPending_.store(false);
        }
        std::this_thread::sleep_for(sleep);
    }
    running_[k].store(false);
}

bool Acquisition::ParityGateOpen(uint32_t pass) const {
    const bool even = (pass & 1u) == 0;
    if (parity_ && parity_->FrameResolution.load()) {
        switch (timingMode_.load()) {
            case FG_TIMING_CW:
            case FG_TIMING_AUTO:
                return even;
            case FG_TIMING_SYNC:
            case FG_TIMING_ASYNC:
            case FG_TIMING_ONESHOT:
                return true;
            default:
                return false;
        }
    }
    // Without parity inputs each pass is open, as for FieldSelect 1; 2 takes even passes and 3 odd
    // ones.
    switch (parity_ ? parity_->FieldSelect.load() : 1) {
        case 1:
            return true;
        case 2:
            return even;
        case 3:
            return !even;
        default:
            return false;
    }
}

// A timeout raises a request and returns FG_NOT_READY, so the caller has to call again to collect
// the frame.
uint16_t Acquisition::WaitFrameFast() {
    if (events_.TakeReady(milliseconds(15))) return 0;
    events_.RequestUnlessReady();
    return FG_NOT_READY;
}

uint16_t Acquisition::WaitFrame() {
    if (events_.TakeReady(milliseconds(100))) return 0;
    events_.RequestUnlessReady();
    return FG_NOT_READY;
}

uint16_t Acquisition::WaitFrameRequest() {
    if (events_.TakeReady(milliseconds(100))) return 0;
    // Asks only if no request is set or pending. The RequestTick worker clears the pending mark at
    // each tick, which holds repeated calls to about one request per tick.
    if (!events_.RequestSet() && !requestPending_.load() && events_.RequestUnlessReady()) requestPending_.store(true);
    return FG_NOT_READY;
}

void Acquisition::RequestFrame() {
    requestPending_.store(true);
    events_.SetRequest();
}

}  // namespace ksfg
