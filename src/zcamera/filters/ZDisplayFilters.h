// Six filters a caller hangs on a camera for display: a running average, a
// deviation image against an averaged reference, a frozen or given image
// combined with the live frames, a gamma curve, a self-adjusting histogram
// stretch and a 3 x 3 smoothing. Each works in place on the working frame.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "zcamera/filters/ZImgFilterCls.h"

namespace zcam {

// Parameter records: the filter keeps and releases its own.
struct ZFLTAverageParms {
    virtual ~ZFLTAverageParms() = default;
    int32_t Depth = 0;
};

struct ZFreezeParms {
    virtual ~ZFreezeParms() = default;
    uint16_t* Image = nullptr;
    int32_t Mode = 0;
};

class ZFLTAverage : public ZImgFilterCls {
public:
    explicit ZFLTAverage(std::unique_ptr<ZFLTAverageParms> parms);
    void Initialise() override;
    uint32_t Process() override;
    void Reinitialise() override;

private:
    std::unique_ptr<ZFLTAverageParms> parms_;
    uint32_t pixels_ = 0;
    std::vector<uint32_t> sums_;
    std::vector<std::vector<uint16_t>> ring_;
    int32_t write_ = 0, filled_ = 0, depth_ = 0;
    // the pixel count the sums hold, while the ring holds frames
    uint32_t summed_ = 0;
    // a restart asked for (message 7, on any thread), made by the next frame
    std::atomic<bool> restart_{false};
};

class ZCalcDeviation : public ZImgFilterCls {
public:
    ZCalcDeviation() : ZImgFilterCls("Fermionics MCT correction filter") {}
    void Initialise() override;
    uint32_t Process() override;
    void GetStatusText(char* text) override;
    uint32_t Message(uint32_t message, intptr_t parameter) override;

private:
    static constexpr uint32_t kReferenceFrames = 128;
    ZStatusText status_{"no status"};
    std::vector<uint32_t> reference_, a_, b_;
    uint32_t pixels_ = 0, maxValue_ = 0, averaged_ = 0;
    std::atomic<int32_t> mode_{-1};
    std::atomic<bool> restart_{false};
    bool ready_ = false;
    uint32_t period_ = 0;
    bool fillingA_ = false;
};

class ZFreeze : public ZImgFilterCls {
public:
    explicit ZFreeze(std::unique_ptr<ZFreezeParms> parms);
    void Initialise() override;
    uint32_t Process() override;

private:
    std::unique_ptr<ZFreezeParms> parms_;
    std::vector<uint16_t> stored_;
    uint32_t pixels_ = 0, maxValue_ = 0;
    bool held_ = false;
    int32_t mode_ = 0;
    uint32_t frames_ = 0;
};

class ZGamma : public ZImgFilterCls {
public:
    ZGamma() : ZImgFilterCls("Gamma correction") {}
    void Initialise() override;
    uint32_t Process() override { return 0; }
    uint32_t Message(uint32_t message, intptr_t parameter) override;

private:
    void BuildTable();
    uint32_t pixels_ = 0, maxValue_ = 0;
    double gamma_ = 0, gain_ = 0, offset_ = 0;
    std::vector<uint16_t> table_;
};

class ZHistogramStretch : public ZImgFilterCls {
public:
    ZHistogramStretch() : ZImgFilterCls("Histogram stretching") {}
    void Initialise() override;
    uint32_t Process() override;
    uint32_t Message(uint32_t message, intptr_t parameter) override;

private:
    void Track(int32_t edge, int32_t& tracked, int32_t& step, bool& first);
    uint32_t maxValue_ = 0;
    double top_ = 0, bottom_ = 0;
    std::atomic<int32_t> lastUpper_{0}, lastLower_{0};
    int32_t trackedTop_ = 0, trackedBottom_ = 0, topStep_ = 0, bottomStep_ = 0;
    bool firstTop_ = true, firstBottom_ = true;
    std::atomic<int32_t> manualBottom_{-1}, manualTop_{-1};
    std::vector<int32_t> histogram_;
    std::vector<uint16_t> lut_;
};

class ZMedianFilter : public ZImgFilterCls {
public:
    ZMedianFilter() : ZImgFilterCls("Median filter") {}
    void Initialise() override;
    uint32_t Process() override;

private:
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace zcam
