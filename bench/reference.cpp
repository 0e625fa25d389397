#include "reference.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

namespace {

// The plain sum for a processor without the vector instructions below,
// which the compiler widens and vectorises: 32-bit lanes cannot overflow
// within 65,536 samples.
__attribute__((target_clones("avx2", "default"))) uint64_t WidenedSum(const uint16_t* pixels, size_t count) {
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

// 32 samples a vector, made signed (v - 32768) and added in pairs into
// 32-bit lanes by one multiply-add, so that the pass waits on memory alone:
// the compiler's widening of the plain sum does not, and on a frame in the
// caches it takes about a quarter longer. Each of the two accumulators adds
// kBlock / 64 vectors between widenings, every lane a pair sum of at most
// 65536 in size: within 2^30.
constexpr size_t kBlock = size_t(1) << 20;

// GCC 12's 512-bit widening and extracting intrinsics start from an
// undefined register, which it then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

__attribute__((target("avx512f,avx512bw"))) uint64_t Sum512(const uint16_t* p, size_t n) {
    const __m512i flip = _mm512_set1_epi16(short(0x8000)), one = _mm512_set1_epi16(1);
    const size_t whole = n / 64 * 64;
    int64_t sum = 0;
    for (size_t i = 0; i < whole;) {
        const size_t end = std::min(whole, i + kBlock);
        __m512i a = _mm512_setzero_si512(), b = _mm512_setzero_si512();
        for (; i < end; i += 64) {
            a = _mm512_add_epi32(a, _mm512_madd_epi16(_mm512_xor_si512(_mm512_loadu_si512(p + i), flip), one));
            b = _mm512_add_epi32(b, _mm512_madd_epi16(_mm512_xor_si512(_mm512_loadu_si512(p + i + 32), flip), one));
        }
        const __m512i wa = _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(a)),
                                            _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(a, 1)));
        const __m512i wb = _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(b)),
                                            _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(b, 1)));
        sum += _mm512_reduce_add_epi64(_mm512_add_epi64(wa, wb));
    }
    uint64_t total = uint64_t(sum) + uint64_t(32768) * whole;
    for (size_t i = whole; i < n; ++i) total += p[i];
    return total;
}

#pragma GCC diagnostic pop

// The same with 256-bit vectors, for a processor without the 512-bit
// instructions: 16 samples a vector, two accumulators.
__attribute__((target("avx2"))) uint64_t Sum256(const uint16_t* p, size_t n) {
    const __m256i flip = _mm256_set1_epi16(short(0x8000)), one = _mm256_set1_epi16(1);
    const size_t whole = n / 32 * 32;
    int64_t sum = 0;
    for (size_t i = 0; i < whole;) {
        const size_t end = std::min(whole, i + kBlock / 2);
        __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
        for (; i < end; i += 32) {
            const __m256i* v = reinterpret_cast<const __m256i*>(p + i);
            a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_xor_si256(_mm256_loadu_si256(v), flip), one));
            b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_xor_si256(_mm256_loadu_si256(v + 1), flip), one));
        }
        alignas(32) int32_t lanes[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), b);
        for (const int32_t lane : lanes) sum += lane;
    }
    uint64_t total = uint64_t(sum) + uint64_t(32768) * whole;
    for (size_t i = whole; i < n; ++i) total += p[i];
    return total;
}

using Pass = uint64_t (*)(const uint16_t*, size_t);

// The widest form the processor runs (the measured code also chooses the
// widest when the program starts), so that no pass is measured against a
// slower floor than the machine's, checked against the plain sum over the
// reference frame, whole and cut at odd places, with samples at the top of
// the range: a floor that summed wrongly stops the program.
Pass CheckedPass() {
    const Pass chosen = __builtin_cpu_supports("avx512bw") ? Sum512
                        : __builtin_cpu_supports("avx2")   ? Sum256
                                                           : WidenedSum;
    std::vector<uint16_t> check = ReferenceFrame();
    for (size_t i = 0; i < check.size(); i += 7) check[i] = uint16_t(65535 - i % 3);
    for (size_t begin : {size_t(0), size_t(1), size_t(33)})
        for (size_t n : {size_t(0), size_t(31), size_t(64), size_t(1001), check.size() - begin}) {
            if (chosen(check.data() + begin, n) != WidenedSum(check.data() + begin, n)) {
                std::fprintf(stderr, "the reference read pass sums %zu samples wrongly\n", n);
                std::abort();
            }
        }
    return chosen;
}

// Chosen and checked as the program starts: no timed pass pays for it.
const Pass gPass = CheckedPass();

}  // namespace

uint64_t ReadPass(const uint16_t* pixels, size_t count) {
    // The samples before the first whole cache line are added one by one:
    // vectors across two lines would cost two reads each.
    uint64_t head = 0;
    while (count > 0 && reinterpret_cast<uintptr_t>(pixels) % 64 != 0) {
        head += *pixels++;
        --count;
    }
    return head + gPass(pixels, count);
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

void PairedReadPass::Add(double computation, double readPass) {
    computations_ += computation;
    readPasses_ += readPass;
    fastestComputation_ = std::min(fastestComputation_, computation);
    fastestReadPass_ = std::min(fastestReadPass_, readPass);
}

void PairedReadPass::Report(benchmark::State& state) const {
    if (readPasses_ <= 0) return;
    state.counters["x_paired"] = computations_ / readPasses_;
    state.counters["x_paired_best"] = fastestComputation_ / fastestReadPass_;
}

}  // namespace bench

// Registered in every benchmark program, so each report carries the figure.
static void BM_ReferenceReadPass(benchmark::State& state) {
    const auto& frame = bench::ReferenceFrame();
    for (auto _ : state) benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size() * sizeof(uint16_t)));
}
BENCHMARK(BM_ReferenceReadPass);
