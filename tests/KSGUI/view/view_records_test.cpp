// The defaults of the view settings records and the aperture shape table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ViewRecords.h"
#include "view/PrintScreen.h"

namespace {

// The name fields hold at most 32 characters; strnlen stops there, so a name that fills its field
// without a terminating zero is still read within bounds.
std::string Name(const char (&field)[32]) { return std::string(field, strnlen(field, 32)); }

// SetUp first plants odd values in fields the defaults leave alone and then applies the defaults.
// The tests therefore check both what is set and what must stay. The records are global, so this
// is done again for every test.
class ViewRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Values no default touches must survive.
        View::Plot.PolarUserX = 12.5f;
        View::Crosshair.Intensity = 999;
        View::Crosshair.Selected = kTrue16;
        View::Aperture.PosTrack = 1283;
        View::RefPoint.PosTrack = 4;
        View::Zoom.CenterX = 77;
        View::ApertureShapes[2].FixedWidth = 345;
        View::Aperture.ShapeBlock.LineStyle = 2;
        // Must come after the planted values. The size given here returns as the profiles' counts
        // and the inclusion area's width and height.
        PrintScreen::SetDefaultViewSettings(1280, 1024);
    }
};

TEST_F(ViewRecordsTest, PlotAndZoom) {
    const PlotSpec& p = View::Plot;
    EXPECT_TRUE(FromBool16(p.On));
    EXPECT_EQ(p.Type, 0);
    EXPECT_EQ(Name(p.Name), "Contour Plot");
    const int16_t numbers[] = {p.ColorScale, p.ColorStyle, p.NumberOfLines, p.NumberOfColors, p.Phi, p.Theta,
                               p.Type3D,     p.Rotate,     p.PolarPoints,   p.PolarCenter,    p.PolarMeanColor,
                               p.PolarCenterColor, p.PolarActiveColor, p.PolarPassColor, p.PolarFailColor};
    // Matches the array above entry by entry, so a field added to one needs its value at the same
    // place in the other. The index is printed on failure to find the field.
    const int16_t expected[] = {0, 1, 40, 32, 60, 45, 1, 0, 0, 1, 4, 5, 6, 2, 1};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(numbers[i], expected[i]) << i;
    EXPECT_FALSE(FromBool16(p.ColorInvert));
    EXPECT_EQ(p.PolarUserX, 12.5f);
    EXPECT_EQ(View::Zoom.Zoom, 100);
    EXPECT_EQ(View::Zoom.PanX, 0);
    EXPECT_EQ(View::Zoom.PanY, 0);
    // The zoom factor and the pan are set, but the centre keeps the planted 77.
    EXPECT_EQ(View::Zoom.CenterX, 77);
}

TEST_F(ViewRecordsTest, Crosshair) {
    const CrosshairSpec& x = View::Crosshair;
    EXPECT_TRUE(FromBool16(x.On));
    EXPECT_EQ(x.PosTrack, 258);
    EXPECT_EQ(x.AngleTrack, 0);
    EXPECT_EQ(x.Color, 6);
    EXPECT_EQ(x.LineStyle, 0);
    // Current and fixed position start out equal, so all four must hold 1200.
    for (float v : {x.X, x.Y, x.FixedPosX, x.FixedPosY}) EXPECT_EQ(v, 1200.0f);
    EXPECT_EQ(x.Angle, 0.0f);
    EXPECT_EQ(x.FixedAngle, 0.0f);
    EXPECT_EQ(Name(x.Name), "Crosshair");
    // Intensity and Selected still hold what SetUp planted, which shows that the defaults do not
    // clear the record first.
    EXPECT_EQ(x.Intensity, 999);
    EXPECT_TRUE(FromBool16(x.Selected));
}

TEST_F(ViewRecordsTest, Profiles) {
    struct Expected {
        const ProfileSpec* Record;
        bool On;
        int16_t Type, Color, LineStyle;
        // Written with the same float literals as the expected defaults, so an exact comparison
        // works even for 123.4.
        float Reserved[4];
        const char* Name;
    };
    const Expected cases[] = {
        {&View::Profile, true, 0, 2, 0, {1000, 1000, 123.4f, 123.4f}, "Crosshair"},
        {&View::RefProfile, false, 0, 5, 2, {1000, 1000, 123.4f, 123.4f}, "no name"},
        {&View::FitProfile, false, 1, 1, 1, {0, 0, 123.4f, 123.4f}, "no name"},
    };
    for (const auto& c : cases) {
        const ProfileSpec& p = *c.Record;
        EXPECT_EQ(FromBool16(p.On), c.On) << c.Name;
        EXPECT_EQ(p.Type, c.Type);
        EXPECT_FALSE(FromBool16(p.AutoScale));
        // The counts follow the image size passed in SetUp and are the same for all three records.
        EXPECT_EQ(p.CountX, 1280);
        EXPECT_EQ(p.CountY, 1024);
        EXPECT_EQ(p.Color, c.Color);
        EXPECT_EQ(p.LineStyle, c.LineStyle);
        EXPECT_EQ(p.ValuesX, nullptr);
        EXPECT_EQ(p.ValuesY, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Reserved1[i], c.Reserved[i]);
        EXPECT_EQ(Name(p.Name), c.Name);
    }
}

TEST_F(ViewRecordsTest, ShapeTableAndApertures) {
    struct Shape {
        const char* Name;
        bool Equal;
        float Width, Height;
    };
    // In the order of the table's indices, 0 to 3. Circle and square have equal sides, and their
    // widths and heights agree with that.
    const Shape shapes[] = {{"Circle", true, 2000, 2000},
                            {"Ellipse", false, 2000, 1000},
                            {"Square", true, 2000, 2000},
                            {"Rectangle", false, 1000, 3000}};
    for (int i = 0; i < 4; ++i) {
        const ApertureShape& s = View::ApertureShapes[i];
        EXPECT_EQ(Name(s.Name), shapes[i].Name);
        EXPECT_EQ(FromBool16(s.EqualSides), shapes[i].Equal);
        EXPECT_EQ(s.Width, shapes[i].Width);
        EXPECT_EQ(s.Height, shapes[i].Height);
        EXPECT_EQ(s.UnitId, 1);
        EXPECT_EQ(s.LineStyle, 0);
        EXPECT_EQ(s.MinWidth + s.MinHeight + s.MaxWidth + s.MaxHeight, 0.0f);
    }
    EXPECT_EQ(View::ApertureShapes[2].FixedWidth, 345.0f) << "fixed sizes are not set";

    const ApertureSpec& a = View::Aperture;
    EXPECT_TRUE(FromBool16(a.On));
    EXPECT_FALSE(FromBool16(a.Selected));
    EXPECT_EQ(a.PosTrack, 1283);
    EXPECT_EQ(a.Color, 6);
    // Shape 3 is the table's Rectangle, so the block below must hold that entry's 1000 by 3000.
    EXPECT_EQ(a.Shape, 3);
    EXPECT_EQ(a.X, 1200.0f);
    EXPECT_EQ(a.Angle, 20.0f);
    EXPECT_EQ(Name(a.ShapeBlock.Name), "Rectangle");
    EXPECT_EQ(a.ShapeBlock.Width, 1000.0f);
    EXPECT_EQ(a.ShapeBlock.Height, 3000.0f);
    // SetUp planted 2 while the table entry holds 0, so a plain copy of the entry would fail here.
    EXPECT_EQ(a.ShapeBlock.LineStyle, 2) << "the record's own line style stays";
    EXPECT_EQ(Name(a.Name), "Crosshair Aperture");

    const ApertureSpec& i = View::Inclusion;
    EXPECT_FALSE(FromBool16(i.On));
    EXPECT_EQ(i.Color, 1);
    EXPECT_EQ(i.Shape, 3);
    EXPECT_EQ(i.X, 119.0f);
    EXPECT_EQ(i.Y, 119.0f);
    EXPECT_EQ(Name(i.ShapeBlock.Name), "Rectangle");
    EXPECT_FALSE(FromBool16(i.ShapeBlock.EqualSides));
    EXPECT_EQ(i.ShapeBlock.UnitId, 106);
    // The inclusion area is also a rectangle, but its size is the whole image, 1280 by 1024, and
    // not the table's 1000 by 3000.
    EXPECT_EQ(i.ShapeBlock.Width, 1280.0f);
    EXPECT_EQ(i.ShapeBlock.Height, 1024.0f);
    EXPECT_EQ(Name(i.Name), "Calculation Inclusion Area");

    const ApertureSpec& t = View::PolarTarget;
    EXPECT_TRUE(FromBool16(t.On));
    EXPECT_EQ(t.Color, 2);
    EXPECT_EQ(t.Shape, 0);
    EXPECT_EQ(Name(t.ShapeBlock.Name), "Circle");
    EXPECT_TRUE(FromBool16(t.ShapeBlock.EqualSides));
    // The target uses entry 0, Circle, and takes its width of 2000 from there.
    EXPECT_EQ(t.ShapeBlock.Width, 2000.0f);
    EXPECT_EQ(Name(t.Name), "Boresight Aperture");
}

TEST_F(ViewRecordsTest, ReferencePoint) {
    const RefPointSpec& r = View::RefPoint;
    EXPECT_FALSE(FromBool16(r.On));
    EXPECT_FALSE(FromBool16(r.Selected));
    // Still the planted value: the defaults set colour, position and width but not the tracking
    // choice.
    EXPECT_EQ(r.PosTrack, 4);
    EXPECT_EQ(r.Color, 1);
    EXPECT_EQ(r.X, 1000.0f);
    EXPECT_EQ(r.FixedWidth, 50.0f);
    EXPECT_EQ(Name(r.Name), "no name");
}

TEST(SelectApertureShape, CopiesTheEntryButKeepsTheLineStyleAndShape) {
    // This test does not use the fixture, so it has to fill the shape table itself before
    // selecting from it.
    PrintScreen::SetDefaultViewSettings(640, 480);
    ApertureSpec r{};
    // Shape and line style are given values unlike those of the ellipse, 1 and 0, so that an
    // overwrite would show.
    r.Shape = 3;
    r.ShapeBlock.LineStyle = 1;
    EXPECT_EQ(View::SelectApertureShape(r, View::ShapeEllipse), 0);
    EXPECT_EQ(Name(r.ShapeBlock.Name), "Ellipse");
    EXPECT_EQ(r.ShapeBlock.Height, 1000.0f);
    EXPECT_EQ(r.ShapeBlock.LineStyle, 1);
    // The caller has to set Shape itself; selecting an entry only fills the block.
    EXPECT_EQ(r.Shape, 3);
    // Index 4 is just past the last entry, 3. The result is 0 here too, so it does not tell the
    // caller that nothing was copied.
    EXPECT_EQ(View::SelectApertureShape(r, 4), 0);
    EXPECT_EQ(Name(r.ShapeBlock.Name), "Ellipse") << "no such entry: unchanged";
}

}  // namespace
