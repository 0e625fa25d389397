/*
 * Delivers window events and polls links under one shared guard. Each pump goes through Run, which
 * sets gPumping and records the active event loop; Pump refuses whenever the guard is set, while
 * PumpModalLoop looks at the recorded loops instead.
 */
#include "core/EventPump.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace EventPump {
namespace {

Dispatcher* gDispatcher = nullptr;
std::vector<std::pair<int, std::function<void()>>> gPollers;
int gNextId = 1;
bool gPumping = false;
long gRefused = 0;
// The event loops the running pumps deliver from, innermost last.
std::vector<const void*> gLoops;

const void* ActiveLoop() { return gDispatcher ? gDispatcher->ActiveLoop() : nullptr; }

// Runs deliver() as a pump of the active loop.
template <typename Deliver>
void Run(Deliver deliver) {
    // The previous state is restored rather than cleared, so an inner pump does not open the guard
    // of the one below it. The destructor does this even if deliver throws.
    const bool outer = gPumping;
    gPumping = true;
    gLoops.push_back(ActiveLoop());
    struct Reset {
        bool outer;
        ~Reset() {
            gLoops.pop_back();
            gPumping = outer;
        }
    } reset{outer};
    deliver();
}

}  // namespace

void SetDispatcher(Dispatcher* dispatcher) { gDispatcher = dispatcher; }

int AddPoller(std::function<void()> poll) {
    gPollers.emplace_back(gNextId, std::move(poll));
    return gNextId++;
}

void RemovePoller(int id) {
    std::erase_if(gPollers, [id](const auto& p) { return p.first == id; });
}

void Pump() {
    if (gPumping) {
        ++gRefused;
        return;
    }
    Run([] {
        if (gDispatcher) gDispatcher->DispatchPending();
        // A poller may remove itself; walk a copy.
        auto pollers = gPollers;
        // Since a copy is walked, a poller added during the pass first runs at the next pump.
        for (auto& p : pollers) p.second();
    });
}

void PumpModalLoop() {
    if (!gPumping) {
        Pump();
        return;
    }
    const void* loop = ActiveLoop();
    // An unknown loop is refused too, since it cannot be told apart from one already being
    // delivered.
    if (!loop || std::find(gLoops.begin(), gLoops.end(), loop) != gLoops.end()) {
        ++gRefused;
        return;
    }
    // gDispatcher cannot be null here, because a non-null loop came from it.
    Run([] { gDispatcher->DispatchPending(); });
}

// Has no guard check of its own, so it also runs inside another pump.
void PumpWhileWaiting() {
    Run([] {
        if (gDispatcher) gDispatcher->DispatchDisplay();
        auto pollers = gPollers;
        for (auto& p : pollers) p.second();
    });
}

bool IsPumping() { return gPumping; }

long RefusedCount() { return gRefused; }

}  // namespace EventPump
