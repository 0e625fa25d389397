// The exported entry points: ZerudeHandler decodes the command and hands it
// to the function that does the work; ViewError looks up a message.
#include "ksview32.h"

#include <algorithm>
#include <new>

#include "ksview32/Overlays.h"
#include "ksview32/Palette.h"
#include "ksview32/Scatter.h"
#include "ksview32/View3D.h"
#include "ksview32/View2D.h"
#include "ksview32/ViewEntry.h"
#include "ksview32/ViewErrors.h"

namespace ksview {

namespace {

// lParam1 as a settings selector; values outside 16 bits are no selector.
int Selector(intptr_t p) { return p >= INT16_MIN && p <= INT16_MAX ? int(p) : -1; }

// The command alone determines which type a parameter points to, so T has to match what the caller
// passes for that command. Zero becomes a null pointer, which is why null checks are made on the
// result or on the raw parameter.
template <typename T>
T* Record(intptr_t p) {
    return reinterpret_cast<T*>(p);
}

// The first parameter is the address of the caller's pointer variable, not a buffer. The variable
// is written only on success; on failure it keeps its old value and the pending code becomes the
// status.
uint16_t AllocateBuffer(intptr_t variable, intptr_t width, intptr_t rows) {
    ViewState& s = State();
    void** out = Record<void*>(variable);
    if (!out) return kViewBadParam1;
    const int index = s.Buffers.Allocate(s.Kit, int16_t(width), int16_t(rows));
    if (index < 0) return s.Buffers.Pending();
    *out = s.Buffers.Entry(index).Address;
    return kViewOk;
}

uint16_t FreeBuffer(intptr_t variable) {
    ViewState& s = State();
    void** in = Record<void*>(variable);
    if (!in) return kViewBadParam1;
    const int index = s.Buffers.Find(*in);
    // Find has already left 103 pending, so the returned status and the pending code agree.
    if (index < 0) return kVBuffNotFound;
    const uint16_t status = s.Buffers.Release(s.Kit, index);
    // Runs after the release so that image state referring to this index does not go on using a
    // buffer the table no longer holds.
    viewForgetBuffer(index);
    return status;
}

// A range test, so it relies on the valid plot types having consecutive values from contour to
// plain image.
bool ValidPlotType(int type) { return type >= kPlotContour && type <= kPlotPlainImage; }

// Commands 38 to 43 act in one plot type; in the other valid types they do
// nothing, and an undefined stored type answers 12.
bool Gate(int actsIn, uint16_t* status) {
    const int type = State().PlotType;
    // The stored type is checked before it is compared, so an undefined type is reported as an
    // error rather than passed off as a command that merely does not apply.
    if (!ValidPlotType(type)) {
        *status = kViewBadPlotType;
        return false;
    }
    *status = kViewOk;
    // False with status 0 means the command is accepted without effect. Callers return the status
    // in that case and do their work only on true.
    return type == actsIn;
}

// The plot type picks the handler: contour places the crosshair, 3D and polar have handlers of
// their own, and the remaining known types ignore the mouse. The command number is not passed on,
// so the handlers cannot tell the mouse commands apart.
uint16_t Mouse(intptr_t button, intptr_t x, intptr_t y) {
    switch (State().PlotType) {
        case kPlotContour:
            return viewPlaceCrosshair(int(button), int(x), int(y));
        case kPlotThreeD:
            return view3DMouse(int(button), int(x), int(y));
        case kPlotPolar:
            return viewScatterPick(int(button), int(x), int(y));
        case kPlotNone:
        case kPlotPlainImage:
            return kViewOk;
        default:
            return kViewBadPlotType;
    }
}

uint16_t Dispatch(uint16_t command, intptr_t p1, intptr_t p2, intptr_t p3) {
    ViewState& s = State();
    const bool settings = (command >= gnVM_PLOT_CONFIG && command <= gnVM_TITLE_CONFIG) ||
                          command == gnVM_FITPROF_CONFIG;
    // One null check covers the settings commands, so their functions receive a non-null record.
    // It comes before the selector is looked at, so even a query with a null third parameter
    // answers 5. The palette command is exempt and passes its pointers on unchecked.
    if (settings && command != gnVM_PALETTE_CONFIG && !p3) return kViewBadParam1;
    switch (command) {
        case gnVM_INIT:
            return viewOpen(Record<ViewWindow>(p1));
        case gnVM_EXIT:
            return viewExit(int(p1));
        case gnVM_VIEW_INIT: {
            const uint16_t image = viewSetImage(Record<const ImageRecord>(p2));
            const uint16_t type = viewSelectPlotType(int16_t(p1));
            const uint16_t size = viewSizeFromWindow();
            // All three steps have run by now, whatever each returned, and the first failure in
            // the order image, type, size is reported. If the image gives 15 and the type gives
            // 12, the caller sees 15.
            return image ? image : type ? type : size;
        }
        case gnVM_VIEW_OPEN:
            return viewAttachWindow(Record<ViewWindow>(p1));
        case gnVM_VIEW_CLOSE:
            return viewCloseView();
        case gnVM_VIEW_SHOW:
            return viewShow(Record<const ImageRecord>(p1));
        case gnVM_VIEW_PAINT:
            return viewPaint();
        case gnVM_VIEW_SIZE:
            return viewResize(Record<int32_t>(p1), Record<int32_t>(p2));
        case gnVM_VIEW_RENDER:
            return viewRender();
        case gnVM_PLOT_CONFIG:
            return viewPlotConfig(Selector(p1), Record<PlotSpec>(p3));
        case gnVM_ZOOM_CONFIG:
            return viewZoomConfig(Selector(p1), Record<ZoomSpec>(p3));
        case gnVM_PAN_CONFIG:
            return viewPanConfig(Selector(p1), Record<ZoomSpec>(p3));
        case gnVM_PALETTE_CONFIG:
            return viewPaletteConfig(Selector(p1), Record<uint8_t>(p2), Record<int16_t>(p3));
        case gnVM_XHAIR_CONFIG:
            return viewCrosshairConfig(Selector(p1), Record<CrosshairSpec>(p3));
        case gnVM_PROF_CONFIG:
            return viewProfileConfig(Selector(p1), Record<ProfileSpec>(p3));
        case gnVM_APER_CONFIG:
            return viewApertureConfig(Selector(p1), Record<ApertureSpec>(p3));
        case gnVM_REFPT_CONFIG:
            return viewRefPointConfig(Selector(p1), Record<RefPointSpec>(p3));
        case gnVM_INCL_CONFIG:
            return viewInclusionConfig(Selector(p1), Record<ApertureSpec>(p3));
        case gnVM_REFPROF_CONFIG:
            return viewRefProfileConfig(Selector(p1), Record<ProfileSpec>(p3));
        case gnVM_FITPROF_CONFIG:
            return viewFitProfileConfig(Selector(p1), Record<ProfileSpec>(p3));
        case gnVM_COLORBAR_CONFIG:
            return viewColorBarConfig(Selector(p1), Record<int16_t>(p3));
        case gnVM_TITLE_CONFIG:
            return viewTitleConfig(Selector(p1), Record<ViewTextSpec>(p3));
        case gnVM_VIEW_COPY:
            return viewCopyToClipboard();
        // Answers exactly as an unknown command does, unlike the numbers below, which are accepted
        // and do nothing.
        case 23:
            return kViewBadCommand;
        case 24:
        case 29:
        case 30:
            return kViewOk;
        case gnVM_MOUSE_EVENT:
        case gnVM_MOUSE_EVENT + 1:
        case gnVM_MOUSE_EVENT_LAST:
            return Mouse(p1, p2, p3);
        case gnVM_ERROR_TEXT:
            // The text request itself reports 0 whatever the code was. The code and length are
            // narrowed to 16 bits, as in ViewError.
            viewErrorText(int16_t(p1), Record<char>(p2), int16_t(p3));
            return kViewOk;
        case gnVM_PALETTE_REALIZE:
            return viewRealizePalette();
        case gnVM_VBUFF_ALLOC:
            return AllocateBuffer(p1, p2, p3);
        case gnVM_VBUFF_FREE:
            return FreeBuffer(p1);
        case gnVM_VBUFF_ERROR:
            // Reading clears the code, so a second call answers 0 unless a table operation came in
            // between. Message texts asked for afterwards then follow the code passed in.
            return s.Buffers.TakePending();
        case gnVM_SYSPALETTE_GET:
            return viewGetSystemPalette(Record<SystemPaletteRecord>(p2));
        case gnVM_SET_DC:
            return viewSetDC(p1);
        case gnVM_HIT_OBJECT: {
            uint16_t status;
            return Gate(kPlotContour, &status) ? viewHitObject(int(p1), int(p2), int(p3)) : status;
        }
        case gnVM_HIT_HANDLE: {
            uint16_t status;
            return Gate(kPlotContour, &status) ? viewHitHandle(int(p2), int(p3)) : status;
        }
        case gnVM_DRAG_MOVE: {
            uint16_t status;
            return Gate(kPlotContour, &status) ? viewDragMove(int(p2), int(p3)) : status;
        }
        case gnVM_DRAG_RESIZE: {
            uint16_t status;
            return Gate(kPlotContour, &status) ? viewDragResize(int(p1), int(p2), int(p3)) : status;
        }
        case gnVM_SCATTER_DATA: {
            uint16_t status;
            // The count is clamped before it is narrowed to int, so -5 becomes 0 and a value too
            // large for int becomes the largest int instead of wrapping.
            return Gate(kPlotPolar, &status)
                       ? viewScatterData(Selector(p1), int(std::clamp<intptr_t>(p2, 0, INT32_MAX)), Record<ScatterPoint>(p3))
                       : status;
        }
        case gnVM_SCATTER_CONFIG: {
            uint16_t status;
            // The plot type is tested before the record, so in another valid plot type a null
            // record answers 0 and not 5.
            if (!Gate(kPlotPolar, &status)) return status;
            if (!p3) return kViewBadParam1;
            return viewScatterTarget(Selector(p1), Record<ScatterTargetSpec>(p3));
        }
        default:
            return kViewBadCommand;
    }
}

// Runs after each dispatched command, so however many drawing steps a command took, the window
// receives at most one picture for it.
void PresentIfChanged() {
    ViewState& s = State();
    if (!s.Picture.Dirty()) return;
    // Cleared before the callback, so a callback that calls back into the library does not present
    // the same change again. It is also cleared when there is no window or no callback, so that
    // change is not held for a later call.
    s.Picture.ClearDirty();
    ViewWindow* w = s.Dev.Window;
    if (!w || !w->Present) return;
    // An empty picture is still announced, with a null pointer and zero sizes, so the window
    // learns that there is nothing to show.
    if (s.Picture.Width() > 0)
        w->Present(w->Context, s.Picture.Pixels(), s.Picture.Width(), s.Picture.Width(), s.Picture.Height());
    else
        w->Present(w->Context, nullptr, 0, 0, 0);
}

}  // namespace

}  // namespace ksview

// Only the low 16 bits select the command, so 0x10005 acts as 5. Presenting follows the command
// even when it returned an error status, since it may already have changed the picture. Exceptions
// are turned into status codes here so that none crosses the exported C++ boundary into the
// calling program; one thrown by the command skips presenting, and the changed mark stays set for
// the next call.
KS_EXPORT uint16_t ZerudeHandler(uint32_t command, intptr_t lParam1, intptr_t lParam2, intptr_t lParam3) {
    uint16_t status;
    try {
        status = ksview::Dispatch(uint16_t(command & 0xFFFF), lParam1, lParam2, lParam3);
        ksview::PresentIfChanged();
    } catch (const std::bad_alloc&) {
        status = kViewNoMemory;
    } catch (...) {
        status = kViewUndocumented;
    }
    return status;
}

// Bypasses the dispatcher, so asking for a text this way presents nothing. The code is cut to 16
// bits with its sign kept: 65537 is looked up as 1, and 65535 as -1, which gives the unknown-error
// text.
KS_EXPORT uint16_t ViewError(int32_t code, char* buffer, int32_t length) {
    return ksview::viewErrorText(int16_t(code), buffer, int16_t(length));
}
