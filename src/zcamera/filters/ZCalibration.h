// The pixel calibration's filters: the dark analysis (mean dark level,
// noise, the integration-time sweep and its polynomial fit), the white and
// grey analyses, the bad-pixel overlay and the simulated hardware
// correction. Each lives in a camera's filter chain; the factories of
// zcamera_calibration.h put them there.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zcamera/filters/ZImgFilterCls.h"
#include "zcamera/filters/ZRgbMap.h"
#include "zcamera_calibration.h"

namespace zcam {

class ZCalcStdDev : public ZImgFilterCls {
public:
    static constexpr uint32_t kFrameCount = 128;
    explicit ZCalcStdDev(ParmsImageAnalysis* parameters);
    ~ZCalcStdDev() override;
    void GetStatusText(char* text) override { status_.CopyTo(text); }
    bool IsLevelOk() override { return median_ < darkThreshold_; }
    uint32_t GetStatistic(intptr_t kind) override;
    void Initialise() override;
    uint32_t Process() override;

    uint32_t FrameCounter() const { return frameCounter_; }
    const std::vector<double>& Mean() const { return mean_; }
    const std::vector<double>& Deviation() const { return deviation_; }
    const ZRgbMap& NoisyMap() const { return noisyMap_; }
    const ZRgbMap& DeviationMap() const { return deviationMap_; }

private:
    void LoadParameters();
    uint32_t ProcessInteractive(uint16_t* frame);
    void Statistics();
    void SweepStep(const uint16_t* frame);
    void Fit();
    uint32_t IntegrationTime();
    double SweepTime(uint32_t step) const { return double(tintSpan_) / kFrameCount * step + 100; }

    ParmsImageAnalysis* parameters_;
    std::vector<std::vector<uint16_t>> frames_;
    std::vector<double> deviation_, mean_;
    uint32_t frameCounter_ = 0, sweepSteps_ = 0;
    uint32_t pixelCount_ = 0, width_ = 0, height_ = 0;
    ZRgbMap noisyMap_, deviationMap_;
    ZStatusText status_{"no status"};
    uint16_t darkThreshold_ = 250;
    bool interactive_ = false, restoreDone_ = false, tintSweep_ = false;
    uint32_t startIntegrationTime_ = 0, tintSpan_ = 0;
    uint16_t median_ = 0;
    uint32_t goodCount_ = 0, badCount_ = 0, maxValue_ = 0;
    uint32_t sweepIntegrationTime_ = 0, sweepStep_ = 0;
};

class ZNoSatCalc : public ZImgFilterCls {
public:
    explicit ZNoSatCalc(ParmsImageAnalysis* parameters);
    void GetStatusText(char* text) override { status_.CopyTo(text); }
    bool IsLevelOk() override { return true; }
    uint32_t GetStatistic(intptr_t kind) override;
    void Initialise() override;
    uint32_t Process() override;
    uint16_t WhiteThreshold() const { return whiteThreshold_; }
    const ZRgbMap& Map() const { return map_; }

private:
    void LoadParameters();
    ParmsImageAnalysis* parameters_;
    uint32_t maxValue_ = 0, width_ = 0, height_ = 0, pixelCount_ = 0;
    ZRgbMap map_;
    ZStatusText status_{"no status"};
    uint16_t whiteThreshold_ = 4000;
    bool interactive_ = false;
    uint32_t badCount_ = 0, goodCount_ = 0;
    uint16_t median_ = 0;
};

class ZGreyAnalysis : public ZImgFilterCls {
public:
    explicit ZGreyAnalysis(ParmsImageAnalysis* parameters);
    void GetStatusText(char* text) override { status_.CopyTo(text); }
    bool IsLevelOk() override;
    uint32_t GetStatistic(intptr_t kind) override;
    void Initialise() override;
    uint32_t Process() override;
    const std::vector<double>& Response() const { return response_; }
    const ZRgbMap& Map() const { return map_; }
    // For the level check: the peak as a grey frame would have put it.
    void SetPeakForTest(uint32_t peak) { peak_ = peak; }

private:
    void LoadParameters();
    void WriteGreyLevel();
    ParmsImageAnalysis* parameters_;
    uint32_t pixelCount_ = 0;
    uint32_t upperEdge_ = 0, lowerEdge_ = 0, peak_ = 0;
    std::vector<double> response_, darkMean_, columnMeans_;
    std::vector<uint16_t> reference_;
    uint32_t maxValue_ = 0;
    std::vector<int32_t> histogram_;
    ZRgbMap map_;
    ZStatusText status_{"no status"};
    bool markOutliers_ = true, interactive_ = false, referenceTaken_ = false;
    double greyHighTolerance_ = 20.0, greyLowTolerance_ = 5.0;
    uint32_t width_ = 0, height_ = 0;
};

class ZShowBadPixels : public ZImgFilterCls {
public:
    ZShowBadPixels();
    void Reinitialise() override;
    void Initialise() override;
    uint32_t Process() override;
    void ApplyWindow();
    bool Invalid() const { return invalid_; }
    // The mask bit of pixel i of the window.
    bool Marked(size_t i) const { return (badMask_[i / 8] >> (i % 8)) & 1; }

private:
    void Build();
    std::recursive_mutex lock_;
    uint32_t pixelCount_ = 0;
    uint32_t windowWidth_ = 0, windowHeight_ = 0;
    uint32_t maxValue_ = 0;
    bool invalid_ = false;
    int32_t windowX_ = 0, windowY_ = 0;
    bool appliedXInvert_ = false, appliedYInvert_ = false;
    uint32_t mapWidth_ = 0, mapHeight_ = 0;
    ZRgbMap whiteMap_, darkMap_;
    std::vector<uint8_t> badFlags_, badMask_;
};

class ZHardwareSimCorrection : public ZImgFilterCls {
public:
    ZHardwareSimCorrection();
    void Initialise() override;
    uint32_t Process() override;
    const std::vector<uint32_t>& Codes() const { return codes_; }

private:
    uint32_t pixelCount_ = 0, width_ = 0, height_ = 0;
    std::vector<uint32_t> codes_;
};

// `count` code words of a correction file (little-endian, row-major); what
// a short or missing file does not hold stays 0.
std::vector<uint32_t> ReadCorrectionWords(const char* path, size_t count);

// The correction the camera's logic applies, in place, over the frame's
// inner pixels (the border stays): gain / 1024 and offset of each code
// word, bad pixels from the flagged neighbour (above and left ones already
// corrected), clamped to 0 ... 4095.
void ApplyHardwareCorrection(uint16_t* frame, uint32_t width, uint32_t height, const uint32_t* codes);

}  // namespace zcam
