// Test sessions of 50 samples of 1280 x 1024: the save road (the image
// selection choosing all, every sample shown from the sample buffer, coded
// when "Compress" is on, written with its record, the file committed) and
// the load road's sample loop (each record and image read and stored as a
// new sample), raw and with "Compress" on, per sample beside one plain read
// pass over a frame. Headless: the view and the camera library are not
// started, so their calls return at once and only the session's own work
// and the sample buffer's are timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/Image.h"
#include "capture/ImageSelection.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "capture/Options.h"
#include "reference.h"
#include "session/SessionStorage.h"
#include "session/TestSession.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 50;

double ReadPassSeconds() {
    const auto& frame = bench::ReferenceFrame();
    double best = 1e9;
    for (int i = 0; i < 100; ++i) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// A data folder, a sample buffer of 50 beam frames (each shifted by its
// number) and the current image of 1280 x 1024.
class SessionBench {
public:
    SessionBench() {
        char pattern[] = "/tmp/ks-session-bench-XXXXXX";
        root_ = mkdtemp(pattern);
        Brixel::gsDataFolder = root_ + "/";
        Brixel::gsMainIniPath = root_ + "/ovtwin.ini";
        Brixel::gsEnvIniPath = root_ + "/ovtwenv.ini";
        pixels_.assign(size_t(1280) * 1024, 0);
        ImageRecord& r = Image::CurrentImage;
        r.Width = r.Stride = 1280;
        r.Height = 1024;
        r.BufferSamples = int32_t(pixels_.size());
        r.BitsPerPixel = 16;
        r.Pixels = pixels_.data();
        Sample::gBuffer.BufferPath = Brixel::gsDataFolder;
        Sample::gBuffer.BufferFileName = "BENCH001.$$$";
        Sample::gBuffer.BufferSize = Sample::gBuffer.DiskLimit = 2 * kSamples;
        Sample::gBuffer.BufferWrap = true;
        Sample::OpenSampleBuffer(true);
        ok_ = Sample::gBuffer.StoreOpen;
        ImageSelection::SetShower([](ImageSelection& s) { s.SelectAll(true); });
    }
    ~SessionBench() {
        ImageSelection::SetShower(nullptr);
        Sample::CloseSampleBuffer();
        Sample::ResetSampleState();
        Image::ResetImageState();
        Options::Compress = 0;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    bool Ok() const { return ok_; }
    std::string Path() const { return root_ + "/Bench.ATS"; }

    void FillBuffer() {
        const auto& frame = bench::ReferenceFrame();
        for (int n = 1; n <= kSamples; ++n) {
            std::copy(frame.begin(), frame.end(), pixels_.begin());
            std::rotate(pixels_.begin(), pixels_.begin() + n * 37, pixels_.end());
            Image::CurrentImage.FrameTag = 1000 + n;
            Sample::StoreSample(Image::CurrentImage);
        }
    }
    void EmptyBuffer() {
        Sample::CloseSampleBuffer();
        Sample::OpenSampleBuffer(true);
    }

private:
    std::string root_;
    std::vector<uint16_t> pixels_;
    bool ok_ = false;
};

void Report(benchmark::State& state, double seconds, double readPass) {
    const double perSample = seconds / double(state.iterations()) / kSamples;
    state.counters["ms_per_sample"] = perSample * 1000;
    state.counters["read_pass_ms"] = readPass * 1000;
    state.counters["x_read_pass"] = perSample / readPass;
}

void BM_SaveSession(benchmark::State& state) {
    SessionBench bench;
    if (!bench.Ok()) {
        state.SkipWithError("no sample buffer");
        return;
    }
    Options::Compress = int16_t(state.range(0));
    bench.FillBuffer();
    const double readPass = ReadPassSeconds();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int16_t status = Storage::SaveTestSession(bench.Path());
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (status != 0) state.SkipWithError("save failed");
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["file_mb"] = double(fs::file_size(bench.Path())) / 1e6;
    Report(state, total, readPass);
}
BENCHMARK(BM_SaveSession)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenSessionSamples(benchmark::State& state) {
    SessionBench bench;
    if (!bench.Ok()) {
        state.SkipWithError("no sample buffer");
        return;
    }
    Options::Compress = int16_t(state.range(0));
    bench.FillBuffer();
    if (Storage::SaveTestSession(bench.Path()) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    const double readPass = ReadPassSeconds();
    double total = 0;
    for (auto _ : state) {
        bench.EmptyBuffer();
        const auto t0 = Clock::now();
        Storage::DocumentPtr root;
        Storage::StoragePtr grabber, camera;
        Storage::OpenStorageFile(bench.Path(), 0, root);
        Storage::OpenSubStorage(*root, "FrameGrabber0", 0, grabber);
        Storage::OpenSubStorage(*grabber, "Camera0", 0, camera);
        Storage::LoadProgress progress;
        Storage::LoadNumberedSamples(bench.Path(), *camera, progress);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (Sample::GetSampleCount() != kSamples) state.SkipWithError("samples missing");
        state.SetIterationTime(s);
        total += s;
    }
    Report(state, total, readPass);
}
BENCHMARK(BM_OpenSessionSamples)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
