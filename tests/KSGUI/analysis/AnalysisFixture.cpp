/*
 * Surrounds the analysis modules with test doubles and puts the program's global state into a
 * known condition before each test. Calls the modules make through the links become text lines in
 * one log, and the message box port is given the same log for its beeps, so a test can check order
 * across both. Message boxes are answered from a queue that must be empty when the test ends. The
 * fixtures register pointers to their own members as the program's links and UI port, and TearDown
 * must withdraw them before those members die. The fake-library fixture wraps the general one and
 * must remove its calculation entry last.
 */
#include "AnalysisFixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/Plot.h"
#include "core/Setup.h"
#include "core/Tools.h"
#include "core/Units.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "program/BrixelMain.h"

namespace antest {

// ---- RecordingLinks -----------------------------------------------------------

bool RecordingLinks::Has(const std::string& e) const { return std::find(Log.begin(), Log.end(), e) != Log.end(); }
size_t RecordingLinks::Count(const std::string& e) const { return size_t(std::count(Log.begin(), Log.end(), e)); }
// Gives the position of the first match only, so a test that compares two positions for order
// should clear the log before the step it examines if an entry can repeat.
int RecordingLinks::IndexOf(const std::string& e) const {
    const auto it = std::find(Log.begin(), Log.end(), e);
    return it == Log.end() ? -1 : int(it - Log.begin());
}

// Keeps the state as well as logging it, because CaptureState() reads State back and the modules
// must see their own change.
void RecordingLinks::SetCaptureState(int16_t s) {
    State = s;
    Log.push_back("CaptureState " + std::to_string(s));
}
// Answers false after logging; nothing is written to the path.
bool RecordingLinks::SavePowerSettings(const std::string& path) {
    Log.push_back("SavePower " + path);
    return false;
}
void RecordingLinks::SetOutputLine(int16_t mode) { Log.push_back("OutputLine " + std::to_string(mode)); }
void RecordingLinks::PulseOutput() { Log.push_back("Pulse"); }
void RecordingLinks::UpdateConversionFactors() { Log.push_back("UpdateConversionFactors"); }
void RecordingLinks::SetFitProfileConfig() { Log.push_back("FitProfile"); }
void RecordingLinks::SetRefProfileConfig() { Log.push_back("RefProfile"); }
// Accepts any aperture and leaves it unchanged; the log shows only that validation was asked for.
bool RecordingLinks::ValidateApertureConfig(ApertureSpec&) {
    Log.push_back("ValidateAperture");
    return true;
}
void RecordingLinks::SetApertureConfig(ApertureSpec& a) {
    Log.push_back("SetAperture " + std::to_string(a.ShapeBlock.Width) + " " + std::to_string(a.ShapeBlock.Height));
}
void RecordingLinks::SetPolarPlotTarget() { Log.push_back("PolarPlotTarget"); }
// Copies the points, so a test can inspect them after the sender's array is gone. Each call
// replaces the previous set, while the log keeps every count.
void RecordingLinks::SendScatterPoints(int16_t count, const ScatterPoint* points) {
    Log.push_back("Scatter " + std::to_string(count));
    Scatter.assign(points, points + count);
}
void RecordingLinks::StepZoom(int16_t d) { Log.push_back("StepZoom " + std::to_string(d)); }
void RecordingLinks::ShowNoiseLevelHelp() { Log.push_back("NoiseHelp"); }
void RecordingLinks::RequestNextCamera() { Log.push_back("NextCamera"); }
// Flags are logged as 1 or 0: array "View", index 2, checked gives "Checked View 2 1". Tests match
// these entries exactly, so the format must not change.
void RecordingLinks::SetMenuChecked(const std::string& a, int i, bool on) {
    Log.push_back("Checked " + a + " " + std::to_string(i) + " " + (on ? "1" : "0"));
}
void RecordingLinks::SetMenuEnabled(const std::string& a, int i, bool on) {
    Log.push_back("Enabled " + a + " " + std::to_string(i) + " " + (on ? "1" : "0"));
}
void RecordingLinks::SetToolbarButtonState(const std::string& key, int16_t state) {
    Log.push_back("Button " + key + " " + std::to_string(state));
}
void RecordingLinks::SetImagePaneVisible(bool v) { Log.push_back(std::string("ImagePane ") + (v ? "1" : "0")); }
// Logs first and then runs the base class's version, so whatever that logs through these links
// comes after this entry.
void RecordingLinks::GridSetup(int16_t w, int rows, int cols) {
    Log.push_back("GridSetup " + std::to_string(w) + " " + std::to_string(rows) + " " + std::to_string(cols));
    AnalysisLinks::GridSetup(w, rows, cols);
}
void RecordingLinks::OnResizeSession() { Log.push_back("OnResizeSession"); }
void RecordingLinks::OnResizeStats() {
    Log.push_back("OnResizeStats");
    AnalysisLinks::OnResizeStats();
}
void RecordingLinks::FormatPolarPlotValues() { Log.push_back("FormatPolarPlotValues"); }
void RecordingLinks::FillPolarPlotValues() { Log.push_back("FillPolarPlotValues"); }

// ---- ScriptedUi ------------------------------------------------------------------

void ScriptedUi::Expect(const std::string& text, int answer, const std::string& title) {
    expected_.push_back(Box{text, answer, title});
}

// Records the box before judging it, so Shown also holds unexpected ones. Only the front of the
// queue is compared, which makes the order of the Expect calls binding. A mismatch fails the test,
// answers Cancel and leaves the queue as it was, so TearDown reports the box still waiting too.
int ScriptedUi::MsgBox(const std::string& text, int, const std::string& title, const std::string&) {
    Shown.push_back(title + "|" + text);
    if (expected_.empty() || expected_.front().Text != text) {
        ADD_FAILURE() << "unexpected message box: " << title << ": " << text;
        return Ports::vbCancel;
    }
    // A copy, since pop_front destroys the element that front() refers to.
    const Box box = expected_.front();
    expected_.pop_front();
    if (!box.Title.empty()) {
        EXPECT_EQ(title, box.Title);
    }
    return box.Answer;
}

// ---- TestImage -------------------------------------------------------------------

TestImage::TestImage(int width, int height, float pixelSize) {
    // The vectors get their final size before rec takes pointers into them; resizing one later
    // would leave rec pointing at freed memory.
    pixels.assign(size_t(width) * size_t(height), 0);
    horzValues.assign(size_t(width), 0);
    horzPositions.assign(size_t(width), 0);
    vertValues.assign(size_t(height), 0);
    vertPositions.assign(size_t(height), 0);
    rec.Width = int16_t(width);
    rec.Height = int16_t(height);
    // Rows follow each other without padding, so the stride equals the width and 64 x 48 gives
    // 3072 samples.
    rec.Stride = int16_t(width);
    rec.BufferSamples = int32_t(pixels.size());
    rec.PixelWidth = rec.PixelHeight = pixelSize;
    // Sizes are in pixel-size units: 64 pixels of 5 make 320.
    rec.SizeX = width * pixelSize;
    rec.SizeY = height * pixelSize;
    rec.AspectRatio = 1.0f;
    rec.ScaleFactor = 1.0f;
    rec.PowerPerCount = 1.0f;
    rec.BitsPerPixel = 16;
    // The upper inclusion bounds are the last column and row, not the counts: 63 and 47 for a 64 x
    // 48 image.
    rec.InclusionX1 = int16_t(width - 1);
    rec.InclusionY1 = int16_t(height - 1);
    rec.Pixels = pixels.data();
    rec.Crosshair = &crosshair;
    rec.Aperture = &aperture;
    rec.RefPoint = &refPoint;
    rec.HorzProfile.Values = horzValues.data();
    rec.HorzProfile.Positions = horzPositions.data();
    rec.VertProfile.Values = vertValues.data();
    rec.VertProfile.Positions = vertPositions.data();
    aperture.Shape = 4;
}

// Writes into the existing buffer, so rec.Pixels stays valid.
void TestImage::Load(const sim::Frame& frame) { sim::CopyToStride(frame, pixels.data(), rec.Stride); }

// Clears both fields first, so a shorter text leaves nothing of the previous one. Longer text is
// cut to the field, and text that fills it exactly has no terminating zero.
void TestImage::Stamp(const std::string& date, const std::string& time, int32_t tag) {
    std::memset(rec.Date, 0, sizeof rec.Date);
    std::memset(rec.Time, 0, sizeof rec.Time);
    std::memcpy(rec.Date, date.data(), std::min(date.size(), sizeof rec.Date));
    std::memcpy(rec.Time, time.data(), std::min(time.size(), sizeof rec.Time));
    rec.FrameTag = tag;
}

// ---- units -------------------------------------------------------------------------

void FillUnits() {
    // The table has to be built before the loop below looks units up in it.
    Setup::ConversionInputs in;
    in.ScaleFactor = 1.0f;
    in.PixelWidth = 5.0f;
    in.PixelHeight = 4.0f;
    in.PowerScalar = 1.0f;
    Setup::BuildUnitTable(in);
    // Slot 0 is unused. The hundreds digit of each id is its slot, so 405 goes to slot 4.
    const int16_t selected[7] = {0, 102, 202, 302, 405, 502, 602};
    for (int16_t c = 1; c <= 6; ++c) {
        UnitRecord unit = Units::GetUnitRecord(selected[c]);
        Units::SetGlobalUnit(c, unit);
    }
}

// ---- fixtures ------------------------------------------------------------------------

void AnalysisTest::SetUp() {
    // A fatal assertion: without the temporary folder the rest of this function is skipped.
    ASSERT_TRUE(dir.ok());
    settings = dir / "ovtwin.ini";
    testfiles::Put(settings, "[Camera]\r\nMaxPixelsX=1280\r\nMaxPixelsY=1024\r\nMaxFrameSize=1310720\r\n");
    links.MainIni = settings;
    links.Image = &image.rec;
    Links::SetAnalysis(&links);
    Ports::SetUi(&ui);
    ui.Log = &links.Log;
    FillUnits();
    // These switches are globals that outlive a test, so each one is set here whatever the
    // previous test left.
    calcs::gbCalcsOn = true;
    calcs::gbStatsOn = false;
    calcs::TtlPolarity = false;
    calcs::InitFaultActions();
    // The sample buffer keeps its images in the frame store, whose spill
    // file lies in the data folder and whose frames have the current
    // image's size (the smallest test image).
    Brixel::gsDataFolder = dir.path().string() + "/data/";
    std::filesystem::create_directories(Brixel::gsDataFolder);
    // Matches the fixture's own 64 x 48 image and must be set before the sample buffer is
    // initialised.
    Image::CurrentImage.Width = Image::CurrentImage.Stride = 64;
    Image::CurrentImage.Height = 48;
    int16_t size = 1024;
    bool wrap = true;
    Sample::InitSampleBuffer(size, wrap);
    Results::Grid().Reset();
    StatusBar::Bar().Reset();
    for (auto& row : Plot::PolarStatistics) row = Plot::PolarPlotRow{};
    gbSettingsLocked = false;
}

// Closes the sample buffer while the data folder is still set, and sends the exit command while
// the calculation entry, links and UI port are still registered. The pointers to this fixture's
// members are withdrawn at the end.
void AnalysisTest::TearDown() {
    Sample::CloseSampleBuffer();
    Image::CurrentImage = ImageRecord{};
    Brixel::gsDataFolder.clear();
    calcs::CallCalc(gnCM_EXIT, 0, 0, nullptr);
    EXPECT_TRUE(ui.AllShown()) << "an expected message box was not shown";
    Results::Grid().SetListener(nullptr);
    StatusBar::Bar().SetListener(nullptr);
    Ports::SetUi(nullptr);
    Links::SetAnalysis(nullptr);
}

// Clears the log last, so a test sees only the calls made after the catalogue was set up.
void AnalysisTest::InitCatalogue() {
    calcs::CalcsInit(settings);
    Results::InitResults(1024);
    Results::ResetStatistics();
    links.Log.clear();
}

// The tag goes in before the store, so the sample is stored under it.
int16_t AnalysisTest::StoreAndShow(TestImage& img, int32_t tag) {
    img.rec.FrameTag = tag;
    Sample::StoreSample(img.rec);
    return Results::ShowSampleResults();
}

// The library is one object for the whole process, so groups and calls of the previous test are
// dropped before its entry is installed.
void FakeLibraryTest::SetUp() {
    AnalysisTest::SetUp();
    lib.Reset();
    calcs::SetCalcEntry(&fakecalc::Library::Entry);
}

// The base runs first because its exit command still has to reach the fake library; only then is
// the entry removed.
void FakeLibraryTest::TearDown() {
    AnalysisTest::TearDown();
    calcs::SetCalcEntry(nullptr);
}

}  // namespace antest
