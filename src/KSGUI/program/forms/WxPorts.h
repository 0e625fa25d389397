// The wx side of the program's ports: message boxes, file dialogs, help,
// beep, busy cursor, clipboard, the machine's keys and screen, the program's
// windows and the event pump over the active event loop.
#pragma once

namespace WxPorts {

// Installs every wx port; call once the window system is up.
void Install();
// Puts the headless defaults back.
void Uninstall();

}  // namespace WxPorts
