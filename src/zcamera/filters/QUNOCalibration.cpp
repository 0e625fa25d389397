/*
 * Calibrates against a closed shutter and then corrects live frames in place, with Process()
 * picking the phase from frameCounter_. The phases build on one another: the bias is trimmed
 * first, then dark frames are summed in fpnSum_, then the sums become means and give the first
 * stretch points. Until that is finished the viewer sees reference_, or black if none has been
 * captured. After each frame Recalibrate() decides whether Reset() sets the counter back to 0 and
 * starts the sequence again.
 */
#include "zcamera/filters/QUNOCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZPause.h"
#include "zcamera_filters.h"

namespace zcam {

namespace {

// Each is the last frameCounter_ value of its phase: 0 to 100 drops, 101 to 124 trims, 125 to 164
// sums 40 frames, and 165 and 166 take one frame each. Process() tests them in this order, so they
// must stay ascending.
constexpr uint32_t kDropUntil = 100, kFidUntil = 124, kFpnUntil = 164, kStretchFrame = 165, kFaultyFrame = 166;
constexpr int32_t kDarkHigh = 9216, kDarkLow = 7168;
constexpr uint32_t kDriftPeriod = 600;
constexpr double kDriftLimit = 0.3;

ZCameraImpl* Impl(ZCamera* camera) { return dynamic_cast<ZCameraImpl*>(camera); }

}  // namespace

// The base class is initialised before parms_, so parms.get() is read while the pointer is still
// held, ahead of the move.
QUNOCalibration::QUNOCalibration(std::unique_ptr<QUNOParms> parms)
    : ZImgFilterCls("QUNO Calibration", parms.get()), parms_(std::move(parms)) {
    Reset();
}

uint32_t QUNOCalibration::Product() const {
    const ZCameraImpl* c = Impl(Camera);
    return c ? c->S.Row().ProductId & 0xFFFF : 0;
}

// The camera temperature as a double; none while the camera is not initialised.
bool QUNOCalibration::ReadTemperature(double* kelvin) const {
    ZCameraImpl* c = Impl(Camera);
    return c && c->IsInitialised() && c->Device() && c->Device()->GetTemperature(kelvin) == 0;
}

// The interval in effect: 500 without parameters, and at least 200 when a positive one is given,
// because calibration alone uses counter values up to 166. With 200, the values 167 to 200 give 34
// corrected frames per cycle. 0 is passed on and selects drift mode.
int32_t QUNOCalibration::Interval() const {
    if (!parms_) return 500;
    if (parms_->frames >= 1 && parms_->frames <= 199) return 200;
    return parms_->frames;
}

// Restarts the calibration sequence. The reference picture and the tracked stretch edges are kept,
// so the stretch carries on from its earlier points instead of jumping.
void QUNOCalibration::Reset() {
    whitePoint_ = 0;
    blackPoint_ = 4294967295.0;
    frameCounter_ = 0;
    fpnCount_ = 0;
    calibrationTemperature_ = 0;
    // In the constructor the buffers are still empty, so the call ends here, before the pause and
    // the shutter command.
    if (fpnSum_.empty()) return;
    std::fill(fpnSum_.begin(), fpnSum_.end(), 0.0);
    std::fill(histogram_.begin(), histogram_.end(), 0);
    PauseMs(250);
    ZC_SetShutter(Camera, 0);
}

void QUNOCalibration::Initialise() {
    if (!Camera) return;
    width_ = static_cast<uint16_t>(Camera->GetWidth());
    height_ = static_cast<uint16_t>(Camera->GetHeight());
    // Limited to the room in the frame buffer, as every per-pixel loop runs to this count.
    // Widening to size_t first keeps the 16-bit sizes from being multiplied as int.
    pixelCount_ = std::min(size_t{width_} * height_, FrameRoom());
    maxValue_ = MaxPixelValue();
    fpnSum_.assign(pixelCount_, 0.0);
    // One bin per value from 0 to maxValue_ inclusive; the loops that fill it skip larger pixels,
    // which would index past its end.
    histogram_.assign(size_t{maxValue_} + 1, 0);
    reference_.assign(pixelCount_, 0);
    rowHistory_.assign(size_t{height_} * 5, 0);
    historySlot_ = 0;
    double t = 0;
    if (ReadTemperature(&t)) calibrationTemperature_ = t;
}

// Replaces the first two pixels by means of their neighbours, on two models only. Index 387 is
// read, hence the minimum of 388 pixels. p[1] uses the p[0] just repaired, so the order matters.
void QUNOCalibration::RepairFirstPixels(uint16_t* p) const {
    if (pixelCount_ < 388 || (Product() != 0x8119 && Product() != 0x8120)) return;
    p[0] = static_cast<uint16_t>((p[2] + p[384] + p[385] + p[386] + p[387]) / 5);
    p[1] = static_cast<uint16_t>((p[0] + p[2] + p[384] + p[385] + p[386]) / 5);
}

void QUNOCalibration::ShowReference(uint16_t* p) const {
    if (referenceCaptured_) std::copy(reference_.begin(), reference_.end(), p);
    else std::fill(p, p + pixelCount_, uint16_t{0});
}

void QUNOCalibration::ChangeFid(int32_t step) {
    uint32_t fid = 0;
    if (ZC_QUNOGetFID(Camera, &fid) != 0) return;
    // The setting is 16 bits: one lower is FID + 0xFFFF in it.
    ZC_QUNOSetFID(Camera, static_cast<uint16_t>(fid + static_cast<uint32_t>(step)));
}

// Moves the bias by at most one step per frame, so the next frame can show the effect before
// another step. A histogram peak of 9300 lowers the FID by one, 7000 raises it by one, and 8000
// leaves it alone.
void QUNOCalibration::AdjustFid(const uint16_t* p) {
    std::fill(histogram_.begin(), histogram_.end(), 0);
    for (size_t i = 0; i < pixelCount_; ++i)
        if (p[i] <= maxValue_) ++histogram_[p[i]];
    int32_t peak = 0, right = 0, left = 0;
    ZC_PeakDetector(histogram_.data(), nullptr, peak, right, left, static_cast<int32_t>(maxValue_), 20, -1);
    if (peak > kDarkHigh) ChangeFid(0xFFFF);
    else if (peak < kDarkLow) ChangeFid(1);
}

// Subtracts the fixed pattern, so fpnSum_ must already hold means, not sums. The pedestal is
// chosen anew for each frame and lies above the largest deficit, which keeps differences from
// going negative: a deficit of 100 gives 1024, 1500 gives 2048, and exactly 1024 also gives 2048.
void QUNOCalibration::CorrectFixedPattern(uint16_t* p) {
    int64_t deficit = 0;
    for (size_t i = 0; i < pixelCount_; ++i)
        deficit = std::max<int64_t>(deficit, static_cast<int64_t>(fpnSum_[i] - p[i]));
    const int64_t pedestal = deficit + 1024 - deficit % 1024;
    lastPedestal_ = static_cast<int32_t>(std::min<int64_t>(pedestal, INT32_MAX));
    for (size_t i = 0; i < pixelCount_; ++i) {
        const double v = std::trunc(p[i] + static_cast<double>(pedestal) - fpnSum_[i]);
        p[i] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
}

void QUNOCalibration::FindStretchPoints(const uint16_t* p) {
    // Scales pixels down to 256 coarse bins; for a 14-bit camera the shift is 6. The edges found
    // are shifted back up to pixel values below.
    const int32_t shift = std::max(0, int32_t{Camera->GetBitSize()} - 8);
    int32_t bins[256] = {};
    for (size_t i = 0; i < pixelCount_; ++i)
        if (p[i] <= maxValue_) ++bins[std::min(p[i] >> shift, 255)];
    int32_t peak = 0, right = 0, left = 0;
    ZC_PeakDetector(bins, nullptr, peak, right, left, 256, 20, -1);
    upperEdge_ = right << shift;
    lowerEdge_ = left << shift;
    // Moves a tracked edge a sixteenth of the way to the new one, but by at least 1 so that it
    // does arrive. From 8000 towards 8800 the step is 50; with 10 left it is 1. The very first
    // edge is taken over directly.
    auto track = [](int32_t edge, int32_t& tracked, int32_t& step, bool& first) {
        if (first) tracked = edge, first = false;
        step = (edge - tracked) / 16;
        if (step == 0 && edge != tracked) step = edge > tracked ? 1 : -1;
        tracked += step;
    };
    track(upperEdge_, trackedUpper_, upperStep_, upperFirst_);
    track(lowerEdge_, trackedLower_, lowerStep_, lowerFirst_);
    whitePoint_ = trackedUpper_;
    blackPoint_ = trackedLower_;
    // The minimum span of 800 also keeps the divisor in Stretch() away from zero.
    if (whitePoint_ - blackPoint_ < 800) whitePoint_ = blackPoint_ + 800;
}

// Maps blackPoint_ to 0 and whitePoint_ to maxValue_, clamping what lies outside. With points 4000
// and 8000 and a maximum of 16383, a pixel of 6000 becomes 8191.
void QUNOCalibration::Stretch(uint16_t* p) const {
    const double scale = maxValue_ / (whitePoint_ - blackPoint_);
    for (size_t i = 0; i < pixelCount_; ++i) {
        const double v = std::trunc(scale * (p[i] - blackPoint_));
        p[i] = static_cast<uint16_t>(std::clamp(v, 0.0, static_cast<double>(maxValue_)));
    }
}

// Counts the pixels outside the edges of the dark frame's histogram peak. The frame is left
// unchanged; the count goes into the drift mode status text.
void QUNOCalibration::CountFaultyPixels(const uint16_t* p) {
    std::fill(histogram_.begin(), histogram_.end(), 0);
    for (size_t i = 0; i < pixelCount_; ++i)
        if (p[i] <= maxValue_) ++histogram_[p[i]];
    int32_t peak = 0, right = 0, left = 0;
    ZC_PeakDetector(histogram_.data(), nullptr, peak, right, left, static_cast<int32_t>(maxValue_), 20, -1);
    faultyCount_ = 0;
    for (size_t i = 0; i < pixelCount_; ++i) faultyCount_ += p[i] > right || p[i] < left;
}

// Subtracts a smooth offset, the sum of a parabola over rows and one over columns, stopping at 0.
// The gain grows with the stretch span and is 1 at 1472; there the top left pixel loses 268.942,
// so 1000 becomes 731. Process() calls this before FindStretchPoints(), so the span is the
// previous frame's.
void QUNOCalibration::CorrectLines(uint16_t* p) const {
    const double gain = (1 + (whitePoint_ - blackPoint_) / 1472) * 0.5;
    for (size_t i = 0; i < height_; ++i) {
        const double row = 0.0026 * i * i - 0.7387 * i + 181.4;
        for (size_t j = 0; j < width_ && i * width_ + j < pixelCount_; ++j) {
            const double f = gain * (row + (0.0016 * j * j - 0.5431 * j + 87.542));
            uint16_t& v = p[i * width_ + j];
            v = f < v ? static_cast<uint16_t>(std::trunc(v - f)) : 0;
        }
    }
}

// Each row is brought to the mean of its darkest block over the last five
// frames (a 320-column camera: five blocks of 64 columns).
void QUNOCalibration::CorrectRows(uint16_t* p) {
    // The five blocks read columns 0 to 319, so a narrower frame cannot be handled.
    if (width_ < 320) return;
    for (size_t row = 0; row < height_ && (row + 1) * width_ <= pixelCount_; ++row) {
        uint16_t* line = p + row * width_;
        double least = 1e300;
        for (int k = 0; k < 5; ++k) {
            int64_t sum = 0;
            for (int c = 0; c < 64; ++c) sum += line[64 * k + c];
            least = std::min(least, static_cast<double>(sum / 64));
        }
        const int32_t r = std::min(static_cast<int32_t>(least), 0x3FFF);
        int32_t* history = &rowHistory_[row * 5];
        int32_t total = 0;
        for (int k = 0; k < 5; ++k) total += history[k];
        // The history still holds the five earlier frames here, as r is stored only afterwards. If
        // they average 100 and this row's darkest block is 130, the whole row is lowered by 30.
        const int32_t shift = total / 5 - r;
        for (size_t c = 0; c < width_; ++c)
            line[c] = static_cast<uint16_t>(std::clamp<int64_t>(int64_t{line[c]} + shift, 0, maxValue_));
        history[historySlot_] = r;
    }
    // All rows share one slot, so it advances once per frame, after the loop.
    historySlot_ = (historySlot_ + 1) % 5;
}

// Sorts each 3 x 3 neighbourhood and takes the mean of the median and the next higher value, so a
// lone 5000 among eight pixels of 100 becomes 100. Border pixels stay as they are.
void QUNOCalibration::Mean3x3(uint16_t* p) const {
    if (width_ < 3 || height_ < 3 || size_t{width_} * height_ > pixelCount_) return;
    for (size_t y = 1; y + 1 < height_; ++y)
        for (size_t x = 1; x + 1 < width_; ++x) {
            uint16_t n[9];
            int k = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) n[k++] = p[(y + dy) * width_ + x + dx];
            std::sort(n, n + 9);
            p[y * width_ + x] = static_cast<uint16_t>((n[4] + n[5]) / 2);
        }
}

// Runs after the counter has been advanced. In interval mode it restarts once the count passes the
// interval, and otherwise writes its own status text over the one Process() set.
void QUNOCalibration::Recalibrate(const uint16_t* repaired) {
    const uint32_t n = frameCounter_;
    const int32_t interval = Interval();
    if (interval != 0) {
        if (n > static_cast<uint32_t>(interval)) {
            Reset();
            reference_.assign(repaired, repaired + pixelCount_);
            referenceCaptured_ = true;
        } else {
            char text[kFilterTextSize];
            std::snprintf(text, sizeof text, "Recalibrating every %d/%d frames...", static_cast<int>(n), interval);
            status_ = text;
        }
        return;
    }
    if (n % kDriftPeriod != 0 || n - 1 <= kFaultyFrame) return;
    double t = 0, sum = 0;
    if (!ReadTemperature(&t)) return;
    for (int i = 0; i < 5; ++i)
        if (ReadTemperature(&t)) sum += t;
    const double mean = sum * 0.2;
    const double delta = std::fabs(mean - calibrationTemperature_);
    char text[kFilterTextSize];
    std::snprintf(text, sizeof text, "CalTmp = %.2f | Tmp = %.2f | Delta = %.2f | (%d greys) (%dF) | %s %s %s",
                  calibrationTemperature_, mean, delta, upperEdge_ - lowerEdge_, static_cast<int>(faultyCount_),
                  lineCorrection_ ? "LINCOR" : "", pixelCorrection_ ? "PIXCOR" : "", meanFilter_ ? "MEAN" : "");
    status_ = text;
    if (delta > kDriftLimit) {
        std::snprintf(text, sizeof text, "Maximum temperature drift exceeded! (%f)", delta);
        status_ = text;
        // A calibration temperature of 0 means none was recorded, so the mean is only adopted as
        // the baseline, without a new calibration.
        if (calibrationTemperature_ != 0) {
            ChangeFid(1);
            Reset();
            reference_.assign(repaired, repaired + pixelCount_);
            referenceCaptured_ = true;
        }
        // Must come after Reset(), which clears this value.
        calibrationTemperature_ = mean;
    }
}

uint32_t QUNOCalibration::Process() {
    uint16_t* p = Camera ? Camera->GetFrame() : nullptr;
    // A camera that lost its hardware may have been given a smaller working
    // frame since: frames pass unchanged until it holds the calibration's.
    if (!p || pixelCount_ == 0 || pixelCount_ > FrameRoom()) return 0;
    RepairFirstPixels(p);
    // The frame a recalibration shows while it runs, as it came (repaired).
    std::vector<uint16_t> repaired;
    // Foretells the test Recalibrate() will make with the advanced counter, because the
    // corrections overwrite p and the copy has to be taken before them. The two conditions must be
    // kept in step.
    const bool recalibrates = Interval() != 0 ? frameCounter_ + 1 > static_cast<uint32_t>(Interval())
                                               : (frameCounter_ + 1) % kDriftPeriod == 0;
    if (recalibrates) repaired.assign(p, p + pixelCount_);
    const uint32_t c = frameCounter_;
    if (c <= kDropUntil) {
        status_ = "Dropping frames until shutter closes";
        uint32_t open = 0;
        if (ZC_GetShutter(Camera, &open) == 0 && open == 1) ZC_SetShutter(Camera, 0);
        ShowReference(p);
    } else if (c <= kFidUntil) {
        AdjustFid(p);
        ShowReference(p);
    } else if (c <= kFpnUntil) {
        status_ = "Analysing fixed pattern noise";
        ++fpnCount_;
        for (size_t i = 0; i < pixelCount_; ++i) fpnSum_[i] += p[i];
        ShowReference(p);
    } else if (c == kStretchFrame) {
        status_ = "Calculating histogram stretch points";
        // Turns the sums into means once; each later CorrectFixedPattern() relies on this.
        for (double& v : fpnSum_) v /= fpnCount_ ? fpnCount_ : 1;
        CorrectFixedPattern(p);
        FindStretchPoints(p);
        Stretch(p);
        ShowReference(p);
    } else if (c == kFaultyFrame) {
        status_ = "Correcting for faulty pixels";
        CountFaultyPixels(p);
        ShowReference(p);
        // Opens the shutter only after the last dark measurement, so that live correction starts
        // with the next frame.
        ZC_SetShutter(Camera, 1);
    } else {
        const uint32_t product = Product();
        CorrectFixedPattern(p);
        if (lineCorrection_ && (product == 0x8118 || product == 0x8119 || product == 0x8120)) CorrectLines(p);
        FindStretchPoints(p);
        Stretch(p);
        if (lineCorrection_ && product == 0x8117) CorrectRows(p);
        if (meanFilter_) Mean3x3(p);
    }
    ++frameCounter_;
    Recalibrate(recalibrates ? repaired.data() : p);
    return 0;
}

// Message 10 toggles one option, chosen by the parameter; other parameter values change nothing
// and still return 0.
uint32_t QUNOCalibration::Message(uint32_t message, intptr_t parameter) {
    if (message != 10) return ZC_ERR_NOT_SUPPORTED;
    if (parameter == 0) lineCorrection_ = !lineCorrection_;
    else if (parameter == 1) pixelCorrection_ = !pixelCorrection_;
    else if (parameter == 2) meanFilter_ = !meanFilter_;
    return 0;
}

void QUNOCalibration::GetStatusText(char* text) {
    status_.CopyTo(text);
}

}  // namespace zcam

// The allocation does not throw; for a filter holding null parameters, Interval() falls back to
// 500.
uint32_t QueueQUNOCalibration(ZCamera* camera, int frames) {
    std::unique_ptr<zcam::QUNOParms> parms(new (std::nothrow) zcam::QUNOParms);
    if (parms) parms->frames = frames;
    return zcam::QueueFilter<zcam::QUNOCalibration>(camera, std::move(parms));
}

extern "C" uint32_t ZC_FLT_QueueQUNOCalibration(ZCamera* camera, int32_t frames) {
    return QueueQUNOCalibration(camera, frames);
}
