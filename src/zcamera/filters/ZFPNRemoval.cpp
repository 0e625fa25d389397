/*
 * Loads per-pixel dark levels in the calibration layout, reshapes them to the camera's readout and
 * subtracts them in place from the working frame. Initialise reads the files and then has
 * ApplyWindow reshape the tables; Process renews the levels from the polynomial when the
 * integration time has changed, then subtracts either whole 16-bit levels or the doubles. A change
 * to the doubles sets wholeStale_, so the next frame rebuilds the whole levels. Reinitialise,
 * Initialise and ApplyWindow nest while holding lock_, so it must allow the same thread in again.
 */
#include "zcamera/filters/ZFPNRemoval.h"

#include <algorithm>
#include <cmath>

#include "zcamera/filters/ZCorrectionFiles.h"
#include "zcamera/ZDataFiles.h"
#include "ks_vector.h"

namespace zcam {

namespace {

// max(r - c, 0) for each pixel: one loop, made wide for each target the
// clones name.
KS_CLONES void SubtractWhole(uint16_t* frame, const uint16_t* whole, uint32_t n) {
    // Taking the larger value first keeps the difference from going below zero: 5 against a level
    // of 9 gives 9 - 9 = 0.
    for (uint32_t i = 0; i < n; ++i) frame[i] = static_cast<uint16_t>(std::max(frame[i], whole[i]) - whole[i]);
}

}  // namespace

bool WholeDarkLevel(double offset, uint16_t& whole) {
    if (!(offset >= 0)) return false;  // negative, or not a number
    if (offset >= 65535) {
        whole = 65535;
        return true;
    }
    const double below = std::floor(offset), fraction = offset - below;
    // r - offset, rounded to a double, stays between the same two whole
    // numbers as the exact difference when the fraction is not within 2^-30
    // of one: rounding moves a difference below 65536 by 2^-38 at most.
    constexpr double kMargin = 1.0 / (1 << 30);
    if (fraction != 0 && (fraction <= kMargin || fraction >= 1 - kMargin)) return false;
    // Rounding a broken offset up matches cutting the difference down: 2.3 becomes 3, and r = 5
    // gives 2 either way, since 2.7 is cut to 2.
    whole = static_cast<uint16_t>(fraction == 0 ? below : below + 1);
    return true;
}

bool ZFPNRemoval::LineSensor() const { return Camera->GetNumberOfLines(nullptr) != ZC_ERR_NOT_SUPPORTED; }

void ZFPNRemoval::Release() {
    darkOffsets_.reset();
    wholeOffsets_.reset();
    for (auto& c : coefficients_) c.reset();
    pixelCount_ = 0;
}

void ZFPNRemoval::Initialise() {
    std::lock_guard lock(lock_);
    invalid_ = false;
    disabled_ = false;
    if (!LineSensor()) {
        layoutWidth_ = static_cast<uint16_t>(Camera->GetMaxWidth());
        layoutHeight_ = static_cast<uint16_t>(Camera->GetMaxHeight());
    } else {
        // A line sensor's stored tables take their size from the noisy map, and the size check
        // keeps both numbers within the 16-bit layout fields.
        ZRejectionMap noisy;
        if (LoadRejectionMap(kNoisyMapFile, noisy) && noisy.Width <= 65535 && noisy.Height <= 65535) {
            layoutWidth_ = static_cast<uint16_t>(noisy.Width);
            layoutHeight_ = static_cast<uint16_t>(noisy.Height);
            if (!ReadStoredSelection(kGreyLevelFile, calibrationSelection_)) invalid_ = true;
        } else {
            layoutWidth_ = layoutHeight_ = 0;
            invalid_ = true;
        }
    }
    pixelCount_ = uint32_t{layoutWidth_} * layoutHeight_;
    wholeStale_ = true;
    darkOffsets_ = AllocAligned<double>(pixelCount_);
    if (!darkOffsets_) {
        Release();
        return;
    }
    uint32_t t = 0;
    // The time at loading is remembered so that the stored averages serve until Process sees a
    // different one.
    integrationTime_ = Camera->GetIntegrationTime(&t) == 0 ? t : 0;
    if (!ReadRealMatrix(kDarkAverageFile, darkOffsets_.get(), pixelCount_)) invalid_ = true;
    // Only a file of exactly three terms a pixel is taken: the dark
    // analysis's own of six terms is another model.
    const std::vector<double> poly = ReadDarkPolynomials(kDarkPolynomialFile, pixelCount_, kPolynomialTerms);
    polyLoaded_ = !poly.empty();
    for (uint32_t k = 0; k < kPolynomialTerms; ++k) {
        coefficients_[k] = polyLoaded_ ? AllocAligned<double>(pixelCount_) : nullptr;
        if (polyLoaded_ && !coefficients_[k]) polyLoaded_ = false;
        // The terms lie pixel by pixel in the file and are split into one table per term: c1 of
        // pixel 2 is poly[2 * 3 + 1] = poly[7].
        for (uint32_t i = 0; polyLoaded_ && i < pixelCount_; ++i) coefficients_[k][i] = poly[size_t{i} * 3 + k];
    }
    ApplyWindow();
}

// An absent table counts as laid out, so missing coefficients do not disable the filter. The old
// shape is read from pixelCount_ and layoutWidth_, so these may change only after the last table
// is done.
bool ZFPNRemoval::Lay(ZAligned<double>& table, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, bool mx, bool my) {
    if (!table) return true;
    return TakeLaid(table, CropAndFlip<double>(table.get(), pixelCount_, layoutWidth_, x0, y0, w, h, mx, my));
}

bool ZFPNRemoval::Map(ZAligned<double>& table, uint32_t w, uint32_t h) {
    if (!table) return true;
    return TakeLaid(table, TapMap<double>(table.get(), pixelCount_, calibrationSelection_, currentSelection_, w, h));
}

void ZFPNRemoval::ApplyWindow() {
    std::lock_guard lock(lock_);
    if (!darkOffsets_) return;
    wholeStale_ = true;
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    if (Camera->GetWindowOfInterest(&x, &y, &w, &h) == 0) {
        uint32_t mx = 0, my = 0;
        Camera->GetXInvert(&mx);
        Camera->GetYInvert(&my);
        // A window that leaves the stored tables cannot be corrected.
        bool ok = x >= 0 && y >= 0 && uint64_t(x) + w <= layoutWidth_ && uint64_t(y) + h <= layoutHeight_;
        ok = ok && Lay(darkOffsets_, uint32_t(x), uint32_t(y), w, h, mx != 0, my != 0);
        for (auto& c : coefficients_) ok = ok && Lay(c, uint32_t(x), uint32_t(y), w, h, mx != 0, my != 0);
        // A failure part way can leave tables of different shapes, so disabled_ makes Process pass
        // frames untouched until Initialise runs again.
        if (!ok) {
            disabled_ = true;
            return;
        }
        windowX_ = static_cast<uint16_t>(x);
        windowY_ = static_cast<uint16_t>(y);
        layoutWidth_ = static_cast<uint16_t>(w);
        layoutHeight_ = static_cast<uint16_t>(h);
        pixelCount_ = w * h;
        return;
    }
    if (!LineSensor()) return;
    uint32_t sel[4] = {};
    Camera->GetPixelSelection(&sel[0], &sel[1], &sel[2], &sel[3]);
    for (int k = 0; k < 4; ++k) currentSelection_[k] = sel[k] != 0;
    for (int k = 0; k < 4; ++k)
        if (currentSelection_[k] && !calibrationSelection_[k]) {
            invalid_ = true;
            return;
        }
    if (invalid_) return;
    w = Camera->GetWidth();
    h = Camera->GetHeight();
    if (w == layoutWidth_ && h == layoutHeight_) return;
    bool ok = Map(darkOffsets_, w, h);
    for (auto& c : coefficients_) ok = ok && Map(c, w, h);
    if (!ok) {
        disabled_ = true;
        return;
    }
    layoutWidth_ = static_cast<uint16_t>(w);
    layoutHeight_ = static_cast<uint16_t>(h);
    pixelCount_ = w * h;
}

void ZFPNRemoval::Reinitialise() {
    std::lock_guard lock(lock_);
    Release();
    Initialise();
}

void ZFPNRemoval::MakeWhole() {
    // Cleared before the attempt, so levels that cannot be made whole are not tried again on each
    // frame; Process uses the doubles until they change.
    wholeStale_ = false;
    whole_ = false;
    wholeOffsets_ = AllocAligned<uint16_t>(pixelCount_);
    if (!wholeOffsets_) return;
    const double* offsets = darkOffsets_.get();
    uint16_t* whole = wholeOffsets_.get();
    for (uint32_t i = 0; i < pixelCount_; ++i)
        if (!WholeDarkLevel(offsets[i], whole[i])) {
            wholeOffsets_.reset();
            return;
        }
    whole_ = true;
}

uint32_t ZFPNRemoval::Process() {
    std::lock_guard lock(lock_);
    uint16_t* frame = Camera->GetFrame();
    if (disabled_ || !darkOffsets_ || !frame) return 0;
    const uint32_t n = WithinFrame(pixelCount_);
    double* offsets = darkOffsets_.get();
    uint32_t t = 0;
    if (polyLoaded_ && Camera->GetIntegrationTime(&t) == 0 && t != integrationTime_) {
        integrationTime_ = t;
        uint32_t low = 0;
        Camera->GetLowGain(&low);
        const double x = low ? t / 3125.0 : t / 312.5;
        const double top = MaxPixelValue();
        const double *c0 = coefficients_[0].get(), *c1 = coefficients_[1].get(), *c2 = coefficients_[2].get();
        // All pixelCount_ levels are renewed, not just n, because MakeWhole reads them all. With
        // c0 = 100, c1 = 5, c2 = 0.5 and x = 2 the level is 100 + 10 + 2 = 112.
        for (uint32_t i = 0; i < pixelCount_; ++i) offsets[i] = std::clamp(c0[i] + c1[i] * x + c2[i] * x * x, 0.0, top);
        wholeStale_ = true;
    }
    if (wholeStale_) MakeWhole();
    if (whole_) {
        // the same result from the whole levels, two bytes a pixel
        SubtractWhole(frame, wholeOffsets_.get(), n);
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // A difference of 59.7 is stored as 59, and NaN fails the test and gives 0. The upper
        // limit matters for negative offsets, where 65535 - (-10) would not fit 16 bits.
        const double v = frame[i] - offsets[i];
        frame[i] = v > 0 ? static_cast<uint16_t>(std::min(v, 65535.0)) : 0;
    }
    return 0;
}

}  // namespace zcam

uint32_t QueueFPNRemoval(ZCamera* camera) { return zcam::QueueFilter<zcam::ZFPNRemoval>(camera); }
