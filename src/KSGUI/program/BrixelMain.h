// The program's start, power-up, control loop and power-down: the one place
// that knows every module and brings them up and down in order.
#pragma once

#include <cstdint>

#include "core/Brixel.h"
#include "program/ControlLoopState.h"

namespace Brixel {

// Program entry after the window system is up; returns the exit code.
int Main();

void BuildDataFolderPath();
void CreateDataFolders();
void CopyDefaultIniFiles();

// 0: go on to the control loop; 1: this instance must end.
int16_t PowerUp();
// Runs the loop over the program's own state, or over the given one.
void ControlLoop();
void ControlLoop(ControlLoopState& loop);
void PowerDown();

void DisableCaptureControls();
void DisableFileMenus();

// Every value of the program's state back to its start, the control loop's
// in-loop flag cleared, and the single-instance lock released: for tests
// that run the program's road more than once in one process.
void ResetProgramState();

}  // namespace Brixel
