// The main window's toolbar Toolbar1: its buttons (key, description, tool
// tip, picture), their pressed and enabled states, and the dispatcher that
// runs a button's action by its key (the function keys of the window use it
// too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ToolBar {

enum class PositionKind : int16_t { Button, Separator, Placeholder };

// One position of the toolbar, left to right.
struct ButtonDesign {
    PositionKind Kind;
    const char* Key;          // "" for separators and placeholders
    const char* Description;  // "" for none
    const char* ToolTip;      // "" for none
    // The radio group the button belongs to (0 none): one button of a group
    // is pressed at a time.
    int16_t Group;
    // Shown pressed or released (on/off buttons and the two groups).
    bool Toggle;
};

// The 41 positions in order.
const std::vector<ButtonDesign>& Positions();

// Button state values.
enum ButtonState : int16_t { Pressed = 2, Released = 3, Enabled = 4, Disabled = 5 };

// Sets a button pressed, released, enabled or disabled; other values change
// nothing. Pressing a button of a radio group releases the others.
void SetToolbarButtonState(const std::string& key, int16_t state);

// Enables the nine analysis buttons for a plot type and a capture state.
void EnableAnalysisButtons(int16_t plotType, int16_t captureState);

// Runs the action of the button with that key (the mouse button is not
// used).
void OnToolbarButton(const std::string& key, int16_t mouseButton = 1);

// Puts the crosshair (current and fixed position) and the aperture at a
// position in micrometres.
void SetCrosshairPosition(float x, float y);

}  // namespace ToolBar
