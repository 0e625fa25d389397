// The camera set-up's live loops in Demo, headless: the background wizard's
// page 1 (each pass captures a frame with the pipeline's capture mode,
// analyses it with tracking and redraws it) and the Manual A to D dialog's
// loop (each pass captures, analyses, writes the statistics and redraws).
// Between passes each loop lets pending events run, which is where the
// operator's click arrives: the longest gap between two such points is how
// long a click can wait.
//
// Counters:
//   passes_per_second   passes of the loop per second, each on a frame
//   new_frames_per_second  the camera's new frames among them
//   click_wait_max_ms, click_wait_p99_ms  the gaps between event points
//   read_pass_ms        the reference read pass of this run
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "DemoProgram.h"
#include "camsetup/AtoDManual.h"
#include "camsetup/Wizard.h"
#include "core/EventPump.h"

namespace {

using bench::demo::Clock;
using bench::demo::DemoProgram;

constexpr int kPasses = 300;

// Counts the loop's event points and ends the loop after kPasses.
class Pump : public EventPump::Dispatcher {
public:
    explicit Pump(std::function<void()> stop) : stop_(std::move(stop)) { EventPump::SetDispatcher(this); }
    ~Pump() override { EventPump::SetDispatcher(nullptr); }
    void DispatchPending() override {
        const Clock::time_point now = Clock::now();
        if (passes_ > 0) gaps_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
        const int32_t tag = Image::CurrentImage.FrameTag;
        newFrames_ += tag != lastTag_;
        lastTag_ = tag;
        if (++passes_ == kPasses) stop_();
    }
    void Report(benchmark::State& state, double seconds, double readPass) {
        std::sort(gaps_.begin(), gaps_.end());
        state.counters["passes_per_second"] = double(passes_) / seconds;
        state.counters["new_frames_per_second"] = double(newFrames_) / seconds;
        state.counters["click_wait_max_ms"] = gaps_.empty() ? 0 : gaps_.back();
        state.counters["click_wait_p99_ms"] = gaps_.empty() ? 0 : gaps_[gaps_.size() * 99 / 100];
        state.counters["read_pass_ms"] = readPass * 1000;
    }

private:
    std::function<void()> stop_;
    std::vector<double> gaps_;
    Clock::time_point last_{};
    int passes_ = 0;
    int newFrames_ = 0;
    int32_t lastTag_ = 0;
};

bool StartStopped(benchmark::State& state, DemoProgram& program) {
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return false;
    }
    Capture::SetCaptureState(Capture::Stop);
    return true;
}

void BM_BackgroundWizardLivePage(benchmark::State& state) {
    DemoProgram program;
    if (!StartStopped(state, program)) return;
    const double readPass = bench::demo::ReadPassSeconds();
    for (auto _ : state) {
        Wizard::State().Id = Wizard::CollectBackground;
        Wizard::State().Aborted = false;
        Wizard::frmWizard().Load();
        Pump pump([] { Wizard::frmWizard().CancelClick(); });
        const Clock::time_point t0 = Clock::now();
        Wizard::frmWizard().Activate();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        pump.Report(state, seconds, readPass);
        Wizard::frmWizard().Unload();
    }
}
BENCHMARK(BM_BackgroundWizardLivePage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ManualAdjustLoop(benchmark::State& state) {
    DemoProgram program;
    if (!StartStopped(state, program)) return;
    const double readPass = bench::demo::ReadPassSeconds();
    for (auto _ : state) {
        if (!AtoDManual::Dialog().Load()) {
            state.SkipWithError("the levels were not readable");
            return;
        }
        Pump pump([] { AtoDManual::Dialog().CancelClick(); });
        const Clock::time_point t0 = Clock::now();
        AtoDManual::Dialog().Activate();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        pump.Report(state, seconds, readPass);
        AtoDManual::Dialog().Unload();
    }
}
BENCHMARK(BM_ManualAdjustLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
