// What the analysis modules use of parts of the program that other
// subsystems own and that are not in this tree yet: the remote-mode value
// parser. It is declared with the name and signature its owner gives it and
// implemented here only as far as the analysis modules need; the owner's
// module replaces the section.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kscalc32.h"

// ---- Remote mode: a value typed in a unit, unclamped ---------------------------
namespace frmRemoteMode {
// Mode 1 parses with the unit's Y factor into values[1], any other mode with
// its X factor into values[0]. True when the stored value changed.
bool SetValueFromText(const std::string& text, UnitRecord& unit, int16_t mode, float (&values)[2]);
}  // namespace frmRemoteMode
