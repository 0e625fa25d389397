/*
 * Keeps one beam position per frame in a fixed list and redraws the whole plot from that list with
 * each draw. viewScatterEnter has to run first: it sets the cross sizes and marker colours, and
 * viewScatterDraw draws nothing while Active is off. Crosses go into the view surface through the
 * coordinate conversions of View2D.cpp, and viewPasteView then carries the surface to the window
 * picture. A pick works on the surface as last drawn and recolours just two crosses. List,
 * selection, colours and target all live in State().Scatter.
 */
#include "ksview32/Scatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ksview32/Overlays.h"
#include "ksview32/View2D.h"
#include "ksview32/ViewEntry.h"

namespace ksview {

namespace {

constexpr int kPickTolerance = 3;

// Pass or fail colour of a point against the target.
uint8_t PointColor(const ScatterPoint& pt) {
    const ScatterState& sc = State().Scatter;
    if (!sc.Target.On) return sc.PassColor;
    const double dx = pt.X - sc.Target.X, dy = pt.Y - sc.Target.Y;
    // Width is a diameter and the rim counts as a pass: with Width 100, a point 30 across and 40
    // down from the target centre lies at distance 50 and gets PassColor.
    return std::sqrt(dx * dx + dy * dy) <= sc.Target.ShapeBlock.Width / 2.0 ? sc.PassColor : sc.FailColor;
}

void DiagonalCross(Painter& p, const ScatterPoint& pt, uint8_t color) {
    const int h = State().Scatter.PointHalfSize;
    const int x = PhysToViewX(pt.X), y = PhysToViewY(pt.Y);
    p.SetColor(color);
    // Lines include both ends, so a half size of 3 gives a cross 7 pixels wide.
    p.Line(x - h, y - h, x + h, y + h);
    p.Line(x - h, y + h, x + h, y - h);
}

void UprightCross(Painter& p, float px, float py, int half, uint8_t color) {
    const int x = PhysToViewX(px), y = PhysToViewY(py);
    p.SetColor(color);
    p.Line(x - half, y, x + half, y);
    p.Line(x, y - half, x, y + half);
}

// Turns the plot's colour settings into the palette indexes the drawing code uses. It has to run
// again after a change to the Polar colours, or the crosses keep the former ones.
void SetMarkerColors() {
    ViewState& s = State();
    ScatterState& sc = s.Scatter;
    sc.MeanColor = OverlayColor(s.Plot.PolarMeanColor);
    sc.CenterColor = OverlayColor(s.Plot.PolarCenterColor);
    sc.ActiveColor = OverlayColor(s.Plot.PolarActiveColor);
    sc.PassColor = OverlayColor(s.Plot.PolarPassColor);
    sc.FailColor = OverlayColor(s.Plot.PolarFailColor);
}

}  // namespace

void viewScatterEnter() {
    ViewState& s = State();
    ScatterState& sc = s.Scatter;
    sc.Active = true;
    sc.Selected = 0;
    s.Plot.ColorScale = int16_t(std::clamp<int>(s.Plot.ColorScale, 0, 3));
    if (s.Image.PixelIndex < 0 && s.Image.Pixels) viewLookUpPixels();
    sc.PointHalfSize = 3;
    sc.MeanHalfSize = 10;
    SetMarkerColors();
    viewPaintColorBar();
}

void viewScatterLeave() { State().Scatter.Active = false; }

uint16_t viewScatterPlotConfig(int selector, PlotSpec* plot) {
    ViewState& s = State();
    PlotSpec& mine = s.Plot;
    switch (selector) {
        case gnCONFIG_SET: {
            // The clamped value is written back to the caller's structure too, so the caller sees
            // the mode really in use.
            plot->ColorScale = int16_t(std::clamp<int>(plot->ColorScale, 0, 3));
            const PlotSpec in = *plot;
            CopyViewFields(in, mine);
            mine.PolarPoints = in.PolarPoints;
            mine.PolarCenter = in.PolarCenter;
            mine.PolarUserX = in.PolarUserX;
            mine.PolarUserY = in.PolarUserY;
            mine.PolarMeanColor = in.PolarMeanColor;
            mine.PolarCenterColor = in.PolarCenterColor;
            mine.PolarActiveColor = in.PolarActiveColor;
            mine.PolarPassColor = in.PolarPassColor;
            mine.PolarFailColor = in.PolarFailColor;
            SetMarkerColors();
            // Setting the plot also replaces the colour the target had before. The target keeps
            // the setting itself, and viewScatterDraw passes it through OverlayColor when drawing.
            State().Scatter.Target.Color = in.PolarPassColor;
            return kViewOk;
        }
        case gnCONFIG_GET:
            CopyViewFields(mine, *plot);
            plot->PolarPoints = mine.PolarPoints;
            plot->PolarCenter = mine.PolarCenter;
            plot->PolarUserX = mine.PolarUserX;
            plot->PolarUserY = mine.PolarUserY;
            plot->PolarMeanColor = mine.PolarMeanColor;
            plot->PolarCenterColor = mine.PolarCenterColor;
            plot->PolarActiveColor = mine.PolarActiveColor;
            plot->PolarPassColor = mine.PolarPassColor;
            plot->PolarFailColor = mine.PolarFailColor;
            return kViewOk;
        case gnCONFIG_QUERY:
            return kViewOk;
        default:
            return kViewBadParam1;
    }
}

uint16_t viewScatterData(int selector, int count, ScatterPoint* points) {
    ScatterState& sc = State().Scatter;
    // A null pointer or a negative count is taken as an empty list: GET then writes nothing, and
    // SET clears the stored points.
    count = std::max(count, 0);
    if (!points) count = 0;
    switch (selector) {
        case gnCONFIG_GET: {
            // Slots beyond the stored count come back as (0, 0): asking for 10 with 4 stored gives
            // 4 points and 6 zeros.
            std::fill(points, points + count, ScatterPoint{0, 0});
            const int n = std::min(count, sc.Count);
            std::copy(sc.Points.begin(), sc.Points.begin() + n, points);
            return kViewOk;
        }
        case gnCONFIG_SET: {
            // The list holds 1024 points; a longer set keeps the first 1024.
            sc.Points.fill(ScatterPoint{0, 0});
            const int n = std::min(count, kMaxScatterPoints);
            std::copy(points, points + n, sc.Points.begin());
            sc.Count = n;
            // Keeps the selection inside a list that became shorter, and at 0 when the list is now
            // empty.
            sc.Selected = std::min(sc.Selected, std::max(n - 1, 0));
            return kViewOk;
        }
        default:
            return kViewOk;
    }
}

uint16_t viewScatterTarget(int selector, ScatterTargetSpec* target) {
    return ExchangeSettings<ScatterTargetSpec>(selector, target, State().Scatter.Target);
}

uint16_t viewScatterDraw() {
    ViewState& s = State();
    ScatterState& sc = s.Scatter;
    if (!s.Dev.HasContext || s.Geo.Zoom.Zoom == 0) return kViewOk;
    const uint16_t open = OpenStatus(s.Kit.Open(s.ViewBuffer));
    if (open) return open;
    Surface& view = *s.Kit.Get(s.ViewBuffer);
    const ImageRecord& im = s.Image.Copy;
    const int k = im.SampleNumber - 1;
    // Sample number 1 starts a new series. The list is emptied before the test of Active, so this
    // also happens while the plot is off.
    if (k == 0) sc.Count = 0;
    if (!sc.Active || k < 0) return kViewOk;
    const ScatterPoint current = s.Plot.PolarPoints == 0 ? ScatterPoint{im.CentroidX, im.CentroidY}
                                                         : ScatterPoint{im.PeakX, im.PeakY};
    // Frames beyond the list's 1024 points are shown but not kept.
    if (k >= sc.Count && k < kMaxScatterPoints) {
        // With four points stored, sample 5 has k = 4, goes into slot 4 and makes Count 5. Drawing
        // the same sample again finds k below Count, so no second point is added.
        sc.Points[size_t(k)] = current;
        sc.Count = k + 1;
    }
    Painter p(view);
    p.SetClip(0, 0, s.ViewWidth - 1, s.ViewHeight - 1);
    p.SetColor(uint8_t(s.ImageLut[0]));
    p.FillRect(0, 0, s.ViewWidth - 1, s.ViewHeight - 1);
    // Every stored point gets its pass or fail colour first. The current one is then drawn again
    // in the active colour, which therefore has to come after this loop.
    for (int i = 0; i < sc.Count; ++i) DiagonalCross(p, sc.Points[size_t(i)], PointColor(sc.Points[size_t(i)]));
    if (k < sc.Count) {
        DiagonalCross(p, sc.Points[size_t(k)], sc.ActiveColor);
        sc.Selected = k;
    } else {
        DiagonalCross(p, current, sc.ActiveColor);
    }
    if (const PolarSummary* polar = im.PolarStats) {
        if (polar->MaxRadiusFromCenter > 0) {
            const uint8_t circleColor = s.Plot.PolarCenter == 1 ? sc.MeanColor : sc.CenterColor;
            p.SetColor(circleColor);
            const float diameter = 2 * polar->MaxRadiusFromCenter;
            DrawPhysicalEllipse(p, polar->CenterX, polar->CenterY, diameter, diameter, 0.0f);
            // The arm length is the view's last column, so the horizontal arm spans the full width
            // for any centre inside the view; the clip rectangle cuts off the rest.
            UprightCross(p, polar->CenterX, polar->CenterY, s.Geo.Zoom.DrawRight, sc.CenterColor);
        }
        UprightCross(p, polar->MeanX, polar->MeanY, sc.MeanHalfSize, sc.MeanColor);
    }
    if (sc.Target.On) {
        p.SetColor(OverlayColor(sc.Target.Color));
        DrawPhysicalEllipse(p, sc.Target.X, sc.Target.Y, sc.Target.ShapeBlock.Width, sc.Target.ShapeBlock.Height,
                            sc.Target.Angle);
    }
    s.Handle.Kind = kViewObjectNone;
    DrawInclusion(p);
    DrawRefPoint(p);
    viewPasteView(view);
    return kViewOk;
}

uint16_t viewScatterPick(int button, int x, int y) {
    ViewState& s = State();
    ScatterState& sc = s.Scatter;
    if (button == 1 && sc.Count > 0) {
        // The view is pasted at kViewLeft in the window, so x is shifted into view columns. It
        // starts at row 0, so y needs no shift.
        const int vx = x - kViewLeft;
        // The tolerance is in view pixels, so the box in micrometres shrinks as the zoom grows: at
        // 2 view pixels per image pixel and 5 micrometre pixels it reaches 7.5 micrometres each
        // way.
        const float xa = ViewToPhysX(vx - kPickTolerance), xb = ViewToPhysX(vx + kPickTolerance);
        const float ya = ViewToPhysY(y - kPickTolerance), yb = ViewToPhysY(y + kPickTolerance);
        for (int i = 0; i < sc.Count; ++i) {
            const ScatterPoint& pt = sc.Points[size_t(i)];
            if (!(pt.X > xa && pt.X < xb && pt.Y > ya && pt.Y < yb)) continue;
            Surface* view = s.Kit.Get(s.ViewBuffer);
            if (view) {
                Painter p(*view);
                p.SetClip(0, 0, s.ViewWidth - 1, s.ViewHeight - 1);
                const ScatterPoint& old = sc.Points[size_t(std::clamp(sc.Selected, 0, sc.Count - 1))];
                // The old selection goes back to its pass or fail colour before the new one is
                // marked. When both are the same point, this order leaves it in the active colour.
                DiagonalCross(p, old, PointColor(old));
                DiagonalCross(p, pt, sc.ActiveColor);
                viewPasteView(*view);
            }
            sc.Selected = i;
            // Where several crosses overlap, the lowest numbered one wins.
            break;
        }
    }
    // The answer counts from 1. A click that hits nothing, or another button, returns the
    // selection as it stands.
    return uint16_t(sc.Selected + 1);
}

}  // namespace ksview
