// The program's wiring once the window system is up: the wx ports, the
// printer, the edit controls, the links between the modules, and the
// windows the menus open. The application only hosts what this wires.
#pragma once

namespace ProgramWiring {

// Wires every module; call once, from the application's start.
void Wire();
// Takes back what Wire put in place that outlives nothing: the ports, the
// edit controls and the trace sink.
void Unwire();

}  // namespace ProgramWiring
