// From the bus to the working frame: VexamTakeFastFrame and the maker's
// camera's GrabFrame at full resolution with the correction applied, per
// frame, the simulated model-170 camera unpaced (its frame made once).
//
// caller_cpu_in_read_passes is the figure to hold against the goal: the
// calling thread's own CPU per frame (the copy out of the driver's read and
// the conversion) in read passes of the same run. The simulated bus thread
// stands in for the camera and the controller's DMA: nearly all its time is
// the simulated device copying packets into the host's buffers, which
// hardware does without the processor, and it copies every frame, taken or
// not. cpu_in_read_passes (the whole process, that thread included) is
// reported beside it for comparison only. take_in_read_passes is the
// caller's CPU per frame of VexamTakeFastFrame alone, measured after the
// timed frames (the rest of the caller's figure is the conversion). Pacing
// the camera does not make the caller's figure steadier: the caller then
// wakes once a frame with cold caches and a slower core.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "ksfg32/PravenkaCamera.h"
#include "camera_description.h"
#include "reference.h"
#include "vexamapi.h"

namespace {

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ReadPassSeconds() {
    const auto& frame = bench::ReferenceFrame();
    const int passes = 200;
    const double start = ProcessCpuSeconds();
    for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
    return (ProcessCpuSeconds() - start) / passes;
}

void BM_BusToWorkingFrame(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("ks-vexam-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "camera.txt") << bench::UsbCameraDescription(0);
    setenv("KS_USB_SIM", (dir / "camera.txt").c_str(), 1);
    const double readPass = ReadPassSeconds();
    double cpu = 0, callerCpu = 0, takeCpu = 0;
    int64_t frames = 0, failed = 0;
    {
        if (VexamNumCameras() != 1) {
            state.SkipWithError("no camera");
            return;
        }
        ksfg::PravenkaCamera camera(ksfg::LinkedVexamApi(), 1);
        if (camera.Initialize(dir.string()) != 0) {
            state.SkipWithError("the camera was refused");
            return;
        }
        camera.SetApplyCorrection(1);
        camera.SetFlipY(0);
        camera.EnableStream(1);
        std::vector<uint16_t> work(kWorkFrameSamples);
        for (int i = 0; i < 8; ++i) camera.GrabFrame(work.data());  // the stream settles
        const double start = ProcessCpuSeconds();
        const double callerStart = bench::ThreadSeconds();
        for (auto _ : state) {
            if (camera.GrabFrame(work.data()) != 0) ++failed;
            ++frames;
            benchmark::DoNotOptimize(work.data());
        }
        cpu = ProcessCpuSeconds() - start;
        callerCpu = bench::ThreadSeconds() - callerStart;
        // The copy out of the driver's read alone, as many frames again.
        const double takeStart = bench::ThreadSeconds();
        for (int64_t i = 0; i < frames; ++i)
            if (camera.TakeFrame(work.data()) != 0) ++failed;
        takeCpu = bench::ThreadSeconds() - takeStart;
    }
    unsetenv("KS_USB_SIM");
    fs::remove_all(dir);
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_frame"] = frames ? cpu / double(frames) * 1e6 : 0;
    state.counters["read_pass_us"] = readPass * 1e6;
    state.counters["cpu_in_read_passes"] = frames && readPass > 0 ? cpu / double(frames) / readPass : 0;
    state.counters["caller_cpu_in_read_passes"] =
        frames && readPass > 0 ? callerCpu / double(frames) / readPass : 0;
    state.counters["take_in_read_passes"] = frames && readPass > 0 ? takeCpu / double(frames) / readPass : 0;
    state.counters["failed"] = double(failed);
}
BENCHMARK(BM_BusToWorkingFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

}  // namespace
