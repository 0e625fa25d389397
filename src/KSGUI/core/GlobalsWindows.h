// The window side of the common helpers: the view-error box, dialog
// placement and the information boxes.
#pragma once

#include <cstdint>
#include <string>

namespace Globals {

// Code given to the previous ShowViewError call (0 at start).
extern int16_t gnLastViewError;

// A non-zero code shows the view library's text for it (unless the
// previous code was -1) and stops capture; the code is remembered.
void ShowViewError(int16_t code);

// A window's place and size in twips.
struct WindowRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// Places a dialog over the main window: mode 0 centred on it; mode 1 at the
// same height with its left edge right of the image pane, whose splitter
// bar's right edge is splitterRight pixels from the main window's left. The
// dialog is then kept on the screen (screen size in twips).
void PlaceDialog(WindowRect& dialog, int16_t mode, const WindowRect& main, int splitterRight, int twipsPerPixelX,
                 int screenWidth, int screenHeight);

void ShowInfoMessage(const std::string& title, const std::string& text);

// Sends the line of text drawn over the view (at most 256 characters with
// its NUL), its horizontal and vertical placement, and whether the view
// draws its overlays (and the 3D surface) under it.
void SetViewTitle(const std::string& text, int16_t horizontal, int16_t vertical, bool shown);

}  // namespace Globals
