// The white and grey analyses: the pixels that stay dark in a white scene,
// the grey scene's column equalisation, histogram window and per-pixel
// response above the dark level; and the factories of the calibration's
// filters.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zcamera/filters/ZCalibration.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera_filters.h"

namespace zcam {

namespace {

// Both analyses share this file: the white one writes it, the grey one loads it on Initialise and
// saves it again with its own marks added, so the white analysis has to run first for its rejected
// pixels to count.
constexpr const char* kWhiteMap = ".\\data\\rej1_unsaturated.png";

// The models whose grey target is the largest pixel value.
bool TargetsFullScale(uint32_t product) {
    // Only the low 16 bits of the product identifier decide.
    switch (product & 0xFFFF) {
        case 0x8636: case 0x8631: case 0x8632: case 0x140A: case 0x140B: case 0x8638: case 0x8640:
            return true;
        default:
            return false;
    }
}

// A camera that is not a ZCameraImpl gives 0, which no case of TargetsFullScale matches, so its
// grey target is the upper histogram edge.
uint32_t ProductOf(ZCamera* camera) {
    auto* impl = dynamic_cast<ZCameraImpl*>(camera);
    return impl ? impl->S.Row().ProductId : 0;
}

}  // namespace

// The record is kept by pointer and read again on each frame, so it must outlive the filter; null
// selects fixed defaults.
ZNoSatCalc::ZNoSatCalc(ParmsImageAnalysis* parameters)
    : ZImgFilterCls("White image analysis", parameters), parameters_(parameters) {}

void ZNoSatCalc::LoadParameters() {
    if (!parameters_) {
        whiteThreshold_ = 4000;
        interactive_ = false;
        return;
    }
    const double t = parameters_->whiteThreshold;
    // -1 stands for three quarters of the largest pixel value, 12287 for 16383. Other thresholds
    // lose their fraction and are held to 0..65535, and a NaN or infinite one becomes 0, so the
    // cast always fits.
    whiteThreshold_ = t == -1.0 ? static_cast<uint16_t>(uint64_t(maxValue_) * 3 / 4)
                                : static_cast<uint16_t>(std::clamp(std::isfinite(t) ? std::trunc(t) : 0.0, 0.0, 65535.0));
    interactive_ = parameters_->interactive != 0;
}

// Kinds other than 1 and 2 answer the median, which only an interactive pass updates.
uint32_t ZNoSatCalc::GetStatistic(intptr_t kind) {
    if (kind == 1) return goodCount_;
    if (kind == 2) return badCount_;
    return median_;
}

void ZNoSatCalc::Initialise() {
    // This comes before LoadParameters, which derives the default threshold from it.
    maxValue_ = Camera->GetMaxPixelValue();
    LoadParameters();
    width_ = Camera->GetWidth();
    height_ = Camera->GetHeight();
    pixelCount_ = width_ * height_;
    map_.Create(width_, height_);
}

uint32_t ZNoSatCalc::Process() {
    LoadParameters();
    uint16_t* frame = Camera->GetFrame();
    // The map and pixelCount_ belong to the size seen by Initialise; a frame of another size is
    // left untouched.
    if (!frame || Camera->GetWidth() != width_ || Camera->GetHeight() != height_) return 0;
    badCount_ = goodCount_ = 0;
    map_.Fill(kMapWhite);
    const uint16_t marker = static_cast<uint16_t>(maxValue_ + 1);
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        // A pixel equal to the threshold counts as bad.
        if (frame[i] > whiteThreshold_) {
            ++goodCount_;
        } else {
            map_.Set(i, kMapRed);
            frame[i] = marker;
            ++badCount_;
        }
    }
    if (interactive_) {
        // The marker has already replaced the bad pixels here, so they enter the median with that
        // value.
        median_ = MedianOfWords(pixelCount_, frame);
        return 0;
    }
    char text[kFilterTextSize];
    std::snprintf(text, sizeof text, "%d bad, %d good (%f%% was lower than %d ADU's)", int(badCount_), int(goodCount_),
                  pixelCount_ ? badCount_ * 100.0 / pixelCount_ : 0.0, int(whiteThreshold_));
    status_ = text;
    map_.SavePng(kWhiteMap);
    // These images are saved after the marking and show the marker in place of the bad pixels' own
    // values.
    Camera->SaveImageBitmap(".\\data\\whiteimage.png");
    Camera->SaveImageBitmap(".\\data\\whiteimage.bin");
    Camera->SaveToFile(".\\data\\whiteimage.zcf");
    return ZC_ERR_FILTER_DONE;
}

ZGreyAnalysis::ZGreyAnalysis(ParmsImageAnalysis* parameters)
    : ZImgFilterCls("Grey image analysis", parameters), parameters_(parameters) {}

void ZGreyAnalysis::LoadParameters() {
    if (!parameters_) {
        interactive_ = false;
        greyHighTolerance_ = 20.0;
        greyLowTolerance_ = 5.0;
        markOutliers_ = true;
        return;
    }
    greyHighTolerance_ = parameters_->greyHighTolerance;
    greyLowTolerance_ = parameters_->greyLowTolerance;
    interactive_ = parameters_->interactive != 0;
    markOutliers_ = parameters_->markOutliers != 0;
}

uint32_t ZGreyAnalysis::GetStatistic(intptr_t kind) {
    if (kind == 1) return lowerEdge_;
    if (kind == 2) return upperEdge_;
    return peak_;
}

// With a largest value of 16383 the target is 12287 and the tolerance 3071.75, so a peak from 9216
// to 15358 passes. When outliers are not marked, any level passes.
bool ZGreyAnalysis::IsLevelOk() {
    if (!markOutliers_) return true;
    const double target = double(uint64_t(maxValue_) * 3 / 4);
    const double tolerance = target * 25 * 0.01;
    return target - tolerance < peak_ && peak_ < target + tolerance;
}

void ZGreyAnalysis::Initialise() {
    LoadParameters();
    width_ = Camera->GetWidth();
    height_ = Camera->GetHeight();
    pixelCount_ = width_ * height_;
    maxValue_ = Camera->GetMaxPixelValue();
    response_.assign(pixelCount_, 0);
    darkMean_.assign(pixelCount_, 0);
    reference_.assign(pixelCount_, 0);
    columnMeans_.assign(width_, 0);
    histogram_.assign(256, 0);
    // The buffer is zeroed and sized to the frame before the read, which is told how many values
    // fit.
    ReadRealMatrix(".\\data\\rej2_average.csv", darkMean_.data(), pixelCount_);
    // A map of another size than the frame cannot be marked pixel by pixel.
    if (!map_.LoadPng(kWhiteMap) || map_.Width() != width_ || map_.Height() != height_)
        map_.Create(width_, height_, kMapWhite);
}

// Works on a stored reference scene rather than the live frame: equalises its columns, finds the
// histogram window and marks the pixels outside it. An interactive pass stops there; a final pass
// puts the scene back, computes the response and writes the files.
uint32_t ZGreyAnalysis::Process() {
    uint16_t* frame = Camera->GetFrame();
    if (!frame || Camera->GetWidth() != width_ || Camera->GetHeight() != height_ || pixelCount_ == 0) return 0;
    if (!parameters_) {
        std::copy_n(frame, pixelCount_, reference_.data());
    } else if (parameters_->newReference || (!interactive_ && !referenceTaken_)) {
        std::copy_n(frame, pixelCount_, reference_.data());
        parameters_->newReference = 0;
    }
    std::copy_n(reference_.data(), pixelCount_, frame);

    // This mean covers the whole frame, rejected pixels included, while the column means below
    // leave them out.
    double sum = 0;
    for (uint32_t i = 0; i < pixelCount_; ++i) sum += frame[i];
    const double mean = sum / pixelCount_;
    for (uint32_t x = 0; x < width_; ++x) {
        double columnSum = 0;
        uint32_t n = 0;
        for (uint32_t y = 0; y < height_; ++y) {
            const size_t i = size_t(y) * width_ + x;
            if (map_.At(i) == kMapRed) continue;
            columnSum += frame[i];
            ++n;
        }
        if (n == 0) continue;  // a column of rejected pixels keeps its values
        columnMeans_[x] = columnSum / n;
        for (uint32_t y = 0; y < height_; ++y) {
            const size_t i = size_t(y) * width_ + x;
            // Shifts the column so that its mean meets the frame's: with a column mean of 9000 and
            // a frame mean of 8800, a pixel of 9100 becomes 8900. A result outside 1..maxValue_ -
            // 1 is dropped and the pixel keeps its value.
            const double v = std::trunc(frame[i] - (columnMeans_[x] - mean));
            if (v >= 1 && v <= double(maxValue_) - 1) frame[i] = static_cast<uint16_t>(v);
        }
    }

    const int bits = Camera->GetBitSize();
    // Scales pixels to 256 bins: 14 bits give a shift of 6, so 64 levels per bin. At 8 bits or
    // fewer each level has its own bin.
    const int shift = std::max(bits - 8, 0);
    std::fill(histogram_.begin(), histogram_.end(), 0);
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        const uint32_t v = frame[i];
        // Only the upper half of the range is counted, so darker pixels cannot form the peak.
        if (v < maxValue_ / 2 || v > maxValue_) continue;
        const uint32_t bin = v >> shift;
        if (bin < 256) ++histogram_[bin];
    }
    int32_t peak = 0, right = 0, left = 0;
    ZC_PeakDetector(histogram_.data(), nullptr, peak, right, left, 256, static_cast<int32_t>(0.001 * maxValue_),
                    static_cast<int32_t>(0.01 * pixelCount_));
    // Bin numbers go back to pixel levels at the bin's lower end: with a shift of 6, bin 200
    // becomes 12800.
    peak_ = uint32_t(peak) << shift;
    upperEdge_ = uint32_t(right) << shift;
    lowerEdge_ = uint32_t(left) << shift;

    const uint16_t marker = static_cast<uint16_t>(maxValue_ + 1);
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        const bool red = map_.At(i) == kMapRed;
        // Clears the marks of an earlier pass, since interactive passes reuse the map; the white
        // analysis's red pixels stay red.
        if (!red) map_.Set(i, kMapWhite);
        if (frame[i] < double(lowerEdge_) - greyLowTolerance_) {
            if (!red) map_.Set(i, kMapMagenta);
            if (markOutliers_) frame[i] = marker;
        }
        if (frame[i] > double(upperEdge_) + greyHighTolerance_) {
            if (!red) map_.Set(i, kMapCyan);
            if (markOutliers_) frame[i] = marker;
        }
    }
    if (interactive_) {
        // Changed settings are picked up after the pass and act from the next frame on. Once
        // interactive is cleared, that next frame makes the final pass.
        LoadParameters();
        referenceTaken_ = true;
        return 0;
    }
    // Equalisation and markers served only to find the window; the response is measured on the
    // scene as captured.
    std::copy_n(reference_.data(), pixelCount_, frame);
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        const double r = frame[i] - darkMean_[i];
        // A pixel below its dark mean gets 1, so no response is negative.
        response_[i] = r < 0 ? 1.0 : r;
    }
    status_ = "0 bad, 0 good (0% fallout)";
    WriteGreyLevel();
    WriteRealMatrix(".\\data\\rej3_gainfactors.csv", response_.data(), pixelCount_, width_);
    map_.SavePng(kWhiteMap);
    Camera->SaveImageBitmap(".\\data\\greyimage.png");
    Camera->SaveToFile(".\\data\\greyimage.zcf");
    return ZC_ERR_FILTER_DONE;
}

void ZGreyAnalysis::WriteGreyLevel() {
    // The first value is the target level: the largest pixel value for the full-scale models, the
    // upper edge for the others.
    int32_t values[6] = {
        static_cast<int32_t>(TargetsFullScale(ProductOf(Camera)) ? maxValue_ : upperEdge_),
        static_cast<int32_t>(upperEdge_),
        static_cast<int32_t>(std::clamp(std::trunc(greyLowTolerance_), -2147483648.0, 2147483647.0)),
        static_cast<int32_t>(std::clamp(std::trunc(greyHighTolerance_), -2147483648.0, 2147483647.0)),
        static_cast<int32_t>(lowerEdge_),
        0,
    };
    // The sixth value is written only when the camera supports the line count query.
    size_t count = 5;
    int32_t lines = 0;
    if (Camera->GetNumberOfLines(&lines) != ZC_ERR_NOT_SUPPORTED &&
        Camera->GetNumberOfLines(&lines) != ZC_ERR_NOT_SUPPORTED) {
        uint32_t s[4] = {};
        Camera->GetPixelSelection(&s[0], &s[1], &s[2], &s[3]);
        // Each selection that is not zero sets the lowest bit of its own group of four: the first
        // and third alone give 0x101, or 257.
        for (int k = 0; k < 4; ++k)
            if (s[k]) values[5] |= 1 << (4 * k);
        count = 6;
    }
    WriteIntMatrix(".\\data\\rej3_greylevel.csv", values, count, static_cast<uint32_t>(count));
}

}  // namespace zcam

using namespace zcam;

// Like the factories below, answers the filter's identifier, or 0 when there is no camera or the
// filter could not be allocated.
uint32_t QueueStdDevCalc(ZCamera* camera, ParmsImageAnalysis* parameters) {
    return QueueFilter<ZCalcStdDev>(camera, parameters);
}
uint32_t QueueNoSatCalc(ZCamera* camera, ParmsImageAnalysis* parameters) {
    return QueueFilter<ZNoSatCalc>(camera, parameters);
}
// Initialise runs before this returns, so the white map and the dark averages must already be on
// disk when it is called.
uint32_t QueueGreyAnalysis(ZCamera* camera, ParmsImageAnalysis* parameters) {
    return QueueFilter<ZGreyAnalysis>(camera, parameters);
}
uint32_t QueueShowBadPixels(ZCamera* camera) {
    return QueueFilter<ZShowBadPixels>(camera);
}
uint32_t QueueSoftwareCorrectionSim(ZCamera* camera) {
    return QueueFilter<ZHardwareSimCorrection>(camera);
}
