// The acquisition workers of the timing modes and the handshake between them
// and the capture commands: the frame-request event (set by the waiting
// side, taken by the grab worker) and the frame-ready event (set by the grab
// worker after a good grab, taken by the waiting side).
//
// Timing modes: 1 cw (triggered grab worker), 2 sync (tick + grab),
// 3 async (slow tick + grab), 4 auto (triggered grab), 5 oneshot (request
// tick + grab). The working frame is written by a grab worker only after a
// request, under the frame lock; the program's thread reads it under the same
// lock, since a read can come while a request is served (a transfer of an
// older tag or of a row, a capture after fgTiming 407 finding the frame of
// the request before).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ksfg32/FrameHandshake.h"
#include "ksfg32.h"

namespace ksfg {

class CameraList;

enum class WorkerKind : int { Grab = 0, Tick, SlowTick, RequestTick, TriggeredGrab };
constexpr int kWorkerKinds = 5;

// What the parity gate of the triggered grab worker reads.
struct ParityInputs {
    std::atomic<bool> FrameResolution{false};  // geometry row 3 in force
    std::atomic<int32_t> FieldSelect{1};       // 1 next, 2 even, 3 odd
};

class Acquisition {
public:
    static constexpr int64_t kTickMicroseconds = 16667;

    Acquisition();
    ~Acquisition();
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // What the workers work on; changed only while no worker runs.
    void Attach(CameraList* cameras, uint16_t* workingFrame, ParityInputs* parity);

    // The stored acquisition values the grab worker's start applies.
    struct StartValues {
        int32_t TriggerPolarity = 0;
        uint32_t TriggerDelay = 0;
    };

    uint16_t SetTimingMode(int32_t mode, const StartValues& values);
    uint16_t ApplyTimingMode(const StartValues& values);
    uint16_t StartWorker(WorkerKind kind, const StartValues& values);
    void StopWorker(WorkerKind kind);
    void StopAllWorkers();

    int32_t StoredTimingMode() const { return timingMode_.load(); }
    bool Running(WorkerKind kind) const { return running_[size_t(kind)].load(); }
    int RunningCount() const { return runningCount_; }
    bool WorkersStarted() const { return started_; }

    // Frame waits of the capture commands: 0, FG_NOT_READY.
    uint16_t WaitFrameFast();
    uint16_t WaitFrame();
    uint16_t WaitFrameRequest();

    // fgTiming 407 SET.
    void RequestFrame();

    FrameHandshake& Events() { return events_; }
    // Held while the working frame is read on the program's thread: a grab
    // in progress ends first.
    std::unique_lock<std::mutex> LockFrame() { return std::unique_lock<std::mutex>(frameMutex_); }
    bool RequestPending() const { return requestPending_.load(); }
    uint32_t PassCounter() const { return passCounter_.load(); }
    void RestartGrabPassCount() { grabPasses_.store(0); }
    uint32_t GrabPasses() const { return grabPasses_.load(); }

    // Microseconds of a monotonic clock.
    static int64_t Microseconds();
    // Whether the triggered grab worker may grab at this pass count.
    bool ParityGateOpen(uint32_t pass) const;

private:
    void GrabLoop(bool triggered);
    void TickLoop(std::chrono::milliseconds sleep, bool clearsRequests);

    CameraList* cameras_ = nullptr;
    uint16_t* frame_ = nullptr;
    ParityInputs* parity_ = nullptr;

    FrameHandshake events_;
    std::mutex frameMutex_;
    std::array<std::thread, kWorkerKinds> threads_;
    std::array<std::atomic<bool>, kWorkerKinds> running_{};
    std::array<std::atomic<bool>, kWorkerKinds> stop_{};
    int runningCount_ = 0;
    bool started_ = false;
    std::atomic<int32_t> timingMode_{0};
    std::atomic<bool> requestPending_{false};
    std::atomic<uint32_t> passCounter_{0};
    std::atomic<uint32_t> grabPasses_{0};
};

}  // namespace ksfg
