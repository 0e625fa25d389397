// A manual-reset event: once set it stays set, waking every waiter, until
// someone resets it explicitly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ksfg {

class ManualResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_all();
    }

    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }

    // A zero-time wait.
    bool IsSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return signalled_;
    }

    // True when the event was (or became) set within the timeout.
    bool Wait(std::chrono::microseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [this] { return signalled_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace ksfg
