/*
 * Gives the view records their defaults, reads a settings file over them, writes them back and
 * sends them to the view library. The records are globals of the View namespace, shared with the
 * setters there. Every section has a key function template that is run with a SectionReader or a
 * SectionWriter, so loading and saving go through the same keys. A load must set the defaults
 * before it reads, because the reader falls back on what a field already holds.
 */
#include "view/PrintScreen.h"

#include <functional>

#include "analysis/Plot.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/ViewRecords.h"
#include "ksview32.h"
#include "view/View.h"

namespace PrintScreen {
namespace {

// The array length is deduced from the field, so the copy is given the field's own size and no
// caller has to state it.
template <size_t N>
void SetName(char (&field)[N], const char* text) {
    Globals::StringToBytes(field, text, N);
}

// The curve pointers start null. For the reference and fit profiles, the View setters fetch the
// curves from the calculations library when the profile is on and of type 1.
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

// The limits are set to 0 on purpose: ValidateApertureConfig takes a MinWidth of 0 as limits not
// yet known and derives them from the image. FixedWidth and FixedHeight are not touched here.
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

    // The name is qualified because a global namespace Plot exists as well, and a bare Plot would
    // be ambiguous under the using directive.
    PlotSpec& plot = View::Plot;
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
    x.PosTrack = CalcKeys::Centroid;
    x.AngleTrack = 0;
    x.Color = Cyan;
    x.LineStyle = Solid;
    // Positions are in micrometres, the unit of the image extents that later limit them.
    x.X = x.Y = 1200;
    x.Angle = 0;
    x.FixedPosX = x.FixedPosY = 1200;
    x.FixedAngle = 0;
    SetName(x.Name, "Crosshair");

    SetProfileDefaults(Profile, true, 0, maxPixelsX, maxPixelsY, Green, Solid, 1000, "Crosshair");
    SetProfileDefaults(RefProfile, false, 0, maxPixelsX, maxPixelsY, Blue, Dash2, 1000, "no name");
    SetProfileDefaults(FitProfile, false, 1, maxPixelsX, maxPixelsY, Red, Dash1, 0, "no name");

    // The shape table is filled before the aperture below, because SelectApertureShape gives the
    // aperture its block from the table.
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
    // The inclusion region is kept in pixels, unlike the aperture: ValidateInclusionConfig limits
    // it by the image's pixel width and height.
    incl.X = incl.Y = 119;
    incl.Angle = 0;
    SelectApertureShape(incl, ShapeRectangle);
    // This must follow SelectApertureShape, which would otherwise put the table's rectangle of
    // 1000 by 3000 in place of the camera's full pixel size.
    SetShapeSizeDefaults(incl.ShapeBlock, false, maxPixelsX, maxPixelsY, kPixelUnit, "Rectangle");
    SetName(incl.Name, "Calculation Inclusion Area");

    ApertureSpec& t = PolarTarget;
    t.On = kTrue16;
    t.Selected = kFalse16;
    t.Color = Green;
    t.Shape = ShapeCircle;
    t.X = t.Y = 1200;
    t.Angle = 0;
    // The block is filled directly here, not from the table. SetPolarPlotTarget later replaces the
    // position and size with those of the catalogue item, if it finds one.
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

namespace PrintScreen {

std::vector<std::string> ColorNames;
std::vector<std::string> LineStyleNames;
std::vector<std::string> ColorScaleNames;
std::vector<std::string> PaletteNames;
std::vector<std::string> ProfileScaleNames;
std::vector<std::string> RefProfileTypeNames;

namespace {

// A section's keys are listed once, for reading and for writing: a reader
// and a writer each visit the fields with their key, kind and range. An
// integer range of 0 to 0 takes every value.
class SectionReader {
public:
    // The file name is held by reference, so the string must outlive the reader. Read keeps to
    // this by using the reader within a single call.
    SectionReader(const std::string& file, const char* section) : file_(file), section_(section) {}
    void Switch(const char* key, Bool16& field) {
        field = ToBool16(IniFiles::ReadOnOff(section_, key, FromBool16(field), file_));
    }
    void Integer(const char* key, int16_t& field, int16_t min = 0, int16_t max = 0) {
        // The field's present value is passed as the fallback, which is how a missing key keeps
        // the default.
        field = IniFiles::ReadInteger(section_, key, field, file_, min, max);
    }
    void Number(const char* key, float& field, float min, float max) {
        field = IniFiles::ReadSingle(section_, key, field, file_, min, max);
    }

private:
    const std::string& file_;
    const char* section_;
};

// Offers the same method names and parameters as SectionReader, so that one key function compiles
// with either. The ranges are accepted but not used when writing.
class SectionWriter {
public:
    SectionWriter(const std::string& file, const char* section) : file_(file), section_(section) {}
    void Switch(const char* key, Bool16& field) { Note(IniFiles::WriteOnOff(section_, key, FromBool16(field), file_)); }
    void Integer(const char* key, int16_t& field, int16_t = 0, int16_t = 0) {
        Note(IniFiles::WriteInteger(section_, key, field, file_));
    }
    void Number(const char* key, float& field, float, float) { Note(IniFiles::WriteSingle(section_, key, field, file_)); }
    // 1 when any write failed.
    int16_t Result() const { return failed_ ? 1 : 0; }

private:
    // The IniFiles writers return 0 on failure. The flag stays set once raised, and the section's
    // remaining keys are still tried.
    void Note(int16_t written) { failed_ |= written == 0; }
    const std::string& file_;
    const char* section_;
    bool failed_ = false;
};

// The image's width and height in micrometres when the keys are visited.
struct Extent {
    float W;
    float H;
};

// Taken anew for each section read or written, so the position limits follow the image that is
// current at that moment.
Extent ImageExtent() { return {Image::CurrentImage.SizeX, Image::CurrentImage.SizeY}; }

// The ranges matter to the reader alone. With the default of 40 lines, a file value of 200 lies
// outside 20 to 128 and the field stays 40, while 100 is taken.
template <class V>
void PlotKeys(V& v, PlotSpec& p, Extent e) {
    v.Switch("On", p.On);
    v.Integer("Type", p.Type, 0, 2);
    v.Integer("ColorScale", p.ColorScale, 0, 3);
    v.Switch("ColorInvert", p.ColorInvert);
    v.Integer("ColorStyle", p.ColorStyle, 0, 3);
    v.Integer("NumberOfLines", p.NumberOfLines, 20, 128);
    v.Integer("NumberOfColors", p.NumberOfColors, 1, 64);
    v.Integer("Phi", p.Phi, 0, 359);
    v.Integer("Theta", p.Theta, -90, 90);
    v.Integer("3DType", p.Type3D, 0, 2);
    v.Integer("Rotate", p.Rotate, 0, 2);
    v.Integer("PolarPoints", p.PolarPoints, 0, 1);
    v.Integer("PolarCenter", p.PolarCenter, 0, 4);
    v.Number("PolarUserX", p.PolarUserX, 0, e.W);
    v.Number("PolarUserY", p.PolarUserY, 0, e.H);
    v.Integer("PolarMeanColor", p.PolarMeanColor, 0, 6);
    v.Integer("PolarCenterColor", p.PolarCenterColor, 0, 6);
    v.Integer("PolarActiveColor", p.PolarActiveColor, 0, 6);
    v.Integer("PolarPassColor", p.PolarPassColor, 0, 6);
    v.Integer("PolarFailColor", p.PolarFailColor, 0, 6);
}

// The fixed position and angle are stored, but not the current X, Y and Angle, which keep their
// defaults after a load. The two track numbers have no range and take any value.
template <class V>
void CrosshairKeys(V& v, CrosshairSpec& c, Extent e) {
    v.Switch("On", c.On);
    v.Integer("Color", c.Color, 0, 6);
    v.Integer("LineStyle", c.LineStyle, 0, 2);
    v.Integer("PosTrack", c.PosTrack);
    v.Integer("AngleTrack", c.AngleTrack);
    v.Number("FixedPosX", c.FixedPosX, 0, e.W);
    v.Number("FixedPosY", c.FixedPosY, 0, e.H);
    v.Number("FixedAngle", c.FixedAngle, -45, 45);
}

// The extent is unused, but must stay in the parameter list to match the function pointer type
// that Read and Write expect.
template <class V>
void ProfileKeys(V& v, ProfileSpec& p, Extent) {
    v.Switch("On", p.On);
    v.Integer("Color", p.Color, 0, 6);
    v.Integer("LineStyle", p.LineStyle, 0, 2);
    v.Integer("Type", p.Type);
    v.Switch("AutoScale", p.AutoScale);
}

// The FixedPosX and FixedPosY keys carry the record's own X and Y. Type is the shape number used
// to index the shape table, hence its range of 0 to 3.
template <class V>
void ApertureKeys(V& v, ApertureSpec& a, Extent e) {
    v.Switch("On", a.On);
    v.Integer("Color", a.Color, 0, 6);
    v.Integer("PosTrack", a.PosTrack);
    v.Number("FixedPosX", a.X, 0, e.W);
    v.Number("FixedPosY", a.Y, 0, e.H);
    v.Integer("Type", a.Shape, 0, 3);
}

// EqualSides, the name and the size limits are not stored, so after a load they still hold what
// the defaults gave them.
template <class V>
void ShapeKeys(V& v, ApertureShape& s, Extent e) {
    v.Integer("UnitId", s.UnitId);
    v.Integer("LineStyle", s.LineStyle, 0, 2);
    v.Number("Width", s.Width, 0, e.W);
    v.Number("Height", s.Height, 0, e.H);
    v.Number("FixedWidth", s.FixedWidth, 0, e.W);
    v.Number("FixedHeight", s.FixedHeight, 0, e.H);
}

// Positions and fixed sizes share the image extent as their upper limit; PosTrack is the number
// that SetReferenceAt switches on.
template <class V>
void RefPointKeys(V& v, RefPointSpec& r, Extent e) {
    v.Switch("On", r.On);
    v.Integer("PosTrack", r.PosTrack);
    v.Integer("Color", r.Color, 0, 6);
    v.Number("FixedPosX", r.X, 0, e.W);
    v.Number("FixedPosY", r.Y, 0, e.H);
    v.Number("FixedWidth", r.FixedWidth, 0, e.W);
    v.Number("FixedHeight", r.FixedHeight, 0, e.H);
}

template <typename Record>
void Read(const std::string& file, const char* section, Record& record,
          void (*keys)(SectionReader&, Record&, Extent)) {
    // The key function arrives as a pointer, so the caller names the instance, such as
    // PlotKeys<SectionReader>, and the record type is deduced from it.
    SectionReader reader(file, section);
    keys(reader, record, ImageExtent());
}

// The record is not const although it is only read here, because the key functions are shared with
// the reader and take it by a plain reference.
template <typename Record>
int16_t Write(const std::string& file, const char* section, Record& record,
              void (*keys)(SectionWriter&, Record&, Extent)) {
    SectionWriter writer(file, section);
    keys(writer, record, ImageExtent());
    return writer.Result();
}

// Indexed by the shape constants, like ApertureShapes. SaveViewSettings spells the same section
// names out, so a renamed section must be changed in both places or a saved shape would not be
// found again.
const char* const kShapeSections[View::kApertureShapeCount] = {"AperCircle", "AperEllipse", "AperSquare",
                                                               "AperRectangle"};

// The camera's largest image: its description's, or the camera section of
// the file the description is read from.
void CameraMaxPixels(const std::string& file, int16_t& x, int16_t& y) {
    // A value in the file wins over the camera description. With no MaxPixelsX key and a
    // description of 0, x becomes 1280; with a description of 1600 it becomes 1600.
    const Capture::CameraFacts& camera = Capture::Links().CameraDescription();
    x = IniFiles::ReadInteger("Camera", "MaxPixelsX", camera.MaxPixelsX > 0 ? camera.MaxPixelsX : int16_t(1280), file,
                              0, 0);
    y = IniFiles::ReadInteger("Camera", "MaxPixelsY", camera.MaxPixelsY > 0 ? camera.MaxPixelsY : int16_t(1024), file,
                              0, 0);
}

}  // namespace

void LoadViewSettings(const std::string& file) {
    using namespace View;
    InitZoomTable();

    // A name's position in its list is the number the record stores. The seven colours match the
    // range 0 to 6 of the colour keys, and the three line styles match 0 to 2.
    ColorNames = {"White", "Red", "Green", "Magenta", "Yellow", "Blue", "Cyan"};
    LineStyleNames = {"Solid", "Dash1", "Dash2"};
    // Entries 2 and 3 are the values for which LoadPalette compresses the colours into one half of
    // the palette.
    ColorScaleNames = {"Fixed", "Scale to Peak", "Low intensity", "High intensity"};
    // Numbered like the palette file table in LoadPalette: style 1, the default, is the smooth
    // palette.
    PaletteNames = {"Sharp 17", "Smooth", "Gray Scale", "Shaded Bands"};
    ProfileScaleNames = {"Fixed", "Scale to Peak"};
    RefProfileTypeNames = {"Current Profile", "Gaussian Fit"};

    int16_t maxX = 0, maxY = 0;
    CameraMaxPixels(file, maxX, maxY);
    // The defaults go in before the first Read, since the reads leave a field alone when its key
    // is missing.
    SetDefaultViewSettings(maxX, maxY);

    Read(file, "Plot", View::Plot, PlotKeys<SectionReader>);
    Read(file, "Crosshair", Crosshair, CrosshairKeys<SectionReader>);
    Read(file, "Profile", Profile, ProfileKeys<SectionReader>);
    Read(file, "FitProfile", FitProfile, ProfileKeys<SectionReader>);
    Read(file, "RefProfile", RefProfile, ProfileKeys<SectionReader>);
    // The shapes first, so that the aperture takes its block from the loaded
    // shape.
    for (int n : {ShapeCircle, ShapeSquare, ShapeRectangle, ShapeEllipse})
        Read(file, kShapeSections[n], ApertureShapes[n], ShapeKeys<SectionReader>);
    Read(file, "Aperture", Aperture, ApertureKeys<SectionReader>);
    // The shape number is known only once the section is read, so the block is selected after it.
    // With Type 0 in the file, the aperture takes the table entry 0 loaded just above.
    SelectApertureShape(Aperture, Aperture.Shape);
    Read(file, "Inclusion", Inclusion, ApertureKeys<SectionReader>);
    SelectApertureShape(Inclusion, Inclusion.Shape);
    // Read after the selection, so that the region's own stored size replaces the one taken from
    // the shape table.
    Read(file, "InclRectangle", Inclusion.ShapeBlock, ShapeKeys<SectionReader>);
    Read(file, "ReferencePoint", RefPoint, RefPointKeys<SectionReader>);
    ::Plot::InitPolarPlotTable(::Plot::PolarStatistics);
}

int16_t SaveViewSettings(const std::string& file) {
    using namespace View;
    // The sections are kept as callables so that the loop runs them one at a time and can stop at
    // the first failure. They capture the file name by reference, which is fine because they do
    // not outlive this call.
    const std::function<int16_t()> sections[] = {
        [&] { return Write(file, "Plot", View::Plot, PlotKeys<SectionWriter>); },
        [&] { return Write(file, "Crosshair", Crosshair, CrosshairKeys<SectionWriter>); },
        [&] { return Write(file, "Profile", Profile, ProfileKeys<SectionWriter>); },
        [&] { return Write(file, "FitProfile", FitProfile, ProfileKeys<SectionWriter>); },
        [&] { return Write(file, "RefProfile", RefProfile, ProfileKeys<SectionWriter>); },
        [&] { return Write(file, "Aperture", Aperture, ApertureKeys<SectionWriter>); },
        [&] { return Write(file, "AperCircle", ApertureShapes[ShapeCircle], ShapeKeys<SectionWriter>); },
        [&] { return Write(file, "AperSquare", ApertureShapes[ShapeSquare], ShapeKeys<SectionWriter>); },
        [&] { return Write(file, "AperRectangle", ApertureShapes[ShapeRectangle], ShapeKeys<SectionWriter>); },
        [&] { return Write(file, "AperEllipse", ApertureShapes[ShapeEllipse], ShapeKeys<SectionWriter>); },
        [&] { return Write(file, "Inclusion", Inclusion, ApertureKeys<SectionWriter>); },
        [&] { return Write(file, "InclRectangle", Inclusion.ShapeBlock, ShapeKeys<SectionWriter>); },
        [&] { return Write(file, "ReferencePoint", RefPoint, RefPointKeys<SectionWriter>); },
    };
    for (const auto& section : sections)
        if (const int16_t r = section(); r != 0) return r;
    return 0;
}

// The setters store the record they are given into the same global, so the store changes nothing
// here and the sending is what counts. Their return values are dropped; the setters show a refusal
// themselves.
void SendViewSettings() {
    using namespace View;
    SetCrosshairConfig(Crosshair);
    SetProfileConfig(Profile);
    SetRefProfileConfig(RefProfile);
    SetFitProfileConfig(FitProfile);
    SetApertureConfig(Aperture);
    SetRefPositionConfig(RefPoint);
    SetInclusionConfig(Inclusion);
    // SetPlotConfig also loads the palette and, for a polar plot, sends the polar target.
    SetPlotConfig(View::Plot);
}

}  // namespace PrintScreen
