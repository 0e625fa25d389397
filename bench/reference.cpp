#include "reference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "ks_types.h"

namespace bench {

const std::vector<uint16_t>& ReferenceFrame() {
    static const std::vector<uint16_t> frame = [] {
        std::vector<uint16_t> f(kWorkFrameSamples);
        const double cx = kWorkFrameWidth / 2.0, cy = kWorkFrameHeight / 2.0, w = 150.0;
        for (int y = 0; y < kWorkFrameHeight; ++y)
            for (int x = 0; x < kWorkFrameWidth; ++x) {
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                f[size_t(y) * kWorkFrameWidth + x] = uint16_t(100 + 50000 * std::exp(-2 * r2 / (w * w)));
            }
        return f;
    }();
    return frame;
}

// Built for every vector width the measured code may use (the widest the
// processor has is chosen when the program starts), so no pass is measured
// against a slower floor than the machine's.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) uint64_t ReadPass(const uint16_t* pixels, size_t count) {
    // 32-bit lanes cannot overflow within 65,536 samples, so the compiler
    // may widen and add many samples per instruction; the fastest plain
    // pass, and the floor every benchmark is measured against.
    constexpr size_t kBlock = 65536;
    uint64_t sum = 0;
    for (size_t begin = 0; begin < count; begin += kBlock) {
        const size_t end = std::min(count, begin + kBlock);
        uint32_t part = 0;
        for (size_t i = begin; i < end; ++i) part += pixels[i];
        sum += part;
    }
    return sum;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ReadPassThreadSeconds() {
    static const double seconds = [] {
        const auto& frame = ReferenceFrame();
        double best = 1e9;
        for (int i = 0; i < 200; ++i) {
            const double t0 = ThreadSeconds();
            benchmark::DoNotOptimize(ReadPass(frame.data(), frame.size()));
            best = std::min(best, ThreadSeconds() - t0);
        }
        return best;
    }();
    return seconds;
}

}  // namespace bench

// Registered in every benchmark program, so each report carries the figure.
static void BM_ReferenceReadPass(benchmark::State& state) {
    const auto& frame = bench::ReferenceFrame();
    for (auto _ : state) benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size() * sizeof(uint16_t)));
}
BENCHMARK(BM_ReferenceReadPass);
