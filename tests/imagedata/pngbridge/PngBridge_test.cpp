/*
 * Sends 16-bit samples through the library as a raw file, a PNG and a raw file again, and checks
 * each stage apart. The fixture's Convert writes the raw input, calls the encoder and has pngcheck
 * judge the result. DecodeOwn then rebuilds the samples from the chunk list without the library,
 * so an encoder fault cannot be hidden by a matching decoder fault. PNG2RAW closes the circle, and
 * its output is compared with the input vector. Other tests hand the decoder files made with
 * libpng or by hand, to pin down which result code each kind of bad input gives and how much
 * memory it may cost.
 */
#include "pngbridge/PngBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <png.h>
#include <random>

#include "PngFile.h"
#include "imagedata/TestFiles.h"
#include "pngbridge.h"

namespace {

using pngfile::BE32;

// The byte order is made by shifts, so the result does not depend on the host: 0x1234 becomes 12
// 34 with highFirst and 34 12 without.
std::string RawBytes(const std::vector<uint16_t>& v, bool highFirst) {
    std::string s(v.size() * 2, '\0');
    for (size_t i = 0; i < v.size(); ++i) {
        const char hi = char(v[i] >> 8), lo = char(v[i] & 0xFF);
        s[i * 2] = highFirst ? hi : lo;
        s[i * 2 + 1] = highFirst ? lo : hi;
    }
    return s;
}

// Inverse of RawBytes for the same highFirst. An odd last byte would be dropped by the division,
// so a comparison with the expected vector does not show one stray trailing byte.
std::vector<uint16_t> FromRaw(const std::string& s, bool highFirst) {
    std::vector<uint16_t> v(s.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) {
        const uint16_t a = uint8_t(s[i * 2]), b = uint8_t(s[i * 2 + 1]);
        v[i] = highFirst ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
    }
    return v;
}

// The PNG predictor: picks whichever of left (a), above (b) and upper left (c) is nearest to a + b
// - c. Ties must go to a, then b, then c, or decoding drifts from the encoder. For a = 10, b = 20,
// c = 10 the estimate is 20, the distances are 10, 0 and 10, and b is taken.
int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Decodes the single IDAT of a file written by the library, checking on
// the way that every row carries filter type 4.
struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> samples;
    int nonPaethRows = 0;
};

// Joins the IDAT data, inflates it and undoes the Paeth filter row by row. It assumes 16-bit grey
// without interlace, two bytes per sample, and does not look at the rest of IHDR.
Decoded DecodeOwn(const std::vector<pngfile::Chunk>& chunks) {
    Decoded d;
    std::string z;
    for (const auto& c : chunks) {
        if (c.type == "IHDR") {
            d.width = BE32(c.data, 0);
            d.height = BE32(c.data, 4);
        }
        if (c.type == "IDAT") z += c.data;
    }
    const std::string raw = pngfile::Inflate(z);
    const size_t rowBytes = size_t(d.width) * 2;
    // Each row is one filter byte plus its samples, so 37 x 11 needs 11 * 75 = 825 bytes. On any
    // other size samples stays empty and nonPaethRows stays 0, which is why a test must compare
    // the samples too and not rely on the row count alone.
    if (raw.size() != d.height * (rowBytes + 1)) return d;
    std::vector<uint8_t> prev(rowBytes, 0), cur(rowBytes);
    for (uint32_t y = 0; y < d.height; ++y) {
        const uint8_t* in = reinterpret_cast<const uint8_t*>(raw.data()) + y * (rowBytes + 1);
        // A row of another type is counted but still decoded as Paeth, so its samples come out
        // wrong as well unless the two filters happen to agree.
        if (in[0] != 4) ++d.nonPaethRows;
        for (size_t i = 0; i < rowBytes; ++i) {
            // The left neighbour is two bytes back, the same byte of the previous sample.
            // Neighbours outside the image count as 0, which also holds for the first row because
            // prev starts as zeros.
            const int a = i >= 2 ? cur[i - 2] : 0, b = prev[i], c = i >= 2 ? prev[i - 2] : 0;
            // The sum is taken modulo 256, as PNG filtering demands; cur has to be filled from
            // left to right because later bytes read earlier ones.
            cur[i] = uint8_t(in[1 + i] + Paeth(a, b, c));
        }
        for (size_t i = 0; i < rowBytes; i += 2) d.samples.push_back(uint16_t(cur[i] << 8 | cur[i + 1]));
        prev = cur;
    }
    return d;
}

// Gives each test its own directory, so a file found or missing there is the work of that test.
class PngBridgeTest : public ::testing::Test {
protected:
    // Writes the raw file, converts it and checks the PNG with pngcheck.
    int32_t Convert(const std::vector<uint16_t>& v, int32_t w, int32_t h, int32_t bits, int32_t swap,
                    const char* keyword = nullptr, const char* text = nullptr) {
        // With swap 1 the raw file holds the high byte first, otherwise the low byte; FromRaw has
        // to be called with the same choice on the way back.
        testfiles::WriteAll(raw_, RawBytes(v, swap == 1));
        // A null keyword selects the plain function. An empty one still goes to the text-chunk
        // function, which lets a test try that case.
        const int32_t rc = keyword ? PNGBRIDGE_with_tEXt_Chunk(w, h, bits, swap, raw_.c_str(), png_.c_str(), keyword, text)
                                   : PNGBRIDGE(w, h, bits, swap, raw_.c_str(), png_.c_str());
        // A refused conversion is returned without a pngcheck run, since there may be no file to
        // look at.
        if (rc == kPngOk) {
            std::string report;
            EXPECT_TRUE(pngfile::PngcheckPasses(png_, &report)) << report;
        }
        return rc;
    }

    // Must stay declared before the three paths: members are initialised in declaration order and
    // the paths are built from it.
    testfiles::TempDir dir_;
    std::string raw_ = dir_.File("Temp.dat");
    std::string png_ = dir_.File("frame.png");
    std::string back_ = dir_.File("back.dat");
};

// Twelve bits are moved to the top of the sixteen by a shift of 4, so 1 becomes 16 and 4095
// becomes 65520, not 65535. The way back shifts down again and loses nothing.
TEST_F(PngBridgeTest, TwelveBitSamplesAreScaledIntoThePngAndBack) {
    const std::vector<uint16_t> v = {0, 1, 2048, 4095};
    ASSERT_EQ(Convert(v, 2, 2, 12, 0), kPngOk);
    const Decoded d = DecodeOwn(pngfile::Chunks(testfiles::ReadAll(png_)));
    EXPECT_EQ(d.samples, (std::vector<uint16_t>{0, 16, 32768, 65520}));
    ASSERT_EQ(PNG2RAW(12, 0, png_.c_str(), back_.c_str()), kPngOk);
    EXPECT_EQ(FromRaw(testfiles::ReadAll(back_), false), v);
}

// The odd sides make a mistaken row length or swapped sides show up as displaced samples.
TEST_F(PngBridgeTest, RoundTripsForEveryDepthFromEightToSixteenAndBothByteOrders) {
    std::mt19937 rng(3);
    const int32_t w = 37, h = 11;
    for (int32_t bits = 8; bits <= 16; ++bits)
        for (int32_t swap : {0, 1}) {
            std::vector<uint16_t> v(size_t(w * h));
            // Keeps the sample within its depth: for 12 bits the mask is 0x0FFF. Higher bits would
            // be pushed out by the upward shift and could not come back. The fixed seed repeats
            // the same samples in each run.
            for (auto& s : v) s = uint16_t(rng() & ((1u << bits) - 1));
            ASSERT_EQ(Convert(v, w, h, bits, swap), kPngOk) << bits << "/" << swap;
            const Decoded d = DecodeOwn(pngfile::Chunks(testfiles::ReadAll(png_)));
            ASSERT_EQ(d.samples.size(), v.size());
            // The expected PNG sample is the input moved to the top bits, for 8 bits 0xAB to
            // 0xAB00. Checking it apart from the round trip catches a scaling that is wrong in
            // both directions alike.
            for (size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(d.samples[i], uint16_t(v[i] << (16 - bits))) << bits << " sample " << i;
            ASSERT_EQ(PNG2RAW(bits, swap, png_.c_str(), back_.c_str()), kPngOk);
            EXPECT_EQ(FromRaw(testfiles::ReadAll(back_), swap == 1), v) << bits << "/" << swap;
        }
}

TEST_F(PngBridgeTest, ChunkSequenceOfTheSystemsFiles) {
    std::vector<uint16_t> v(size_t(kWorkFrameWidth) * kWorkFrameHeight);
    // The largest value is 1279 * 37 + 1023 * 11 = 58576, so the pattern does not wrap and both
    // bytes of the samples vary.
    for (int y = 0; y < kWorkFrameHeight; ++y)
        for (int x = 0; x < kWorkFrameWidth; ++x) v[size_t(y) * kWorkFrameWidth + x] = uint16_t((x * 37 + y * 11) & 0xFFFF);
    ASSERT_EQ(Convert(v, kWorkFrameWidth, kWorkFrameHeight, 16, 1, kPngMarkKeyword, kPngMarkText), kPngOk);
    const auto chunks = pngfile::Chunks(testfiles::ReadAll(png_));
    ASSERT_EQ(chunks.size(), 6u);
    const char* order[] = {"IHDR", "pHYs", "tEXt", "tEXt", "IDAT", "IEND"};
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, order[i]) << i;
        EXPECT_TRUE(chunks[i].crcOk) << i;
    }
    const std::string& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(BE32(ihdr, 0), 1280u);
    EXPECT_EQ(BE32(ihdr, 4), 1024u);
    // Bit depth 16, colour type 0 (grey), then compression, filter and interlace methods, all 0.
    // The explicit length is needed because the literal contains zero bytes.
    EXPECT_EQ(ihdr.substr(8), std::string("\x10\x00\x00\x00\x00", 5));
    // 2835 pixels per metre on both axes, about 72 per inch; the last byte, 1, says that the unit
    // is the metre.
    EXPECT_EQ(chunks[1].data, pngfile::BE32Bytes(2835) + pngfile::BE32Bytes(2835) + std::string(1, '\x01'));
    // The lengths count keyword, separating zero and text: 8 + 1 + 36 = 45 here and 8 + 1 + 9 = 18
    // below. The text itself has no zero at its end.
    EXPECT_EQ(chunks[2].data, std::string("Software\0Created by Ordwyn Graphics Processor", 45));
    EXPECT_EQ(chunks[3].data, std::string("Marquell\0Depth: 16", 18));
    // Level 9 is announced in the zlib header.
    EXPECT_EQ(uint8_t(chunks[4].data[0]), 0x78);
    // The top two bits of 0xDA are zlib's mark for its strongest setting, which levels 7 to 9
    // share. The pair 0x78DA is also a multiple of 31, as the header's own check requires.
    EXPECT_EQ(uint8_t(chunks[4].data[1]), 0xDA);
    const Decoded d = DecodeOwn(chunks);
    EXPECT_EQ(d.nonPaethRows, 0);
    EXPECT_EQ(d.samples, v);
    EXPECT_TRUE(chunks[5].data.empty());

    // Left for a person to open in an image viewer.
    if (const char* out = std::getenv("KS_TEST_OUTPUT"))
        std::filesystem::copy_file(png_, std::string(out) + "/pngbridge-frame.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

// A frame large enough for its rows to be compressed in several parts: a
// noisy beam reads back through libpng sample for sample, and the stream
// is one zlib stream whose check value is the whole image's.
TEST_F(PngBridgeTest, ALargeNoisyFrameIsOneStreamThatReadsBackExactly) {
    const int32_t w = 1000, h = 700;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<uint16_t> v(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double r2 = (x - 500.0) * (x - 500.0) + (y - 350.0) * (y - 350.0);
            // The clamp has to come before the cast: the noise can carry the background of 200
            // below zero, and converting a double outside the range of uint16_t is undefined.
            v[size_t(y) * size_t(w) + size_t(x)] =
                uint16_t(std::clamp(200 + 60000 * std::exp(-r2 / 20000.0) + noise(rng), 0.0, 65535.0));
        }
    ASSERT_EQ(Convert(v, w, h, 16, 0, kPngMarkKeyword, kPngMarkText), kPngOk);
    const auto chunks = pngfile::Chunks(testfiles::ReadAll(png_));
    size_t idats = 0;
    for (const auto& c : chunks) idats += c.type == "IDAT";
    EXPECT_EQ(idats, 1u);
    // Inflate gives an empty string unless zlib reaches the end of the stream with a matching
    // check value. A wrongly combined check value therefore shows up here as missing samples.
    const Decoded d = DecodeOwn(chunks);
    EXPECT_EQ(d.nonPaethRows, 0);
    EXPECT_EQ(d.samples, v);
    ASSERT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngOk);
    EXPECT_EQ(FromRaw(testfiles::ReadAll(back_), false), v);
}

TEST_F(PngBridgeTest, NoCallerChunkWithoutKeywordAndText) {
    const std::vector<uint16_t> v = {1, 2, 3, 4};
    for (const auto& kt : {std::pair<const char*, const char*>{"", "x"}, {"Marquell", ""}, {nullptr, nullptr}}) {
        // The first two pairs reach the text-chunk function with one part empty; the pair of nulls
        // goes through the plain function. All three must give the same five chunks.
        const int32_t rc = kt.first || kt.second ? Convert(v, 2, 2, 16, 0, kt.first ? kt.first : "", kt.second)
                                                 : Convert(v, 2, 2, 16, 0);
        ASSERT_EQ(rc, kPngOk);
        const auto chunks = pngfile::Chunks(testfiles::ReadAll(png_));
        ASSERT_EQ(chunks.size(), 5u);
        EXPECT_EQ(chunks[2].type, "tEXt");
        EXPECT_EQ(chunks[3].type, "IDAT");
    }
}

TEST_F(PngBridgeTest, ShortRawFileWritesNoPng) {
    // Seven bytes, one less than the 2 x 2 samples of two bytes need. The refusal has to come
    // before the output is created, as the next check but one shows.
    testfiles::WriteAll(raw_, std::string(2 * 2 * 2 - 1, '\x01'));
    EXPECT_EQ(PNGBRIDGE(2, 2, 16, 0, raw_.c_str(), png_.c_str()), kPngBadData);
    EXPECT_FALSE(std::filesystem::exists(png_));
    EXPECT_EQ(PNGBRIDGE(2, 2, 16, 0, dir_.File("missing.dat").c_str(), png_.c_str()), kPngInputFailed);
    EXPECT_EQ(PNGBRIDGE(0, 2, 16, 0, raw_.c_str(), png_.c_str()), kPngBadData);
    // From here on the raw file is complete, so the failures that follow come from the output path
    // or the keyword.
    testfiles::WriteAll(raw_, std::string(8, '\x01'));
    EXPECT_EQ(PNGBRIDGE(2, 2, 16, 0, raw_.c_str(), dir_.File("no/dir/x.png").c_str()), kPngOutputFailed);
    // A keyword the PNG standard does not allow cannot be added.
    for (const std::string& k : {std::string(80, 'k'), std::string(" lead"), std::string("two  spaces"),
                                 std::string("ctl\x01")}) {
        // In turn: one character beyond the limit of 79, a leading space, two spaces in a row, and
        // a control character.
        EXPECT_EQ(PNGBRIDGE_with_tEXt_Chunk(2, 2, 16, 0, raw_.c_str(), png_.c_str(), k.c_str(), "t"), kPngOutputFailed)
            << k;
    }
    // 79 characters is the longest keyword allowed and must still pass; the length found below is
    // 2, one for the text and one for its zero.
    ASSERT_EQ(Convert(std::vector<uint16_t>(4, 1), 2, 2, 16, 0, std::string(79, 'k').c_str(), "t"), kPngOk);
    int32_t length = 0;
    EXPECT_EQ(GetPNG_tEXt_ChunkLength(png_.c_str(), std::string(79, 'k').c_str(), &length), kPngOk);
    EXPECT_EQ(length, 2);
}

// Writes a PNG with libpng directly, for the kinds the library refuses.
void WriteForeignPng(const std::string& path, int depth, int colour) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. With a fixed, valid image that means a broken
    // test setup, so the run ends at once.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, f);
    png_set_IHDR(png, info, 4, 2, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Four pixels at up to eight bytes each, enough for every depth and colour type. Equal bytes
    // make each 16-bit sample 0x5555 in either byte order, so the expected value does not depend
    // on a swap.
    std::vector<uint8_t> row(4 * 8, 0x55);
    for (int y = 0; y < 2; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Depth and colour type are varied one at a time, so each is shown to cause a refusal by itself;
// the accepted file then proves that the foreign writer is not the reason.
TEST_F(PngBridgeTest, OnlySixteenBitGreyIsDecoded) {
    WriteForeignPng(png_, 8, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngBadData);
    WriteForeignPng(png_, 16, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngBadData);
    WriteForeignPng(png_, 16, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngOk);
    EXPECT_EQ(FromRaw(testfiles::ReadAll(back_), false), std::vector<uint16_t>(8, 0x5555));

    testfiles::WriteAll(png_, "not a png at all");
    EXPECT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngBadData);
    EXPECT_EQ(PNG2RAW(16, 0, dir_.File("missing.png").c_str(), back_.c_str()), kPngInputFailed);

    // A file cut inside its image data.
    ASSERT_EQ(Convert(std::vector<uint16_t>(64 * 64, 0), 64, 64, 16, 0), kPngOk);
    std::string bytes = testfiles::ReadAll(png_);
    // The closing IEND chunk takes 12 bytes, so the other 18 come off the end of the IDAT chunk,
    // starting with its 4-byte CRC.
    testfiles::WriteAll(png_, bytes.substr(0, bytes.size() - 30));
    EXPECT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngBadData);
}

// A 16-bit grey PNG that claims width x height but carries one compressed
// row of zeros.
std::string ClaimingPng(uint32_t width, uint32_t height) {
    std::string ihdr = pngfile::BE32Bytes(width) + pngfile::BE32Bytes(height) + std::string("\x10\x00\x00\x00\x00", 5);
    std::string row(size_t(width) * 2 + 1, '\0');
    // compress takes the room available in size and leaves the bytes used there, hence the resize
    // that follows. The result is a complete zlib stream, so the data is well formed and merely
    // too short for the height claimed.
    uLongf size = compressBound(uLong(row.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(row.data()), uLong(row.size()));
    z.resize(size);
    return pngfile::Signature() + pngfile::MakeChunk("IHDR", ihdr) + pngfile::MakeChunk("IDAT", z) +
           pngfile::MakeChunk("IEND", "");
}

TEST_F(PngBridgeTest, ImageSizesFromTheFileAreBoundedAndCostOnlyWhatTheFileHolds) {
    // Sides beyond the system's 16-bit image sizes are refused at the header.
    testfiles::WriteAll(png_, ClaimingPng(40000, 40000));
    // Taken after the first file is built, so that the test's own buffers for it are not charged
    // to the reader.
    const long before = testfiles::PeakKilobytes();
    EXPECT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngBadData);
    // 20000 x 20000 samples would be 800 MB; the file ends after its first
    // row, so the image it claims is never filled in.
    testfiles::WriteAll(png_, ClaimingPng(20000, 20000));
    EXPECT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngBadData);
    // The limit is 100 MB, far below the 800 MB of the claimed image but with room for ordinary
    // overhead.
    EXPECT_LT(testfiles::PeakKilobytes() - before, 100 * 1024);
    EXPECT_FALSE(std::filesystem::exists(back_));
}

// A text chunk whose length field claims far more than the file holds, or
// more than any chunk of ours needs, is refused before memory is sized by
// it, by the image read and by the text-chunk functions alike.
TEST_F(PngBridgeTest, AHostileChunkLengthCostsAlmostNothing) {
    const std::string hostile = pngfile::HostileTextPng();
    ASSERT_EQ(hostile.size(), 96u);
    testfiles::WriteAll(png_, hostile);
    const std::string png = png_, back = back_;
    const long peak = testfiles::PeakKilobytesOf([&] {
        int32_t length = 0;
        char text[40] = {};
        // The chain stops at the first call that answers otherwise, and the false result is what
        // the check on the peak below reports.
        return PNG2RAW(16, 1, png.c_str(), back.c_str()) == kPngBadData &&
               GetPNG_tEXt_ChunkLength(png.c_str(), kPngMarkKeyword, &length) == kPngBadData &&
               GetPNG_tEXt_Chunk(png.c_str(), kPngMarkKeyword, text, 40) == kPngBadData;
    });
    // Has to precede the upper limit, which a negative value would meet.
    ASSERT_GE(peak, 0) << "a call answered otherwise";
    EXPECT_LT(peak, 50 * 1024);
    EXPECT_FALSE(std::filesystem::exists(back_));

    // A chunk that the file does hold whole but that is larger than any of
    // ours: the text functions refuse it, the image still reads (the chunk
    // is passed over). One of ordinary size reads everywhere.
    const std::vector<uint16_t> image(1280 * 1024, 0x1234);
    // The first text alone is one byte over the limit, and the keyword with its zero adds five
    // more to the chunk.
    const std::string big(pngbridge::kMaxChunkBytes + 1, 'a'), fair(100000, 'b');
    for (const std::string* text : {&big, &fair}) {
        SCOPED_TRACE(text->size());
        ASSERT_EQ(Convert(image, 1280, 1024, 16, 0, "Note", text->c_str()), kPngOk);
        EXPECT_EQ(PNG2RAW(16, 0, png_.c_str(), back_.c_str()), kPngOk);
        EXPECT_EQ(FromRaw(testfiles::ReadAll(back_), false), image);
        int32_t length = 0;
        EXPECT_EQ(GetPNG_tEXt_ChunkLength(png_.c_str(), "Note", &length), text == &big ? kPngBadData : kPngOk);
        if (text == &fair) {
            // The reported length includes the terminating zero: 100001 for the text of 100000.
            EXPECT_EQ(length, int32_t(fair.size() + 1));
        }
    }
}

// The shift is 16 - bits, taken modulo 32. Depth 17 gives -1 and so 31, which moves all bits out
// of the low sixteen; depth 12 gives 4. ScaleIn exchanges the bytes before shifting and ScaleOut
// after it, so the two undo each other: 0xFF0F goes to 0xFFF0 and back.
TEST(PngBridgeScaling, ShiftsCountModuloThirtyTwo) {
    EXPECT_EQ(pngbridge::ScaleIn(0x0FFF, 12, false), 0xFFF0);
    EXPECT_EQ(pngbridge::ScaleIn(0xFF0F, 12, true), 0xFFF0);  // bytes exchanged first
    EXPECT_EQ(pngbridge::ScaleIn(0x1234, 16, false), 0x1234);
    EXPECT_EQ(pngbridge::ScaleIn(0x0001, 0, false), 0);       // shift 16
    EXPECT_EQ(pngbridge::ScaleIn(0x8001, 17, false), 0);      // shift 31
    EXPECT_EQ(pngbridge::ScaleOut(0xFFF0, 12, false), 0x0FFF);
    EXPECT_EQ(pngbridge::ScaleOut(0xFFF0, 12, true), 0xFF0F);
    EXPECT_EQ(pngbridge::ScaleOut(0xFFFF, 0, false), 0);
    EXPECT_EQ(GetDLLVersion(), 4);
}

}  // namespace
