// The image filters' per-frame work at the library's largest frame
// (1280 x 1024) and the system camera's (320 x 256), each beside a plain
// read pass over a frame of the same size (BM_ReadPass/<size>; at 1280 x
// 1024 also BM_ReferenceReadPass of the same run). Every iteration first
// puts the camera's frame back, untimed (BM_Restore/<size> times that copy
// alone), then sends the filter message 2 as the capture thread does, timed;
// the counter with_restore_us is the time of both; x_paired and
// x_paired_best compare it with a read pass over the frame put back the same
// way on every iteration (reference.h). Frames come from an
// uninitialised camera in display mode; 14 bits, a smooth beam, and for the
// temperature conversions also the same beam with a few counts of noise
// (/noisy).
#include <benchmark/benchmark.h>
#include <wx/image.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "FilterRig.h"
#include "zcamera/ZUiThread.h"
#include "zcamera/filters/ZSoftwareCorrection.h"
#include "zcamera/filters/ZTempCor.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;

// One camera of each size, in a folder of its own with calibration files.
struct Setup {
    Setup(uint32_t w, uint32_t h) : camera(("zcam-filter-bench-" + std::to_string(w)).c_str(), w, h, 14) {
        dir = fs::current_path();
        const size_t n = size_t(w) * h;
        frame.resize(n);
        noisy.resize(n);
        const auto& reference = bench::ReferenceFrame();
        uint32_t seed = 1;
        for (size_t i = 0; i < n; ++i) {
            frame[i] = uint16_t(reference[i % reference.size()] >> 2);
            seed = seed * 1664525u + 1013904223u;
            noisy[i] = uint16_t(std::clamp(int(frame[i]) + int(seed >> 29) - 4, 0, 16383));  // -4 .. +3
        }
        std::string offsets, greys, table;
        for (size_t i = 0; i < n; ++i) {
            offsets += std::to_string(100 + i % 37) + (i % w == w - 1 ? "\n" : ";");
            greys += std::to_string(900 + i % 201) + (i % w == w - 1 ? "\n" : ";");
        }
        ftest::WriteText("data/rej2_average.csv", offsets);
        ftest::WriteText("data/rej3_gainfactors.csv", greys);
        ftest::WriteText("data/rej3_greylevel.csv", "1000\n");
        for (int k = 0; k <= 16383; ++k) table += std::to_string(20.0 + k * 0.01) + ";";
        ftest::WriteText("data/tmptable.csv", table);
        zcam::EnsureImageHandlers();
        wxImage white(int(w), int(h), false);
        std::memset(white.GetData(), 255, n * 3);
        white.SaveFile("data/rej2_noisy.png", wxBITMAP_TYPE_PNG);
        for (size_t i = 0; i < n; i += 997) white.SetRGB(int(i % w), int(i / w), 0, 0, 0);  // 0.1 % bad
        white.SaveFile("data/rej1_unsaturated.png", wxBITMAP_TYPE_PNG);
    }
    ftest::DisplayCamera camera;
    fs::path dir;
    std::vector<uint16_t> frame, noisy;
};

// The set-ups live as long as the program; at its end only their folders go
// (the cameras' own teardown would run after the toolkit's statics).
std::map<uint32_t, Setup*>& Setups() {
    static auto* setups = new std::map<uint32_t, Setup*>;
    return *setups;
}

void RemoveFolders() {
    fs::current_path(fs::temp_directory_path());
    for (auto& [w, s] : Setups()) {
        std::error_code ec;
        fs::remove_all(s->dir.parent_path(), ec);
    }
}

Setup& For(uint32_t w, uint32_t h) {
    Setup*& s = Setups()[w];
    if (!s) {
        if (Setups().size() == 1) std::atexit(RemoveFolders);
        s = new Setup(w, h);
    }
    fs::current_path(s->dir);
    return *s;
}

template <typename Queue>
void Run(benchmark::State& state, Queue queue, bool noisy = false) {
    using Clock = std::chrono::steady_clock;
    Setup& s = For(uint32_t(state.range(0)), uint32_t(state.range(1)));
    ZCamera* c = s.camera.Camera();
    const uint32_t id = queue(c);
    uint16_t* frame = c->GetFrame();
    const std::vector<uint16_t>& source = noisy ? s.noisy : s.frame;
    const size_t bytes = source.size() * 2;
    bench::PairedReadPass paired;
    double both = 0;
    for (auto _ : state) {
        // The read pass beside the filter meets the frame as the filter does:
        // just put back.
        std::memcpy(frame, source.data(), bytes);
        const auto read = Clock::now();
        benchmark::DoNotOptimize(bench::ReadPass(frame, source.size()));
        const auto start = Clock::now();
        std::memcpy(frame, source.data(), bytes);
        const auto restored = Clock::now();
        c->MsgImageFilter(int32_t(id), FltProcess, 0);
        benchmark::DoNotOptimize(frame);
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - restored).count();
        state.SetIterationTime(seconds);
        both += std::chrono::duration<double>(end - start).count();
        paired.Add(seconds, std::chrono::duration<double>(start - read).count());
    }
    c->RemImageFilter(int32_t(id));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["with_restore_us"] = benchmark::Counter(both * 1e6 / double(state.iterations()));
    paired.Report(state);
}

// The filters' benchmarks time the message alone.
void Sizes(benchmark::internal::Benchmark* b) { b->Args({1280, 1024})->Args({320, 256})->UseManualTime(); }
void ReadSizes(benchmark::internal::Benchmark* b) { b->Args({1280, 1024})->Args({320, 256}); }

void BM_ReadPass(benchmark::State& state) {
    Setup& s = For(uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(bench::ReadPass(s.frame.data(), s.frame.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.frame.size() * 2));
}
BENCHMARK(BM_ReadPass)->Apply(ReadSizes);

void BM_Restore(benchmark::State& state) {
    Setup& s = For(uint32_t(state.range(0)), uint32_t(state.range(1)));
    uint16_t* frame = s.camera.Camera()->GetFrame();
    for (auto _ : state) {
        std::memcpy(frame, s.frame.data(), s.frame.size() * 2);
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.frame.size() * 2));
}
BENCHMARK(BM_Restore)->Apply(ReadSizes);

template <zcam::ZCorrectionPath Path>
void BM_SoftwareCorrection(benchmark::State& state) {
    Run(state, [](ZCamera* c) {
        auto filter = std::make_unique<zcam::ZSoftwareCorrection>();
        filter->SetPath(Path);
        return zcam::QueueFilterObject(c, std::move(filter));
    });
}
BENCHMARK_TEMPLATE(BM_SoftwareCorrection, zcam::ZCorrectionPath::PerPixel)
    ->Name("BM_SoftwareCorrection/perpixel")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SoftwareCorrection, zcam::ZCorrectionPath::Vector)->Name("BM_SoftwareCorrection")->Apply(Sizes);

void BM_FPNRemoval(benchmark::State& state) { Run(state, QueueFPNRemoval); }
BENCHMARK(BM_FPNRemoval)->Apply(Sizes);

template <bool Noisy>
void BM_TemperatureMkI(benchmark::State& state) {
    Run(
        state,
        [](ZCamera* c) {
            std::filesystem::remove("data/tmptype.csv");
            return QueueTemperatureCorrection(c, ZC_TEMP_CELSIUS);
        },
        Noisy);
}
BENCHMARK_TEMPLATE(BM_TemperatureMkI, false)->Name("BM_TemperatureMkI")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_TemperatureMkI, true)->Name("BM_TemperatureMkI/noisy")->Apply(Sizes);

// The same held to one path: the portable per-pixel one and the AVX2 one,
// beside the widest the filter takes where the processor has it (AVX-512
// with byte permutes, else AVX2).
template <bool Noisy, zcam::ZShowPath Path>
void BM_TemperatureMkIOnPath(benchmark::State& state) {
    Run(
        state,
        [](ZCamera* c) {
            std::filesystem::remove("data/tmptype.csv");
            auto filter = std::make_unique<zcam::ZTempCor1>(ZC_TEMP_CELSIUS);
            filter->SetPath(Path);
            return zcam::QueueFilterObject(c, std::move(filter));
        },
        Noisy);
}
BENCHMARK_TEMPLATE(BM_TemperatureMkIOnPath, false, zcam::ZShowPath::PerPixel)
    ->Name("BM_TemperatureMkI/perpixel")
    ->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_TemperatureMkIOnPath, true, zcam::ZShowPath::PerPixel)
    ->Name("BM_TemperatureMkI/noisy/perpixel")
    ->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_TemperatureMkIOnPath, false, zcam::ZShowPath::Avx2)->Name("BM_TemperatureMkI/avx2")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_TemperatureMkIOnPath, true, zcam::ZShowPath::Avx2)
    ->Name("BM_TemperatureMkI/noisy/avx2")
    ->Apply(Sizes);

template <bool Noisy>
void BM_TemperatureMkII(benchmark::State& state) {
    Run(
        state,
        [](ZCamera* c) {
            ftest::WriteText("data/tmptype.csv", "1\n");
            ftest::WriteText("data/tmptable.csv", "1;1;1;1;0;0;0;0;10;0;0.0001;1;100000;0;0.0001;1;0;0;0;0\n");
            return QueueTemperatureCorrection(c, ZC_TEMP_CELSIUS);
        },
        Noisy);
}
BENCHMARK_TEMPLATE(BM_TemperatureMkII, false)->Name("BM_TemperatureMkII")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_TemperatureMkII, true)->Name("BM_TemperatureMkII/noisy")->Apply(Sizes);

void BM_AveragingDepth4(benchmark::State& state) {
    Run(state, [](ZCamera* c) { return QueueAveraging(c, 4); });
}
BENCHMARK(BM_AveragingDepth4)->Apply(Sizes);

void BM_HistogramStretch(benchmark::State& state) { Run(state, QueueHistoStretch); }
BENCHMARK(BM_HistogramStretch)->Apply(Sizes);

void BM_Smoothing(benchmark::State& state) { Run(state, QueueSmoothing); }
BENCHMARK(BM_Smoothing)->Apply(Sizes);

}  // namespace
