// Image files per 1280 x 1024 frame, each figure beside the reference read
// pass of the same run: a binary image file's frame written and read back,
// and a 16-bit PNG file written and read back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ksfg32.h"
#include "ksfile32.h"
#include "mainwin/ImageFiles.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;

constexpr int16_t kWidth = 1280;
constexpr int16_t kHeight = 1024;

std::string TempFolder() {
    char pattern[] = "/tmp/ks-files-bench-XXXXXX";
    return mkdtemp(pattern);
}

ImageFileHeader FrameHeader() {
    ImageFileHeader h{};
    File::InitImageFileHeader(h);
    std::memcpy(h.Rev, "ovtw4.8.3", 9);
    h.Width = kWidth;
    h.Height = kHeight;
    h.ImageSize = int32_t(kWidth) * kHeight;
    h.PixelWidth = h.PixelHeight = 6.7f;
    h.BitCount = 16;
    h.Reserved0 = 0;
    h.FrameCount = 1;
    h.Resolution = 1;
    h.VideoFormat = 2;
    h.FileType = kImageFileBinary;
    return h;
}

using Clock = std::chrono::steady_clock;

// The loop's time per frame beside the read pass of the same run.
void Report(benchmark::State& state, Clock::time_point start) {
    const double perFrame =
        std::chrono::duration<double>(Clock::now() - start).count() / double(std::max<int64_t>(state.iterations(), 1));
    const auto& frame = bench::ReferenceFrame();
    const auto t0 = Clock::now();
    for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
    const double readPass = std::chrono::duration<double>(Clock::now() - t0).count() / 50;
    state.counters["frame_ms"] = perFrame * 1e3;
    state.counters["read_pass_ms"] = readPass * 1e3;
    state.counters["x_read_pass"] = perFrame / readPass;
}

void BM_BinaryFrameWrite(benchmark::State& state) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/frame.bin";
    const ImageFileHeader h = FrameHeader();
    const auto& frame = bench::ReferenceFrame();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(fileImgSave(path.c_str(), &h, frame.data(), 0));
    Report(state, start);
    fs::remove_all(folder);
}

void BM_BinaryFrameRead(benchmark::State& state) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/frame.bin";
    const ImageFileHeader h = FrameHeader();
    const auto& frame = bench::ReferenceFrame();
    fileImgSave(path.c_str(), &h, frame.data(), 0);
    std::vector<uint16_t> out(frame.size());
    const int16_t size[2] = {kWidth, kHeight};
    const Clock::time_point start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(fileImgLoad(path.c_str(), &h, out.data(), size, 0));
    Report(state, start);
    fs::remove_all(folder);
}

void BM_Png16Write(benchmark::State& state) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/frame.png";
    const auto& frame = bench::ReferenceFrame();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(fileImgSavePng16(path.c_str(), frame.data(), 0));
    Report(state, start);
    fs::remove_all(folder);
}

void BM_Png16Read(benchmark::State& state) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/frame.png";
    const auto& frame = bench::ReferenceFrame();
    fileImgSavePng16(path.c_str(), frame.data(), 0);
    std::vector<uint16_t> out(frame.size());
    const Clock::time_point start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(fileImgLoadPng16(path.c_str(), out.data(), 0));
    Report(state, start);
    fs::remove_all(folder);
}

BENCHMARK(BM_BinaryFrameWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryFrameRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png16Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png16Read)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
