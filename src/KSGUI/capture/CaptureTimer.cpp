#include "capture/CaptureTimer.h"

#include "core/EventPump.h"

namespace CaptureTimer {

bool gbCaptureDue = false;
int32_t lCaptureInterval = 0;
int32_t lCaptureRemaining = 0;

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

Clock gClock;
bool gEnabled = false;
int32_t gIntervalMs = 0;
TimePoint gDue{};
// The moment the running chunk began: a chunk loaded inside the Timer event
// starts where the last one ended, so the period does not drift with the
// time the window events took.
TimePoint gChunkStart{};
bool gInEvent = false;
bool gPollerAdded = false;

TimePoint Now() { return gClock ? gClock() : std::chrono::steady_clock::now(); }

void EnsurePoller() {
    if (gPollerAdded) return;
    gPollerAdded = true;
    EventPump::AddPoller([] { Poll(); });
}

void Arm(int32_t ms) {
    gIntervalMs = ms;
    gEnabled = true;
    const TimePoint start = gInEvent ? gChunkStart : Now();
    gChunkStart = start;
    gDue = start + std::chrono::milliseconds(ms);
    EnsurePoller();
}

}  // namespace

void tmrCaptureLoad(int32_t timeInMsec) { lCaptureInterval = timeInMsec; }

void tmrCaptureStart() {
    if (lCaptureInterval > kLongestChunkMs) {
        lCaptureRemaining = lCaptureInterval - kLongestChunkMs;
        Arm(kLongestChunkMs);
    } else {
        lCaptureRemaining = 0;
        Arm(lCaptureInterval);
    }
}

void tmrCaptureClear() { gEnabled = false; }

void tmrCapture_Timer() {
    if (lCaptureRemaining > kLongestChunkMs) {
        lCaptureRemaining -= kLongestChunkMs;
        Arm(kLongestChunkMs);
    } else if (lCaptureRemaining > 0) {
        const int32_t last = lCaptureRemaining;
        lCaptureRemaining = 0;
        Arm(last);
    } else {
        gbCaptureDue = true;
        tmrCaptureStart();
    }
}

bool Enabled() { return gEnabled; }

int32_t TimerInterval() { return gIntervalMs; }

bool Poll() {
    if (!gEnabled || gInEvent) return false;
    const TimePoint due = gDue;
    if (Now() < due) return false;
    // The event is timed from the end of the chunk that fired.
    gChunkStart = due;
    gInEvent = true;
    tmrCapture_Timer();
    gInEvent = false;
    return true;
}

void SetClock(Clock clock) { gClock = std::move(clock); }

void ResetTimer() {
    gEnabled = false;
    gbCaptureDue = false;
    lCaptureInterval = 0;
    lCaptureRemaining = 0;
    gIntervalMs = 0;
}

}  // namespace CaptureTimer
