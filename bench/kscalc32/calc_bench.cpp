// The centroid group (image statistics, results, levels, profile lines and
// records through the crosshair) on a working frame, beside the reference
// read pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "beam.h"
#include "kscalc32.h"
#include "noisy_beam.h"
#include "reference.h"

namespace {

// Everything the record points at lives in this struct beside it, so a Setup has to stay where it
// was built: a copy would still point into the first one's buffers.
struct Setup {
    explicit Setup(bool noisy) {
        path = (std::filesystem::temp_directory_path() / ("kscalc32-bench-" + std::to_string(::getpid()) + ".ini")).string();
        // The unnamed stream closes at the end of this statement, so the settings are written out
        // before gnCM_INIT is given their path; 1310720 is 1280 x 1024.
        std::ofstream(path) << "[Camera]\r\nMaxPixelsX=1280\r\nMaxPixelsY=1024\r\nMaxFrameSize=1310720\r\n";
        calcHandler(gnCM_INIT, 0, 0, const_cast<char*>(path.c_str()));
        std::filesystem::remove(path);
        frame = bench::ReferenceFrame();
        if (noisy) {
            const sim::BeamSpec beam = bench::NoisyWorkBeam();
            frame = sim::Generate(beam).Pixels;
        }
        rec.Width = kWorkFrameWidth;
        rec.Height = kWorkFrameHeight;
        rec.Stride = kWorkFrameWidth;
        rec.PixelWidth = rec.PixelHeight = 6.7f;
        // The extent in the unit of the pixel width: 1280 x 6.7 = 8576 across and 1024 x 6.7 =
        // 6860.8 down.
        rec.SizeX = rec.Width * rec.PixelWidth;
        rec.SizeY = rec.Height * rec.PixelHeight;
        rec.InclusionX1 = int16_t(rec.Width - 1);
        rec.InclusionY1 = int16_t(rec.Height - 1);
        rec.Pixels = frame.data();
        crosshair.PosTrack = 258;
        crosshair.X = 640 * 6.7f;
        crosshair.Y = 512 * 6.7f;
        aperture.Shape = 4;
        rec.Crosshair = &crosshair;
        rec.Aperture = &aperture;
        rec.RefPoint = &ref;
        // Sized before the data() calls below: a resize after them could move the storage and
        // leave the record with dangling pointers.
        horz.resize(rec.Width);
        vert.resize(rec.Height);
        horzPos.resize(rec.Width);
        vertPos.resize(rec.Height);
        rec.HorzProfile.Values = horz.data();
        rec.HorzProfile.Positions = horzPos.data();
        rec.VertProfile.Values = vert.data();
        rec.VertProfile.Positions = vertPos.data();
    }
    std::string path;
    std::vector<uint16_t> frame, horz, vert;
    std::vector<int16_t> horzPos, vertPos;
    ImageRecord rec{};
    CrosshairSpec crosshair{};
    ApertureSpec aperture{};
    RefPointSpec ref{};
};

void Run(benchmark::State& state, Setup& s) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(calcHandler(gnCM_GROUP_CALC, 0, 256, &s.rec));
        // Makes the compiler treat what was written through the record as read, so those stores
        // stay in the timed work.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWorkFrameSamples * sizeof(uint16_t)));
}

// On the reference frame (a smooth beam on a flat background).
void BM_CentroidGroup(benchmark::State& state) {
    // Static, so built on the first call only: the benchmark library may call this function
    // several times while it settles the iteration count.
    static Setup s(false);
    Run(state, s);
}
BENCHMARK(BM_CentroidGroup);

void BM_CentroidGroupNoisyBeam(benchmark::State& state) {
    static Setup s(true);
    Run(state, s);
}
BENCHMARK(BM_CentroidGroupNoisyBeam);

}  // namespace

BENCHMARK_MAIN();
