#include "remote/CommandFamilies.h"

namespace Remote {

void RegisterCommandFamilies(RemoteMode& remote) {
    RegisterTestInfoCommands(remote);
    RegisterLinkOptionCommands(remote);
}

}  // namespace Remote
