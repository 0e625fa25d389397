// The beam data commands over a fake link, against the real calculations
// library's texts: a small image whose pixel at (x, y) is 100 y + x, the
// crosshair placed in micrometres.
#include <string>
#include <vector>

#include "RemoteFixture.h"
#include "capture/Image.h"
#include "core/Units.h"
#include "view/View.h"
#include "core/ViewRecords.h"

namespace remotetest {
namespace {

// Each test starts with an 8 by 5 image and a connected TCP link. The commands read the program's
// global image and crosshair, so the fixture puts its own values there and restores the old ones
// afterwards.
class BeamDataTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        saved = Image::CurrentImage;
        savedCrosshair = View::Crosshair;
        Make(8, 5);
        ConnectTcp(true);
    }
    void TearDown() override {
        // The global record points into this fixture's pixels, so it must be put back before the
        // fixture is destroyed.
        Image::CurrentImage = saved;
        View::Crosshair = savedCrosshair;
        RemoteFixture::TearDown();
    }
    // Assigning to the vector can move its storage, so the record's pointer is set again on each
    // call. With the default base, pixel (3, 2) holds 203.
    void Make(int16_t width, int16_t height, uint16_t base = 0) {
        pixels.assign(size_t(width) * size_t(height), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = uint16_t(base + 100 * y + x);
        ImageRecord& image = Image::CurrentImage;
        image = ImageRecord{};
        image.Width = image.Stride = width;
        image.Height = height;
        image.PixelWidth = 10.0f;
        image.PixelHeight = 20.0f;
        image.Pixels = pixels.data();
    }
    // The crosshair at pixel (x, y) less half a pixel, so that it rounds there.
    void CrosshairAt(float x, float y) {
        // The 10 and 20 match the pixel sizes set in Make. For x = 3 this gives 25 micrometres, or
        // 2.5 pixels; the half pixel added in the conversion makes exactly 3, well away from a
        // tie.
        View::Crosshair.X = (x - 0.5f) * 10.0f;
        View::Crosshair.Y = (y - 0.5f) * 20.0f;
    }
    std::string Send(const std::string& line) { return TcpExchange(line + "\n"); }
    // Builds the expected reply from the test's own pixels. The separator is a parameter because
    // BDIR answers with a bare comma and the crosshair profiles with a comma and a space.
    std::string Row(int y, const char* comma) {
        std::string t;
        for (int x = 0; x < Image::CurrentImage.Width; ++x)
            t += (x ? comma : "") + std::to_string(pixels[size_t(y) * Image::CurrentImage.Width + x]);
        return t;
    }
    // Column(3, ", ") of the default image is "3, 103, 203, 303, 403".
    std::string Column(int x, const char* comma) {
        std::string t;
        for (int y = 0; y < Image::CurrentImage.Height; ++y)
            t += (y ? comma : "") + std::to_string(pixels[size_t(y) * Image::CurrentImage.Width + x]);
        return t;
    }

    ImageRecord saved{};
    CrosshairSpec savedCrosshair{};
    std::vector<uint16_t> pixels;
};

TEST_F(BeamDataTest, ImageRowsByNumber) {
    EXPECT_EQ(Send("BDIR 3?"), Row(3, ",") + "\r\n");
    EXPECT_EQ(Send("BDIR;3?"), Row(3, ",") + "\r\n");
    // The character after the keyword is skipped whatever it is.
    EXPECT_EQ(Send("BDIR32?"), Row(2, ",") + "\r\n");
    EXPECT_EQ(Send("BDIR 0?"), Row(0, ",") + "\r\n");
    EXPECT_EQ(Send("BDIR 4?"), Row(4, ",") + "\r\n");
    // With five rows, 0 to 4 are valid. A row outside them gets 012, while a line lacking its
    // number or its question mark gets 011.
    EXPECT_EQ(Send("BDIR 5?"), "ERROR 012\r\n");
    EXPECT_EQ(Send("BDIR -1?"), "ERROR 012\r\n");
    EXPECT_EQ(Send("BDIR 2"), "ERROR 011\r\n");
    EXPECT_EQ(Send("BDIR?"), "ERROR 011\r\n");
}

TEST_F(BeamDataTest, ProfilesThroughTheCrosshair) {
    CrosshairAt(3, 2);
    // The horizontal profile is the row at the crosshair's y, the vertical one the column at its
    // x.
    EXPECT_EQ(Send("BDIPH?"), Row(2, ", ") + "\r\n");
    EXPECT_EQ(Send("BDIPV?"), Column(3, ", ") + "\r\n");
    CrosshairAt(0, 0);
    EXPECT_EQ(Send("BDIPH?"), Row(0, ", ") + "\r\n");
    EXPECT_EQ(Send("BDIPV?"), Column(0, ", ") + "\r\n");
    // On the far edge the crosshair rounds one past the last pixel: the
    // profiles stay on the last row and column.
    View::Crosshair.X = 8 * 10.0f;
    View::Crosshair.Y = 5 * 20.0f;
    EXPECT_EQ(Send("BDIPH?"), Row(4, ", ") + "\r\n");
    EXPECT_EQ(Send("BDIPV?"), Column(7, ", ") + "\r\n");
    // A half rounds to the even pixel: 1.5 to 2, 2.5 to 2.
    View::Crosshair.X = 1.0f * 10.0f;
    EXPECT_EQ(Send("BDIPV?"), Column(2, ", ") + "\r\n");
    View::Crosshair.X = 2.0f * 10.0f;
    EXPECT_EQ(Send("BDIPV?"), Column(2, ", ") + "\r\n");
}

TEST_F(BeamDataTest, AWideRowOfFiveDigitValuesIsSentWhole) {
    // Row 1 runs from 20100 to 21379: 1280 values of five digits and 1279 two-character separators
    // make 8958 characters, 8960 with the line end.
    Make(1280, 3, 20000);
    CrosshairAt(0, 1);
    const std::string reply = Send("BDIPH?");
    ASSERT_EQ(reply, Row(1, ", ") + "\r\n");
    EXPECT_GT(reply.size(), 7680u);
    EXPECT_EQ(Send("BDIR 1?"), Row(1, ",") + "\r\n");
}

TEST_F(BeamDataTest, ReferenceAndFitProfiles) {
    CrosshairAt(1, 1);
    // The fixture does not save the profile settings, so this test keeps copies and restores them
    // at its end.
    ProfileSpec ref = View::RefProfile, fit = View::FitProfile;
    ProfileSpec on = ref;
    on.On = -1;
    View::SetRefProfileConfig(on);
    EXPECT_EQ(Send("BDRPV?"), Send("BDIPV?"));
    EXPECT_EQ(Send("BDRPH?"), Row(1, ", ") + "\r\n");
    on.On = 0;
    View::SetRefProfileConfig(on);
    EXPECT_EQ(Send("BDRPH?"), "ERROR 016\r\n");

    ProfileSpec f = fit;
    f.On = 0;
    View::SetFitProfileConfig(f);
    EXPECT_EQ(Send("BDGFH?"), "ERROR 016\r\n");
    f.On = -1;
    // Switched on but without values is a different error, 015, from switched off, 016.
    f.ValuesX = f.ValuesY = nullptr;
    View::SetFitProfileConfig(f);
    EXPECT_EQ(Send("BDGFV?"), "ERROR 015\r\n");
    // Different lengths and values show up any swap of the two axes. The arrays are local, so the
    // old settings go back before they leave scope.
    uint16_t xs[] = {1, 22, 333}, ys[] = {4, 55};
    f.ValuesX = xs;
    f.ValuesY = ys;
    f.CountX = 3;
    f.CountY = 2;
    View::SetFitProfileConfig(f);
    // Fit profiles keep the bare comma.
    EXPECT_EQ(Send("BDGFH?"), "1,22,333\r\n");
    EXPECT_EQ(Send("BDGFV?"), "4,55\r\n");
    View::SetRefProfileConfig(ref);
    View::SetFitProfileConfig(fit);
}

TEST_F(BeamDataTest, CrosshairLocationInPixels) {
    UnitRecord unit{};
    Units::GetGlobalUnit(Units::Position, unit);
    UnitRecord before = unit;
    // These factors turn micrometres into pixels of the test image: 30 / 10 = 3 and 40 / 20 = 2.
    unit.FactorX = 1.0f / 10.0f;
    unit.FactorY = 1.0f / 20.0f;
    unit.Decimals = 0;
    Units::SetGlobalUnit(Units::Position, unit);
    View::Crosshair.X = 30.0f;
    View::Crosshair.Y = 40.0f;
    EXPECT_EQ(Send("BDCL?"), "3: 2\r\n");
    // Pixel 123 lies far outside the 8-pixel image: the location is not held to the edge as the
    // profiles are.
    View::Crosshair.X = 1230.0f;
    EXPECT_EQ(Send("BDCL?"), "123: 2\r\n");
    Units::SetGlobalUnit(Units::Position, before);
}

TEST_F(BeamDataTest, DiagnosticPatternInPlaceOfTheProfile) {
    CrosshairAt(3, 2);
    const std::string pattern = Send("DIAG;ON;");
    ASSERT_EQ(pattern, "ON\r\n");
    const std::string diag = Send("BDIPH?");
    EXPECT_EQ(diag.substr(0, 12), "012345678901");
    EXPECT_EQ(diag.size(), 2398u + 2);
    // The pattern stays on between queries until it is switched off; the last query checks that
    // the real row is back.
    EXPECT_EQ(Send("DIAG;OFF;"), "OFF\r\n");
    EXPECT_EQ(Send("BDIPH?"), Row(2, ", ") + "\r\n");
}

}  // namespace
}  // namespace remotetest
