/* The image filters of the infrared-camera library zcamera: the factories
 * that build a filter and put it into a camera's chain (each answers the
 * filter's identifier), their flat twins, and the helpers the filters share
 * with callers. */
#ifndef ZCAMERA_FILTERS_H
#define ZCAMERA_FILTERS_H

#include <stdint.h>

#include "zcamera.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The unit of the temperature conversions. */
typedef int32_t TempConvT;
enum { ZC_TEMP_KELVIN = 0, ZC_TEMP_CELSIUS = 1, ZC_TEMP_FAHRENHEIT = 2 };

/* Private messages of the filters start here. */
enum { ZC_FLT_PRIVATE = 24200 };

/* The records of the temperature conversions' messages 14, 15 and 17. */
typedef struct ZC_FltPairRecord {
    double First;
    double Second;
} ZC_FltPairRecord;

/* Each calls the factory of the same name without the prefix ZC_FLT_. */
ZC_EXPORT uint32_t ZC_FLT_QueueSoftwareCorrection(ZCamera* camera);
ZC_EXPORT uint32_t ZC_FLT_QueueFPNRemoval(ZCamera* camera);
ZC_EXPORT uint32_t ZC_FLT_QueueAveraging(ZCamera* camera, int32_t depth);
ZC_EXPORT uint32_t ZC_FLT_QueueDeviation(ZCamera* camera);
ZC_EXPORT uint32_t ZC_FLT_QueueTemperatureCorrection(ZCamera* camera, TempConvT unit);
ZC_EXPORT uint32_t ZC_FLT_QueueFreeze(ZCamera* camera, uint16_t* image, int32_t mode);
ZC_EXPORT uint32_t ZC_FLT_QueueGamma(ZCamera* camera);
ZC_EXPORT uint32_t ZC_FLT_QueueHistoStretch(ZCamera* camera);
ZC_EXPORT uint32_t ZC_FLT_QueueSmoothing(ZCamera* camera);

#ifdef __cplusplus
}

/* The factories (class exports). 0 when the filter could not be made;
 * QueueTemperatureCorrection answers 0xFFFFFFFF for a conversion kind in
 * tmptype.csv other than 0 and 1. */
ZC_EXPORT uint32_t QueueTemperatureCorrection(ZCamera* camera, TempConvT unit);
ZC_EXPORT uint32_t QueueFPNRemoval(ZCamera* camera);
ZC_EXPORT uint32_t QueueSoftwareCorrection(ZCamera* camera);
ZC_EXPORT uint32_t QueueAveraging(ZCamera* camera, int32_t depth);
ZC_EXPORT uint32_t QueueDeviation(ZCamera* camera);
ZC_EXPORT uint32_t QueueFreeze(ZCamera* camera, uint16_t* image, int32_t mode);
ZC_EXPORT uint32_t QueueGamma(ZCamera* camera);
ZC_EXPORT uint32_t QueueHistoStretch(ZCamera* camera);
ZC_EXPORT uint32_t QueueSmoothing(ZCamera* camera);

/* The main peak of a profile of length values: its index, and the edges
 * where the windowed maximum falls to the threshold (-1: a tenth of the
 * peak) on its left and right. marks, when given, receive true at every
 * peak. Outputs stay unchanged when memory is short. */
ZC_EXPORT void ZC_PeakDetector(const int32_t* values, bool* marks, int32_t& peak, int32_t& right, int32_t& left,
                               int32_t length, int32_t window, int32_t threshold);
#endif

#endif
