/*
 * Speeds up value changes while a key is held: UpdateKeyRate takes each key event and sets the
 * shared rate, which NudgeValue then multiplies into its step, so it has to be called first.
 */
#include "core/KeyRate.h"

#include <algorithm>
#include <limits>

#include "core/Globals.h"

namespace KeyRate {
namespace {

constexpr int16_t kCtrlBit = 2;
constexpr int16_t kMaxRate = 20;

int16_t gnLastKeyCode = 0;
int16_t gnLastShift = 0;
int16_t gnRepeatCount = 0;
int16_t gnRate = 1;

}  // namespace

void UpdateKeyRate(int16_t keyCode, int16_t shift) {
    if (keyCode == gnLastKeyCode && shift == gnLastShift) {
        // A key held for minutes stops counting; its rate is at the top by then.
        if (gnRepeatCount < std::numeric_limits<int16_t>::max()) {
            ++gnRepeatCount;
            // The rate is 1 for the first two events, then 2, 4, 8 and 16 from the 3rd, 6th, 9th
            // and 12th, and 20 from the 15th.
            if (gnRepeatCount % 3 == 0) gnRate = int16_t(std::min(gnRate * 2, int(kMaxRate)));
        }
    } else {
        gnRepeatCount = 1;
        gnRate = 1;
        gnLastKeyCode = keyCode;
        gnLastShift = shift;
    }
    // Comes last so that Ctrl overrides the counted rate, even on the first press.
    if (shift & kCtrlBit) gnRate = kMaxRate;
}

void ResetKeyRate() {
    gnRepeatCount = 0;
    gnRate = 1;
}

void NudgeValue(int16_t direction, float& value, const UnitRecord& unit) {
    value = value + float(direction * gnRate) * Globals::UnitStep(unit);
}

int16_t Rate() { return gnRate; }

}  // namespace KeyRate
