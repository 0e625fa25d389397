// The pixel calibration's per-frame work on the system camera's 320 x 256
// frames, each beside a plain read pass over a frame of that size in the
// same run: one averaging frame of the dark analysis, one frame of the grey
// analysis (interactive, a new reference each frame), the simulated
// hardware correction of one frame; and the sweep's whole polynomial fit of
// 320 x 256 pixels (goal: a few seconds, since it stalls the capture thread).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "calibration/CalibRig.h"
#include "zcamera/filters/ZCalibration.h"
#include "zcamera/filters/ZDarkPolyFit.h"
#include "reference.h"

namespace {

constexpr int kWidth = 320, kHeight = 256, kPixels = kWidth * kHeight;

void BM_ReadPass320x256(benchmark::State& state) {
    std::vector<uint16_t> frame(bench::ReferenceFrame().begin(), bench::ReferenceFrame().begin() + kPixels);
    for (auto _ : state) benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 2);
}
BENCHMARK(BM_ReadPass320x256);

ctest::CalibCamera& Camera() {
    static ctest::CalibCamera cam("zcal-bench");
    return cam;
}

void BM_DarkAnalysisAveragingFrame320x256(benchmark::State& state) {
    auto& cam = Camera();
    cam.FillDark();
    std::unique_ptr<ctest::Filter> f;
    int frame = 0;
    for (auto _ : state) {
        if (frame == 0 || frame == 130) {  // frames 4 ... 131 are averaged
            state.PauseTiming();
            f = cam.Make<zcam::ZCalcStdDev>(nullptr);
            for (frame = 0; frame < 4; ++frame) f->Process();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(f->Process());
        ++frame;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 2);
}
BENCHMARK(BM_DarkAnalysisAveragingFrame320x256);

void BM_GreyAnalysisFrame320x256(benchmark::State& state) {
    auto& cam = Camera();
    ParmsImageAnalysis p{};
    p.interactive = 1;
    p.markOutliers = 1;
    p.greyLowTolerance = 5, p.greyHighTolerance = 20;
    auto f = cam.Make<zcam::ZGreyAnalysis>(&p);
    cam.Fill([](uint32_t x, uint32_t y) { return uint16_t(12000 + (x * 7 + y * 3) % 40); });
    for (auto _ : state) {
        p.newReference = 1;
        benchmark::DoNotOptimize(f->Process());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 2);
}
BENCHMARK(BM_GreyAnalysisFrame320x256);

void BM_SimulatedCorrectionFrame320x256(benchmark::State& state) {
    std::vector<uint32_t> codes(kPixels);
    std::mt19937 rng(5);
    for (auto& c : codes) c = (900 + rng() % 250) << 10 | (rng() % 120) | (rng() % 500 == 0 ? 0x10000000u : 0);
    const std::vector<uint16_t> raw(bench::ReferenceFrame().begin(), bench::ReferenceFrame().begin() + kPixels);
    std::vector<uint16_t> frame(raw);
    for (auto _ : state) {
        state.PauseTiming();
        frame = raw;
        state.ResumeTiming();
        zcam::ApplyHardwareCorrection(frame.data(), kWidth, kHeight, codes.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 2);
}
BENCHMARK(BM_SimulatedCorrectionFrame320x256);

// Dark levels as a sweep records them: a gently curved climb with noise.
void BM_SweepFit320x256(benchmark::State& state) {
    std::vector<double> x(128), y(128);
    for (int j = 0; j < 128; ++j) x[j] = j;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 2);
    std::vector<std::vector<double>> pixels(512, std::vector<double>(128));
    for (auto& p : pixels) {
        const double a = 80 + rng() % 40, b = 0.5 + (rng() % 100) / 100.0;
        for (int j = 0; j < 128; ++j) p[j] = std::round(a + b * j + 0.002 * j * j + noise(rng));
    }
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kPixels; ++i) sum += zcam::FitPolynomial(x.data(), pixels[i % 512].data(), 128).ResidualNorm;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SweepFit320x256)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
