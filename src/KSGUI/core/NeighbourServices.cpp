/*
 * Keeps the capture state and active camera globals, and hands out the installed service object
 * or, when that is null, the built-in base one.
 */
#include "core/Neighbours.h"

#include "core/Brixel.h"

namespace Capture {
int16_t gnCaptureState = Stop;
}

namespace Camera {
int16_t gnActiveCamera = 0;
}

namespace {

NeighbourServices gBase;
NeighbourServices* gServices = &gBase;

}  // namespace

void NeighbourServices::SetCaptureState(int16_t state) {
    Capture::gnCaptureState = state;
    Brixel::Loop().CameraCheckDue();
}

NeighbourServices& Neighbours() { return *gServices; }

void SetNeighbours(NeighbourServices* services) { gServices = services ? services : &gBase; }
