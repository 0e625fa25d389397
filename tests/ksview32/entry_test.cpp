// The command entry: codes, selectors, the open/size/draw/close cycle and
// the statuses each step returns.
#include <gtest/gtest.h>

#include <cstring>

#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

// Scales the beam with the frame: 640 x 480 gives a centre of (320, 240) and sigmas of 64 and 48.
sim::Frame Beam(int width = 640, int height = 480) {
    sim::BeamSpec bs;
    bs.Width = width;
    bs.Height = height;
    bs.CenterX = width / 2.0;
    bs.CenterY = height / 2.0;
    bs.SigmaX = width / 10.0;
    bs.SigmaY = height / 10.0;
    bs.Peak = 40000;
    bs.Supersample = 1;
    return sim::Generate(bs);
}

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override { viewtest::UseSettings(1280); }

    // Open, defaults, a 640 x 480 frame, plot type 0.
    void OpenWithImage(int rectWidth = 818, int rectHeight = 602) {
        // The default rectangle of 818 x 602 gives a picture of 816 x 600: a 16-pixel strip on the
        // left and a view of 800 x 600. A failed assertion here leaves just this helper, not the
        // calling test.
        ASSERT_EQ(h.Open(rectWidth, rectHeight), kViewOk);
        h.ApplyDefaults();
        ASSERT_EQ(h.LoadFrame(Beam()), kViewOk);
        // Selects the plot but shows nothing yet; tests that need a drawn picture call Show
        // themselves.
        ASSERT_EQ(h.ViewInit(kPlotContour), kViewOk);
    }

    Harness h;
};

// Separates two kinds of code without an action: 0, 23, 44 and 65535 are refused, while 24, 29 and
// 30 succeed and do nothing.
TEST_F(EntryTest, CodesOutsideTheTableAndEmptySlots) {
    OpenWithImage();
    ASSERT_EQ(h.Show(), kViewOk);
    const uint64_t before = h.IndexChecksum();
    const int presents = h.Presents;
    for (uint32_t code : {0u, 44u, 65535u, 23u}) EXPECT_EQ(h.Command(code), kViewBadCommand) << code;
    for (uint32_t code : {24u, 29u, 30u}) EXPECT_EQ(h.Command(code, 1, 2, 3), kViewOk) << code;
    // The same checksum and present count prove that none of these codes redrew or presented the
    // view.
    EXPECT_EQ(h.IndexChecksum(), before);
    EXPECT_EQ(h.Presents, presents);
    // A refused command code is not a buffer error and leaves no pending code.
    EXPECT_EQ(h.Command(gnVM_VBUFF_ERROR), kViewOk);
    // Only the low 16 bits of the command count.
    EXPECT_EQ(h.Command(0x10000u | gnVM_VIEW_PAINT), kViewOk);
    // With the high bits dropped this is code 0, which is refused.
    EXPECT_EQ(h.Command(0x10000u), kViewBadCommand);
}

TEST_F(EntryTest, OpenRefusesNoWindowAndSmallPaletteDisplays) {
    EXPECT_EQ(h.Command(gnVM_INIT, 0), kViewBadWindowHandle);
    // The rows sit on both edges of the refused range: 4 passes and 5 fails, 255 fails and 256
    // passes.
    struct Case {
        int paletteSize;
        uint16_t status;
    } cases[] = {{0, kViewOk}, {4, kViewOk}, {5, kViewNeed256Colors}, {16, kViewNeed256Colors},
                 {255, kViewNeed256Colors}, {256, kViewOk}, {4096, kViewOk}};
    for (const Case& c : cases) {
        EXPECT_EQ(h.Open(818, 602, c.paletteSize), c.status) << c.paletteSize;
        // Closes after refused opens as well, so each row starts with nothing open.
        h.Close();
    }
}

TEST_F(EntryTest, WindowSizeIsClampedAndPresented) {
    // The picture is the rectangle less 2 in each direction, held to 20..1600 by 20..1200. So 21 x
    // 30 gives 19 x 28 and then 20 x 28, and 1700 x 1300 gives 1698 x 1298 and then 1600 x 1200.
    struct Case {
        int rectWidth, rectHeight, width, height;
    } cases[] = {{21, 30, 20, 28}, {22, 22, 20, 20}, {23, 10, 21, 20}, {1700, 1300, 1600, 1200}, {818, 602, 816, 600}};
    for (const Case& c : cases) {
        ASSERT_EQ(h.Open(c.rectWidth, c.rectHeight), kViewOk);
        EXPECT_EQ(h.PictureWidth, c.width) << c.rectWidth;
        EXPECT_EQ(h.PictureHeight, c.height) << c.rectHeight;
        EXPECT_EQ(ksview::State().WindowWidth, c.width);
        h.Close();
    }
}

// The window may draw from the presented pixels until the next present: the
// picture keeps its place while the size stands, a new size is presented at
// once, and closing presents nothing, within the closing call.
TEST_F(EntryTest, PresentedPictureHoldsUntilTheNextPresent) {
    OpenWithImage(818, 602);
    ASSERT_EQ(h.Show(), kViewOk);
    const uint32_t* first = h.PictureAt;
    ASSERT_NE(first, nullptr);
    const uint32_t corner = first[0];
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(h.PictureAt, first) << "same size, same place";
    EXPECT_EQ(first[0], corner);

    // The size is changed in the same window record, and passing that record to gnVM_VIEW_OPEN
    // again makes the view take it: 1000 x 402 becomes 998 x 400.
    h.Window.Width = 1000;
    h.Window.Height = 402;
    const int presents = h.Presents;
    ASSERT_EQ(h.Command(gnVM_VIEW_OPEN, reinterpret_cast<intptr_t>(&h.Window)), kViewOk);
    EXPECT_EQ(h.Presents, presents + 1) << "a new size is presented by the call that takes it";
    EXPECT_EQ(h.PictureWidth, 998);
    EXPECT_EQ(h.PictureHeight, 400);
    ASSERT_NE(h.PictureAt, nullptr);

    h.Close();
    EXPECT_EQ(h.PictureAt, nullptr) << "closing presents nothing";
    EXPECT_EQ(h.PictureWidth, 0);
    EXPECT_EQ(h.PictureHeight, 0);
    // The first close has already withdrawn the picture, so a second one must not call the window
    // again.
    const int closed = h.Presents;
    h.Close();
    EXPECT_EQ(h.Presents, closed) << "nothing more to let go";
}

TEST_F(EntryTest, ViewSizeReturnsViewPlusBorders) {
    // The result is the fitted view plus 18 across (the 16-pixel strip and 2 of border) and 2
    // down. For 1000 x 402 the picture is 400 high, and the view comes to 532 x 399, which keeps
    // the frame's 4:3 shape, hence 550 x 401.
    struct Case {
        int rectWidth, rectHeight;
        int32_t width, height;
    } cases[] = {{818, 602, 818, 602}, {1000, 402, 550, 401}};
    for (const Case& c : cases) {
        OpenWithImage(c.rectWidth, c.rectHeight);
        // Starts at -1, so a size that was not written cannot pass for a result.
        int32_t w = -1, hgt = -1;
        EXPECT_EQ(h.Command(gnVM_VIEW_SIZE, reinterpret_cast<intptr_t>(&w), reinterpret_cast<intptr_t>(&hgt)), kViewOk);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(hgt, c.height);
        h.Close();
    }
    // Without a window there is nothing to size.
    int32_t w = 0, hgt = 0;
    EXPECT_EQ(h.Command(gnVM_VIEW_SIZE, reinterpret_cast<intptr_t>(&w), reinterpret_cast<intptr_t>(&hgt)), kViewNoWindow);
}

TEST_F(EntryTest, ResizingTheWindowRefitsTheView) {
    OpenWithImage();
    h.Window.Width = 418;
    h.Window.Height = 602;
    int32_t w = 0, hgt = 0;
    // The size query itself takes up the changed window, with no gnVM_VIEW_OPEN before it. The
    // width is now the limit: 418 - 2 - 16 leaves 400, and 4:3 makes that 300 high although 600
    // rows are there.
    ASSERT_EQ(h.Command(gnVM_VIEW_SIZE, reinterpret_cast<intptr_t>(&w), reinterpret_cast<intptr_t>(&hgt)), kViewOk);
    EXPECT_EQ(w, 400 + 18);
    EXPECT_EQ(hgt, 300 + 2);
    EXPECT_EQ(h.PictureWidth, 416);
}

// The refused type is stored all the same, so show, paint and the plot settings go on failing with
// the same status until a valid type is set.
TEST_F(EntryTest, UndefinedPlotTypeStaysUntilReplaced) {
    OpenWithImage();
    EXPECT_EQ(h.ViewInit(7), kViewBadPlotType);
    EXPECT_EQ(ksview::State().PlotType, 7);
    EXPECT_EQ(h.Show(), kViewBadPlotType);
    EXPECT_EQ(h.Command(gnVM_VIEW_PAINT), kViewBadPlotType);
    PlotSpec plot{};
    EXPECT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&plot)), kViewBadPlotType);
    // A valid type is enough to recover; the window and the frame need no reloading.
    EXPECT_EQ(h.ViewInit(kPlotContour), kViewOk);
    EXPECT_EQ(h.Show(), kViewOk);
}

TEST_F(EntryTest, PixelBufferMustComeFromTheTable) {
    OpenWithImage();
    // Has the right size and bright samples, so the refusal can rest on nothing but its address,
    // and any drawing from it would leave non-zero indexes.
    std::vector<uint16_t> foreign(640 * 480, 50000);
    h.Image.Pixels = foreign.data();
    EXPECT_EQ(h.Show(), kVBuffNotFound);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ERROR), kVBuffNotFound);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ERROR), kViewOk);
    // Nothing of the foreign buffer was drawn.
    for (int x = 0; x < h.ViewWidth(); x += 37) EXPECT_EQ(h.ViewIndex(x, 300), 0);
    h.Image.Pixels = h.Pixels;
    EXPECT_EQ(h.Show(), kViewOk);
    // The 640 x 480 frame fills the 800 x 600 view at 1.25 to 1, so view point (400, 300) is the
    // beam's centre at (320, 240) and must be bright.
    EXPECT_GT(h.ViewIndex(400, 300), 100);
}

TEST_F(EntryTest, NullImageKeepsThePreviousCopy) {
    OpenWithImage();
    ASSERT_EQ(h.Show(), kViewOk);
    const uint64_t before = h.IndexChecksum();
    EXPECT_EQ(h.Command(gnVM_VIEW_SHOW, 0), kViewNullImage);
    EXPECT_EQ(h.IndexChecksum(), before);
    // The state keeps its own copy of the image record, and a null image must leave both that copy
    // and the drawn view alone.
    EXPECT_EQ(ksview::State().Image.Copy.Width, 640);
}

TEST_F(EntryTest, ExitSubSteps) {
    OpenWithImage();
    ASSERT_EQ(h.Show(), kViewOk);
    // Steps without an action succeed and close nothing, which the render after them confirms.
    for (int step : {2, 7, 0, -1}) EXPECT_EQ(h.Command(gnVM_EXIT, step), kViewOk) << step;
    EXPECT_EQ(h.Command(gnVM_VIEW_RENDER), kViewOk);
    EXPECT_TRUE(ksview::State().KitOpened);
    h.Close();
    EXPECT_FALSE(ksview::State().KitOpened);
    EXPECT_TRUE(ksview::State().ImageToViewX.empty());
    // Closing again, with nothing open, still succeeds and leaves no palette.
    EXPECT_EQ(h.Command(gnVM_EXIT, kViewExitClose), kViewOk);
    EXPECT_EQ(h.Command(gnVM_PALETTE_REALIZE), kViewNoPalette);
    // The image record is valid here; what stops the call is the palette that went with the close.
    EXPECT_EQ(h.Command(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&h.Image)), kViewNoPalette);
    EXPECT_EQ(h.Command(gnVM_VIEW_PAINT), kViewNoPalette);
}

// Reset puts the state back to empty, with -1 standing for no buffer. Show then stops at the
// missing view buffer, whereas after a close it reports the missing palette.
TEST_F(EntryTest, ResetLeavesNoPlotAndEmptyState) {
    OpenWithImage();
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(h.Command(gnVM_EXIT, kViewExitReset), kViewOk);
    const ksview::ViewState& s = ksview::State();
    EXPECT_EQ(s.PlotType, kPlotNone);
    EXPECT_EQ(s.ViewBuffer, -1);
    EXPECT_EQ(s.BarBuffer, -1);
    EXPECT_EQ(s.ViewWidth, 0);
    EXPECT_EQ(s.Geo.Zoom.Zoom, 0);
    EXPECT_EQ(s.Text.Length, 0);
    EXPECT_EQ(h.Show(), kViewNoViewBuffer);
}

TEST_F(EntryTest, NoPlotSelectedIsDrawnOnce) {
    OpenWithImage();
    h.SetTitle("Title", 0, -1, 1);
    ASSERT_EQ(h.ViewInit(kPlotNone), kViewOk);
    // Taken after ViewInit, so the count covers the presents of the two Show calls and nothing
    // earlier.
    const int presents = h.Presents;
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(h.Presents, presents + 1);
    // Looks for white text, index 255, in a 200 x 40 box around the centre (400, 300) of the view.
    int white = 0;
    for (int y = 280; y < 320; ++y)
        for (int x = 300; x < 500; ++x) white += h.ViewIndex(x, y) == 255;
    EXPECT_GT(white, 100);
    // The title set at the start reads back empty, so a caller has to set it again after this
    // state.
    ViewTextSpec text{};
    ASSERT_EQ(h.Command(gnVM_TITLE_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&text)), kViewOk);
    EXPECT_EQ(text.Length, 0);
    EXPECT_STREQ(text.Text, "");
    // With no plot selected a second show succeeds without presenting again.
    ASSERT_EQ(h.Show(), kViewOk);
    EXPECT_EQ(h.Presents, presents + 1);
}

TEST_F(EntryTest, SelectorsOfTheSettingsCommands) {
    OpenWithImage();
    PlotSpec plot{};
    ZoomSpec zoom{};
    int16_t on = 1, count = 10;
    // Room for 256 colours of three bytes, whatever count says.
    uint8_t rgb[768] = {};
    ViewTextSpec text{};
    const auto P = [](auto* p) { return reinterpret_cast<intptr_t>(p); };
    EXPECT_EQ(h.Command(gnVM_PLOT_CONFIG, 3, 0, P(&plot)), kViewBadParam1);
    EXPECT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_QUERY, 0, P(&plot)), kViewOk);
    EXPECT_EQ(h.Command(gnVM_ZOOM_CONFIG, 0, 0, P(&zoom)), kViewBadParam1);
    EXPECT_EQ(h.Command(gnVM_ZOOM_CONFIG, gnCONFIG_QUERY, 0, P(&zoom)), kViewOk);
    EXPECT_EQ(h.Command(gnVM_PAN_CONFIG, 0x10002, 0, P(&zoom)), kViewBadParam1);
    EXPECT_EQ(h.Command(gnVM_PALETTE_CONFIG, 7, P(rgb), P(&count)), kViewBadParam1);
    EXPECT_EQ(h.Command(gnVM_PALETTE_CONFIG, gnCONFIG_QUERY, P(rgb), P(&count)), kViewOk);
    // The colour bar command accepts selector 3, which the plot command above refuses.
    EXPECT_EQ(h.Command(gnVM_COLORBAR_CONFIG, 3, 0, P(&on)), kViewOk);
    EXPECT_EQ(h.Command(gnVM_TITLE_CONFIG, 9, 0, P(&text)), kViewBadParam1);
    EXPECT_EQ(h.Command(gnVM_TITLE_CONFIG, gnCONFIG_QUERY, 0, P(&text)), kViewOk);
    // A settings command without its record is refused, not followed.
    EXPECT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_SET, 0, 0), kViewBadParam1);
    EXPECT_EQ(h.Command(gnVM_TITLE_CONFIG, gnCONFIG_GET, 0, 0), kViewBadParam1);
    // A plot record of type 3 changes nothing and succeeds; type 5 fails.
    plot.Type = kPlotNone;
    EXPECT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_SET, 0, P(&plot)), kViewOk);
    plot.Type = 5;
    EXPECT_EQ(h.Command(gnVM_PLOT_CONFIG, gnCONFIG_SET, 0, P(&plot)), kViewBadPlotType);
}

TEST_F(EntryTest, ColourBarSwitch) {
    OpenWithImage();
    int16_t value = 0;
    const intptr_t p = reinterpret_cast<intptr_t>(&value);
    ASSERT_EQ(h.Command(gnVM_COLORBAR_CONFIG, gnCONFIG_SET, 0, p), kViewOk);
    // Switching the bar off gives up its buffer, and the view must still show without it.
    EXPECT_EQ(ksview::State().BarBuffer, -1);
    EXPECT_EQ(h.Show(), kViewOk);
    // Zeroed so that the 1 below must come from the call. Reading the setting does not echo the 0
    // that was just set.
    value = 0;
    EXPECT_EQ(h.Command(gnVM_COLORBAR_CONFIG, gnCONFIG_GET, 0, p), kViewOk);
    EXPECT_EQ(value, 1);
    value = 1;
    ASSERT_EQ(h.Command(gnVM_COLORBAR_CONFIG, gnCONFIG_SET, 0, p), kViewOk);
    // Switching the bar on gives it a buffer again and fills it at once: its index is read below
    // with no Show in between.
    EXPECT_GE(ksview::State().BarBuffer, 0);
    EXPECT_EQ(h.BarIndex(5, 0), 229);
}

TEST_F(EntryTest, CopyViewToClipboard) {
    OpenWithImage();
    ASSERT_EQ(h.Show(), kViewOk);
    h.ClipboardAnswer = kViewClipboardBusy;
    EXPECT_EQ(h.Command(gnVM_VIEW_COPY), kViewClipboardBusy);
    // An answer that is no known clipboard status is reported as kViewUndocumented, while
    // kViewClipboardBusy above is passed on unchanged.
    h.ClipboardAnswer = 99;
    EXPECT_EQ(h.Command(gnVM_VIEW_COPY), kViewUndocumented);
    h.ClipboardAnswer = 0;
    ASSERT_EQ(h.Command(gnVM_VIEW_COPY), kViewOk);
    // The copy holds the 800 x 600 view alone, without the strip beside it, so its column x is
    // column 16 + x of the picture.
    ASSERT_EQ(h.Clipboard.size(), size_t(800 * 600));
    for (int y : {0, 300, 599})
        for (int x : {0, 400, 799})
            EXPECT_EQ(h.Clipboard[size_t(y) * 800 + x], h.Picture[size_t(y) * h.PictureWidth + 16 + x]);
    h.Window.Clipboard = nullptr;
    EXPECT_EQ(h.Command(gnVM_VIEW_COPY), kViewUndocumented);
    EXPECT_EQ(h.Command(gnVM_VIEW_CLOSE), kViewOk);
    // The window still has no clipboard callback, yet the answer is about the view buffer, so that
    // is checked first.
    EXPECT_EQ(h.Command(gnVM_VIEW_COPY), kViewNoViewBuffer);
    EXPECT_EQ(h.Command(gnVM_VIEW_RENDER), kViewNoViewBuffer);
    EXPECT_EQ(h.Show(), kViewNoViewBuffer);
}

TEST_F(EntryTest, SecondWindowIsIgnored) {
    OpenWithImage();
    // A copy with equal contents at another address. The open reports success, but the first
    // window and its size stay in force.
    ViewWindow other = h.Window;
    other.Width = 300;
    other.Height = 300;
    EXPECT_EQ(h.Command(gnVM_VIEW_OPEN, reinterpret_cast<intptr_t>(&other)), kViewOk);
    EXPECT_EQ(ksview::State().Dev.Window, &h.Window);
    EXPECT_EQ(ksview::State().WindowWidth, 816);
}

TEST_F(EntryTest, MaxFrameSizeComesFromTheSettingsFile) {
    ASSERT_EQ(h.Open(), kViewOk);
    EXPECT_EQ(ksview::State().MaxFrameSize, 1280);
    // The table has one entry more than the largest frame side, 1280 + 1.
    EXPECT_EQ(ksview::State().ImageToViewX.size(), 1281u);
    h.Close();
    viewtest::UseSettings(600);
    OpenWithImage();
    // The image is wider than the image-to-view tables.
    EXPECT_EQ(h.SetZoom(100, 320, 240), kViewNoMemory);
    viewtest::UseSettings(1280);
}

}  // namespace
