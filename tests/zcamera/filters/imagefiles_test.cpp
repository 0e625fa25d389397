// The camera's frame as image, table and raw files.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <wx/image.h>

#include <filesystem>

#include "FilterRig.h"
#include "zcamera/ZUiThread.h"

namespace {

namespace fs = std::filesystem;
using ftest::ReadText;

// The last pixel has different high and low bytes, so a swapped or dropped byte shows in every
// format.
class ImageFiles : public ::testing::Test {
protected:
    ImageFiles() : rig_("zcam-imagefiles", 3, 2) { rig_.Fill({1, 2, 3, 4, 5, 0x1234}); }
    ZCamera* C() { return rig_.Camera(); }
    ftest::DisplayCamera rig_;
};

// Returns the samples row by row, or nothing if the file cannot be opened or is not 16-bit grey,
// so a comparison with the frame then fails. Width, height and depth are set from the header even
// when the format is another one.
std::vector<uint16_t> ReadPng16(const char* path, uint32_t& width, uint32_t& height, int& depth) {
    std::vector<uint16_t> values;
    FILE* f = std::fopen(path, "rb");
    if (!f) return values;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        depth = png_get_bit_depth(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY && depth == 16) {
            std::vector<uint8_t> row(width * 2);
            for (uint32_t y = 0; y < height; ++y) {
                png_read_row(png, row.data(), nullptr);
                // PNG stores the high byte first: 0x12 and 0x34 become 0x1234.
                for (uint32_t x = 0; x < width; ++x) values.push_back(uint16_t(row[2 * x] << 8 | row[2 * x + 1]));
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return values;
}

TEST_F(ImageFiles, FrameTableAndTheExtensionsCase) {
    EXPECT_EQ(C()->SaveImageCSV(".\\data\\frame.csv"), 0u);
    EXPECT_EQ(ReadText("data/frame.csv"), "00001;00002;00003\n00004;00005;04660\n");
    // The extension alone turns the image call into the table writer, so both files must match.
    EXPECT_EQ(C()->SaveImageBitmap(".\\data\\via.csv"), 0u);
    EXPECT_EQ(ReadText("data/via.csv"), ReadText("data/frame.csv"));
    // upper case is no table but an image the toolkit refuses
    EXPECT_EQ(C()->SaveImageBitmap(".\\data\\upper.CSV"), uint32_t{ZC_ERR_WRITE});
    EXPECT_EQ(C()->SaveImageBitmap(".\\data\\x.foo"), uint32_t{ZC_ERR_WRITE});
    EXPECT_EQ(C()->SaveImageBitmap(".\\missing\\x.bmp"), uint32_t{ZC_ERR_WRITE});
    // The table call answers 0 for a missing folder, where the image call above answers
    // ZC_ERR_WRITE.
    EXPECT_EQ(C()->SaveImageCSV(".\\missing\\x.csv"), 0u);
    // nothing left of the refused files, no temporary file either
    for (const auto& e : fs::directory_iterator("data")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "frame.csv" || name == "via.csv" || name == "camera.log") << name;
    }
}

TEST_F(ImageFiles, RawFrameIsLittleEndian) {
    EXPECT_EQ(C()->SaveImageBitmap("raw.bin"), 0u);
    const std::string raw = ReadText("raw.bin");
    // Six pixels of two bytes and no header, which puts the last pixel at bytes 10 and 11.
    ASSERT_EQ(raw.size(), 12u);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(uint8_t(raw[10]), 0x34);
    EXPECT_EQ(uint8_t(raw[11]), 0x12);
}

TEST_F(ImageFiles, ColourMode2ToBmpCarriesHighAndLowBytes) {
    rig_.BetweenFrames([](ZCamera* c) { c->SetColourMode(2); });
    ASSERT_EQ(C()->SaveImageBitmap("grey.bmp"), 0u);
    // wxImage can decode only formats whose handlers are registered, so this comes before the
    // load.
    zcam::EnsureImageHandlers();
    wxImage image("grey.bmp", wxBITMAP_TYPE_BMP);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), 3);
    // Red carries the high byte and green the low one, so 0x1234 at column 2 of row 1 splits into
    // 0x12 and 0x34, and blue stays 0.
    EXPECT_EQ(image.GetRed(2, 1), 0x12);
    EXPECT_EQ(image.GetGreen(2, 1), 0x34);
    EXPECT_EQ(image.GetBlue(2, 1), 0);
    EXPECT_EQ(image.GetGreen(1, 0), 2);
}

TEST_F(ImageFiles, ColourMode2ToPngAndTiffIs16BitGrey) {
    rig_.BetweenFrames([](ZCamera* c) { c->SetColourMode(2); });
    ASSERT_EQ(C()->SaveImageBitmap("grey.png"), 0u);
    uint32_t w = 0, h = 0;
    int depth = 0;
    // The call also fills w, h and depth, so the checks on them have to follow it.
    EXPECT_EQ(ReadPng16("grey.png", w, h, depth), rig_.Frame());
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    ASSERT_EQ(C()->SaveImageBitmap("grey.tif"), 0u);
    TIFF* tif = TIFFOpen("grey.tif", "r");
    ASSERT_NE(tif, nullptr);
    uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(bits, 16);
    std::vector<uint16_t> row(3), all;
    for (uint32_t y = 0; y < 2; ++y) {
        // libtiff hands 16-bit samples over in the host's byte order, so they go into the row as
        // they are, without the joining of bytes that the PNG reader needs.
        TIFFReadScanline(tif, row.data(), y, 0);
        all.insert(all.end(), row.begin(), row.end());
    }
    TIFFClose(tif);
    EXPECT_EQ(all, rig_.Frame());
}

// The colour mode is left as the rig set it, and the saved picture must show what the display
// would. Red, green and blue are equal in a grey picture, so the checks take a different channel
// here and there: 640 >> 6 = 10, 16383 >> 6 = 255 and 0x1000 >> 6 = 64.
TEST_F(ImageFiles, GreyModeUsesTheDisplayValue) {
    // 14 bits: the display shows p >> 6, at most 255
    rig_.Fill({0, 64, 640, 16383, 0x1000, 0xFFFF});
    ASSERT_EQ(C()->SaveImageBitmap("grey8.png"), 0u);
    zcam::EnsureImageHandlers();
    wxImage image("grey8.png", wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetRed(1, 0), 1);
    EXPECT_EQ(image.GetBlue(2, 0), 10);
    EXPECT_EQ(image.GetGreen(0, 1), 255);
    EXPECT_EQ(image.GetRed(1, 1), 64);
}

}  // namespace
