// Image files per 1280 x 1024 frame, each figure beside the reference read
// pass of the same run: binary image files written and read frame by frame
// as an export and an import do it (beside the system's own floor for writing
// the same bytes into a new file), a 16-bit PNG file written and read
// back, and the program's whole import road for a binary file (each frame
// read, stored as a sample, its results calculated with every calculation
// on and shown, added to the statistics, the view redrawn).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/DemoProgram.h"
#include "ksfg32.h"
#include "ksfile32.h"
#include "mainwin/ImageFiles.h"
#include "mainwin/Import.h"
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

using bench::demo::Clock;

// The time per frame beside the read pass of the same run (the best of
// 100 passes, as every benchmark of the program takes it).
void Report(benchmark::State& state, Clock::duration spent, int64_t frames) {
    const double perFrame = std::chrono::duration<double>(spent).count() / double(std::max<int64_t>(frames, 1));
    const double readPass = bench::demo::ReadPassSeconds();
    state.counters["frame_ms"] = perFrame * 1e3;
    state.counters["read_pass_ms"] = readPass * 1e3;
    state.counters["x_read_pass"] = perFrame / readPass;
}

void Report(benchmark::State& state, Clock::time_point start) {
    Report(state, Clock::now() - start, state.iterations());
}

// Frames of one binary file, as an export of several samples writes them:
// the header with the first, each frame appended to the file. The file of
// each round is new, as an export's temporary file is; it is deleted
// between rounds, untimed.
constexpr int kFramesPerFile = 10;

// One new file of kFramesPerFile frames a round, written by writeFile(path).
template <typename WriteFile>
void TimeNewFiles(benchmark::State& state, WriteFile writeFile) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/frames.bin";
    Clock::duration spent{};
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
        const Clock::time_point t0 = Clock::now();
        const bool ok = writeFile(path);
        spent += Clock::now() - t0;
        if (!ok) state.SkipWithError("write failed");
        frames += kFramesPerFile;
    }
    Report(state, spent, frames);
    fs::remove_all(folder);
}

void BM_BinaryFrameWrite(benchmark::State& state) {
    ImageFileHeader h = FrameHeader();
    h.FrameCount = kFramesPerFile;
    const auto& frame = bench::ReferenceFrame();
    TimeNewFiles(state, [&](const std::string& path) {
        for (int k = 0; k < kFramesPerFile; ++k)
            if (fileImgSave(path.c_str(), &h, frame.data(), int16_t(k > 0)) != 0) return false;
        return true;
    });
}

// The floor the system sets for BM_BinaryFrameWrite: the same bytes of the
// same frames written into a new file of the same folder with plain system
// calls, one open file, nothing of the program's between. A new file's
// pages cost the system more than the copy of the bytes.
void BM_SystemNewFileWrite(benchmark::State& state) {
    ImageFileHeader h = FrameHeader();
    h.FrameCount = kFramesPerFile;
    const auto& frame = bench::ReferenceFrame();
    const size_t bytes = frame.size() * sizeof(uint16_t);
    TimeNewFiles(state, [&](const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && ::write(fd, &h, sizeof h) == ssize_t(sizeof h);
        for (int k = 0; ok && k < kFramesPerFile; ++k) ok = ::write(fd, frame.data(), bytes) == ssize_t(bytes);
        if (fd >= 0) ::close(fd);
        return ok;
    });
}

void BM_BinaryFrameRead(benchmark::State& state) {
    const std::string folder = TempFolder();
    const std::string path = folder + "/frames.bin";
    ImageFileHeader h = FrameHeader();
    h.FrameCount = kFramesPerFile;
    const auto& frame = bench::ReferenceFrame();
    for (int k = 0; k < kFramesPerFile; ++k) fileImgSave(path.c_str(), &h, frame.data(), int16_t(k > 0));
    std::vector<uint16_t> out(frame.size());
    const int16_t size[2] = {kWidth, kHeight};
    const Clock::time_point start = Clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        if (fileImgLoad(path.c_str(), &h, out.data(), size, int16_t(frames % kFramesPerFile)) != 0)
            state.SkipWithError("read failed");
        ++frames;
    }
    Report(state, Clock::now() - start, frames);
    if (out != frame) state.SkipWithError("the frame read back differs");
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

// The import road in the real program's logic (Demo, headless, every
// calculation on): a binary file of frames tagged as one camera model,
// each frame read into the current image, stored as a sample, analysed,
// shown, counted in the statistics and drawn. The ring of samples has gone
// round once untimed, so that the timed frames land in slots used before
// and the calculations have had their first frames.
void BM_ImportRoad(benchmark::State& state) {
    bench::demo::DemoProgram program;
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    Capture::SetCaptureState(Capture::Stop);
    const std::string folder = TempFolder();
    const std::string path = folder + "/beam-UV.bin";
    ImageFileHeader h{};
    File::BuildImageFileHeader(Image::CurrentImage, kImageFileBinary, kFramesPerFile, h);
    const auto& frame = bench::ReferenceFrame();
    for (int k = 0; k < kFramesPerFile; ++k) fileImgSave(path.c_str(), &h, frame.data(), int16_t(k > 0));
    Sample::SetBufferSize(2 * kFramesPerFile);
    Sample::OpenSampleBuffer(true);
    int16_t type = 0;
    for (int round = 0; round < 3; ++round) File::ImportImageFile(path, type);
    const int16_t before = Sample::GetSampleCount();
    Clock::duration spent{};
    int64_t frames = 0;
    for (auto _ : state) {
        type = 0;
        const Clock::time_point t0 = Clock::now();
        if (File::ImportImageFile(path, type) != 0) state.SkipWithError("the import failed");
        spent += Clock::now() - t0;
        frames += kFramesPerFile;
    }
    if (Sample::GetSampleCount() != before || before != 2 * kFramesPerFile)
        state.SkipWithError("the frames were not stored as samples");
    Report(state, spent, frames);
    fs::remove_all(folder);
}

BENCHMARK(BM_BinaryFrameWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemNewFileWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryFrameRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png16Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png16Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRoad)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
