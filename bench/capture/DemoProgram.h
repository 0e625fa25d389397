// The program in Demo, headless, for the benchmarks of the program's logic:
// a data folder of its own with the shipped settings, the camera library in
// Demo, the display library on a window in memory, every calculation on,
// capture in Run. Also the read pass every figure is reported beside.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/Averaging.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "capture/PipelineAnswers.h"
#include "program/CaptureAnswers.h"
#include "program/ProgramAnswers.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "program/BrixelMain.h"
#include "core/Neighbours.h"
#include "kscalc32.h"
#include "ksfg32.h"
#include "ksimg32.h"
#include "ksview32.h"
#include "reference.h"
#include "mainwin/MouseEditing.h"
#include "mainwin/ToolBar.h"
#include "view/PrintScreen.h"
#include "view/View.h"
#include "core/ViewRecords.h"

namespace bench::demo {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program folder: beside the benchmark's own folder.
inline std::string ProgramFolder() {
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
        Capture::InstallProgramAnswers();
        Links::InstallProgramAnswers();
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
        Capture::SetLinks(nullptr);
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
        NeighbourLinks& loop = Neighbours();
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

inline double ReadPassSeconds() {
    const auto& frame = bench::ReferenceFrame();
    double best = 1e9;
    for (int i = 0; i < 100; ++i) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace bench::demo
