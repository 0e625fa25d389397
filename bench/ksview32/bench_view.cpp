// Drawing one working frame into an 800 x 600 view, as every live frame is.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ksview32.h"
#include "reference.h"

namespace {

intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Takes the window's Present slot and drops the picture, so the times hold the drawing and no cost
// of showing it.
void NoPresent(void*, const uint32_t*, int32_t, int32_t, int32_t) {}

// Opens the view on an 818 x 602 window (800 x 600 view of a 1280 x 1024
// frame with square pixels: 750 x 600) and loads the reference frame.
struct OpenView {
    // The handler is given the addresses of the window, the image and the pixel pointer, and the
    // image points at its neighbours, so the object has to stay in place while the view is open.
    ViewWindow window{};
    ImageRecord image{};
    CrosshairSpec crosshair{};
    ApertureSpec aperture{};
    RefPointSpec refPoint{};
    void* pixels = nullptr;
    std::string folderPath;

    explicit OpenView(int plotType, int colorScale, int type3D = 1, int rotate = 0) {
        char folder[] = "/tmp/ksview32-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array;
        // the working folder then changes so that the bare name ovtwin.ini lands in the new
        // folder.
        if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
        folderPath = folder;
        FILE* f = std::fopen("ovtwin.ini", "wb");
        std::fputs("[Camera]\r\nMaxFrameSize=1280\r\n", f);
        std::fclose(f);
        window.Width = 818;
        window.Height = 602;
        window.ScreenHeight = 1000;
        window.Present = NoPresent;
        ZerudeHandler(gnVM_INIT, P(&window), 0, 0);
        ZerudeHandler(gnVM_VIEW_OPEN, P(&window), 0, 0);
        // The handler gets the address of the pointer, to fill it in. The row is given in bytes,
        // 1280 x 2 = 2560, which over 1024 rows makes exactly the 2,621,440 bytes copied below.
        ZerudeHandler(gnVM_VBUFF_ALLOC, P(&pixels), kWorkFrameWidth * 2, kWorkFrameHeight);
        const auto& frame = bench::ReferenceFrame();
        std::memcpy(pixels, frame.data(), frame.size() * 2);
        image.Width = kWorkFrameWidth;
        image.Height = kWorkFrameHeight;
        image.Stride = kWorkFrameWidth;
        image.PixelWidth = image.PixelHeight = 6.7f;
        image.Pixels = static_cast<uint16_t*>(pixels);
        // No statistics are computed here, so peak and centroid are put in by hand, the positions
        // in the unit of the pixel width: 640 x 6.7 = 4288.
        image.PeakValue = 50100;
        image.CentroidX = image.PeakX = 640 * 6.7f;
        image.CentroidY = image.PeakY = 512 * 6.7f;
        image.Crosshair = &crosshair;
        image.Aperture = &aperture;
        image.RefPoint = &refPoint;
        PlotSpec plot{};
        plot.Type = int16_t(plotType);
        plot.ColorScale = int16_t(colorScale);
        plot.NumberOfLines = 60;
        plot.NumberOfColors = 32;
        plot.Phi = 60;
        plot.Theta = 45;
        plot.Type3D = int16_t(type3D);
        plot.Rotate = int16_t(rotate);
        ZerudeHandler(gnVM_VIEW_INIT, plotType, P(&image), 0);
        ZerudeHandler(gnVM_PLOT_CONFIG, gnCONFIG_SET, 0, P(&plot));
        ViewTextSpec text{};
        std::strcpy(text.Text, "Benchmark");
        text.ShowGraphics = 1;
        ZerudeHandler(gnVM_TITLE_CONFIG, gnCONFIG_SET, 0, P(&text));
        // The first drawing happens here, ahead of the timed loop, so any one-time cost it carries
        // is not counted, and a view that cannot draw ends the run instead of timing failed calls.
        if (ZerudeHandler(gnVM_VIEW_SHOW, P(&image), 0, 0) != 0) std::abort();
    }
    ~OpenView() {
        ZerudeHandler(gnVM_VIEW_CLOSE, 0, 0, 0);
        for (int step : {1, 3, 4}) ZerudeHandler(gnVM_EXIT, step, 0, 0);
        // The file goes first because rmdir removes only an empty folder; the path is absolute, so
        // it holds whatever the working folder is.
        std::remove((folderPath + "/ovtwin.ini").c_str());
        rmdir(folderPath.c_str());
    }
};

void Render(benchmark::State& state, int plotType, int colorScale, int type3D = 1, int rotate = 0) {
    // Opened before the loop and closed after it, so neither is timed.
    OpenView view(plotType, colorScale, type3D, rotate);
    for (auto _ : state) benchmark::DoNotOptimize(ZerudeHandler(gnVM_VIEW_SHOW, P(&view.image), 0, 0));
}

void BM_Render2DFixedScale(benchmark::State& state) { Render(state, kPlotContour, 0); }
void BM_Render2DScaleToPeak(benchmark::State& state) { Render(state, kPlotContour, 1); }
// 60 lines: a 59 x 47 grid over the frame, 32 colour bands.
void BM_Render3DWire(benchmark::State& state) { Render(state, kPlotThreeD, 0, 0); }
// The last argument picks the form of the surface: 0 wire, 1 hidden lines, 2 solid.
void BM_Render3DHidden(benchmark::State& state) { Render(state, kPlotThreeD, 0, 1); }
void BM_Render3DSolid(benchmark::State& state) { Render(state, kPlotThreeD, 0, 2); }
// Turning by a degree a frame sets the projection up again each time.
void BM_Render3DHiddenRotating(benchmark::State& state) { Render(state, kPlotThreeD, 1, 1, 1); }

}  // namespace

BENCHMARK(BM_Render2DFixedScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render2DScaleToPeak)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render3DWire)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render3DHidden)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render3DSolid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render3DHiddenRotating)->Unit(benchmark::kMillisecond);
