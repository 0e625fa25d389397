// The flat twins of the filter factories, for callers that bind the library by name.
#include "zcamera/filters/ZDisplayFilters.h"
#include "zcamera/filters/ZFPNRemoval.h"
#include "zcamera/filters/ZImgFilterCls.h"
#include "zcamera/filters/ZSoftwareCorrection.h"

extern "C" {

uint32_t ZC_FLT_QueueFPNRemoval(ZCamera* camera) { return QueueFPNRemoval(camera); }
uint32_t ZC_FLT_QueueSoftwareCorrection(ZCamera* camera) { return QueueSoftwareCorrection(camera); }

uint32_t ZC_FLT_QueueTemperatureCorrection(ZCamera* camera, TempConvT unit) {
    return QueueTemperatureCorrection(camera, unit);
}

uint32_t ZC_FLT_QueueAveraging(ZCamera* camera, int32_t depth) { return QueueAveraging(camera, depth); }
uint32_t ZC_FLT_QueueDeviation(ZCamera* camera) { return QueueDeviation(camera); }
uint32_t ZC_FLT_QueueFreeze(ZCamera* camera, uint16_t* image, int32_t mode) { return QueueFreeze(camera, image, mode); }
uint32_t ZC_FLT_QueueGamma(ZCamera* camera) { return QueueGamma(camera); }

// These two build their filter themselves, as their factories do.
uint32_t ZC_FLT_QueueHistoStretch(ZCamera* camera) { return zcam::QueueFilter<zcam::ZHistogramStretch>(camera); }
uint32_t ZC_FLT_QueueSmoothing(ZCamera* camera) { return zcam::QueueFilter<zcam::ZMedianFilter>(camera); }

}  // extern "C"
