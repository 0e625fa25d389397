// The driver's waits and its register access over the simulated camera.
//
// BM_VirtualFiveSecondTimeOut: a five-second time-out on the virtual clock
// (AutoAdvance), as every driver test with a silent camera waits it; the
// real time it takes is what a test pays.
// BM_RegisterRead: one register read, driver to wire and back, through the
// bus thread and the simulated camera.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "DeviceContext.h"
#include "SimulatedBus.h"
#include "UsbCamera.h"
#include "UsbTransport.h"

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

}  // namespace
