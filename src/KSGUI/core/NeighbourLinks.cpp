/*
 * Holds the capture state, the active camera number and the installed service object, with a
 * built-in base object standing in when none is set.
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

NeighbourLinks gBase;
NeighbourLinks* gLinks = &gBase;

}  // namespace

void NeighbourLinks::SetCaptureState(int16_t state) {
    Capture::gnCaptureState = state;
    Brixel::Loop().CameraCheckDue();
}

NeighbourLinks& Neighbours() { return *gLinks; }

void SetNeighbours(NeighbourLinks* services) { gLinks = services ? services : &gBase; }
