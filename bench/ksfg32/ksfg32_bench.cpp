// Capture and transfer in "Demo" (virtual mode 2): fgCapture 201 until a
// frame is delivered, then fgXfr 301 into the program's frame, 1,000 frames.
//
// BM_DemoCaptureTransfer repeats 201 as the waits ask: after each delivered
// frame the next capture first waits its 15 ms for a frame nobody has asked
// for yet, then asks. BM_DemoRequestCaptureTransfer asks for the next frame
// with fgTiming 407 as soon as the last one is copied out, so the capture
// only waits for the grab itself; BM_DemoRequestCaptureTransferFlipped does
// the same with the window's flip set, so that the demo camera turns every
// frame upside down as it grabs it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ksfg32.h"

namespace {

namespace fs = std::filesystem;

// Starts the library in Demo, timing mode 1, in a temporary folder.
class DemoSession {
public:
    DemoSession() {
        char pattern[] = "/tmp/ksfg-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        old_ = fs::current_path();
        fs::current_path(folder_);
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        std::ofstream("ovtwin.ini") << "[Camera]\r\nDeviceImageSizeHalf=640,512\r\nDeviceImageSizeLowField=1280,1024\r\n"
                                       "DeviceImageSizeHighField=1280,1024\r\nDeviceImageSizeFrame=1280,1024\r\n"
                                       "[FG Config]\r\nVideo=digital\r\nFieldAlign=next\r\n";
        std::ofstream("ovtwenv.ini") << "[FG Hardware]\r\nVirtualMode=2\r\n";
        int32_t mode = -1;
        ok_ = fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&mode), nullptr) == 0 && mode == FG_VIRTUAL_DEMO &&
              fgConfig(FGM_LOAD_CONFIG, 0, nullptr) == 0;
        CaptureConfig config{};
        ok_ = ok_ && fgConfig(FGM_ACQ_CONFIG, FG_GET, &config) == 0;
        config.ModeWord = (config.ModeWord & ~kFgTimingModeMask) | 1;
        ok_ = ok_ && fgConfig(FGM_ACQ_CONFIG, FG_SET, &config) == 0;
    }
    ~DemoSession() {
        fgInit(FGM_EXIT, 0, nullptr);
        fs::current_path(old_);
        fs::remove_all(folder_);
    }
    bool Ok() const { return ok_; }

private:
    std::string folder_;
    fs::path old_;
    bool ok_ = false;
};

bool CaptureAndTransfer(std::vector<uint16_t>& frame) {
    uint32_t tag = 0;
    uint16_t status = FG_NOT_READY;
    while (status == FG_NOT_READY) status = fgCapture(FGM_GRAB, 1, &tag);
    FrameTransfer t{frame.data(), uint32_t(frame.size()), 0, 0, int32_t(tag)};
    return status == 0 && fgXfr(FGM_XFR_FRAME, FG_GET, &t) == 0;
}

void Run(benchmark::State& state, bool request, bool flip = false) {
    DemoSession session;
    if (!session.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    if (flip) {
        CaptureRoi roi{};
        roi.RecordSize = int32_t(sizeof roi);
        roi.Resolution = 1;
        fgConfig(FGM_ROI_CONFIG, FG_GET, &roi);
        roi.FlipY = 1;
        if (fgConfig(FGM_ROI_CONFIG, FG_SET, &roi) != 0) {
            state.SkipWithError("the flip was refused");
            return;
        }
    }
    std::vector<uint16_t> frame(kWorkFrameSamples);
    if (request) fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
    for (auto _ : state) {
        if (!CaptureAndTransfer(frame)) {
            state.SkipWithError("capture failed");
            break;
        }
        if (request) fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWorkFrameSamples * sizeof(uint16_t)));
}

void BM_DemoCaptureTransfer(benchmark::State& state) { Run(state, false); }
void BM_DemoRequestCaptureTransfer(benchmark::State& state) { Run(state, true); }
void BM_DemoRequestCaptureTransferFlipped(benchmark::State& state) { Run(state, true, true); }

}  // namespace

BENCHMARK(BM_DemoCaptureTransfer)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoRequestCaptureTransfer)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoRequestCaptureTransferFlipped)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
