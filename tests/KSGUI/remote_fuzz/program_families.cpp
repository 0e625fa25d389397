// The command families that act on the capture pipeline, the camera, the
// view objects and the calculations (sample and capture mode, buffer and
// window picture, capture and camera settings with the sample buffer and
// averaging, units and fault actions, analysis objects, calculation results
// and streams) need the whole program behind them; this target keeps to the
// link's own road, so they are registered as nothing here.
#include "remote/CommandFamilies.h"

namespace Remote {

void RegisterCalcStreams(RemoteMode&) {}
void RegisterResultCommands(RemoteMode&) {}
void RegisterCaptureModeCommands(RemoteMode&) {}
void RegisterBufferAndPictureCommands(RemoteMode&) {}
void RegisterCaptureCommands(RemoteMode&) {}
void RegisterAnalysisObjectCommands(RemoteMode&) {}
void RegisterBeamDataCommands(RemoteMode&) {}
void RegisterImageListCommands(RemoteMode&) {}
void RegisterFileCommands(RemoteMode&) {}

}  // namespace Remote
