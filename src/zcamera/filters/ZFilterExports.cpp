// The flat twins of the filter factories, for callers that bind the library by name.
#include "ZImgFilterCls.h"

extern "C" {

uint32_t ZC_FLT_QueueTemperatureCorrection(ZCamera* camera, TempConvT unit) {
    return QueueTemperatureCorrection(camera, unit);
}

}  // extern "C"
