/* The pixel calibration of zcamera: the parameter record its analysis
 * filters share, their factories, the simulated hardware correction, the
 * bad-pixel overlay and the conversion of the analyses' results into the
 * correction words the camera's logic applies. */
#ifndef ZCAMERA_CALIBRATION_H
#define ZCAMERA_CALIBRATION_H

#include <stddef.h>
#include <stdint.h>

#include "zcamera.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Laid out as a caller lays it out: natural alignment, 48 bytes. The record
 * stays the caller's; a filter reads it again at every interactive frame. */
typedef struct ParmsImageAnalysis {
    uint8_t interactive;        /* mark frame by frame instead of one measurement */
    double whiteThreshold;      /* white analysis: level at or below which a pixel is bad; -1 = 3/4 of the range */
    double darkThreshold;       /* dark analysis: dark level above which a pixel is bad */
    double greyLowTolerance;    /* grey analysis: ADU below the histogram's lower edge */
    double greyHighTolerance;   /* grey analysis: ADU above the histogram's upper edge */
    uint8_t newReference;       /* grey analysis: take the next frame as reference */
    uint8_t markOutliers;       /* grey analysis: mark out-of-range pixels in the frame */
    uint8_t tintSweep;          /* dark analysis: integration-time sweep and polynomial fit */
    uint32_t tintSpan;          /* dark analysis: range of the sweep in microseconds */
} ParmsImageAnalysis;

#ifdef __cplusplus
static_assert(offsetof(ParmsImageAnalysis, whiteThreshold) == 8, "caller's layout");
static_assert(offsetof(ParmsImageAnalysis, greyHighTolerance) == 32, "caller's layout");
static_assert(offsetof(ParmsImageAnalysis, newReference) == 40, "caller's layout");
static_assert(offsetof(ParmsImageAnalysis, tintSweep) == 42, "caller's layout");
static_assert(offsetof(ParmsImageAnalysis, tintSpan) == 44, "caller's layout");
static_assert(sizeof(ParmsImageAnalysis) == 48, "caller's layout");
#endif

/* The flat twin of ZC_ConvertDataToFPGA. */
ZC_EXPORT void ZC_C_ConvertDataToFPGA(ZCamera* camera, const char* name);

#ifdef __cplusplus
}

/* Each factory puts its filter into the camera's chain and answers the
 * filter's identifier (0 when there is no camera). The record may be null. */
ZC_EXPORT uint32_t QueueStdDevCalc(ZCamera* camera, ParmsImageAnalysis* parameters);
ZC_EXPORT uint32_t QueueNoSatCalc(ZCamera* camera, ParmsImageAnalysis* parameters);
ZC_EXPORT uint32_t QueueGreyAnalysis(ZCamera* camera, ParmsImageAnalysis* parameters);
ZC_EXPORT uint32_t QueueShowBadPixels(ZCamera* camera);
ZC_EXPORT uint32_t QueueSoftwareCorrectionSim(ZCamera* camera);

/* Turns the analyses' files in .\data into .\data\fpga_cordata.bin; the
 * name is not used. The camera may be null (a 320 x 256 sensor). */
ZC_EXPORT void ZC_ConvertDataToFPGA(ZCamera* camera, const char* name);
#endif

#endif
