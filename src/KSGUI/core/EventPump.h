// The one place where pending window events run. Every point where the
// program lets the window system deliver its events calls EventPump::Pump;
// it also polls the links that wait for outside input (the remote links).
//
// The pump is guarded: a call made while a pump is already running (from an
// event handler it dispatched) returns at once, so handlers never nest
// through it.
#pragma once

#include <functional>

namespace EventPump {

// Delivers the window system's pending events. The wx program installs one
// over its active event loop; headless there is none and the pump only polls.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    virtual void DispatchPending() = 0;
};

void SetDispatcher(Dispatcher* dispatcher);

// A link to poll at every pump; returns an id for RemovePoller.
int AddPoller(std::function<void()> poll);
void RemovePoller(int id);

// Lets pending window events run, then polls the links.
void Pump();

// True while a pump is running.
bool IsPumping();

// Number of calls refused because a pump was already running.
long RefusedCount();

}  // namespace EventPump
