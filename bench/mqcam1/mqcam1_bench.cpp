// The driver's waits and its register access over the simulated camera.
//
// BM_VirtualFiveSecondTimeOut: a five-second time-out on the virtual clock
// (AutoAdvance), as every driver test with a silent camera waits it; the
// real time it takes is what a test pays.
// BM_RegisterRead: one register read, driver to wire and back, through the
// bus thread and the simulated camera.
// BM_FramesToReads: 1280 x 1024 16-bit frames from the simulated camera
// (unpaced, its bytes made ahead) through the driver into a client's
// queued reads, in real time: frames/s, process CPU per frame and that CPU
// in read passes of the same run (the bus's copy of each transfer included),
// and the frames dropped.
// BM_PacedFrames: the camera paced at 200 frames/s, its largest rate; every
// frame must reach a read ("dropped" stays 0).
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "mqcam1/DeviceContext.h"
#include "mqcam1/Driver.h"
#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/PixelFormat.h"
#include "SimulatedBus.h"
#include "StreamClass.h"
#include "mqcam1/stream/Streams.h"
#include "UsbCamera.h"
#include "mqcam1/UsbTransport.h"
#include "VideoFormats.h"
#include "WorkQueue.h"
#include "reference.h"

namespace {

void BM_VirtualFiveSecondTimeOut(benchmark::State& state) {
    kernel::clock::SetMode(kernel::ClockMode::AutoAdvance);
    kernel::KernelThreadScope registered;
    kernel::Event never;
    for (auto _ : state) {
        if (kernel::Wait(never, kernel::Seconds(5)) != kernel::STATUS_TIMEOUT) state.SkipWithError("no time-out");
    }
    kernel::clock::SetMode(kernel::ClockMode::Steady);
}
BENCHMARK(BM_VirtualFiveSecondTimeOut)->Unit(benchmark::kMicrosecond);

void BM_RegisterRead(benchmark::State& state) {
    kernel::clock::SetMode(kernel::ClockMode::AutoAdvance);
    kernel::KernelThreadScope registered;
    sim::UsbCamera camera(sim::UsbCamDescription{});
    camera.SetClock([] { return kernel::clock::Now(); });
    auto bus = std::make_unique<usb::SimulatedBus>(camera, usb::SimulatedBus::Mode::Thread);
    auto context = std::make_unique<mqcam1::DeviceContext>();
    context->lowerDevice = bus.get();
    uint32_t value = 0;
    for (auto _ : state) {
        if (mqcam1::ReadRegister(context.get(), 416, &value) != kernel::STATUS_SUCCESS) state.SkipWithError("failed");
        benchmark::DoNotOptimize(value);
    }
    bus.reset();
    kernel::clock::SetMode(kernel::ClockMode::Steady);
}
BENCHMARK(BM_RegisterRead)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The driver entered, a camera arrived on a threaded bus, the video pin
// open at 1280 x 1024 with `reads` reads queued and running.
class Streaming {
   public:
    Streaming(const std::string& description, int reads) {
        sim::UsbCamDescription d;
        std::string error;
        sim::ParseDescription(description, d, &error);
        camera = std::make_unique<sim::UsbCamera>(d);
        camera->SetClock([] { return kernel::clock::Now(); });
        bus = std::make_unique<usb::SimulatedBus>(*camera, usb::SimulatedBus::Mode::Thread);
        bus->InstanceName = "camera0";
        kernel::InstallDelayedWorkQueue(&queue);
        mqcam1::DriverEntry(&driver, "\\Registry\\Machine\\System\\Services\\mqcam1");
        kernel::NTSTATUS status;
        adapter = streamclass::Adapter::Arrive(&driver, bus.get(), bus.get(), &status);
        if (!adapter || adapter->Open(&file) != kernel::STATUS_SUCCESS) return;
        auto* context = static_cast<mqcam1::DeviceContext*>(adapter->Extension());
        mqcam1::FormatRange* range = mqcam1::RangeOf(mqcam1::PinRanges(context, 0)->formats[0]);
        streamclass::KS_DATAFORMAT_VIDEOINFOHEADER format{range->video.DataRange, range->video.VideoInfoHeader};
        format.DataFormat.FormatSize = sizeof format;
        if (adapter->OpenPin(file, 0, &format.DataFormat, &pin) != kernel::STATUS_SUCCESS) return;
        stream = mqcam1::PinStream(context, 0);
        pin->SetState(streamclass::KSSTATE_PAUSE);
        buffers.assign(size_t(reads), std::vector<uint8_t>(stream->frameSize));
        for (auto& b : buffers) pending.push_back(pin->QueueRead(b.data(), uint32_t(b.size())));
        ok = pin->SetState(streamclass::KSSTATE_RUN) == kernel::STATUS_SUCCESS;
    }
    ~Streaming() {
        if (pin) {
            pin->SetState(streamclass::KSSTATE_STOP);
            adapter->ClosePin(pin);
        }
        if (file) adapter->Close(file);
        adapter.reset();
        queue.Drain();
        kernel::InstallDelayedWorkQueue(nullptr);
        bus.reset();
        if (driver.DriverUnload) driver.DriverUnload(&driver);
    }
    // Waits for the oldest read and queues its buffer again; false when it
    // failed.
    bool NextFrame() {
        auto read = std::move(pending.front());
        pending.pop_front();
        bool whole = pin->Await(*read, kernel::Seconds(10)) == kernel::STATUS_SUCCESS &&
                     read->headers.header.DataUsed == stream->frameSize;
        void* buffer = read->headers.header.Data;
        pending.push_back(pin->QueueRead(buffer, stream->frameSize));
        return whole;
    }

    kernel::WorkQueue queue{kernel::WorkQueue::Mode::Worker};
    std::unique_ptr<sim::UsbCamera> camera;
    std::unique_ptr<usb::SimulatedBus> bus;
    streamclass::DriverObject driver;
    std::unique_ptr<streamclass::Adapter> adapter;
    streamclass::Adapter::FileObject* file = nullptr;
    streamclass::Adapter::Pin* pin = nullptr;
    mqcam1::StreamContext* stream = nullptr;
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<std::unique_ptr<streamclass::Adapter::Pin::Read>> pending;
    bool ok = false;
};

constexpr const char* kBenchCamera =
    "sensor = 1280 x 1024\nbitdepth = 16\ncode = 5\ncodes = 5\nbeam = pattern\nmade_ahead = 1\n"
    "reg.0x1040 = 0x10000010\nreg.0x1048 = 0x1000\nreg.0x104C = 2\n";

// CPU seconds of one read pass over a 1280 x 1024 16-bit frame, now.
double ReadPassSeconds() {
    const auto& frame = bench::ReferenceFrame();
    const int passes = 200;
    double start = ProcessCpuSeconds();
    for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
    return (ProcessCpuSeconds() - start) / passes;
}

void RunFrames(benchmark::State& state, const std::string& description) {
    kernel::clock::SetMode(kernel::ClockMode::Steady);
    kernel::KernelThreadScope registered;
    const double readPass = ReadPassSeconds();
    double cpu = 0;
    uint64_t frames = 0, broken = 0, dropped = 0;
    {
        Streaming s(description, 8);
        if (!s.ok) {
            state.SkipWithError("the stream did not start");
            return;
        }
        for (int i = 0; i < 8; ++i) s.NextFrame();  // the stream settles
        const uint32_t droppedBefore = s.stream->framesDropped;
        const double start = ProcessCpuSeconds();
        for (auto _ : state) {
            if (!s.NextFrame()) ++broken;
            ++frames;
        }
        cpu = ProcessCpuSeconds() - start;
        dropped = s.stream->framesDropped - droppedBefore;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_frame"] = frames ? cpu / double(frames) * 1e6 : 0;
    state.counters["read_pass_us"] = readPass * 1e6;
    state.counters["cpu_in_read_passes"] = frames && readPass > 0 ? cpu / double(frames) / readPass : 0;
    state.counters["dropped"] = double(dropped);
    state.counters["broken"] = double(broken);
    state.SetBytesProcessed(int64_t(frames) * 1280 * 1024 * 2);
}

void BM_FramesToReads(benchmark::State& state) { RunFrames(state, kBenchCamera); }
BENCHMARK(BM_FramesToReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);

void BM_PacedFrames(benchmark::State& state) {
    RunFrames(state, std::string(kBenchCamera) + "frame_interval_ms = 5\n");
}
BENCHMARK(BM_PacedFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(400);

}  // namespace
