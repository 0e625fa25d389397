/*
 * Checks how image file headers are built, recognised, refused and derived for files that lack
 * one. Headers are made in memory, written to temporary files where needed and read back through
 * the functions under test. Several cases depend on fields keeping their earlier value after a
 * failure, so the starting state of a header is part of each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../core/TestFiles.h"
#include "capture/Image.h"
#include "mainwin/ImageFiles.h"

namespace {

// Clears the whole object including any padding, so that comparing or writing its raw bytes gives
// the same result each time.
ImageFileHeader Zeroed() {
    ImageFileHeader h;
    std::memset(&h, 0, sizeof h);
    return h;
}

TEST(ImageFileHeader, BuiltHeaderBytes) {
    ImageRecord image{};
    image.Width = 240;
    image.Height = 240;
    image.Stride = 240;
    image.PixelWidth = 9.9f;
    image.PixelHeight = 9.9f;
    ImageFileHeader h = Zeroed();
    File::BuildImageFileHeader(image, 1, 3, h);
    const auto* b = reinterpret_cast<const unsigned char*>(&h);
    // The first four bytes are 128 in little-endian order, followed by the revision text padded
    // with zeros: 4 + 9 + 7 = 20 bytes.
    EXPECT_EQ(0, std::memcmp(b, "\x80\0\0\0ovtw4.8.3\0\0\0\0\0\0\0", 20));
    EXPECT_EQ(h.Width, 240);
    EXPECT_EQ(h.ImageSize, 240 * 240);
    EXPECT_EQ(h.BitCount, 16);
    EXPECT_EQ(h.FrameCount, 3);
    EXPECT_EQ(h.FileType, 1);
    for (int i = 48; i < 128; ++i) EXPECT_EQ(b[i], 0) << i;
}

// Only the major number and the first digit after the dot count, so 4.10.0 reads as 4.1 and falls
// on the ten-bit side. Versions below 4.4 are ten-bit, and an empty revision reads as 0.
TEST(ImageFileHeader, VersionRule) {
    struct Case {
        const char* Rev;
        double Version;
        bool TenBit;
    } cases[] = {
        {"ovtw4.3.2", 4.3, true}, {"ovtw4.4.0", 4.4, false}, {"ovtw4.10.0", 4.1, true}, {"", 0, true},
        {"ovtw4.8.3", 4.8, false},
    };
    for (const Case& c : cases) {
        ImageFileHeader h = Zeroed();
        std::strncpy(h.Rev, c.Rev, sizeof h.Rev);
        EXPECT_NEAR(File::ImageFileVersion(h.Rev), c.Version, 1e-6) << c.Rev;
        EXPECT_EQ(File::IsTenBitImageFile(h), c.TenBit) << c.Rev;
    }
}

TEST(ImageFileHeader, FindFrameSize) {
    int16_t w = 0, h = 0;
    EXPECT_TRUE(File::FindFrameSize(380 * 243, w, h));
    EXPECT_EQ(w, 380);
    EXPECT_EQ(h, 243);
    w = 7;
    // An unknown pixel count must leave the caller's width and height untouched, hence the marker
    // value 7 set before the call.
    EXPECT_FALSE(File::FindFrameSize(12345, w, h));
    EXPECT_EQ(w, 7);
}

TEST(ImageFileHeader, HostileHeadersAreRefused) {
    testfiles::TempDir dir;
    ImageRecord image{};
    image.Width = image.Height = image.Stride = 120;
    ImageFileHeader good = Zeroed();
    File::BuildImageFileHeader(image, 1, 1, good);
    // Writes only the first n bytes of the header, so 100 produces a file that ends inside it.
    auto write = [&](const ImageFileHeader& h, size_t n) {
        const std::string p = dir / "h.bin";
        testfiles::Put(p, std::string(reinterpret_cast<const char*>(&h), n));
        return p;
    };
    ImageFileHeader out = Zeroed();
    EXPECT_EQ(CheckBinaryImageHeader(write(good, 128), out), 0);
    EXPECT_EQ(CheckBinaryImageHeader(write(good, 100), out), 1);
    // Every bad header starts as a copy of the good one, so exactly one field is the cause of the
    // refusal.
    ImageFileHeader bad = good;
    bad.Width = 0;
    EXPECT_EQ(CheckBinaryImageHeader(write(bad, 128), out), 1);
    bad = good;
    bad.ImageSize = 119 * 120;  // rows shorter than the width
    EXPECT_EQ(CheckBinaryImageHeader(write(bad, 128), out), 1);
    bad = good;
    bad.FrameCount = -4;
    EXPECT_EQ(CheckBinaryImageHeader(write(bad, 128), out), 1);
}

}  // namespace

namespace {

// The same 57600 bytes fit two layouts: 4 frames of 120 * 120 = 14400, or one of 240 * 240.
// Resolution 0 selects the first and is kept in the header; 1 and 2 select the second and leave
// -1.
TEST(ImageFileHeader, HeaderlessBinaryFileSizedByResolution) {
    testfiles::TempDir dir;
    const std::string p = dir / "raw.bin";
    testfiles::Put(p, std::string(57600, '\x01'));
    struct Case {
        int16_t Resolution;
        int16_t Side;
        int16_t Frames;
        int16_t StoredResolution;
    } cases[] = {{0, 120, 4, 0}, {1, 240, 1, -1}, {2, 240, 1, -1}};
    for (const Case& c : cases) {
        ImageFileHeader h = Zeroed();
        File::InitImageFileHeader(h);
        EXPECT_EQ(File::DeriveImageHeader(p, h, c.Resolution), 0);
        EXPECT_EQ(h.Width, c.Side) << c.Resolution;
        EXPECT_EQ(h.Height, c.Side);
        EXPECT_EQ(h.FrameCount, c.Frames);
        EXPECT_EQ(h.Resolution, c.StoredResolution);
        EXPECT_EQ(h.VideoFormat, -1);
        EXPECT_EQ(h.BitCount, 8);
        EXPECT_EQ(h.FileType, 1);
    }
    // Seven bytes match no frame size, so the call reports 1 and the width keeps the -1 from the
    // initialisation.
    testfiles::Put(p, std::string(7, '\x01'));
    ImageFileHeader h = Zeroed();
    File::InitImageFileHeader(h);
    EXPECT_EQ(File::DeriveImageHeader(p, h, 2), 1);
    EXPECT_EQ(h.Width, -1);
}

// A 6 by 4 image is readable, but its size is not a listed one. The call returns 1, yet the type,
// width and height found in the file stay in the header, and only the frame count remains -1.
TEST(ImageFileHeader, AsciiFileOfUnlistedSizeKeepsItsCount) {
    testfiles::TempDir dir;
    const std::string p = dir / "small.img";
    ImageRecord image{};
    image.Width = image.Stride = 6;
    image.Height = 4;
    ImageFileHeader written = Zeroed();
    File::BuildImageFileHeader(image, 2, 1, written);
    // One sample for each pixel: 6 * 4 = 24.
    const std::vector<uint16_t> samples(24, 7);
    ASSERT_EQ(fileImgSave(p.c_str(), &written, samples.data(), 0), 0);
    ImageFileHeader h = Zeroed();
    File::InitImageFileHeader(h);
    EXPECT_EQ(File::DeriveImageHeader(p, h, 1), 1);
    EXPECT_EQ(h.FileType, 2);
    EXPECT_EQ(h.Width, 6);
    EXPECT_EQ(h.Height, 4);
    EXPECT_EQ(h.FrameCount, -1);
}

}  // namespace
