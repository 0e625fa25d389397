// The first measurement end to end, headless: the program's own road
// (start-up, power-up, the control loop, power-down) in Demo with the real
// libraries, the capture pipeline and the analysis modules. Run for a
// number of frames with the background map on, Stop, Calc All, Exit; the
// results grid holds the demo beam's centroid and second-moment widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "CaptureFixture.h"
#include "analysis/AnalysisLinks.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "beam.h"
#include "capture/Capture.h"
#include "capture/CaptureTimer.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/CoreLinks.h"
#include "core/Ports.h"
#include "demo_beam.h"
#include "ksview32.h"
#include "program/CaptureAnswers.h"
#include "program/ProgramAnswers.h"

namespace test {
namespace {

constexpr int kFrames = 12;
// A map of the demo frames' background, none (they come as a
// background-subtracted camera delivers them), with a bias of 10.
constexpr uint16_t kMapLevel = 10;
constexpr int16_t kCentroidKey = 258;
constexpr int16_t kWidthKey = 1027;  // second-moment widths, horizontal and vertical

// Windows that count the pictures the display library hands over.
class CountingWindows : public Ports::WindowsPort {
public:
    CountingWindows() { Ports::SetWindows(this); }
    ~CountingWindows() override { Ports::SetWindows(nullptr); }
    void ShowSplash() override {}
    void UnloadSplash() override {}
    void LoadMainWindow() override {}
    void ShowMainWindow() override {}
    void UnloadMainWindow() override {}
    intptr_t ImagePaneHandle() override {
        pane_.Width = 662;
        pane_.Height = 532;
        pane_.ScreenHeight = 1024;
        pane_.Context = this;
        pane_.Present = [](void* c, const uint32_t*, int32_t, int32_t, int32_t) {
            ++static_cast<CountingWindows*>(c)->Pictures;
        };
        return reinterpret_cast<intptr_t>(&pane_);
    }
    void RefreshImagePane() override {}
    int Pictures = 0;

private:
    ViewWindow pane_;
};

// The numbers of a result text, in order.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> out;
    static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        out.push_back(std::stod(it->str()));
    return out;
}

class MeasurementTest : public ProgramFixture {
protected:
    void TearDown() override {
        SetNeighbours(nullptr);
        Links::SetAnalysis(nullptr);
        Links::SetCore(nullptr);
        Capture::ResetCaptureState();
        Image::ResetImageState();
        Sample::ResetSampleState();
        backgnd::ResetBackgroundState();
        CaptureTimer::ResetTimer();
        ProgramFixture::TearDown();
    }

    // The row of the results grid showing the catalogue item of a key.
    static int RowOf(int16_t key) {
        const int16_t index = calcs::CalcIndexFromKey(key);
        const auto& rows = Results::Rows();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].CalcIndex == index) return int(r);
        return -1;
    }
    // The value of a grid cell in micrometres of the image.
    static std::vector<double> Micrometres(int16_t key, int column) {
        const CalcItem* item = calcs::CalcCatalogue.Item(calcs::CalcIndexFromKey(key));
        std::vector<double> v = Numbers(Results::Grid().Text(RowOf(key), column));
        for (double& x : v) x /= item->Unit.FactorX;
        return v;
    }
    // The mean of an item's statistics in micrometres, as the statistics
    // columns show it.
    static std::vector<double> MeanMicrometres(int16_t key) {
        const int16_t index = calcs::CalcIndexFromKey(key);
        std::vector<double> v = Numbers(Results::FormatStatistic(index, Results::StatMean));
        for (double& x : v) x /= calcs::CalcCatalogue.Item(index)->Unit.FactorX;
        return v;
    }
    // The demo frame the image was taken from: the frame of the file that,
    // less the map, gives the image's pixels.
    static int DemoFrameOf(const ImageRecord& image, const std::string& frameFile) {
        std::ifstream in(frameFile, std::ios::binary);
        std::vector<uint16_t> frame(kWorkFrameSamples);
        for (int i = 0; i < 16; ++i) {
            in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size() * 2));
            bool same = true;
            for (size_t p = 0; p < frame.size() && same; p += 997) {
                const int d = int(frame[p]) - kMapLevel;
                same = image.Pixels[p] == (d < 0 ? 0 : d);
            }
            if (same) return i;
        }
        return -1;
    }
};

TEST_F(MeasurementTest, RunStopCalcAllAndExitInDemo) {
    ScriptedUi ui;
    CountingWindows windows;
    WriteEnvironment(2);
    // The second-moment widths are on, besides the catalogue's defaults.
    WriteDataFile("ovtwin.ini", ReadFile(binDir_ + "ovtwin.ini") + "\r\n[DSigmaWidth]\r\nCalcOn=on\r\n");
    Capture::InstallProgramAnswers();
    Links::InstallProgramAnswers();

    enum Phase { Starting, Running, Stopped, CalcAll, Done } phase = Starting;
    int frames = 0;
    int32_t lastTag = 0;
    int16_t samples = -1;
    int32_t statsAfterRun = -1, statsAfterCalcAll = -1;
    int picturesAtStop = 0, picturesAfterRun = 0;
    std::vector<double> centroid, widths, meanWidthsAfterRun, meanWidthsAfterCalcAll;
    int demoFrame = -1;
    std::string spill;
    bool spillDuringRun = false;
    ScriptedDispatcher events;
    events.OnPump = [&](int n) {
        if (n > 100000) Capture::gnCaptureState = Capture::Exit;
        switch (phase) {
            case Starting: {
                if (!Traced("Entering>>>>>>Control Loop!")) return;
                // A map of the demo background with its bias, switched on.
                const std::string name = backgnd::CurrentMapName();
                std::string file(32, '\0');
                const int32_t header[2] = {32, 1280 * 1024};
                std::memcpy(file.data(), header, 8);
                file[8] = file[9] = char(0xFF);
                file[28] = 10;
                for (size_t i = 0; i < kWorkFrameSamples; ++i) {
                    file += char(kMapLevel & 0xFF);
                    file += char(kMapLevel >> 8);
                }
                WriteDataFile("BG" + name + ".map", file);
                backgnd::SetBackgroundMap(true);
                lastTag = Image::CurrentImage.FrameTag;
                Capture::gnCaptureState = Capture::Run;
                phase = Running;
                return;
            }
            case Running:
                if (Image::CurrentImage.FrameTag != lastTag) {
                    lastTag = Image::CurrentImage.FrameTag;
                    ++frames;
                }
                spill = Sample::SpillFilePath();
                spillDuringRun = spillDuringRun || fs::exists(spill);
                if (frames == kFrames) {
                    picturesAfterRun = windows.Pictures;
                    Capture::gnCaptureState = Capture::Stop;
                    phase = Stopped;
                }
                return;
            case Stopped:
                samples = Sample::GetSampleCount();
                statsAfterRun = Results::GetStatsSampleCount();
                picturesAtStop = windows.Pictures;
                centroid = Micrometres(kCentroidKey, Results::Value);
                widths = Micrometres(kWidthKey, Results::Value);
                meanWidthsAfterRun = MeanMicrometres(kWidthKey);
                demoFrame = DemoFrameOf(Image::CurrentImage, binDir_ + KSFG_DEMO_FRAME_FILE);
                // Calc All with the statistics columns shown.
                calcs::SetStatsOn(true);
                Capture::gnCaptureState = Capture::CalcAll;
                phase = CalcAll;
                return;
            case CalcAll:
                if (Capture::gnCaptureState != Capture::Stop) return;
                statsAfterCalcAll = Results::GetStatsSampleCount();
                meanWidthsAfterCalcAll = Micrometres(kWidthKey, Results::Mean);
                Capture::gnCaptureState = Capture::Exit;
                phase = Done;
                return;
            case Done: return;
        }
    };
    // Exit: the maps are not kept.
    ui.Expect("Do you wish to save your background maps?", Ports::vbNo);
    ASSERT_EQ(Brixel::Main(), 0);
    ASSERT_EQ(phase, Done);

    // Run kept every frame from the third.
    EXPECT_EQ(samples, kFrames - 2);
    EXPECT_EQ(statsAfterRun, kFrames - 2);
    EXPECT_GE(picturesAfterRun, kFrames - 2) << "the view was drawn for every kept frame";
    EXPECT_GT(picturesAtStop, 0);

    // The grid shows the last sample's centroid and second-moment widths
    // (along the beam's principal axes, the first the major one): those of
    // the beam the demo frame was made from, to 1 %.
    ASSERT_GE(demoFrame, 0) << "the image is a demo frame less the map";
    const sim::BeamAnswer answer = sim::Analyse(sim::DemoBeam(demoFrame));
    const double pitch = 6.7;
    ASSERT_GE(centroid.size(), 2u) << Results::Grid().Text(RowOf(kCentroidKey), Results::Value);
    EXPECT_NEAR(centroid[0] / pitch, answer.CentroidX, answer.CentroidX * 0.01);
    EXPECT_NEAR(centroid[1] / pitch, answer.CentroidY, answer.CentroidY * 0.01);
    ASSERT_GE(widths.size(), 2u) << Results::Grid().Text(RowOf(kWidthKey), Results::Value);
    EXPECT_NEAR(widths[0] / pitch, answer.D4SigmaMajor, answer.D4SigmaMajor * 0.01);
    EXPECT_NEAR(widths[1] / pitch, answer.D4SigmaMinor, answer.D4SigmaMinor * 0.01);

    // Calc All analysed every stored sample again: the statistics are those
    // of the same samples.
    EXPECT_EQ(statsAfterCalcAll, kFrames - 2);
    ASSERT_EQ(meanWidthsAfterRun.size(), 2u);
    ASSERT_EQ(meanWidthsAfterCalcAll.size(), meanWidthsAfterRun.size());
    for (size_t i = 0; i < meanWidthsAfterRun.size(); ++i)
        EXPECT_NEAR(meanWidthsAfterCalcAll[i], meanWidthsAfterRun[i], meanWidthsAfterRun[i] * 0.001);

    // Exit closed the sample buffer: its spill file is gone; the map too.
    EXPECT_TRUE(spillDuringRun);
    EXPECT_FALSE(fs::exists(spill)) << spill;
    EXPECT_FALSE(fs::exists(DataFolder() + "BG" + backgnd::CurrentMapName() + ".map"));
}

// Power-up with the pipeline's port: the results and switches are set once,
// by power-up itself; the status bar shows the capture settings read from
// the camera library, with the beam mode applied between them.
TEST_F(MeasurementTest, PowerUpSetsTheResultsOnceAndShowsTheCaptureSettings) {
    ScriptedUi ui;
    CountingWindows windows;
    WriteEnvironment(2);
    RecordingCaptureLinks services;
    Capture::SetLinks(&services);
    Capture::InstallProgramAnswers();
    Links::InstallProgramAnswers();
    CloseWhenLooping closer(Trace);
    EventPump::SetDispatcher(&closer);
    ASSERT_EQ(Brixel::Main(), 0);
    EventPump::SetDispatcher(nullptr);
    Capture::SetLinks(nullptr);

    EXPECT_TRUE(services.ResultsSizedFor.empty()) << "the pipeline sizes no results of its own";
    EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "Updating CalcsOn Setting..."), 1);
    EXPECT_GE(services.CataloguesApplied, 1) << "the beam mode was applied";
    EXPECT_EQ((services.Checked[{"mnuCaptureItem", 4}]), Capture::gbCWMode);
    EXPECT_EQ((services.Checked[{"mnuCaptureItem", 5}]), !Capture::gbCWMode);

    using Message = std::pair<int16_t, StatusValue>;
    const auto& m = services.Messages;
    auto at = std::find_if(m.begin(), m.end(), [](const Message& x) { return x.first == 6; });
    ASSERT_NE(at, m.end());
    ASSERT_NE(at, m.begin());
    --at;
    const double source = Capture::gnTriggerSource, kind = Capture::gnIntervalKind;
    const std::vector<Message> expected = {
        {5, source}, {6, kind},
        // The beam mode applied.
        {0, std::monostate{}}, {5, source}, {14, std::monostate{}},
        {7, backgnd::IsBackgroundMapOn()}, {10, false}, {11, false}, {14, std::monostate{}}};
    ASSERT_GE(size_t(m.end() - at), expected.size());
    EXPECT_EQ(std::vector<Message>(at, at + long(expected.size())), expected);
}

// Power-up in Demo with the pipeline: the view is started with the image
// before the window opens, the zoom goes back to 100 % and shows so, and the
// view records go to the display library in the order of power-up's step
// list (crosshair, profile, reference profile, fit profile, aperture,
// reference position, inclusion, plot) with their records as set.
TEST_F(MeasurementTest, PowerUpStartsTheViewAndSendsTheViewSettingsInOrder) {
    ScriptedUi ui;
    CountingWindows windows;
    WriteEnvironment(2);
    Capture::InstallProgramAnswers();
    Links::InstallProgramAnswers();
    CrosshairSpec crosshair{};
    ZoomSpec zoom{};
    std::string zoomPanel;
    ScriptedDispatcher events;
    events.OnPump = [&](int n) {
        if (n > 100000 || Traced("Entering>>>>>>Control Loop!")) {
            ZerudeHandler(gnVM_XHAIR_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&crosshair));
            ZerudeHandler(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&zoom));
            zoomPanel = StatusBar::Bar().Get(8).Text;
            Capture::gnCaptureState = Capture::Exit;
        }
    };
    ASSERT_EQ(Brixel::Main(), 0);

    auto at = [&](const std::string& line) { return std::find(Trace.begin(), Trace.end(), line) - Trace.begin(); };
    const auto init = at("***gnVM_VIEW_INIT: Initialize Plot:0");
    const auto open = std::find_if(Trace.begin(), Trace.end(),
                                   [](const std::string& l) { return l.rfind("vView: View Open", 0) == 0; }) -
                      Trace.begin();
    EXPECT_LT(init, open)
        << "the view is started with the image before the window opens";
    const std::vector<std::string> sends = {
        "Updating Plot Settings...",
        "gnVM_XHAIR_CONFIG: Set Xhair",
        "gnVM_PROF_CONFIG: Set Profile",
        "gnVM_REFPROF_CONFIG: Set Reference Profile",
        "gnVM_FITPROF_CONFIG: Set Fit Profile",
        "gnVM_APER_CONFIG: Set Aperture",
        "gnVM_REFPT_CONFIG: Set Reference Position",
        "gnVM_INCL_CONFIG: Set Inclusion Area, 0, 0, 1279, 1023",
        "gnVM_PLOT_CONFIG: Set Plot",
    };
    const auto first = at(sends[0]);
    ASSERT_LT(size_t(first) + sends.size(), Trace.size());
    EXPECT_GT(first, at("Initializing Results."));
    for (size_t i = 0; i < sends.size(); ++i) EXPECT_EQ(Trace[size_t(first) + i], sends[i]) << i;
    EXPECT_LT(size_t(first) + sends.size(), size_t(at("Updating CalcsOn Setting...")));

    // The display library holds the crosshair as power-up sent it: shown,
    // following the centroid, in cyan.
    EXPECT_NE(crosshair.On, 0);
    EXPECT_EQ(crosshair.PosTrack, 258);
    EXPECT_EQ(crosshair.Color, 6);
    EXPECT_EQ(zoom.Zoom, 100);
    EXPECT_EQ(zoomPanel, "x1") << "the zoom panel shows the real zoom";
}

// The pipeline's port and the program's links, installed in either order,
// leave the program's links answering and the pipeline's port in use.
TEST_F(MeasurementTest, InstallingThePipelineKeepsTheProgramsLinks) {
    Links::InstallProgramAnswers();
    Capture::InstallProgramAnswers();
    EXPECT_EQ(&Links::Analysis(), static_cast<Links::AnalysisLinks*>(&Links::Program()));
    EXPECT_EQ(&Links::Core(), static_cast<Links::CoreLinks*>(&Links::Program()));
    EXPECT_NE(dynamic_cast<Capture::PipelineAnswers*>(&Neighbours()), nullptr);
}

}  // namespace
}  // namespace test
