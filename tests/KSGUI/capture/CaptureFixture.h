// The program's capture pipeline headless against the real libraries: the
// camera library in Demo, the display library drawing into a window in
// memory, the frame store, the image operations and the calculations. The
// neighbours the pipeline does not own are recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KSGUI/core/ProgramFixture.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/CaptureTimer.h"
#include "capture/Image.h"
#include "capture/PipelineAnswers.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "kscalc32.h"
#include "ksview32.h"

namespace test {

// The neighbours of the pipeline, recorded.
class RecordingCaptureLinks : public Capture::CaptureLinks {
public:
    void SetMenuChecked(const std::string& array, int index, bool checked) override {
        Checked[{array, index}] = checked;
    }
    void SetMenuCaption(const std::string& array, int index, const std::string& caption) override {
        Captions[{array, index}] = caption;
    }
    void SetToolbarButtonState(const std::string& key, int16_t state) override { Buttons[key] = state; }
    void SetStatusPanel(int16_t id, const StatusValue& value) override { Messages.emplace_back(id, value); }
    void ShowSampleResults() override { ++Shown; }
    void AccumulateStatistics() override { ++Accumulated; }
    void UpdatePolarStatistics() override { ++Polar; }
    void RunFaultActions() override { ++FaultActions; }
    void ShowStatistics() override { ++StatisticsShown; }
    bool IsStatsOn() override { return StatsOn; }
    void PrepareProfiles() override { ++ProfilesPrepared; }
    void SendPolarPoints(int16_t) override { ++PolarPointsSent; }
    void ClearResultsGrid(ImageRecord&, const std::string& header) override { GridHeaders.push_back(header); }
    void BuildResultRows() override { ++RowsBuilt; }
    void ApplyCalcCatalogue() override { ++CataloguesApplied; }
    void ReloadCalcCatalogue() override { ++CataloguesReloaded; }
    void FillRowLabels() override {}
    void InitResults(int16_t n) override { ResultsSizedFor.push_back(n); }
    void ResetStatistics() override { ++StatisticsReset; }
    void ResetResultsGridColours() override { ++GridColoursReset; }
    void RestorePalette() override { ++PaletteRestored; }
    int16_t SetPlotConfig() override {
        ++PlotSent;
        return 0;
    }
    void RunBackgroundWizard() override { ++Wizards; }
    bool WizardAborted() override { return WizardAbort; }
    bool RemoteBusy() override { return Remote; }
    bool InRemoteMode() override { return Remote; }
    int16_t ShowMessageAt(const std::string& text, const std::string& title, int16_t, int16_t) override {
        Prompts.push_back(title + "|" + text);
        if (OnPrompt) OnPrompt();
        return PromptAnswer;
    }
    void SetTestName(const std::string& name) override { TestName = name; }
    void SetViewTitle(const std::string& text, int16_t x, int16_t y, bool shown) override {
        Titles.push_back(text);
        CaptureLinks::SetViewTitle(text, x, y, shown);
    }
    void PumpEvents() override {
        ++Pumps;
        CaptureLinks::PumpEvents();
    }

    // The camera description's model code as camera set-up would give it.
    void SetModelCode(int32_t code) {
        CameraDescription();
        camera_.ModelCode = code;
    }

    // The last value of a status message, or none.
    const StatusValue* LastMessage(int16_t id) const {
        for (auto it = Messages.rbegin(); it != Messages.rend(); ++it)
            if (it->first == id) return &it->second;
        return nullptr;
    }
    std::string LastText(int16_t id) const {
        const StatusValue* v = LastMessage(id);
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
    }
    bool IsChecked(const std::string& array, int index) const {
        auto it = Checked.find({array, index});
        return it != Checked.end() && it->second;
    }

    std::map<std::pair<std::string, int>, bool> Checked;
    std::map<std::pair<std::string, int>, std::string> Captions;
    std::map<std::string, int16_t> Buttons;
    std::vector<std::pair<int16_t, StatusValue>> Messages;
    std::vector<std::string> Prompts;
    std::vector<std::string> Titles;
    std::vector<int16_t> ResultsSizedFor;
    std::vector<std::string> GridHeaders;
    bool StatsOn = false;
    int StatisticsShown = 0, ProfilesPrepared = 0, PolarPointsSent = 0, RowsBuilt = 0, CataloguesApplied = 0;
    int CataloguesReloaded = 0;
    std::function<void()> OnPrompt;
    int16_t PromptAnswer = 1;
    std::string TestName;
    bool WizardAbort = false;
    bool Remote = false;
    int Shown = 0, Accumulated = 0, Polar = 0, FaultActions = 0, StatisticsReset = 0, GridColoursReset = 0;
    int PaletteRestored = 0, PlotSent = 0, Wizards = 0, Pumps = 0;
};

// Window events as a test scripts them: each pump runs the next action.
class ScriptedDispatcher : public EventPump::Dispatcher {
public:
    ScriptedDispatcher() { EventPump::SetDispatcher(this); }
    ~ScriptedDispatcher() override { EventPump::SetDispatcher(nullptr); }
    void DispatchPending() override {
        ++Pumps;
        if (OnPump) OnPump(Pumps);
    }
    // The event loop that dispatches now, for a test that tells the
    // program's loop from a modal window's; null when it does not.
    const void* ActiveLoop() override { return Active; }
    std::function<void(int)> OnPump;
    int Pumps = 0;
    const void* Active = nullptr;
};

// Every module of the pipeline back at its start.
inline void ResetPipeline() {
    Capture::ResetCaptureState();
    Image::ResetImageState();
    Sample::ResetSampleState();
    backgnd::ResetBackgroundState();
    CaptureTimer::ResetTimer();
    CaptureTimer::SetClock(nullptr);
}

class CaptureFixture : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        ResetPipeline();
        Capture::SetLinks(&Services);
        SetNeighbours(&Port);
        Brixel::LoopState().gcyPerfFrequency = 1000000000;
    }

    void TearDown() override {
        Sample::CloseSampleBuffer();
        if (viewOpen_) {
            for (int step : {1, 3, 4}) ZerudeHandler(gnVM_EXIT, step, 0, 0);
            viewOpen_ = false;
        }
        calcHandler(gnCM_EXIT, 0, 0, nullptr);
        ResetPipeline();
        Capture::SetLinks(nullptr);
        ProgramFixture::TearDown();
    }

    // The data folder with the shipped settings files, the camera library
    // in Demo, the display library on a window in memory, and the pipeline's
    // power-up steps.
    void StartPipeline() {
        PrepareDataFolder();
        Brixel::gsMainIniPath = DataFolder() + "ovtwin.ini";
        Brixel::gsEnvIniPath = DataFolder() + "ovtwenv.ini";
        StartDemoCamera();
        if (HasFatalFailure()) return;
        Brixel::gnSystemMode = 2;
        ASSERT_EQ(fgConfig(FGM_SELECT_CAMERA, 0, nullptr), 0);
        ASSERT_EQ(fgConfig(FGM_LOAD_CONFIG, 0, const_cast<char*>(Brixel::gsMainIniPath.c_str())), 0);
        StartView();
        if (HasFatalFailure()) return;
        ASSERT_EQ(calcHandler(gnCM_INIT, 0, 0, const_cast<char*>(Brixel::gsMainIniPath.c_str())), 0);
        Capture::PowerUpPipeline();
        Capture::PowerUpBackground();
        Capture::SetCWMode(Capture::gbCWMode);
        ASSERT_NE(Image::CurrentImage.Pixels, nullptr);
    }

    // The display library on a window in memory; every picture it hands
    // over is counted.
    void StartView() {
        fs::current_path(binDir_);
        Window.Width = 662;
        Window.Height = 532;
        Window.ScreenHeight = 1024;
        Window.Context = this;
        Window.Present = [](void* context, const uint32_t*, int32_t, int32_t, int32_t) {
            ++static_cast<CaptureFixture*>(context)->Presented;
        };
        ASSERT_EQ(ZerudeHandler(gnVM_INIT, reinterpret_cast<intptr_t>(&Window), 0, 0), 0);
        viewOpen_ = true;
        ASSERT_EQ(ZerudeHandler(gnVM_VIEW_OPEN, reinterpret_cast<intptr_t>(&Window), 0, 0), 0);
    }

    RecordingCaptureLinks Services;
    Capture::PipelineAnswers Port;
    ViewWindow Window;
    int Presented = 0;

private:
    bool viewOpen_ = false;
};

}  // namespace test
