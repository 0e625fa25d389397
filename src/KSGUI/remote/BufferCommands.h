// The image averaging and sample buffer commands of the capture family:
// IAVG, SCBZ (size), SCBL (location) and SCBA (analysis: normal or burst).
#pragma once

#include "remote/RemoteCommand.h"

namespace Remote {

// Takes the command (true) when it is one of them.
bool RunSampleBufferCommands(RemoteCommand& c);

}  // namespace Remote
