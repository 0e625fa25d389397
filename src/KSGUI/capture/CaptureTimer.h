// The main window's interval capture timer tmrCapture. A window timer counts
// at most 65535 ms at a time, so an interval runs in chunks of at most
// 65000 ms; at the end of the last chunk the capture-due flag rises and the
// next interval starts at once. The timer's events run when the window
// events run (the event pump polls it), never in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace CaptureTimer {

constexpr int32_t kLongestChunkMs = 65000;

// Raised when an interval has elapsed; lowered by a successful capture.
extern bool gbCaptureDue;
extern int32_t lCaptureInterval;
extern int32_t lCaptureRemaining;

void tmrCaptureLoad(int32_t timeInMsec);
void tmrCaptureStart();
void tmrCaptureClear();
// The Timer event: the end of a chunk.
void tmrCapture_Timer();

bool Enabled();
// The chunk the timer is running, milliseconds.
int32_t TimerInterval();

// Runs the Timer event when the running chunk has ended; the event pump
// calls it. Returns true when the event ran.
bool Poll();

using Clock = std::function<std::chrono::steady_clock::time_point()>;
// The steady clock unless a test sets another; an empty function restores it.
void SetClock(Clock clock);

// Disabled, flag lowered, interval 0 (tests).
void ResetTimer();

}  // namespace CaptureTimer
