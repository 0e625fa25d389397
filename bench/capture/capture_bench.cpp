// The program's Run in Demo, headless: the capture pipeline takes each
// frame from the camera library into the current image, subtracts the
// background map (when the benchmark asks for one), stores it as a sample;
// the analysis modules calculate it with every item of the catalogue on,
// fill the results grid's state and the status bar's panels and add it to
// the statistics; the 2D view is redrawn, as the control loop does for each
// kept frame. (The wx windows that mirror the grid and the status bar are
// measured with the real program, bench/demo_program.)
//
// BM_DemoRun is the whole road in real time, the camera library's frame
// waits and the control loop's 5 ms pause after a pass without a frame
// included. The FrameWork benchmarks time only the program's own work of
// each frame (the capture call that delivers it onwards), which is what one
// core has to keep up with, with a counter per step in milliseconds:
//  - BM_DemoRunFrameWork: the first frames of a Run on the shipped buffer
//    of 1024 samples, so every frame lands in a memory slot not used before;
//  - BM_DemoRunFrameWorkSteady: background map subtracted, a ring of 16
//    samples that has gone round once, so every slot already held a frame.
#include "DemoProgram.h"
#include "mainwin/Keys.h"

namespace {

using namespace bench::demo;

void BM_DemoRun(benchmark::State& state) {
    DemoProgram program;
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    DemoProgram::Steps steps;
    for (auto _ : state) {
        while (Image::CaptureImage() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        DemoProgram::KeepFrame(steps);
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoRun)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void TimeFrameWork(benchmark::State& state, DemoProgram& program, int warmFrames) {
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    DemoProgram::Steps warm, steps;
    for (int i = 0; i < warmFrames; ++i) {
        DemoProgram::CaptureFrame();
        DemoProgram::KeepFrame(warm);
    }
    const double readPass = ReadPassSeconds();
    double total = 0;
    for (auto _ : state) {
        const Clock::duration capture = DemoProgram::CaptureFrame();
        const Clock::time_point t0 = Clock::now();
        DemoProgram::KeepFrame(steps);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0 + capture).count();
        steps.Capture += std::chrono::duration<double, std::milli>(capture).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double perFrame = total / double(state.iterations());
    const double n = double(steps.Frames);
    state.counters["frames_per_second"] = 1.0 / perFrame;
    state.counters["x_read_pass"] = perFrame / readPass;
    state.counters["read_pass_ms"] = readPass * 1000;
    state.counters["capture_ms"] = steps.Capture / n;
    state.counters["store_ms"] = steps.Store / n;
    state.counters["results_ms"] = steps.Results / n;
    state.counters["statistics_ms"] = steps.Statistics / n;
    state.counters["redraw_ms"] = steps.Redraw / n;
}

void BM_DemoRunFrameWork(benchmark::State& state) {
    DemoProgram program;
    TimeFrameWork(state, program, 0);
}
BENCHMARK(BM_DemoRunFrameWork)->Iterations(300)->Unit(benchmark::kMillisecond)->UseManualTime();

// Averaging 100 stored samples of the whole sensor, as the remote command
// does it: each sample's rows read where the frame store keeps them and
// summed band by band into the two 16-bit halves of its sums, then the
// division, the new sample stored, analysed and drawn. x_read_pass is the
// time per averaged sample over one read pass of a frame. One averaging
// runs untimed first: the first results of the program's run (every
// calculation's first use) are not the averaging's.
constexpr int kAveragedSamples = 100;

void StoreSamplesToAverage(int32_t& tag) {
    const auto& frame = bench::ReferenceFrame();
    ImageRecord& image = Image::CurrentImage;
    Sample::SetBufferSize(kAveragedSamples + 1);
    Sample::OpenSampleBuffer(true);
    for (int k = 0; k < kAveragedSamples; ++k) {
        for (int y = 0; y < image.Height; ++y)
            std::copy_n(frame.data() + size_t(y) * size_t(image.Width), image.Width,
                        image.Pixels + size_t(y) * size_t(image.Stride));
        image.Pixels[k] = uint16_t(k);
        image.FrameTag = ++tag;
        image.BitsPerPixel = 16;
        Sample::StoreSample(image);
    }
}

void BM_AverageImages(benchmark::State& state) {
    DemoProgram program;
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    Capture::SetCaptureState(Capture::Stop);
    int32_t tag = 100000;
    StoreSamplesToAverage(tag);
    Image::AverageImages(true);
    const double readPass = ReadPassSeconds();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StoreSamplesToAverage(tag);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const int16_t summed = Image::AverageImages(true);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        if (summed != kAveragedSamples) state.SkipWithError("not every sample was averaged");
    }
    const double perSample = total / double(state.iterations()) / kAveragedSamples;
    state.counters["ms_per_sample"] = perSample * 1000;
    state.counters["read_pass_ms"] = readPass * 1000;
    state.counters["x_read_pass"] = perSample / readPass;
}
BENCHMARK(BM_AverageImages)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The division alone: every pixel of the 32-bit sums divided with rounding.
void BM_AverageDivision(benchmark::State& state) {
    const double readPass = ReadPassSeconds();
    std::vector<uint16_t> high(kWorkFrameSamples, 1), low(kWorkFrameSamples, 4000);
    auto record = [](std::vector<uint16_t>& pixels) {
        ImageRecord r{};
        r.Width = r.Stride = kWorkFrameWidth;
        r.Height = kWorkFrameHeight;
        r.Pixels = pixels.data();
        r.BufferSamples = int32_t(pixels.size());
        r.BitsPerPixel = 16;
        return r;
    };
    ImageRecord hi = record(high), lo = record(low);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        imgHandler(kImgAverage, reinterpret_cast<intptr_t>(&hi), reinterpret_cast<intptr_t>(&lo), 100, 0);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(low.data());
    }
    state.counters["read_pass_ms"] = readPass * 1000;
    state.counters["x_read_pass"] = total / double(state.iterations()) / readPass;
}
BENCHMARK(BM_AverageDivision)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DemoRunFrameWorkSteady(benchmark::State& state) {
    constexpr int16_t kRing = 16;
    DemoProgram program(kRing, true);
    TimeFrameWork(state, program, kRing);
}
BENCHMARK(BM_DemoRunFrameWorkSteady)->Iterations(300)->Unit(benchmark::kMillisecond)->UseManualTime();

// The view in Run with every overlay on (crosshair, aperture, the three
// profiles, inclusion region, reference position) over a kept frame: the
// redraw alone, at 100 % and at 800 %, and one drag step of the selected
// crosshair (the move and the redraw it makes). Each figure beside the read
// pass of the same run.
void ViewWithEveryOverlay(benchmark::State& state, int16_t zoomIndex, bool drag) {
    DemoProgram program;
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    DemoProgram::CaptureFrame();
    DemoProgram::Steps steps;
    DemoProgram::KeepFrame(steps);
    View::Crosshair.On = View::Aperture.On = View::Profile.On = kTrue16;
    View::RefProfile.On = View::FitProfile.On = View::Inclusion.On = View::RefPoint.On = kTrue16;
    PrintScreen::SendViewSettings();
    Capture::Links().SetViewTitle("", 0, 0, true);
    View::gnZoomIndex = zoomIndex;
    View::Zoom.Zoom = View::gnZoomTable[zoomIndex];
    View::CenterZoomOnCrosshair();
    if (drag) {
        MouseEdit::gnSelectedViewObject = MouseEdit::dragSetHandle(kViewObjectCrosshair);
        View::Redraw();
    }
    if (const uint16_t status =
            ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0)) {
        state.SkipWithError(("the view refused the redraw: " + std::to_string(status)).c_str());
        return;
    }
    const double readPass = ReadPassSeconds();
    double total = 0;
    float x = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (drag) {
            // One pixel right, then back: a move and its redraw each time.
            x = x == 0 ? 1.0f : 0.0f;
            MouseEdit::dragMoveObject(x, 0);
        } else {
            ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    MouseEdit::ResetMouseEditing();
    View::ResetViewCommands();
    state.counters["x_read_pass"] = total / double(state.iterations()) / readPass;
}

void BM_RunRedrawEveryOverlay100(benchmark::State& state) { ViewWithEveryOverlay(state, 0, false); }
void BM_RunRedrawEveryOverlay800(benchmark::State& state) { ViewWithEveryOverlay(state, 6, false); }
void BM_RunDragStep(benchmark::State& state) { ViewWithEveryOverlay(state, 0, true); }

// One repeat of a held arrow key over the same kept frame with every
// overlay on: the crosshair nudged a step, validated, sent to the display
// library, the view of 1280 x 1024 redrawn and the status line refreshed.
// Right and Left take turns, so the crosshair stays near the beam; each
// turn restarts the rate, as a new key does.
void BM_RunArrowKeyRepeat(benchmark::State& state) {
    DemoProgram program;
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    DemoProgram::CaptureFrame();
    DemoProgram::Steps steps;
    DemoProgram::KeepFrame(steps);
    View::Crosshair.On = View::Aperture.On = View::Profile.On = kTrue16;
    View::RefProfile.On = View::FitProfile.On = View::Inclusion.On = View::RefPoint.On = kTrue16;
    View::Crosshair.PosTrack = 0;
    PrintScreen::SendViewSettings();
    Capture::Links().SetViewTitle("", 0, 0, true);
    const double readPass = ReadPassSeconds();
    double total = 0;
    bool right = false;
    for (auto _ : state) {
        right = !right;
        const Clock::time_point t0 = Clock::now();
        Keys::KeyDown(right ? Keys::Right : Keys::Left, false, false, false);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    Keys::KeyUp(Keys::Left, false, false, false);
    View::ResetViewCommands();
    state.counters["x_read_pass"] = total / double(state.iterations()) / readPass;
}
BENCHMARK(BM_RunRedrawEveryOverlay100)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RunRedrawEveryOverlay800)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RunDragStep)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RunArrowKeyRepeat)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
