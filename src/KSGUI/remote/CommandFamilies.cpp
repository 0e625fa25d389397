/*
 * Passes one RemoteMode to the registration function of each command family in turn; the sample
 * buffer and picture commands follow the link options, whose row they share.
 */
#include "remote/CommandFamilies.h"

namespace Remote {

void RegisterCommandFamilies(RemoteMode& remote) {
    RegisterCalcStreams(remote);
    RegisterCaptureCommands(remote);
    RegisterTestInfoCommands(remote);
    RegisterAnalysisObjectCommands(remote);
    RegisterResultCommands(remote);
    RegisterBeamDataCommands(remote);
    RegisterImageListCommands(remote);
    RegisterCaptureModeCommands(remote);
    RegisterFileCommands(remote);
    RegisterLinkOptionCommands(remote);
    RegisterBufferAndPictureCommands(remote);
}

}  // namespace Remote
