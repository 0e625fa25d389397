// The simulated camera's time: virtual for tests (a wait moves the clock
// instead of sleeping), real for the program.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim::zcam {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t NowUs() const = 0;
    // Returns when the time has reached `us`.
    virtual void SleepUntil(uint64_t us) = 0;
    // A virtual clock jumps; a real one is slept on in short slices so that
    // commands from other threads are seen.
    virtual bool Virtual() const = 0;
};

class VirtualClock : public Clock {
public:
    uint64_t NowUs() const override { return now_.load(); }
    void SleepUntil(uint64_t us) override;
    bool Virtual() const override { return true; }
    void Advance(uint64_t us) { now_ += us; }

private:
    std::atomic<uint64_t> now_{0};
};

class RealClock : public Clock {
public:
    RealClock();
    uint64_t NowUs() const override;
    void SleepUntil(uint64_t us) override;
    bool Virtual() const override { return false; }

private:
    int64_t start_;
};

}  // namespace sim::zcam
