#include "View2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Overlays.h"
#include "View3D.h"
#include "ViewEntry.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ksview {

namespace {

int Colors() { return State().Pal.Count; }

int ClampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

void LookUpRowScalar(const uint16_t* pixels, const uint16_t* lut, uint8_t* row, int from, int w) {
    for (int j = from; j < w; ++j) row[j] = uint8_t(lut[pixels[j]]);
}

#if defined(__x86_64__)
// Sixteen levels at a time through the table. Each gather reads 32 bits
// from the entry on; the top level is read one entry lower, as the high half,
// so that no read passes the table's end.
__attribute__((target("avx2"))) __m256i GatherEntriesAvx2(const int* base, __m256i levels) {
    const __m256i top = _mm256_set1_epi32(65535);
    const __m256i atTop = _mm256_cmpeq_epi32(levels, top);
    const __m256i pair = _mm256_i32gather_epi32(base, _mm256_add_epi32(levels, atTop), 2);
    return _mm256_and_si256(_mm256_blendv_epi8(pair, _mm256_srli_epi32(pair, 16), atTop), _mm256_set1_epi32(0xFF));
}

__attribute__((target("avx2"))) void LookUpRowAvx2(const uint16_t* pixels, const uint16_t* lut, uint8_t* row,
                                                   int w) {
    const int* base = reinterpret_cast<const int*>(lut);
    int j = 0;
    for (; j + 16 <= w; j += 16) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + j));
        const __m256i a = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(p));
        const __m256i b = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(p, 1));
        const __m256i ga = GatherEntriesAvx2(base, a);
        const __m256i gb = GatherEntriesAvx2(base, b);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(ga, gb), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j), bytes);
    }
    LookUpRowScalar(pixels, lut, row, j, w);
}

// A row read through the column table, sixteen view columns at a time while
// they lie within 32 image columns: the levels are picked out of one load of
// those columns (masked at the row end) and looked up as above.
__attribute__((target("avx512f,avx512bw"))) void LookUpColumnsAvx512(const uint16_t* pixels, int width,
                                                                      const int16_t* cols, const uint16_t* lut,
                                                                      uint8_t* row, int w) {
    const int* base = reinterpret_cast<const int*>(lut);
    const __m512i low = _mm512_set1_epi32(0xFF), top = _mm512_set1_epi32(65535), one = _mm512_set1_epi32(1);
    int j = 0;
    for (; j + 16 <= w; j += 16) {
        const int first = cols[j];
        if (cols[j + 15] - first > 31) {
            for (int k = j; k < j + 16; ++k) row[k] = uint8_t(lut[pixels[cols[k]]]);
            continue;
        }
        const int left = width - first;
        const __mmask32 valid = left >= 32 ? ~__mmask32(0) : __mmask32((1u << left) - 1);
        const __m512i levels = _mm512_maskz_loadu_epi16(valid, pixels + first);
        const __m256i picks = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + j)),
                                               _mm256_set1_epi16(int16_t(first)));
        const __m512i picked = _mm512_permutexvar_epi16(_mm512_zextsi256_si512(picks), levels);
        const __m512i index = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(picked));
        // The top level read one entry lower, as above.
        const __mmask16 atTop = _mm512_cmpeq_epi32_mask(index, top);
        const __m512i pair = _mm512_i32gather_epi32(_mm512_mask_sub_epi32(index, atTop, index, one), base, 2);
        const __m512i entries = _mm512_and_si512(_mm512_mask_srli_epi32(pair, atTop, pair, 16), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j), _mm512_cvtepi32_epi8(entries));
    }
    for (; j < w; ++j) row[j] = uint8_t(lut[pixels[cols[j]]]);
}

bool HaveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Row of image levels to palette indexes (the low byte of each table entry).
void LookUpRow(const uint16_t* pixels, const uint16_t* lut, uint8_t* row, int w) {
#if defined(__x86_64__)
    if (HaveAvx2()) {
        LookUpRowAvx2(pixels, lut, row, w);
        return;
    }
#endif
    LookUpRowScalar(pixels, lut, row, 0, w);
}

}  // namespace

int Rnd(double v) {
    const double r = v + 0.5;
    if (!(r > -2147483648.0)) return r != r ? 0 : INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return int(r);
}

int Trunc(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int(v);
}

int32_t Tenths(float micrometres) { return Rnd(double(micrometres) * 10.0); }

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

int ImagePeak() { return int(uint16_t(State().Image.Copy.PeakValue & 0xFFFF)); }

void viewBuildLut(Lut& table, int offset, int high, int mode, bool invert, int colors) {
    const int lo = 0;
    const int hi = mode == 1 ? std::clamp(high, 0, 65535) : 65535;
    const float step = hi == 0 ? 0.0f : float(colors - offset - 1) / float(hi - lo);
    for (int v = lo; v <= hi; ++v) table[v] = uint16_t(Rnd(float(v - lo) * step) + 10 + offset);
    for (int v = hi + 1; v <= 65535; ++v) table[v] = uint16_t(colors + 9);
    if (invert) {
        // Reverse the ramp over lo..hi, so that a peak-scaled table still
        // spans the frame's levels; above the high end lies the lowest
        // colour. Over the full range this is the table end for end.
        std::reverse(table.begin() + lo, table.begin() + hi + 1);
        for (int v = hi + 1; v <= 65535; ++v) table[v] = uint16_t(10 + offset);
    }
}

uint16_t viewFitView() {
    ViewState& s = State();
    const ZoomSpec& z = s.Geo.Zoom;
    if (z.ViewWidth == 0 || z.ViewHeight == 0) return kViewNoZoom;
    const int W = s.WindowWidth, H = s.WindowHeight;
    const float iw = float(s.Image.Width), ih = float(s.Image.Height);
    const float r = s.Image.PixelHeight / s.Image.PixelWidth;
    int w = W - kViewLeft;
    if (w > 0 && (w & 1)) w -= 1;
    int h = Rnd(float(ih / iw * float(w) * r));
    if (h > H) {
        w = Rnd(float(float(H) / r * (iw / ih)));
        if (w > 0 && (w & 1)) w -= 1;
        h = Rnd(double(ih) / double(iw) * double(w) * double(r));
        if (h > H) h = H;
    }
    s.ViewWidth = std::max(w, 0);
    s.ViewHeight = std::max(h, 0);
    return kViewOk;
}

uint16_t viewComputeGeometry() {
    ViewState& s = State();
    Geometry& g = s.Geo;
    ZoomSpec& z = g.Zoom;
    const int iw = s.Image.Width, ih = s.Image.Height;
    const float pw = s.Image.PixelWidth, ph = s.Image.PixelHeight;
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
        z.PixelPerPosX = pw > 0 ? 1.0f / (pw * 10.0f) : 0.0f;
        z.PixelPerPosY = ph > 0 ? 1.0f / (ph * 10.0f) : 0.0f;
        z.PosLeft = Rnd(double(float(z.PanX) * pw * 10.0f));
        z.PosTop = Rnd(double(float(z.PanY) * ph * 10.0f));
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
    const float colStep = float(zw) / float(vw), rowStep = float(zh) / float(vh);
    for (int d = 0; d < vw; ++d)
        g.ViewToImageX[d] = int16_t(ClampInt(z.PanX + Trunc(colStep * float(d)), 0, iw - 1));
    for (int d = 0; d < vh; ++d)
        g.ViewToImageY[d] = int16_t(ClampInt(z.PanY + Trunc(rowStep * float(d)), 0, ih - 1));
    g.TablesImageWidth = iw;
    g.TablesImageHeight = ih;
    g.TablesViewWidth = vw;
    g.TablesViewHeight = vh;
    g.TablesValid = true;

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

uint16_t viewRenderRows(Surface& view) {
    ViewState& s = State();
    const int vw = s.ViewWidth, vh = s.ViewHeight;
    if (vw > kMaxViewColumns) return kViewNoMemory;
    const Geometry& g = s.Geo;
    const int w = std::min(vw, view.Width), h = std::min(vh, view.Height);
    if (!g.TablesValid || g.TablesViewWidth != vw || g.TablesViewHeight != vh ||
        g.TablesImageWidth != s.Image.Width || g.TablesImageHeight != s.Image.Height ||
        !s.Image.PixelsUsable) {
        // Nothing trustworthy to show: an empty view instead of stray memory.
        for (int i = 0; i < h; ++i) std::memset(view.Row(i), 0, size_t(w));
        return kViewOk;
    }
    const uint16_t* lut = s.ImageLut.data();
    const int16_t* cols = g.ViewToImageX.data();
    // At 1:1 the view columns are one run of image columns: the row is read
    // straight, with no column table in between.
    bool run = w > 0;
    for (int j = 1; run && j < w; ++j) run = cols[j] == cols[0] + j;
    // Picking levels out of a block of columns needs the table to rise.
    bool rising = true;
    for (int j = 1; rising && j < w; ++j) rising = cols[j] >= cols[j - 1];
    int previous = -1;
    for (int i = 0; i < h; ++i) {
        const int source = g.ViewToImageY[i];
        uint8_t* row = view.Row(i);
        if (source == previous) {
            std::memcpy(row, view.Row(i - 1), size_t(w));
            continue;
        }
        const uint16_t* pixels = s.Image.Pixels + size_t(source) * s.Image.Stride;
        if (run) {
            LookUpRow(pixels + cols[0], lut, row, w);
#if defined(__x86_64__)
        } else if (rising && HaveAvx512()) {
            LookUpColumnsAvx512(pixels, s.Image.Width, cols, lut, row, w);
#endif
        } else {
            for (int j = 0; j < w; ++j) row[j] = uint8_t(lut[pixels[cols[j]]]);
        }
        previous = source;
    }
    return kViewOk;
}

uint16_t viewCreateColorBar() {
    ViewState& s = State();
    if (!s.Kit.Get(s.BarBuffer)) {
        s.BarBuffer = -1;
        const int n = s.Buffers.Allocate(s.Kit, kColorBarWidth, kColorBarHeight);
        if (n < 0) return s.Buffers.Pending();
        s.BarBuffer = n;
    }
    viewBuildLut(s.BarLut, 0, 65535, s.Plot.ColorScale, s.Plot.ColorInvert != 0, Colors());
    return kViewOk;
}

void viewFreeColorBar() {
    ViewState& s = State();
    if (s.BarBuffer >= 0) s.Buffers.Release(s.Kit, s.BarBuffer);
    s.BarBuffer = -1;
}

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
    if (mode == 2) a = vh / 2;
    if (mode == 3) b = vh / 2;
    const int k = b - a - 1;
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

uint16_t viewRefreshColors() {
    ViewState& s = State();
    if (s.PlotType == kPlotThreeD) {
        view3DBuildLut(s.ThreeD.Peak);
        view3DBuildBands(0, s.ThreeD.Peak);
        return viewPaintColorBar();
    }
    viewBuildLut(s.ImageLut, 0, ImagePeak(), s.Plot.ColorScale, s.Plot.ColorInvert != 0, Colors());
    return viewPaintColorBar();
}

void viewNormaliseText(ViewTextSpec& t) {
    const ViewState& s = State();
    t.HorzPlace = int16_t(std::clamp<int>(t.HorzPlace, -1, 1));
    t.VertPlace = int16_t(std::clamp<int>(t.VertPlace, -1, 1));
    t.ShowGraphics = int16_t(std::clamp<int>(t.ShowGraphics, 0, 1));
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

void viewPasteView(const Surface& view) {
    ViewState& s = State();
    s.Picture.Paste(view, 0, 0, s.ViewWidth, s.ViewHeight, kViewLeft, 0, s.Pal.Rgb.data());
}

namespace {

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
    Surface& view = *s.Kit.Get(s.ViewBuffer);
    if (s.Plot.ColorScale == 1)
        viewBuildLut(s.ImageLut, 0, ImagePeak(), 1, s.Plot.ColorInvert != 0, Colors());
    const uint16_t status = viewRenderRows(view);
    Painter p = ViewPainter(view);
    if (s.Text.ShowGraphics == 1) viewDrawOverlays(p);
    viewDrawText(p);
    viewPasteView(view);
    return status;
}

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
    viewBuildLut(s.ImageLut, 0, 65535, s.Plot.ColorScale, s.Plot.ColorInvert != 0, Colors());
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
            viewBuildLut(s.ImageLut, 0, ImagePeak(), s.Plot.ColorScale, s.Plot.ColorInvert != 0, Colors());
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
    const uint16_t draw = viewDrawPlot();
    return status ? status : draw;
}

uint16_t viewColorBarConfig(int selector, int16_t* on) {
    switch (selector) {
        case gnCONFIG_SET:
            if (*on != 0) {
                const uint16_t created = viewCreateColorBar();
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
    if (factor == 0.0f) {
        if (noGeometry) *noGeometry = true;
        return 0;
    }
    const int v = Rnd(double(int64_t(tenths) - edge) * double(factor));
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
