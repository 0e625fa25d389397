/*
 * Sleeps and reads the clock, each through a replaceable hook guarded by one mutex.
 */
#include "zcamera/ZPause.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace zcam {

namespace {
std::mutex gMutex;
std::function<void(uint32_t)> gHook;
std::function<uint32_t()> gTick;
}  // namespace

void PauseMs(uint32_t ms) {
    std::function<void(uint32_t)> hook;
    {
        // The hook is copied under the lock and called after it, so a long pause blocks no other
        // caller and a hook may itself call SetPauseHook.
        std::lock_guard lock(gMutex);
        hook = gHook;
    }
    if (hook)
        hook(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetPauseHook(std::function<void(uint32_t)> hook) {
    std::lock_guard lock(gMutex);
    gHook = std::move(hook);
}

uint32_t TickMs() {
    std::function<uint32_t()> tick;
    {
        std::lock_guard lock(gMutex);
        tick = gTick;
    }
    if (tick) return tick();
    // The cut to 32 bits makes the count wrap after about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void SetTickHook(std::function<uint32_t()> hook) {
    std::lock_guard lock(gMutex);
    gTick = std::move(hook);
}

}  // namespace zcam
