// The image averaging and sample buffer commands of the capture family:
// IAVG, SCBZ (size), SCBL (location) and SCBA (analysis: normal or burst).
#pragma once

#include "remote/RemoteCommand.h"

namespace Remote {

// Each takes the command (true) when it is one of its own: IAVG; the
// sample buffer's SCBZ, SCBL and SCBA; and all four.
bool RunAveragingCommand(RemoteCommand& c);
bool RunBufferCommands(RemoteCommand& c);
bool RunSampleBufferCommands(RemoteCommand& c);

}  // namespace Remote
