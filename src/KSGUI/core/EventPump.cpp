#include "core/EventPump.h"

#include <utility>
#include <vector>

namespace EventPump {
namespace {

Dispatcher* gDispatcher = nullptr;
std::vector<std::pair<int, std::function<void()>>> gPollers;
int gNextId = 1;
bool gPumping = false;
long gRefused = 0;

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
    gPumping = true;
    struct Reset {
        ~Reset() { gPumping = false; }
    } reset;
    if (gDispatcher) gDispatcher->DispatchPending();
    // A poller may remove itself; walk a copy.
    auto pollers = gPollers;
    for (auto& p : pollers) p.second();
}

bool IsPumping() { return gPumping; }

long RefusedCount() { return gRefused; }

}  // namespace EventPump
