// The bad-pixel overlay and the simulated hardware correction: what the
// calibration would do to the frames, shown before anything is written to
// the camera.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zcamera/filters/ZCalibration.h"
#include "zcamera/filters/ZFrameLayout.h"
#include "zcamera/filters/ZGenerateFPGA.h"
#include "zcamera/ZPaths.h"

namespace zcam {

namespace {
constexpr const char* kWhiteMap = ".\\data\\rej1_unsaturated.png";
constexpr const char* kDarkMap = ".\\data\\rej2_noisy.png";
constexpr const char* kCodes = ".\\data\\fpga_cordata.bin";
}  // namespace

ZShowBadPixels::ZShowBadPixels() : ZImgFilterCls("Bad pixel overlay") {}

void ZShowBadPixels::Initialise() {
    std::lock_guard lock(lock_);
    Build();
}

void ZShowBadPixels::Reinitialise() {
    std::lock_guard lock(lock_);
    badFlags_.clear();
    badMask_.clear();
    Build();
}

// Runs with lock_ already held by its callers, and ApplyWindow takes it again, so the mutex must
// be a recursive one.
void ZShowBadPixels::Build() {
    maxValue_ = Camera->GetMaxPixelValue();
    invalid_ = false;
    const uint32_t w = Camera->GetWidth(), h = Camera->GetHeight();
    // A map that cannot be read is replaced by a black one of the camera's current size. Black is
    // not white, so the flags below then count each of its pixels as bad.
    if (!whiteMap_.LoadPng(kWhiteMap)) whiteMap_.Create(w, h);
    if (!darkMap_.LoadPng(kDarkMap)) darkMap_.Create(w, h);
    // The window starts as the whole unflipped map, so ApplyWindow crops only when the camera
    // reports another size or a mirrored axis.
    mapWidth_ = windowWidth_ = whiteMap_.Width();
    mapHeight_ = windowHeight_ = whiteMap_.Height();
    pixelCount_ = mapWidth_ * mapHeight_;
    // The fresh flags are in sensor order, unflipped.
    appliedXInvert_ = appliedYInvert_ = false;
    // One bit a pixel; the extra byte takes the remainder, so 10 pixels get 2 bytes.
    badMask_.assign(pixelCount_ / 8 + 1, 0);
    badFlags_.assign(pixelCount_, 1);
    // Maps of different sizes cannot be laid over each other.
    if (darkMap_.Width() != mapWidth_ || darkMap_.Height() != mapHeight_) {
        invalid_ = true;
        return;
    }
    // A pixel is good only when it is white in both maps; any other colour in either one flags it.
    for (size_t i = 0; i < pixelCount_; ++i) badFlags_[i] = !(whiteMap_.IsWhite(i) && darkMap_.IsWhite(i));
    ApplyWindow();
    pixelCount_ = windowWidth_ * windowHeight_;
}

void ZShowBadPixels::ApplyWindow() {
    std::lock_guard lock(lock_);
    int32_t x0 = 0, y0 = 0;
    uint32_t w = 0, h = 0;
    if (Camera->GetWindowOfInterest(&x0, &y0, &w, &h) == 0) {
        uint32_t xi = 0, yi = 0;
        Camera->GetXInvert(&xi);
        Camera->GetYInvert(&yi);
        const bool xInvert = xi != 0, yInvert = yi != 0;
        if (w != windowWidth_ || h != windowHeight_ || xInvert != appliedXInvert_ || yInvert != appliedYInvert_) {
            appliedXInvert_ = xInvert;
            appliedYInvert_ = yInvert;
            windowWidth_ = w;
            windowHeight_ = h;
            windowX_ = x0;
            windowY_ = y0;
            // A window larger than the maps or reaching past them has no
            // flags to crop: the overlay waits for the next rebuild.
            ZAligned<uint8_t> cropped;
            // The signs are checked before the casts, because a negative origin would turn into a
            // huge unsigned one. With no crop made, the branch below sets invalid_, which stops
            // Process from drawing until Build clears it.
            if (x0 >= 0 && y0 >= 0)
                cropped = CropAndFlip<uint8_t>(badFlags_.data(), badFlags_.size(), mapWidth_, uint32_t(x0),
                                               uint32_t(y0), w, h, xInvert, yInvert);
            if (cropped)
                badFlags_.assign(cropped.get(), cropped.get() + size_t(w) * h);
            else
                invalid_ = true;
        }
    }
    if (invalid_) return;
    const size_t n = size_t(windowWidth_) * windowHeight_;
    // The mask is rebuilt from zero each time, as the loop only sets bits. Pixel 10 goes to byte
    // 1, bit 2.
    badMask_.assign(n / 8 + 1, 0);
    for (size_t i = 0; i < n && i < badFlags_.size(); ++i)
        if (badFlags_[i]) badMask_[i / 8] |= uint8_t(1u << (i % 8));
}

uint32_t ZShowBadPixels::Process() {
    std::lock_guard lock(lock_);
    if (invalid_) return 0;
    uint16_t* frame = Camera->GetFrame();
    const uint32_t fw = Camera->GetWidth(), fh = Camera->GetHeight();
    if (!frame) return 0;
    // One above the camera's largest pixel value, so a maximum of 4095 marks with 4096, which
    // stands apart from picture data.
    const uint16_t marker = static_cast<uint16_t>(maxValue_ + 1);
    // Limited to the smaller of window and frame, so neither is overrun. The flags step by the
    // window's width and the frame by its own, as the two may differ.
    const uint32_t w = std::min(windowWidth_, fw), h = std::min(windowHeight_, fh);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (Marked(x + size_t(y) * windowWidth_)) frame[size_t(y) * fw + x] = marker;
    return 0;
}

ZHardwareSimCorrection::ZHardwareSimCorrection() : ZImgFilterCls("Simulated hardware correction") {}

void ZHardwareSimCorrection::Initialise() {
    width_ = Camera->GetWidth();
    height_ = Camera->GetHeight();
    pixelCount_ = width_ * height_;
    codes_ = ReadCorrectionWords(kCodes, pixelCount_);
}

// Answers exactly count words whatever the file holds: a missing file gives all zeros, a short one
// zeros after its last whole word. The bytes are joined low byte first on any host, so 01 02 00 00
// reads as 513.
std::vector<uint32_t> ReadCorrectionWords(const char* path, size_t count) {
    std::vector<uint32_t> words(count, 0);
    FILE* f = std::fopen(MapPath(path).c_str(), "rb");
    if (!f) return words;
    std::vector<uint8_t> bytes(count * 4);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    for (size_t i = 0; i < got / 4; ++i)
        words[i] = uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 | uint32_t(bytes[i * 4 + 2]) << 16 |
                   uint32_t(bytes[i * 4 + 3]) << 24;
    return words;
}

uint32_t ZHardwareSimCorrection::Process() {
    uint16_t* frame = Camera->GetFrame();
    // The table fits the frame it was read for; another frame size passes.
    if (!frame || Camera->GetWidth() != width_ || Camera->GetHeight() != height_) return 0;
    ApplyHardwareCorrection(frame, width_, height_, codes_.data());
    return 0;
}

// Works in place, row by row: a replacement taken from above or from the left is already
// corrected, while one from the right or below is still raw. The outermost rows and columns stay
// unchanged, which keeps each neighbour read inside the frame. codes needs one word for each pixel
// of the frame.
void ApplyHardwareCorrection(uint16_t* frame, uint32_t width, uint32_t height, const uint32_t* codes) {
    if (height < 3 || width < 3) return;
    for (uint32_t y = 1; y + 1 < height; ++y) {
        for (uint32_t x = 1; x + 1 < width; ++x) {
            const size_t i = size_t(y) * width + x;
            const uint32_t w = codes[i];
            const uint32_t gain = (w >> kGainShift) & kGainMask, offset = w & kOffsetMask;
            uint32_t source = frame[i];
            // The first flag set, in the table's order, chooses the neighbour; with none set the
            // pixel's own value is used. The gain and offset remain those of the pixel being
            // replaced.
            for (const auto& f : kNeighbourFlags)
                if (w & f.Flag) {
                    source = frame[size_t(int64_t(y) + f.Dy) * width + size_t(int64_t(x) + f.Dx)];
                    break;
                }
            // The gain is in 1024ths: gain 1000, source 2000 and offset 20 give 1953.125 - 20 =
            // 1933.125, stored as 1933. The clamp comes before the cast because a large offset can
            // make the result negative.
            const double v = std::trunc(double(gain) * source / 1024.0 - double(offset));
            frame[i] = static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0));
        }
    }
}

}  // namespace zcam
