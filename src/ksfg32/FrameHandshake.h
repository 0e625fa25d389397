// The frame handshake between the capture commands and the grab worker: two
// manual-reset events, frame-request (set by the waiting side, taken by the
// worker) and frame-ready (set by the worker after a good grab, taken by the
// waiting side). Both live under one lock, so the worker's "frame ready,
// request taken" and the waiting side's "no frame yet, request one" never
// interleave: a request is never raised behind a frame that is already
// waiting, which would let the worker overwrite the working frame while the
// caller copies it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ksfg {

class FrameHandshake {
public:
    using Timeout = std::chrono::microseconds;

    // The worker delivered a frame: ready set, request reset.
    void FrameDelivered() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_ = true;
            request_ = false;
        }
        cv_.notify_all();
    }

    void SetRequest() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            request_ = true;
        }
        cv_.notify_all();
    }

    // Sets the request unless a frame is ready; true when it did.
    bool RequestUnlessReady() {
        bool raised = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!ready_) request_ = raised = true;
        }
        if (raised) cv_.notify_all();
        return raised;
    }

    void ResetReady() {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = false;
    }

    void ResetRequest() {
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = false;
    }

    void ResetBoth() {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = request_ = false;
    }

    // Zero-time waits.
    bool ReadySet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ready_;
    }

    bool RequestSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

    bool WaitReady(Timeout timeout) { return Wait(ready_, timeout); }
    bool WaitRequest(Timeout timeout) { return Wait(request_, timeout); }

    // Waits for frame-ready and resets it when it came.
    bool TakeReady(Timeout timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return ready_; })) return false;
        ready_ = false;
        return true;
    }

private:
    bool Wait(const bool& flag, Timeout timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&flag] { return flag; });
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool ready_ = false;
    bool request_ = false;
};

}  // namespace ksfg
