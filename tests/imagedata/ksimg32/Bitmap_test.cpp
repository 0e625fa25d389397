/*
 * Exports images as Windows bitmaps through imgHandler, checks the resulting block byte by byte
 * and imports it again. The block is a 40-byte header, an optional palette of 4-byte entries and
 * bottom-up rows padded to 4 bytes, and it travels in an ImgHandleRecord that holds its address
 * and size. Export fills that record, import and palette reading take it, and kImgFreeHandle ends
 * it, which Dib does on scope exit. Further tests cover aspect correction, the resampler called
 * directly, and headers that contradict their block.
 */
#include "ksimg32/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "TestImage.h"
#include "ksimg32.h"

namespace {

// An exported bitmap, given back on every path.
struct Dib {
    ImgHandleRecord rec{};
    ~Dib() {
        // An assertion that leaves a test early still runs this, and a record without a handle is
        // skipped.
        if (rec.Handle) imgHandler(kImgFreeHandle, Arg(&rec), 0, 0, 0);
    }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(rec.Handle); }
    BitmapInfoHeader header() const {
        BitmapInfoHeader h;
        std::memcpy(&h, rec.Handle, sizeof(h));
        return h;
    }
};

// Returns void because the ASSERT macros leave a function by a plain return.
void Export(TestImage& img, const DibOptions& o, Dib& dib) {
    ASSERT_EQ(imgHandler(kImgExportDib, img.addr(), Arg(&o), 0, Arg(&dib.rec)), 0);
    ASSERT_NE(dib.rec.Handle, nullptr);
}

TEST(BitmapTest, TwentyFourBitLayoutAndRoundTrip) {
    // The stride of 4 leaves one padding column, which must not reach the bitmap but is cleared on
    // import.
    TestImage img(3, 2, 4);
    const uint16_t v[6] = {0x1234, 0xFFFF, 0x0001, 0x00FF, 0xFF00, 0x8080};
    for (int i = 0; i < 6; ++i) img.at(i % 3, i / 3) = v[i];
    Dib dib;
    Export(img, DibOptions{24, 0, 0, 0, nullptr}, dib);
    const BitmapInfoHeader h = dib.header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 3);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, 24u);  // rows of 9 bytes padded to 12
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(dib.rec.Bytes, 40u + 24u);
    // Bottom-up: the image's first row is the bitmap's last.
    const uint8_t* last = dib.bytes() + 40 + 12;
    // Each 16-bit sample is split over two colour bytes, blue 0, green the high byte and red the
    // low one, so 0x1234 is stored as 00 12 34 and comes back exactly.
    EXPECT_EQ(std::vector<uint8_t>(last, last + 12),
              (std::vector<uint8_t>{0x00, 0x12, 0x34, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0, 0, 0}));

    // Filled with 0x7777 so that cleared padding can be told from padding left alone.
    TestImage back(3, 2, 4, 0x7777);
    const int16_t noAspect = 0;
    ASSERT_EQ(imgHandler(kImgImportDib, back.addr(), Arg(&dib.rec), Arg(&noAspect), 0), 0);
    EXPECT_EQ(back.visible(), img.visible());
    EXPECT_EQ(back.at(3, 0), 0);  // cleared over the full stride
}

TEST(BitmapTest, SixteenBitRoundTripAndImportIntoALargerImageIsCentred) {
    TestImage img(4, 2);
    for (int i = 0; i < 8; ++i) img.px[size_t(i)] = uint16_t(1000 * i + 7);
    Dib dib;
    Export(img, DibOptions{16, 0, 0, 0, nullptr}, dib);
    EXPECT_EQ(dib.header().biSizeImage, 16u);
    TestImage same(4, 2);
    ASSERT_EQ(imgHandler(kImgImportDib, same.addr(), Arg(&dib.rec), 0, 0), 0);
    EXPECT_EQ(same.px, img.px);

    // Taller image of the same width: unscaled, in the middle rows.
    TestImage tall(4, 6, 4, 0x4444);
    ASSERT_EQ(imgHandler(kImgImportDib, tall.addr(), Arg(&dib.rec), 0, 0), 0);
    // The 4 spare rows are split evenly, (6 - 2) / 2 = 2 above and 2 below, and hold 0 rather than
    // the old 0x4444.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint16_t want = (y == 2 || y == 3) ? img.at(x, y - 2) : 0;
            EXPECT_EQ(tall.at(x, y), want) << x << "," << y;
        }
}

TEST(BitmapTest, EightBitGreyScalings) {
    // The bytes wanted for scaling 0 are v / 257 rounded: 128 / 257 = 0.498 gives 0 and 129 / 257
    // = 0.502 gives 1. For scaling 1 they are 255 * v / peak, so 500 of 1000 is 127.5, rounded to
    // 128. Scaling 2 keeps the low byte of v, and 3 that of v >> 2: 0x1234 >> 2 = 0x48D gives
    // 0x8D. Scaling 7 yields 0.
    const struct {
        int16_t scaling;
        int32_t peak;
        uint16_t v;
        uint8_t want;
    } cases[] = {
        {0, 0, 65535, 255}, {0, 0, 128, 0},  {0, 0, 129, 1},     {0, 0, 0, 0},
        {1, 1000, 500, 128}, {1, 1000, 1000, 255}, {1, 1000, 2000, 254},  // low 8 bits of 510
        {1, 0, 500, 0},                                                    // no peak to scale to
        {2, 0, 0x1234, 0x34}, {3, 0, 0x1234, 0x8D}, {7, 0, 0x1234, 0},
    };
    for (const auto& c : cases) {
        TestImage img(1, 1, 1, c.v);
        img.rec.PeakValue = c.peak;
        Dib dib;
        Export(img, DibOptions{8, c.scaling, 0, 0, nullptr}, dib);
        EXPECT_EQ(dib.bytes()[40], c.want) << "scaling " << c.scaling << " v " << c.v;
    }
}

TEST(BitmapTest, PaletteIsWrittenAndReadBack) {
    std::vector<uint8_t> rgb(256 * 3);
    // Three different ramps make a swapped channel show: entry 10 is red 10, green 245, blue 5.
    for (int i = 0; i < 256; ++i) {
        rgb[size_t(i) * 3] = uint8_t(i);
        rgb[size_t(i) * 3 + 1] = uint8_t(255 - i);
        rgb[size_t(i) * 3 + 2] = uint8_t(i / 2);
    }
    TestImage img(2, 1, 2, 65535);
    Dib dib;
    Export(img, DibOptions{8, 0, 0, 256, rgb.data()}, dib);
    EXPECT_EQ(dib.header().biClrUsed, 256u);
    EXPECT_EQ(dib.rec.Bytes, 40u + 1024u + 4u);
    // RGBQUAD order: blue, green, red, 0.
    EXPECT_EQ(std::vector<uint8_t>(dib.bytes() + 40 + 4 * 10, dib.bytes() + 40 + 4 * 11),
              (std::vector<uint8_t>{5, 245, 10, 0}));
    EXPECT_EQ(dib.bytes()[40 + 1024], 255);

    // Without a destination the call only reports the number of entries; with one, count is the
    // room going in and the number copied coming out.
    int32_t count = 0;
    ASSERT_EQ(imgHandler(kImgReadPalette, Arg(&dib.rec), 0, Arg(&count), 0), 0);
    EXPECT_EQ(count, 256);
    std::vector<uint8_t> back(20 * 3, 0xEE);
    count = 20;
    ASSERT_EQ(imgHandler(kImgReadPalette, Arg(&dib.rec), Arg(back.data()), Arg(&count), 0), 0);
    EXPECT_EQ(count, 20);
    EXPECT_EQ(back, std::vector<uint8_t>(rgb.begin(), rgb.begin() + 60));

    // An 8-bit import widens each index by 257.
    TestImage grey(2, 1);
    // Overwrites the two indices in the exported block itself, which dib still owns and frees.
    const_cast<uint8_t*>(dib.bytes())[40 + 1024] = 1;
    const_cast<uint8_t*>(dib.bytes())[40 + 1025] = 255;
    ASSERT_EQ(imgHandler(kImgImportDib, grey.addr(), Arg(&dib.rec), 0, 0), 0);
    EXPECT_EQ(grey.visible(), (std::vector<uint16_t>{257, 65535}));

    Dib rgbDib;
    Export(img, DibOptions{24, 0, 0, 0, nullptr}, rgbDib);
    count = 5;
    ASSERT_EQ(imgHandler(kImgReadPalette, Arg(&rgbDib.rec), 0, Arg(&count), 0), 0);
    EXPECT_EQ(count, 0);
}

TEST(BitmapTest, AspectCorrectionStretchesToThePixelProportions) {
    TestImage img(4, 3);
    for (int i = 0; i < 12; ++i) img.px[size_t(i)] = uint16_t(i + 1);
    // One side is enlarged and the other kept: pixels of 5 x 10 make the height 3 * 10 / 5 = 6,
    // and pixels of 5 x 2.5 make the width 4 * 5 / 2.5 = 8.
    img.rec.PixelWidth = 5.0f;
    img.rec.PixelHeight = 10.0f;
    Dib tall;
    Export(img, DibOptions{16, 0, 1, 0, nullptr}, tall);
    EXPECT_EQ(tall.header().biWidth, 4);
    EXPECT_EQ(tall.header().biHeight, 6);

    img.rec.PixelHeight = 2.5f;
    Dib wide;
    Export(img, DibOptions{16, 0, 1, 0, nullptr}, wide);
    EXPECT_EQ(wide.header().biWidth, 8);
    EXPECT_EQ(wide.header().biHeight, 3);

    // Without a pixel size there is nothing to correct for.
    img.rec.PixelWidth = 0.0f;
    img.rec.PixelHeight = 0.0f;
    Dib plain;
    Export(img, DibOptions{16, 0, 1, 0, nullptr}, plain);
    EXPECT_EQ(plain.header().biWidth, 4);
    EXPECT_EQ(plain.header().biHeight, 3);
}

TEST(BitmapTest, ImportWithTheAspectFlagResamplesIntoTheCorner) {
    // A 2 x 2 bitmap into a 4 x 4 image, pixels twice as tall as wide.
    TestImage src(2, 2);
    src.px = {10, 20, 30, 40};
    // Assigning the list may move the vector's storage, so the record's pointer is set again.
    src.rec.Pixels = src.px.data();
    Dib dib;
    Export(src, DibOptions{16, 0, 0, 0, nullptr}, dib);
    TestImage img(4, 4, 4, 0x5555);
    img.rec.AspectRatio = 2.0f;
    const int16_t aspect = 1;
    ASSERT_EQ(imgHandler(kImgImportDib, img.addr(), Arg(&dib.rec), Arg(&aspect), 0), 0);
    // w' = 4, h' = 2: the picture fills the top 4 x 2 of the image, each
    // column taken from the nearest source column after rounding.
    EXPECT_EQ(img.px, (std::vector<uint16_t>{10, 20, 20, 20, 30, 40, 40, 40, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Pixel sizes come from stored images: a ratio far beyond any picture must
// not overflow the stretched side (which then wrapped to a small one).
TEST(BitmapTest, ExtremeAspectRatiosStayInRange) {
    TestImage src(3, 2);
    src.px = {1, 2, 3, 4, 5, 6};
    src.rec.Pixels = src.px.data();
    Dib dib;
    Export(src, DibOptions{16, 0, 0, 0, nullptr}, dib);
    // 1e-45f rounds to the smallest float above zero, whose reciprocal is too large for a float.
    for (const float ratio : {3e30f, 1e-30f, 1e-45f}) {
        SCOPED_TRACE(ratio);
        TestImage img(8, 8, 8, 0x5555);
        img.rec.AspectRatio = ratio;
        const int16_t aspect = 1;
        EXPECT_EQ(imgHandler(kImgImportDib, img.addr(), Arg(&dib.rec), Arg(&aspect), 0), 0);
        // Stretched that far the picture is less than a pixel across: the
        // image is cleared and shows nothing of it.
        EXPECT_EQ(img.px, std::vector<uint16_t>(64, 0));

        // Exported with aspect correction, a side that large is refused.
        img.rec.PixelWidth = 1.0f;
        img.rec.PixelHeight = ratio;
        ImgHandleRecord out{};
        const DibOptions corrected{16, 0, 1, 0, nullptr};
        imgHandler(kImgExportDib, img.addr(), Arg(&corrected), 0, Arg(&out));
        EXPECT_EQ(out.Handle, nullptr);
    }
}

TEST(BitmapTest, ResamplingStaysInsideTheSource) {
    // Doubling: the rounded map of the last column and row lands on the
    // source's size, one past its end.
    const std::vector<uint16_t> src = {1, 2, 3, 4};
    std::vector<uint16_t> dst(16, 0);
    // Column x reads source column round(x * 2 / 4): 0, 1, 1 and then 2, which is held to 1. Rows
    // map alike, so the last three rows are equal.
    ASSERT_TRUE(ksimg32::Resample(src.data(), 2, 2, 2, dst.data(), 4, 4, 4));
    EXPECT_EQ(dst, (std::vector<uint16_t>{1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4, 3, 4, 4, 4}));
    std::vector<uint16_t> half(2, 0);
    const std::vector<uint16_t> row = {1, 2, 3, 4};
    ASSERT_TRUE(ksimg32::Resample(row.data(), 4, 1, 4, half.data(), 2, 1, 2));
    EXPECT_EQ(half, (std::vector<uint16_t>{1, 3}));
}

TEST(BitmapTest, BitmapsThatDoNotDescribeThemselvesAreRefused) {
    TestImage img(3, 2);
    for (int i = 0; i < 6; ++i) img.px[size_t(i)] = uint16_t(100 + i);
    Dib good;
    Export(img, DibOptions{24, 0, 0, 0, nullptr}, good);

    struct Case {
        const char* what;
        // Takes the byte count too, as a block can be wrong in its size as well as in its header.
        // Lambdas without captures convert to this pointer type.
        void (*spoil)(BitmapInfoHeader&, size_t&);
    };
    // The good block is 40 + 24 = 64 bytes with 12-byte rows. A biSizeImage of 8 leaves 4 bytes a
    // row where 3 pixels need 9, and a width of 30 needs 90.
    const Case cases[] = {
        {"height 0", [](BitmapInfoHeader& h, size_t&) { h.biHeight = 0; }},
        {"top-down", [](BitmapInfoHeader& h, size_t&) { h.biHeight = -2; }},
        {"width 0", [](BitmapInfoHeader& h, size_t&) { h.biWidth = 0; }},
        {"header larger than the block", [](BitmapInfoHeader& h, size_t& n) { h.biSize = uint32_t(n + 1); }},
        {"rows past the block", [](BitmapInfoHeader& h, size_t&) { h.biSizeImage = 2400; }},
        {"rows too short for the width", [](BitmapInfoHeader& h, size_t&) { h.biSizeImage = 8; }},
        {"wider than the block", [](BitmapInfoHeader& h, size_t&) { h.biWidth = 30; }},
        {"compressed", [](BitmapInfoHeader& h, size_t&) { h.biCompression = 1; }},
        {"bit count 0", [](BitmapInfoHeader& h, size_t&) { h.biBitCount = 0; }},
        {"block smaller than a header", [](BitmapInfoHeader&, size_t& n) { n = 39; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one spoiled field from reaching the next.
        std::vector<uint8_t> copy(good.bytes(), good.bytes() + good.rec.Bytes);
        BitmapInfoHeader h;
        std::memcpy(&h, copy.data(), sizeof(h));
        size_t bytes = copy.size();
        c.spoil(h, bytes);
        // The vector keeps its full length even where the count drops to 39, so the whole header
        // still fits.
        std::memcpy(copy.data(), &h, sizeof(h));
        // A plain record, since a Dib would pass the vector's memory to kImgFreeHandle.
        ImgHandleRecord rec{copy.data(), bytes};
        TestImage target(3, 2, 3, 0x6666);
        EXPECT_EQ(imgHandler(kImgImportDib, target.addr(), Arg(&rec), 0, 0), 1) << c.what;
        EXPECT_EQ(target.px, std::vector<uint16_t>(6, 0x6666)) << c.what;
    }
    ImgHandleRecord none{};
    TestImage target(3, 2);
    EXPECT_EQ(imgHandler(kImgImportDib, target.addr(), Arg(&none), 0, 0), 1);
    int32_t count = 0;
    EXPECT_EQ(imgHandler(kImgReadPalette, Arg(&none), 0, Arg(&count), 0), 1);
}

TEST(BitmapTest, ZeroImageSizeTakesTheStandardRowLength) {
    TestImage img(3, 2);
    for (int i = 0; i < 6; ++i) img.px[size_t(i)] = uint16_t(0x0101 * (i + 1));
    Dib dib;
    Export(img, DibOptions{24, 0, 0, 0, nullptr}, dib);
    BitmapInfoHeader h = dib.header();
    // The row length must now come from the width: 3 pixels of 24 bits make 9 bytes, rounded up to
    // 12.
    h.biSizeImage = 0;
    std::memcpy(dib.rec.Handle, &h, sizeof(h));
    TestImage back(3, 2);
    ASSERT_EQ(imgHandler(kImgImportDib, back.addr(), Arg(&dib.rec), 0, 0), 0);
    EXPECT_EQ(back.px, img.px);
}

TEST(BitmapTest, FreeingAHandleClearsTheRecord) {
    TestImage img(2, 2, 2, 1);
    ImgHandleRecord rec{};
    const DibOptions o{24, 0, 0, 0, nullptr};
    ASSERT_EQ(imgHandler(kImgExportDib, img.addr(), Arg(&o), 0, Arg(&rec)), 0);
    ASSERT_NE(rec.Handle, nullptr);
    EXPECT_EQ(imgHandler(kImgFreeHandle, Arg(&rec), 0, 0, 0), 0);
    EXPECT_EQ(rec.Handle, nullptr);
    EXPECT_EQ(rec.Bytes, 0u);
    // An image without pixels exports nothing.
    TestImage empty(0, 0);
    empty.rec.Pixels = nullptr;
    // A stale non-null value, there only to show that the export resets it. The command still
    // answers 0, so a caller has to test the handle to learn whether there is a bitmap.
    rec.Handle = &rec;
    ASSERT_EQ(imgHandler(kImgExportDib, empty.addr(), Arg(&o), 0, Arg(&rec)), 0);
    EXPECT_EQ(rec.Handle, nullptr);
}

}  // namespace
