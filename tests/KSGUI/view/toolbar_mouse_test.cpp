// The toolbar's dispatcher and analysis buttons, the keys that run toolbar
// actions, and mouse editing of the view objects on the pane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "KSGUI/view/ViewFixture.h"
#include "analysis/calcs.h"
#include "capture/Capture.h"
#include "capture/Sample.h"
#include "core/Units.h"
#include "mainwin/Keys.h"
#include "mainwin/Menus.h"
#include "mainwin/ToolBar.h"

namespace test {
namespace {

// Sends button names, key codes, menu clicks and mouse events to the handlers of the main window,
// then reads the outcome from the global records in View, Capture, Image and MouseEdit. The set-up
// draws a round beam at column 400, row 300 and runs the calculations, so peak and centroid exist
// before a test begins. MouseTest inherits that beam; its tests turn image positions into pane
// positions with PaneAt and feed them to MouseDown, MouseMove and MouseUp in that order. Those
// records are process-wide, so a test that switches a setting the fixture does not reset puts it
// back itself.
class ToolbarTest : public ViewFixture {
protected:
    // A failed ASSERT in the base SetUp leaves just that function, so the check after it is needed
    // to keep the beam from being drawn on a pipeline that did not start.
    void SetUp() override {
        ViewFixture::SetUp();
        if (HasFatalFailure()) return;
        // Pixels of the position category: 6.7 micrometres each.
        UnitRecord& pixel = Units::UnitTable[Units::Position][6];
        // The factor turns micrometres into pixels: 2680 * (1 / 6.7) = 400, the column of the
        // beam.
        pixel.FactorX = pixel.FactorY = 1.0f / 6.7f;
        DrawBeam(400, 300);
    }
    // A round spot on the image with its brightest pixel at (px, py), and
    // the calculations run on it with tracking.
    static void DrawBeam(int px, int py) {
        // Draws straight into the current image, so the beam replaces whatever the capture
        // pipeline left there.
        ImageRecord& im = Image::CurrentImage;
        for (int y = 0; y < im.Height; ++y)
            for (int x = 0; x < im.Width; ++x) {
                const double r2 = double((x - px) * (x - px) + (y - py) * (y - py));
                // The peak of 60000 stays below the 16-bit limit of 65535. Twenty pixels out, r2
                // is 400 and the value 60000 * exp(-0.5) = 36391; beyond about 94 pixels it
                // truncates to 0, so a spot at (400, 300) is not cut by an edge that would shift
                // its centroid. Rows are stepped by Stride, which need not equal Width.
                im.Pixels[size_t(y) * size_t(im.Stride) + size_t(x)] = uint16_t(60000.0 * std::exp(-r2 / 800.0));
            }
        // Group 1: centroid and peak.
        ASSERT_EQ(calcs::RunCalculations(256, true, &im), 0);
    }
    // The return code of the call is dropped, so the result is cleared first and does not hold
    // stray memory if nothing is written to it.
    static CalcResultPosition Position(int16_t item) {
        CalcResult r{};
        calcs::CallCalc(gnCM_GET_RESULT, 1, item, &r);
        return r.Position;
    }
};

// The letters line up with the key list: "000100111" for type 2 enables "Ref Pos" at index 3 and
// the last three, "Calcs", "Stats" and "Polar".
TEST_F(ToolbarTest, AnalysisButtonsFollowThePlotTypeAndLive) {
    const char* const keys[] = {"Cross", "Aper", "Prof", "Ref Pos", "Peak", "Cent", "Calcs", "Stats", "Polar"};
    const struct {
        int16_t Type, State;
        const char* Enabled;  // one letter per key above: 1 enabled, 0 disabled
    } cases[] = {
        {0, Capture::Stop, "111111111"}, {1, Capture::Run, "000000111"},
        {2, Capture::Stop, "000100111"}, {0, Capture::Live, "000000000"},
    };
    // The order of the cases matters: the Live row comes last and leaves all the buttons disabled
    // for the check after the loop.
    for (const auto& c : cases) {
        ToolBar::EnableAnalysisButtons(c.Type, c.State);
        for (size_t i = 0; i < std::size(keys); ++i)
            EXPECT_EQ(Enabled(keys[i]), c.Enabled[i] == '1') << keys[i] << " type " << c.Type << " state " << c.State;
    }
    // Another plot type leaves them as they are.
    ToolBar::EnableAnalysisButtons(3, Capture::Stop);
    // Had type 3 been handled like type 0, Stop would have enabled "Cross"; still disabled, it
    // shows the Live row's state was kept.
    EXPECT_FALSE(Enabled("Cross"));
}

TEST_F(ToolbarTest, ColorCyclesTheFourStyles) {
    // Starting at 0 makes the fourth press the one that wraps from 3 back to 0.
    View::Plot.ColorStyle = 0;
    std::vector<int16_t> styles;
    for (int i = 0; i < 4; ++i) {
        ToolBar::OnToolbarButton("Color");
        styles.push_back(View::Plot.ColorStyle);
    }
    EXPECT_EQ(styles, (std::vector<int16_t>{1, 2, 3, 0}));
    EXPECT_TRUE(Traced("Loading:" + binDir_ + "PPLUSOLD.256"));
}

TEST_F(ToolbarTest, PeakAndCentroidPutCrosshairAndApertureOnOnePointAndCentreTheZoom) {
    // Index and percentage are written together because assigning the globals directly bypasses
    // the zoom command that would keep them in step.
    View::gnZoomIndex = 6;
    View::Zoom.Zoom = 800;
    for (auto [key, item] : {std::pair{"Peak", CalcKeys::PeakLocation}, {"Cent", CalcKeys::Centroid}}) {
        ToolBar::OnToolbarButton(key);
        const CalcResultPosition p = Position(item);
        fprintf(stderr, "X %f factor %f\n", p.X, Units::GetUnitRecord(206).FactorX);
        // The tracked item is stored along with the position, so the record tells which result the
        // crosshair follows.
        EXPECT_EQ(View::Crosshair.PosTrack, item);
        EXPECT_FLOAT_EQ(View::Crosshair.X, p.X) << key;
        EXPECT_FLOAT_EQ(View::Crosshair.FixedPosY, p.Y) << key;
        // Compared exactly, unlike the crosshair against the result: both objects must hold the
        // very same floats.
        EXPECT_EQ(View::Aperture.X, View::Crosshair.X) << key;
        EXPECT_EQ(View::Aperture.Y, View::Crosshair.Y) << key;
        // The beam lies at column 400: the 800 % view is centred there.
        EXPECT_NEAR(View::Zoom.CenterX, 400, 1) << key;
        EXPECT_NEAR(View::Zoom.CenterY, 300, 1) << key;
    }
}

TEST_F(ToolbarTest, TheZoomCentreIsTheCrosshairInPixelsRoundedHalfToEven) {
    UnitRecord& pixel = Units::UnitTable[Units::Position][6];
    // Ten micrometres to the pixel here, so 6402.2 becomes 640.22 and 5005 becomes 500.5.
    pixel.FactorX = pixel.FactorY = 0.1f;
    View::gnZoomIndex = 6;
    View::Zoom.Zoom = 800;
    View::Crosshair.X = 6402.2f;  // 640.22 + 0.5 rounds to 641
    View::Crosshair.Y = 5005.0f;  // 500.5 + 0.5 is 501 exactly
    View::CenterZoomOnCrosshair();
    // Rounding to even without the added 0.5 would give 640 and 500, so both values tell the two
    // methods apart.
    EXPECT_EQ(View::Zoom.CenterX, 641);
    EXPECT_EQ(View::Zoom.CenterY, 501);
    // At 800 % 160 of the 1280 columns are visible; the pan is the left edge, half of that before
    // the centre: 641 - 80 = 561.
    EXPECT_EQ(View::Zoom.PanX, 641 - 80);
}

TEST_F(ToolbarTest, RunWhileRunningStopsAndStopStops) {
    Capture::gnCaptureState = Capture::Run;
    ToolBar::OnToolbarButton("Run");
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    // RunCalcsOff counts as running too, so "Run" stops it just as it stops Run.
    Capture::gnCaptureState = Capture::RunCalcsOff;
    ToolBar::OnToolbarButton("Run");
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    // From Stop, the calculation switch decides which running state "Run" enters.
    calcs::gbCalcsOn = false;
    ToolBar::OnToolbarButton("Run");
    EXPECT_EQ(Capture::gnCaptureState, Capture::RunCalcsOff);
    ToolBar::OnToolbarButton("Stop");
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
    // The switch is a global that outlives the test.
    calcs::gbCalcsOn = true;
}

TEST_F(ToolbarTest, OnOffButtonsInvertTheirObjectAndRedraw) {
    // The table holds pointers into the live records, so the old value has to be copied before the
    // press for a comparison to be possible.
    const struct {
        const char* Key;
        Bool16* Field;
    } cases[] = {{"Cross", &View::Crosshair.On},    {"Aper", &View::Aperture.On},
                 {"Prof", &View::Profile.On},       {"Scale", &View::Profile.AutoScale},
                 {"Fit Prof", &View::FitProfile.On}, {"Incl", &View::Inclusion.On},
                 {"Ref Pos", &View::RefPoint.On}};
    for (const auto& c : cases) {
        const bool before = FromBool16(*c.Field);
        const int presented = Presented;
        ToolBar::OnToolbarButton(c.Key);
        EXPECT_NE(FromBool16(*c.Field), before) << c.Key;
        EXPECT_EQ(Pressed(c.Key), !before) << c.Key;
        // At least one new frame is required; the exact number of presentations per press is left
        // open.
        EXPECT_GT(Presented, presented) << c.Key;
    }
}

TEST_F(ToolbarTest, AnUnknownKeyOnlyTraces) {
    // Copies taken beforehand, since an unknown key must leave both the plot record and the
    // capture state untouched.
    const PlotSpec plot = View::Plot;
    const int16_t state = Capture::gnCaptureState;
    ToolBar::OnToolbarButton("X");
    EXPECT_TRUE(Traced("No action set for \"X\" button."));
    EXPECT_EQ(std::memcmp(&plot, &View::Plot, sizeof plot), 0);
    EXPECT_EQ(Capture::gnCaptureState, state);
}

TEST_F(ToolbarTest, KeysRunTheirButtonsOnRelease) {
    const bool cross = FromBool16(View::Crosshair.On);
    // The answer tells whether the key was handled: F5 has to flip the crosshair as "Cross" does,
    // and F11 steps the style as "Color" does.
    EXPECT_TRUE(Keys::KeyUp(Keys::F5, false, false, false));
    EXPECT_NE(FromBool16(View::Crosshair.On), cross);
    const int16_t style = View::Plot.ColorStyle;
    EXPECT_TRUE(Keys::KeyUp(Keys::F11, false, false, false));
    EXPECT_NE(View::Plot.ColorStyle, style);
    EXPECT_TRUE(Keys::KeyUp(Keys::F8, false, false, false));
    EXPECT_EQ(View::gnZoomIndex, 1);
    // With a modifier F5 and F6 place the crosshair.
    View::Crosshair.PosTrack = 0;
    // The tracked item was cleared to 0 just before, so finding the centroid there proves this key
    // set it; F5 then has to replace it with the peak.
    EXPECT_TRUE(Keys::KeyUp(Keys::F6, false, true, false));
    EXPECT_EQ(View::Crosshair.PosTrack, CalcKeys::Centroid);
    EXPECT_TRUE(Keys::KeyUp(Keys::F5, true, false, false));
    EXPECT_EQ(View::Crosshair.PosTrack, CalcKeys::PeakLocation);
    // F2 alone is "Prof"; F2 with a modifier and F6 alone pass on.
    EXPECT_FALSE(Keys::KeyUp(Keys::F2, false, false, true));
    EXPECT_FALSE(Keys::KeyUp(Keys::F6, false, false, false));
}

// One menu item switches both ways: the second click leaves Live for the Stop state that the first
// click found.
TEST_F(ToolbarTest, LiveVideoFromTheViewMenu) {
    Capture::SetCaptureState(Capture::Stop);
    Menus::Click("mnuViewItem", 0);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Live);
    Menus::Click("mnuViewItem", 0);
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
}

// ---------------------------------------------------------------- mouse

class MouseTest : public ToolbarTest {
protected:
    // The pane position of a point of the image, in micrometres.
    static std::pair<float, float> PaneAt(float x, float y) {
        // The scale is read from the library at the time of the call, so take a position after any
        // change of zoom or plot it should reflect. The image origin maps to (16, 0); with a scale
        // of 0.01, x = 3000 would land at 16 + 300 = 316.
        ZoomSpec z{};
        ZerudeHandler(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&z));
        return {16.0f + x * 10.0f * z.ScreenPerPosX, y * 10.0f * z.ScreenPerPosY};
    }
    // Stores the same image n times. The depth is set to 16 bits to match the 16-bit values
    // DrawBeam writes. A failed ASSERT here ends the helper but not the test that called it.
    static void StoreSamples(int16_t n) {
        Image::CurrentImage.BitsPerPixel = 16;
        for (int16_t i = 0; i < n; ++i) Sample::StoreSample(Image::CurrentImage);
        ASSERT_EQ(Sample::GetSampleCount(), n);
    }
    // Press and release at one point, so the click selects without dragging.
    static void RightClick(std::pair<float, float> p) {
        MouseEdit::MouseDown(MouseEdit::Right, p.first, p.second);
        MouseEdit::MouseUp(MouseEdit::Right, p.first, p.second);
    }
};

// The calculations run on the beam do not count as a stored sample, so the test starts with none.
TEST_F(MouseTest, WithoutSamplesALeftClickDoesNothing) {
    const float x = View::Crosshair.X;
    const auto p = PaneAt(3000, 3000);
    MouseEdit::MouseDown(MouseEdit::Left, p.first, p.second);
    MouseEdit::MouseMove(MouseEdit::Left, p.first + 10, p.second);
    EXPECT_EQ(View::Crosshair.X, x);

    // The same position is clicked again once a sample exists, and now the crosshair jumps there.
    // The tolerance of 20 micrometres is about three image pixels, to allow for the coarser pane.
    StoreSamples(1);
    MouseEdit::MouseDown(MouseEdit::Left, p.first, p.second);
    EXPECT_NEAR(View::Crosshair.X, 3000, 20);
    EXPECT_NEAR(View::Aperture.X, View::Crosshair.X, 0.01);
}

TEST_F(MouseTest, APolarPickShowsItsSample) {
    StoreSamples(2);
    PlotSpec plot = View::Plot;
    plot.Type = 2;
    View::SetPlotConfig(plot);
    // Entry i stands for sample i + 1, hence the n - 1 below. Sample 2 is picked first and 1
    // second, so at least one pick has to change the sample shown.
    ScatterPoint points[2] = {{2000, 2000}, {6000, 5000}};
    ASSERT_EQ(ZerudeHandler(gnVM_SCATTER_DATA, gnCONFIG_SET, 2, reinterpret_cast<intptr_t>(points)), 0);
    View::Redraw();
    for (int16_t n : {2, 1}) {
        const auto p = PaneAt(points[n - 1].X, points[n - 1].Y);
        MouseEdit::MouseDown(MouseEdit::Left, p.first, p.second);
        EXPECT_EQ(Image::CurrentImage.SampleNumber, n);
    }
}

TEST_F(MouseTest, RightClicksAlternateBetweenOverlappingObjects) {
    // Crosshair and aperture lie on one point here, so a single position hits both.
    const auto p = PaneAt(View::Crosshair.X, View::Crosshair.Y);
    std::vector<int16_t> selected;
    for (int i = 0; i < 3; ++i) {
        RightClick(p);
        selected.push_back(MouseEdit::gnSelectedViewObject);
    }
    EXPECT_EQ(selected, (std::vector<int16_t>{kViewObjectCrosshair, kViewObjectAperture, kViewObjectCrosshair}));
    // Selecting one object clears the mark of the other.
    EXPECT_TRUE(FromBool16(View::Crosshair.Selected));
    EXPECT_FALSE(FromBool16(View::Aperture.Selected));
    // A right click on an empty spot clears the selection.
    RightClick(PaneAt(8000, 6500));
    // The point (8000, 6500) is still within the 8576 x 6860.8 micrometre image, so it is the lack
    // of an object there that clears the selection.
    EXPECT_EQ(MouseEdit::gnSelectedViewObject, kViewObjectNone);
    EXPECT_FALSE(FromBool16(View::Crosshair.Selected));
}

TEST_F(MouseTest, NothingIsSelectableIn3D) {
    PlotSpec plot = View::Plot;
    plot.Type = 1;
    View::SetPlotConfig(plot);
    // The same spot selects the crosshair in the flat plot, so the plot type alone makes the
    // difference.
    RightClick(PaneAt(View::Crosshair.X, View::Crosshair.Y));
    EXPECT_EQ(MouseEdit::gnSelectedViewObject, kViewObjectNone);
}

TEST_F(MouseTest, ResizingTheReferencePositionOnlyFollowsTheMouse) {
    RefPointSpec r = View::RefPoint;
    r.On = kTrue16;
    r.X = 5000;
    r.Y = 4000;
    View::SetRefPositionConfig(r);
    RightClick(PaneAt(5000, 4000));
    ASSERT_EQ(MouseEdit::gnSelectedViewObject, kViewObjectRefPoint);
    const int presented = Presented;
    // Zeroed so that the values checked below can come from this call alone.
    MouseEdit::fLastX = MouseEdit::fLastY = 0;
    // Called directly, without a press first; it acts on the selected object, which is why the
    // selection is asserted above. The remembered mouse position advances while the record stays.
    MouseEdit::dragResizeObject(1, 123, 45);
    EXPECT_EQ(MouseEdit::fLastX, 123.0f);
    EXPECT_EQ(MouseEdit::fLastY, 45.0f);
    EXPECT_EQ(View::RefPoint.X, 5000.0f);
    EXPECT_EQ(Presented, presented) << "no redraw";
}

TEST_F(MouseTest, AClickWithoutMovingRecalculates) {
    const auto p = PaneAt(View::Crosshair.X, View::Crosshair.Y);
    RightClick(p);
    ASSERT_EQ(MouseEdit::gnSelectedViewObject, kViewObjectCrosshair);
    const int shown = Services.Shown, presented = Presented;
    // No sample is stored, yet the left press works: on a selected object it starts a drag, where
    // on an unselected one it would do nothing.
    MouseEdit::MouseDown(MouseEdit::Left, p.first, p.second);
    EXPECT_EQ(MouseEdit::nDragMode, 1);
    MouseEdit::MouseUp(MouseEdit::Left, p.first, p.second);
    EXPECT_EQ(MouseEdit::nDragMode, 0);
    // Releasing shows the results exactly once, even though the object did not move.
    EXPECT_EQ(Services.Shown, shown + 1);
    EXPECT_GT(Presented, presented);
}

TEST_F(MouseTest, DraggingTheCrosshairMovesItAndTheAperture) {
    const auto p = PaneAt(View::Crosshair.X, View::Crosshair.Y);
    RightClick(p);
    // A move with no button held just sets the cursor for the selected object under it.
    MouseEdit::MouseMove(0, p.first, p.second);
    EXPECT_EQ(MainWindow::State().Cursor(), MainWindow::PaneCursor::SizeAll);
    MouseEdit::MouseDown(MouseEdit::Left, p.first, p.second);
    MouseEdit::MouseMove(MouseEdit::Left, p.first + 40, p.second + 20);
    MouseEdit::MouseUp(MouseEdit::Left, p.first + 40, p.second + 20);
    // Converted back to the pane so the drag can be checked in mouse units; 1.5 allows for
    // rounding on the way.
    const auto q = PaneAt(View::Crosshair.FixedPosX, View::Crosshair.FixedPosY);
    EXPECT_NEAR(q.first, p.first + 40, 1.5);
    EXPECT_NEAR(q.second, p.second + 20, 1.5);
    EXPECT_EQ(View::Aperture.X, View::Crosshair.X);
    // A menu command cancels the editing first.
    Menus::Click("mnuViewItem", 4);
    EXPECT_EQ(MouseEdit::gnSelectedViewObject, kViewObjectNone);
    EXPECT_FALSE(FromBool16(View::Crosshair.Selected));
    // Leaves the calculations on for the tests that follow.
    calcs::SetCalcsOn(true);
}

TEST_F(MouseTest, AnInclusionDragStopsAtTheImageEdge) {
    ApertureSpec inc = View::Inclusion;
    inc.On = kTrue16;
    inc.X = 300;
    inc.Y = 300;
    inc.ShapeBlock.Width = 200;
    inc.ShapeBlock.Height = 100;
    View::SetInclusionConfig(inc);
    // The inclusion is held in pixels but PaneAt takes micrometres, hence the factor 6.7.
    const auto p = PaneAt(300 * 6.7f, 300 * 6.7f);
    RightClick(p);
    ASSERT_EQ(MouseEdit::gnSelectedViewObject, kViewObjectInclusion);
    MouseEdit::MouseDown(MouseEdit::Left, p.first, p.second);
    ASSERT_EQ(MouseEdit::nDragMode, 1);
    MouseEdit::MouseMove(MouseEdit::Left, p.first - 400, p.second);
    // Pulls further the same way, to show that the edge holds against continued movement.
    MouseEdit::MouseMove(MouseEdit::Left, p.first - 600, p.second);
    MouseEdit::MouseUp(MouseEdit::Left, p.first - 600, p.second);
    // The region's left edge reached the image's first column and stayed.
    EXPECT_EQ(View::Inclusion.X, 100.0f);
    // With a width of 200 the centre stops at 100, giving columns 100 - 100 + 1 = 1 to 100 + 100 =
    // 200. The movement was horizontal, so Y keeps its 300.
    EXPECT_EQ(View::Inclusion.Y, 300.0f);
    EXPECT_EQ(Image::CurrentImage.InclusionX0, 1);
    EXPECT_EQ(Image::CurrentImage.InclusionX1, 200);
}

}  // namespace
}  // namespace test
