/*
 * Turns mouse events on the image pane into display library commands and keeps the View records in
 * step with the answers. A right press chooses gnSelectedViewObject; after that a left press fixes
 * nDragMode, each move shifts or resizes by the distance from fLastX and fLastY, and the release
 * refreshes profiles and results. With nothing selected, left presses and moves go to
 * dragMoveXhair instead. A resize uses the handle that the last hover stored through
 * dragSetMousePointer, so a hover has to come before the press.
 */
#include "mainwin/MouseEditing.h"

#include <cmath>

#include "analysis/calcs.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "core/ViewRecords.h"
#include "kscalc32.h"
#include "ksview32.h"
#include "mainwin/MainWindow.h"
#include "view/View.h"

namespace MouseEdit {

int16_t gnSelectedViewObject = kViewObjectNone;
int16_t nDragMode = 0;
int16_t nDragHandle = 0;
float fLastX = 0;
float fLastY = 0;

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 2.5 gives 3 and -2.5 gives -3, so
// opposite drags round alike.
int32_t Whole(float v) { return int32_t(std::lround(v)); }

int16_t Call(uint16_t command, intptr_t p1, intptr_t p2, intptr_t p3) {
    return int16_t(ZerudeHandler(command, p1, p2, p3));
}

bool Hit(int16_t kind, float x, float y) { return Call(gnVM_HIT_OBJECT, kind, Whole(x), Whole(y)) > 0; }

// The record's address travels as an intptr_t, so the compiler cannot check that Record is the
// type the command expects; the caller has to pair them.
template <typename Record>
void CopyBack(uint16_t command, Record& record) {
    Call(command, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&record));
}

// The inclusion record as the display library moved it, and the image
// record's analysis window with it.
void TakeInclusion() {
    CopyBack(gnVM_INCL_CONFIG, View::Inclusion);
    Image::ApplyInclusionBounds(Image::CurrentImage, View::Inclusion);
}

void PrepareProfiles() { calcs::CallCalc(gnCM_PREPARE_PROFILES, 1, 0, &Image::CurrentImage); }

// Sets the flag in the shared View record and then passes that record on; a value outside the four
// kinds is ignored.
void Mark(int16_t object, bool selected) {
    const Bool16 flag = ToBool16(selected);
    switch (object) {
        case kViewObjectRefPoint:
            View::RefPoint.Selected = flag;
            View::SetRefPositionConfig(View::RefPoint);
            break;
        case kViewObjectCrosshair:
            View::Crosshair.Selected = flag;
            View::SetCrosshairConfig(View::Crosshair);
            break;
        case kViewObjectAperture:
            View::Aperture.Selected = flag;
            View::SetApertureConfig(View::Aperture);
            break;
        case kViewObjectInclusion:
            View::Inclusion.Selected = flag;
            View::SetInclusionConfig(View::Inclusion);
            break;
        default: break;
    }
}

}  // namespace

void MouseDown(int16_t button, float x, float y) {
    if (button == Left) {
        if (gnSelectedViewObject == kViewObjectNone) {
            if (Sample::GetSampleCount() > 0) dragMoveXhair(button, x, y);
        } else {
            fLastX = x;
            fLastY = y;
            nDragMode = dragDetermineMode(x, y);
        }
    } else if (button == Right) {
        // Ends a drag still in progress, so that its mode cannot carry over to the object selected
        // next.
        nDragMode = 0;
        const int16_t previous = gnSelectedViewObject;
        if (previous != kViewObjectNone) gnSelectedViewObject = dragClearHandle(previous);
        for (int16_t kind = kViewObjectRefPoint; kind <= kViewObjectInclusion; ++kind) {
            // Skipping the previous object makes a right click on it a plain deselection. Where
            // other objects overlap, the lowest kind number wins.
            if (kind != previous && Hit(kind, x, y)) {
                gnSelectedViewObject = dragSetHandle(kind);
                break;
            }
        }
        // Has to follow the selection, because the cursor depends on a hit test against
        // gnSelectedViewObject.
        dragSetMousePointer(x, y);
        CopyBack(gnVM_INCL_CONFIG, View::Inclusion);
        View::Redraw();
    }
}

void MouseMove(int16_t buttons, float x, float y) {
    if (gnSelectedViewObject == kViewObjectNone) {
        // Compares the whole button set, so holding both buttons (3) does not move the crosshair.
        if (buttons == Left && Sample::GetSampleCount() > 0) dragMoveXhair(Left, x, y);
        return;
    }
    switch (nDragMode) {
        case 0: dragSetMousePointer(x, y); break;
        case 2: dragResizeObject(nDragHandle, x, y); break;
        case 1: dragMoveObject(x, y); break;
        default: break;
    }
}

void MouseUp(int16_t button, float, float) {
    if (button != Left || gnSelectedViewObject == kViewObjectNone) return;
    nDragMode = 0;
    // Moves of a selected object only redraw; profiles and results are brought up to date once, on
    // release.
    PrepareProfiles();
    Capture::Links().ShowSampleResults();
    Capture::Links().UpdatePolarStatistics();
    View::Redraw();
}

void dragSetMousePointer(float x, float y) {
    nDragHandle = Call(gnVM_HIT_HANDLE, 0, Whole(x), Whole(y));
    MainWindow::WindowState& w = MainWindow::State();
    if (nDragHandle < 1)
        w.SetPaneCursor(Hit(gnSelectedViewObject, x, y) ? MainWindow::PaneCursor::SizeAll
                                                          : MainWindow::PaneCursor::Default);
    else if (nDragHandle == 1 || nDragHandle == 2)
        w.SetPaneCursor(MainWindow::PaneCursor::SizeNS);
    else if (nDragHandle == 3 || nDragHandle == 4)
        w.SetPaneCursor(MainWindow::PaneCursor::SizeWE);
}

int16_t dragDetermineMode(float x, float y) {
    // Handles are tested before the body, so a point lying on both starts a resize.
    if (Call(gnVM_HIT_HANDLE, 0, Whole(x), Whole(y)) > 0) return 2;
    return Hit(gnSelectedViewObject, x, y) ? 1 : 0;
}

int16_t dragSetHandle(int16_t object) {
    Mark(object, true);
    return object;
}

// Returns 0, the value for no selection; the caller has to store it, as gnSelectedViewObject is
// not changed here.
int16_t dragClearHandle(int16_t object) {
    Mark(object, false);
    return 0;
}

void dragMoveObject(float x, float y) {
    // Sends the step since the last event, not the distance from the press: x going from 100 to
    // 104 to 107 sends 4, then 3.
    Call(gnVM_DRAG_MOVE, 0, Whole(x - fLastX), Whole(y - fLastY));
    fLastX = x;
    fLastY = y;
    if (gnSelectedViewObject == kViewObjectRefPoint) CopyBack(gnVM_REFPT_CONFIG, View::RefPoint);
    if (gnSelectedViewObject == kViewObjectInclusion) TakeInclusion();
    View::Redraw();
}

void dragResizeObject(int16_t handle, float x, float y) {
    switch (gnSelectedViewObject) {
        case kViewObjectCrosshair:
        case kViewObjectAperture:
        case kViewObjectInclusion:
            Call(gnVM_DRAG_RESIZE, handle, Whole(x - fLastX), Whole(y - fLastY));
            if (gnSelectedViewObject == kViewObjectInclusion) TakeInclusion();
            View::Redraw();
            break;
        default: break;
    }
    // Advances even when the object has no resize, so a later step never includes the skipped
    // distance.
    fLastX = x;
    fLastY = y;
}

void dragMoveXhair(int16_t button, float x, float y) {
    const int16_t picked = Call(gnVM_MOUSE_EVENT + 1, button, Whole(x), Whole(y));
    // The answer is used as a sample number only in the polar plot; in other plots it is dropped.
    if (View::Plot.Type == kPlotPolar) Sample::ShowSample(picked);
    PrepareProfiles();
    // The results grid is always shown in this window.
    Capture::Links().ShowSampleResults();
    Capture::Links().UpdatePolarStatistics();
    View::Redraw();
}

void dragDisable() {
    if (gnSelectedViewObject == kViewObjectNone) return;
    gnSelectedViewObject = dragClearHandle(gnSelectedViewObject);
    View::Redraw();
}

void ResetMouseEditing() {
    gnSelectedViewObject = kViewObjectNone;
    nDragMode = nDragHandle = 0;
    fLastX = fLastY = 0;
}

}  // namespace MouseEdit
