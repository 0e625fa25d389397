#include "view/PrintScreen.h"

#include "core/Globals.h"
#include "ksview32.h"
#include "view/ViewRecords.h"

namespace PrintScreen {
namespace {

template <size_t N>
void SetName(char (&field)[N], const char* text) {
    Globals::StringToBytes(field, text, N);
}

void SetProfileDefaults(ProfileSpec& p, bool on, int16_t type, int16_t countX, int16_t countY, int16_t color,
                        int16_t lineStyle, float reserved0, const char* name) {
    p.On = ToBool16(on);
    p.Type = type;
    p.AutoScale = kFalse16;
    p.CountX = countX;
    p.CountY = countY;
    p.Color = color;
    p.LineStyle = lineStyle;
    p.ValuesX = nullptr;
    p.ValuesY = nullptr;
    p.Reserved1[0] = reserved0;
    p.Reserved1[1] = reserved0;
    p.Reserved1[2] = 123.4f;
    p.Reserved1[3] = 123.4f;
    SetName(p.Name, name);
}

void SetShapeSizeDefaults(ApertureShape& s, bool equalSides, float width, float height, int16_t unitId,
                          const char* name) {
    s.EqualSides = ToBool16(equalSides);
    s.UnitId = unitId;
    s.LineStyle = View::Solid;
    s.Width = width;
    s.Height = height;
    s.MinWidth = s.MinHeight = s.MaxWidth = s.MaxHeight = 0;
    SetName(s.Name, name);
}

}  // namespace

void SetDefaultViewSettings(int16_t maxPixelsX, int16_t maxPixelsY) {
    using namespace View;

    PlotSpec& plot = Plot;
    plot.On = kTrue16;
    plot.Type = kPlotContour;
    SetName(plot.Name, "Contour Plot");
    plot.ColorScale = 0;
    plot.ColorStyle = 1;
    plot.ColorInvert = kFalse16;
    plot.NumberOfLines = 40;
    plot.NumberOfColors = 32;
    plot.Phi = 60;
    plot.Theta = 45;
    plot.Type3D = 1;
    plot.Rotate = 0;
    plot.PolarPoints = 0;
    plot.PolarCenter = 1;
    plot.PolarMeanColor = Yellow;
    plot.PolarCenterColor = Blue;
    plot.PolarActiveColor = Cyan;
    plot.PolarPassColor = Green;
    plot.PolarFailColor = Red;

    Zoom.Zoom = 100;
    Zoom.PanX = 0;
    Zoom.PanY = 0;

    CrosshairSpec& x = Crosshair;
    x.On = kTrue16;
    x.PosTrack = kCentroidItem;
    x.AngleTrack = 0;
    x.Color = Cyan;
    x.LineStyle = Solid;
    x.X = x.Y = 1200;
    x.Angle = 0;
    x.FixedPosX = x.FixedPosY = 1200;
    x.FixedAngle = 0;
    SetName(x.Name, "Crosshair");

    SetProfileDefaults(Profile, true, 0, maxPixelsX, maxPixelsY, Green, Solid, 1000, "Crosshair");
    SetProfileDefaults(RefProfile, false, 0, maxPixelsX, maxPixelsY, Blue, Dash2, 1000, "no name");
    SetProfileDefaults(FitProfile, false, 1, maxPixelsX, maxPixelsY, Red, Dash1, 0, "no name");

    SetShapeSizeDefaults(ApertureShapes[ShapeCircle], true, 2000, 2000, kSelectedSpatialUnit, "Circle");
    SetShapeSizeDefaults(ApertureShapes[ShapeEllipse], false, 2000, 1000, kSelectedSpatialUnit, "Ellipse");
    SetShapeSizeDefaults(ApertureShapes[ShapeSquare], true, 2000, 2000, kSelectedSpatialUnit, "Square");
    SetShapeSizeDefaults(ApertureShapes[ShapeRectangle], false, 1000, 3000, kSelectedSpatialUnit, "Rectangle");

    ApertureSpec& a = Aperture;
    a.On = kTrue16;
    a.Selected = kFalse16;
    a.Color = Cyan;
    a.Shape = ShapeRectangle;
    a.X = a.Y = 1200;
    a.Angle = 20;
    SelectApertureShape(a, ShapeRectangle);
    SetName(a.Name, "Crosshair Aperture");

    ApertureSpec& incl = Inclusion;
    incl.On = kFalse16;
    incl.Selected = kFalse16;
    incl.Color = Red;
    incl.Shape = ShapeRectangle;
    incl.X = incl.Y = 119;
    incl.Angle = 0;
    SelectApertureShape(incl, ShapeRectangle);
    SetShapeSizeDefaults(incl.ShapeBlock, false, maxPixelsX, maxPixelsY, kPixelUnit, "Rectangle");
    SetName(incl.Name, "Calculation Inclusion Area");

    ApertureSpec& t = PolarTarget;
    t.On = kTrue16;
    t.Selected = kFalse16;
    t.Color = Green;
    t.Shape = ShapeCircle;
    t.X = t.Y = 1200;
    t.Angle = 0;
    SetShapeSizeDefaults(t.ShapeBlock, true, 2000, 2000, kSelectedSpatialUnit, "Circle");
    SetName(t.Name, "Boresight Aperture");

    RefPointSpec& r = RefPoint;
    r.On = kFalse16;
    r.Selected = kFalse16;
    r.Color = Red;
    r.X = r.Y = 1000;
    r.FixedWidth = r.FixedHeight = 50;
    SetName(r.Name, "no name");
}

}  // namespace PrintScreen
