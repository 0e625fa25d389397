/*
 * Turns 16-bit image rows into palette indexes in the view surface, and converts positions between
 * micrometres, image pixels and view pixels. The settings handlers change the shared state;
 * viewFitView sizes the view, and viewComputeGeometry then derives the factors and lookup tables
 * from pan, zoom and that size. viewDraw2D renders rows through those tables and the current
 * colour ramp, adds overlays and text, and pastes the result into the window picture. A change of
 * image size, view size, zoom or pan needs viewComputeGeometry before the next draw. The colour
 * bar has a surface and a table of its own.
 */
#include "ksview32/View2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ksview32/LevelRamp.h"
#include "ksview32/Overlays.h"
#include "ksview32/View3D.h"
#include "ksview32/ViewEntry.h"

namespace ksview {

namespace {

int Colors() { return State().Pal.Count; }

int ClampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

int32_t Tenths(float micrometres) { return Rnd(double(micrometres) * 10.0); }

// Copies the general plot settings and leaves the Polar fields of the destination alone, so a 2D
// setting cannot disturb the scatter plot's colours.
void CopyViewFields(const PlotSpec& from, PlotSpec& to) {
    to.ColorScale = from.ColorScale;
    to.ColorInvert = from.ColorInvert;
    to.NumberOfLines = from.NumberOfLines;
    to.NumberOfColors = from.NumberOfColors;
    to.Phi = from.Phi;
    to.Theta = from.Theta;
    to.Type3D = from.Type3D;
    to.Rotate = from.Rotate;
}

// Takes the low 16 bits as an unsigned level, so the result is always in 0..65535.
int ImagePeak() { return int(uint16_t(State().Image.Copy.PeakValue & 0xFFFF)); }

void viewBuildLut(Lut& table, int offset, int high, int mode, bool invert, int colors) {
    FillRampTable(MakeLevelRamp(offset, high, mode, invert, colors), table.data());
}

// ImageRamp and ImageLut have to change together: viewRenderRows converts through the ramp, while
// the scatter plot takes its background from the table. viewDraw2D also compares against the ramp
// to see whether the table is out of date.
void viewBuildImageLut(int offset, int high, int mode, bool invert, int colors) {
    ViewState& s = State();
    s.ImageRamp = MakeLevelRamp(offset, high, mode, invert, colors);
    FillRampTable(s.ImageRamp, s.ImageLut.data());
}

// Finds the largest view with the image's proportions that fits right of the colour bar, trying
// full width first. For a square image with square pixels, 800 free columns and 600 rows, the
// first try gives h = 800, which is too tall, so the view becomes 600 by 600. The lookup tables
// are not rebuilt here; until viewComputeGeometry runs, viewRenderRows sees sizes that differ and
// shows an empty view.
uint16_t viewFitView() {
    ViewState& s = State();
    const ZoomSpec& z = s.Geo.Zoom;
    if (z.ViewWidth == 0 || z.ViewHeight == 0) return kViewNoZoom;
    const int W = s.WindowWidth, H = s.WindowHeight;
    const float iw = float(s.Image.Width), ih = float(s.Image.Height);
    const float r = s.Image.PixelHeight / s.Image.PixelWidth;
    int w = W - kViewLeft;
    // The width is kept even, and the height is worked out from the reduced width so that the
    // proportions hold.
    if (w > 0 && (w & 1)) w -= 1;
    int h = Rnd(float(ih / iw * float(w) * r));
    if (h > H) {
        w = Rnd(float(float(H) / r * (iw / ih)));
        if (w > 0 && (w & 1)) w -= 1;
        h = Rnd(double(ih) / double(iw) * double(w) * double(r));
        // Rounding the width up can push the recomputed height past the window, hence the last
        // limit.
        if (h > H) h = H;
    }
    s.ViewWidth = std::max(w, 0);
    s.ViewHeight = std::max(h, 0);
    return kViewOk;
}

// Works in stages, each needing the one before: zoom window, pan limits and positions, screen
// factors, view-to-image tables, image-to-view tables. It returns early when a stage lacks its
// sizes, so kViewOk does not by itself mean that the tables were rebuilt.
uint16_t viewComputeGeometry() {
    ViewState& s = State();
    Geometry& g = s.Geo;
    ZoomSpec& z = g.Zoom;
    const int iw = s.Image.Width, ih = s.Image.Height;
    const float pw = s.Image.PixelWidth, ph = s.Image.PixelHeight;
    // The draw functions take a zoom of 0 as a sign that there is no geometry yet and do nothing,
    // so this default also enables drawing.
    if (z.Zoom == 0) z.Zoom = 100;
    if ((z.ViewWidth == 0 || z.ViewHeight == 0) && iw > 0 && ih > 0) {
        z.ViewWidth = int16_t(iw);
        z.ViewHeight = int16_t(ih);
    }
    // A zoom window left from a larger image would read past this one.
    if (iw > 0 && ih > 0) {
        if (z.ViewWidth > iw) z.ViewWidth = int16_t(iw);
        if (z.ViewHeight > ih) z.ViewHeight = int16_t(ih);
    }
    const int zw = z.ViewWidth, zh = z.ViewHeight;
    const bool zoomKnown = zw > 0 && zh > 0;
    if (zoomKnown) {
        z.MinX = z.MinY = 0;
        z.MaxX = int16_t(iw - zw);
        z.MaxY = int16_t(ih - zh);
        // The upper limit is applied before the lower one. With an image width of 0 and a zoom
        // window left over, MaxX is negative, and the second test still brings the pan back to 0.
        if (z.PanX > z.MaxX) z.PanX = z.MaxX;
        if (z.PanX < 0) z.PanX = 0;
        if (z.PanY > z.MaxY) z.PanY = z.MaxY;
        if (z.PanY < 0) z.PanY = 0;
        z.CenterX = int16_t(z.PanX + zw / 2);
        z.CenterY = int16_t(z.PanY + zh / 2);
        z.FirstColumn = z.PanX;
        z.FirstRow = z.PanY;
        z.LastColumn = int16_t(z.PanX + zw - 1);
        z.LastRow = int16_t(z.PanY + zh - 1);
        // Positions are in tenths of a micrometre: a 5 micrometre pixel is 50 positions wide,
        // giving 0.02 pixels per position. A pixel size of 0 gives a factor of 0 instead of a
        // division by zero.
        z.PixelPerPosX = pw > 0 ? 1.0f / (pw * 10.0f) : 0.0f;
        z.PixelPerPosY = ph > 0 ? 1.0f / (ph * 10.0f) : 0.0f;
        z.PosLeft = Rnd(double(float(z.PanX) * pw * 10.0f));
        z.PosTop = Rnd(double(float(z.PanY) * ph * 10.0f));
        // The right and bottom edges are the far side of the last pixel, one past LastColumn and
        // LastRow.
        z.PosRight = Rnd(double(float(z.PanX + zw) * pw * 10.0f));
        z.PosBottom = Rnd(double(float(z.PanY + zh) * ph * 10.0f));
    }
    const int vw = s.ViewWidth, vh = s.ViewHeight;
    if (!zoomKnown || vw <= 0 || vh <= 0) return kViewOk;
    z.DrawRight = int16_t(vw - 1);
    z.DrawBottom = int16_t(vh - 1);
    z.ScreenPerPixelX = float(vw) / float(zw);
    z.ScreenPerPixelY = float(vh) / float(zh);
    z.ScreenPerPosX = pw > 0 ? z.ScreenPerPixelX / (pw * 10.0f) : 0.0f;
    z.ScreenPerPosY = ph > 0 ? z.ScreenPerPixelY / (ph * 10.0f) : 0.0f;

    // The tables hold 1600 columns and 1200 rows.
    if (vw > kMaxViewColumns || vh > kMaxViewRows) return kViewNoMemory;
    // Each view column takes the image column under it: with PanX 256, a zoom window of 512 and a
    // view of 1024 columns, the step is 0.5 and view column 3 reads image column 257. The clamp
    // keeps each entry inside the image.
    const float colStep = float(zw) / float(vw), rowStep = float(zh) / float(vh);
    for (int d = 0; d < vw; ++d)
        g.ViewToImageX[d] = int16_t(ClampInt(z.PanX + Trunc(colStep * float(d)), 0, iw - 1));
    for (int d = 0; d < vh; ++d)
        g.ViewToImageY[d] = int16_t(ClampInt(z.PanY + Trunc(rowStep * float(d)), 0, ih - 1));
    // These sizes mark what the tables were built for. viewRenderRows compares them with the
    // current ones before it reads pixels, so a stale table is never used as an index.
    g.TablesImageWidth = iw;
    g.TablesImageHeight = ih;
    g.TablesViewWidth = vw;
    g.TablesViewHeight = vh;
    g.TablesValid = true;

    // The view-to-image tables are already valid here, so rendering still works after this return;
    // the image-to-view tables are what stays as it was.
    if (s.MaxFrameSize < iw || s.MaxFrameSize < ih) return kViewNoMemory;
    const int entries = int(s.ImageToViewX.size());
    const float fx = float(vw) / float(zw), fy = float(vh) / float(zh);
    for (int i = 0; i < entries; ++i) {
        if (i < z.PanX) s.ImageToViewX[i] = 0;
        else if (i <= z.PanX + zw - 1) s.ImageToViewX[i] = int16_t(Trunc(fx * 0.5f + 0.5f + fx * float(i - z.PanX)));
        else s.ImageToViewX[i] = int16_t(vw - 1);
        if (i < z.PanY) s.ImageToViewY[i] = 0;
        else if (i <= z.PanY + zh - 1) s.ImageToViewY[i] = int16_t(Trunc(fy * 0.5f + 0.5f + fy * float(i - z.PanY)));
        else s.ImageToViewY[i] = int16_t(vh - 1);
    }
    return kViewOk;
}

// Fills the view surface one row at a time. The source row comes from ViewToImageY, the source
// columns from ViewToImageX and the colour from ImageRamp, which must match the current settings
// beforehand.
uint16_t viewRenderRows(Surface& view) {
    ViewState& s = State();
    const int vw = s.ViewWidth, vh = s.ViewHeight;
    if (vw > kMaxViewColumns) return kViewNoMemory;
    const Geometry& g = s.Geo;
    // The view size may differ from the surface's, so the smaller of the two bounds each write.
    const int w = std::min(vw, view.Width), h = std::min(vh, view.Height);
    if (!g.TablesValid || g.TablesViewWidth != vw || g.TablesViewHeight != vh ||
        g.TablesImageWidth != s.Image.Width || g.TablesImageHeight != s.Image.Height ||
        !s.Image.PixelsUsable) {
        // Nothing trustworthy to show: an empty view instead of stray memory.
        for (int i = 0; i < h; ++i) std::memset(view.Row(i), 0, size_t(w));
        return kViewOk;
    }
    const int16_t* cols = g.ViewToImageX.data();
    // At 1:1 the view columns are one run of image columns: the row is read
    // straight, with no column table in between.
    bool run = w > 0;
    for (int j = 1; run && j < w; ++j) run = cols[j] == cols[0] + j;
    // The vector kernels pick levels out of blocks of columns, which needs
    // the table to rise.
    bool rising = true;
    for (int j = 1; rising && j < w; ++j) rising = cols[j] >= cols[j - 1];
    const LevelConverter convert(s.ImageRamp, rising ? BestRampKernel() : RampKernel::Scalar);
    int previous = -1;
    for (int i = 0; i < h; ++i) {
        const int source = g.ViewToImageY[i];
        uint8_t* row = view.Row(i);
        if (source == previous) {
            // When the image is enlarged, neighbouring view rows share a source row. At twice the
            // size each source row is converted once and copied once. previous starts at -1, so
            // row 0 never copies from above itself.
            std::memcpy(row, view.Row(i - 1), size_t(w));
            continue;
        }
        const uint16_t* pixels = s.Image.Pixels + size_t(source) * s.Image.Stride;
        // The next row read is rarely the next in memory: fetched early.
        if (i + 1 < h && g.ViewToImageY[i + 1] != source) {
            const char* next = reinterpret_cast<const char*>(s.Image.Pixels + size_t(g.ViewToImageY[i + 1]) * s.Image.Stride);
            for (size_t b = 0; b < size_t(s.Image.Width) * sizeof(uint16_t); b += 64) __builtin_prefetch(next + b);
        }
        // The run begins at cols[0], which is the pan offset and not necessarily column 0.
        if (run) convert.Row(pixels + cols[0], row, w);
        else convert.Columns(pixels, s.Image.Width, cols, row, w);
        previous = source;
    }
    return kViewOk;
}

uint16_t viewCreateColorBar() {
    ViewState& s = State();
    if (!s.Kit.Get(s.BarBuffer)) {
        // The number no longer names a surface, so it is cleared first; if allocation fails, -1
        // remains and painting treats the bar as switched off.
        s.BarBuffer = -1;
        const int n = s.Buffers.Allocate(s.Kit, kColorBarWidth, kColorBarHeight);
        if (n < 0) return s.Buffers.Pending();
        s.BarBuffer = n;
    }
    viewBuildLut(s.BarLut, 0, 65535, s.Plot.ColorScale, s.Plot.ColorInvert != 0, Colors());
    return kViewOk;
}

// Setting the number to -1 is what switches the bar off: Kit.Get then returns null and
// viewPaintColorBar does nothing.
void viewFreeColorBar() {
    ViewState& s = State();
    if (s.BarBuffer >= 0) s.Buffers.Release(s.Kit, s.BarBuffer);
    s.BarBuffer = -1;
}

// Draws the level scale with the highest level on top and pastes it at the left edge of the
// window. The table is rebuilt on each call, so changed plot settings show here without another
// step.
uint16_t viewPaintColorBar() {
    ViewState& s = State();
    Surface* bar = s.Kit.Get(s.BarBuffer);
    if (!bar) return kViewOk;  // the colour bar is switched off
    const uint16_t status = OpenStatus(s.Kit.Open(s.BarBuffer));
    if (status) return status;
    const int mode = std::clamp<int>(s.Plot.ColorScale, 0, 3);
    viewBuildLut(s.BarLut, 0, 65535, mode, s.Plot.ColorInvert != 0, Colors());
    const int vh = std::clamp(s.ViewHeight, 0, bar->Height);
    int a = 0, b = vh;
    // Mode 2 squeezes the scale into the lower half with black above it. Mode 3 puts it in the
    // upper half and fills the rest with the colour of level 0.
    if (mode == 2) a = vh / 2;
    if (mode == 3) b = vh / 2;
    const int k = b - a - 1;
    // k is the number of steps between the first and last scale row. For 256 rows k is 255 and a
    // step is 257 levels, so row 0 shows 65535 and row 255 shows 0. A scale of a single row has k
    // = 0 and shows level 0.
    const float step = k > 0 ? 65535.0f / float(k) : 0.0f;
    Painter p(*bar);
    for (int m = 0; a + m < b; ++m) {
        const int index = std::clamp(Rnd(float(k - m) * step), 0, 65535);
        p.SetColor(uint8_t(s.BarLut[index]));
        p.Line(0, a + m, 14, a + m);
    }
    p.SetColor(kBlackIndex);
    for (int y = 0; y < a; ++y) p.Line(0, y, 14, y);
    p.SetColor(uint8_t(s.BarLut[0]));
    for (int y = b; y < vh; ++y) p.Line(0, y, 14, y);
    if (mode == 1) {
        p.SetColor(kBlackIndex);
        // Mode 1 is marked by an upward arrow two pixels thick. Each LineTo continues from the tip
        // where the line before it ended, so the order of these calls shapes the head.
        p.Line(7, 1, 7, 20);
        p.Line(8, 1, 8, 20);
        p.Line(2, 6, 7, 1);
        p.LineTo(12, 6);
        p.Line(3, 6, 8, 1);
        p.LineTo(13, 6);
    }
    s.Picture.Paste(*bar, 0, 0, kColorBarWidth, vh, 0, 0, s.Pal.Rgb.data());
    return kViewOk;
}

// Rebuilds the tables of the plot now showing and repaints the bar. The view itself keeps its old
// indexes until the next draw.
uint16_t viewRefreshColors() {
    ViewState& s = State();
    if (s.PlotType == kPlotThreeD) {
        view3DBuildLut(s.ThreeD.Peak);
        view3DBuildBands(0, s.ThreeD.Peak);
        return viewPaintColorBar();
    }
    viewBuildImageLut(0, ImagePeak(), s.Plot.ColorScale, s.Plot.ColorInvert != 0, Colors());
    return viewPaintColorBar();
}

// Prepares a text for viewDrawText by turning its placement into an anchor point. VertPlace
// changes meaning on the way: on entry -1 asks for the top edge, on exit 1 means that the text
// hangs down from Y. Running the result through again would move a text from one edge to the
// other.
void viewNormaliseText(ViewTextSpec& t) {
    const ViewState& s = State();
    t.HorzPlace = int16_t(std::clamp<int>(t.HorzPlace, -1, 1));
    t.VertPlace = int16_t(std::clamp<int>(t.VertPlace, -1, 1));
    t.ShowGraphics = int16_t(std::clamp<int>(t.ShowGraphics, 0, 1));
    // The terminator has to be in place before strlen; the caller's Length is replaced by the real
    // one.
    t.Text[sizeof t.Text - 1] = 0;
    t.Length = int16_t(std::strlen(t.Text));
    t.X = int16_t(t.HorzPlace < 0 ? 0 : t.HorzPlace == 0 ? s.ViewWidth / 2 : s.ViewWidth - 1);
    if (t.VertPlace < 0) {
        t.Y = 0;
        t.VertPlace = 1;
    } else if (t.VertPlace == 0) {
        t.Y = int16_t(s.ViewHeight / 2);
    } else {
        t.Y = int16_t(s.ViewHeight - 1);
        t.VertPlace = -1;
    }
}

void viewDrawText(Painter& p) {
    const ViewTextSpec& t = State().Text;
    if (t.Length <= 0) return;
    // The count is bounded by both Length and the buffer, so a text with no terminator is not read
    // past its end.
    const int n = int(strnlen(t.Text, std::min<size_t>(size_t(t.Length), sizeof t.Text - 1)));
    const int width = n * Painter::kFontWidth, height = Painter::kFontHeight;
    int x = t.X, y = t.Y;
    if (t.HorzPlace == 0) x -= width / 2;
    else if (t.HorzPlace > 0) x -= width - 1;
    if (t.VertPlace == 0) y -= height / 2;
    else if (t.VertPlace < 0) y -= height - 1;
    p.SetColor(kWhiteIndex);
    p.Text(x, y, t.Text, n);
}

// Indexes become RGB at this point, so a change of the palette shows in the window only after
// another paste.
void viewPasteView(const Surface& view) {
    ViewState& s = State();
    s.Picture.Paste(view, 0, 0, s.ViewWidth, s.ViewHeight, kViewLeft, 0, s.Pal.Rgb.data());
}

namespace {

// Clips to the view's size, which may be smaller than the surface. The painter keeps a reference
// to the surface, so the surface must outlive it.
Painter ViewPainter(Surface& view) {
    const ViewState& s = State();
    Painter p(view);
    p.SetClip(0, 0, s.ViewWidth - 1, s.ViewHeight - 1);
    return p;
}

}  // namespace

uint16_t viewDraw2D() {
    ViewState& s = State();
    if (!s.Dev.HasContext || s.Geo.Zoom.Zoom == 0) return kViewOk;
    const uint16_t open = OpenStatus(s.Kit.Open(s.ViewBuffer));
    if (open) return open;
    // Get returns null for a number with no surface. Dereferencing it relies on the status test
    // above having returned for every failed Open.
    Surface& view = *s.Kit.Get(s.ViewBuffer);
    // Scaled to the peak, the table follows each frame's peak.
    if (s.Plot.ColorScale == 1) {
        const LevelRamp ramp = MakeLevelRamp(0, ImagePeak(), 1, s.Plot.ColorInvert != 0, Colors());
        // Refilling the table is costly, so it happens only when the peak or a colour setting
        // really changed the ramp.
        if (!(ramp == s.ImageRamp)) viewBuildImageLut(0, ImagePeak(), 1, s.Plot.ColorInvert != 0, Colors());
    }
    const uint16_t status = viewRenderRows(view);
    // Overlays and text are written into the same surface as the image, so they come after the
    // rows, which overwrite everything, and before the paste. A failed render is reported only
    // after all of this is done.
    Painter p = ViewPainter(view);
    if (s.Text.ShowGraphics == 1) viewDrawOverlays(p);
    viewDrawText(p);
    viewPasteView(view);
    return status;
}

// Draws the image alone, with the ramp as it stands: it does not follow the frame's peak as
// viewDraw2D does.
uint16_t viewDrawPlain() {
    ViewState& s = State();
    if (!s.Dev.HasContext || s.Geo.Zoom.Zoom == 0) return kViewOk;
    const uint16_t open = OpenStatus(s.Kit.Open(s.ViewBuffer));
    if (open) return open;
    Surface& view = *s.Kit.Get(s.ViewBuffer);
    const uint16_t status = viewRenderRows(view);
    viewPasteView(view);
    return status;
}

void viewReinit2D() {
    ViewState& s = State();
    s.Plot.ColorScale = int16_t(std::clamp<int>(s.Plot.ColorScale, 0, 3));
    // Starts from the full 16-bit range. In mode 1 the next viewDraw2D replaces this ramp with one
    // that fits the frame's peak.
    viewBuildImageLut(0, 65535, s.Plot.ColorScale, s.Plot.ColorInvert != 0, Colors());
    if (s.Image.PixelIndex < 0 && s.Image.Pixels) viewLookUpPixels();
    viewPaintColorBar();
}

uint16_t viewPlot2DConfig(int selector, PlotSpec* plot) {
    ViewState& s = State();
    switch (selector) {
        case gnCONFIG_GET:
            CopyViewFields(s.Plot, *plot);
            return kViewOk;
        case gnCONFIG_SET: {
            plot->ColorScale = int16_t(std::clamp<int>(plot->ColorScale, 0, 3));
            CopyViewFields(*plot, s.Plot);
            const uint16_t status = viewPaintColorBar();
            // The image table is rebuilt even when painting the bar failed; the bar's status is
            // returned afterwards.
            viewBuildImageLut(0, ImagePeak(), s.Plot.ColorScale, s.Plot.ColorInvert != 0, Colors());
            return status;
        }
        case gnCONFIG_QUERY:
            return kViewOk;
        default:
            return kViewBadParam1;
    }
}

uint16_t viewZoomConfig(int selector, ZoomSpec* zoom) {
    ViewState& s = State();
    ZoomSpec& z = s.Geo.Zoom;
    uint16_t status = kViewOk;
    switch (selector) {
        case gnCONFIG_SET: {
            // Zoom is a percentage. At 200 an image 1024 wide gets a zoom window of 512, and a
            // centre at column 512 puts the pan at 256. Near a border the pan may come out
            // negative or too large here, and viewComputeGeometry brings it back.
            zoom->Zoom = int16_t(std::clamp<int>(zoom->Zoom, 100, 800));
            const float factor = float(zoom->Zoom) / 100.0f;
            const int zw = Trunc(float(s.Image.Width) / factor);
            const int zh = Trunc(float(s.Image.Height) / factor);
            z.ViewWidth = int16_t(zw);
            z.ViewHeight = int16_t(zh);
            z.Zoom = zoom->Zoom;
            z.PanX = int16_t(zoom->CenterX - zw / 2);
            z.PanY = int16_t(zoom->CenterY - zh / 2);
            status = viewComputeGeometry();
            break;
        }
        case gnCONFIG_GET:
            break;
        case gnCONFIG_QUERY:
            return kViewOk;
        default:
            return kViewBadParam1;
    }
    *zoom = z;
    return status;
}

uint16_t viewPanConfig(int selector, ZoomSpec* zoom) {
    ViewState& s = State();
    ZoomSpec& z = s.Geo.Zoom;
    uint16_t status = kViewOk;
    switch (selector) {
        case gnCONFIG_SET:
            z.PanX = zoom->PanX;
            z.PanY = zoom->PanY;
            status = viewComputeGeometry();
            break;
        case gnCONFIG_GET:
            break;
        case gnCONFIG_QUERY:
            return kViewOk;
        default:
            return kViewBadParam1;
    }
    *zoom = z;
    // The plot is redrawn for GET as well as SET. An error from the geometry takes precedence over
    // one from drawing.
    const uint16_t draw = viewDrawPlot();
    return status ? status : draw;
}

uint16_t viewColorBarConfig(int selector, int16_t* on) {
    switch (selector) {
        case gnCONFIG_SET:
            if (*on != 0) {
                const uint16_t created = viewCreateColorBar();
                // If creation failed there is no bar surface, painting returns kViewOk, and the
                // combined value is just the creation status.
                return uint16_t(created | viewPaintColorBar());
            }
            viewFreeColorBar();
            return kViewOk;
        case gnCONFIG_GET:
            *on = 1;
            return kViewOk;
        default:
            return kViewOk;
    }
}

uint16_t viewTitleConfig(int selector, ViewTextSpec* text) {
    return ExchangeSettings<ViewTextSpec>(selector, text, State().Text, viewNormaliseText);
}

namespace {

// One axis of the conversion: rnd((tenths - edge) x factor), in 64 bits so
// that a far-off position less the edge cannot leave the integer range.
int TenthsToView(int32_t tenths, int32_t edge, float factor, int last, bool* offView, bool* noGeometry) {
    // A factor of 0 means the geometry has not been worked out, or the pixel size is 0. The result
    // 0 is then no real position, which noGeometry tells the caller.
    if (factor == 0.0f) {
        if (noGeometry) *noGeometry = true;
        return 0;
    }
    const int v = Rnd(double(int64_t(tenths) - edge) * double(factor));
    // The position is returned unclamped, so a line to a point outside the view keeps its
    // direction. The flag is only ever set, never cleared: one flag can serve both axes, but the
    // caller has to start it at false.
    if (offView && (v < 0 || v > last)) *offView = true;
    return v;
}

}  // namespace

int TenthsToViewX(int32_t tenths, bool* offView, bool* noGeometry) {
    const ZoomSpec& z = State().Geo.Zoom;
    return TenthsToView(tenths, z.PosLeft, z.ScreenPerPosX, z.DrawRight, offView, noGeometry);
}

int TenthsToViewY(int32_t tenths, bool* offView, bool* noGeometry) {
    const ZoomSpec& z = State().Geo.Zoom;
    return TenthsToView(tenths, z.PosTop, z.ScreenPerPosY, z.DrawBottom, offView, noGeometry);
}

int PhysToViewX(float micrometres, bool* offView, bool* noGeometry) {
    return TenthsToViewX(Tenths(micrometres), offView, noGeometry);
}

int PhysToViewY(float micrometres, bool* offView, bool* noGeometry) {
    return TenthsToViewY(Tenths(micrometres), offView, noGeometry);
}

// Undoes PhysToViewX up to rounding. With 2 view pixels per image pixel, PanX 256 and 5 micrometre
// pixels, view column 100 gives (50 + 256) * 5 = 1530 micrometres, and PhysToViewX leads from
// there back to 100.
float ViewToPhysX(int viewX) {
    const ViewState& s = State();
    const ZoomSpec& z = s.Geo.Zoom;
    if (z.ScreenPerPixelX == 0.0f) return 0.0f;
    return (float(viewX) / z.ScreenPerPixelX + float(z.PanX)) * s.Image.PixelWidth;
}

float ViewToPhysY(int viewY) {
    const ViewState& s = State();
    const ZoomSpec& z = s.Geo.Zoom;
    if (z.ScreenPerPixelY == 0.0f) return 0.0f;
    return (float(viewY) / z.ScreenPerPixelY + float(z.PanY)) * s.Image.PixelHeight;
}

// The result is not limited to the image, so a view column outside the view can give a column
// outside the image. Before the geometry is known the answer is the pan offset.
int ViewToImageColumn(int viewX) {
    const ZoomSpec& z = State().Geo.Zoom;
    if (z.ScreenPerPixelX == 0.0f) return z.PanX;
    return Trunc(float(viewX) / z.ScreenPerPixelX + float(z.PanX));
}

int ViewToImageRow(int viewY) {
    const ZoomSpec& z = State().Geo.Zoom;
    if (z.ScreenPerPixelY == 0.0f) return z.PanY;
    return Trunc(float(viewY) / z.ScreenPerPixelY + float(z.PanY));
}

}  // namespace ksview
