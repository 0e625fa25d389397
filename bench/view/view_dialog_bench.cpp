// One committed change in the View dialog, as a held spin button makes
// them (each repeat of a held button comes after the spin timer's refresh):
// the crosshair's X stepped, validated and applied, then the dialog's
// refresh (the results of the current sample, the polar statistics and the
// redraw of the view), on the program in Demo with a sample captured and
// every calculation on (argument 1) or the shipped selection of calculations
// (argument 0). x_read_pass is the time of one change over one read
// pass of a frame (x_read_pass_cpu the same in the thread's processor
// time); a held button keeps pace when it stays within 20.
#include "DemoProgram.h"
#include "view/ViewDialog.h"
#include "capture/CaptureLinks.h"

namespace {

using namespace bench::demo;

void BM_ViewDialogCommittedChange(benchmark::State& state) {
    DemoProgram program;
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    if (state.range(0) == 0) {
        calcs::LoadCalcSettings(Brixel::gsMainIniPath);
        calcs::ApplyCalcCatalogue();
        Results::BuildResultRows();
    }
    DemoProgram::Steps steps;
    DemoProgram::CaptureFrame();
    DemoProgram::KeepFrame(steps);
    Capture::SetCaptureState(Capture::Stop);
    const double readPass = ReadPassSeconds();
    View::ViewDialogTab = View::CrosshairTab;
    View::ViewDialog& dialog = View::frmView();
    View::Crosshair.PosTrack = 0;
    dialog.Load();
    const double readPassCpu = bench::ReadPassThreadSeconds();
    int16_t direction = 1;
    double total = 0, cpu = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = bench::ThreadSeconds();
        dialog.spnValue_Change(0, direction);
        dialog.UpdateUI();
        cpu += bench::ThreadSeconds() - c0;
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        direction = int16_t(-direction);
    }
    dialog.cmdCommand_Click(View::ViewDialog::Cancel);
    const double perChange = total / double(state.iterations());
    state.counters["ms_per_change"] = perChange * 1000;
    state.counters["read_pass_ms"] = readPass * 1000;
    state.counters["x_read_pass"] = perChange / readPass;
    // The same in the thread's processor time, the figure that holds when
    // the machine is shared.
    state.counters["x_read_pass_cpu"] = cpu / double(state.iterations()) / readPassCpu;
    // Where the time goes, once more step by step.
    const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    double set = 0, results = 0, polar = 0, redraw = 0;
    constexpr int kSteps = 50;
    for (int i = 0; i < kSteps; ++i) {
        const auto t0 = Clock::now();
        View::SetCrosshairConfig(View::Crosshair);
        const auto t1 = Clock::now();
        Capture::Links().ShowSampleResults();
        const auto t2 = Clock::now();
        Capture::Links().UpdatePolarStatistics();
        const auto t3 = Clock::now();
        View::Redraw();
        const auto t4 = Clock::now();
        set += ms(t0, t1), results += ms(t1, t2), polar += ms(t2, t3), redraw += ms(t3, t4);
    }
    state.counters["set_ms"] = set / kSteps;
    state.counters["results_ms"] = results / kSteps;
    state.counters["polar_ms"] = polar / kSteps;
    state.counters["redraw_ms"] = redraw / kSteps;
}
BENCHMARK(BM_ViewDialogCommittedChange)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// One click of a spin button alone: the box committed, the value stepped,
// validated and applied; the refresh waits for the spin timer.
void BM_ViewDialogSpinClick(benchmark::State& state) {
    DemoProgram program;
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    Capture::SetCaptureState(Capture::Stop);
    const double readPass = ReadPassSeconds();
    View::ViewDialogTab = View::CrosshairTab;
    View::ViewDialog& dialog = View::frmView();
    dialog.Load();
    int16_t direction = 1;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        dialog.spnValue_Change(0, direction);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        direction = int16_t(-direction);
    }
    dialog.cmdCommand_Click(View::ViewDialog::Cancel);
    const double perClick = total / double(state.iterations());
    state.counters["ms_per_click"] = perClick * 1000;
    state.counters["x_read_pass"] = perClick / readPass;
}
BENCHMARK(BM_ViewDialogSpinClick)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
