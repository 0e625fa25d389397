// The main window's own keys, seen before the focused control: the arrow
// keys move the crosshair (faster the longer one is held) and recalculate on
// release; function keys and Home, End, Page Up and Page Down run toolbar
// actions on release; Shift, Ctrl or Alt with F7 switches the beam mode.
#pragma once

#include <cstdint>

namespace Keys {

enum Key : int16_t { Other = 0, F2, F4, F5, F6, F7, F8, F11, Home, End, PageUp, PageDown, Left, Right, Up, Down };

// A key pressed (or repeated) with the modifiers held; true when the window
// took it, so that the focused control never sees it.
bool KeyDown(Key key, bool shift, bool ctrl, bool alt);
// A key released with the modifiers held then; true when it was consumed.
bool KeyUp(Key key, bool shift, bool ctrl, bool alt);

}  // namespace Keys
