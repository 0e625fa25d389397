// Accelerated nudging of a view object by held keys: the longer a key is
// held, the larger each step (doubling every third repeat, at most 20);
// with Ctrl held, 20 at once.
#pragma once

#include <cstdint>

#include "kscalc32.h"  // UnitRecord

namespace KeyRate {

// On every key-down of a nudging key; shift is the key's shift state
// (bit 1 Shift, bit 2 Ctrl).
void UpdateKeyRate(int16_t keyCode, int16_t shift);
// On key-up.
void ResetKeyRate();
// value + direction * rate * one display step of the unit.
void NudgeValue(int16_t direction, float& value, const UnitRecord& unit);

// The current rate (1 at start).
int16_t Rate();

}  // namespace KeyRate
