// Whole frames summed a band at a time give the sums that the library's
// row sum gives row by row, through the vector code this build and processor
// run, on sizes that leave partial bands, vector tails and partial passes, and
// the pixel digest sees every pixel inside the width and nothing past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ksimg32/ImageOps.h"
#include "TestImage.h"
#include "ksimg32.h"
#include "ksimg32_frames.h"

namespace {

struct Sums {
    std::vector<uint16_t> hi, lo;
    ImageRecord hiRec{}, loRec{};
    Sums(int w, int h, int stride, uint32_t seed) : hi(size_t(stride) * h), lo(size_t(stride) * h) {
        // Starting sums near the top of the 32-bit range, so that the
        // additions carry into the high half and wrap past 2^32.
        for (size_t i = 0; i < hi.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t start = 0xFFF00000u + (seed >> 12);
            hi[i] = uint16_t(start >> 16);
            lo[i] = uint16_t(start);
        }
        for (ImageRecord* r : {&hiRec, &loRec}) {
            r->Width = int16_t(w);
            r->Height = int16_t(h);
            r->Stride = int16_t(stride);
        }
        hiRec.Pixels = hi.data();
        loRec.Pixels = lo.data();
    }
};

std::vector<uint16_t> Frame(size_t samples, uint32_t seed) {
    std::vector<uint16_t> f(samples);
    for (auto& v : f) v = uint16_t((seed = seed * 1664525u + 1013904223u) >> 16);
    f[0] = 65535;
    return f;
}

class FrameSumsTest : public ::testing::Test {};

TEST_F(FrameSumsTest, EqualTheRowSumsOfTheImageLibrary) {
    const struct {
        int w, h, stride, frameStride, count;
    } cases[] = {
        {1280, 70, 1280, 1280, 19},  // the sensor's width: two whole bands and a part, two passes and a part
        {333, 150, 340, 345, 9},     // odd width, strides past it: vector tails, a band of 123 rows
        {31, 5, 31, 31, 1},          // narrower than one vector step
        {17, 3, 17, 20, 8},          // one whole pass
    };
    for (const auto& c : cases) {
        std::vector<std::vector<uint16_t>> frames;
        std::vector<const uint16_t*> pointers;
        for (int k = 0; k < c.count; ++k) frames.push_back(Frame(size_t(c.frameStride) * c.h, uint32_t(k + 3)));
        for (const auto& f : frames) pointers.push_back(f.data());

        Sums want(c.w, c.h, c.stride, 11);
        for (const auto& f : frames)
            for (int y = 0; y < c.h; ++y)
                imgHandler(kImgAccumulateRow, Arg(&want.hiRec), Arg(&want.loRec),
                           Arg(f.data() + size_t(y) * size_t(c.frameStride)), y);
        {
            Sums got(c.w, c.h, c.stride, 11);
            ASSERT_EQ(imgAccumulateFrames(&got.hiRec, &got.loRec, pointers.data(), c.count, c.frameStride), 0);
            // Samples past the width (the stride's padding) are left as they were.
            EXPECT_EQ(got.hi, want.hi) << c.w;
            EXPECT_EQ(got.lo, want.lo) << c.w;
        }
    }
}

TEST_F(FrameSumsTest, RefusesWhatCannotBeSummedAndAddsNothing) {
    const std::vector<uint16_t> frame(64 * 4, 7);
    const uint16_t* good[] = {frame.data(), frame.data()};
    const uint16_t* missing[] = {frame.data(), nullptr};
    Sums sums(64, 4, 64, 5);
    const std::vector<uint16_t> hi = sums.hi, lo = sums.lo;
    EXPECT_EQ(imgAccumulateFrames(&sums.hiRec, &sums.loRec, missing, 2, 64), 1);
    EXPECT_EQ(imgAccumulateFrames(&sums.hiRec, &sums.loRec, good, 2, 63), 1);  // rows overlapping
    EXPECT_EQ(imgAccumulateFrames(&sums.hiRec, &sums.loRec, nullptr, 2, 64), 1);
    EXPECT_EQ(imgAccumulateFrames(&sums.hiRec, nullptr, good, 2, 64), 1);
    ImageRecord noPixels = sums.loRec;
    noPixels.Pixels = nullptr;
    EXPECT_EQ(imgAccumulateFrames(&sums.hiRec, &noPixels, good, 2, 64), 1);
    EXPECT_EQ(sums.hi, hi);
    EXPECT_EQ(sums.lo, lo);
    EXPECT_EQ(imgAccumulateFrames(&sums.hiRec, &sums.loRec, good, 0, 64), 0);
    EXPECT_EQ(sums.lo, lo);
}

// Widths below, at and past one 64-lane step, with the stride's padding.
TEST(PixelDigest, ChangesWithEveryPixelInsideTheWidthAndNoneOutside) {
    for (const int w : {1, 63, 64, 130}) {
        const int h = 3, stride = w + 5;
        TestImage img(w, h, stride);
        for (size_t i = 0; i < img.px.size(); ++i) img.px[i] = uint16_t(i * 2654435761u >> 7);
        uint64_t before = 0;
        ASSERT_EQ(imgPixelDigest(&img.rec, &before), 0);
        uint64_t again = 0;
        ASSERT_EQ(imgPixelDigest(&img.rec, &again), 0);
        EXPECT_EQ(again, before);
        for (int y = 0; y < h; ++y)
            for (const int x : {0, w - 1}) {
                img.at(x, y) ^= 1;
                uint64_t changed = 0;
                ASSERT_EQ(imgPixelDigest(&img.rec, &changed), 0);
                EXPECT_NE(changed, before) << w << " at " << x << ", " << y;
                img.at(x, y) ^= 1;
            }
        for (int y = 0; y < h; ++y) img.at(stride - 1, y) ^= 0x8000;
        uint64_t padded = 0;
        ASSERT_EQ(imgPixelDigest(&img.rec, &padded), 0);
        EXPECT_EQ(padded, before) << w;
    }
}

TEST(PixelDigest, RefusesWhatCannotBeReadAndWritesNothing) {
    TestImage img(8, 2);
    uint64_t digest = 77;
    EXPECT_EQ(imgPixelDigest(nullptr, &digest), 1);
    EXPECT_EQ(imgPixelDigest(&img.rec, nullptr), 1);
    ImageRecord noPixels = img.rec;
    noPixels.Pixels = nullptr;
    EXPECT_EQ(imgPixelDigest(&noPixels, &digest), 1);
    ImageRecord narrowStride = img.rec;
    narrowStride.Stride = 7;
    EXPECT_EQ(imgPixelDigest(&narrowStride, &digest), 1);
    EXPECT_EQ(digest, 77u);
}

}  // namespace
