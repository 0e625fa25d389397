// Whether a window manager runs on the display: without one nobody
// maximises a window that asks for it.
#pragma once

namespace forms {

bool WindowManagerRunning();

}  // namespace forms
