// The line-scan camera's image composition per frame of 512 lines of two
// samples (the double-sampling model, groups 1 and 3, noise deduction on),
// beside a read pass over the same raw bytes in the same run.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "zcamera/devices/ZCameraDevLin.h"
#include "reference.h"

namespace {

constexpr int32_t kLines = 512, kSamples = 2;
constexpr size_t kRawValues = size_t{kLines} * 512 * kSamples;

std::vector<uint16_t> RawLines() {
    std::vector<uint16_t> raw(kRawValues);
    std::iota(raw.begin(), raw.end(), uint16_t{0});
    return raw;
}

void BM_LineScanReadPass512x2(benchmark::State& state) {
    const std::vector<uint16_t> raw = RawLines();
    for (auto _ : state) benchmark::DoNotOptimize(bench::ReadPass(raw.data(), raw.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRawValues * 2));
}
BENCHMARK(BM_LineScanReadPass512x2);

void BM_LineScanCompose512x2(benchmark::State& state) {
    const zcam::ZCameraDevLin::Composition c{{true, false, true, false}, false, kSamples, true};
    const std::vector<uint16_t> source = RawLines();
    std::vector<uint16_t> work = source;
    std::vector<uint16_t> frame(size_t{kLines} * 256);
    for (auto _ : state) {
        state.PauseTiming();
        work = source;  // the composition works in place on the fetched lines
        state.ResumeTiming();
        zcam::ZCameraDevLin::Compose(c, work.data(), kLines, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRawValues * 2));
}
BENCHMARK(BM_LineScanCompose512x2);

}  // namespace
