/*
 * Wires the transport, queue and interpreter to one owning object, then registers the command
 * families once all members are built.
 */
#include "remote/RemoteMode.h"

#include "remote/CommandFamilies.h"

namespace Remote {

RemoteMode::RemoteMode(SerialControl& serial, TcpControl& socket, TerminalMode& terminal_, RemoteWindow& window_,
                       RemoteModeLinks hooks_)
    : link(*this, serial, socket), queue(*this), interpreter(*this), terminal(terminal_), window(window_),
      hooks(std::move(hooks_)) {
    RegisterCommandFamilies(*this);
}

}  // namespace Remote
