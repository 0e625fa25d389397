// The view object commands: validators, Set operations with their toolbar
// marks and recalculations, the inclusion rectangle, live video.
#include <gtest/gtest.h>

#include <cstring>

#include "KSGUI/view/ViewFixture.h"
#include "capture/Capture.h"
#include "mainwin/ToolBar.h"

namespace test {
namespace {

// Calls the validators and Set operations of View directly, without the toolbar or mouse in
// between. A test copies a global record, alters the copy and passes it on: a validator corrects
// the copy in place and answers, while a Set operation stores it and updates the toolbar marks
// and, for the inclusion, the rectangle in the current image. Crosshair, aperture and reference
// positions are in micrometres, the inclusion in pixels, so limits differ in scale between them.
class ViewCommandsTest : public ViewFixture {};

// The expected edges 1279 and 1023 further down depend on this size.
TEST_F(ViewCommandsTest, TheDemoImageIsTheFullFrame) {
    EXPECT_EQ(Image::CurrentImage.Width, 1280);
    EXPECT_EQ(Image::CurrentImage.Height, 1024);
}

TEST_F(ViewCommandsTest, PlotTypeIsLimitedAndTheAnswerIsAlwaysTrue) {
    const struct {
        int16_t In, Out;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {7, 2}};
    for (const auto& c : cases) {
        PlotSpec p = View::Plot;
        p.Type = c.In;
        // A corrected type still answers true, so a caller cannot learn from the answer that 7
        // became 2; the crosshair validator answers false in such a case.
        EXPECT_TRUE(View::ValidatePlotConfig(p)) << c.In;
        EXPECT_EQ(p.Type, c.Out) << c.In;
    }
}

TEST_F(ViewCommandsTest, CrosshairLimitsEveryFieldAndAnswersWhetherNoneChanged) {
    CrosshairSpec inside = View::Crosshair;
    // Kept for a bytewise comparison, which shows that a valid record passes through unaltered in
    // all its fields.
    const CrosshairSpec before = inside;
    EXPECT_TRUE(View::ValidateCrosshairConfig(inside));
    EXPECT_EQ(std::memcmp(&inside, &before, sizeof inside), 0);

    CrosshairSpec colour = View::Crosshair;
    colour.Color = 7;
    EXPECT_FALSE(View::ValidateCrosshairConfig(colour));
    EXPECT_EQ(colour.Color, 6);

    // Every limit applies even after an earlier one failed.
    CrosshairSpec all = View::Crosshair;
    // Four fields are out of range at once, so a validator that stopped at the first would leave
    // the later ones uncorrected. Low values rise to the lower limit, -5 to 0, and high ones drop
    // to the upper, 60 degrees to 45.
    all.X = -5;
    all.FixedPosY = 1e7f;
    all.Angle = 60;
    all.LineStyle = 3;
    EXPECT_FALSE(View::ValidateCrosshairConfig(all));
    EXPECT_EQ(all.X, 0.0f);
    EXPECT_EQ(all.FixedPosY, Image::CurrentImage.SizeY);
    EXPECT_EQ(all.Angle, 45.0f);
    EXPECT_EQ(all.LineStyle, 2);
}

TEST_F(ViewCommandsTest, ApertureSizes) {
    // A square keeps equal sides.
    ApertureSpec square = View::Aperture;
    // The shape is selected before the sizes are written, so nothing the selection puts into the
    // record can overwrite them.
    View::SelectApertureShape(square, View::ShapeSquare);
    square.ShapeBlock.MinWidth = square.ShapeBlock.MinHeight = 67;
    square.ShapeBlock.MaxWidth = square.ShapeBlock.MaxHeight = 5000;
    square.ShapeBlock.Width = 500;
    square.ShapeBlock.Height = 800;
    square.ShapeBlock.FixedWidth = square.ShapeBlock.FixedHeight = 500;
    // The height follows the width, 800 to 500, yet the answer is true: making the sides equal
    // does not count as a failed limit.
    EXPECT_TRUE(View::ValidateApertureConfig(square));
    EXPECT_EQ(square.ShapeBlock.Width, 500.0f);
    EXPECT_EQ(square.ShapeBlock.Height, 500.0f);

    // Limits of 0 become ten pixels up to the image.
    ApertureSpec small = View::Aperture;
    // The minimum has to be settled before the width is checked: against 0 a width of 20 would
    // pass, against 10 * 6.7 = 67 it is raised and the answer is false.
    small.ShapeBlock.MinWidth = 0;
    small.ShapeBlock.Width = 20;
    small.ShapeBlock.FixedWidth = 100;
    small.ShapeBlock.FixedHeight = small.ShapeBlock.Height = 100;
    EXPECT_FALSE(View::ValidateApertureConfig(small));
    EXPECT_EQ(small.ShapeBlock.MinWidth, 67.0f);
    EXPECT_EQ(small.ShapeBlock.Width, 67.0f);
    EXPECT_EQ(small.ShapeBlock.MaxWidth, Image::CurrentImage.SizeX);
    EXPECT_EQ(small.ShapeBlock.MaxHeight, Image::CurrentImage.SizeY);
}

TEST_F(ViewCommandsTest, SetApertureRemembersTheSizeOfItsShape) {
    ApertureSpec a = View::Aperture;
    a.Shape = View::ShapeEllipse;
    View::SelectApertureShape(a, View::ShapeEllipse);
    a.ShapeBlock.Width = 3000;
    a.ShapeBlock.Height = 1500;
    a.On = kFalse16;
    // Switched off, the aperture still stores its size in the table entry of its shape.
    View::SetApertureConfig(a);
    EXPECT_EQ(View::ApertureShapes[View::ShapeEllipse].Width, 3000.0f);
    EXPECT_EQ(View::ApertureShapes[View::ShapeEllipse].Height, 1500.0f);
    EXPECT_FALSE(Pressed("Aper"));

    // A shape outside the table has no entry to write to.
    ApertureShape table[View::kApertureShapeCount];
    std::copy(std::begin(View::ApertureShapes), std::end(View::ApertureShapes), table);
    // The table is copied beforehand because a write at index 9 would land outside it; comparing
    // afterwards shows the entries kept their values.
    a.Shape = 9;
    a.On = kTrue16;
    a.ShapeBlock.Width = 1234;
    // The rest of the record still takes effect: the button is pressed and the width is stored.
    View::SetApertureConfig(a);
    EXPECT_EQ(std::memcmp(table, View::ApertureShapes, sizeof table), 0);
    EXPECT_TRUE(Pressed("Aper"));
    ApertureSpec out{};
    View::GetApertureConfig(out);
    EXPECT_EQ(out.ShapeBlock.Width, 1234.0f) << "no table entry refreshes the block";
}

TEST_F(ViewCommandsTest, InclusionRectangle) {
    // Edges are inclusive and run from centre - size / 2 + 1 to centre + size / 2, cut to the
    // image. 640 with width 100 gives 591 to 690, exactly 100 columns; 119 with width 736 gives
    // -248, cut to 0, to 487. Switched off, the whole image is the region.
    const struct {
        bool On;
        float X, Y, W, H;
        int16_t X0, Y0, X1, Y1;
    } cases[] = {
        {true, 119, 119, 736, 484, 0, 0, 487, 361},
        {false, 119, 119, 736, 484, 0, 0, 1279, 1023},
        {true, 640, 512, 100, 50, 591, 488, 690, 537},
        {true, 1270, 1020, 100, 100, 1221, 971, 1279, 1023},
    };
    for (const auto& c : cases) {
        ApertureSpec inc = View::Inclusion;
        inc.On = ToBool16(c.On);
        inc.X = c.X;
        inc.Y = c.Y;
        inc.ShapeBlock.Width = c.W;
        inc.ShapeBlock.Height = c.H;
        View::SetInclusionConfig(inc);
        const ImageRecord& im = Image::CurrentImage;
        EXPECT_EQ(im.InclusionX0, c.X0) << c.X;
        EXPECT_EQ(im.InclusionY0, c.Y0) << c.X;
        EXPECT_EQ(im.InclusionX1, c.X1) << c.X;
        EXPECT_EQ(im.InclusionY1, c.Y1) << c.X;
        EXPECT_EQ(Pressed("Incl"), c.On);
    }
    // The trace carries the rectangle after cutting, here from the last case.
    EXPECT_TRUE(Traced("gnVM_INCL_CONFIG: Set Inclusion Area, 1221, 971, 1279, 1023"));
}

TEST_F(ViewCommandsTest, AnInclusionCentreBeyondTheImageStillLeavesPixelsToMeasure) {
    // A centre stored in micrometres, far beyond the 1280 pixels.
    ApertureSpec inc = View::Inclusion;
    inc.On = kTrue16;
    inc.X = 6000;
    inc.Y = 300;
    inc.ShapeBlock.Width = 200;
    inc.ShapeBlock.Height = 100;
    View::SetInclusionConfig(inc);
    const ImageRecord& im = Image::CurrentImage;
    // Uncut, the columns would be 5901 to 6100, with none in the image. The region moves back
    // whole instead, its 200 columns ending at 1279; a centre inside the image, such as 1270, has
    // its region cut short.
    EXPECT_EQ(im.InclusionX0, 1080);
    EXPECT_EQ(im.InclusionX1, 1279);
    EXPECT_EQ(im.InclusionY0, 251);
    EXPECT_EQ(im.InclusionY1, 350);
    EXPECT_EQ(View::Inclusion.X, 6000.0f) << "the record stays as it was given";
}

TEST_F(ViewCommandsTest, InclusionValidation) {
    ApertureSpec narrow = View::Inclusion;
    narrow.X = narrow.Y = 500;
    narrow.ShapeBlock.Width = 5;
    narrow.ShapeBlock.Height = 100;
    // The smallest side is ten pixels, so 5 is raised to 10 and the answer is false.
    EXPECT_FALSE(View::ValidateInclusionConfig(narrow));
    EXPECT_EQ(narrow.ShapeBlock.Width, 10.0f);

    ApertureSpec edge = View::Inclusion;
    edge.X = 0.5f;
    edge.Y = 500;
    edge.ShapeBlock.Width = 10;
    edge.ShapeBlock.Height = 100;
    EXPECT_FALSE(View::ValidateInclusionConfig(edge));
    // With width 10 the first column is X - 5 + 1, so 4 is the smallest centre that keeps the
    // region at column 0 or above.
    EXPECT_EQ(edge.X, 4.0f);

    ApertureSpec fine = View::Inclusion;
    fine.X = 600;
    fine.Y = 500;
    fine.ShapeBlock.Width = 100;
    fine.ShapeBlock.Height = 100;
    EXPECT_TRUE(View::ValidateInclusionConfig(fine));
}

TEST_F(ViewCommandsTest, SetOperationsMarkTheirToolbarButtons) {
    CrosshairSpec x = View::Crosshair;
    // Off comes first, then on, so the button is seen to follow in both directions.
    x.On = kFalse16;
    View::SetCrosshairConfig(x);
    EXPECT_FALSE(Pressed("Cross"));
    x.On = kTrue16;
    View::SetCrosshairConfig(x);
    EXPECT_TRUE(Pressed("Cross"));

    ProfileSpec p = View::Profile;
    p.On = kTrue16;
    p.AutoScale = kTrue16;
    // One record drives two buttons: On marks "Prof" and AutoScale marks "Scale".
    View::SetProfileConfig(p);
    EXPECT_TRUE(Pressed("Prof"));
    EXPECT_TRUE(Pressed("Scale"));

    ProfileSpec fit = View::FitProfile;
    fit.On = kTrue16;
    View::SetFitProfileConfig(fit);
    EXPECT_TRUE(Pressed("Fit Prof"));
}

TEST_F(ViewCommandsTest, ThePlotTypePressesItsButtonAndEnablesTheAnalysisButtons) {
    PlotSpec p = View::Plot;
    p.Type = 1;
    // Setting the type also applies the rule for the analysis buttons, so a caller does not have
    // to enable them separately.
    View::SetPlotConfig(p);
    EXPECT_TRUE(Pressed("3D"));
    EXPECT_FALSE(Pressed("Cont"));
    EXPECT_FALSE(Enabled("Cross"));
    EXPECT_TRUE(Enabled("Calcs"));
    EXPECT_EQ(View::Plot.Type, 1);

    p.Type = 2;
    View::SetPlotConfig(p);
    EXPECT_TRUE(Pressed("Polar"));
    EXPECT_FALSE(Pressed("3D"));
    EXPECT_TRUE(Enabled("Ref Pos"));
    EXPECT_FALSE(Enabled("Peak"));

    p.On = kFalse16;
    View::SetPlotConfig(p);
    // With the plot off no type button stays pressed, although the record still holds type 2.
    for (const char* key : {"Cont", "3D", "Polar"}) EXPECT_FALSE(Pressed(key)) << key;
}

TEST_F(ViewCommandsTest, ARefusedPlotChangesNothing) {
    PlotSpec good = View::Plot;
    good.Type = 0;
    // A valid plot goes in first, so that "Cont" is pressed and there is a known record to fall
    // back to.
    View::SetPlotConfig(good);
    const PlotSpec before = View::Plot;
    Capture::gnCaptureState = Capture::Run;
    Ui.Expect("");  // the display library's text for a bad plot type
    PlotSpec bad = View::Plot;
    bad.Type = 5;
    bad.ColorStyle = 3;
    // Type 5 is refused here, not limited to 2 as the validator would do; 0 is the answer for a
    // refusal. The valid ColorStyle in the same record is dropped with it.
    EXPECT_EQ(View::SetPlotConfig(bad), 0);
    ASSERT_FALSE(Ui.Boxes.empty());
    EXPECT_EQ(Ui.Boxes.back().Title, "Plot Viewer Error");
    EXPECT_EQ(std::memcmp(&before, &View::Plot, sizeof before), 0);
    EXPECT_TRUE(Pressed("Cont"));
    // The capture is the one thing that does change: a refused plot takes it from Run to Stop.
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
}

TEST_F(ViewCommandsTest, TheReferencePositionRecalculates) {
    RefPointSpec r = View::RefPoint;
    r.On = kTrue16;
    r.PosTrack = 3;  // centroid mean
    // Fills in the position of the record passed to it; that record takes effect with
    // SetRefPositionConfig below.
    View::SetReferenceAt(r);
    // No samples were accumulated: the sums themselves, 0.
    EXPECT_EQ(r.X, 0.0f);
    EXPECT_EQ(r.Y, 0.0f);
    Services.StatsOn = true;
    // The counters are read after SetReferenceAt, so the differences belong to the Set operation
    // alone.
    const int applied = Services.CataloguesApplied, built = Services.RowsBuilt, shown = Services.Shown;
    View::SetRefPositionConfig(r);
    EXPECT_TRUE(Pressed("Ref Pos"));
    EXPECT_EQ(Services.CataloguesApplied, applied + 1);
    EXPECT_EQ(Services.RowsBuilt, built + 1);
    EXPECT_EQ(Services.Shown, shown) << "no sample to show";
    EXPECT_EQ(Services.StatisticsShown, 1);

    RefPointSpec outside = r;
    outside.X = -3;
    outside.Y = 5;
    EXPECT_FALSE(View::ValidateRefPositionConfig(outside));
    // A negative position is raised to 0 and answers false, as with the crosshair.
    EXPECT_EQ(outside.X, 0.0f);
}

TEST_F(ViewCommandsTest, LiveVideoTogglesBackToTheStateBefore) {
    // Starting from Run shows that the earlier state is remembered; a toggle that fell back to
    // Stop would fail here.
    Capture::SetCaptureState(Capture::Run);
    View::ToggleLiveVideo();
    EXPECT_EQ(Capture::gnCaptureState, Capture::Live);
    // All nine analysis buttons are off in Live.
    for (const char* key : {"Cross", "Aper", "Prof", "Ref Pos", "Peak", "Cent", "Calcs", "Stats", "Polar"})
        EXPECT_FALSE(Enabled(key)) << key;
    View::ToggleLiveVideo();
    EXPECT_EQ(Capture::gnCaptureState, Capture::Run);

    // The reset forgets the remembered state, and entering Live through SetCaptureState does not
    // record one, so the toggle has nothing to return to and ends in Stop.
    View::ResetViewCommands();
    Capture::SetCaptureState(Capture::Live);
    View::ToggleLiveVideo();
    EXPECT_EQ(Capture::gnCaptureState, Capture::Stop);
}

}  // namespace
}  // namespace test
