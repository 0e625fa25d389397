// Test harness of the analysis modules: links that record what the modules
// ask of the rest of the program, a message-box port that fails the test on
// any box it was not told to expect, an image record with its view records,
// the units of the program, and fixtures over the fake or the real
// calculations library.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "../core/TestFiles.h"
#include "FakeCalcLibrary.h"
#include "analysis/AnalysisLinks.h"
#include "beam.h"
#include "core/Ports.h"

namespace antest {

class RecordingLinks : public Links::AnalysisLinks {
public:
    std::vector<std::string> Log;
    bool Has(const std::string& entry) const;
    size_t Count(const std::string& entry) const;
    // Index of the first entry, or -1.
    int IndexOf(const std::string& entry) const;

    std::string MainIni;
    bool Debug = false;
    bool Ready = true;
    int16_t State = 0;
    int16_t Resolution = 0;
    bool CW = true;
    int16_t ResIndex = 0;
    std::string Serial = "QX123456";
    int32_t Tag = 0;
    int16_t Bias = 1;
    bool Subtraction = false;
    bool Shutter = false;
    ImageRecord* Image = nullptr;
    int16_t Camera = 0;
    int32_t Model = 171;
    bool FitOn = false;
    bool RefOn = false;
    PlotSpec ViewPlot{};  // what the view library answers

    std::string MainIniPath() override { return MainIni; }
    bool DebugMode() override { return Debug; }
    bool ViewReady() override { return Ready; }
    int16_t CaptureState() override { return State; }
    void SetCaptureState(int16_t s) override;
    int16_t CaptureResolution() override { return Resolution; }
    bool IsCWMode() override { return CW; }
    int16_t ResolutionIndex() override { return ResIndex; }
    std::string CaptureSerial() override { return Serial; }
    int32_t FrameTag() override { return Tag; }
    int16_t GetBias() override { return Bias; }
    bool IsSubtractionOn() override { return Subtraction; }
    bool HasShutterControl() override { return Shutter; }
    bool SavePowerSettings(const std::string& path) override;
    void SetResetSampleBuffer() override { Log.push_back("ResetSampleBuffer"); }
    ImageRecord* CurrentImage() override { return Image; }
    int16_t ActiveCamera() override { return Camera; }
    int32_t CameraModelCode() override { return Model; }
    void SetOutputLine(int16_t mode) override;
    void PulseOutput() override;
    void UpdateConversionFactors() override;
    void GetPlotConfig(PlotSpec& out) override { out = ViewPlot; }
    bool IsFitProfileOn() override { return FitOn; }
    bool IsRefProfileOn() override { return RefOn; }
    void SetFitProfileConfig() override;
    void SetRefProfileConfig() override;
    bool ValidateApertureConfig(ApertureSpec& a) override;
    void SetApertureConfig(ApertureSpec& a) override;
    void SetPolarPlotTarget() override;
    void SendScatterPoints(int16_t count, const ScatterPoint* points) override;
    std::vector<ScatterPoint> Scatter;
    void StepZoom(int16_t direction) override;
    void ShowNoiseLevelHelp() override;
    void RequestNextCamera() override;
    void SetMenuChecked(const std::string& array, int index, bool checked) override;
    void SetMenuEnabled(const std::string& array, int index, bool enabled) override;
    void SetToolbarButtonState(const std::string& key, int16_t state) override;
    void SetImagePaneVisible(bool visible) override;
    void GridSetup(int16_t labelWidth, int rows, int cols) override;
    void OnResizeSession() override;
    void OnResizeStats() override;
    // Ten pixels a character, so widths are easy to reckon.
    int TextWidth(const std::string& text) override { return int(text.size()) * 10; }
    void FormatPolarPlotValues() override;
    void FillPolarPlotValues() override;
    PlotSpec& ProgramPlot() { return plot_; }
};

// Message boxes, help topics and beeps. A box must have been expected (its
// text, and the answer to give); anything else fails the test.
class ScriptedUi : public Ports::UiPort {
public:
    struct Box {
        std::string Text;
        int Answer;
        std::string Title;  // checked when not empty
    };
    void Expect(const std::string& text, int answer = Ports::vbOK, const std::string& title = "");
    // Boxes shown, in order: "title|text".
    std::vector<std::string> Shown;
    std::vector<std::string> Help;
    int Beeps = 0;
    // Where beeps are also logged ("Beep"), beside the links' calls.
    std::vector<std::string>* Log = nullptr;
    bool AllShown() const { return expected_.empty(); }

    int MsgBox(const std::string& text, int style, const std::string& title, const std::string& help) override;
    std::string FileDialog(const Ports::FileDialogRequest&) override { return {}; }
    void ShowHelp(const std::string& topic) override { Help.push_back(topic); }
    void Beep() override {
        ++Beeps;
        if (Log) Log->push_back("Beep");
    }
    void SetBusyCursor(bool) override {}
    bool SetClipboardText(const std::string&) override { return false; }

private:
    std::deque<Box> expected_;
};

// An image record that owns its pixels, view records and profile arrays.
struct TestImage {
    TestImage(int width, int height, float pixelSize = 5.0f);
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;
    void Load(const sim::Frame& frame);
    void Stamp(const std::string& date, const std::string& time, int32_t tag);

    ImageRecord rec{};
    CrosshairSpec crosshair{};
    ApertureSpec aperture{};
    RefPointSpec refPoint{};
    std::vector<uint16_t> pixels;
    std::vector<uint16_t> horzValues, vertValues;
    std::vector<int16_t> horzPositions, vertPositions;
};

// Builds the unit table of the program for a camera of 5 x 4 µm pixels
// without front-end optics and 1 mW per count, and selects mm for sizes and
// positions, mW, digital counts, seconds and mm².
void FillUnits();

// Every analysis test: recording links, a scripted message box, the units,
// the fault actions, an empty sample buffer of 1024 and a settings file.
class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the catalogue from the library in use and sizes the results.
    void InitCatalogue();
    // Stores the image as the next sample and shows its results.
    int16_t StoreAndShow(TestImage& image, int32_t tag);

    testfiles::TempDir dir;
    std::string settings;
    RecordingLinks links;
    ScriptedUi ui;
    TestImage image{64, 48};
};

// Over the fake library; each test shapes the catalogue before
// InitCatalogue.
class FakeLibraryTest : public AnalysisTest {
protected:
    void SetUp() override;
    void TearDown() override;
    fakecalc::Library& lib = fakecalc::Library::Get();
};

}  // namespace antest
