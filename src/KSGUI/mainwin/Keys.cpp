#include "mainwin/Keys.h"

#include "mainwin/ToolBar.h"

namespace Keys {

bool KeyUp(Key key, bool shift, bool ctrl, bool alt) {
    const char* button = nullptr;
    if (!shift && !ctrl && !alt) {
        switch (key) {
            case F2: button = "Prof"; break;
            case F4: button = "Ref Pos"; break;
            case F5: button = "Cross"; break;
            case F8: button = "Zoom"; break;
            case F11: button = "Color"; break;
            case Home: button = "First"; break;
            case End: button = "Last"; break;
            case PageDown: button = "Prev"; break;
            case PageUp: button = "Next"; break;
            default: break;
        }
    } else {
        if (key == F5) button = "Peak";
        if (key == F6) button = "Cent";
    }
    if (!button) return false;
    ToolBar::OnToolbarButton(button);
    return true;
}

}  // namespace Keys
