/*
 * Runs the view from opening to closing and routes drawing and settings to the selected plot's
 * code. viewOpen prepares the device, palette and resets state, viewSizeFromWindow fits the view
 * and allocates its buffer, and viewShow then takes an image and draws it into that buffer.
 * Everything works on the one ViewState from State(), in which a buffer number of -1 means there
 * is none. Drawing needs the view buffer, so a window must have been sized first. Most results
 * travel back as status codes, with kViewOk for success.
 */
#include "ksview32/ViewEntry.h"

#include "profile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ksview32/Scatter.h"
#include "ksview32/View2D.h"
#include "ksview32/View3D.h"

namespace ksview {

namespace {

// A range test, which relies on these two constants being the lowest and highest plot type
// numbers.
bool ValidPlotType(int type) { return type >= kPlotContour && type <= kPlotPlainImage; }

// The record's own claims about its pixels, checked before anything indexes
// with them.
bool ImageRecordSane(const ImageRecord& r) {
    // A stride of at least the width keeps a row's columns inside that row. Zero sizes pass: with
    // a pixel width of 0 viewSizeFromWindow skips the fit, and the 3D grid is laid out in pixels.
    return r.Width >= 0 && r.Height >= 0 && r.Stride >= r.Width && std::isfinite(r.PixelWidth) &&
           std::isfinite(r.PixelHeight) && r.PixelWidth >= 0 && r.PixelHeight >= 0;
}

// The limit for the view buffer, not for the window: viewSizeFromWindow allocates at least this
// much, so most resizes need no new buffer. A height of 1000 within the clamp gives a width of
// 1450; an unknown screen height counts as 1024.
void SetMaxView(Device& dev, const ViewWindow& window) {
    const int height = window.ScreenHeight > 0 ? window.ScreenHeight : 1024;
    dev.MaxViewHeight = std::clamp(height, kMinWindowSize, kMaxWindowHeight);
    dev.MaxViewWidth = int(float(dev.MaxViewHeight) * 1.45f);
}

// Draws its message once per selection of kPlotNone. If the buffer can't be opened the flag stays
// up and the next draw tries again.
uint16_t DrawNoPlot() {
    ViewState& s = State();
    if (!s.NoPlotPending) return kViewOk;
    const uint16_t open = OpenStatus(s.Kit.Open(s.ViewBuffer));
    if (open) return open;
    Surface& view = *s.Kit.Get(s.ViewBuffer);
    ViewTextSpec text{};
    std::strcpy(text.Text, "No Plot Selected");
    viewNormaliseText(text);
    // viewDrawText gets only the painter, so the message has to pass through the shared text. That
    // text goes back to its defaults afterwards, and a title set before does not survive.
    s.Text = text;
    Painter p(view);
    p.Clear(kBlackIndex);
    p.SetClip(0, 0, s.ViewWidth - 1, s.ViewHeight - 1);
    viewDrawText(p);
    viewPasteView(view);
    s.Text = ViewTextSpec{};
    viewNormaliseText(s.Text);
    s.NoPlotPending = false;
    return kViewOk;
}

}  // namespace

// Built at the first call and kept until the program ends, so references to it stay valid
// throughout.
ViewState& State() {
    static ViewState state;
    return state;
}

uint16_t OpenStatus(int kitResult) {
    if (kitResult == 0) return kViewOk;
    if (kitResult == -1) return kViewBufferNumberInvalid;
    if (kitResult == -2) return kViewBufferUndefined;
    // Any other non-zero result still counts as a failure.
    return kViewUndocumented;
}


// The window is kept by pointer and not owned here, so it must outlive the view's use of it.
uint16_t viewOpen(ViewWindow* window) {
    ViewState& s = State();
    if (!window) return kViewBadWindowHandle;
    s.Dev.Window = window;
    s.Dev.HasContext = true;
    s.Dev.RasterCaps = 1;
    s.Dev.PaletteSize = window->PaletteSize;
    SetMaxView(s.Dev, *window);
    // Palettes of 5 to 255 entries are refused; smaller sizes and those from 256 up go on.
    if (s.Dev.PaletteSize >= 5 && s.Dev.PaletteSize <= 255) return kViewNeed256Colors;
    const uint16_t palette = viewOpenPalette();
    if (palette) return palette;
    s.KitOpened = true;
    return viewStartup();
}

uint16_t viewStartup() {
    ViewState& s = State();
    uint16_t status = viewReset();
    if (status) return status;
    char cwd[4096];
    std::string path = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    path += "/ovtwin.ini";
    // Read from the working directory at start-up. A missing entry gives 0 and so empty profile
    // arrays; the upper limit is the largest value an int16_t holds, the type of the position
    // tables.
    s.MaxFrameSize = std::clamp<int32_t>(profile::GetInt(path, "Camera", "MaxFrameSize", 0), 0, 32767);
    try {
        for (auto& a : s.ProfileArrays) a.assign(size_t(s.MaxFrameSize), 0);
        s.ImageToViewX.assign(size_t(s.MaxFrameSize) + 1, 0);
        s.ImageToViewY.assign(size_t(s.MaxFrameSize) + 1, 0);
    } catch (const std::bad_alloc&) {
        return kViewNoMemory;
    }
    // The records borrow memory from ProfileArrays: the reference pair uses arrays 0 to 3 and the
    // fit pair 4 to 7, values first and positions second. For i = 1 that is 2 and 3, then 6 and 7.
    // Resizing an array later would leave these pointers dangling, so they are set after the
    // allocation.
    for (int i = 0; i < 2; ++i) {
        s.RefRecords[i].Values = s.ProfileArrays[2 * i].data();
        s.RefRecords[i].Positions = reinterpret_cast<int16_t*>(s.ProfileArrays[2 * i + 1].data());
        s.FitRecords[i].Values = s.ProfileArrays[4 + 2 * i].data();
        s.FitRecords[i].Positions = reinterpret_cast<int16_t*>(s.ProfileArrays[4 + 2 * i + 1].data());
    }
    s.RefSnapshotArmed = true;
    status = viewCreateColorBar();
    if (status) return status;
    s.Text = ViewTextSpec{};
    viewNormaliseText(s.Text);
    return kViewOk;
}

// Returns to the state without image, plot or buffers. A failed release ends the reset early with
// its status, leaving the settings after it untouched.
uint16_t viewReset() {
    ViewState& s = State();
    s.WindowWidth = s.WindowHeight = 0;
    s.ViewWidth = s.ViewHeight = 0;
    s.Image.PixelWidth = s.Image.PixelHeight = 0;
    s.Image.Width = s.Image.Height = s.Image.Stride = 0;
    s.Image.Pixels = nullptr;
    // An index of -1 makes viewSetImage look the pixels up again, even if the next record carries
    // the same pointer as before.
    s.Image.PixelIndex = -1;
    s.Image.PixelsUsable = false;
    if (s.ViewBuffer >= 0) {
        const uint16_t status = s.Buffers.Release(s.Kit, s.ViewBuffer);
        // Forgotten before the status is checked, so a buffer whose release failed is not released
        // a second time.
        s.ViewBuffer = -1;
        if (status) return status;
    }
    // Goes through the selection rather than setting the type, so that a polar plot gets its leave
    // call.
    viewSelectPlotType(kPlotNone);
    s.Geo.Zoom = ZoomSpec{};
    s.Geo.TablesValid = false;
    s.Crosshair = CrosshairSpec{};
    s.RefPoint = RefPointSpec{};
    s.Profile = ProfileSpec{};
    s.RefProfile = ProfileSpec{};
    s.FitProfile = ProfileSpec{};
    s.Aperture = ApertureSpec{};
    if (s.BarBuffer >= 0) {
        const uint16_t status = s.Buffers.Release(s.Kit, s.BarBuffer);
        s.BarBuffer = -1;
        if (status) return status;
    }
    s.Text = ViewTextSpec{};
    return kViewOk;
}

uint16_t viewExit(int step) {
    ViewState& s = State();
    switch (step) {
        case kViewExitReset:
            return viewReset();
        case kViewExitFreeBuffers:
            // All buffer numbers die together here, so the view, the bar and the image's index are
            // dropped with them.
            s.Buffers.ReleaseAll(s.Kit);
            s.ViewBuffer = s.BarBuffer = -1;
            s.Image.PixelIndex = -1;
            s.Image.PixelsUsable = false;
            return kViewOk;
        case kViewExitClose:
            s.KitOpened = false;
            viewReleasePalette();
            // Swapping with an empty vector gives the memory back, which clear() need not do. The
            // records pointing into these arrays are reset below for the same reason.
            for (auto& a : s.ProfileArrays) std::vector<uint16_t>().swap(a);
            std::vector<int16_t>().swap(s.ImageToViewX);
            std::vector<int16_t>().swap(s.ImageToViewY);
            for (int i = 0; i < 2; ++i) s.RefRecords[i] = s.FitRecords[i] = ProfileRecord{};
            return kViewOk;
        default:
            return kViewOk;
    }
}

// Finds the buffer that holds the image's pixels and checks that it is large enough. PixelsUsable
// goes up only when both succeed; the 3D view reads samples as 0 without it.
uint16_t viewLookUpPixels() {
    ImageState& im = State().Image;
    VirtualBuffers& buffers = State().Buffers;
    im.PixelIndex = buffers.Find(im.Pixels);
    im.PixelsUsable = false;
    if (im.PixelIndex < 0) return kVBuffNotFound;
    // Widened before multiplying, so large sizes don't overflow an int. A stride of 1024 and 1000
    // rows need 2048000 bytes.
    const size_t needed = size_t(im.Stride) * size_t(im.Height) * sizeof(uint16_t);
    if (buffers.Bytes(im.PixelIndex) < needed) return kViewBadImageRecord;
    im.PixelsUsable = true;
    return kViewOk;
}

// Drops the references to a buffer without releasing it. Negative numbers are turned away, since
// -1 would match the fields that hold no buffer.
void viewForgetBuffer(int index) {
    ViewState& s = State();
    if (index < 0) return;
    if (s.Image.PixelIndex == index) {
        s.Image.PixelIndex = -1;
        s.Image.PixelsUsable = false;
    }
    if (s.ViewBuffer == index) s.ViewBuffer = -1;
    if (s.BarBuffer == index) s.BarBuffer = -1;
}

// Copies the record but not the pixels, so the pixel buffer has to stay alive while the image is
// shown. A frame with the same sizes and pointer skips both the geometry and the look-up.
uint16_t viewSetImage(const ImageRecord* record) {
    ViewState& s = State();
    if (!record) return kViewNullImage;
    if (!ImageRecordSane(*record)) return kViewBadImageRecord;
    std::memcpy(&s.Image.Copy, record, sizeof(ImageRecord));
    s.Image.Have = true;
    ImageState& im = s.Image;
    const ImageRecord& r = im.Copy;
    uint16_t status = kViewOk;
    const bool sizeChanged = r.Width != im.Width || r.Height != im.Height || r.Stride != im.Stride;
    if (sizeChanged || r.PixelWidth != im.PixelWidth || r.PixelHeight != im.PixelHeight) {
        im.Width = r.Width;
        im.Height = r.Height;
        im.Stride = r.Stride;
        im.PixelWidth = r.PixelWidth;
        im.PixelHeight = r.PixelHeight;
        // A failure here does not stop the pixel look-up; it is returned at the end unless the
        // look-up fails too.
        status = viewComputeGeometry();
    }
    if (r.Pixels != im.Pixels || im.PixelIndex < 0) {
        im.Pixels = r.Pixels;
        const uint16_t found = viewLookUpPixels();
        if (found) return found;
    } else if (sizeChanged) {
        // The same pointer needs a new check after a size change, because the bytes required
        // depend on stride and height.
        const uint16_t found = viewLookUpPixels();
        if (found) return found;
    }
    return status;
}

// Enter and leave work runs only on a real change, and the polar leave comes before the new type
// is stored. Switching between contour and plain image keeps the 2D state. An invalid type is
// stored as well, so later draws also report kViewBadPlotType.
uint16_t viewSelectPlotType(int type) {
    ViewState& s = State();
    const int old = s.PlotType;
    if (old == kPlotPolar && type != kPlotPolar) viewScatterLeave();
    s.PlotType = int16_t(type);
    if (!ValidPlotType(type)) return kViewBadPlotType;
    const bool old2D = old == kPlotContour || old == kPlotPlainImage;
    if ((type == kPlotContour || type == kPlotPlainImage) && !old2D) viewReinit2D();
    if (type == kPlotThreeD && old != kPlotThreeD) return view3DEnter();
    if (type == kPlotPolar && old != kPlotPolar) viewScatterEnter();
    if (type == kPlotNone) s.NoPlotPending = true;
    return kViewOk;
}

uint16_t viewDrawPlot() {
    ViewState& s = State();
    if (!s.Kit.Get(s.ViewBuffer)) return kViewNoViewBuffer;
    switch (s.PlotType) {
        case kPlotContour:
            return viewDraw2D();
        case kPlotThreeD:
            return view3DDraw();
        case kPlotPolar:
            return viewScatterDraw();
        case kPlotNone:
            return DrawNoPlot();
        case kPlotPlainImage:
            return viewDrawPlain();
        default:
            return kViewBadPlotType;
    }
}

uint16_t viewSizeFromWindow() {
    ViewState& s = State();
    if (!s.Dev.HasContext || !s.Dev.Window) return kViewNoWindow;
    s.WindowWidth = std::clamp(s.Dev.Window->Width - 2, kMinWindowSize, kMaxWindowWidth);
    s.WindowHeight = std::clamp(s.Dev.Window->Height - 2, kMinWindowSize, kMaxWindowHeight);
    if (!s.Picture.Resize(s.WindowWidth, s.WindowHeight)) return kViewNoMemory;
    // The fit needs a pixel size and an image. It has to come before the buffer sizes below, which
    // read the resulting view size.
    if (s.Image.PixelWidth != 0 && s.Image.Width != 0 && ValidPlotType(s.PlotType)) {
        if (viewFitView() == kViewOk) viewComputeGeometry();
    }
    // The view buffer holds the largest view the screen allows, and never
    // less than the view itself.
    const int needW = std::max(s.Dev.MaxViewWidth, s.ViewWidth);
    const int needH = std::max(s.Dev.MaxViewHeight, s.ViewHeight);
    const Surface* view = s.Kit.Get(s.ViewBuffer);
    // The buffer is replaced only when it is too small and never shrinks here. If the allocation
    // fails, ViewBuffer stays at -1 and drawing reports kViewNoViewBuffer.
    if (!view || view->Width < needW || view->Height < needH) {
        if (s.ViewBuffer >= 0) s.Buffers.Release(s.Kit, s.ViewBuffer);
        s.ViewBuffer = -1;
        const int n = s.Buffers.Allocate(s.Kit, needW, needH);
        if (n >= 0) s.ViewBuffer = n;
    }
    return s.Buffers.Pending();
}

// Only the first window is taken over; once one is attached, the call just sizes the view from it,
// and window may be null.
uint16_t viewAttachWindow(ViewWindow* window) {
    ViewState& s = State();
    if (window && !s.Dev.Window) {
        s.Dev.Window = window;
        s.Dev.HasContext = true;
        s.Dev.PaletteSize = window->PaletteSize;
        SetMaxView(s.Dev, *window);
    }
    return viewSizeFromWindow();
}

uint16_t viewCloseView() {
    ViewState& s = State();
    if (s.ViewBuffer >= 0) s.Buffers.Release(s.Kit, s.ViewBuffer);
    s.ViewBuffer = -1;
    return kViewOk;
}

uint16_t viewShow(const ImageRecord* record) {
    const uint16_t realise = viewRealizePalette();
    if (realise) return realise;
    const uint16_t image = viewSetImage(record);
    // Draws even when the image was refused, so the view stays current; the image's status then
    // outranks the draw's.
    const uint16_t draw = viewDrawPlot();
    return image ? image : draw;
}

// Pastes the buffer as last drawn instead of rendering again. The plain image is the exception and
// is drawn anew.
uint16_t viewRepaint() {
    ViewState& s = State();
    const uint16_t open = OpenStatus(s.Kit.Open(s.ViewBuffer));
    if (open) return open;
    if (s.PlotType == kPlotPlainImage) return viewDrawPlain();
    if (!ValidPlotType(s.PlotType)) return kViewBadPlotType;
    viewPasteView(*s.Kit.Get(s.ViewBuffer));
    return kViewOk;
}

uint16_t viewPaint() {
    const uint16_t realise = viewRealizePalette();
    if (realise) return realise;
    const uint16_t status = viewRepaint();
    viewPaintColorBar();
    return status;
}

uint16_t viewResize(int32_t* width, int32_t* height) {
    ViewState& s = State();
    const uint16_t status = viewSizeFromWindow();
    // Only a missing window stops here. Other failures are passed on after the sizes are reported,
    // provided a view buffer exists; width and height may each be null.
    if (status == kViewNoWindow) return status;
    if (!s.Kit.Get(s.ViewBuffer)) return kViewNoViewBuffer;
    if (width) *width = s.ViewWidth + 18;
    if (height) *height = s.ViewHeight + 2;
    viewPaintColorBar();
    return status;
}

uint16_t viewRender() {
    ViewState& s = State();
    if (!s.Kit.Get(s.ViewBuffer)) return kViewNoViewBuffer;
    const uint16_t open = OpenStatus(s.Kit.Open(s.ViewBuffer));
    if (open) return open;
    Surface& view = *s.Kit.Get(s.ViewBuffer);
    Painter p(view);
    // Leaves just the text on black in the buffer. Plots other than the plain image come back at
    // the next viewDrawPlot, as viewRepaint only pastes.
    p.Clear(kBlackIndex);
    p.SetClip(0, 0, s.ViewWidth - 1, s.ViewHeight - 1);
    viewDrawText(p);
    viewPasteView(view);
    const uint16_t status = viewRepaint();
    viewPaintColorBar();
    return status;
}

uint16_t viewPlotConfig(int selector, PlotSpec* plot) {
    ViewState& s = State();
    if (!ValidPlotType(s.PlotType)) return kViewBadPlotType;
    // For GET the record is output and its Type says nothing yet, so the current plot decides.
    // Otherwise the record's own Type does, which lets a plot be configured before it is selected.
    const int type = selector == gnCONFIG_GET ? s.PlotType : plot->Type;
    switch (type) {
        case kPlotContour:
        case kPlotPlainImage:
            return viewPlot2DConfig(selector, plot);
        case kPlotThreeD:
            return view3DConfig(selector, plot);
        case kPlotPolar:
            return viewScatterPlotConfig(selector, plot);
        case kPlotNone:
            return kViewOk;
        default:
            return kViewBadPlotType;
    }
}

}  // namespace ksview
