// The filters of the maker's USB camera frames on 1280 x 1024 frames, each
// reported beside BM_ReferenceReadPass (one plain read of the same frame):
// the hot-pixel replacement alone, and with the correction table after it,
// as a full-resolution frame is converted row by row; the smoothing of a
// half-resolution frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "ksfg32/CameraDevice.h"
#include "ksfg32/SmoothingFilter.h"
#include "reference.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;

// A camera curve of the usual shape: steep at the dark end, flat above.
std::vector<uint16_t> CorrectionTable() {
    std::vector<uint16_t> table(65536);
    ksfg::CorrectionPoint points[32] = {};
    points[0] = {0, 0};
    points[1] = {100, 300};
    points[2] = {600, 900};
    points[3] = {1023, 1023};
    ksfg::CameraDevice::BuildCorrectionTable(points, table.data(), 64, 1024);
    return table;
}

// Every row of the frame with both neighbours, through the replacement and,
// when a table is given, the correction.
void Rows(benchmark::State& state, const uint16_t* table) {
    const auto& frame = bench::ReferenceFrame();
    std::vector<uint16_t> out(frame.size());
    for (auto _ : state) {
        for (int r = 0; r < kHeight; ++r) {
            const uint16_t* row = frame.data() + size_t(r) * kWidth;
            const uint16_t* above = r > 0 && r < kHeight - 1 ? row - kWidth : nullptr;
            const uint16_t* below = r + 1 < kHeight ? row + kWidth : nullptr;
            ksfg::ReplaceHotPixelsAndCorrectRow(above, row, below, out.data() + size_t(r) * kWidth, kWidth, 4800,
                                                table);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size() * 2));
}

void BM_HotPixels(benchmark::State& state) { Rows(state, nullptr); }
BENCHMARK(BM_HotPixels)->Unit(benchmark::kMicrosecond);

void BM_HotPixelsAndCorrection(benchmark::State& state) {
    const std::vector<uint16_t> table = CorrectionTable();
    Rows(state, table.data());
}
BENCHMARK(BM_HotPixelsAndCorrection)->Unit(benchmark::kMicrosecond);

// The half-resolution models' triangle filter over a half frame.
void BM_SmoothHalfFrame(benchmark::State& state) {
    const auto& frame = bench::ReferenceFrame();
    ksfg::SmoothingFilter filter;
    filter.Configure(ksfg::SmoothingFilter::kTriangle, 7, 1);
    filter.SetSource(frame.data(), kWidth / 2, kHeight / 2);
    std::vector<uint16_t> out(size_t(kWidth / 2) * (kHeight / 2));
    for (auto _ : state) {
        filter.Apply(out.data(), kWidth / 2, kHeight / 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * 2));
}
BENCHMARK(BM_SmoothHalfFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
