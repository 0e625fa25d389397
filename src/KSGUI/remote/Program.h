// The program's one remote link: the link settings (frmRemoteSettings) and
// the link window (frmRemoteMode) over the serial and TCP platform layers,
// shown on the main window, polled by the event pump, and ending the program
// through the capture state Exit.
#pragma once

#include "remote/RemoteMode.h"
#include "remote/RemoteSettings.h"

namespace Remote {

RemoteSettings& Settings();
RemoteMode& LinkWindow();

// True while the remote link is on (the toolbar's "Remote" button pressed):
// every menu of the main window except File > Exit and Setup > Remote Mode
// refuses to act.
bool InRemoteMode();

// Waits at most timeoutMs for input on the link (bytes, a connection, a
// close); true when some is due, for the next pump to take. False at once
// when there is no link to watch.
bool WaitForLinkInput(int timeoutMs);

// Commands that arrive before the control loop runs wait in the queue, so
// that power-up cannot undo what a host asked; the control loop lets them
// run once it starts.
void ReleaseHeldCommands();

// Closes the link and forgets it, so that the next use builds it anew (the
// program's suites run its road more than once in one process).
void ResetProgramLink();

}  // namespace Remote
