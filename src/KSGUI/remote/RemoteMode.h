// The link window frmRemoteMode as one object: the transport, the command
// queue, the interpreter and the link options, with what they need of the
// rest of the program. The program has one (Remote::Program, below); tests
// build their own over scripted controls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "remote/CommandQueue.h"
#include "remote/FileCommands.h"
#include "remote/Interpreter.h"
#include "remote/Link.h"
#include "remote/LinkControls.h"
#include "remote/RemoteWindow.h"

namespace Remote {

// The framing flag, held by the link settings.
class TerminalMode {
public:
    virtual ~TerminalMode() = default;
    virtual bool IsTerminalMode() const = 0;
    virtual void SetTerminalMode(bool mode) = 0;
};

// What the link needs of the program around it.
struct RemoteModeLinks {
    // Full path of REMOTE.INI.
    std::function<std::string()> RemoteIniPath;
    // Lets pending window events run (the event pump).
    std::function<void()> LetEventsRun;
    // Sets the capture state Exit (QUIT and EXIT).
    std::function<void()> RequestExit;
};

class RemoteMode {
public:
    RemoteMode(SerialControl& serial, TcpControl& socket, TerminalMode& terminal, RemoteWindow& window,
               RemoteModeLinks hooks);

    Link link;
    CommandQueue queue;
    Interpreter interpreter;

    TerminalMode& terminal;
    RemoteWindow& window;
    RemoteModeLinks hooks;

    // Link options (reset when the link window loads, except the delimiter).
    bool EuroMode = false;
    bool DiagMode = false;
    std::string DiagText;
    int16_t ReplyDelimiter = 0;  // 0 NONE, 1 CRLF, 2 STXETX; reported only

    // The image list and the pending file of the file commands.
    RemoteFileState Files;
};

}  // namespace Remote
