// The infrared camera's grab: a 320 x 256 frame of 14-bit samples copied
// from the camera library, scaled to 16 bits and spread into 4 x 4 blocks
// of the working frame, with and without the correction table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ksfg32/QuorixCamera.h"
#include "ks_types.h"

namespace {

// Both benchmarks go through Grab, which builds a camera on a table of lambdas and then, in each
// timed pass, announces a frame through the filter callback and grabs it into the working frame.
// The sensor samples are a function-local static, made on the first copy and shared by later ones.
// The two runs differ only in the correction flag they pass.
std::vector<uint16_t>& SensorFrame() {
    static std::vector<uint16_t> frame = [] {
        std::vector<uint16_t> f(320 * 256);
        // The mask keeps each sample within 14 bits, and the odd step makes neighbours differ:
        // sample 442 is 16354, sample 443 wraps from 16391 to 7. The pattern repeats after 16384
        // samples, so five times in the frame.
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint16_t((i * 37) & 0x3FFF);
        return f;
    }();
    return frame;
}

// A camera library that answers every call and copies the frame above.
std::shared_ptr<const ksfg::ZcamApi> FrameApi() {
    auto api = std::make_shared<ksfg::ZcamApi>();
    // A non-null handle with no object behind it: the lambdas here ignore it, and nothing may
    // dereference it.
    api->OpenCamera = [](uint32_t) { return reinterpret_cast<ZCamera*>(1); };
    api->CloseCamera = [](ZCamera*) {};
    api->IsInitialised = [](ZCamera*) -> uint8_t { return 1; };
    api->IsCapturing = [](ZCamera*) -> uint8_t { return 0; };
    api->GetBitSize = [](ZCamera*) -> uint8_t { return 14; };
    api->StartCapture = [](ZCamera*) {};
    api->StopCapture = [](ZCamera*) {};
    api->SetCaptureMode = [](ZCamera*, int32_t) -> uint32_t { return 0; };
    api->SetCaptureTimeout = [](ZCamera*, int32_t) -> uint32_t { return 0; };
    // The length is in bytes and goes unchecked to memcpy, so it must not exceed the 163,840 bytes
    // of the frame.
    api->CopyFrameBuffer = [](ZCamera*, void* d, uint32_t n) -> uint32_t {
        std::memcpy(d, SensorFrame().data(), n);
        return 0;
    };
    api->AddImageFilter = [](ZCamera*, ZC_FilterCallback, intptr_t) -> int32_t { return 1; };
    api->RemImageFilter = [](ZCamera*, int32_t) {};
    api->SetIntegrationTime = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->SetLowGain = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->GetIntegrationTime = [](ZCamera*, uint32_t* us) -> uint32_t { return *us = 1000, 0; };
    api->SetTriggerDelay = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->GetTriggerDelay = [](ZCamera*, uint32_t* us) -> uint32_t { return *us = 0, 0; };
    api->GetLowGain = [](ZCamera*, uint32_t* on) -> uint32_t { return *on = 1, 0; };
    api->SetADCVIN = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->SetADCVREF = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->SetPID = [](ZCamera*, uint32_t, uint32_t, uint32_t) -> uint32_t { return 0; };
    api->SetFan = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->SetCoolingTemperature = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->LoadUserDataFromCamera = [](ZCamera*, const char*) -> uint32_t { return 10005; };
    return api;
}

void Grab(benchmark::State& state, int32_t correction) {
    ksfg::QuorixCamera camera(FrameApi(), 0);
    camera.Initialize("/nonexistent");
    camera.SetApplyCorrection(correction);
    std::vector<uint16_t> work(kWorkFrameSamples);
    for (auto _ : state) {
        // The camera's address travels as the integer argument, and the call runs on this thread,
        // so the announcement is complete before GrabFrame starts.
        ksfg::QuorixCamera::FilterCallback(nullptr, reinterpret_cast<intptr_t>(&camera), 2, 0);
        if (camera.GrabFrame(work.data()) != 0) state.SkipWithError("no frame");
        benchmark::DoNotOptimize(work.data());
    }
    // Throughput counts the 16-bit working frame written, 16 times the sensor's samples.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(work.size() * sizeof(uint16_t)));
}

void BM_InfraredGrabFrame(benchmark::State& state) { Grab(state, 0); }
void BM_InfraredGrabFrameCorrected(benchmark::State& state) { Grab(state, 1); }
BENCHMARK(BM_InfraredGrabFrame);
BENCHMARK(BM_InfraredGrabFrameCorrected);

}  // namespace
