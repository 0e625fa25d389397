// Mouse editing of the view objects on the image pane picImage: the left
// button places the crosshair (or, in the polar plot, picks a sample); the
// right button selects the reference position, crosshair, aperture or
// inclusion region, whose handles the display library then draws; with an
// object selected the left button moves it or drags one of its handles.
// Positions are pane pixels.
#pragma once

#include <cstdint>

namespace MouseEdit {

// The selected ViewObjectKind, 0 when none.
extern int16_t gnSelectedViewObject;
// The drag state of the window: 0 none, 1 move, 2 resize; the handle under
// the pointer (1 to 4, 0 none); the last position of a drag.
extern int16_t nDragMode;
extern int16_t nDragHandle;
extern float fLastX;
extern float fLastY;

enum Button : int16_t { Left = 1, Right = 2 };

// The pane's mouse events. buttons is the set held during a move (1 left,
// 2 right, 3 both).
void MouseDown(int16_t button, float x, float y);
void MouseMove(int16_t buttons, float x, float y);
void MouseUp(int16_t button, float x, float y);

void dragSetMousePointer(float x, float y);
int16_t dragDetermineMode(float x, float y);
int16_t dragSetHandle(int16_t object);
int16_t dragClearHandle(int16_t object);
void dragResizeObject(int16_t handle, float x, float y);
void dragMoveObject(float x, float y);
void dragMoveXhair(int16_t button, float x, float y);
// Cancels mouse editing: the selected object is deselected and the view
// redrawn; nothing when none is selected.
void dragDisable();

// Back to no selection and no drag (tests).
void ResetMouseEditing();

}  // namespace MouseEdit
