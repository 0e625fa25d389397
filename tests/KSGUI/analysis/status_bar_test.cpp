// The status bar: every message, the panel layout by state and plot type,
// the measurement line, and the panel clicks.
#include "AnalysisFixture.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "core/Trace.h"

namespace antest {
namespace {

using StatusBar::Bar;
using StatusBar::SetStatusPanel;

// Sends messages to the status bar and reads back the text, picture, width and state of the
// numbered panels. SetStatusPanel takes a message id and an optional number, switch or text; some
// messages show that value, others ignore it and ask the fake links for the camera, trigger, bias
// or resolution. Effects outside the bar, such as the output line or a zoom step, end up in
// links.Log, which is compared whole, so an extra or misplaced call fails too. Tests of the panel
// layout and measurement line use the second fixture, Layout, which adds a catalogue and a current
// image.
class StatusBarTest : public AnalysisTest {};

// Looks at the bar before any message is sent. Panels are numbered from 1; 0 and 16, on either
// side of them, can still be read and give an empty text.
TEST_F(StatusBarTest, DesignTextsAndToolTips) {
    EXPECT_EQ(Bar().Get(1).Text, "Hz");
    EXPECT_EQ(Bar().Get(1).ToolTip, "Current Capture Rate");
    EXPECT_EQ(Bar().Get(3).ToolTip, "Camera Calibration Status");
    EXPECT_EQ(Bar().Get(8).Text, "x1.5");
    EXPECT_EQ(Bar().Get(11).ToolTip, "Capture method: Continuous, Time Interval, On Command");
    EXPECT_EQ(Bar().Get(15).Text, "CAMERA");
    EXPECT_EQ(Bar().Get(15).ToolTip, "");
    EXPECT_EQ(Bar().Get(0).Text, "");
    EXPECT_EQ(Bar().Get(16).Text, "");
}

// Zoom arrives in percent and is shown as a factor without trailing zeros or a bare point: 125
// becomes x1.25 and 100 becomes x1.
TEST_F(StatusBarTest, ZoomCaptureMethodAndTriggerTexts) {
    struct Zoom {
        double value;
        const char* text;
    };
    for (const Zoom z : {Zoom{150, "x1.5"}, Zoom{100, "x1"}, Zoom{300, "x3"}, Zoom{800, "x8"}, Zoom{125, "x1.25"}}) {
        SetStatusPanel(StatusBar::Zoom, z.value);
        EXPECT_EQ(Bar().Get(8).Text, z.text);
    }
    // Kinds 0 to 4 have a text. A number past either end, 5 or -1, leaves the panel blank and is
    // never used as an index.
    const char* kinds[] = {"Cont", "Time", "Count", "OnKey", "1Shot", ""};
    for (int k = 0; k <= 5; ++k) {
        SetStatusPanel(StatusBar::CaptureMethod, double(k));
        EXPECT_EQ(Bar().Get(11).Text, kinds[k]) << k;
    }
    SetStatusPanel(StatusBar::CaptureMethod, -1.0);
    EXPECT_EQ(Bar().Get(11).Text, "");
    links.CW = true;
    // CW or Pulse comes from the links at the moment of the message, so the message must be sent
    // again after the mode changes.
    SetStatusPanel(StatusBar::TriggerMode, 7.0);  // the value is not looked at
    EXPECT_EQ(Bar().Get(10).Text, "CW");
    links.CW = false;
    SetStatusPanel(StatusBar::TriggerMode);
    EXPECT_EQ(Bar().Get(10).Text, "Pulse");
}

// Model and resolution index together choose the text. In the larger models index 0 is 1280 x
// 1024, 1 is 640 x 512 at the same depth, and 2 is 640 x 512 at 8 bits. Model 202 has one text for
// all three indexes. An unlisted model (174, 0) or index (3) gives an empty text. The string sent
// along must not show up.
TEST_F(StatusBarTest, ResolutionTextsByModelAndIndex) {
    struct Case {
        int32_t model;
        int16_t index;
        const char* text;
    };
    const Case cases[] = {
        {170, 0, "1280 x 1024 x 10"}, {171, 1, "640 x 512 x 10"},  {186, 2, "640 x 512 x 8"},
        {187, 0, "1280 x 1024 x 10"}, {172, 0, "1280 x 1024 x 12"}, {188, 1, "640 x 512 x 12"},
        {189, 2, "640 x 512 x 8"},    {173, 0, "1280 x 1024 x 14"}, {190, 1, "640 x 512 x 14"},
        {191, 2, "640 x 512 x 8"},    {202, 0, "320 x 256 x 14"},   {202, 1, "320 x 256 x 14"},
        {202, 2, "320 x 256 x 14"},   {174, 0, ""},                 {171, 3, ""},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        links.Model = c.model;
        links.ResIndex = c.index;
        SetStatusPanel(StatusBar::Resolution, std::string("ignored"));
        EXPECT_EQ(Bar().Get(9).Text, c.text) << c.model << "/" << c.index;
    }
}

// The panel reads the same under both polarities; only the output line turns round. With polarity
// off a failure writes -1 and a pass 0, with polarity on a failure writes 0 and a pass -1. The log
// holds the four writes in the order of the calls.
TEST_F(StatusBarTest, PassFailPanelAndOutputLineFollowThePolarity) {
    calcs::TtlPolarity = false;
    SetStatusPanel(StatusBar::PassFail, true);
    EXPECT_EQ(Bar().Get(13).Text, "FAIL");
    EXPECT_TRUE(Bar().Get(13).Enabled);
    SetStatusPanel(StatusBar::PassFail, false);
    EXPECT_EQ(Bar().Get(13).Text, "Pass");
    EXPECT_FALSE(Bar().Get(13).Enabled);
    calcs::TtlPolarity = true;
    SetStatusPanel(StatusBar::PassFail, true);
    SetStatusPanel(StatusBar::PassFail, false);
    EXPECT_EQ(links.Log, (std::vector<std::string>{"OutputLine -1", "OutputLine 0", "OutputLine 0", "OutputLine -1"}));
}

TEST_F(StatusBarTest, SwitchPanels) {
    SetStatusPanel(StatusBar::BackgroundMap, true);
    EXPECT_TRUE(Bar().Get(12).Enabled);
    SetStatusPanel(StatusBar::BackgroundMap, false);
    EXPECT_FALSE(Bar().Get(12).Enabled);
    // The warning takes a number, and a value other than zero, such as 3, lights the panel.
    SetStatusPanel(StatusBar::BackgroundWarning, 3.0);
    EXPECT_TRUE(Bar().Get(14).Enabled);
    SetStatusPanel(StatusBar::BackgroundWarning, 0.0);
    EXPECT_FALSE(Bar().Get(14).Enabled);
    links.Bias = 12;
    links.Subtraction = true;
    // The message carries no value: the number comes from the links' bias, and whether the panel
    // is lit from their subtraction switch.
    SetStatusPanel(StatusBar::Bias);
    EXPECT_EQ(Bar().Get(7).Text, "BIAS:12");
    EXPECT_TRUE(Bar().Get(7).Enabled);
    links.Subtraction = false;
    SetStatusPanel(StatusBar::Bias);
    EXPECT_FALSE(Bar().Get(7).Enabled);
}

// The links count cameras from 0 and the panel from 1, so index 9 reads 10. The serial number is
// padded with blanks to eight characters, which is why AB12 is followed by four.
TEST_F(StatusBarTest, CameraPanelWritesTheIndexWithASignBlank) {
    SetStatusPanel(StatusBar::Camera);
    EXPECT_EQ(Bar().Get(15).Text, "CAM: 1 QX123456");
    links.Camera = 9;
    links.Serial = "AB12";
    SetStatusPanel(StatusBar::Camera);
    EXPECT_EQ(Bar().Get(15).Text, "CAM: 10 AB12    ");
}

// 1 and 2 choose the calibrated and uncalibrated pictures. 0 removes the picture and hides the
// panel as well, so the next 1 or 2 has to make it visible again.
TEST_F(StatusBarTest, CalibrationPicture) {
    SetStatusPanel(StatusBar::Calibration, 1.0);
    EXPECT_EQ(Bar().Get(3).Picture, StatusBar::kCalBitmap);
    EXPECT_TRUE(Bar().Get(3).Visible);
    SetStatusPanel(StatusBar::Calibration, 2.0);
    EXPECT_EQ(Bar().Get(3).Picture, StatusBar::kUncalBitmap);
    EXPECT_TRUE(Bar().Get(3).Visible);
    SetStatusPanel(StatusBar::Calibration, 0.0);
    EXPECT_EQ(Bar().Get(3).Picture, 0);
    EXPECT_FALSE(Bar().Get(3).Visible);
}

TEST_F(StatusBarTest, MessageAndRemotePanelsTakeTheFreeSpaceButKeepTheirText) {
    SetStatusPanel(StatusBar::Message, std::string("Analyzing Sample 12"));
    const StatusBar::Panel& p = Bar().Get(4);
    EXPECT_EQ(p.Text, "Analyzing Sample 12");
    EXPECT_EQ(p.Sizing, StatusBar::AutoSize::Spring);
    // In these tests a text measures 10 pixels a character plus 8 of margin: 19 characters need
    // 198. The message panel's minimum follows its current text both ways, so the shorter
    // "Stopped." brings it down to 88.
    EXPECT_EQ(p.MinWidth, 19 * 10 + 8);
    SetStatusPanel(StatusBar::Message, std::string("Stopped."));
    EXPECT_EQ(Bar().Get(4).MinWidth, 8 * 10 + 8);

    SetStatusPanel(StatusBar::RemoteOrTag, std::string("Remote Mode"));
    EXPECT_EQ(Bar().Get(2).Text, "Remote Mode");
    EXPECT_EQ(Bar().Get(2).MinWidth, 11 * 10 + 8) << "the eleven characters in the bar's font";
    EXPECT_EQ(Bar().Get(2).Sizing, StatusBar::AutoSize::Spring);
    // A shorter frame tag in diagnostic mode keeps the room of "Remote Mode".
    SetStatusPanel(StatusBar::RemoteOrTag, std::string(" 42"));
    // Three characters alone would need 38 pixels, but the minimum stays at 118, so the panel does
    // not jump as tags replace the remote text.
    EXPECT_EQ(Bar().Get(2).MinWidth, 11 * 10 + 8);
    // The message panel also accepts a switch or a number, and writes it out as text.
    SetStatusPanel(StatusBar::Message, true);
    EXPECT_EQ(Bar().Get(4).Text, "True");
    SetStatusPanel(StatusBar::Message, 2.5);
    EXPECT_EQ(Bar().Get(4).Text, "2.5");
}

// At most three decimals are kept, rounded, so 12.3456 gives 12.346. Unlike the zoom text, the
// point stays when nothing follows it (30.), and there is no zero in front of it (.5).
TEST_F(StatusBarTest, CaptureRate) {
    struct Case {
        double rate;
        const char* text;
    };
    for (const Case c : {Case{29.97, "29.97 Hz"}, Case{12.3456, "12.346 Hz"}, Case{30, "30. Hz"}, Case{0.5, ".5 Hz"}}) {
        SetStatusPanel(StatusBar::CaptureRate, c.rate);
        EXPECT_EQ(Bar().Get(1).Text, c.text);
    }
}

TEST_F(StatusBarTest, UnknownMessageOnlyTraces) {
    std::vector<std::string> trace;
    // The sink holds a reference to the local vector, so it must be taken off before the test
    // ends; otherwise a later trace would write into a destroyed object.
    View::SetTraceSink([&](std::string_view line) { trace.emplace_back(line); });
    for (int16_t id : {3, 9, 17, -1}) SetStatusPanel(id, std::string("x"));
    View::SetTraceSink(nullptr);
    // Four ids are sent but two lines are traced: two of the ids are passed over silently. In
    // neither case may the text reach a panel, which the loop below checks for all of them.
    EXPECT_EQ(trace, (std::vector<std::string>{"That status bar message has not been coded yet",
                                               "That status bar message has not been coded yet"}));
    for (int panel = 1; panel <= StatusBar::kPanelCount; ++panel) EXPECT_NE(Bar().Get(panel).Text, "x");
}

// Positions are set in thousandths of the millimetres shown: crosshair (1500, 2000) reads (1.500,
// 2.000) with radius 2.500. Centroid and peak get different values, so the text reveals which one
// the line was built from.
class Layout : public FakeLibraryTest {
protected:
    void SetUp() override {
        FakeLibraryTest::SetUp();
        lib.AddGroup("Base");
        lib.AddItem(1, "Centroid", ResultPosition, 2);
        InitCatalogue();
        image.crosshair.X = 1500;
        image.crosshair.Y = 2000;
        image.crosshair.Intensity = 123;
        image.rec.CentroidX = 100, image.rec.CentroidY = 200;
        image.rec.PeakX = 300, image.rec.PeakY = 400;
    }
};

// Panel 5 is hidden by hand first, so its visibility tells whether the layout ran. It takes both a
// ready view and the value True; with either one lacking, the bar stays untouched.
TEST_F(Layout, NothingBeforeTheViewIsReady) {
    links.Ready = false;
    Bar().SetVisible(5, false);
    SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    EXPECT_FALSE(Bar().Get(5).Visible);
    links.Ready = true;
    SetStatusPanel(StatusBar::SetupPanelsMessage, false);
    EXPECT_FALSE(Bar().Get(5).Visible) << "False sets nothing up";
    SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    EXPECT_TRUE(Bar().Get(5).Visible);
}

// The plot type comes from the program's plot, but the angles of the 3D text come from the view's
// plot, so the two are set separately. The degree sign is the single byte B0; in the literals its
// escape ends at the comma, while a hex digit there would be read as part of it.
TEST_F(Layout, MeasurementLineByPlotType) {
    struct Case {
        int16_t type;
        bool show5, show6;
        const char* tip;
        const char* text5;
        const char* text6;
    };
    links.ViewPlot.Theta = 30;
    links.ViewPlot.Phi = 45;
    const Case cases[] = {
        {0, true, true, "Crosshair Position", "Xhair:(1.500, 2.000) 2.500 [mm]", "Int:123.0 [digital]"},
        {1, true, false, "3D Zerudeg Angle", "3D: Rotation=30\xB0, Tilt=45\xB0", nullptr},
        {2, true, false, "Centroid Position", "Centroid:(0.100, 0.200) 0.224 [mm]", nullptr},
        {3, false, false, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        links.ProgramPlot().Type = c.type;
        // The dash marks the old text. Type 3 hides the panel without writing to it, so the dash
        // must still be there afterwards.
        Bar().SetText(5, "-");
        SetStatusPanel(StatusBar::SetupPanelsMessage, true);
        EXPECT_EQ(Bar().Get(5).Visible, c.show5);
        EXPECT_EQ(Bar().Get(6).Visible, c.show6);
        if (c.tip) {
            EXPECT_EQ(Bar().Get(5).ToolTip, c.tip);
        }
        EXPECT_EQ(Bar().Get(5).Text, c.text5 ? c.text5 : "-");
        if (c.text6) {
            EXPECT_EQ(Bar().Get(6).Text, c.text6);
        }
    }
    links.ProgramPlot().Type = 2;
    links.ProgramPlot().PolarPoints = 1;
    // StatusLine alone is enough to refresh the text. The peak (300, 400) gives radius 0.500,
    // where the centroid would give 0.224.
    SetStatusPanel(StatusBar::StatusLine);
    EXPECT_EQ(Bar().Get(5).Text, "Peak:(0.300, 0.400) 0.500 [mm]");
}

TEST_F(Layout, LiveHidesTheLineAndStatisticsShowTheCounts) {
    // State 2 hides both measurement panels, and back in state 0 the layout message has to show
    // them again.
    links.State = 2;
    SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    EXPECT_FALSE(Bar().Get(5).Visible);
    EXPECT_FALSE(Bar().Get(6).Visible);
    links.State = 0;
    calcs::gbStatsOn = true;
    SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    EXPECT_TRUE(Bar().Get(5).Visible);
    EXPECT_EQ(Bar().Get(5).ToolTip, "Sample Count");
    EXPECT_EQ(Bar().Get(5).Text, "Samples: 0");
    // No sample has been taken yet, so the percentage would divide by zero; it is shown as 0%.
    EXPECT_EQ(Bar().Get(6).Text, "Fail: 0/0 (0%)");
}

// The minimum is the text's width plus 24, up to a cap of 200 for panel 5 and 100 for panel 6. The
// crosshair text needs 318 + 24 = 342 and is cut to 200, while the short sample count stays below
// the cap at 108 + 24 = 132.
TEST_F(Layout, MeasurementPanelsAreFittedToTheirText) {
    SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    // "Xhair:(1.500, 2.000) 2.500 [mm]": 31 characters.
    EXPECT_EQ(Bar().Get(5).MinWidth, 200) << "capped";
    // "Int:123.0 [digital]": 19 characters, 198 pixels, + 24 capped at 100.
    EXPECT_EQ(Bar().Get(6).MinWidth, 100);
    // "Samples: 0": 10 characters, 108 pixels with the margin, + 24.
    calcs::gbStatsOn = true;
    SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    EXPECT_EQ(Bar().Get(5).MinWidth, 132);
    EXPECT_EQ(Bar().Get(5).Sizing, StatusBar::AutoSize::Contents);
}

// Both conditions are needed: a shutter camera in pulse mode, or CW without a shutter, hides panel
// 7. The links are read when the layout message arrives, so it is sent anew for each case.
TEST_F(Layout, ShutterPanelOnlyForShutterCamerasInCW) {
    struct Case {
        bool shutter, cw, visible;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        links.Shutter = c.shutter;
        links.CW = c.cw;
        SetStatusPanel(StatusBar::SetupPanelsMessage, true);
        EXPECT_EQ(Bar().Get(7).Visible, c.visible);
    }
}

TEST_F(Layout, DiagnosticModeShowsRateAndTagPanels) {
    // Both panels are hidden first, so only the layout can bring them back. Without the debug
    // switch it leaves panel 1 hidden.
    Bar().SetVisible(1, false);
    Bar().SetVisible(2, false);
    SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    EXPECT_FALSE(Bar().Get(1).Visible);
    links.Debug = true;
    SetStatusPanel(StatusBar::SetupPanelsMessage, true);
    EXPECT_TRUE(Bar().Get(1).Visible);
    EXPECT_TRUE(Bar().Get(2).Visible);
}

// The second argument is the mouse button. On the zoom panel button 1 steps up, 2 steps down and 4
// does nothing. A double click acts on the zoom and noise panels but not on the camera panel, and
// clicks on panel 4 have no effect. Nine calls therefore leave six log entries, and the ignored
// ones show only by their absence.
TEST_F(StatusBarTest, PanelClicks) {
    StatusBar::PanelClick(8, 1);
    StatusBar::PanelClick(8, 2);
    StatusBar::PanelClick(8, 4);
    StatusBar::PanelClick(14, 1);
    StatusBar::PanelClick(15, 2);
    StatusBar::PanelClick(4, 1);
    StatusBar::PanelDblClick(8, 1);
    StatusBar::PanelDblClick(14, 1);
    StatusBar::PanelDblClick(15, 1);
    EXPECT_EQ(links.Log, (std::vector<std::string>{"StepZoom 1", "StepZoom -1", "NoiseHelp", "NextCamera",
                                                   "StepZoom 1", "NoiseHelp"}));
}

}  // namespace
}  // namespace antest
