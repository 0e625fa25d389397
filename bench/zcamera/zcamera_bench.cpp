// The infrared-camera library's per-frame work, each figure beside
// BM_ReferenceReadPass (1280 x 1024) of the same run: the conversion of a
// 14-bit 1280 x 1024 frame into the 8-bit display frame on each processor
// path; one 320 x 256 frame of the system's camera read through the USB
// transport from the simulated bus (the camera pumping frames in virtual
// time), also beside a plain read pass over a frame of that size; and the
// system camera's frames through the whole library on the unpaced simulator
// (start, message 2 for each frame, the caller's copy).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "LogicImage.h"
#include "ZTestDoubles.h"
#include "devices/SystemRig.h"
#include "zcamera.h"
#include "zcamera/ZDisplay.h"
#include "SimBus.h"
#include "reference.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/usb/ZccTransport.h"

namespace {

constexpr int kWidth = 320, kHeight = 256;
constexpr int kFrameBytes = kWidth * kHeight * 2;

template <void (*Convert)(const uint16_t*, uint8_t*, size_t, uint32_t)>
void BM_ConvertFrame1280x1024(benchmark::State& state) {
    // the reference frame brought to 14 bits, as the cameras deliver it
    std::vector<uint16_t> frame(bench::ReferenceFrame());
    for (uint16_t& p : frame) p >>= 2;
    std::vector<uint8_t> display(frame.size());
    for (auto _ : state) {
        Convert(frame.data(), display.data(), frame.size(), 6);
        benchmark::DoNotOptimize(display.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size() * 2));
}
BENCHMARK_TEMPLATE(BM_ConvertFrame1280x1024, zcam::ConvertTo8)->Name("BM_ConvertFrame1280x1024");

void BM_ReadPass320x256(benchmark::State& state) {
    std::vector<uint16_t> frame(bench::ReferenceFrame().begin(), bench::ReferenceFrame().begin() + kWidth * kHeight);
    for (auto _ : state) benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_ReadPass320x256);

void BM_SimulatedFrameRead320x256(benchmark::State& state) {
    sim::zcam::Scenario s;
    sim::zcam::DeviceSpec d;
    d.Camera.emplace();
    d.Camera->Noise = 4;
    s.Devices = {d};
    sim::zcam::SimBus bus(s, std::make_shared<sim::zcam::VirtualClock>());
    bus.SetRecording(false);
    zcam::usb::SetBackend(&bus);
    zcam::ZCC_Handle* h = zcam::ZCC_Open(0);
    if (!h) {
        state.SkipWithError("no simulated camera");
        return;
    }
    auto logic = sim::zcam::MakeLogicImage(4096);
    zcam::ZCC_TransferLogic(h, zcam::ZDstFPGA_Main, logic.data(), int32_t(logic.size()));
    for (uint16_t w : {0xFFFD, 0xFFFD, 0xFFFD, 0xFFCF, 0xFFC3, 0xFFC4, 0xFF80}) zcam::ZCC_CmdFPGA(h, w);
    std::vector<uint16_t> frame(kWidth * kHeight);
    int failures = 0;
    for (auto _ : state) {
        if (zcam::ZCC_BulkRead(h, frame.data(), kFrameBytes) != 0) ++failures;
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
    state.counters["failed_reads"] = failures;
    zcam::ZCC_Close(h);
    zcam::usb::SetBackend(nullptr);
}
BENCHMARK(BM_SimulatedFrameRead320x256);

// Frames through the capture loop of a 1280 x 1024 camera whose grabber
// hands over a frame at every fetch from memory: the fetch into the frame,
// the marker rule, the filter messages and the display conversion, per frame.
void BM_CaptureLoopFrames1280x1024(benchmark::State& state) {
    ztest::Rig rig("zcam-bench", {0x8500});
    {
        std::lock_guard lock(rig.G.Lock);
        rig.G.Pattern = bench::ReferenceFrame();
        for (uint16_t& p : rig.G.Pattern) p >>= 4;  // 12 bits, as the camera delivers them
        rig.G.Endless = true;
    }
    zcam::ZCameraImpl camera(0, nullptr, 0);
    if (!camera.IsInitialised() || camera.GetWidth() != 1280 || camera.GetHeight() != 1024) {
        state.SkipWithError("no 1280 x 1024 camera");
        return;
    }
    camera.SetCaptureMode(1);
    camera.StartCapture();
    // Each iteration lets the loop run 50 ms; the frames it finished in them
    // count (reading the count only at the ends keeps the camera lock free).
    const double first = camera.GetFrameCount();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double frames = camera.GetFrameCount() - first;
    camera.StopCapture();
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["frame_bytes_per_second"] =
        benchmark::Counter(frames * 1280 * 1024 * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CaptureLoopFrames1280x1024)->UseRealTime()->Iterations(20);

struct FrameSignal {
    std::mutex Lock;
    std::condition_variable Arrived;
    uint64_t Frames = 0;
};

uint32_t SignalFrame(ZCamera*, intptr_t user, uint32_t message, intptr_t) {
    if (message != FltProcess) return 0;
    auto* s = reinterpret_cast<FrameSignal*>(user);
    {
        std::lock_guard lock(s->Lock);
        ++s->Frames;
    }
    s->Arrived.notify_one();
    return 0;
}

// The system camera (0x8640) on the simulated bus in virtual time: its real
// device, readout and USB grabber. Each iteration waits for the next
// message 2 and copies that frame as a caller does.
void BM_SystemCameraFrames320x256(benchmark::State& state) {
    ztest::SystemRig rig("zcam-bench-system", {simtest::CameraOn(0, 0x8640)});
    rig.Sim->Bus.SetRecording(false);
    zcam::ZCameraImpl camera(0, nullptr, 0);
    if (!camera.IsInitialised() || camera.GetFrameSizeInBytes() != kFrameBytes) {
        state.SkipWithError("no system camera");
        return;
    }
    FrameSignal signal;
    const int32_t id = camera.AddImageFilter(SignalFrame, reinterpret_cast<intptr_t>(&signal));
    std::vector<uint16_t> copy(kWidth * kHeight);
    camera.SetCaptureMode(1);
    camera.StartCapture();
    uint64_t seen = 0;
    for (auto _ : state) {
        {
            std::unique_lock lock(signal.Lock);
            signal.Arrived.wait(lock, [&] { return signal.Frames > seen; });
            seen = signal.Frames;
        }
        camera.CopyFrameBuffer(copy.data(), kFrameBytes);
        benchmark::DoNotOptimize(copy.data());
    }
    camera.RemImageFilter(id);
    camera.StopCapture();
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames_delivered"] = double(signal.Frames);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_SystemCameraFrames320x256)->UseRealTime()->Iterations(2000);

}  // namespace
