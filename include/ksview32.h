// ksview32: the image display library. It draws the beam image (2D false
// colour, 3D isometric, centroid scatter, plain image) with its overlays
// into 8-bit palette-index surfaces in memory and hands the finished picture
// to the program as 32-bit RGB through the program's ViewWindow.
//
// One GUI thread calls it; it starts no thread and keeps one global state.
// Every call returns a 16-bit status (ViewStatus): 0 success, 1..24 a view
// error, 101..106 a virtual-buffer error. Nothing is thrown across the
// boundary. ViewError gives the message text of a status.
#pragma once

#include "ks_records.h"
#include "ks_types.h"

// ---------------------------------------------------------------------------
// The window the library draws into. The program owns it for as long as the
// view is open and passes its address as the window handle of gnVM_INIT (and
// of gnVM_VIEW_OPEN); the library keeps that address and reads the fields
// whenever it needs the window's size or the display's facts.
//
// The library keeps a picture of the window's client area (window size =
// rectangle - 2 in each direction, clamped to 20..1600 x 20..1200): the
// colour bar at x 0..15, the view from x = 16. Whenever it pastes something
// into the window (commands 6, 7, 9, 12, 20, a scatter pick, ...) it converts
// the pasted rectangle to RGB and calls Present with the whole picture. The
// pointer given to Present stays valid, and the window may draw from it,
// until the next call of Present: the library calls it again with the new
// pointer whenever the window size changes, and with a null pointer (and
// zero sizes) when the picture is released, as when the library closes.
struct ViewWindow {
    int32_t Width = 0;         // window rectangle of the picture box (with its 1-pixel border)
    int32_t Height = 0;
    int32_t ScreenHeight = 0;  // full-screen client height minus menu height; sets the largest
                               // view (height, width = height x 1.45); 0 or less: 1024
    int32_t PaletteSize = 0;   // palette entries of the display: 0 for true colour; 5..255 is
                               // refused by gnVM_INIT with 24
    void* Context = nullptr;   // handed back to the callbacks
    // The window picture changed: rgb holds height rows of width pixels,
    // stride pixels apart, each 0x00RRGGBB. May be null (nothing is shown).
    void (*Present)(void* context, const uint32_t* rgb, int32_t stride, int32_t width,
                    int32_t height) = nullptr;
    // gnVM_VIEW_COPY: put this picture of the view (without the colour bar)
    // on the clipboard. Returns 0 when done, 7 when the clipboard is held by
    // another program, 8 when memory for the bitmap was not available. A null
    // callback makes gnVM_VIEW_COPY return 11.
    int32_t (*Clipboard)(void* context, const uint32_t* rgb, int32_t stride, int32_t width,
                         int32_t height) = nullptr;
};

// ---------------------------------------------------------------------------
// Command codes of ZerudeHandler. "Sel" is a ConfigAction (ks_types.h):
// gnCONFIG_GET copies the library's settings into the caller's record,
// gnCONFIG_SET validates the caller's record in place (clamping), copies it
// in and applies it, gnCONFIG_QUERY does nothing and returns 0; any other
// selector returns 5 (commands 20 and 42 return 0 instead).
// Coordinates are window pixels of the picture box (the view starts at x 16).
enum ViewCommand : uint16_t {
    gnVM_INIT = 1,               // p1 ViewWindow*                      open the library
    gnVM_EXIT = 2,               // p1 sub-step 1 reset, 3 free all virtual buffers, 4 close
    gnVM_VIEW_INIT = 3,          // p1 PlotType, p2 ImageRecord*         set image, plot type, size view
    gnVM_VIEW_OPEN = 4,          // p1 ViewWindow*                      attach the window, size view
    gnVM_VIEW_CLOSE = 5,         //                                     free the view buffer
    gnVM_VIEW_SHOW = 6,          // p1 ImageRecord*                     copy the image, draw the plot
    gnVM_VIEW_PAINT = 7,         //                                     repaint view and colour bar
    gnVM_VIEW_SIZE = 8,          // p1 int32_t* width, p2 int32_t* height: out view width + 18,
                                 //    view height + 2 (after re-reading ViewWindow's size)
    gnVM_VIEW_RENDER = 9,        //                                     clear, draw the view text, paste
    gnVM_PLOT_CONFIG = 10,       // p1 Sel, p3 PlotSpec*
    gnVM_ZOOM_CONFIG = 11,       // p1 Sel, p3 ZoomSpec*
    gnVM_PAN_CONFIG = 12,        // p1 Sel, p3 ZoomSpec*                then draws the plot
    gnVM_PALETTE_CONFIG = 13,    // p1 Sel, p2 uint8_t* RGB triplets (room for 256), p3 int16_t* count
    gnVM_XHAIR_CONFIG = 14,      // p1 Sel, p3 CrosshairSpec*
    gnVM_PROF_CONFIG = 15,       // p1 Sel, p3 ProfileSpec*
    gnVM_APER_CONFIG = 16,       // p1 Sel, p3 ApertureSpec*
    gnVM_REFPT_CONFIG = 17,      // p1 Sel, p3 RefPointSpec*
    gnVM_INCL_CONFIG = 18,       // p1 Sel, p3 ApertureSpec* (inclusion region)
    gnVM_REFPROF_CONFIG = 19,    // p1 Sel, p3 ProfileSpec*
    gnVM_COLORBAR_CONFIG = 20,   // p1 Sel, p3 int16_t* switch
    gnVM_TITLE_CONFIG = 21,      // p1 Sel, p3 ViewTextSpec*
    gnVM_VIEW_COPY = 22,         //                                     view to ViewWindow::Clipboard
    gnVM_ERROR_TEXT = 25,        // p1 code, p2 char* buffer, p3 length  as ViewError
    gnVM_MOUSE_EVENT = 26,       // p1 button (1 left acts), p2 x, p3 y; codes 27 and 28 act alike
    gnVM_PALETTE_REALIZE = 31,   //
    gnVM_VBUFF_ALLOC = 32,       // p1 void** out address, p2 bytes per row (or bytes), p3 rows
                                 //    (0: plain zero-filled memory block)
    gnVM_VBUFF_FREE = 33,        // p1 void** address of the variable holding the buffer address
    gnVM_VBUFF_ERROR = 34,       //                                     returns and clears the pending code
    gnVM_FITPROF_CONFIG = 35,    // p1 Sel, p3 ProfileSpec*
    gnVM_SYSPALETTE_GET = 36,    // p2 SystemPaletteRecord*
    gnVM_SET_DC = 37,            // p1 another window showing the view (any non-null token)
    gnVM_HIT_OBJECT = 38,        // p1 ViewObjectKind, p2 x, p3 y        1 hit, 0 none
    gnVM_HIT_HANDLE = 39,        // p2 x, p3 y                          handle 1..4, 0 none
    gnVM_DRAG_MOVE = 40,         // p2 dx, p3 dy (view pixels)
    gnVM_DRAG_RESIZE = 41,       // p1 handle, p2 dx, p3 dy
    gnVM_SCATTER_DATA = 42,      // p1 Sel, p2 point count, p3 ScatterPoint*
    gnVM_SCATTER_CONFIG = 43,    // p1 Sel, p3 ScatterTargetSpec*
};
constexpr uint16_t gnVM_MOUSE_EVENT_LAST = 28;

// Sub-steps of gnVM_EXIT, used in this order at shut-down.
enum ViewExitStep : int16_t {
    kViewExitReset = 1,
    kViewExitFreeBuffers = 3,
    kViewExitClose = 4,
};

// Plot types (lParam1 of gnVM_VIEW_INIT, PlotSpec::Type).
enum PlotType : int16_t {
    kPlotContour = 0,     // 2D false colour with overlays
    kPlotThreeD = 1,      // isometric 3D view
    kPlotPolar = 2,       // centroid scatter
    kPlotNone = 3,        // "No Plot Selected"
    kPlotPlainImage = 4,  // 2D without overlays, text or colour-bar rebuild
};

// Object kinds of gnVM_HIT_OBJECT and of the handles shown.
enum ViewObjectKind : int16_t {
    kViewObjectNone = 0,
    kViewObjectRefPoint = 1,  // reference point, or a scatter marker
    kViewObjectCrosshair = 2,
    kViewObjectAperture = 3,
    kViewObjectInclusion = 4,
};

// Status codes; the message of each is ViewError's.
enum ViewStatus : uint16_t {
    kViewOk = 0,
    kViewBadCommand = 1,
    kViewBadPlotCommand = 2,
    kViewNoWindow = 3,
    kViewNoViewBuffer = 4,
    kViewBadParam1 = 5,
    kViewNoImageBuffer = 6,
    kViewClipboardBusy = 7,
    kViewNoMemory = 8,
    kViewBadWindowHandle = 9,
    kViewBadDriver = 10,
    kViewUndocumented = 11,
    kViewBadPlotType = 12,
    kViewBufferUndefined = 13,
    kViewBufferNumberInvalid = 14,
    kViewBadImageRecord = 15,
    kViewNoPalette = 16,
    kViewNoZoom = 17,
    kViewNullImage = 18,
    kViewProfileTooShort = 19,
    kViewApertureAtEdge = 20,
    kViewApertureCenterOutside = 21,
    kViewApertureTooLarge = 22,
    kViewApertureNotCircle = 23,
    kViewNeed256Colors = 24,
    kVBuffTableFull = 101,
    kVBuffNoMemory = 102,
    kVBuffNotFound = 103,
    kVBuffCountMismatch = 104,
    kVBuffUnknown = 105,
    kVBuffHeapError = 106,
};

// ---------------------------------------------------------------------------
// Records exchanged only with this library (the others are in ks_records.h).

// The line of text drawn over the view (gnVM_TITLE_CONFIG), 268 bytes.
struct ViewTextSpec {
    int16_t Length;      // computed by the library
    char Text[256];      // at most 255 characters; the last byte is forced to 0
    int16_t X;           // anchor in view pixels, computed
    int16_t Y;
    int16_t HorzPlace;   // -1 left edge, 0 centre, 1 right edge
    int16_t VertPlace;   // -1 top, 0 middle, 1 bottom (rewritten to the drawing direction)
    int16_t ShowGraphics;  // 1 draws the 2D overlays and the 3D surface, 0 neither
};
static_assert(sizeof(ViewTextSpec) == 268);
static_assert(offsetof(ViewTextSpec, X) == 258 && offsetof(ViewTextSpec, ShowGraphics) == 266);

// The scatter plot's target circle: the aperture layout.
using ScatterTargetSpec = ApertureSpec;

// One point of the scatter plot, micrometres.
struct ScatterPoint {
    float X;
    float Y;
};
static_assert(sizeof(ScatterPoint) == 8);

// The system palette as gnVM_SYSPALETTE_GET returns it, 1028 bytes.
struct SystemPaletteEntry {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    uint8_t Flags;  // 1: reserved for the program's colours
};
struct SystemPaletteRecord {
    uint16_t Version;  // 0x300
    uint16_t Count;    // 256
    SystemPaletteEntry Entries[256];
};
static_assert(sizeof(SystemPaletteRecord) == 1028);

// ---------------------------------------------------------------------------
// Exported functions.

// command: only the low 16 bits are used. Result: a ViewStatus, or the value
// the command's line above names (hit tests, handle numbers, scatter pick).
KS_EXPORT uint16_t ZerudeHandler(uint32_t command, intptr_t lParam1, intptr_t lParam2,
                                 intptr_t lParam3);

// Copies the first min(length - 1, message length) characters of the
// message of code into buffer; writes no terminating zero. Returns 0.
KS_EXPORT uint16_t ViewError(int32_t code, char* buffer, int32_t length);
