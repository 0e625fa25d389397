// The library's one global state, by role. One GUI thread calls the library,
// so nothing here is locked.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ksview32/LevelRamp.h"
#include "ksview32/Palette.h"
#include "ksview32/RasterKit.h"
#include "ksview32/VirtualBuffers.h"
#include "ksview32.h"

namespace ksview {

constexpr int kViewLeft = 16;         // the view starts at this window column
constexpr int kColorBarWidth = 16;
constexpr int kColorBarHeight = 1200;
constexpr int kMaxWindowWidth = 1600;
constexpr int kMaxWindowHeight = 1200;
constexpr int kMinWindowSize = 20;
constexpr int kMaxViewColumns = 1600;  // view-to-image column table
constexpr int kMaxViewRows = 1200;     // view-to-image row table
constexpr int kProfileArrays = 8;
constexpr int kMaxScatterPoints = 1024;
constexpr int kMax3DPoints = 14644;

// The look-up table from intensity to palette index.
using Lut = std::array<uint16_t, 65536>;

struct Device {
    ViewWindow* Window = nullptr;
    bool HasContext = false;   // the window's drawing context is held
    int32_t RasterCaps = 0;
    int32_t PaletteSize = 0;
    int MaxViewWidth = 0;      // largest view buffer, from the screen
    int MaxViewHeight = 0;
};

// What the library knows of the current image; drawing reads only this and
// the copy of the record.
struct ImageState {
    ImageRecord Copy{};
    bool Have = false;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    float PixelWidth = 0;
    float PixelHeight = 0;
    const uint16_t* Pixels = nullptr;  // as the record named it
    int PixelIndex = -1;               // its virtual buffer, -1 when unknown
    bool PixelsUsable = false;         // found, and large enough for Stride x Height

    // The 16-bit sample at row r, column c (both checked by the caller).
    uint16_t At(int r, int c) const { return Pixels[size_t(r) * Stride + c]; }
};

struct Geometry {
    ZoomSpec Zoom{};
    std::array<int16_t, kMaxViewColumns> ViewToImageX{};
    std::array<int16_t, kMaxViewRows> ViewToImageY{};
    // What the view-to-image tables were built for: rendering needs them to
    // match the current image and view.
    int TablesImageWidth = 0, TablesImageHeight = 0;
    int TablesViewWidth = 0, TablesViewHeight = 0;
    bool TablesValid = false;
};

struct Handles {
    int X[4] = {0, 0, 0, 0};
    int Y[4] = {0, 0, 0, 0};
    int16_t Kind = kViewObjectNone;
};

struct ScatterState {
    std::array<ScatterPoint, kMaxScatterPoints> Points{};
    int Count = 0;
    int Selected = 0;
    bool Active = false;
    ScatterTargetSpec Target{};
    uint8_t MeanColor = 0, CenterColor = 0, PassColor = 0, FailColor = 0, ActiveColor = 0;
    int PointHalfSize = 3, MeanHalfSize = 10;
};

struct ThreeDState {
    int Peak = 65535;                // the top of the heights and colours
    int Nx = 0, Ny = 0;              // grid points across and down
    int StepX = 0, StepY = 0;        // image pixels between grid points
    int OffsetX0 = 0, OffsetY0 = 0;  // first sample's offset from the zoom centre
    int Corners[4] = {0, 0, 0, 0};   // point indexes of the base's corners
    std::array<int16_t, kMax3DPoints> BaseX{};  // projected base points, row-major
    std::array<int16_t, kMax3DPoints> BaseY{};
    std::array<int16_t, kMax3DPoints> PointX{};  // this frame's points, lifted by intensity
    std::array<int16_t, kMax3DPoints> PointY{};
    std::array<uint16_t, kMax3DPoints> Sample{};  // limited to the peak
    float HeightScale = 0;
    std::array<uint16_t, 64> BandThreshold{};  // upper threshold of each band
    std::array<uint8_t, 64> BandColor{};
    int BandCount = 0;
    std::array<uint8_t, 65536> BandOf{};  // intensity -> band
    int LastZoomWidth = -1, LastZoomHeight = -1, LastViewWidth = -1, LastViewHeight = -1;
    bool SetUp = false;
};

struct ViewState {
    Device Dev;
    bool KitOpened = false;
    RasterKit Kit;
    WindowPicture Picture;
    VirtualBuffers Buffers;

    int WindowWidth = 0, WindowHeight = 0;
    int ViewWidth = 0, ViewHeight = 0;

    ImageState Image;

    int ViewBuffer = -1;
    int BarBuffer = -1;

    int16_t PlotType = kPlotNone;
    bool NoPlotPending = false;
    PlotSpec Plot{};  // the settings of every plot, as last set

    Lut ImageLut{};
    // What ImageLut was built from; until then, as the empty table, index 0
    // for every level.
    LevelRamp ImageRamp{-1, 0.0f, 0, 0, false};
    Lut BarLut{};
    Palette Pal;

    Geometry Geo;
    int MaxFrameSize = 0;
    std::vector<int16_t> ImageToViewX, ImageToViewY;

    CrosshairSpec Crosshair{};
    RefPointSpec RefPoint{};
    ApertureSpec Aperture{};
    ApertureSpec Inclusion{};
    ProfileSpec Profile{};
    ProfileSpec RefProfile{};
    ProfileSpec FitProfile{};
    std::array<std::vector<uint16_t>, kProfileArrays> ProfileArrays;
    ProfileRecord RefRecords[2]{};
    ProfileRecord FitRecords[2]{};
    bool RefSnapshotArmed = true;
    Handles Handle;

    ScatterState Scatter;
    ThreeDState ThreeD;

    ViewTextSpec Text{};
};

ViewState& State();

// Maps a kit open result onto a view status.
uint16_t OpenStatus(int kitResult);

// A settings record exchanged whole under a selector: set validates the
// caller's record in place (when a validator is given) and copies it in, get
// copies the library's out, query does nothing; other selectors answer 5.
template <typename Record>
uint16_t ExchangeSettings(int selector, Record* theirs, Record& mine, void (*validate)(Record&) = nullptr) {
    switch (selector) {
        case gnCONFIG_SET:
            if (validate) validate(*theirs);
            mine = *theirs;
            return kViewOk;
        case gnCONFIG_GET:
            *theirs = mine;
            return kViewOk;
        case gnCONFIG_QUERY:
            return kViewOk;
        default:
            return kViewBadParam1;
    }
}

// The plot settings of the 2D and 3D views (ColorScale to Rotate), which
// every plot's settings command stores and gives back.
void CopyViewFields(const PlotSpec& from, PlotSpec& to);

// rnd(v): v + 0.5 truncated toward zero, limited to the int range.
inline int Rnd(double v) {
    const double r = v + 0.5;
    if (!(r > -2147483648.0)) return r != r ? 0 : INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return int(r);
}

// Truncation toward zero, limited to the int range (NaN gives 0).
inline int Trunc(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int(v);
}

}  // namespace ksview
