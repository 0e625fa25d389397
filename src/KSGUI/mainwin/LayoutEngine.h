// Where the main window's panes stand: the guarded re-layout, the image
// layout (image pane with splitter and scroll bars on the left; results
// header, results grid, trace box, polar grid and test information on the
// right), the statistics layout (the results grid over the whole width with
// its statistics headers), and the column widths of the results grid and
// the polar grid. It computes from sizes and metrics alone; the form applies
// the rectangles it gives back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/TestInfo.h"

namespace Layout {

struct Rect {
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    bool Visible = false;
    bool operator==(const Rect&) const = default;
};

// What the window measures; pixels unless they say twips.
struct Metrics {
    int InnerWidth = 0;
    int InnerHeight = 0;
    int ToolbarHeight = 0;
    int StatusBarHeight = 0;
    int StatusBarTop = 0;
    int TwipsPerPixelX = 15;
    int TwipsPerPixelY = 15;
    int VScrollWidth = 0;   // the system's vertical scroll bar
    int HScrollHeight = 0;  // the system's horizontal scroll bar
    int LineHeight = 0;     // one line of the window's text
    int HeaderHeight = 0;   // lblResultsHeader
    int PlotLabelHeight = 0;
    int PassFailWidth = 0;  // the text " F  "
    int GridLineWidth = 1;
    // Row heights of the grids, twips.
    int ResultsRowTwips = 0;
    int PolarRowTwips = 0;
    int ResultsRows = 0;
    // Where the trace box stood before this layout.
    int DataArrivalTop = 0;
};

// The view library's answer to the pane's size (its command 8): it may make
// the size smaller; 0 when it took it.
using ViewSize = std::function<int16_t(int32_t& width, int32_t& height)>;

struct Columns {
    std::vector<int> Twips;  // width of each column
    int HeightPixels = -1;   // the grid's new height; -1 leaves it
};

// The results grid's columns (label, pass/fail, values). gridTop is the
// grid's top; space is what lies between it and what must stay below.
Columns GridSetup(const Metrics& m, int gridWidth, int labelWidth, int rows, int cols, int space);
// The polar grid's columns (label, values).
Columns GridPlotSetup(const Metrics& m, int gridWidth, int labelWidth, int rows, int cols, int space);

// The test information box: its lines and rectangle, or hidden.
struct InfoBox {
    Rect Box;
    std::string Text;
};
InfoBox LayoutTestInfo(const Metrics& m, const TestInfo::TestInformationRecord& info, int x, int w, int top, int h);

// The polar grid with its label; rows is the number of shown rows of the
// polar table for a polar plot, else 0.
struct PolarBox {
    Rect Label;
    Rect Grid;
    int Rows = 0;
};
PolarBox LayoutPolarPlot(const Metrics& m, int rows, int x, int w, int top, int h);

struct Input {
    Metrics M;
    int16_t Zoom = 100;
    bool StatsOn = false;
    float SplitterFraction = 0.6f;
    TestInfo::TestInformationRecord Info;
    int PolarRows = 0;
    // The label widths of the results grid and of the polar captions.
    int ResultsLabelWidth = 0;
    int PolarLabelWidth = 0;
    int ResultsCols = 3;
    // Where the results header stands now (the statistics layout keeps its top).
    int HeaderTop = 0;
};

struct Panes {
    Rect Image;
    Rect HScroll;
    Rect VScroll;
    Rect Splitter;
    Rect Header;
    Rect Results;
    Rect DataArrival;
    PolarBox Polar;
    InfoBox Info;
    std::array<Rect, 4> StatsHeaders{};
    Columns ResultsColumns;
    Columns PolarColumns;
    float SplitterFraction = 0.6f;
};

// The image layout; view answers for the view library.
Panes OnResizeSession(const Input& in, const ViewSize& view);
// The statistics layout.
Panes OnResizeStats(const Input& in);

enum class WindowState : int16_t { Normal = 0, Minimized = 1, Maximized = 2 };

// The guard of a re-layout and what minimising does to the capture state.
class Guard {
public:
    // What the window does for a re-layout request.
    struct Step {
        bool Layout = false;              // lay the panes out
        bool Validate = false;            // the window's size passes the size limits first
        bool RestoreCaptureState = false; // the capture state goes back to SavedCaptureState()
        std::string Trace;                // a trace line for a refused request
    };
    // Begins a re-layout; every begun one is ended with End.
    Step Begin(bool viewReady, WindowState state, int16_t captureState);
    void End(WindowState state);
    // A layout asked for by what changed in the panes (not by the window's
    // size): it does not wait for the view and leaves the window's states
    // alone. False while another layout runs; a true one is ended with
    // EndDirect.
    bool BeginDirect();
    void EndDirect() { resizing_ = false; }
    int16_t SavedCaptureState() const { return savedCaptureState_; }
    bool Running() const { return resizing_; }

private:
    bool resizing_ = false;
    WindowState prev_ = WindowState::Normal;
    int16_t savedCaptureState_ = 0;
};

}  // namespace Layout
