// The 2D view: look-up tables, fitting, zoom and pan, the row renderer, the
// colour bar and the view text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ksview32/View2D.h"
#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

intptr_t P(void* p) { return reinterpret_cast<intptr_t>(p); }

// A frame whose pixel (x, y) is (x * 97 + y * 131) mod 65536: every column
// and row differs, so a wrong index shows.
sim::Frame Pattern(int width, int height) {
    // The sum wraps in the cast to 16 bits: pixel (639, 479) is 61983 + 62749 = 124732, stored as
    // 59196.
    sim::Frame f;
    f.Width = width;
    f.Height = height;
    f.Pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) f.Pixels[size_t(y) * width + x] = uint16_t(x * 97 + y * 131);
    return f;
}

class View2DTest : public ::testing::Test {
protected:
    // Opening is left to the tests, because many of them need a window size of their own.
    void SetUp() override { viewtest::UseSettings(1280); }

    // The default window of 818 x 602 leaves 800 x 600 for the view, which a 640 x 480 image fills
    // exactly at 1.25 view pixels per image pixel. Many numbers in the tests rest on this size.
    void OpenWith(const sim::Frame& frame, int rectWidth = 818, int rectHeight = 602) {
        ASSERT_EQ(h.Open(rectWidth, rectHeight), kViewOk);
        h.ApplyDefaults();
        ASSERT_EQ(h.LoadFrame(frame), kViewOk);
        ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
    }

    // Every view pixel against the zoom window: view column d shows image
    // column pan x + trunc(zoom width / view width x d), rows alike.
    void ExpectViewShows(const sim::Frame& f, const ZoomSpec& z) {
        const int vw = h.ViewWidth(), vh = h.ViewHeight();
        const auto& lut = ksview::State().ImageLut;
        // Mismatches are summed and checked once, since a wrong mapping could otherwise report up
        // to 480000 failures for one view.
        int wrong = 0;
        for (int i = 0; i < vh; ++i)
            for (int j = 0; j < vw; ++j) {
                // The float arithmetic and the truncation are part of the expected result;
                // rounding or another order of operations can pick a neighbouring pixel. With 320
                // image columns over 800 view columns the step is 0.4, so view column 799 shows
                // pan + trunc(319.6) = pan + 319.
                const int r = z.PanY + int(float(z.ViewHeight) / float(vh) * float(i));
                const int c = z.PanX + int(float(z.ViewWidth) / float(vw) * float(j));
                wrong += h.ViewIndex(j, i) != uint8_t(lut[f.Pixels[size_t(r) * f.Width + c]]);
            }
        EXPECT_EQ(wrong, 0);
    }

    Harness h;
};

TEST(LookUpTable, PeakScaledAndFixed) {
    ksview::Lut lut{};
    // With 220 colours the ramp runs from index 10 to 10 + 219 = 229. Values above the peak stay
    // at 229.
    ksview::viewBuildLut(lut, 0, 1000, 1, false, 220);
    EXPECT_EQ(lut[0], 10);
    EXPECT_EQ(lut[400], 10 + 88);  // rnd(400 x 0.219)
    EXPECT_EQ(lut[1000], 229);
    EXPECT_EQ(lut[1001], 229);
    EXPECT_EQ(lut[65535], 229);
    // Mode 0 ignores the peak of 1000 passed with it. This reversed table is kept in lut for the
    // comparison with the plain one below.
    ksview::viewBuildLut(lut, 0, 1000, 0, true, 220);
    EXPECT_EQ(lut[0], 229);
    EXPECT_EQ(lut[65535], 10);
    // Over the full range reversal is the table end for end.
    ksview::Lut plain{};
    ksview::viewBuildLut(plain, 0, 0, 0, false, 220);
    for (int v = 0; v < 65536; v += 251) ASSERT_EQ(lut[v], plain[65535 - v]) << v;
    // Scaled to a peak it reverses the ramp below the peak.
    ksview::viewBuildLut(lut, 0, 1000, 1, true, 220);
    EXPECT_EQ(lut[0], 229);
    // Below the peak the value is mirrored first: 1000 - 600 = 400, which gives the same 88 steps
    // as 400 in the plain table. Values above the peak take the lowest colour.
    EXPECT_EQ(lut[600], 10 + 88);
    EXPECT_EQ(lut[1000], 10);
    EXPECT_EQ(lut[50000], 10);
    // Modes 2 and 3 span the full range as mode 0 does.
    for (int mode : {0, 2, 3}) {
        ksview::viewBuildLut(lut, 0, 1000, mode, false, 220);
        EXPECT_EQ(lut[1000], 10 + 3) << mode;  // rnd(1000 x 219 / 65535)
        EXPECT_EQ(lut[65535], 229);
    }
    // The 3D table starts 16 colours higher; a peak of 0 has no steps.
    ksview::viewBuildLut(lut, 16, 0, 1, false, 220);
    EXPECT_EQ(lut[0], 26);
    EXPECT_EQ(lut[1], 229);
    // The raised start does not move the top: the ramp now covers 26 to 229, which is 203 steps
    // instead of 219.
    ksview::viewBuildLut(lut, 16, 65535, 0, false, 220);
    EXPECT_EQ(lut[65535], 229);
}

TEST_F(View2DTest, PeakScaledFrameMapsItsPeakToTheTopColour) {
    sim::Frame f = Pattern(640, 480);
    // Three neighbouring pixels hold the bottom of the scale, the peak itself and one level above
    // it.
    f.Pixels[0] = 0;
    f.Pixels[1] = 1000;
    f.Pixels[2] = 1001;
    OpenWith(f);
    PlotSpec plot{};
    plot.Type = kPlotContour;
    plot.ColorScale = 1;
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    // Set after OpenWith, because loading a frame fills PeakValue with the frame's own maximum.
    h.Image.PeakValue = 1000;
    ASSERT_EQ(h.SetZoom(800, 0, 0), kViewOk);  // 80 x 60 image pixels, 10 view pixels each
    ASSERT_EQ(h.Show(), kViewOk);
    // At ten view pixels per image pixel, x = 5, 15 and 25 fall in the middle of image columns 0,
    // 1 and 2.
    EXPECT_EQ(h.ViewIndex(5, 5), 10);
    EXPECT_EQ(h.ViewIndex(15, 5), 229);
    EXPECT_EQ(h.ViewIndex(25, 5), 229);
    // The peak's high bits are not part of the scale.
    h.Image.PeakValue = 0x10000 + 1000;
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(h.ViewIndex(15, 5), 229);
    // Reversed, 0 takes the top colour and the peak and above the lowest.
    plot.ColorInvert = -1;
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(h.ViewIndex(5, 5), 229);
    EXPECT_EQ(h.ViewIndex(15, 5), 10);
    EXPECT_EQ(h.ViewIndex(25, 5), 10);
}

TEST_F(View2DTest, FittingKeepsTheImageAspect) {
    // The window loses 18 columns and 2 rows to the bar and margins. A 1000 x 402 window leaves
    // 982 x 400; 400 x 4 / 3 = 533 is made even as 532, and the height follows from that as 399.
    // The aspect is that of the physical size: pixels of 5 x 10 make a 640 x 480 image 2 : 3,
    // hence 400 x 600.
    struct Case {
        int rectWidth, rectHeight, imageWidth, imageHeight;
        float pixelWidth, pixelHeight;
        int viewWidth, viewHeight;
    } cases[] = {
        {818, 602, 640, 480, 5, 5, 800, 600},
        {1000, 402, 640, 480, 5, 5, 532, 399},
        {819, 602, 640, 480, 5, 5, 800, 600},    // odd width made even
        {818, 602, 1280, 1024, 6.7f, 6.7f, 750, 600},
        {818, 602, 640, 480, 5, 10, 400, 600},   // tall pixels
        {22, 22, 640, 480, 5, 5, 4, 3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(h.Open(c.rectWidth, c.rectHeight), kViewOk);
        ASSERT_EQ(h.LoadFrame(Pattern(c.imageWidth, c.imageHeight), c.pixelWidth, c.pixelHeight), kViewOk);
        ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
        EXPECT_EQ(h.ViewWidth(), c.viewWidth) << c.rectWidth << "x" << c.rectHeight;
        EXPECT_EQ(h.ViewHeight(), c.viewHeight) << c.rectWidth << "x" << c.rectHeight;
        // The next case opens a window of another size, so the view and its buffer are given up
        // first.
        h.Close();
    }
}

TEST_F(View2DTest, FitNeedsAZoomSize) {
    OpenWith(Pattern(640, 480));
    // Written straight into the state to reach the case of an empty zoom window. The fit must then
    // report it and leave the view size as it was.
    ksview::State().Geo.Zoom.ViewWidth = 0;
    const int before = h.ViewWidth();
    EXPECT_EQ(ksview::viewFitView(), kViewNoZoom);
    EXPECT_EQ(h.ViewWidth(), before);
}

TEST_F(View2DTest, ZoomAndPanGeometry) {
    OpenWith(Pattern(640, 480));
    ZoomSpec z{};
    // At 200 percent the window covers half of each side, 320 x 240, and the pan is the centre
    // less half of that: 320 - 160 = 160. SetZoom copies the completed record back into z.
    ASSERT_EQ(h.SetZoom(200, 320, 240, &z), kViewOk);
    EXPECT_EQ(z.ViewWidth, 320);
    EXPECT_EQ(z.ViewHeight, 240);
    EXPECT_EQ(z.Zoom, 200);
    EXPECT_EQ(z.PanX, 160);
    EXPECT_EQ(z.PanY, 120);
    EXPECT_EQ(z.MaxX, 320);
    EXPECT_EQ(z.MaxY, 240);
    EXPECT_EQ(z.MinX, 0);
    EXPECT_EQ(z.CenterX, 320);
    EXPECT_EQ(z.CenterY, 240);
    EXPECT_EQ(z.DrawRight, 799);
    EXPECT_EQ(z.DrawBottom, 599);
    // 800 view pixels over 320 image pixels are 2.5. One image pixel is 1 / 0.02 = 50 position
    // units, so a position unit is 2.5 / 50 = 0.05 view pixels.
    EXPECT_FLOAT_EQ(z.ScreenPerPixelX, 2.5f);
    EXPECT_FLOAT_EQ(z.ScreenPerPosX, 0.05f);
    EXPECT_FLOAT_EQ(z.PixelPerPosX, 0.02f);
    EXPECT_EQ(z.FirstColumn, 160);
    EXPECT_EQ(z.LastColumn, 479);
    EXPECT_EQ(z.LastRow, 359);
    EXPECT_EQ(z.PosLeft, 8000);
    EXPECT_EQ(z.PosTop, 6000);
    // The right position is the far edge of the last column: (479 + 1) x 50 = 24000. The left one
    // is the near edge of the first: 160 x 50 = 8000.
    EXPECT_EQ(z.PosRight, 24000);
    EXPECT_EQ(z.PosBottom, 18000);
    ASSERT_EQ(h.Show(), kViewOk);
    ExpectViewShows(Pattern(640, 480), z);

    // A pan beyond the edges stops at them; command 12 draws.
    z.PanX = -5;
    z.PanY = 1000;
    const int presents = h.Presents;
    // The command corrects the caller's record: 1000 is held at 480 - 240 = 240, and the centre is
    // worked out again as 240 + 120 = 360.
    ASSERT_EQ(h.Command(gnVM_PAN_CONFIG, gnCONFIG_SET, 0, P(&z)), kViewOk);
    EXPECT_EQ(z.PanX, 0);
    EXPECT_EQ(z.PanY, 240);
    EXPECT_EQ(z.CenterY, 360);
    EXPECT_GT(h.Presents, presents);
    ExpectViewShows(Pattern(640, 480), z);

    // The image-to-view tables put each column at its centre.
    const auto& col = ksview::State().ImageToViewX;
    EXPECT_EQ(col[0], 1);    // trunc(2.5 x 0.5 + 0.5)
    EXPECT_EQ(col[1], 4);
    EXPECT_EQ(col[318], 796);
    // 2.5 x 319.5 + 0.5 = 799.25 is the last column inside the view. Entries from 320 on would
    // pass the edge and are held at 799.
    EXPECT_EQ(col[319], 799);
    EXPECT_EQ(col[320], 799);
    EXPECT_EQ(col[1280], 799);
}

TEST_F(View2DTest, ZoomPercentIsClampedInTheCallersRecord) {
    OpenWith(Pattern(640, 480));
    struct Case {
        // The percentage is held to 100 to 800, and the window width is truncated: 640 x 100 / 300
        // = 213.
        int in, out, zoomWidth;
    } cases[] = {{50, 100, 640}, {0, 100, 640}, {900, 800, 80}, {-3, 100, 640}, {300, 300, 213}};
    for (const Case& c : cases) {
        ZoomSpec z{};
        ASSERT_EQ(h.SetZoom(c.in, 320, 240, &z), kViewOk);
        EXPECT_EQ(z.Zoom, c.out) << c.in;
        EXPECT_EQ(z.ViewWidth, c.zoomWidth) << c.in;
    }
    // The last case was 300 percent, and its values are what the library must still hold: the pan
    // is 320 - 106 = 214.
    ZoomSpec got{};
    ASSERT_EQ(h.Command(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, P(&got)), kViewOk);
    EXPECT_EQ(got.Zoom, 300);
    EXPECT_EQ(got.PanX, 320 - 213 / 2);
}

TEST_F(View2DTest, FullFrameRendersThroughTheTables) {
    const sim::Frame f = Pattern(1280, 1024);
    OpenWith(f);
    ASSERT_EQ(h.Show(), kViewOk);
    ZoomSpec z{};
    ASSERT_EQ(h.Command(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, P(&z)), kViewOk);
    EXPECT_EQ(z.ViewWidth, 1280);
    // The image is larger than the view here, so the renderer skips image columns: 1280 / 750 is
    // about 1.7 per view pixel.
    EXPECT_EQ(h.ViewWidth(), 750);
    ExpectViewShows(f, z);
    // The window is 320 x 256. The wanted pan of 1200 - 160 = 1040 is held at 1280 - 320 = 960,
    // and 30 - 128 would be negative, so the rows start at 0.
    ASSERT_EQ(h.SetZoom(400, 1200, 30, &z), kViewOk);
    EXPECT_EQ(z.PanX, 960);
    EXPECT_EQ(z.PanY, 0);
    ASSERT_EQ(h.Show(), kViewOk);
    ExpectViewShows(f, z);
    // The presented picture is the view converted through the palette.
    const auto& rgb = ksview::State().Pal.Rgb;
    for (int y : {0, 123, 599})
        for (int x : {0, 321, 749})
            EXPECT_EQ(h.Picture[size_t(y) * h.PictureWidth + 16 + x], rgb[h.ViewIndex(x, y)]);
}

TEST_F(View2DTest, OneToOneViewReadsTheRowsStraight) {
    const sim::Frame f = Pattern(1280, 1024);
    // 1298 columns less 18 are exactly the 1280 of the image, so each view pixel is one image
    // pixel.
    OpenWith(f, 1298, 1300);
    ASSERT_EQ(h.Show(), kViewOk);
    // Stops the test if the fit is no longer one to one, since the comparison would then check the
    // scaled path instead.
    ASSERT_EQ(h.ViewWidth(), 1280);
    ZoomSpec z{};
    ASSERT_EQ(h.Command(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, P(&z)), kViewOk);
    ExpectViewShows(f, z);
}

// The whole view is compared here, so an error in a few columns of a row cannot slip between
// sample points.
TEST_F(View2DTest, EveryViewPixelIsPresentedThroughThePalette) {
    const sim::Frame f = Pattern(1280, 1024);
    OpenWith(f);
    ASSERT_EQ(h.Show(), kViewOk);
    const auto& rgb = ksview::State().Pal.Rgb;
    int wrong = 0;
    for (int y = 0; y < h.ViewHeight(); ++y)
        for (int x = 0; x < h.ViewWidth(); ++x)
            wrong += h.Picture[size_t(y) * h.PictureWidth + 16 + x] != rgb[h.ViewIndex(x, y)];
    EXPECT_EQ(wrong, 0);
}

TEST_F(View2DTest, ColourBarBands) {
    OpenWith(Pattern(640, 480));
    // Row 0 is the top of the bar. Mode 0 runs the ramp over all 600 rows, mode 2 is black above
    // and has the ramp in the lower half, and mode 3 has the ramp in the upper half and the lowest
    // colour below. In mode 1 row 30 lies below the arrow: 30 x 219 / 599 rounds to 11 steps under
    // the top.
    struct Case {
        int mode;
        bool invert;
        int y;
        int index;
    } cases[] = {
        {0, false, 0, 229}, {0, false, 599, 10}, {0, false, 300, 10 + int(std::lround(299.0 * 65535 / 599 * 219 / 65535))},
        {0, true, 0, 10},   {0, true, 599, 229},
        {2, false, 0, 0},   {2, false, 299, 0},  {2, false, 300, 229}, {2, false, 599, 10},
        {3, false, 0, 229}, {3, false, 299, 10}, {3, false, 300, 10},  {3, false, 599, 10},
        {1, false, 599, 10}, {1, false, 30, 229 - 11},
    };
    for (const Case& c : cases) {
        PlotSpec plot{};
        plot.ColorScale = int16_t(c.mode);
        plot.ColorInvert = c.invert ? -1 : 0;
        // The bar is read straight after the setting, with no Show in between, so the command
        // itself has to redraw it.
        ASSERT_EQ(h.SetPlot(plot), kViewOk);
        EXPECT_EQ(h.BarIndex(6, c.y), c.index) << "mode " << c.mode << " row " << c.y;
        // Columns 0 to 14 carry the colours and column 15 is a black edge next to the view.
        EXPECT_EQ(h.BarIndex(0, c.y), h.BarIndex(14, c.y));
        EXPECT_EQ(h.BarIndex(15, c.y), 0);
    }
    // Scale to peak marks the bar with an arrow.
    for (auto [x, y] : {std::pair{7, 1}, {7, 20}, {8, 10}, {2, 6}, {12, 6}, {13, 6}}) EXPECT_EQ(h.BarIndex(x, y), 0);
    EXPECT_NE(h.BarIndex(1, 10), 0);
    // The bar appears at window x 0..15 of the picture.
    const auto& rgb = ksview::State().Pal.Rgb;
    // This test calls no Show, so the bar reached the picture through the other commands alone.
    EXPECT_EQ(h.Picture[size_t(599) * h.PictureWidth + 3], rgb[h.BarIndex(3, 599)]);
}

TEST_F(View2DTest, ViewTextPlacement) {
    OpenWith(Pattern(640, 480));
    PlotSpec plot{};
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    struct Case {
        // Horizontal -1, 0 and 1 mean left, centre and right; vertical -1 is the top and 1 the
        // bottom. The vertical sign is stored turned round, and values such as 7 and -9 are first
        // brought to 1 and -1.
        int horz, vert;
        int x, y, storedVert;
        int left, top;  // of the text's 24 x 13 cell
    } cases[] = {
        {1, 1, 799, 599, -1, 799 - 23, 599 - 12},
        {-1, -1, 0, 0, 1, 0, 0},
        {0, 0, 400, 300, 0, 400 - 12, 300 - 6},
        {7, -9, 799, 0, 1, 799 - 23, 0},
    };
    for (const Case& c : cases) {
        ViewTextSpec t{};
        std::strcpy(t.Text, "abc");
        // X and ShowGraphics get values that must not survive: the position is computed from the
        // placement, and 5 is stored as 1.
        t.X = 77;
        t.HorzPlace = int16_t(c.horz);
        t.VertPlace = int16_t(c.vert);
        t.ShowGraphics = 5;
        ASSERT_EQ(h.Command(gnVM_TITLE_CONFIG, gnCONFIG_SET, 0, P(&t)), kViewOk);
        EXPECT_EQ(t.Length, 3);
        EXPECT_EQ(t.X, c.x);
        EXPECT_EQ(t.Y, c.y);
        EXPECT_EQ(t.VertPlace, c.storedVert);
        EXPECT_EQ(t.ShowGraphics, 1);
        // A blank frame so that only the text is white.
        std::fill(h.Pixels, h.Pixels + 640 * 480, 0);
        ASSERT_EQ(h.Show(), kViewOk);
        int inside = 0, outside = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                if (h.ViewIndex(x, y) != 255) continue;
                const bool in = x >= c.left && x < c.left + 24 && y >= c.top && y < c.top + 13;
                (in ? inside : outside)++;
            }
        // Three characters of 8 x 13 pixels fill a 24 x 13 cell. Some white must be inside it and
        // none outside, without tying the test to the shape of the letters.
        EXPECT_GT(inside, 20) << c.horz << "," << c.vert;
        EXPECT_EQ(outside, 0) << c.horz << "," << c.vert;
    }
    // The text is cut at 255 characters.
    ViewTextSpec t{};
    // The text array is filled to its end with no terminator, so the command has to cut it and
    // write the closing zero itself.
    std::memset(t.Text, 'a', sizeof t.Text);
    ASSERT_EQ(h.Command(gnVM_TITLE_CONFIG, gnCONFIG_SET, 0, P(&t)), kViewOk);
    EXPECT_EQ(t.Length, 255);
    EXPECT_EQ(t.Text[255], 0);
    ASSERT_EQ(h.Show(), kViewOk);
}

TEST_F(View2DTest, PlainImageHasNoTextAndNoPeakRescale) {
    const sim::Frame f = Pattern(640, 480);
    OpenWith(f);
    PlotSpec plot{};
    plot.Type = kPlotPlainImage;
    plot.ColorScale = 1;
    ASSERT_EQ(h.SetPlot(plot), kViewOk);
    // Graphics stay on and a title is set. If the plain image drew it, the comparison below would
    // count its pixels as wrong.
    h.SetTitle("a title", 0, 0, 1);
    ASSERT_EQ(h.ViewInit(kPlotPlainImage), kViewOk);
    h.Image.PeakValue = 100;
    ASSERT_EQ(h.Show(), kViewOk);
    ZoomSpec z{};
    ASSERT_EQ(h.Command(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, P(&z)), kViewOk);
    ExpectViewShows(f, z);
    // Entering the plain image spans the full range whatever the peak.
    EXPECT_EQ(ksview::State().ImageLut[65535], 229);
    EXPECT_EQ(ksview::State().ImageLut[100], 10);
    EXPECT_EQ(h.Command(gnVM_VIEW_PAINT), kViewOk);
    ExpectViewShows(f, z);
}

TEST_F(View2DTest, ImageRecordsThatWouldIndexOutsideTheirBuffer) {
    OpenWith(Pattern(640, 480));
    ASSERT_EQ(h.Show(), kViewOk);
    ImageRecord saved = h.Image;
    // Each case spoils one property of a valid record. The buffer has 640 x 480 = 307200 samples,
    // so 481 rows or a stride of 1000 would reach past its end.
    struct Case {
        const char* what;
        void (*spoil)(ImageRecord&);
    } cases[] = {
        {"stride below width", [](ImageRecord& r) { r.Stride = 600; }},
        {"negative width", [](ImageRecord& r) { r.Width = -640; }},
        {"negative height", [](ImageRecord& r) { r.Height = -1; }},
        {"NaN pixel width", [](ImageRecord& r) { r.PixelWidth = std::nanf(""); }},
        {"infinite pixel height", [](ImageRecord& r) { r.PixelHeight = INFINITY; }},
        {"negative pixel width", [](ImageRecord& r) { r.PixelWidth = -5; }},
        {"more rows than the buffer", [](ImageRecord& r) { r.Height = 481; }},
        {"wider stride than the buffer", [](ImageRecord& r) { r.Stride = 1000; r.Width = 1000; }},
    };
    for (const Case& c : cases) {
        // Every case starts again from the good record, so that the faults do not add up.
        h.Image = saved;
        c.spoil(h.Image);
        EXPECT_EQ(h.Show(), kViewBadImageRecord) << c.what;
    }
    h.Image = saved;
    // The rejected records must leave nothing behind: the good one shows at once.
    EXPECT_EQ(h.Show(), kViewOk);
    EXPECT_GT(h.ViewIndex(400, 300), 0);
}

TEST_F(View2DTest, ReleasedPixelBufferIsNotRead) {
    OpenWith(Pattern(640, 480));
    ASSERT_EQ(h.Show(), kViewOk);
    // The free command takes the address of a pointer. A copy is passed, so the image record still
    // names the released buffer when Show runs.
    void* buffer = h.Pixels;
    ASSERT_EQ(h.Command(gnVM_VBUFF_FREE, P(&buffer)), kViewOk);
    EXPECT_EQ(h.Show(), kVBuffNotFound);
    // The view is blank after the refusal and does not keep the earlier picture.
    EXPECT_EQ(h.ViewIndex(400, 300), 0);
    // The buffer is already released; this keeps the harness from freeing it again.
    h.Pixels = nullptr;
}

TEST_F(View2DTest, SmallerImageShrinksAStaleZoomWindow) {
    OpenWith(Pattern(1280, 1024));
    ASSERT_EQ(h.Show(), kViewOk);
    const sim::Frame small = Pattern(640, 480);
    // There is no ViewInit after the load, so the zoom window of 1280 x 1024 is still stored. Show
    // has to notice that it exceeds the new image and cut it to 640 x 480.
    ASSERT_EQ(h.LoadFrame(small), kViewOk);
    ASSERT_EQ(h.Show(), kViewOk);
    ZoomSpec z{};
    ASSERT_EQ(h.Command(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, P(&z)), kViewOk);
    EXPECT_EQ(z.ViewWidth, 640);
    EXPECT_EQ(z.ViewHeight, 480);
    ExpectViewShows(small, z);
}

TEST_F(View2DTest, TallestWindowStillShowsTheImage) {
    const sim::Frame f = Pattern(1280, 1024);
    OpenWith(f, 1602, 1400);
    // The window would allow 1584 columns, which at this aspect need 1267 rows. The height stops
    // at 1200, and the width follows as 1200 x 1.25 = 1500.
    EXPECT_EQ(h.ViewWidth(), 1500);
    EXPECT_EQ(h.ViewHeight(), 1200);
    ASSERT_EQ(h.Show(), kViewOk);
    ZoomSpec z{};
    ASSERT_EQ(h.Command(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, P(&z)), kViewOk);
    ExpectViewShows(f, z);
}

TEST_F(View2DTest, PhysicalAndViewCoordinates) {
    OpenWith(Pattern(640, 480));
    ASSERT_EQ(h.SetZoom(200, 320, 240), kViewOk);
    // Pixel width 5 um; pan (160, 120); 2.5 view pixels per image pixel.
    EXPECT_EQ(ksview::PhysToViewX(800.0f), 0);
    // 1000 / 5 is column 200, which is 40 past the pan, and 40 x 2.5 = 100. For rows the pan is
    // 120, so the same distance gives 200.
    EXPECT_EQ(ksview::PhysToViewX(1000.0f), 100);
    EXPECT_EQ(ksview::PhysToViewY(1000.0f), 200);
    bool off = false, none = false;
    EXPECT_EQ(ksview::PhysToViewX(700.0f, &off, &none), -49);  // rnd(-50) = trunc(-49.5)
    EXPECT_TRUE(off);
    // Cleared by hand, so the check after the next call does not depend on the call clearing it.
    off = false;
    // 2398 / 5 - 160 = 319.6, and times 2.5 that is 799, the last column. 2400 gives 800, the
    // first one outside.
    EXPECT_EQ(ksview::PhysToViewX(2398.0f, &off, &none), 799);
    EXPECT_FALSE(off);
    EXPECT_EQ(ksview::PhysToViewX(2400.0f, &off, &none), 800);
    EXPECT_TRUE(off);
    EXPECT_FALSE(none);
    EXPECT_FLOAT_EQ(ksview::ViewToPhysX(100), 1000.0f);
    EXPECT_FLOAT_EQ(ksview::ViewToPhysY(200), 1000.0f);
    // The way back truncates: 160 + trunc(101 / 2.5) = 200, and for the row 120 + trunc(1.6) =
    // 121.
    EXPECT_EQ(ksview::ViewToImageColumn(101), 200);
    EXPECT_EQ(ksview::ViewToImageRow(4), 121);
}

}  // namespace
