// Drives the view library the way the program does: a ViewWindow that
// keeps every picture presented, an image record whose pixel buffer comes
// from the library's virtual buffers, and the shut-down sequence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "beam.h"
#include "ksview32.h"

namespace viewtest {

// Writes ovtwin.ini with [Camera] MaxFrameSize into a temporary folder and
// makes it the current folder, where the library reads it at open.
void UseSettings(int maxFrameSize = 1280);

// Writes 0x00RRGGBB pixels as an 8-bit RGB PNG into $KS_TEST_OUTPUT (or the
// temporary folder when it is not set). Returns the path.
std::string WritePng(const std::string& name, const uint32_t* rgb, int stride, int width, int height);

// FNV-1a over bytes.
uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull);

struct Harness {
    ViewWindow Window{};
    int Presents = 0;
    std::vector<uint32_t> Picture;
    int PictureWidth = 0, PictureHeight = 0;
    const uint32_t* PictureAt = nullptr;  // where the last present said the picture lies
    std::vector<uint32_t> Clipboard;
    int32_t ClipboardAnswer = 0;

    ImageRecord Image{};
    uint16_t* Pixels = nullptr;
    CrosshairSpec Crosshair{};
    ApertureSpec Aperture{};
    RefPointSpec RefPoint{};
    PolarSummary Polar{};
    std::vector<uint16_t> ProfileValues[2];
    std::vector<int16_t> ProfilePositions[2];

    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // gnVM_INIT and gnVM_VIEW_OPEN with a window rectangle of the given size.
    uint16_t Open(int rectWidth = 818, int rectHeight = 602, int paletteSize = 0);
    // Default plot (2D, fixed scale), no title, colour bar on, every view
    // object off.
    void ApplyDefaults();
    // Allocates the pixel buffer with gnVM_VBUFF_ALLOC (stride rounded up
    // to even), copies the frame in and fills the image record.
    uint16_t LoadFrame(const sim::Frame& frame, float pixelWidth = 5.0f, float pixelHeight = 5.0f);
    uint16_t ViewInit(int plotType = kPlotContour);
    uint16_t Show();
    void Close();

    uint16_t Command(uint32_t command, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0) {
        return ZerudeHandler(command, p1, p2, p3);
    }
    uint16_t SetPlot(PlotSpec plot);
    uint16_t SetTitle(const char* text, int horz = 0, int vert = -1, int showGraphics = 1);
    uint16_t SetZoom(int percent, int centerX, int centerY, ZoomSpec* out = nullptr);

    // The library's view surface and colour bar, as palette indexes.
    int ViewWidth() const;
    int ViewHeight() const;
    uint8_t ViewIndex(int x, int y) const;
    uint8_t BarIndex(int x, int y) const;
    // Checksum of the view's view width x view height indexes and of the
    // colour bar's 16 x view height indexes.
    uint64_t IndexChecksum() const;
    // The last picture presented, as PNG.
    std::string SavePicture(const std::string& name) const;
};

// The Gaussian beam of the golden renders: 1280 x 1024, centred at
// (610, 530), tilted by 30 degrees, with noise.
const sim::Frame& GoldenGaussianFrame();
// Three modes of different sizes and peaks, with or without noise.
const sim::Frame& GoldenMultimodeFrame(bool noisy);

// Scatter plot settings with every marker in a colour of its own: mean
// yellow, reference blue, active cyan, pass green, fail red.
PlotSpec ScatterPlot();

// Palettes shaped like the program's four palette files.
std::vector<uint8_t> SharpBandsPalette();  // 17 hard colour bands
std::vector<uint8_t> SmoothPalette();      // smooth rainbow
std::vector<uint8_t> GrayPalette();        // black to white
std::vector<uint8_t> ShadedBandsPalette(); // bands shaded dark to bright

}  // namespace viewtest
