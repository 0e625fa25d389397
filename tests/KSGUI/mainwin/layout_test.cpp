// The main window's pane layout computed from sizes and metrics alone.
#include <gtest/gtest.h>

#include "mainwin/LayoutEngine.h"

namespace {

using Layout::Rect;

// A 1000 x 700 pixel window, 15 twips a pixel, rows of 255 twips (17 px).
Layout::Metrics Window() {
    Layout::Metrics m;
    m.InnerWidth = 1000;
    m.InnerHeight = 700;
    m.ToolbarHeight = 40;
    m.StatusBarHeight = 20;
    m.StatusBarTop = 680;
    m.VScrollWidth = 16;
    m.HScrollHeight = 15;
    m.LineHeight = 14;
    m.HeaderHeight = 18;
    m.PlotLabelHeight = 16;
    m.PassFailWidth = 20;
    m.ResultsRowTwips = 255;
    m.PolarRowTwips = 255;
    m.ResultsRows = 10;
    return m;
}

Layout::Input In() {
    Layout::Input in;
    in.M = Window();
    in.SplitterFraction = 0.6f;
    in.ResultsLabelWidth = 150;
    in.PolarLabelWidth = 120;
    return in;
}

Layout::ViewSize TakesAll() {
    return [](int32_t&, int32_t&) -> int16_t { return 0; };
}

TEST(LayoutTest, TheImagePaneFollowsZoomAndTheViewsAnswer) {
    struct Case {
        int16_t Zoom;
        int GiveBackX;  // what the view hands back of the width
        Rect Image, VScroll, Splitter;
        bool Bars;
        float Fraction;
    };
    // H = 700 - 40 - 20 = 640; split = 600.
    const Case cases[] = {
        {100, 0, {0, 40, 600, 640, true}, {}, {600, 40, 5, 640, true}, false, 0.6f},
        {150, 0, {0, 40, 584, 625, true}, {584, 40, 16, 625, true}, {600, 40, 5, 640, true}, true, 0.6f},
        {100, 50, {0, 40, 550, 640, true}, {}, {550, 40, 5, 640, true}, false, 0.55f},
    };
    for (const Case& c : cases) {
        Layout::Input in = In();
        in.Zoom = c.Zoom;
        const int give = c.GiveBackX;
        const Layout::Panes p = Layout::OnResizeSession(in, [give](int32_t& w, int32_t&) -> int16_t {
            w -= give;
            return 0;
        });
        EXPECT_EQ(p.Image, c.Image) << c.Zoom << " " << give;
        EXPECT_EQ(p.Splitter, c.Splitter) << c.Zoom << " " << give;
        EXPECT_EQ(p.HScroll.Visible, c.Bars);
        if (c.Bars) {
            EXPECT_EQ(p.VScroll, c.VScroll);
            EXPECT_EQ(p.HScroll, (Rect{0, 40 + 625, 584, 15, true}));
        }
        EXPECT_FLOAT_EQ(p.SplitterFraction, c.Fraction) << "the next layout starts at the view's edge";
        EXPECT_EQ(p.Header.X, c.Splitter.X + 5);
    }
    // A view that refuses the size leaves the pane as it was asked.
    Layout::Input in = In();
    const Layout::Panes refused =
        Layout::OnResizeSession(in, [](int32_t& w, int32_t&) -> int16_t { return w = 1, 7; });
    EXPECT_EQ(refused.Image.W, 600);
}

TEST(LayoutTest, TestInformationAndThePolarGridStackAtTheBottomOfTheRightPane) {
    Layout::Input in = In();
    in.PolarRows = 8;
    const Layout::Panes none = Layout::OnResizeSession(in, TakesAll());
    EXPECT_FALSE(none.Info.Box.Visible) << "no test information: no box";
    EXPECT_EQ(none.Info.Box, (Rect{605, 680, 394, 1, false}));
    // 8 rows of 17 px + 6, directly above the bottom, with the label above it.
    EXPECT_EQ(none.Polar.Grid, (Rect{605, 40 + 640 - 142, 394, 142, true}));
    EXPECT_EQ(none.Polar.Label, (Rect{605, 40 + 640 - 142 - 16, 394, 16, true}));
    EXPECT_EQ(none.Polar.Rows, 8);

    in.Info.TestTitle = "Beam A";
    in.Info.TestOperator = "Lee";
    in.Info.TestComments = "first\r\nsecond";
    const Layout::Panes info = Layout::OnResizeSession(in, TakesAll());
    EXPECT_EQ(info.Info.Text, "Title:  Beam A\r\nOperator:  Lee\r\nfirst\r\nsecond\r\n");
    EXPECT_EQ(info.Info.Box, (Rect{605, 40 + 640 - 70, 394, 70, true})) << "5 lines: 3 texts, 1 line feed, + 1";
    EXPECT_EQ(info.Polar.Grid.Y + info.Polar.Grid.H, info.Info.Box.Y) << "the polar grid stands on the box";

    // The box takes at most half of the pane; the whole record in order.
    Layout::Metrics m = Window();
    TestInfo::TestInformationRecord all{"T", "S", "O", "C", "W", "4.8.3"};
    const Layout::InfoBox box = Layout::LayoutTestInfo(m, all, 0, 100, 0, 60);
    EXPECT_EQ(box.Box.H, 30);
    EXPECT_EQ(box.Text, "Title:  T\r\nSerial #:  S\r\nOperator:  O\r\nC\r\nWorkStation:  W\r\nKestrova Version:  4.8.3\r\n");

    // The 2D plot: no polar rows, both hidden at the bottom.
    in.PolarRows = 0;
    const Layout::Panes flat = Layout::OnResizeSession(in, TakesAll());
    EXPECT_FALSE(flat.Polar.Grid.Visible);
    EXPECT_FALSE(flat.Polar.Label.Visible);
    EXPECT_EQ(flat.Polar.Grid.H, 0);
}

TEST(LayoutTest, TheStatisticsLayoutSpansTheWindowWithItsHeaders) {
    Layout::Input in = In();
    in.StatsOn = true;
    in.HeaderTop = 40;
    const Layout::Panes p = Layout::OnResizeStats(in);
    EXPECT_EQ(p.Results.X, 0);
    EXPECT_EQ(p.Results.W, 1000);
    ASSERT_EQ(p.ResultsColumns.Twips.size(), 7u);
    const auto& c = p.ResultsColumns.Twips;
    EXPECT_EQ(p.Header.W, (c[0] + c[1] + c[2]) / 15);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(p.StatsHeaders[size_t(i)].Visible);
        EXPECT_EQ(p.StatsHeaders[size_t(i)].W, c[size_t(i) + 2] / 15);
        EXPECT_EQ(p.StatsHeaders[size_t(i)].X, p.Header.W + i * (c[2] / 15)) << "above the statistics column " << i;
    }
    EXPECT_FALSE(p.Image.Visible);
}

TEST(LayoutTest, GridColumnsAndRowsThatDoNotFit) {
    const Layout::Metrics m = Window();
    // 10 rows of 17 px + 6 fit in 200: no scroll bar room.
    const Layout::Columns fits = Layout::GridSetup(m, 400, 150, 10, 3, 200);
    EXPECT_EQ(fits.HeightPixels, -1);
    const int a = 400 * 15, pf = 20 * 15, l = 150 * 15, g = 6 * 15;
    EXPECT_EQ(fits.Twips, (std::vector<int>{l, pf, a - g - l - pf}));
    // In 100 they do not: the grid takes the space and leaves the scroll bar room.
    const Layout::Columns tight = Layout::GridSetup(m, 400, 150, 10, 3, 100);
    EXPECT_EQ(tight.HeightPixels, 100);
    EXPECT_EQ(tight.Twips[2], a - 16 * 15 - g - l - pf);
    // A label too wide for the value columns: all share what is left.
    const Layout::Columns wide = Layout::GridSetup(m, 400, 390, 10, 3, 200);
    EXPECT_EQ(wide.Twips[0], (a - g - pf) / 2);
    EXPECT_EQ(wide.Twips[1], pf);
    // No label: equal columns.
    EXPECT_EQ(Layout::GridSetup(m, 400, 0, 10, 4, 200).Twips, (std::vector<int>(4, a / 4)));
    // A grid without columns sizes nothing.
    EXPECT_TRUE(Layout::GridSetup(m, 400, 150, 10, 0, 200).Twips.empty());
    EXPECT_TRUE(Layout::GridPlotSetup(m, 400, 150, 8, 0, 200).Twips.empty());
    // The polar grid: label and one value column; rows that do not fit keep its height.
    const Layout::Columns polar = Layout::GridPlotSetup(m, 300, 120, 8, 2, 50);
    EXPECT_EQ(polar.HeightPixels, -1);
    EXPECT_EQ(polar.Twips, (std::vector<int>{120 * 15, 300 * 15 - 16 * 15 - g - 120 * 15}));
}

TEST(LayoutTest, TheGuardDropsNestedRequestsAndKeepsTheCaptureStateAcrossMinimising) {
    using Layout::WindowState;
    Layout::Guard guard;
    EXPECT_EQ(guard.Begin(false, WindowState::Normal, 0).Trace, "frmBrixel:Form_Resize (To early to resize).");
    Layout::Guard::Step first = guard.Begin(true, WindowState::Normal, 0);
    EXPECT_TRUE(first.Layout);
    EXPECT_TRUE(first.Validate);
    // A re-layout asked for from inside one is dropped.
    const Layout::Guard::Step nested = guard.Begin(true, WindowState::Normal, 0);
    EXPECT_FALSE(nested.Layout);
    EXPECT_EQ(nested.Trace, "frmBrixel:Form_Resize (Already in progress).");
    guard.End(WindowState::Normal);

    // Minimised while running: remembered; restored to it afterwards.
    EXPECT_FALSE(guard.Begin(true, WindowState::Minimized, 1).Layout);
    guard.End(WindowState::Minimized);
    EXPECT_EQ(guard.SavedCaptureState(), 1);
    const Layout::Guard::Step back = guard.Begin(true, WindowState::Maximized, 0);
    EXPECT_TRUE(back.RestoreCaptureState);
    EXPECT_FALSE(back.Validate) << "a maximised window keeps its size";
    guard.End(WindowState::Maximized);

    // Exit asked for while minimised is never replaced.
    guard.Begin(true, WindowState::Minimized, 1);
    guard.End(WindowState::Minimized);
    EXPECT_FALSE(guard.Begin(true, WindowState::Normal, 6).RestoreCaptureState);
    guard.End(WindowState::Normal);
}

}  // namespace
