// Repair of the sensor's known defective pixels, columns and clusters in a
// complete frame, in place, before the client gets it. Runs in the
// completion path: it allocates nothing and reads and writes only inside
// the frame.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"

namespace mqcam1 {

void CorrectDefectPixels(DeviceContext* context, uint8_t* frame, uint32_t bytes, bool stillPin);

}  // namespace mqcam1
