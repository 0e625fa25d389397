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
    // The event loop that dispatches now: a modal window runs one of its
    // own above the program's. Null when the dispatcher cannot tell.
    virtual const void* ActiveLoop() { return nullptr; }
    // Delivers only the pending events that change what the windows show
    // (painting, sizing); the operator's input stays queued for later.
    virtual void DispatchDisplay() {}
};

void SetDispatcher(Dispatcher* dispatcher);

// A link to poll at every pump; returns an id for RemovePoller.
int AddPoller(std::function<void()> poll);
void RemovePoller(int id);

// Lets pending window events run, then polls the links.
void Pump();

// Lets pending window events run from a live loop that a modal window's own
// event loop started (the loop of a page shown in it). The pump that opened
// the window is still running below it, so Pump would refuse; but the events
// now come through the window's own event loop, which no pump is delivering.
// This pump delivers them (the links are not polled meanwhile). Refused, as
// Pump is, while a pump of that same event loop runs; without a pump below it
// it is Pump.
void PumpModalLoop();

// Keeps the program answering while it waits for work done outside it (a
// child process), also from inside a handler that a pump dispatched: the
// windows repaint and the links are polled, but no input of the operator's
// is delivered, so no handler of a menu or button starts meanwhile. A line
// that arrives on a link runs as the link runs lines: at once when no command
// is running, queued behind the running one when one is. Pump is refused
// while it runs, as under any pump.
void PumpWhileWaiting();

// True while a pump is running.
bool IsPumping();

// Number of calls refused because a pump was already running.
long RefusedCount();

}  // namespace EventPump
