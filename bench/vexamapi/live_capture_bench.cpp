// Live capture through the camera library: fgCapture 201 until a frame is
// delivered, then fgXfr 301 into the program's frame, with the simulated
// model-170 camera (through libvexamapi.so beside the library) paced at its
// largest rate, 200 frames/s. The frames/s reached and the process CPU per
// frame beside one read pass of the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera_description.h"
#include "ksfg32.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;

// Measures live capture end to end: the benchmark times a read pass, writes a camera description
// and settings into a temporary folder, starts the library there, and then repeats poll, transfer
// and next request. Files, environment and working directory must be in place before the library
// starts, and it is shut down before they are removed. The clock here sums the CPU time of all the
// process's threads, so work on library threads counts too.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_LiveCaptureTransfer(benchmark::State& state) {
    const auto& reference = bench::ReferenceFrame();
    double start = ProcessCpuSeconds();
    for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(bench::ReadPass(reference.data(), reference.size()));
    const double readPass = (ProcessCpuSeconds() - start) / 200;

    char pattern[] = "/tmp/ksfg-live-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const fs::path old = fs::current_path();
    // The two ini files below are opened by relative name, so they land in the temporary folder.
    fs::current_path(folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    // The temporary stream closes at the end of the statement, so the description is complete on
    // disk before fgInit. An interval of 5 ms gives 1000 / 5 = 200 frames/s.
    std::ofstream(folder + "/camera.txt") << bench::UsbCameraDescription(5);
    setenv("KS_USB_SIM", (folder + "/camera.txt").c_str(), 1);
    std::ofstream("ovtwin.ini") << "[Camera]\r\nDeviceImageSizeHalf=640,512\r\nDeviceImageSizeLowField=1280,1024\r\n"
                                   "DeviceImageSizeHighField=1280,1024\r\nDeviceImageSizeFrame=1280,1024\r\n"
                                   "[FG Config]\r\nVideo=digital\r\nFieldAlign=next\r\n";
    std::ofstream("ovtwenv.ini") << "[FG Hardware]\r\nVirtualMode=0\r\n";
    int32_t mode = -1;
    bool ok = fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&mode), nullptr) == 0 && mode == FG_VIRTUAL_LIVE &&
              fgGetNumOpenCameras() == 1 && fgConfig(FGM_LOAD_CONFIG, 0, nullptr) == 0;
    CaptureConfig config{};
    ok = ok && fgConfig(FGM_ACQ_CONFIG, FG_GET, &config) == 0;
    // Only the timing mode bits are replaced; the rest of the configuration goes back as it was
    // read.
    config.ModeWord = (config.ModeWord & ~kFgTimingModeMask) | 1;
    ok = ok && fgConfig(FGM_ACQ_CONFIG, FG_SET, &config) == 0;
    if (!ok) state.SkipWithError("live mode did not start with the simulated camera");
    std::vector<uint16_t> frame(kWorkFrameSamples);
    int64_t frames = 0;
    // The first request is made before the loop; afterwards each pass makes the one that the next
    // pass polls for.
    if (ok) fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
    start = ProcessCpuSeconds();
    for (auto _ : state) {
        if (!ok) break;
        uint32_t tag = 0;
        uint16_t status = FG_NOT_READY;
        while (status == FG_NOT_READY) status = fgCapture(FGM_GRAB, 1, &tag);
        FrameTransfer t{frame.data(), uint32_t(frame.size()), 0, 0, int32_t(tag)};
        if (status != 0 || fgXfr(FGM_XFR_FRAME, FG_GET, &t) != 0) {
            state.SkipWithError("capture failed");
            break;
        }
        fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
        ++frames;
    }
    // Read before the shutdown, which is therefore not charged to the frames.
    const double cpu = ProcessCpuSeconds() - start;
    fgInit(FGM_EXIT, 0, nullptr);
    unsetenv("KS_USB_SIM");
    fs::current_path(old);
    fs::remove_all(folder);
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // With 0.4 s over 400 frames this is 1000 us; beside a 100 us read pass, the ratio below is
    // 10.
    state.counters["cpu_us_per_frame"] = frames ? cpu / double(frames) * 1e6 : 0;
    state.counters["read_pass_us"] = readPass * 1e6;
    state.counters["cpu_in_read_passes"] = frames && readPass > 0 ? cpu / double(frames) / readPass : 0;
}
BENCHMARK(BM_LiveCaptureTransfer)->Iterations(400)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
