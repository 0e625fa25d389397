// What the view changes on the main window: the toolbar buttons of the view
// objects and plot types, the View menu's zoom items, the image pane's scroll
// bars and the window's layout. The program answers with its main window.
#pragma once

#include <cstdint>

namespace View::ViewWindow {

// The toolbar's button states.
enum ButtonState : int16_t { Pressed = 2, Released = 3 };
void SetToolbarButtonState(const char* key, int16_t state);
// The analysis buttons a plot type and a capture state allow.
void EnableAnalysisButtons(int16_t plotType, int16_t captureState);

// Every zoom item unchecked, then the one of that index checked (none for an
// index outside the menu).
void CheckZoomItem(int index);
// The zoom items up to that index enabled, the others disabled.
void EnableZoomItems(int maxIndex);
// A scroll bar at a value with a maximum; a scroll bar refuses a value above
// its maximum, so the order of the two follows the bar's present maximum.
void SetScrollBar(bool vertical, int value, int max);
// The bar's minimum, with the steps of a page (5) and an arrow (1).
void SetScrollRange(bool vertical, int min);
// The main window lays out its panes again.
void Relayout();

}  // namespace View::ViewWindow
