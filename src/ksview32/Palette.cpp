/*
 * Turns a list of program colours into the 256-entry table that maps the 2D view's palette indexes
 * to RGB. Opening the palette or setting a new list shrinks the list to the slots available, then
 * rebuilds the table with the reserved colours at both ends. All of it works on the shared state
 * from State(): the exports read the finished table, and releasing the palette clears the flags
 * that viewRealizePalette checks.
 */
#include "ksview32/Palette.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ksview32/View2D.h"
#include "ksview32/ViewEntry.h"
#include "ksview32/ViewState.h"

namespace ksview {

namespace {

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, so Rgb(255, 128, 0) is
// 0xFF8000. Each part must lie in 0..255 or it spills into its neighbour.
constexpr uint32_t Rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// The display's reserved colours: 0..9 dark and light basics, 246..255 the
// bright ones the overlays use (249 red, 250 green, 251 yellow, 252 blue,
// 253 magenta, 254 cyan, 255 white).
constexpr uint32_t kStaticLow[10] = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),   Rgb(0, 0, 128),
    Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192), Rgb(192, 220, 192), Rgb(166, 202, 240),
};
constexpr uint32_t kStaticHigh[10] = {
    Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128), Rgb(255, 0, 0),     Rgb(0, 255, 0),
    Rgb(255, 255, 0),   Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255),
};

}  // namespace

uint32_t StaticColor(int index) {
    if (index >= 0 && index < 10) return kStaticLow[index];
    // Index 249 reads kStaticHigh[3], red. An index in neither block gives 0, the same value as
    // black.
    if (index >= 246 && index < 256) return kStaticHigh[index - 246];
    return 0;
}

// Shrinks the list in place by nearest-entry sampling and returns the new count; a list that
// already fits is left untouched.
int ResampleColors(uint8_t* rgb, int count) {
    if (count <= kMaxProgramColors) return count;
    const float ratio = float(count) / float(kMaxProgramColors);
    // The ratio is above 1 here, so from is never below i, and walking upwards reads each source
    // before it is overwritten.
    for (int i = 0; i < kMaxProgramColors; ++i) {
        const int from = int(float(i) * ratio + 0.5f);
        std::memmove(rgb + 3 * i, rgb + 3 * from, 3);
    }
    // Pins the last slot to the list's last colour, which rounding may miss. That source lies
    // beyond the slots written above, so it is still intact.
    std::memmove(rgb + 3 * (kMaxProgramColors - 1), rgb + 3 * (count - 1), 3);
    return kMaxProgramColors;
}

void BuildPaletteEntries(Palette& palette) {
    palette.Rgb.fill(0);
    for (int i = 0; i < 10; ++i) {
        palette.Rgb[i] = kStaticLow[i];
        palette.Rgb[246 + i] = kStaticHigh[i];
    }
    // The clamp keeps a bad Count from writing past the program slots; slots beyond n stay black
    // from the fill.
    const int n = std::clamp(palette.Count, 0, kMaxProgramColors);
    for (int i = 0; i < n; ++i) {
        const uint8_t* c = &palette.Colors[3 * i];
        palette.Rgb[kFirstProgramColor + i] = Rgb(c[0], c[1], c[2]);
    }
}

// A false-colour ramp: black, blue, cyan, green, yellow, red, white.
void DefaultColorList(uint8_t* rgb256) {
    static constexpr int kStops[7][3] = {
        {0, 0, 0}, {0, 0, 255}, {0, 255, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {255, 255, 255},
    };
    for (int i = 0; i < kMaxColorList; ++i) {
        const float t = float(i) * 6.0f / float(kMaxColorList - 1);
        // The last entry gives t = 6, which has no following stop, so k is held at 5 and f becomes
        // 1, giving white. Entry 100 gives t = 2.353, between cyan and green: (0, 255, 165).
        const int k = std::min(int(t), 5);
        const float f = t - float(k);
        for (int c = 0; c < 3; ++c)
            rgb256[3 * i + c] = uint8_t(float(kStops[k][c]) + (float(kStops[k + 1][c]) - float(kStops[k][c])) * f + 0.5f);
    }
}

// Only checks that a palette and a device context both exist; it changes nothing.
uint16_t viewRealizePalette() {
    ViewState& s = State();
    if (!s.Pal.Created || !s.Dev.HasContext) return kViewNoPalette;
    return kViewOk;
}

uint16_t viewOpenPalette() {
    Palette& pal = State().Pal;
    DefaultColorList(pal.Colors.data());
    pal.Count = ResampleColors(pal.Colors.data(), kMaxColorList);
    BuildPaletteEntries(pal);
    pal.Created = true;
    // Without a device context this reports kViewNoPalette, yet the palette stays created and
    // filled.
    return viewRealizePalette();
}

uint16_t viewPaletteConfig(int selector, uint8_t* rgb, int16_t* count) {
    ViewState& s = State();
    switch (selector) {
        case gnCONFIG_GET: {
            if (!rgb || !count) return kViewBadParam1;
            // On a get, count is the number of colours the caller's buffer can take; it is not
            // written back.
            const int n = std::clamp<int>(*count, 0, kMaxColorList);
            std::memcpy(rgb, s.Pal.Colors.data(), size_t(3 * n));
            return kViewOk;
        }
        case gnCONFIG_SET: {
            // The list holds at most 256 colours; a count outside 1..256
            // would index past it.
            if (!rgb || !count || *count < 1 || *count > kMaxColorList) return kViewBadParam1;
            *count = int16_t(ResampleColors(rgb, *count));
            std::memcpy(s.Pal.Colors.data(), rgb, size_t(3 * *count));
            s.Pal.Count = *count;
            BuildPaletteEntries(s.Pal);
            s.Pal.Created = true;
            viewRealizePalette();
            viewRefreshColors();
            // With more than 256 colours, pixels already drawn do not follow a palette change, so
            // the view and colour bar are painted again. The colour bar is painted even if the
            // repaint fails, and the repaint's status is returned.
            if (s.Dev.PaletteSize > 256) {
                const uint16_t status = viewRepaint();
                viewPaintColorBar();
                return status;
            }
            return kViewOk;
        }
        case gnCONFIG_QUERY:
            return kViewOk;
        default:
            return kViewBadParam1;
    }
}

uint16_t viewSetDC(intptr_t otherContext) {
    // A true-colour target needs no palette realised in it; the entries are
    // set again all the same so that both windows show the same colours.
    ViewState& s = State();
    if (s.Pal.Created && otherContext != 0) BuildPaletteEntries(s.Pal);
    viewRealizePalette();
    return kViewOk;
}

uint16_t viewGetSystemPalette(SystemPaletteRecord* record) {
    if (!record) return kViewOk;
    ViewState& s = State();
    record->Version = 0x300;
    record->Count = 256;
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = s.Pal.Rgb[i];
        record->Entries[i] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
    }
    const int n = std::clamp(s.Pal.Count, 0, kMaxProgramColors);
    for (int i = 0; i < n; ++i) {
        // These slots repeat the table's colours but carry flag 1 instead of 0.
        const uint8_t* c = &s.Pal.Colors[3 * i];
        record->Entries[kFirstProgramColor + i] = {c[0], c[1], c[2], 1};
    }
    record->Entries[kFirstProgramColor + n] = {0, 0, 0, 1};
    return kViewOk;
}

uint16_t viewCopyToClipboard() {
    ViewState& s = State();
    const Surface* view = s.Kit.Get(s.ViewBuffer);
    if (!view) return kViewNoViewBuffer;
    ViewWindow* w = s.Dev.Window;
    if (!w || !w->Clipboard) return kViewUndocumented;
    // Takes the smaller of view and buffer so that no row is read past its end.
    const int width = std::min(s.ViewWidth, view->Width), height = std::min(s.ViewHeight, view->Height);
    std::vector<uint32_t> rgb;
    try {
        rgb.resize(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    } catch (const std::bad_alloc&) {
        return kViewNoMemory;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rgb[size_t(y) * width + x] = s.Pal.Rgb[view->Row(y)[x]];
    // The pixels are packed without row padding and die with this function, so the callback must
    // finish with them before it returns.
    const int32_t r = w->Clipboard(w->Context, rgb.data(), width, width, height);
    if (r == 0) return kViewOk;
    if (r == kViewClipboardBusy || r == kViewNoMemory) return uint16_t(r);
    return kViewUndocumented;
}

void viewReleasePalette() {
    ViewState& s = State();
    s.Pal.Created = false;
    s.Dev.RasterCaps = 0;
    s.Dev.PaletteSize = 0;
    s.Dev.HasContext = false;
    // The window hears that the picture it may be drawing from is gone
    // within this call, before it can paint again.
    ViewWindow* w = s.Dev.Window;
    // The local w keeps the window reachable for the final Present after the shared pointer is
    // cleared.
    s.Dev.Window = nullptr;
    s.Picture.Release();
    if (s.Picture.Dirty() && w && w->Present) w->Present(w->Context, nullptr, 0, 0, 0);
    s.Picture.ClearDirty();
}

}  // namespace ksview
