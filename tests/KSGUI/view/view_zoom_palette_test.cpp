// Zoom steps with the menu, status panel and scroll bars; the palette files
// and their compression; the bitmaps of an image.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>

#include "KSGUI/view/ViewFixture.h"
#include "analysis/StatusBar.h"
#include "capture/Options.h"
#include "mainwin/ToolBar.h"
#include "program/BrixelMain.h"
#include "program/ProgramAnswers.h"

namespace test {
namespace {

// Checks zoom and palette handling by their effects outside the View records. The zoom tests set a
// step, send it with SetZoomConfig and read the main window's layout count, scroll bars and menu
// marks. The palette tests write small palette files, load them and compare View::CurrentPalette
// with the file and with the colours the display library returns through ZerudeHandler. The last
// test turns the current image into bitmaps and imports one. These records are global, so both
// fixtures run ViewFixture::SetUp before their own steps.
class ZoomTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        Brixel::gbViewReady = true;
    }
    // Applies a zoom step as the menu does for a non-polar plot.
    void ZoomTo(int16_t index) {
        // Index and percentage must be set together: the menu mark follows the index, the display
        // the record. Step 2, for example, stands for 200 %. The centre 640, 512 is the middle of
        // the 1280 x 1024 image.
        View::gnZoomIndex = index;
        View::Zoom.Zoom = View::gnZoomTable[index];
        View::Zoom.CenterX = 640;
        View::Zoom.CenterY = 512;
        View::SetZoomConfig(View::Zoom);
    }
    static int Layouts() { return MainWindow::State().Layouts(); }
    static const MainWindow::ScrollBar& H() { return MainWindow::State().HScroll(); }
    static int CheckedZoomItem() {
        // Stays -1 with no item checked, becomes the index of a single one and turns to -2 at a
        // second. Comparing with one index therefore also proves that no other item is checked.
        int checked = -1;
        for (int i = 0; i < View::kZoomSteps; ++i)
            if (MainWindow::State().Item("mnuViewZoom", i).Checked) checked = checked == -1 ? i : -2;
        return checked;
    }
};

TEST_F(ZoomTest, EnteringAndLeaving100PercentLaysTheWindowOut) {
    ZoomTo(0);
    EXPECT_EQ(Layouts(), 1) << "the first 100 % lays out: no zoom was applied before";
    EXPECT_EQ(CheckedZoomItem(), 0);
    EXPECT_FALSE(H().Visible);

    ZoomTo(2);  // 200 %
    EXPECT_EQ(Layouts(), 2);
    EXPECT_TRUE(H().Visible);
    EXPECT_TRUE(MainWindow::State().VScroll().Visible);
    EXPECT_EQ(H().Max, View::Zoom.MaxX);
    // At 200 % half of the 1280 columns are visible, so the left edge can move by 1280 - 640 =
    // 640. At 400 % only 320 are visible, which gives the 960 expected further down.
    EXPECT_EQ(H().Max, 640);
    EXPECT_EQ(H().Value, View::Zoom.PanX);
    EXPECT_EQ(H().LargeChange, 5);
    EXPECT_EQ(CheckedZoomItem(), 2);
    ASSERT_NE(Services.LastMessage(StatusBar::Zoom), nullptr);
    // std::get throws unless the message holds a double, so this fixes the type as well as the
    // value.
    EXPECT_EQ(std::get<double>(*Services.LastMessage(StatusBar::Zoom)), 200.0);

    const int presented = Presented;
    ZoomTo(4);  // 400 %: the bars change, no new layout, a redraw
    // A layout is due only when the zoom enters or leaves 100 %; going from 200 % to 400 % keeps
    // the count at 2.
    EXPECT_EQ(Layouts(), 2);
    EXPECT_EQ(H().Max, 960);
    EXPECT_GT(Presented, presented);
    EXPECT_TRUE(Traced("VView:Show - after scrollbars."));

    ZoomTo(0);  // back to 100 %: a layout, the bars left as they were
    EXPECT_EQ(Layouts(), 3);
    EXPECT_EQ(H().Max, 960);
    EXPECT_FALSE(H().Visible);
}

TEST_F(ZoomTest, AnIndexBeyondTheMenuChecksNoItem) {
    ZoomTo(2);
    // The last step is 6, so 7 matches no menu item. The record still says 200 %, and -1 shows
    // that the earlier mark on item 2 was cleared too.
    View::gnZoomIndex = 7;
    View::SetZoomConfig(View::Zoom);
    EXPECT_EQ(CheckedZoomItem(), -1);
}

TEST_F(ZoomTest, AScrollBarTakesALargerMaximumBeforeTheValue) {
    // The bar starts with a maximum of 50, below the value 120 that follows. The maximum has to
    // rise to 200 first, or the value would lie outside the bar's range.
    MainWindow::State().SetScrollMax(false, 50);
    ZoomSpec z = View::Zoom;
    z.PanX = 120;
    z.MinX = 0;
    z.MaxX = 200;
    View::SetZoomScrollBars(z);
    EXPECT_EQ(H().Max, 200);
    EXPECT_EQ(H().Value, 120);
    EXPECT_TRUE(Traced("VZoom (min, value, max): (0,120,200)"));
}

TEST_F(ZoomTest, TheZoomButtonWrapsBothWays) {
    ZoomTo(6);
    ToolBar::OnToolbarButton("Zoom");
    EXPECT_EQ(View::gnZoomIndex, 0);
    EXPECT_EQ(View::Zoom.Zoom, 100);
    // Stepping down from index 0 wraps to the last step, 6, as stepping up from 6 wrapped to 0.
    View::StepZoom(-1);
    EXPECT_EQ(View::gnZoomIndex, 6);
    EXPECT_EQ(View::Zoom.Zoom, 800);
    // The zoom panel steps down with the right button.
    Links::InstallProgramAnswers();
    // The click reaches the view through the program answers, so they are installed around it. It
    // moves from step 6 to step 5, from 800 to 600.
    StatusBar::PanelClick(8, 2);
    Links::RemoveProgramAnswers();
    EXPECT_EQ(View::Zoom.Zoom, 600);
}

TEST_F(ZoomTest, ThePanFollowsTheScrollBar) {
    ZoomTo(2);
    MainWindow::ScrollImage(false, 100);
    EXPECT_EQ(View::Zoom.PanX, 100);
    ZoomSpec fromLibrary{};
    // Asks the library for its own record, which shows that the pan was sent on and not merely
    // noted in View::Zoom.
    ZerudeHandler(gnVM_ZOOM_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&fromLibrary));
    EXPECT_EQ(fromLibrary.PanX, 100);
}

TEST_F(ZoomTest, ResetZoomGoesBackTo100) {
    ZoomTo(3);
    View::ResetZoom(View::Zoom);
    EXPECT_EQ(View::gnZoomIndex, 0);
    EXPECT_EQ(View::Zoom.Zoom, 100);
    EXPECT_EQ(View::Zoom.ViewWidth, 1280);
    for (int i = 0; i < View::kZoomSteps; ++i) EXPECT_TRUE(MainWindow::State().Item("mnuViewZoom", i).Enabled);
}

class PaletteTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // The trailing slash is needed, because file names are appended to the folder as they are.
        folder_ = root_ + "/palettes/";
        fs::create_directories(folder_);
        Brixel::gsProgramFolder = folder_;
        // Colour i of the file is (i, 255 - i, i / 2).
        for (int i = 0; i < 256; ++i) {
            // The three channels run differently, so a swapped channel or a shifted entry shows:
            // colour 100 is (100, 155, 50).
            file_[3 * i] = uint8_t(i);
            file_[3 * i + 1] = uint8_t(255 - i);
            file_[3 * i + 2] = uint8_t(i / 2);
        }
    }
    void WritePalette(const std::string& name, size_t bytes) {
        // Fewer than 768 bytes give a cut-off file, at three bytes a colour. More would read past
        // the end of file_.
        std::ofstream(folder_ + name, std::ios::binary).write(reinterpret_cast<const char*>(file_.data()), bytes);
    }
    static std::array<uint8_t, 3> Colour(const uint8_t* palette, int i) {
        return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    }
    std::array<uint8_t, 3> FileColour(int i) const { return Colour(file_.data(), i); }
    static SystemPaletteRecord LibraryPalette() {
        SystemPaletteRecord r{};
        // This message takes the record's address in the third argument, unlike the zoom request,
        // which passes it in the fourth.
        ZerudeHandler(gnVM_SYSPALETTE_GET, 0, reinterpret_cast<intptr_t>(&r), 0);
        return r;
    }

    std::string folder_;
    std::array<uint8_t, 768> file_{};
};

TEST_F(PaletteTest, AShortFileGivesFewerColoursAndZeroesTheRest) {
    // 300 bytes make 100 colours, so bytes 300 to 767 of the loaded palette have to be zero.
    WritePalette("PSHARP.256", 300);
    View::Plot.ColorScale = 0;
    View::LoadPalette(0, 0);
    EXPECT_TRUE(Traced("Loading:" + folder_ + "PSHARP.256"));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Colour(View::CurrentPalette, i), FileColour(i)) << i;
    for (int i = 300; i < 768; ++i) EXPECT_EQ(View::CurrentPalette[i], 0) << i;
    // The library took 100 colours from its entry 10 on, not resampled.
    const SystemPaletteRecord sys = LibraryPalette();
    for (int i = 0; i < 100; ++i) {
        const SystemPaletteEntry& e = sys.Entries[10 + i];
        EXPECT_EQ((std::array<uint8_t, 3>{e.Red, e.Green, e.Blue}), FileColour(i)) << i;
    }
}

TEST_F(PaletteTest, LowAndHighIntensityUseHalfTheColours) {
    WritePalette("PSMOOTH.256", 768);
    View::Plot.ColorScale = 2;
    View::LoadPalette(1, 0);
    EXPECT_EQ(Colour(View::CurrentPalette, 0), FileColour(0));
    // With scale 2 the file is squeezed into the lower half by taking every second colour: entry
    // 127 holds colour 2 * 127 = 254. The upper half turns white.
    EXPECT_EQ(Colour(View::CurrentPalette, 127), FileColour(254));
    for (int i = 128; i < 256; ++i)
        EXPECT_EQ(Colour(View::CurrentPalette, i), (std::array<uint8_t, 3>{255, 255, 255})) << i;

    View::Plot.ColorScale = 3;
    View::LoadPalette(1, 0);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(Colour(View::CurrentPalette, i), (std::array<uint8_t, 3>{0, 0, 0})) << i;
    EXPECT_EQ(Colour(View::CurrentPalette, 128), FileColour(0));
    // Scale 3 mirrors this: the lower half is black and entry i takes colour 2 * (i - 128), so
    // entry 255 again holds colour 254.
    EXPECT_EQ(Colour(View::CurrentPalette, 255), FileColour(254));
}

TEST_F(PaletteTest, AMissingFileIsReportedAndTheColoursStay) {
    WritePalette("PMONO.256", 768);
    View::Plot.ColorScale = 0;
    // A palette that does load comes first, so there are known colours for the failed load to
    // leave in place.
    View::LoadPalette(2, 0);
    uint8_t before[768];
    std::memcpy(before, View::CurrentPalette, sizeof before);
    // The message is announced before the load that brings it up. The second argument 1 selects
    // the print palette, whose file was not written.
    Ui.Expect("The color palette file " + folder_ + "PPRTWB.256 was not found. Please reinstall software.");
    View::LoadPalette(2, 1);
    ASSERT_FALSE(Ui.Boxes.empty());
    EXPECT_EQ(Ui.Boxes.back().Title, "File Error");
    EXPECT_EQ(std::memcmp(before, View::CurrentPalette, sizeof before), 0);
}

TEST_F(PaletteTest, TheShippedFilesHoldAFullPaletteEach) {
    for (int16_t style = 0; style < 4; ++style)
        for (bool print : {false, true}) {
            const std::string path = binDir_ + View::PaletteFileName(style, print);
            EXPECT_EQ(fs::file_size(path), 768u) << path;
        }
    EXPECT_EQ(View::PaletteFileName(2, true), "PPRTWB.256");
    EXPECT_EQ(View::PaletteFileName(4, false), "");
}

TEST_F(PaletteTest, RestoringTheViewPaletteSendsItOnce) {
    WritePalette("PSHARP.256", 768);
    View::Plot.ColorScale = 0;
    View::LoadPalette(0, 0);
    const SystemPaletteRecord viewColours = LibraryPalette();
    // An imported bitmap's grey colours replace the view's.
    for (int i = 0; i < 768; ++i) View::ImportedPalette[i] = uint8_t(i / 3);
    int16_t count = 256;
    ZerudeHandler(gnVM_PALETTE_CONFIG, gnCONFIG_SET, reinterpret_cast<intptr_t>(View::ImportedPalette),
                  reinterpret_cast<intptr_t>(&count));
    // The grey colours were sent straight to the library, so the flag that tells RestorePalette to
    // act is raised by hand.
    View::gbImportedPaletteInUse = true;
    View::RestorePalette();
    EXPECT_FALSE(View::gbImportedPaletteInUse);
    const SystemPaletteRecord restored = LibraryPalette();
    EXPECT_EQ(std::memcmp(&viewColours, &restored, sizeof restored), 0);
    // The second call finds nothing to restore and sends nothing.
    std::memset(View::ImportedPalette, 9, sizeof View::ImportedPalette);
    View::RestorePalette();
    // With the flag already down the buffer is not rewritten, so the 9 is still there.
    EXPECT_EQ(View::ImportedPalette[0], 9);
}

TEST_F(PaletteTest, BitmapsOfTheImage) {
    ImageRecord& im = Image::CurrentImage;
    // The ramp fits 16 bits, as the last column gives 1279 * 50 = 63950. Rows start Stride pixels
    // apart, which need not equal Width.
    for (int y = 0; y < im.Height; ++y)
        for (int x = 0; x < im.Width; ++x) im.Pixels[size_t(y) * size_t(im.Stride) + size_t(x)] = uint16_t(x * 50);
    // Pixels twice as high as wide: the palette bitmap is resampled square.
    im.PixelHeight = 2 * im.PixelWidth;
    im.AspectRatio = 2.0f;

    ImgHandleRecord coloured = Image::ImageToDib(im, true);
    ASSERT_NE(coloured.Handle, nullptr);
    BitmapInfoHeader header{};
    std::memcpy(&header, coloured.Handle, sizeof header);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biClrUsed, 256u);
    EXPECT_EQ(header.biWidth, 1280);
    EXPECT_NE(header.biHeight, 1024) << "resampled to square pixels";
    // FreeDib also clears the handle in the record passed to it, so the record no longer points at
    // freed memory.
    EXPECT_EQ(Image::FreeDib(coloured), nullptr);
    EXPECT_EQ(coloured.Handle, nullptr);

    ImgHandleRecord plain = Image::ImageToDib(im, false);
    ASSERT_NE(plain.Handle, nullptr);
    std::memcpy(&header, plain.Handle, sizeof header);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biWidth, 1280);
    // The bitmap without a palette keeps the image's 1024 rows, although its pixels are set twice
    // as high as wide.
    EXPECT_EQ(header.biHeight, 1024);

    // A bitmap without a palette leaves the view's colours alone.
    Options::UsePalette = 1;
    const SystemPaletteRecord before = LibraryPalette();
    Image::ImportDib(im, plain, false);
    EXPECT_FALSE(View::gbImportedPaletteInUse);
    const SystemPaletteRecord after = LibraryPalette();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The import leaves the bitmap with the caller, which still has to free it.
    Image::FreeDib(plain);
}

}  // namespace
}  // namespace test
