// The format ranges a pin offers: sizes, palette, FourCCs and the rates
// and intervals they state.
#include <gtest/gtest.h>

#include "mqcam1/stream/Formats.h"
#include "mqcam1/stream/Ranges.h"
#include "platform/kernel/KernelFixture.h"

using namespace mqcam1;
using namespace streamclass;

namespace {

// Ranges come from the simulated kernel pool, so a test that gets one hands it back with
// FreeFormatRange before it ends.
class RangesTest : public kerneltest::KernelTest {
   protected:
    // Just the current size varies. The limits stay at 8 x 2 and 1280 x 1024, and the tests expect
    // them back in the config caps. The size is not checked against them here, so the last test
    // can pass 65535.
    RangeGeometry Geometry(uint32_t w, uint32_t h) {
        RangeGeometry g;
        g.width = w;
        g.height = h;
        g.minWidth = 8;
        g.minHeight = 2;
        g.maxWidth = 1280;
        g.maxHeight = 1024;
        return g;
    }
    // Lowest, highest and default rate, in KiB per second because the last member is false; with
    // true they would count 1024 pixels per second.
    RangeRates dataRates{1000, 40000, 20000, false};
};

TEST_F(RangesTest, EightBitRangeCarriesAGreyPalette) {
    FormatRange* r = AllocateFormatRange(0, 8, 12, Geometry(1280, 1024), dataRates);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, 8u);
    EXPECT_EQ(r->mode, 0u);
    EXPECT_TRUE(r->HasPalette());
    const KS_DATARANGE_VIDEO_PALETTE& p = r->palette;
    // 1040 bytes more than the 296 of a range without a palette; the 256 colour entries of 4 bytes
    // take 1024 of them.
    EXPECT_EQ(p.DataRange.FormatSize, 1336u);
    EXPECT_EQ(p.DataRange.SampleSize, 1280u * 1024u);
    EXPECT_EQ(p.DataRange.MajorFormat, KSDATAFORMAT_TYPE_VIDEO);
    EXPECT_EQ(p.DataRange.SubFormat, *PixelFormatSubFormat(8));
    EXPECT_EQ(p.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO);
    EXPECT_EQ(p.bFixedSizeSamples, 1);
    EXPECT_EQ(p.bTemporalCompression, 1);
    EXPECT_EQ(p.StreamDescriptionFlags, 2u);
    const KS_BITMAPINFOHEADER& bmi = p.VideoInfo.header.bmiHeader;
    EXPECT_EQ(bmi.biSize, 40u);
    EXPECT_EQ(bmi.biWidth, 1280);
    // A negative height in a bitmap header means that the top row comes first. Code that computes
    // a size from this field has to drop the sign.
    EXPECT_EQ(bmi.biHeight, -1024);
    EXPECT_EQ(bmi.biPlanes, 1);
    EXPECT_EQ(bmi.biBitCount, 8);
    EXPECT_EQ(bmi.biCompression, MakeFourCC('R', 'G', 'G', 'B'));
    EXPECT_EQ(bmi.biSizeImage, 1280u * 1024u);
    EXPECT_EQ(bmi.biClrUsed, 256u);
    // Both ends of the palette and two entries between them: entry k holds k in blue, green and
    // red, which makes it a grey ramp.
    for (uint32_t k : {0u, 1u, 127u, 255u}) {
        const KS_RGBQUAD& q = p.VideoInfo.bmiColors[k];
        EXPECT_EQ(q.rgbBlue, k);
        EXPECT_EQ(q.rgbGreen, k);
        EXPECT_EQ(q.rgbRed, k);
        EXPECT_EQ(q.rgbReserved, 0);
    }
    FreeFormatRange(r);
}

TEST_F(RangesTest, SixteenBitRangeAndItsLimits) {
    FormatRange* r = AllocateFormatRange(0, 12, 12, Geometry(640, 480), dataRates);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->HasPalette());
    const KS_DATARANGE_VIDEO& v = r->video;
    EXPECT_EQ(v.DataRange.FormatSize, 296u);
    // Two bytes per pixel: 640 x 480 x 2 = 614,400.
    EXPECT_EQ(v.DataRange.SampleSize, 640u * 480u * 2u);
    EXPECT_EQ(v.VideoInfoHeader.bmiHeader.biClrUsed, 0u);
    EXPECT_EQ(v.VideoInfoHeader.bmiHeader.biBitCount, 16);
    const KS_VIDEO_STREAM_CONFIG_CAPS& c = v.ConfigCaps;
    EXPECT_EQ(c.guid, KSDATAFORMAT_SPECIFIER_VIDEOINFO);
    EXPECT_EQ(c.InputSize.cx, 640);
    EXPECT_EQ(c.InputSize.cy, 480);
    EXPECT_EQ(c.MinOutputSize.cx, 8);
    EXPECT_EQ(c.MinCroppingSize.cy, 2);
    // The output size moves in steps of 8 x 2, the same numbers as the smallest size, while
    // cropping below may move by single pixels.
    EXPECT_EQ(c.OutputGranularityX, 8);
    EXPECT_EQ(c.OutputGranularityY, 2);
    EXPECT_EQ(c.MaxOutputSize.cx, 1280);
    EXPECT_EQ(c.MaxCroppingSize.cy, 1024);
    EXPECT_EQ(c.CropGranularityX, 1);
    EXPECT_EQ(c.CropAlignY, 1);
    EXPECT_EQ(c.StretchTapsX, 0);
    // 640 x 480 x 16 bits: 4,915,200 bits; at 1000 KiB/s 10,000 per KiB.
    EXPECT_EQ(c.MaxFrameInterval, 4915200ll * 10000 / 8192);
    // The frame is 4,915,200 / 8192 = 600 KiB. The highest rate gives the shortest interval:
    // 10,000,000 / 40000 = 250 units of 100 ns per KiB, so 150,000 units or 15 ms. The lowest rate
    // gives the longest, 600 ms.
    EXPECT_EQ(c.MinFrameInterval, 4915200ll * 250 / 8192);
    // The average comes from the default rate: 10,000,000 / 20000 = 500 units per KiB, so 300,000
    // units or 30 ms.
    EXPECT_EQ(v.VideoInfoHeader.AvgTimePerFrame, 4915200ll * 500 / 8192);
    EXPECT_EQ(c.MinBitsPerSecond, 1000 * 8192);
    EXPECT_EQ(c.MaxBitsPerSecond, 40000 * 8192);
    EXPECT_EQ(v.VideoInfoHeader.dwBitRate, 20000u * 8192u);
    FreeFormatRange(r);
}

TEST_F(RangesTest, IntervalsAndBitRates) {
    // Pixel rates count 1024 pixels per second.
    EXPECT_EQ(RangeFrameInterval(1280, 1024, 8, 1000, true), 12800000);
    // A pixel rate ignores the depth, so 16 bits give the same 1.28 s as 8 bits.
    EXPECT_EQ(RangeFrameInterval(1280, 1024, 16, 1000, true), 12800000);
    // As a data rate the depth counts: 1280 x 1024 x 2 bytes are 2560 KiB, and at 2000 KiB/s they
    // take 1.28 s again.
    EXPECT_EQ(RangeFrameInterval(1280, 1024, 16, 2000, false), 12800000);
    // The per-unit quotient is taken first, as the camera's tables assume.
    EXPECT_EQ(RangeFrameInterval(1, 1, 8, 3, false), 3333333ll * 8 / 8192);
    // A rate of 0 has no interval; both kinds of rate answer the marker instead of dividing by
    // zero.
    EXPECT_EQ(RangeFrameInterval(1280, 1024, 16, 0, false), kNoInterval);
    EXPECT_EQ(RangeFrameInterval(1280, 1024, 16, 0, true), kNoInterval);
    // 24 bits x 3 x 1024 pixels = 73,728 bits per second. The limit below reaches the same number
    // as 3 bytes x 3 x 8192.
    EXPECT_EQ(RangeBitRate(24, 3, true), 72u * 1024u);
    EXPECT_EQ(RangeLimitBitsPerSecond(24, 3, true), 9u * 8192u);
    // A data rate already counts bytes, so the depth of 16 has no effect here: 3 x 8192 = 24,576.
    EXPECT_EQ(RangeBitRate(16, 3, false), 3u * 8192u);
    EXPECT_EQ(RangeLimitBitsPerSecond(16, 3, false), 3u * 8192u);
}

TEST_F(RangesTest, SpecialCodes) {
    // Pixel rates this time, as the last member says.
    RangeRates rates{1, 10, 5, true};
    FormatRange* count = AllocateFormatRange(0, 128, 0x100, Geometry(1280, 1024), rates);
    FormatRange* filter = AllocateFormatRange(0, 129, 0x200, Geometry(1280, 1024), rates);
    FormatRange* rgb = AllocateFormatRange(0, 130, 130, Geometry(4, 2), rates);
    ASSERT_TRUE(count && filter && rgb);
    // The count range has a fixed sample of 4 bytes, whatever the window; 1280 x 1024 was passed
    // in.
    EXPECT_EQ(count->video.DataRange.SampleSize, 4u);
    EXPECT_EQ(count->video.VideoInfoHeader.bmiHeader.biCompression, MakeFourCC('C', 'n', 't', ' '));
    // This range has a palette, yet the lines above read it through `video`. The two forms
    // therefore have to agree on their leading fields up to the bitmap header.
    EXPECT_TRUE(count->HasPalette());
    // The filtered stream's range states the whole window, samples vary.
    EXPECT_EQ(filter->video.DataRange.SampleSize, 1280u * 1024u);
    EXPECT_EQ(filter->video.bFixedSizeSamples, 0);
    EXPECT_EQ(rgb->video.DataRange.FormatSize, 296u);
    // Three bytes per pixel: 4 x 2 x 3 = 24. The compression of 0 below is the bitmap header's
    // value for plain RGB.
    EXPECT_EQ(rgb->video.DataRange.SampleSize, 24u);
    EXPECT_EQ(rgb->video.VideoInfoHeader.bmiHeader.biCompression, 0u);
    FreeFormatRange(count);
    FreeFormatRange(filter);
    FreeFormatRange(rgb);
}

TEST_F(RangesTest, SplitCapabilityDoublesMosaicFourCCs) {
    // The split flag shares one word with a number, 5 here and 15 for the second range.
    const uint32_t split = kFormatSplitFrame | 5;
    FormatRange* grey = AllocateFormatRange(0, 0, split, Geometry(8, 2), dataRates);
    FormatRange* bayer = AllocateFormatRange(0, 11, kFormatSplitFrame | 15, Geometry(8, 2), dataRates);
    ASSERT_TRUE(grey && bayer);
    EXPECT_EQ(grey->video.VideoInfoHeader.bmiHeader.biCompression, MakeFourCC('I', 'n', 't', 'r'));
    // The two letters of the mosaic are written twice; the grey range above gets a word of its own
    // instead.
    EXPECT_EQ(bayer->video.VideoInfoHeader.bmiHeader.biCompression, MakeFourCC('B', 'G', 'B', 'G'));
    FreeFormatRange(grey);
    FreeFormatRange(bayer);
}

TEST_F(RangesTest, NoRangeForUnknownCodesOrWithoutPool) {
    EXPECT_EQ(AllocateFormatRange(0, 7, 0, Geometry(8, 2), dataRates), nullptr);
    EXPECT_EQ(AllocateFormatRange(0, 200, 0, Geometry(8, 2), dataRates), nullptr);
    // Zero lets no further allocation through, so the next one fails and the caller gets null.
    kernel::pool::FailAfter(0);
    EXPECT_EQ(AllocateFormatRange(0, 5, 5, Geometry(8, 2), dataRates), nullptr);
    // The allocation below has to succeed, so the failure count is cleared first.
    kernel::pool::FailAfter(-1);
    // A window whose bytes would not fit 32 bits states no size.
    FormatRange* huge = AllocateFormatRange(0, 131, 0x800, Geometry(65535, 65535), dataRates);
    ASSERT_NE(huge, nullptr);
    // At one byte per pixel 65535 x 65535 is 4,294,836,225 and still fits 32 bits; two bytes per
    // pixel do not. The range is still made, with 0 in place of a wrapped size.
    EXPECT_EQ(huge->video.DataRange.SampleSize, 0u);
    FreeFormatRange(huge);
}

}  // namespace
