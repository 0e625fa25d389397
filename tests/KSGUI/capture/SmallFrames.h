// The pipeline in Demo with a small capture window, so that many samples
// of chosen pixel values fit into the frame store quickly, and a free
// space on disk that a test sets.
#pragma once

#include <algorithm>
#include <cstdint>

#include "CaptureFixture.h"
#include "capture/FrameGrabber.h"

namespace test {

class SmallFrames : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        gFreeFrames = -1;
        Sample::SetFrameCountOnDisk(&FakeFrameCount);
    }
    void TearDown() override {
        Sample::SetFrameCountOnDisk(nullptr);
        Sample::SetNetworkFolderTest(nullptr);
        CaptureFixture::TearDown();
    }

    // The capture window w x h from the top left; the current image and the
    // frame store follow it, with `size` slots.
    void UseWindow(int16_t w, int16_t h, int16_t size, bool wrap = true) {
        CaptureRoi roi{};
        FrameGrabber::GetCaptureGeometry(roi);
        roi.WinX = roi.MinX;
        roi.WinY = roi.MinY;
        roi.WinWidth = w;
        roi.WinHeight = h;
        ASSERT_EQ(fgConfig(FGM_ROI_CONFIG, FG_SET, &roi), 0);
        Image::AttachImageBuffer(Image::CurrentImage, Image::CurrentTransfer);
        Image::InitImageRecord(Image::CurrentImage, &Image::CurrentTransfer);
        ASSERT_EQ(Image::CurrentImage.Width, w);
        ASSERT_EQ(Image::CurrentImage.Height, h);
        Sample::SetDiskBufferLimit(size);
        Sample::SetBufferSize(size);
        Sample::gBuffer.BufferWrap = wrap;
        Sample::OpenSampleBuffer(true);
        ASSERT_TRUE(Sample::gBuffer.StoreOpen);
    }

    // Stores a frame whose every pixel is `value`; the slot it took.
    int16_t Store(uint16_t value) {
        ImageRecord& image = Image::CurrentImage;
        std::fill_n(image.Pixels, size_t(image.Stride) * size_t(image.Height), value);
        image.FrameTag = ++nextTag_;
        image.BitsPerPixel = 16;
        Sample::StoreSample(image);
        return image.SampleNumber;
    }

    // Every pixel of the current image's window equals value.
    static bool CurrentImageIs(uint16_t value) {
        const ImageRecord& image = Image::CurrentImage;
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x)
                if (image.Pixels[size_t(y) * size_t(image.Stride) + size_t(x)] != value) return false;
        return true;
    }

    // Frames that fit on the disk, as the frame store would count them for
    // a file system with room for gFreeFrames frames of 1280 x 1024 (-1:
    // room for the largest count).
    static inline int32_t gFreeFrames = -1;
    static inline int16_t gLastFactors[2] = {0, 0};
    static int16_t FakeFrameCount(const char*, const int16_t* factors, int16_t wanted) {
        gLastFactors[0] = factors[0];
        gLastFactors[1] = factors[1];
        const int64_t frame = int64_t(factors[0]) * factors[1];
        if (frame <= 0) return 0;
        const int64_t free = gFreeFrames < 0 ? int64_t(1) << 40 : int64_t(gFreeFrames) * 2560 * 1024;
        return int16_t(std::min<int64_t>({free / frame, wanted, 1024}));
    }

    int32_t nextTag_ = 5000;
};

}  // namespace test
