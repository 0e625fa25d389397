/*
 * Draws the marks laid over the 2D view and turns mouse positions and movements into changes of
 * them. Everything works on the shared State(): for crosshair and aperture, the settings there
 * decide visibility and colour, while the records the image points to hold position, size and
 * angle. A draw pass leaves the selected object's four handles in State().Handle, and the handle
 * test and both drag functions act on what the last pass left, so a draw has to come before them.
 * Positions are physical and are converted to view pixels for drawing and back after a drag; the
 * inclusion rectangle alone is kept in image pixels.
 */
#include "ksview32/Overlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ksview32/View2D.h"

namespace ksview {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRefPointArm = 20;
constexpr int kHitTolerance = 20;
// Compared with a strict less-than, so a handle answers within 3 pixels of its centre, a 7 x 7
// area inside the square drawn.
constexpr int kHandleTolerance = 4;
constexpr int kHandleHalf = 4;  // handles are 9 x 9

float ClampF(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
int16_t ClampI16(int v, int lo, int hi) { return int16_t(v < lo ? lo : v > hi ? hi : v); }

// Either record may be absent, so callers test these pointers for null before use.
CrosshairSpec* GuiCrosshair() { return State().Image.Copy.Crosshair; }
ApertureSpec* GuiAperture() { return State().Image.Copy.Aperture; }

bool InView(int x, int y) {
    const ZoomSpec& z = State().Geo.Zoom;
    return x >= 0 && y >= 0 && x <= z.DrawRight && y <= z.DrawBottom;
}

// An empty view has last = -1; the inner max then still gives pixel 0 instead of a negative one.
int ClampToView(int v, int last) { return v < 0 ? 0 : v > last ? std::max(last, 0) : v; }

// The order of the points is fixed: top, right, bottom, left. viewHitHandle derives the handle
// numbers from it, so every object must pass its points this way. A later call replaces the
// earlier object's handles.
void SetHandles(const int (&points)[4][2], int16_t kind) {
    Handles& h = State().Handle;
    for (int i = 0; i < 4; ++i) {
        h.X[i] = points[i][0];
        h.Y[i] = points[i][1];
    }
    h.Kind = kind;
}

void DrawHandles(Painter& p) {
    const Handles& h = State().Handle;
    if (h.Kind == kViewObjectNone) return;
    p.SetColor(kWhiteIndex);
    for (int i = 0; i < 4; ++i) p.FillRect(h.X[i] - kHandleHalf, h.Y[i] - kHandleHalf, h.X[i] + kHandleHalf, h.Y[i] + kHandleHalf);
}

// A physical size as view pixels.
int SizeToViewX(float micrometres) { return Rnd(double(Tenths(micrometres)) * double(State().Geo.Zoom.ScreenPerPosX)); }
// ScreenPerPosY is view pixels per tenth of a micrometre: at 0.05, a size of 40 becomes 400 tenths
// and then 20 pixels.
int SizeToViewY(float micrometres) { return Rnd(double(Tenths(micrometres)) * double(State().Geo.Zoom.ScreenPerPosY)); }

// An index outside the table takes the nearest end's entry, so a position beyond the zoom window
// still gives a usable pixel.
int16_t ImageToView(const std::vector<int16_t>& table, int index) {
    if (table.empty()) return 0;
    return table[size_t(std::clamp(index, 0, int(table.size()) - 1))];
}

// Ends of the crosshair line through (cx, cy) at angle a, tenths of a
// micrometre, clipped to the zoom window's edges.
struct Ends {
    int32_t X1, Y1, X2, Y2;
};

Ends CrosshairEnds(int32_t cx, int32_t cy, double a) {
    const ZoomSpec& z = State().Geo.Zoom;
    const double L = z.PosLeft, R = z.PosRight, T = z.PosTop, B = z.PosBottom;
    // The two exact angles are handled apart because the general form divides by the tangent,
    // which is 0 at 0 degrees and has no finite value at 90. An upright crosshair asks for exactly
    // these two.
    if (a == 0) return {z.PosLeft, cy, z.PosRight, cy};
    if (a == 90) return {cx, z.PosTop, cx, z.PosBottom};
    const double t = std::tan(a * kPi / 180.0);
    // h is the height at which the line meets the left edge; y grows downwards, so a positive
    // angle puts the left end lower. In a window of 0..1000 both ways, centre (500, 300) at 45
    // degrees gives h of about 800. The right edge would be met at -200, which is limited to 0,
    // and x2 is then worked back from that to about 800.
    const double h = cy - (L - cx) * t;
    const int32_t y1 = Trunc(std::clamp(h, T, B));
    const int32_t x1 = Trunc(std::clamp((cy - y1) / t + cx + 0.5, L, R));
    const int32_t y2 = Trunc(std::clamp((L - R) * t + h + 0.5, T, B));
    const int32_t x2 = Trunc(std::clamp(L - Trunc((y2 - h) / t + 0.5), L, R));
    return {x1, y1, x2, y2};
}

void DrawCrosshair(Painter& p) {
    ViewState& s = State();
    const CrosshairSpec* gui = GuiCrosshair();
    if (!s.Crosshair.On || !gui) return;
    const int32_t cx = Tenths(gui->X), cy = Tenths(gui->Y);
    const double a = gui->Angle;
    // The second line is the first turned by 90 degrees, so its angle runs from 45 to 135 while
    // the crosshair's own stays within -45..45.
    const Ends first = CrosshairEnds(cx, cy, a), second = CrosshairEnds(cx, cy, a + 90.0);
    int e[4][2] = {
        {TenthsToViewX(first.X1), TenthsToViewY(first.Y1)},
        {TenthsToViewX(first.X2), TenthsToViewY(first.Y2)},
        {TenthsToViewX(second.X1), TenthsToViewY(second.Y1)},
        {TenthsToViewX(second.X2), TenthsToViewY(second.Y2)},
    };
    p.SetColor(OverlayColor(s.Crosshair.Color));
    p.Line(e[0][0], e[0][1], e[1][0], e[1][1]);
    p.Line(e[2][0], e[2][1], e[3][0], e[3][1]);
    if (!s.Crosshair.Selected) return;
    // Puts the ends in handle order. The upright line's first end is the top one for an angle of 0
    // or more, but the bottom one for a negative angle, hence the swap.
    int points[4][2] = {
        {a >= 0 ? e[2][0] : e[3][0], a >= 0 ? e[2][1] : e[3][1]},
        {e[1][0], e[1][1]},
        {a >= 0 ? e[3][0] : e[2][0], a >= 0 ? e[3][1] : e[2][1]},
        {e[0][0], e[0][1]},
    };
    const ZoomSpec& z = s.Geo.Zoom;
    // An end on the view's edge would show only part of its handle. Moving the centre in by 4
    // pixels keeps all of it visible: at 0 it goes to 4 and covers 0..8.
    for (auto& pt : points) {
        if (pt[0] <= 0) pt[0] = kHandleHalf;
        else if (pt[0] >= z.DrawRight) pt[0] = z.DrawRight - kHandleHalf;
        if (pt[1] <= 0) pt[1] = kHandleHalf;
        else if (pt[1] >= z.DrawBottom) pt[1] = z.DrawBottom - kHandleHalf;
    }
    SetHandles(points, kViewObjectCrosshair);
}

void DrawAperture(Painter& p) {
    ViewState& s = State();
    ApertureSpec* gui = GuiAperture();
    if (!s.Aperture.On || !gui) return;
    // When there is a crosshair record the aperture follows it, and drawing writes the position
    // and angle into the aperture's record. Later hit tests and drags read them from there.
    if (const CrosshairSpec* xh = GuiCrosshair()) {
        gui->X = xh->X;
        gui->Y = xh->Y;
        gui->Angle = xh->Angle;
    }
    p.SetColor(OverlayColor(s.Aperture.Color));
    int points[4][2];
    if (s.Aperture.Shape == 0 || s.Aperture.Shape == 1) {
        // An ellipse that was refused, for its centre or its size, also gets no handles, so it
        // cannot be resized by them.
        const uint16_t status =
            DrawPhysicalEllipse(p, gui->X, gui->Y, gui->ShapeBlock.Width, gui->ShapeBlock.Height, gui->Angle, points);
        if (status == kViewOk && gui->Selected) SetHandles(points, kViewObjectAperture);
        return;
    }
    if (s.Aperture.Shape != 2 && s.Aperture.Shape != 3) return;
    const int cx = PhysToViewX(gui->X), cy = PhysToViewY(gui->Y);
    const double w = SizeToViewX(gui->ShapeBlock.Width / 2), h = SizeToViewY(gui->ShapeBlock.Height / 2);
    const double a = gui->Angle * kPi / 180.0, c = std::cos(a), sn = std::sin(a);
    // w and h are half sizes in pixels. At angle 0 the corners come out as top right, bottom
    // right, bottom left and top left; a positive angle turns them counter-clockwise on the
    // screen.
    const int corners[4][2] = {
        {Rnd(cx + w * c - h * sn), Rnd(cy - (w * sn + h * c))},
        {Rnd(cx + w * c + h * sn), Rnd(cy - (w * sn - h * c))},
        {Rnd(cx - w * c + h * sn), Rnd(cy + h * c + w * sn)},
        {Rnd(cx - w * c - h * sn), Rnd(cy - (h * c - w * sn))},
    };
    for (const auto& k : corners)
        if (!InView(k[0], k[1])) return;  // leaves the view: not drawn
    const uint16_t pattern = LinePattern(s.Aperture.ShapeBlock.LineStyle);
    // Starting at the last corner lets four lines close the outline.
    p.MoveTo(corners[3][0], corners[3][1]);
    for (const auto& k : corners) p.LineTo(k[0], k[1], pattern);
    if (!gui->Selected) return;
    // The middles of the sides, ordered top, right, bottom, left as SetHandles expects.
    const int mid[4][2] = {
        {(corners[0][0] + corners[3][0]) / 2, (corners[0][1] + corners[3][1]) / 2},
        {(corners[0][0] + corners[1][0]) / 2, (corners[0][1] + corners[1][1]) / 2},
        {(corners[1][0] + corners[2][0]) / 2, (corners[1][1] + corners[2][1]) / 2},
        {(corners[2][0] + corners[3][0]) / 2, (corners[2][1] + corners[3][1]) / 2},
    };
    SetHandles(mid, kViewObjectAperture);
}

// One profile curve along the zoom window; 19 when it is too short.
uint16_t DrawProfileCurve(Painter& p, const ProfileRecord& rec, bool horizontal, int scaleType, const ProfileSpec& bs) {
    ViewState& s = State();
    const ZoomSpec& z = s.Geo.Zoom;
    const int first = horizontal ? z.PanX : z.PanY;
    const int length = horizontal ? z.ViewWidth : z.ViewHeight;
    if (rec.Count < first + length - 1 || !rec.Values) return kViewProfileTooShort;
    // Type 0 scales to the full 16-bit range, type 1 to the largest value of the whole record,
    // including the part outside the zoom window. A record of zeros keeps 65535, which avoids a
    // division by zero below.
    int scale = 65535;
    if (scaleType == 1) {
        int largest = 0;
        for (int i = 0; i < rec.Count; ++i) largest = std::max<int>(largest, rec.Values[i]);
        if (largest > 0) scale = largest;
    } else if (scaleType != 0) {
        return kViewOk;
    }
    // The value equal to scale reaches a quarter of the view's width, in both directions: 200
    // pixels in a view 800 wide.
    const double factor = double(s.ViewWidth) / (4.0 * scale);
    // The length test above lets a record through that is one value short of the window, so the
    // end is limited to Count.
    const int last = std::min(first + length, int(rec.Count));
    const int viewWidth = s.ViewWidth, viewHeight = s.ViewHeight;
    const int baseline = viewHeight - 1;
    // The image-to-view table of the curve's axis, read as ImageToView does.
    const std::vector<int16_t>& table = horizontal ? s.ImageToViewX : s.ImageToViewY;
    const int16_t* along = table.data();
    const int lastEntry = int(table.size()) - 1;
    p.SetColor(OverlayColor(bs.Color));
    const uint16_t pattern = LinePattern(bs.LineStyle);
    int points = 0;
    for (int i = first; i < last; ++i) {
        const int amplitude = Rnd(rec.Values[i] * factor);
        const int position = lastEntry < 0 ? 0 : along[std::clamp(i, 0, lastEntry)];
        const int x = horizontal ? position : amplitude;
        const int y = horizontal ? baseline - amplitude : position;
        // A point outside the view is left out without lifting the pen, so the next visible point
        // is joined to the last visible one by a straight line.
        if (x < 0 || x >= viewWidth || y < 0 || y >= viewHeight) continue;
        // From the second line on, the pen's pixel is the last line's end.
        if (points == 0) p.MoveTo(x, y);
        else if (points == 1) p.LineTo(x, y, pattern);
        else p.StepTo(x, y, pattern);
        ++points;
    }
    return kViewOk;
}

void DrawProfilePair(Painter& p, const ProfileRecord (&records)[2], const ProfileSpec& bs) {
    // The scaling type of the current profile governs the reference and fit curves too; their own
    // Type fields say where their values come from.
    const int scaleType = State().Profile.Type;
    DrawProfileCurve(p, records[0], true, scaleType, bs);
    DrawProfileCurve(p, records[1], false, scaleType, bs);
}

// The current curves are drawn last and lie over the reference and fit curves. With the current
// profile off nothing is drawn here; viewDrawOverlays then draws the reference itself.
void DrawProfiles(Painter& p) {
    ViewState& s = State();
    if (!s.Profile.On) return;
    if (s.RefProfile.On) DrawProfilePair(p, s.RefRecords, s.RefProfile);
    if (s.FitProfile.On) DrawProfilePair(p, s.FitRecords, s.FitProfile);
    const ProfileRecord current[2] = {s.Image.Copy.HorzProfile, s.Image.Copy.VertProfile};
    DrawProfilePair(p, current, s.Profile);
}

// Copies the image's two profile records into records whose values and
// positions live in the library's arrays a and a + 1, b and b + 1.
void RedirectRecords(ProfileRecord (&records)[2], int firstArray) {
    ViewState& s = State();
    const ProfileRecord image[2] = {s.Image.Copy.HorzProfile, s.Image.Copy.VertProfile};
    for (int i = 0; i < 2; ++i) {
        auto& values = s.ProfileArrays[size_t(firstArray + 2 * i)];
        auto& positions = s.ProfileArrays[size_t(firstArray + 2 * i + 1)];
        records[i] = image[i];
        // The record points straight into the array's storage, so the arrays must not be resized
        // while the record is in use. Count is cut to the array's size for the same reason. With
        // firstArray 4 the values lie in arrays 4 and 6, the positions in 5 and 7.
        records[i].Values = values.data();
        records[i].Positions = reinterpret_cast<int16_t*>(positions.data());
        records[i].Count = int16_t(std::clamp<int>(image[i].Count, 0, int(values.size())));
    }
}

// Copies at most the array's size of values.
void CopyValues(std::vector<uint16_t>& array, const uint16_t* from, int count) {
    // A missing source leaves the array's earlier values in place; a short one replaces only the
    // beginning.
    if (!from) return;
    const int n = std::clamp(count, 0, int(array.size()));
    std::memcpy(array.data(), from, size_t(n) * sizeof(uint16_t));
}

void ClampRefPoint(RefPointSpec& r) {
    const ImageRecord& im = State().Image.Copy;
    r.X = ClampF(r.X, 0, im.SizeX);
    r.Y = ClampF(r.Y, 0, im.SizeY);
    r.Color = ClampI16(r.Color, 0, 7);
}

void ClampInclusion(ApertureSpec& r) { r.Color = ClampI16(r.Color, 0, 7); }

}  // namespace

// The palette indexes do not follow the order of the codes (3 gives 253, 4 gives 251), so they
// cannot be computed from the code. Unknown codes fall back to white.
uint8_t OverlayColor(int code) {
    switch (code) {
        case 1: return 249;
        case 2: return 250;
        case 3: return 253;
        case 4: return 251;
        case 5: return 252;
        case 6: return 254;
        case 7: return kBlackIndex;
        default: return kWhiteIndex;
    }
}

uint16_t LinePattern(int style) {
    // As 16-bit patterns, 0x3333 has two bits set and two clear in turn, 0x5555 every other bit.
    switch (style) {
        case 1: return 0x3333;
        case 2: return 0x5555;
        default: return kSolidPattern;
    }
}

void DrawEllipse(Painter& p, int cx, int cy, int rx, int ry, float angleDegrees) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double a = double(angleDegrees) * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    const bool turned = angleDegrees != 0.0f;
    auto plot = [&](int i, int j) {
        // With y growing downwards, the minus sign makes a positive angle turn counter-clockwise:
        // the point (rx, 0) moves up.
        if (turned) p.Point(cx + int(std::lround(i * c + j * s)), cy + int(std::lround(-i * s + j * c)));
        else p.Point(cx + i, cy + j);
    };
    auto plot4 = [&](int i, int j) {
        plot(i, j);
        plot(-i, j);
        plot(i, -j);
        plot(-i, -j);
    };
    // A radius of 0 leaves a line, or a single point. Handling it here keeps the squared radii
    // below from being zero divisors.
    if (rx == 0 || ry == 0) {
        for (int i = 0; i <= rx; ++i) plot4(i, 0);
        for (int j = 0; j <= ry; ++j) plot4(0, j);
        return;
    }
    const double rx2 = double(rx) * rx, ry2 = double(ry) * ry;
    int last = ry;
    // One quarter is computed and mirrored. This loop goes column by column while the curve is
    // flat and stops once it drops by more than a pixel, where gaps would begin; the next loop
    // does the steep part row by row. For both radii 10, columns 0 to 8 are drawn, then column 9
    // gives 4 after 6 and ends the loop.
    for (int i = 0; i <= rx; ++i) {
        // Rounding can leave a tiny negative number at the far end; the max keeps the square root
        // defined.
        const int j = int(std::sqrt(std::max(0.0, ry2 - ry2 * i * i / rx2)));
        if (last - j > 1) break;
        plot4(i, j);
        last = j;
    }
    last = rx;
    for (int j = 0; j <= ry; ++j) {
        const int i = int(std::sqrt(std::max(0.0, rx2 - rx2 * j * j / ry2)));
        if (last - i > 1) break;
        plot4(i, j);
        last = i;
    }
}

uint16_t DrawPhysicalEllipse(Painter& p, float x, float y, float width, float height, float angleDegrees,
                             int (*points)[2]) {
    const ZoomSpec& z = State().Geo.Zoom;
    bool off = false, none = false;
    const int cx = PhysToViewX(x, &off, &none), cy = PhysToViewY(y, &off, &none);
    if (off || none) return kViewApertureCenterOutside;
    const int rx = std::abs(SizeToViewX(width / 2)), ry = std::abs(SizeToViewY(height / 2));
    // This compares the radii alone, so an ellipse near the edge may still reach beyond the view.
    if (rx > z.DrawRight || ry > z.DrawBottom) return kViewApertureTooLarge;
    DrawEllipse(p, cx, cy, rx, ry, angleDegrees);
    if (points) {
        const double a = double(angleDegrees) * kPi / 180.0, c = std::cos(a), s = std::sin(a);
        // The ends of the axes before turning, in handle order. The caller's points are filled
        // only when the ellipse was drawn.
        const int ends[4][2] = {{0, -ry}, {rx, 0}, {0, ry}, {-rx, 0}};
        for (int k = 0; k < 4; ++k) {
            const int i = ends[k][0], j = ends[k][1];
            points[k][0] = cx + int(std::lround(i * c + j * s));
            points[k][1] = cy + int(std::lround(-i * s + j * c));
        }
    }
    return kViewOk;
}

void DrawInclusion(Painter& p) {
    ViewState& s = State();
    const ApertureSpec& inc = s.Inclusion;
    if (!inc.On || s.ImageToViewX.empty()) return;
    const ImageRecord& im = s.Image.Copy;
    const ZoomSpec& z = s.Geo.Zoom;
    const int x0 = im.InclusionX0, y0 = im.InclusionY0, x1 = im.InclusionX1, y1 = im.InclusionY1;
    // A rectangle wholly outside the zoom window is dropped here, because the clamped table
    // lookups would otherwise place it on the view's edge.
    if (x1 < z.FirstColumn || x0 > z.LastColumn || y1 < z.FirstRow || y0 > z.LastRow) return;
    auto colIn = [&](int c) { return c >= z.FirstColumn && c <= z.LastColumn; };
    auto rowIn = [&](int r) { return r >= z.FirstRow && r <= z.LastRow; };
    const int vx0 = ImageToView(s.ImageToViewX, x0), vx1 = ImageToView(s.ImageToViewX, x1);
    const int vy0 = ImageToView(s.ImageToViewY, y0), vy1 = ImageToView(s.ImageToViewY, y1);
    p.SetColor(OverlayColor(inc.Color));
    const uint16_t pattern = LinePattern(inc.ShapeBlock.LineStyle);
    // A side whose column or row lies outside the zoom window is not drawn, but the pen still
    // moves to its end so that the next side starts at the right corner. The path runs from bottom
    // left up, right, down and back.
    auto side = [&](bool visible, int x, int y) {
        if (visible) p.LineTo(x, y, pattern);
        else p.MoveTo(x, y);
    };
    p.MoveTo(vx0, vy1);
    side(colIn(x0), vx0, vy0);
    side(rowIn(y0), vx1, vy0);
    side(colIn(x1), vx1, vy1);
    side(rowIn(y1), vx0, vy1);
    if (!inc.Selected) return;
    const int points[4][2] = {
        {(vx0 + vx1) / 2, vy0}, {vx1, (vy0 + vy1) / 2}, {(vx0 + vx1) / 2, vy1}, {vx0, (vy0 + vy1) / 2}};
    SetHandles(points, kViewObjectInclusion);
}

void DrawRefPoint(Painter& p) {
    ViewState& s = State();
    RefPointSpec& r = s.RefPoint;
    if (!r.On) return;
    r.FixedWidth = r.FixedHeight = float(kRefPointArm);
    bool off = false, none = false;
    const int x = PhysToViewX(r.X, &off, &none), y = PhysToViewY(r.Y, &off, &none);
    if (off || none) return;
    p.SetColor(OverlayColor(r.Color));
    p.Line(x - kRefPointArm, y, x + kRefPointArm, y);
    p.Line(x, y - kRefPointArm, x, y + kRefPointArm);
    if (!r.Selected) return;
    const int points[4][2] = {{x, y - kRefPointArm}, {x + kRefPointArm, y}, {x, y + kRefPointArm}, {x - kRefPointArm, y}};
    SetHandles(points, kViewObjectRefPoint);
}

void viewDrawOverlays(Painter& p) {
    ViewState& s = State();
    // Cleared first, so that deselecting an object or switching it off also removes its handles
    // from later hit tests and drags. If several objects are selected, the last one drawn keeps
    // the handles.
    s.Handle.Kind = kViewObjectNone;
    DrawInclusion(p);
    DrawProfiles(p);
    DrawAperture(p);
    DrawCrosshair(p);
    DrawRefPoint(p);
    if (s.RefProfile.On && !s.Profile.On) DrawProfilePair(p, s.RefRecords, s.RefProfile);
    DrawHandles(p);
}

void ClampCrosshair(CrosshairSpec& c) {
    const ImageRecord& im = State().Image.Copy;
    c.X = ClampF(c.X, 0, im.SizeX);
    c.FixedPosX = ClampF(c.FixedPosX, 0, im.SizeX);
    c.Y = ClampF(c.Y, 0, im.SizeY);
    c.FixedPosY = ClampF(c.FixedPosY, 0, im.SizeY);
    // Within 45 degrees either way the first line stays the flatter one, which the left and right
    // handles rely on.
    c.Angle = ClampF(c.Angle, -45, 45);
    c.FixedAngle = ClampF(c.FixedAngle, -45, 45);
    c.Color = ClampI16(c.Color, 0, 7);
    c.LineStyle = ClampI16(c.LineStyle, 0, 2);
}

void ClampAperture(ApertureSpec& a) {
    const ImageRecord& im = State().Image.Copy;
    a.X = ClampF(a.X, 0, im.SizeX);
    a.Y = ClampF(a.Y, 0, im.SizeY);
    a.Angle = ClampF(a.Angle, -45, 45);
    a.Color = ClampI16(a.Color, 0, 7);
    ApertureShape& b = a.ShapeBlock;
    // A limit of 0 or less means not set: the minimum is then ten image pixels and the maximum the
    // image's physical size. With a pixel width of 5, a width of 20 is raised to 50.
    const float minW = b.MinWidth > 0 ? b.MinWidth : im.PixelWidth * 10.0f;
    const float minH = b.MinHeight > 0 ? b.MinHeight : im.PixelHeight * 10.0f;
    const float maxW = b.MaxWidth > 0 ? b.MaxWidth : im.SizeX;
    const float maxH = b.MaxHeight > 0 ? b.MaxHeight : im.SizeY;
    // The smallest size wins when the limits cross.
    b.Width = std::max(std::min(b.Width, maxW), minW);
    b.Height = std::max(std::min(b.Height, maxH), minH);
}

uint16_t viewCrosshairConfig(int selector, CrosshairSpec* bs) {
    return ExchangeSettings<CrosshairSpec>(selector, bs, State().Crosshair, ClampCrosshair);
}

uint16_t viewRefPointConfig(int selector, RefPointSpec* bs) {
    return ExchangeSettings<RefPointSpec>(selector, bs, State().RefPoint, ClampRefPoint);
}

uint16_t viewApertureConfig(int selector, ApertureSpec* bs) {
    return ExchangeSettings<ApertureSpec>(selector, bs, State().Aperture, ClampAperture);
}

uint16_t viewInclusionConfig(int selector, ApertureSpec* bs) {
    return ExchangeSettings<ApertureSpec>(selector, bs, State().Inclusion, ClampInclusion);
}

uint16_t viewProfileConfig(int selector, ProfileSpec* bs) {
    // No limiting function is passed; colour codes and line styles out of range are met by the
    // default cases of OverlayColor and LinePattern.
    return ExchangeSettings<ProfileSpec>(selector, bs, State().Profile, nullptr);
}

uint16_t viewRefProfileConfig(int selector, ProfileSpec* bs) {
    ViewState& s = State();
    if (selector != gnCONFIG_SET) return ExchangeSettings<ProfileSpec>(selector, bs, s.RefProfile, nullptr);
    s.RefProfile = *bs;
    RedirectRecords(s.RefRecords, 0);
    // Switching off arms the snapshot, and the next switch-on takes it once. Further SET calls
    // while it is on keep the stored curves, even when a new image has arrived.
    if (!bs->On) s.RefSnapshotArmed = true;
    if (bs->On && s.RefSnapshotArmed) {
        const ProfileRecord image[2] = {s.Image.Copy.HorzProfile, s.Image.Copy.VertProfile};
        if (bs->Type == 0) {
            // Only an analysed image has profiles worth keeping.
            if (s.Image.Copy.MaxLevel != 0) {
                for (int i = 0; i < 2; ++i)
                    CopyValues(s.ProfileArrays[size_t(2 * i)], image[i].Values, image[i].Count);
                // Disarmed only after a real copy, so with an image not yet analysed the next SET
                // tries again.
                s.RefSnapshotArmed = false;
            }
        } else if (bs->Type == 1) {
            if (bs->ValuesX && bs->ValuesY) {
                CopyValues(s.ProfileArrays[0], bs->ValuesX, bs->CountX);
                CopyValues(s.ProfileArrays[2], bs->ValuesY, bs->CountY);
            }
            s.RefSnapshotArmed = false;
        }
    }
    return kViewOk;
}

uint16_t viewFitProfileConfig(int selector, ProfileSpec* bs) {
    ViewState& s = State();
    if (selector != gnCONFIG_SET) return ExchangeSettings<ProfileSpec>(selector, bs, s.FitProfile, nullptr);
    s.FitProfile = *bs;
    RedirectRecords(s.FitRecords, 4);
    // There is no arming here: each SET of type 1 with both value pointers copies anew, and
    // otherwise the earlier values stay.
    if (bs->ValuesX && bs->ValuesY && bs->Type == 1) {
        CopyValues(s.ProfileArrays[4], bs->ValuesX, bs->CountX);
        CopyValues(s.ProfileArrays[6], bs->ValuesY, bs->CountY);
    }
    return kViewOk;
}

uint16_t viewPlaceCrosshair(int button, int x, int y) {
    ViewState& s = State();
    CrosshairSpec* xh = GuiCrosshair();
    if (button != 1 || !xh) return kViewOk;
    // x includes the margin left of the view and y has none. A click beyond the view lands on its
    // nearest edge pixel.
    const int vx = ClampToView(x - kViewLeft, s.ViewWidth - 1), vy = ClampToView(y, s.ViewHeight - 1);
    const float px = ViewToPhysX(vx), py = ViewToPhysY(vy);
    xh->X = xh->FixedPosX = px;
    xh->Y = xh->FixedPosY = py;
    if (ApertureSpec* ap = GuiAperture()) {
        ap->X = px;
        ap->Y = py;
        ap->Angle = xh->Angle;
    }
    ClampCrosshair(*xh);
    return kViewOk;
}

uint16_t viewHitObject(int kind, int x, int y) {
    ViewState& s = State();
    const int vx = x - kViewLeft;
    switch (kind) {
        case kViewObjectRefPoint: {
            if (!s.RefPoint.On) return 0;
            const int px = PhysToViewX(s.RefPoint.X), py = PhysToViewY(s.RefPoint.Y);
            return std::abs(px - vx) < kHitTolerance && std::abs(py - y) < kHitTolerance;
        }
        case kViewObjectCrosshair: {
            const CrosshairSpec* xh = GuiCrosshair();
            if (!xh || !xh->On) return 0;
            const int px = PhysToViewX(std::round(xh->X)), py = PhysToViewY(std::round(xh->Y));
            return std::abs(px - vx) < kHitTolerance && std::abs(py - y) < kHitTolerance;
        }
        case kViewObjectAperture: {
            const ApertureSpec* ap = GuiAperture();
            if (!s.Aperture.On || !ap) return 0;
            const double dx = ViewToPhysX(vx) - ap->X, dy = ViewToPhysY(y) - ap->Y;
            const double hw = ap->ShapeBlock.Width / 2.0, hh = ap->ShapeBlock.Height / 2.0;
            const double a = ap->Angle * kPi / 180.0;
            // Turns the distance from the centre back by the aperture's angle, into its own width
            // and height axes. At 30 degrees, the offset (8.66, -5) lies along the raised side and
            // gives u = 10, v = 0.
            const double u = dx * std::cos(a) - dy * std::sin(a), v = dx * std::sin(a) + dy * std::cos(a);
            switch (s.Aperture.Shape) {
                case 0: return std::sqrt(dx * dx + dy * dy) < hw;
                // The test of hw guards the division, and the one of u keeps the number under the
                // root positive, so their order matters.
                case 1: return hw > 0 && std::abs(u) < hw && std::abs(v) < std::sqrt((1.0 - u * u / (hw * hw)) * hh * hh);
                case 2:
                case 3: return std::abs(u) < hw && std::abs(v) < hh;
                default: return 0;
            }
        }
        case kViewObjectInclusion: {
            const ApertureSpec& inc = s.Inclusion;
            if (!inc.On) return 0;
            const int col = ViewToImageColumn(vx), row = ViewToImageRow(y);
            const double left = inc.X - inc.ShapeBlock.Width / 2.0, top = inc.Y - inc.ShapeBlock.Height / 2.0;
            // The half pixel takes in the right and bottom edges, while the left and top ones are
            // excluded: a centre of 15 and a width of 10 accept columns 11 to 20.
            return col > left && col < left + inc.ShapeBlock.Width + 0.5 && row > top &&
                   row < top + inc.ShapeBlock.Height + 0.5;
        }
        default:
            return 0;
    }
}

uint16_t viewHitHandle(int x, int y) {
    const Handles& h = State().Handle;
    if (h.Kind == kViewObjectNone) return 0;
    // Stored as top, right, bottom, left, the handles are numbered 1 for top, 2 for bottom, 3 for
    // left and 4 for right; viewDragResize expects these numbers.
    static constexpr uint16_t kNumbers[4] = {1, 4, 2, 3};
    const int vx = x - kViewLeft;
    for (int i = 0; i < 4; ++i)
        if (std::abs(h.X[i] - vx) < kHandleTolerance && std::abs(h.Y[i] - y) < kHandleTolerance) return kNumbers[i];
    return 0;
}

namespace {

// A movement in view pixels as image pixels.
int ImagePixelsX(int d) {
    const float f = State().Geo.Zoom.ScreenPerPixelX;
    // Halves round away from zero: at 2 view pixels per image pixel, a movement of 5 gives 3.
    // Without a valid zoom there is no movement.
    return f > 0 ? int(std::lround(d / f)) : 0;
}
int ImagePixelsY(int d) {
    const float f = State().Geo.Zoom.ScreenPerPixelY;
    return f > 0 ? int(std::lround(d / f)) : 0;
}

// The inclusion is held twice: these corners are what is drawn, the centre and size in
// State().Inclusion are what viewHitObject tests. Whoever changes one must change the other.
void WriteInclusionRect(int left, int top, int right, int bottom) {
    ImageRecord& im = State().Image.Copy;
    im.InclusionX0 = int16_t(left);
    im.InclusionY0 = int16_t(top);
    im.InclusionX1 = int16_t(right);
    im.InclusionY1 = int16_t(bottom);
}

}  // namespace

uint16_t viewDragMove(int dx, int dy) {
    ViewState& s = State();
    const int lastX = s.ViewWidth - 1, lastY = s.ViewHeight - 1;
    switch (s.Handle.Kind) {
        case kViewObjectRefPoint: {
            RefPointSpec& r = s.RefPoint;
            // Movements add to the current position, so each call takes the distance since the
            // previous one. Clamping in view pixels keeps the point in the visible window.
            const int vx = ClampToView(PhysToViewX(r.X) + dx, lastX), vy = ClampToView(PhysToViewY(r.Y) + dy, lastY);
            r.X = ViewToPhysX(vx);
            r.Y = ViewToPhysY(vy);
            break;
        }
        // The aperture is moved through the crosshair it is centred on; without a crosshair record
        // neither moves.
        case kViewObjectCrosshair:
        case kViewObjectAperture: {
            CrosshairSpec* xh = GuiCrosshair();
            if (!xh) break;
            const int vx = ClampToView(PhysToViewX(xh->X) + dx, lastX), vy = ClampToView(PhysToViewY(xh->Y) + dy, lastY);
            xh->X = xh->FixedPosX = ViewToPhysX(vx);
            xh->Y = xh->FixedPosY = ViewToPhysY(vy);
            if (ApertureSpec* ap = GuiAperture()) {
                ap->X = xh->X;
                ap->Y = xh->Y;
                ClampAperture(*ap);
            }
            break;
        }
        case kViewObjectInclusion: {
            ApertureSpec& inc = s.Inclusion;
            const float w = inc.ShapeBlock.Width, h = inc.ShapeBlock.Height;
            int mx = ImagePixelsX(dx), my = ImagePixelsY(dy);
            const int left = Rnd(inc.X - w / 2), top = Rnd(inc.Y - h / 2);
            const int right = left + Trunc(w), bottom = top + Trunc(h);
            // The rectangle stays on the image.
            if (left + mx < 0) mx = -left;
            // On an image 100 wide, a right edge at 95 moved by 10 is cut to a movement of 4. The
            // whole rectangle shifts by the limited amount, so its size is kept.
            if (right + mx > s.Image.Width - 1) mx = s.Image.Width - 1 - right;
            if (top + my < 0) my = -top;
            if (bottom + my > s.Image.Height - 1) my = s.Image.Height - 1 - bottom;
            inc.X += float(mx);
            inc.Y += float(my);
            const int newLeft = Rnd(inc.X - w / 2), newTop = Rnd(inc.Y - h / 2);
            WriteInclusionRect(newLeft, newTop, newLeft + Trunc(w), newTop + Trunc(h));
            break;
        }
        default:
            break;
    }
    return kViewOk;
}

uint16_t viewDragResize(int handle, int dx, int dy) {
    ViewState& s = State();
    switch (s.Handle.Kind) {
        case kViewObjectCrosshair: {
            CrosshairSpec* xh = GuiCrosshair();
            if (!xh) break;
            const int cx = PhysToViewX(xh->X), cy = PhysToViewY(xh->Y);
            const Handles& h = s.Handle;
            double change = 0;
            // The dragged end must stay on its own side of the centre; otherwise the angle does
            // not change, and the divisor cannot become 0. Raising the right handle by 10 at a
            // distance of 100 adds about 5.7 degrees.
            if (handle == 1 && h.Y[0] + dy < cy) change = std::atan(double(dx) / double(h.Y[0] + dy - cy));
            if (handle == 2 && h.Y[2] + dy > cy) change = std::atan(double(dx) / double(h.Y[2] + dy - cy));
            if (handle == 3 && h.X[3] + dx < cx) change = std::atan(double(-dy) / double(h.X[3] + dx - cx));
            if (handle == 4 && h.X[1] + dx > cx) change = std::atan(double(-dy) / double(h.X[1] + dx - cx));
            const float angle = ClampF(float(xh->Angle + change * 180.0 / kPi), -45, 45);
            xh->Angle = xh->FixedAngle = angle;
            break;
        }
        case kViewObjectAperture: {
            ApertureSpec* ap = GuiAperture();
            const ZoomSpec& z = s.Geo.Zoom;
            if (!ap || z.ScreenPerPosX == 0 || z.ScreenPerPosY == 0) break;
            const int w = SizeToViewX(ap->ShapeBlock.Width), h = SizeToViewY(ap->ShapeBlock.Height);
            const int W = PhysToViewX(s.Image.Copy.SizeX), H = PhysToViewY(s.Image.Copy.SizeY);
            // Left and top handles enlarge the aperture when moved towards negative coordinates.
            // The change is then doubled because the centre stays put: 5 pixels at one side widen
            // it by 10.
            if (handle == 3) dx = -dx;
            if (handle == 1) dy = -dy;
            int widthChange = 2 * dx, heightChange = 2 * dy;
            if (w + widthChange > W) widthChange = W - w;
            if (h + heightChange > H) heightChange = H - h;
            int newW = w, newH = h;
            const bool vertical = handle == 1 || handle == 2, horizontal = handle == 3 || handle == 4;
            // Both sides get the same change in pixels, so a difference they already had is
            // carried along rather than evened out.
            if (ap->ShapeBlock.EqualSides) {
                const int change = vertical ? heightChange : horizontal ? widthChange : 0;
                newW += change;
                newH += change;
            } else if (vertical) {
                newH += heightChange;
            } else if (horizontal) {
                newW += widthChange;
            }
            // Back from pixels to tenths and then to micrometres: 20 pixels at 0.05 give 40.
            // ClampAperture then applies the size limits.
            ap->ShapeBlock.Width = float(newW / z.ScreenPerPosX / 10.0);
            ap->ShapeBlock.Height = float(newH / z.ScreenPerPosY / 10.0);
            ClampAperture(*ap);
            break;
        }
        case kViewObjectInclusion: {
            const ImageRecord& im = s.Image.Copy;
            int left = im.InclusionX0, top = im.InclusionY0, right = im.InclusionX1, bottom = im.InclusionY1;
            const int mx = ImagePixelsX(dx), my = ImagePixelsY(dy);
            const int lastCol = s.Image.Width - 1, lastRow = s.Image.Height - 1;
            // Each side stops one pixel short of the opposite one, so the rectangle never turns
            // over: with bottom at 20, a top of 10 moved by 15 stops at 19.
            if (handle == 1) top = std::max(0, std::min(top + my, bottom - 1));
            if (handle == 2) bottom = std::max(top + 1, std::min(bottom + my, lastRow));
            if (handle == 3) left = std::max(0, std::min(left + mx, right - 1));
            if (handle == 4) right = std::max(left + 1, std::min(right + mx, lastCol));
            ApertureSpec& inc = s.Inclusion;
            // The centre may fall on a half, as 15.5 for the edges 10 and 21; subtracting half the
            // width of 11 gives the edge 10 again, so viewDragMove finds the same rectangle.
            inc.X = float(left + right) / 2.0f;
            inc.ShapeBlock.Width = float(right - left);
            inc.Y = float(top + bottom) / 2.0f;
            inc.ShapeBlock.Height = float(bottom - top);
            WriteInclusionRect(left, top, right, bottom);
            break;
        }
        default:
            break;
    }
    return kViewOk;
}

}  // namespace ksview
