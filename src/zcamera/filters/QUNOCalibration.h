// The running image correction of the QUNO cameras: against the closed
// shutter it trims the detector's FID bias until the dark level sits in its
// band, averages the fixed pattern and finds the histogram stretch points;
// then it corrects every frame (fixed pattern with a pedestal, the models'
// line and row corrections, a stretch that follows the scene slowly, an
// optional 3 x 3 smoothing) and calibrates again after a number of frames
// or, in drift mode, when the camera temperature has moved.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zcamera/filters/ZImgFilterCls.h"

namespace zcam {

struct QUNOParms {
    virtual ~QUNOParms() = default;
    // The recalibration interval in frames; 0 selects drift mode.
    int frames = 0;
};

class QUNOCalibration : public ZImgFilterCls {
public:
    explicit QUNOCalibration(std::unique_ptr<QUNOParms> parms);

    void Initialise() override;
    uint32_t Process() override;
    uint32_t Message(uint32_t message, intptr_t parameter) override;
    void GetStatusText(char* text) override;

    // The next multiple of 1024 above the largest deficit.
    static int32_t Pedestal(int32_t deficit) { return deficit + 1024 - deficit % 1024; }

    uint32_t FrameCounter() const { return frameCounter_; }
    bool LineCorrection() const { return lineCorrection_; }
    bool PixelCorrection() const { return pixelCorrection_; }
    bool MeanFilter() const { return meanFilter_; }
    bool ReferenceCaptured() const { return referenceCaptured_; }
    std::string Status() const { return status_.Get(); }
    int32_t LastPedestal() const { return lastPedestal_; }

private:
    void Reset();
    int32_t Interval() const;
    uint32_t Product() const;
    bool ReadTemperature(double* kelvin) const;
    void RepairFirstPixels(uint16_t* p) const;
    void ShowReference(uint16_t* p) const;
    void AdjustFid(const uint16_t* p);
    void CorrectFixedPattern(uint16_t* p);
    void FindStretchPoints(const uint16_t* p);
    void Stretch(uint16_t* p) const;
    void CountFaultyPixels(const uint16_t* p);
    void CorrectLines(uint16_t* p) const;
    void CorrectRows(uint16_t* p);
    void Mean3x3(uint16_t* p) const;
    void Recalibrate(const uint16_t* p);
    void ChangeFid(int32_t step);

    std::unique_ptr<QUNOParms> parms_;
    uint32_t frameCounter_ = 0;
    uint16_t width_ = 0, height_ = 0;
    size_t pixelCount_ = 0;
    uint32_t maxValue_ = 0;
    double whitePoint_ = 0, blackPoint_ = 4294967295.0;
    int32_t upperEdge_ = 0, lowerEdge_ = 0;
    int32_t upperStep_ = 0, trackedUpper_ = 0, lowerStep_ = 0, trackedLower_ = 0;
    bool upperFirst_ = true, lowerFirst_ = true;
    std::vector<double> fpnSum_;
    uint32_t fpnCount_ = 0;
    std::vector<int32_t> histogram_;
    uint32_t faultyCount_ = 0;
    std::vector<uint16_t> reference_;
    bool referenceCaptured_ = false;
    double calibrationTemperature_ = 0;
    bool lineCorrection_ = true, pixelCorrection_ = true, meanFilter_ = false;
    ZStatusText status_;
    // The row correction's history: 5 values per row of this filter's camera.
    std::vector<int32_t> rowHistory_;
    uint32_t historySlot_ = 0;
    int32_t lastPedestal_ = 0;
};

}  // namespace zcam

ZC_EXPORT uint32_t QueueQUNOCalibration(ZCamera* camera, int frames);
extern "C" ZC_EXPORT uint32_t ZC_FLT_QueueQUNOCalibration(ZCamera* camera, int32_t frames);
