/*
 * Counts microseconds for both clocks: the virtual one moves its own counter, the real one
 * measures from its construction.
 */
#include "SimClock.h"

#include <chrono>
#include <thread>

namespace sim::zcam {

namespace {
int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// A failed exchange reloads now, so the clock never moves back: at 500, waiting for 300 changes
// nothing.
void VirtualClock::SleepUntil(uint64_t us) {
    uint64_t now = now_.load();
    while (now < us && !now_.compare_exchange_weak(now, us)) {
    }
}

RealClock::RealClock() : start_(SteadyUs()) {}

uint64_t RealClock::NowUs() const { return static_cast<uint64_t>(SteadyUs() - start_); }

void RealClock::SleepUntil(uint64_t us) {
    uint64_t now = NowUs();
    if (us > now) std::this_thread::sleep_for(std::chrono::microseconds(us - now));
}

}  // namespace sim::zcam
