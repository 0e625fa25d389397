// The main window's keys that run toolbar actions, taken on release.
#pragma once

#include <cstdint>

namespace Keys {

enum Key : int16_t { Other = 0, F2, F4, F5, F6, F8, F11, Home, End, PageUp, PageDown };

// A key released with the modifiers held then; true when it was consumed.
bool KeyUp(Key key, bool shift, bool ctrl, bool alt);

}  // namespace Keys
