/*
 * Computes the rectangles of the main window's panes and the column widths of its two grids,
 * without touching a window. OnResizeSession and OnResizeStats both work from the bottom up: the
 * test information takes its height first, the polar plot stands above it, and the results grid
 * gets what is left. Each step therefore needs the height already reduced by the one before. Guard
 * is separate: its flag keeps a second layout from starting inside a running one, and it remembers
 * the window state between layouts.
 */
#include "mainwin/LayoutEngine.h"

#include <algorithm>
#include <cmath>

namespace Layout {
namespace {

constexpr int kSplitterWidth = 5;
// The capture state that Guard::Begin does not ask to have replaced when the window comes back
// from minimised.
constexpr int16_t kCaptureExit = 6;

int Round(double v) { return int(std::lround(v)); }

// Every value column gets `value`, the label column `label`.
Columns Widths(int cols, int label, int passFail, int value, bool withPassFail) {
    // The later writes win: column 0 is overwritten with the label width and, when asked for,
    // column 1 with the pass/fail width.
    Columns c;
    for (int i = 0; i < cols; ++i) c.Twips.push_back(value);
    if (cols > 0) c.Twips[0] = label;
    if (withPassFail && cols > 1) c.Twips[1] = passFail;
    return c;
}

// Counts line breaks, not lines: "a\nb" gives 1, the extra line beyond the first.
int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// Column widths are worked out in twips, but space and the returned height are pixels.
Columns GridSetup(const Metrics& m, int gridWidth, int labelWidth, int rows, int cols, int space) {
    const int tx = m.TwipsPerPixelX, ty = std::max(1, m.TwipsPerPixelY);
    if (cols <= 0) return {};  // a grid without columns sizes nothing
    const int a = gridWidth * tx;
    const int pf = m.PassFailWidth * tx;
    const int l = labelWidth * tx;
    int s = 0;
    int height = -1;
    // Ten rows of 240 twips at 15 twips per pixel need 16 * 10 + 6 = 166 pixels. A space of 150
    // cuts the grid to 150 and sets room aside for the scroll bar; a space of 166 leaves the
    // height at -1, meaning unchanged.
    if (space < Round(double(m.ResultsRowTwips) / ty) * rows + 6) {
        s = m.VScrollWidth * tx;
        height = std::max(space, 0);
    }
    const int g = m.GridLineWidth * 6 * tx;
    Columns c;
    // Fewer than three columns leave no value column beside label and pass/fail, and the division
    // by cols - 2 below could not be done.
    if (labelWidth <= 0 || cols < 3) {
        c = Widths(cols, a / cols, a / cols, a / cols, false);
    } else {
        // With 400 pixels, 15 twips per pixel, a label of 100, pass/fail of 30, line width 1,
        // seven columns and no scroll bar: (6000 - 90 - 1500 - 450) / 5 = 792 twips for each
        // value.
        int value = (a - s - g - l - pf) / (cols - 2);
        if (value < pf) {
            // A long label would squeeze the values below the pass/fail width, so label and values
            // share alike. With a label of 260 pixels in the same grid, 312 is under 450, and each
            // gets (6000 - 90 - 450) / 6 = 910.
            value = (a - s - g - pf) / (cols - 1);
            c = Widths(cols, value, pf, value, true);
        } else {
            c = Widths(cols, l, pf, value, true);
        }
    }
    c.HeightPixels = height;
    return c;
}

// Works as GridSetup does, but without a pass/fail column and without giving a new height.
Columns GridPlotSetup(const Metrics& m, int gridWidth, int labelWidth, int rows, int cols, int space) {
    const int tx = m.TwipsPerPixelX, ty = std::max(1, m.TwipsPerPixelY);
    if (cols <= 0) return {};
    const int a = gridWidth * tx;
    const int l = labelWidth * tx;
    // Rows that do not fit leave room for the scroll bar; the height stays.
    const int s = space < Round(double(m.PolarRowTwips) / ty) * rows + 6 ? m.VScrollWidth * tx : 0;
    const int g = m.GridLineWidth * 6 * tx;
    if (labelWidth <= 0 || cols < 2) return Widths(cols, a / cols, 0, a / cols, false);
    const int value = (a - s - g - l) / (cols - 1);
    if (value < 2) {
        // The label has used up the width, so it gives up its own size and the columns become
        // equal.
        const int all = (a - s - g) / cols;
        return Widths(cols, all, 0, all, false);
    }
    return Widths(cols, l, 0, value, false);
}

InfoBox LayoutTestInfo(const Metrics& m, const TestInfo::TestInformationRecord& info, int x, int w, int top, int h) {
    const std::pair<const char*, const std::string*> lines[] = {
        {"Title:  ", &info.TestTitle},        {"Serial #:  ", &info.SerialNum},
        {"Operator:  ", &info.TestOperator},   {"", &info.TestComments},
        {"WorkStation:  ", &info.WorkStation}, {"Kestrova Version:  ", &info.AppVersion},
    };
    InfoBox box;
    int n = 0;
    for (const auto& [label, text] : lines) {
        // Empty fields take no line, and n counts the ones that do.
        if (text->empty()) continue;
        ++n;
        box.Text += label + *text + "\r\n";
    }
    if (n == 0) {
        box.Text.clear();
        // Callers test Visible before they take the height off, so this one pixel is not
        // subtracted.
        box.Box = {x, m.StatusBarTop, w, 1, false};
        return box;
    }
    // Comments may hold line breaks, which add to the one line per field, plus one spare. Three
    // fields with two breaks at 16 pixels need 16 * 6 = 96, but the box stops at half of h.
    const int height = std::min(m.LineHeight * (n + Lines(info.TestComments) + 1), h / 2);
    box.Box = {x, top + h - height, w, height, true};
    return box;
}

PolarBox LayoutPolarPlot(const Metrics& m, int rows, int x, int w, int top, int h) {
    PolarBox p;
    p.Rows = std::max(rows, 0);
    const int ty = std::max(1, m.TwipsPerPixelY);
    if (p.Rows > 0) {
        // The grid may take at most half of what the label leaves: ten rows needing 166 pixels get
        // 90 when h is 200 and the label 20.
        const int g = std::min(Round(double(m.PolarRowTwips) / ty) * p.Rows + 6, (h - m.PlotLabelHeight) / 2);
        p.Grid = {x, top + h - g, w, g, true};
        p.Label = {x, top + h - g - m.PlotLabelHeight, w, m.PlotLabelHeight, true};
    } else {
        // Hidden parts still get a place at the lower edge, because callers go on to use Grid.Y
        // and Label.Y.
        p.Grid = {x, top + h, w, 0, false};
        p.Label = {x, top + h, w, m.PlotLabelHeight, false};
    }
    return p;
}

Panes OnResizeSession(const Input& in, const ViewSize& view) {
    const Metrics& m = in.M;
    Panes p;
    const int hAll = m.InnerHeight - m.ToolbarHeight - m.StatusBarHeight;
    const int width = m.InnerWidth;
    int split = Round(double(width) * double(in.SplitterFraction));
    int top = m.ToolbarHeight;
    // The splitter and the right-hand pane keep the height before the view
    // gave any back.
    const int paneHeight = hAll;

    int32_t w = split, h = hAll;
    const bool zoomed = in.Zoom > 100;
    if (zoomed) {
        w -= m.VScrollWidth;
        h -= m.HScrollHeight;
    }
    p.Image = {0, top, int(w), int(h), true};
    int32_t gw = w, gh = h;
    // An empty view or a non-zero answer keeps the computed size.
    if (view && view(gw, gh) == 0) {
        p.Image.W = int(gw);
        p.Image.H = int(gh);
        // The splitter follows the image's right edge. With 1000 pixels, fraction 0.6 and a 17
        // pixel scroll bar, w is 583; if the view makes it 560, split goes from 600 to 577 and the
        // scroll bar starts at 560.
        split -= int(w - gw);
        w = gw;
        h = gh;
    }
    if (zoomed) {
        p.HScroll = {0, top + int(h), int(w), m.HScrollHeight, true};
        p.VScroll = {split - m.VScrollWidth, top, m.VScrollWidth, int(h), true};
    }
    // The fraction comes from the moved splitter; a window without width keeps the old one instead
    // of dividing by zero.
    p.SplitterFraction = width > 0 ? float(split) / float(width) : in.SplitterFraction;
    p.Splitter = {split, top, kSplitterWidth, paneHeight, true};

    // The right-hand pane.
    const int x = split + kSplitterWidth;
    const int wR = std::max(width - split - 6, 0);
    int hR = paneHeight;
    p.Info = LayoutTestInfo(m, in.Info, x, wR, top, hR);
    // Has to come before the polar plot, which is placed against the lower edge of the height
    // handed to it.
    if (p.Info.Box.Visible) hR -= p.Info.Box.H;
    p.Polar = LayoutPolarPlot(m, in.PolarRows, x, wR, top, hR);
    p.PolarColumns = GridPlotSetup(m, wR, in.PolarLabelWidth, p.Polar.Rows, 2, m.StatusBarTop - p.Polar.Grid.Y);
    if (p.Polar.Label.Visible) hR -= p.Polar.Label.H;
    if (p.Polar.Grid.Visible) hR -= p.Polar.Grid.H;

    p.Header = {x, top, wR - 2, m.HeaderHeight, true};
    top += m.HeaderHeight;
    hR -= m.HeaderHeight;

    // The height that shows every row, by the same sum as in GridSetup, which cuts it below when
    // space is short.
    int gridHeight = 6;
    const int ty = std::max(1, m.TwipsPerPixelY);
    for (int r = 0; r < m.ResultsRows; ++r) gridHeight += Round(double(m.ResultsRowTwips) / ty);
    p.Results = {x, top, wR, gridHeight, true};
    int space = m.StatusBarTop - top;
    if (p.Info.Box.Visible) space -= p.Info.Box.H;
    if (p.Polar.Grid.Visible) space -= p.Polar.Label.H + p.Polar.Grid.H;
    p.ResultsColumns = GridSetup(m, wR, in.ResultsLabelWidth, m.ResultsRows, in.ResultsCols, space);
    if (p.ResultsColumns.HeightPixels >= 0) p.Results.H = p.ResultsColumns.HeightPixels;

    // The trace box below the grid, down to a pixel above the polar label.
    const int boxTop = p.Results.Y + p.Results.H;
    p.DataArrival = {x, boxTop, wR, std::max(p.Polar.Label.Y - 1 - m.DataArrivalTop, 1), true};
    for (Rect& r : p.StatsHeaders) r = Rect{};
    return p;
}

// Lays the panes over the full width. The image, splitter and scroll bars keep their default
// rectangles and so stay hidden.
Panes OnResizeStats(const Input& in) {
    const Metrics& m = in.M;
    Panes p;
    p.SplitterFraction = in.SplitterFraction;
    const int top = in.HeaderTop + m.HeaderHeight;
    const int width = m.InnerWidth;
    int h = m.InnerHeight - top - m.StatusBarHeight;
    p.Info = LayoutTestInfo(m, in.Info, 0, width, top, h);
    if (p.Info.Box.Visible) h -= p.Info.Box.H;
    p.Polar = LayoutPolarPlot(m, in.PolarRows, 0, width, top, h);
    p.PolarColumns = GridPlotSetup(m, width, in.PolarLabelWidth, p.Polar.Rows, 2, m.StatusBarTop - p.Polar.Grid.Y);
    if (p.Polar.Label.Visible) h -= p.Polar.Label.H;
    if (p.Polar.Grid.Visible) h -= p.Polar.Grid.H;
    p.Results = {0, top, width, std::max(h, 0), true};
    int space = m.StatusBarTop - top;
    if (p.Info.Box.Visible) space -= p.Info.Box.H;
    if (p.Polar.Grid.Visible) space -= p.Polar.Label.H + p.Polar.Grid.H;
    p.ResultsColumns = GridSetup(m, width, in.ResultsLabelWidth, m.ResultsRows, 7, space);
    if (p.ResultsColumns.HeightPixels >= 0) p.Results.H = p.ResultsColumns.HeightPixels;
    const int tx = std::max(1, m.TwipsPerPixelX);
    const auto& cols = p.ResultsColumns.Twips;
    if (cols.size() < 7) return p;
    // The results header spans the first three columns, and the four statistics headers follow,
    // each starting where the one before ends. Widths of 1500, 450 and 792 twips at 15 per pixel
    // give 182, so the headers start at 182, 234, 286 and 338.
    const int w3 = (cols[0] + cols[1] + cols[2]) / tx;
    p.Header = {0, in.HeaderTop, w3, m.HeaderHeight, true};
    int x = 0, previous = w3;
    for (size_t i = 0; i < 4; ++i) {
        x += previous;
        previous = cols[i + 2] / tx;
        p.StatsHeaders[i] = {x, in.HeaderTop, previous, m.HeaderHeight, true};
    }
    return p;
}

// A refused request carries a trace text and must not be followed by End, which would clear the
// flag of the layout still running. A begun one needs End even when Layout is false.
Guard::Step Guard::Begin(bool viewReady, WindowState state, int16_t captureState) {
    Step step;
    if (!viewReady || resizing_) {
        step.Trace = resizing_ ? "frmBrixel:Form_Resize (Already in progress)." : "frmBrixel:Form_Resize (To early to resize).";
        return step;
    }
    resizing_ = true;
    // Saved on the change to minimised alone, so a repeated request while minimised does not
    // overwrite the saved state.
    if (state == WindowState::Minimized && prev_ != WindowState::Minimized) {
        savedCaptureState_ = captureState;
        return step;
    }
    // Exit asked for while the window was minimised stays: the program ends.
    if (state != WindowState::Minimized && prev_ == WindowState::Minimized)
        step.RestoreCaptureState = captureState != kCaptureExit;
    step.Validate = state == WindowState::Normal;
    step.Layout = state != WindowState::Minimized;
    return step;
}

// Shares the flag with Begin, so the two kinds of layout shut each other out.
bool Guard::BeginDirect() {
    if (resizing_) return false;
    resizing_ = true;
    return true;
}

// The state kept here is what the next Begin compares with to notice minimising and restoring.
void Guard::End(WindowState state) {
    prev_ = state;
    resizing_ = false;
}

}  // namespace Layout
