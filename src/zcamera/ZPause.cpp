#include "ZPause.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace zcam {

namespace {
std::mutex gMutex;
std::function<void(uint32_t)> gHook;
}  // namespace

void PauseMs(uint32_t ms) {
    std::function<void(uint32_t)> hook;
    {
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

}  // namespace zcam
