/*
 * Turns stored calibration results into one 32-bit code word per pixel, holding an offset, a gain
 * and, for a bad pixel, the flags of the neighbour that stands in for it. Load reads the files and
 * passes them to SetInputs, which checks their sizes; Convert then marks bad pixels, finds a
 * common gain divisor and builds the words; Write stores them, cut to the camera's window by
 * FileWords when that fits. The steps must run in this order, since each one reads the members
 * filled by the one before. The camera's state is copied once by ZFpgaCamera::Of, and the
 * conversion works from that copy.
 */
#include "zcamera/filters/ZGenerateFPGA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera/filters/ZFrameLayout.h"
#include "zcamera/ZPaths.h"
#include "zcamera/ZPrompt.h"
#include "zcamera_calibration.h"
#include "zcamera_filters.h"

namespace zcam {

namespace {

constexpr const char* kWhiteMap = ".\\data\\rej1_unsaturated.png";
constexpr const char* kDarkMap = ".\\data\\rej2_noisy.png";
constexpr const char* kDarkMean = ".\\data\\rej2_average.csv";
constexpr const char* kResponse = ".\\data\\rej3_gainfactors.csv";
constexpr const char* kGreyLevel = ".\\data\\rej3_greylevel.csv";
constexpr const char* kOutput = ".\\data\\fpga_cordata.bin";

// A double brought into an integer range before it is cut toward zero.
int64_t Cut(double v, double low, double high) {
    // Infinity gives high, while minus infinity and NaN give low. The clamp comes before the cast
    // because casting a double outside the integer's range is undefined.
    if (!std::isfinite(v)) return v > 0 ? int64_t(high) : int64_t(low);
    return static_cast<int64_t>(std::clamp(v, low, high));
}

}  // namespace

// Only the low 16 bits of the product number count. Compact coding scales gains by 512 instead of
// 1024, stores offsets in eighths and zeroes the words on the frame's border.
bool UsesCompactCoding(uint32_t product) {
    switch (product & 0xFFFF) {
        case 0x080C: case 0x140A: case 0x140B: case 0x8631: case 0x8632: case 0x8636: case 0x8638: case 0x8640:
            return true;
        default:
            return false;
    }
}

ZFpgaCamera ZFpgaCamera::Of(ZCamera* camera) {
    ZFpgaCamera c;
    if (!camera) return c;
    c.Present = true;
    c.Width = camera->GetMaxWidth();
    c.Height = camera->GetMaxHeight();
    c.FrameWidth = camera->GetWidth();
    c.FrameHeight = camera->GetHeight();
    c.Bits = camera->GetBitSize();
    if (auto* impl = dynamic_cast<ZCameraImpl*>(camera)) c.Product = impl->S.Row().ProductId;
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0, xi = 0, yi = 0;
    if (camera->GetWindowOfInterest(&x, &y, &w, &h) == 0) {
        c.WindowRead = true;
        c.WindowX = x, c.WindowY = y, c.WindowWidth = w, c.WindowHeight = h;
    }
    // A flip counts only when its query succeeds; a failed one is taken as not flipped.
    c.XInvert = camera->GetXInvert(&xi) == 0 && xi != 0;
    c.YInvert = camera->GetYInvert(&yi) == 0 && yi != 0;
    return c;
}

ZGenerateFPGA::ZGenerateFPGA(const ZFpgaCamera& camera)
    : camera_(camera),
      width_(camera.Width),
      height_(camera.Height),
      pixelCount_(size_t(camera.Width) * camera.Height),
      compact_(camera.Present && UsesCompactCoding(camera.Product)) {}

bool ZGenerateFPGA::Load() {
    ZRgbMap white, dark;
    if (!white.LoadPng(kWhiteMap) || !dark.LoadPng(kDarkMap)) return false;
    std::vector<double> mean(pixelCount_), response(pixelCount_);
    if (!ReadRealMatrix(kDarkMean, mean.data(), mean.size())) return false;
    if (!ReadRealMatrix(kResponse, response.data(), response.size())) return false;
    FILE* grey = std::fopen(MapPath(kGreyLevel).c_str(), "r");
    if (!grey) return false;
    ReadIntMatrix(grey, greyLevel_, 4);
    return SetInputs(std::move(white), std::move(dark), std::move(mean), std::move(response), greyLevel_[0]);
}

bool ZGenerateFPGA::SetInputs(ZRgbMap whiteMap, ZRgbMap darkMap, std::vector<double> darkMean,
                              std::vector<double> response, int32_t targetLevel) {
    // The maps are read at the frame's pixels: a smaller one cannot serve.
    for (const ZRgbMap* m : {&whiteMap, &darkMap})
        if (m->Width() < width_ || m->Height() < height_) return false;
    // Both size checks come before the first move, so refused inputs leave the earlier ones in
    // place.
    if (darkMean.size() < pixelCount_ || response.size() < pixelCount_) return false;
    whiteMap_ = std::move(whiteMap);
    darkMap_ = std::move(darkMap);
    darkMean_ = std::move(darkMean);
    response_ = std::move(response);
    targetLevel_ = targetLevel;
    responseLevels_.resize(pixelCount_);
    for (size_t i = 0; i < pixelCount_; ++i) responseLevels_[i] = static_cast<uint16_t>(Cut(response_[i], 0, 65535));
    return true;
}

// Pixels on the frame's border are never bad. A bad pixel therefore has x and y of at least 1,
// which gives it neighbours above and to the left.
bool ZGenerateFPGA::IsBad(uint32_t x, uint32_t y) const {
    if (x == 0 || y == 0 || x + 1 == camera_.FrameWidth || y + 1 == camera_.FrameHeight) return false;
    if (!Inside(x, y)) return true;
    const size_t i = size_t(y) * width_ + x;
    // A pixel without a response cannot be scaled to the target.
    if (!(response_[i] > 0) || !std::isfinite(response_[i])) return true;
    return !(whiteMap_.At(x, y) == kMapWhite && darkMap_.At(x, y) == kMapWhite);
}

double ZGenerateFPGA::Gain(size_t i) const {
    const double r = response_[i];
    if (!(r > 0) || !std::isfinite(r)) return 0;
    // A target of 2000 and a response of 1600 give 1.25 * 1024 = 1280, or 640 in compact coding.
    return std::trunc(double(targetLevel_) / r * (compact_ ? 512.0 : 1024.0));
}

// The mean is rounded up before it is scaled: 100.2 becomes 101, and in compact coding 101 / 8 =
// 12.625 is stored as 12. The limit of 1023 keeps the result within 10 bits.
int32_t ZGenerateFPGA::Offset(size_t i) const {
    const double up = std::ceil(darkMean_[i]);
    return static_cast<int32_t>(Cut(compact_ ? up * 0.125 : up, 0, 1023));
}

// Looks at the spread of the dark means and warns when it exceeds the offset's 10 bits; the code
// words do not depend on the outcome. Without a camera there is no bit depth to size the bins by,
// so nothing is checked.
void ZGenerateFPGA::CheckDarkRange() {
    if (!camera_.Present) return;
    const int shift = std::max<int>(int(camera_.Bits) - 8, 0);
    std::vector<int32_t> histogram(256, 0);
    for (size_t i = 0; i < pixelCount_; ++i) {
        // The shift maps the camera's range onto 256 bins: at 14 bits a mean of 6400 falls in bin
        // 6400 >> 6 = 100. Means of -1 or less and NaN become -1 and are dropped below.
        const int64_t bin = Cut(darkMean_[i], -1, 1 << 30) >> shift;
        if (bin >= 0 && bin < 256) ++histogram[size_t(bin)];
    }
    int32_t peak = 0, right = 0, left = 0;
    ZC_PeakDetector(histogram.data(), nullptr, peak, right, left, 256, 30, -1);
    darkPeak_ = peak << shift;
    darkUpper_ = right << shift;
    darkLower_ = left << shift;
    const int32_t span = darkUpper_ - darkLower_;
    if ((compact_ ? span / 8 : span) > 1023) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Warning: offset out of range while converting correction data\r\n(%d-%d = %d -> larger than 10 bit)",
                      darkUpper_, darkLower_, span);
        Prompt(text, "Z-Camera API");
    }
}

void ZGenerateFPGA::Convert() {
    CheckDarkRange();
    // The marks must be complete before any word is built, because a bad pixel's average also
    // looks at neighbours to the right and below.
    bad_.assign(pixelCount_, 0);
    for (uint32_t y = 0; y < height_; ++y)
        for (uint32_t x = 0; x < width_; ++x) bad_[size_t(y) * width_ + x] = IsBad(x, y);

    // Normalisation over the good pixels; no good pixel (or no usable
    // largest gain) leaves the gains as they are.
    double sum = 0, largest = 0;
    size_t count = 0;
    for (size_t i = 0; i < pixelCount_; ++i) {
        if (bad_[i]) continue;
        const double g = Gain(i);
        sum += g;
        ++count;
        // Gains from 0x3FFF up count in the mean but not in the largest, and only they can lift
        // the ratio above 1. Gains of 1000, 1000, 1000 and 37000 have a mean of 10000 and a
        // largest of 1000, so the ratio is 10 and all gains are divided by 10.
        if (g < 0x3FFF) largest = std::max(largest, g);
    }
    factor_ = 1.0;
    if (count > 0 && largest > 0) {
        const double ratio = sum / double(count) / largest;
        if (ratio >= 4.0) {
            factor_ = ratio;
            char text[96];
            std::snprintf(text, sizeof text, "Multipliers out of range average multiplier %f > 2", ratio);
            Prompt(text, "Message");
        }
    }
    auto normalised = [&](size_t i) { return Cut(Gain(i) * (1.0 / factor_), 0, 2047); };

    codes_.assign(pixelCount_, 0);
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            const size_t i = size_t(y) * width_ + x;
            int64_t g = normalised(i), o = Offset(i);
            uint32_t word = 0;
            if (bad_[i]) {
                int64_t total = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
                        // The pixel itself is marked bad, so this test also leaves out the centre
                        // of the 3 x 3 block.
                        if (!Inside(nx, ny) || bad_[size_t(ny) * width_ + size_t(nx)]) continue;
                        total += responseLevels_[size_t(ny) * width_ + size_t(nx)];
                        ++n;
                    }
                const int64_t reference = n > 0 ? total / n : 0;
                // The three candidates come before the pixel in row-major
                // order, so only their place decides.
                int dx = 0, dy = 0;
                bool found = false;
                int64_t best = 0;
                for (auto [cx, cy] : {std::pair{-1, -1}, std::pair{0, -1}, std::pair{-1, 0}}) {
                    const int64_t nx = int64_t(x) + cx, ny = int64_t(y) + cy;
                    if (!Inside(nx, ny)) continue;
                    const int64_t d = std::abs(reference - responseLevels_[size_t(ny) * width_ + size_t(nx)]);
                    // The strict comparison lets the earlier candidate win a tie. With a reference
                    // of 1000 and responses of 990, 1010 and 1003 the distances are 10, 10 and 3,
                    // so the left neighbour is taken.
                    if (!found || d < best) {
                        found = true;
                        best = d;
                        dx = cx, dy = cy;
                    }
                }
                if (!found) {
                    dx = x == 0 ? 0 : -1;
                    dy = y == 0 ? 0 : -1;
                }
                // The word carries the chosen neighbour's gain and offset, not the bad pixel's
                // own, together with the flag for its direction.
                const size_t n2 = size_t(int64_t(y) + dy) * width_ + size_t(int64_t(x) + dx);
                g = normalised(n2);
                o = Offset(n2);
                for (const auto& f : kNeighbourFlags)
                    if (f.Dx == dx && f.Dy == dy) word |= f.Flag;
            }
            // IsBad passes these same border pixels as good, so no flag is set and the whole word
            // becomes 0.
            if (compact_ && (x == 0 || y == 0 || x + 1 == camera_.FrameWidth || y + 1 == camera_.FrameHeight)) g = o = 0;
            // The offset fills the low 10 bits and the gain's 11 bits start at kGainShift; the
            // limits keep either from spilling into other bits.
            word |= uint32_t(std::min<int64_t>(o, 1023)) | uint32_t(std::min<int64_t>(g, 2047)) << kGainShift;
            codes_[i] = word;
        }
    }
}

std::vector<uint32_t> ZGenerateFPGA::FileWords() const {
    const auto& c = camera_;
    // A window that does not lie inside the frame the codes cover is not
    // copied; the whole frame goes out instead.
    ZAligned<uint32_t> window;
    if (c.Present && c.WindowRead && c.WindowX >= 0 && c.WindowY >= 0 && c.WindowWidth > 0 && c.WindowHeight > 0)
        window = CropAndFlip<uint32_t>(codes_.data(), codes_.size(), width_, uint32_t(c.WindowX), uint32_t(c.WindowY),
                                       c.WindowWidth, c.WindowHeight, c.XInvert, c.YInvert);
    if (!window) return codes_;
    return {window.get(), window.get() + size_t(c.WindowWidth) * c.WindowHeight};
}

bool ZGenerateFPGA::Write() const {
    const std::vector<uint32_t> words = FileWords();
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    FILE* f = std::fopen(MapPath(kOutput).c_str(), "wb+");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered data may fail only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace zcam

using namespace zcam;

void ZC_ConvertDataToFPGA(ZCamera* camera, const char*) {
    ZGenerateFPGA conversion(ZFpgaCamera::Of(camera));
    // A failed load returns before the output is opened, so an earlier output file stays as it
    // was.
    if (!conversion.Load()) return;
    conversion.Convert();
    conversion.Write();
}

extern "C" void ZC_C_ConvertDataToFPGA(ZCamera* camera, const char* name) { ZC_ConvertDataToFPGA(camera, name); }
