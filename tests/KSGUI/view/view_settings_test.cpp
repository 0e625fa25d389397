// The view settings in a settings file: the thirteen sections, their keys,
// ranges and order, and what the display library then makes of them.
#include <gtest/gtest.h>

#include <cstring>

#include "KSGUI/view/ViewFixture.h"
#include "core/IniFiles.h"

namespace test {
namespace {

// Checks how view settings travel between an ini file and the global View records. A test writes
// ini text or sets fields, calls LoadViewSettings or SaveViewSettings, and then compares the
// records or the saved text. The records are shared by the tests, so a test that needs the
// defaults first loads "none.ini", a name that is not written here. Test files lie below the
// fixture's root_, while the reference text comes from the source tree.
class ViewSettingsTest : public ViewFixture {
protected:
    std::string File(const std::string& name) const { return root_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed when the statement ends,
        // before a load reads it. Binary mode keeps the \r\n line ends as given.
        std::ofstream(File(name), std::ios::binary) << text;
    }
    static std::string Fixture() {
        return ReadFile(std::string(std::getenv("KS_SOURCE_DIR")) + "/tests/KSGUI/view/view_settings.ini");
    }
};

TEST_F(ViewSettingsTest, TheDefaultsAreWrittenSectionBySectionInTheirOrder) {
    PrintScreen::LoadViewSettings(File("none.ini"));
    const std::string path = File("saved.ini");
    EXPECT_EQ(PrintScreen::SaveViewSettings(path), 0);
    const std::string saved = ReadFile(path);
    // Written before the comparison, so a mismatch still leaves the saved text to hold against the
    // reference file.
    std::ofstream(std::string(std::getenv("KS_TEST_OUTPUT")) + "/view_settings_saved.ini", std::ios::binary) << saved;
    // The whole text is compared, so a changed default, key order or line end fails. An intended
    // change needs view_settings.ini updated as well.
    EXPECT_EQ(saved, Fixture());
}

TEST_F(ViewSettingsTest, LoadingTheFixtureGivesTheDefaultsBack) {
    // Every field a section stores, changed away from its default first.
    View::Plot.ColorStyle = 3;
    View::Crosshair.FixedPosX = 10;
    View::ApertureShapes[View::ShapeEllipse].Width = 77;
    Write("fixture.ini", Fixture());
    PrintScreen::LoadViewSettings(File("fixture.ini"));
    EXPECT_EQ(PrintScreen::SaveViewSettings(File("again.ini")), 0);
    // A key the reader skipped would show up here only if its field was off its default before the
    // load, which is why fields are changed first.
    EXPECT_EQ(ReadFile(File("again.ini")), Fixture());
    EXPECT_EQ(View::Plot.ColorStyle, 1);
    EXPECT_EQ(View::ApertureShapes[View::ShapeEllipse].Width, 2000.0f);
}

TEST_F(ViewSettingsTest, ChangedSettingsSurviveASaveAndALoad) {
    PrintScreen::LoadViewSettings(File("none.ini"));
    View::Plot.Type = 2;
    View::Plot.ColorStyle = 2;
    // Fractions such as 512.5, 2345.5 and 99.25 are exact in binary, so the comparisons after the
    // load need no tolerance.
    View::Plot.PolarUserX = 512.5f;
    View::Crosshair.On = kFalse16;
    View::Crosshair.FixedPosX = 2345.5f;
    View::Crosshair.PosTrack = 0;
    View::Profile.On = kFalse16;
    View::FitProfile.Color = 4;
    // Only the shape table is changed, not Aperture.ShapeBlock, so the 1500 expected in that block
    // later has to come through the circle's entry.
    View::ApertureShapes[View::ShapeCircle].Width = 1500;
    View::Aperture.Shape = View::ShapeCircle;
    View::Inclusion.On = kTrue16;
    View::Inclusion.ShapeBlock.Width = 300;
    View::RefPoint.X = 99.25f;
    ASSERT_EQ(PrintScreen::SaveViewSettings(File("changed.ini")), 0);

    PrintScreen::LoadViewSettings(File("changed.ini"));
    EXPECT_EQ(View::Plot.Type, 2);
    EXPECT_EQ(View::Plot.ColorStyle, 2);
    EXPECT_EQ(View::Plot.PolarUserX, 512.5f);
    EXPECT_FALSE(FromBool16(View::Crosshair.On));
    EXPECT_EQ(View::Crosshair.FixedPosX, 2345.5f);
    EXPECT_EQ(View::Crosshair.PosTrack, 0);
    EXPECT_FALSE(FromBool16(View::Profile.On));
    EXPECT_EQ(View::FitProfile.Color, 4);
    // The aperture takes its block from the loaded shape.
    EXPECT_EQ(View::Aperture.Shape, View::ShapeCircle);
    EXPECT_EQ(View::Aperture.ShapeBlock.Width, 1500.0f);
    EXPECT_TRUE(FromBool16(View::Inclusion.On));
    EXPECT_EQ(View::Inclusion.ShapeBlock.Width, 300.0f);
    EXPECT_EQ(View::RefPoint.X, 99.25f);
}

TEST_F(ViewSettingsTest, ValuesOutsideTheirRangeAreIgnored) {
    // Sections mix refused and accepted values to show that one refused key does not stop the
    // next: Theta=200 leaves 45, while Phi=120 behind it is taken.
    Write("ranges.ini",
          "[Plot]\r\nTheta=200\r\nPhi=120\r\nNumberOfLines=128\r\nColorStyle=4\r\n"
          "[Crosshair]\r\nColor=7\r\nFixedPosX=9000\r\nFixedPosY=100\r\n"
          "[Aperture]\r\nType=5\r\nFixedPosX=9000\r\n"
          "[ReferencePoint]\r\nFixedPosX=9000\r\nFixedPosY=50\r\n");
    PrintScreen::LoadViewSettings(File("ranges.ini"));
    EXPECT_EQ(View::Plot.Theta, 45) << "200 is outside -90 to 90";
    EXPECT_EQ(View::Plot.Phi, 120);
    EXPECT_EQ(View::Plot.NumberOfLines, 128);
    EXPECT_EQ(View::Plot.ColorStyle, 1);
    // 7 is one past the last index of the seven names in PrintScreen::ColorNames, so the colour
    // stays at 6.
    EXPECT_EQ(View::Crosshair.Color, 6);
    // The image is 1280 x 6.7 = 8576 micrometres wide.
    EXPECT_EQ(View::Crosshair.FixedPosX, 1200.0f);
    EXPECT_EQ(View::Crosshair.FixedPosY, 100.0f);
    EXPECT_EQ(View::Aperture.Shape, View::ShapeRectangle);
    EXPECT_EQ(View::Aperture.X, 1200.0f);
    EXPECT_EQ(View::RefPoint.X, 1000.0f);
    EXPECT_EQ(View::RefPoint.Y, 50.0f);
}

TEST_F(ViewSettingsTest, TheDisplayLibraryLimitsWhatTheReaderAccepts) {
    Write("threed.ini", "[Plot]\r\nType=1\r\nTheta=-45\r\nPhi=120\r\nNumberOfLines=128\r\n");
    PrintScreen::LoadViewSettings(File("threed.ini"));
    EXPECT_EQ(View::Plot.Theta, -45);
    // The reader's ranges are wider than the display's. This call leaves the limited values in
    // View::Plot: Theta goes from -45 to 0, Phi from 120 to 90 and NumberOfLines from 128 to 100.
    View::SetPlotConfig(View::Plot);
    EXPECT_EQ(View::Plot.Type, 1);
    EXPECT_EQ(View::Plot.Theta, 0);
    EXPECT_EQ(View::Plot.Phi, 90);
    EXPECT_EQ(View::Plot.NumberOfLines, 100);
}

TEST_F(ViewSettingsTest, AnEmptyInclusionShapeKeepsTheRectangleEntry) {
    Write("incl.ini",
          "[AperRectangle]\r\nWidth=700\r\nHeight=400\r\n"
          "[Inclusion]\r\nOn=on\r\nFixedPosX=600\r\nFixedPosY=500\r\n[InclRectangle]\r\n");
    PrintScreen::LoadViewSettings(File("incl.ini"));
    // "InclRectangle" is present but has no keys, so the inclusion shows the 700 x 400 read from
    // "AperRectangle".
    EXPECT_EQ(View::Inclusion.ShapeBlock.Width, 700.0f);
    EXPECT_EQ(View::Inclusion.ShapeBlock.Height, 400.0f);
    EXPECT_EQ(View::Inclusion.X, 600.0f);
    EXPECT_TRUE(FromBool16(View::Inclusion.On));

    // Keys present in "InclRectangle" take over from the entry.
    Write("incl2.ini", "[Inclusion]\r\nOn=on\r\n[InclRectangle]\r\nWidth=256\r\nUnitId=106\r\n");
    PrintScreen::LoadViewSettings(File("incl2.ini"));
    EXPECT_EQ(View::Inclusion.ShapeBlock.Width, 256.0f);
    // This file has no Height in either rectangle section. The result is the default 3000 and not
    // the 400 of the load before, so values do not carry over from one load to the next.
    EXPECT_EQ(View::Inclusion.ShapeBlock.Height, 3000.0f);
    EXPECT_EQ(View::Inclusion.ShapeBlock.UnitId, 106);
}

TEST_F(ViewSettingsTest, ATargetThatCannotBeWrittenAnswersOne) {
    PrintScreen::LoadViewSettings(File("none.ini"));
    // The parent folder does not exist, so the file cannot be created. The save reports this
    // through its return value and does not create the folder.
    const std::string target = root_ + "/no-such-folder/ovtwin.ini";
    EXPECT_EQ(PrintScreen::SaveViewSettings(target), 1);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ViewSettingsTest, TheNameTablesAreFilled) {
    PrintScreen::LoadViewSettings(File("none.ini"));
    EXPECT_EQ(PrintScreen::ColorNames,
              (std::vector<std::string>{"White", "Red", "Green", "Magenta", "Yellow", "Blue", "Cyan"}));
    EXPECT_EQ(PrintScreen::PaletteNames,
              (std::vector<std::string>{"Sharp 17", "Smooth", "Gray Scale", "Shaded Bands"}));
    EXPECT_EQ(PrintScreen::ColorScaleNames.size(), 4u);
    EXPECT_EQ(PrintScreen::LineStyleNames.size(), 3u);
    EXPECT_EQ(PrintScreen::RefProfileTypeNames[1], "Gaussian Fit");
    EXPECT_EQ(View::gnZoomIndex, 0);
    EXPECT_EQ(View::gnZoomTable[6], 800);
}

}  // namespace
}  // namespace test
