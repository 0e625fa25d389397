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
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "capture/Averaging.h"
#include "capture/Capture.h"
#include "capture/CaptureServices.h"
#include "capture/Image.h"
#include "capture/PipelinePort.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Neighbours.h"
#include "core/ViewRecords.h"
#include "kscalc32.h"
#include "ksfg32.h"
#include "ksimg32.h"
#include "ksview32.h"
#include "mainwin/Keys.h"
#include "mainwin/MouseEditing.h"
#include "mainwin/ToolBar.h"
#include "program/BrixelMain.h"
#include "program/CaptureLinks.h"
#include "program/ProgramLinks.h"
#include "reference.h"
#include "view/PrintScreen.h"
#include "view/View.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program folder: beside the benchmark's own folder.
std::string ProgramFolder() {
    if (const char* bin = std::getenv("KS_BIN_DIR")) return std::string(bin) + "/";
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "bin").string() + "/";
}

class DemoProgram {
public:
    // bufferSize 0 keeps the shipped sample buffer; subtractMap subtracts a
    // flat map at the demo frames' background level.
    explicit DemoProgram(int16_t bufferSize = 0, bool subtractMap = false) {
        char pattern[] = "/tmp/ks-capture-bench-XXXXXX";
        root_ = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        old_ = fs::current_path();
        Brixel::gsProgramFolder = ProgramFolder();
        Brixel::BuildDataFolderPath();
        Brixel::CreateDataFolders();
        Brixel::CopyDefaultIniFiles();
        Brixel::gsMainIniPath = Brixel::gsDataFolder + "ovtwin.ini";
        Brixel::gsEnvIniPath = Brixel::gsDataFolder + "ovtwenv.ini";
        fs::current_path(Brixel::gsProgramFolder);
        Capture::InstallProgramLinks();
        Links::InstallProgramLinks();
        int32_t mode = -1;
        ok_ = fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&mode), Brixel::gsEnvIniPath.data()) == 0 &&
              mode == FG_VIRTUAL_DEMO;
        Brixel::gnSystemMode = 2;
        ok_ = ok_ && fgConfig(FGM_SELECT_CAMERA, 0, nullptr) == 0 &&
              fgConfig(FGM_LOAD_CONFIG, 0, Brixel::gsMainIniPath.data()) == 0;
        window_.Width = 662;
        window_.Height = 532;
        window_.ScreenHeight = 1024;
        ok_ = ok_ && ZerudeHandler(gnVM_INIT, reinterpret_cast<intptr_t>(&window_), 0, 0) == 0 &&
              ZerudeHandler(gnVM_VIEW_OPEN, reinterpret_cast<intptr_t>(&window_), 0, 0) == 0;
        if (!ok_) return;
        Capture::LoadPipelineSettings();
        PrintScreen::LoadViewSettings(Brixel::gsMainIniPath);
        Capture::PowerUpPipeline();
        calcs::SetCalcsOn(true);
        calcs::SetStatsOn(false);
        PrintScreen::SendViewSettings();
        Capture::PowerUpBackground();
        Capture::SetCWMode(Capture::gbCWMode);
        // Every calculation on.
        for (CalcItem& item : calcs::CalcCatalogue.Items) item.CalcOn = -1;
        calcs::ApplyCalcCatalogue();
        Results::BuildResultRows();
        Results::InitResults(Sample::kTableSize);
        if (bufferSize > 0) {
            bool wrap = true;
            Sample::InitSampleBuffer(bufferSize, wrap);
        }
        Capture::SetCaptureState(Capture::Run);
        ok_ = Image::CurrentImage.Pixels != nullptr && Capture::gnCaptureState == Capture::Run;
        if (ok_ && subtractMap) ok_ = SubtractFlatMap();
    }
    ~DemoProgram() {
        Capture::SetCaptureState(Capture::Stop);
        Capture::PowerDownPipeline();
        fgInit(FGM_EXIT, 0, nullptr);
        calcHandler(gnCM_EXIT, 0, 0, nullptr);
        for (int step : {1, 3, 4}) ZerudeHandler(gnVM_EXIT, step, 0, 0);
        // The display library freed the buffers: the records forget them.
        Capture::ResetCaptureState();
        Image::ResetImageState();
        Sample::ResetSampleState();
        Brixel::ResetProgramState();
        Capture::SetServices(nullptr);
        SetNeighbours(nullptr);
        Links::SetAnalysis(nullptr);
        Links::SetCore(nullptr);
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    bool Ok() const { return ok_; }

    // Milliseconds spent in each step of the frames kept so far.
    struct Steps {
        double Capture = 0, Store = 0, Results = 0, Statistics = 0, Redraw = 0;
        int Frames = 0;
    };

    // Waits for the next frame (untimed) and captures it; returns the time
    // the capture call that delivered it took.
    static Clock::duration CaptureFrame() {
        for (;;) {
            const Clock::time_point t0 = Clock::now();
            if (Image::CaptureImage() == 0) return Clock::now() - t0;
        }
    }

    // What the control loop does with a kept frame in Run, step by step.
    static void KeepFrame(Steps& steps) {
        NeighbourServices& loop = Neighbours();
        const auto ms = [](Clock::time_point from, Clock::time_point to) {
            return std::chrono::duration<double, std::milli>(to - from).count();
        };
        const Clock::time_point t0 = Clock::now();
        loop.StoreSample();
        const Clock::time_point t1 = Clock::now();
        loop.ShowSampleResults();
        const Clock::time_point t2 = Clock::now();
        loop.AccumulateStatistics();
        loop.UpdatePolarStatistics();
        const Clock::time_point t3 = Clock::now();
        ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0);
        const Clock::time_point t4 = Clock::now();
        steps.Store += ms(t0, t1);
        steps.Results += ms(t1, t2);
        steps.Statistics += ms(t2, t3);
        steps.Redraw += ms(t3, t4);
        ++steps.Frames;
    }

private:
    // A map in memory at the level of the frame's darkest row, subtracted
    // from every frame from now on.
    static bool SubtractFlatMap() {
        CaptureFrame();
        const ImageRecord& image = Image::CurrentImage;
        uint64_t sum = 0;
        for (int x = 0; x < image.Width; ++x) sum += image.Pixels[x];
        if (backgnd::InitBackgroundImage() != 0) return false;
        ImageRecord& map = backgnd::BackgroundImage;
        std::fill_n(map.Pixels, size_t(map.Stride) * size_t(map.Height), uint16_t(sum / uint64_t(image.Width)));
        backgnd::gbMapInvalid = false;
        backgnd::gbSubtractionOn = true;
        return true;
    }

    std::string root_;
    fs::path old_;
    bool ok_ = false;
    ViewWindow window_;
};

double ReadPassSeconds() {
    const auto& frame = bench::ReferenceFrame();
    double best = 1e9;
    for (int i = 0; i < 100; ++i) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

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
// does it: each sample fetched from the frame store into the current image
// and summed row by row into the two 16-bit halves of its sums, then the
// division, the new sample stored, analysed and drawn. x_read_pass is the
// time per averaged sample over one read pass of a frame.
constexpr int kAveragedSamples = 100;

void BM_AverageImages(benchmark::State& state) {
    DemoProgram program;
    if (!program.Ok()) {
        state.SkipWithError("Demo did not start");
        return;
    }
    Capture::SetCaptureState(Capture::Stop);
    const double readPass = ReadPassSeconds();
    const auto& frame = bench::ReferenceFrame();
    ImageRecord& image = Image::CurrentImage;
    int32_t tag = 100000;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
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
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const int16_t summed = Image::AverageImages(true);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        if (summed != kAveragedSamples) state.SkipWithError("not every sample was averaged");
    }
    const double perSample = total / double(state.iterations()) / kAveragedSamples;
    state.counters["ms_per_sample"] = perSample * 1000;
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
    Capture::Services().SetViewTitle("", 0, 0, true);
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
    Capture::Services().SetViewTitle("", 0, 0, true);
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
BENCHMARK(BM_RunArrowKeyRepeat)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RunRedrawEveryOverlay100(benchmark::State& state) { ViewWithEveryOverlay(state, 0, false); }
void BM_RunRedrawEveryOverlay800(benchmark::State& state) { ViewWithEveryOverlay(state, 6, false); }
void BM_RunDragStep(benchmark::State& state) { ViewWithEveryOverlay(state, 0, true); }
BENCHMARK(BM_RunRedrawEveryOverlay100)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RunRedrawEveryOverlay800)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RunDragStep)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
