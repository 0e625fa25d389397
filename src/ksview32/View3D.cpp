/*
 * Samples the zoom window on a coarse grid and draws it as a turned and tilted surface. The work
 * is split through State().ThreeD: view3DSetUp projects the flat base and stores it, and
 * view3DDraw lifts those stored points by the current samples and paints them. The look-up table
 * has to be built before the colour bands, because the bands take their colours from it. Entering
 * the plot, new settings and mouse moves run view3DSetUp themselves; a draw repeats it when
 * NeedsSetUp finds a reason.
 */
#include "ksview32/View3D.h"

#include <algorithm>
#include <cmath>

#include "ksview32/View2D.h"
#include "ksview32/ViewEntry.h"

namespace ksview {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint8_t kBackground = kFirstProgramColor;  // palette index 10
constexpr uint8_t kLineIndex = 1;

// Angles are not compared here, because the mouse and settings paths set up again on their own.
// Colour scale 1 follows the frame's peak and rotation changes Theta at each draw, so both force a
// new set-up every frame.
bool NeedsSetUp() {
    const ViewState& s = State();
    const ThreeDState& t = s.ThreeD;
    const ZoomSpec& z = s.Geo.Zoom;
    return !t.SetUp || s.Plot.ColorScale == 1 || s.Plot.Rotate != 0 || t.LastZoomWidth != z.ViewWidth ||
           t.LastZoomHeight != z.ViewHeight || t.LastViewWidth != s.ViewWidth || t.LastViewHeight != s.ViewHeight;
}

// The floor of 1 keeps an all-black frame from giving a peak of 0, which view3DSetUp would divide
// by.
int PeakForHeights() { return State().Plot.ColorScale == 1 ? std::max(ImagePeak(), 1) : 65535; }

// view3DEnter clamps Rotate as well; view3DConfig leaves it as the caller gave it.
void ClampSettings(PlotSpec& p, bool withRotate) {
    p.ColorScale = int16_t(std::clamp<int>(p.ColorScale, 0, 3));
    p.NumberOfLines = int16_t(std::clamp<int>(p.NumberOfLines, 20, 100));
    p.NumberOfColors = int16_t(std::clamp<int>(p.NumberOfColors, 1, 64));
    p.Phi = int16_t(std::clamp<int>(p.Phi, 0, 90));
    p.Theta = int16_t(std::clamp<int>(p.Theta, 0, 359));
    p.Type3D = int16_t(std::clamp<int>(p.Type3D, 0, 2));
    if (withRotate) p.Rotate = int16_t(std::clamp<int>(p.Rotate, 0, 2));
}

// Draws a line whose colour follows the bands of the intensity along it,
// linear between the two ends' samples.
void BandLine(Painter& p, int x0, int y0, int sa, int x1, int y1, int sb) {
    // BandThreshold[k] is the first intensity of band k + 1, so a rising line changes colour at
    // threshold k and a falling one at k - 1. With four bands over 0..65535 the thresholds start
    // 16384, 32768; a line from 10000 to 40000 changes colour at 0.21 and 0.76 of its length.
    const ThreeDState& t = State().ThreeD;
    int k = t.BandOf[sa];
    const int kb = t.BandOf[sb];
    p.MoveTo(x0, y0);
    // Equal samples must leave here, since the walk below divides by sb - sa.
    if (k == kb || sa == sb) {
        p.SetColor(t.BandColor[k]);
        p.LineTo(x1, y1);
        return;
    }
    const int dir = kb > k ? 1 : -1;
    while (k != kb) {
        const int threshold = dir > 0 ? t.BandThreshold[k] : t.BandThreshold[k - 1];
        const double u = double(threshold - sa) / double(sb - sa);
        p.SetColor(t.BandColor[k]);
        p.LineTo(int(std::lround(x0 + u * (x1 - x0))), int(std::lround(y0 + u * (y1 - y0))));
        k += dir;
    }
    p.SetColor(t.BandColor[kb]);
    p.LineTo(x1, y1);
}

}  // namespace

void view3DBuildLut(int high) {
    ViewState& s = State();
    viewBuildImageLut(16, high, s.Plot.ColorScale, s.Plot.ColorInvert != 0, s.Pal.Count);
}

// Splits 0..hi into up to 64 bands and fills BandOf for all 65536 intensities, so a sample finds
// its band by one look-up. Each band is coloured by the table entry at its top value. With lo 0,
// hi 99 and 4 colours, d is 25: the colours come from entries 24, 49, 74 and 99, and the
// thresholds are 25, 50, 75 and 100. Needs the current ImageLut.
void view3DBuildBands(int lo, int hi) {
    ViewState& s = State();
    ThreeDState& t = s.ThreeD;
    int n = std::clamp<int>(s.Plot.NumberOfColors, 0, 64);
    // No more bands than intensities, so that each band covers at least one value and the
    // thresholds keep rising.
    n = std::min(n, hi - lo + 1);
    t.BandCount = std::max(n, 0);
    if (n <= 0) return;
    const float d = float(hi - lo + 1) / float(n);
    int from = 0;
    for (int k = 0; k < n; ++k) {
        const int at = std::clamp(Trunc(float(k) * d + d + float(lo) - 1.0f), 0, 65535);
        t.BandColor[k] = uint8_t(s.ImageLut[at]);
        const int threshold = int(std::min<int64_t>(int64_t(k + 1) * (hi + 1) / n, 65535));
        t.BandThreshold[k] = uint16_t(threshold);
        for (int v = from; v < threshold; ++v) t.BandOf[v] = uint8_t(k);
        from = std::max(from, threshold);
    }
    // Intensities from the last threshold up belong to the top band. This also covers 65535
    // itself, which the capped threshold leaves out.
    for (int v = from; v <= 65535; ++v) t.BandOf[v] = uint8_t(n - 1);
}

uint16_t view3DSetUp() {
    ViewState& s = State();
    ThreeDState& t = s.ThreeD;
    const PlotSpec& plot = s.Plot;
    // Only colour scale 1 depends on the frame, so the other modes keep the tables built by
    // view3DEnter or view3DConfig.
    if (plot.ColorScale == 1) {
        const int peak = std::max(ImagePeak(), 1);
        view3DBuildLut(peak);
        view3DBuildBands(0, peak);
        t.Peak = peak;
    } else {
        t.Peak = 65535;
    }
    const ZoomSpec& z = s.Geo.Zoom;
    const int zw = z.ViewWidth, zh = z.ViewHeight, vw = s.ViewWidth, vh = s.ViewHeight;
    t.LastZoomWidth = zw;
    t.LastZoomHeight = zh;
    t.LastViewWidth = vw;
    t.LastViewHeight = vh;
    // Cleared before the early return: with an empty zoom window or view the flag stays down, so
    // view3DDraw shows the text alone and tries the set-up again next time.
    t.SetUp = false;
    if (zw <= 0 || zh <= 0 || vw <= 0 || vh <= 0) return kViewOk;

    // Without a pixel size the grid is laid out in pixels.
    const double pw = s.Image.PixelWidth > 0 ? s.Image.PixelWidth : 1.0;
    const double ph = s.Image.PixelHeight > 0 ? s.Image.PixelHeight : 1.0;
    const double W = zw * pw, H = zh * ph;
    // The shorter side gets NumberOfLines - 1 points and the longer one proportionally more. A 400
    // x 200 window of square pixels with 41 lines gives ny = 40 and nx = 80. The caps below allow
    // at most one point per image pixel.
    const int L = std::max(plot.NumberOfLines - 1, 1);
    int nx, ny;
    if (H > W) {
        nx = L;
        ny = Rnd(L * H / W);
    } else {
        ny = L;
        nx = Rnd(L * W / H);
    }
    if (nx > zw) {
        nx = zw;
        ny = Rnd(zw * H / W);
    }
    if (ny > zh) {
        ny = zh;
        nx = Rnd(zh * W / H);
    }
    // At least two points a side where the window allows, and no more
    // points than the arrays hold: a long narrow window loses points along
    // its longer side.
    nx = std::clamp(nx, std::min(2, zw), zw);
    ny = std::clamp(ny, std::min(2, zh), zh);
    if (nx * ny > kMax3DPoints) {
        if (nx >= ny) nx = kMax3DPoints / ny;
        else ny = kMax3DPoints / nx;
    }
    t.Nx = nx;
    t.Ny = ny;
    // Whole micrometre steps; pixels under a micrometre step by 1.
    const int gx = std::max(Trunc(W / nx), 1), gy = std::max(Trunc(H / ny), 1);
    const int x0 = -(gx * nx) / 2, y0 = -(gy * ny) / 2;
    const double theta = plot.Theta * kPi / 180.0, phi = plot.Phi * kPi / 180.0;
    const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
    // R is the distance from the centre to a corner, so S fits the whole turning circle into the
    // smaller side of the view and no Theta pushes the base out sideways.
    const int R = Rnd(std::sqrt(double(x0) * x0 + double(y0) * y0));
    const int m = std::min(vw, vh);
    const double S = double(m) / double(2 * R + 1);
    // F moves the circle down to the bottom edge, leaving the room above for the peaks. With a
    // view 200 wide and 250 high and R = 50, S is 1.98 and F is 50 - 126 = -76, so a projected y
    // of 50 lands on row 250.
    const int F = S != 0 ? R - Trunc(vh / S) : R;
    // Negative because rows count downwards. Phi 0 looks straight down and gives no lift, Phi 90
    // the full lift. With F = -76, y0 = -40 and S = 1.98, a sample at the peak rises about 128
    // rows at Phi 90.
    t.HeightScale = float(-sp * S * std::sqrt(std::abs(double(F) * F - double(y0) * y0)) / t.Peak);
    for (int j = 0; j < ny; ++j) {
        const double y = y0 + j * gy;
        for (int i = 0; i < nx; ++i) {
            const double x = x0 + i * gx;
            const int k = j * nx + i;
            t.BaseX[k] = int16_t(std::clamp(Trunc((Trunc(x * ct - y * st + 0.5) + R) * S + 0.5), -32768, 32767));
            t.BaseY[k] = int16_t(std::clamp(Trunc((Trunc((x * st + y * ct) * cp + 0.5) - F) * S + 0.5), -32768, 32767));
        }
    }
    t.Corners[0] = 0;
    t.Corners[1] = nx - 1;
    t.Corners[2] = nx * ny - 1;
    t.Corners[3] = (ny - 1) * nx;
    // Whole image pixels per grid step, so the samples may cover slightly less than the window:
    // 100 pixels and 30 points give a step of 3 and a first offset of -45, which is 90 pixels
    // around the centre.
    t.StepX = zw / nx;
    t.StepY = zh / ny;
    t.OffsetX0 = -(t.StepX * nx) / 2;
    t.OffsetY0 = -(t.StepY * ny) / 2;
    t.SetUp = true;
    return kViewOk;
}

uint16_t view3DEnter() {
    ViewState& s = State();
    ClampSettings(s.Plot, true);
    // These tables hold for the fixed scales. For colour scale 1 view3DSetUp replaces them with
    // ones for the current peak, which is why the colour bar is painted last.
    view3DBuildLut(s.ThreeD.Peak);
    view3DBuildBands(0, 65535);
    const uint16_t status = view3DSetUp();
    viewPaintColorBar();
    return status;
}

uint16_t view3DConfig(int selector, PlotSpec* plot) {
    ViewState& s = State();
    PlotSpec& mine = s.Plot;
    switch (selector) {
        case gnCONFIG_GET:
            CopyViewFields(mine, *plot);
            return kViewOk;
        case gnCONFIG_SET: {
            // Clamps the caller's own record before copying it, so the caller sees the values that
            // took effect. GET and SET need a non-null plot.
            ClampSettings(*plot, false);
            CopyViewFields(*plot, mine);
            const int peak = PeakForHeights();
            view3DBuildLut(peak);
            view3DBuildBands(0, peak);
            const uint16_t bar = viewPaintColorBar();
            const uint16_t setUp = view3DSetUp();
            return bar ? bar : setUp;
        }
        case gnCONFIG_QUERY:
            return kViewOk;
        default:
            return kViewBadParam1;
    }
}

uint16_t view3DMouse(int button, int x, int y) {
    ViewState& s = State();
    if (button != 1) return kViewOk;
    const int vw = s.ViewWidth, vh = s.ViewHeight;
    if (vw <= 0 || vh <= 0) return kViewOk;
    PlotSpec& p = s.Plot;
    const int vx = x - kViewLeft;
    // Inside the view the position sets the angles outright: the left edge is Theta 359, the right
    // edge 0, the top Phi 0 and the bottom Phi 90. In a view 400 wide, column 100 gives 300 * 359
    // / 400, rounded to 269. Outside the view each call steps the angle by 10 and stops at the
    // limits without wrapping.
    int theta = vx > vw ? p.Theta - 10 : vx < 0 ? p.Theta + 10 : Rnd(double(vw - vx) * 359.0 / vw);
    int phi = y > vh ? p.Phi + 10 : y < 0 ? p.Phi - 10 : Rnd(double(y) * 90.0 / vh);
    p.Theta = int16_t(std::clamp(theta, 0, 359));
    p.Phi = int16_t(std::clamp(phi, 0, 90));
    return view3DSetUp();
}

uint16_t view3DDraw() {
    ViewState& s = State();
    if (!s.Dev.HasContext || s.Geo.Zoom.Zoom == 0) return kViewOk;
    const uint16_t open = OpenStatus(s.Kit.Open(s.ViewBuffer));
    if (open) return open;
    Surface& view = *s.Kit.Get(s.ViewBuffer);
    Painter p(view);
    p.SetClip(0, 0, s.ViewWidth - 1, s.ViewHeight - 1);
    if (s.Text.ShowGraphics != 1) {
        viewDrawText(p);
        viewPasteView(view);
        return kViewOk;
    }
    PlotSpec& plot = s.Plot;
    // One degree per drawn frame, wrapping between 0 and 359, so the turning speed follows the
    // rate of draws. It must come before the set-up, which projects with Theta.
    if (plot.Rotate == 1 && --plot.Theta < 0) plot.Theta = 359;
    if (plot.Rotate == 2 && ++plot.Theta > 359) plot.Theta = 0;
    if (NeedsSetUp()) view3DSetUp();
    p.Clear(kBackground);
    ThreeDState& t = s.ThreeD;
    if (!t.SetUp || t.BandCount <= 0) {
        viewDrawText(p);
        viewPasteView(view);
        return kViewOk;
    }
    const int nx = t.Nx, ny = t.Ny;
    const ZoomSpec& z = s.Geo.Zoom;
    const ImageState& im = s.Image;

    // Base outline in the lowest band's colour.
    p.SetColor(t.BandColor[0]);
    // Starting at the last corner closes the outline, as the loop ends there again.
    p.MoveTo(t.BaseX[t.Corners[3]], t.BaseY[t.Corners[3]]);
    for (int c : t.Corners) p.LineTo(t.BaseX[c], t.BaseY[c]);

    // Lift every point by its sample.
    const int centreX = z.PanX + z.ViewWidth / 2, centreY = z.PanY + z.ViewHeight / 2;
    for (int j = 0; j < ny; ++j) {
        // Grid points beyond the image take the nearest edge pixel. The inner max keeps the
        // clamp's bounds in order for an image of height 0.
        const int row = std::clamp(centreY + t.OffsetY0 + j * t.StepY, 0, std::max(im.Height - 1, 0));
        for (int i = 0; i < nx; ++i) {
            const int col = std::clamp(centreX + t.OffsetX0 + i * t.StepX, 0, std::max(im.Width - 1, 0));
            const int k = j * nx + i;
            // Unusable pixels give a flat grid. The cap at the set-up's peak keeps a point from
            // rising above the height that HeightScale was worked out for.
            const int sample = im.PixelsUsable ? std::min<int>(im.At(row, col), t.Peak) : 0;
            t.Sample[k] = uint16_t(sample);
            t.PointX[k] = t.BaseX[k];
            t.PointY[k] = int16_t(std::clamp(t.BaseY[k] + Rnd(sample * double(t.HeightScale)), -32768, 32767));
        }
    }

    const int type = plot.Type3D;
    const bool banded = plot.NumberOfColors > 1 && type != 2;
    const uint8_t lineColor = type == 2 ? kBlackIndex : kLineIndex;
    auto edge = [&](int a, int b) {
        if (banded) {
            BandLine(p, t.PointX[a], t.PointY[a], t.Sample[a], t.PointX[b], t.PointY[b], t.Sample[b]);
        } else {
            p.SetColor(lineColor);
            p.Line(t.PointX[a], t.PointY[a], t.PointX[b], t.PointY[b]);
        }
    };
    // Far cells first.
    const int theta = plot.Theta;
    // Depth towards the viewer grows with x * sin(Theta) + y * cos(Theta), so the signs of sine
    // and cosine choose the starting side. At Theta 120 the sine is positive and the cosine
    // negative: columns run upwards from 0, rows downwards from ny - 1.
    const bool leftToRight = theta < 180;
    const bool topToBottom = theta < 90 || theta >= 270;
    const int colFirst = leftToRight ? 0 : nx - 1, colDir = leftToRight ? 1 : -1;
    const int rowFirst = topToBottom ? 0 : ny - 1, rowDir = topToBottom ? 1 : -1;
    for (int r = 0; r + 1 < ny; ++r) {
        const int row = rowFirst + r * rowDir, next = row + rowDir;
        int lastP1 = -1, lastP2 = -1;
        for (int c = 0; c + 1 < nx; ++c) {
            const int col = colFirst + c * colDir;
            // p0 is the cell's far corner, p1 its neighbour along the row, p3 the one in the next
            // row and p2 the corner nearest the viewer.
            const int p0 = row * nx + col, p1 = p0 + colDir, p3 = next * nx + col, p2 = p3 + colDir;
            if (type == 1 || type == 2) {
                const int xs[4] = {t.PointX[p0], t.PointX[p1], t.PointX[p2], t.PointX[p3]};
                const int ys[4] = {t.PointY[p0], t.PointY[p1], t.PointY[p2], t.PointY[p3]};
                if (type == 1) {
                    // Filling with the background hides the lines already drawn behind this cell,
                    // which only works because nearer cells come later.
                    p.SetColor(kBackground);
                } else {
                    const int mean = Rnd((t.Sample[p0] + t.Sample[p1] + t.Sample[p2] + t.Sample[p3]) * 0.25);
                    p.SetColor(t.BandColor[t.BandOf[std::clamp(mean, 0, 65535)]]);
                }
                p.FillPolygon(xs, ys, 4);
            }
            // Only the two far edges are drawn, after the cell's own fill. The near ones are the
            // far edges of later cells, whose fills would otherwise cover them; the end of each
            // row and the last row are closed separately.
            edge(p3, p0);
            edge(p0, p1);
            lastP1 = p1;
            lastP2 = p2;
        }
        if (lastP1 >= 0) edge(lastP1, lastP2);
    }
    const int lastRow = rowFirst + (ny - 1) * rowDir;
    for (int c = 0; c + 1 < nx; ++c) {
        const int a = lastRow * nx + colFirst + c * colDir;
        edge(a, a + colDir);
    }
    viewDrawText(p);
    viewPasteView(view);
    return kViewOk;
}

}  // namespace ksview
