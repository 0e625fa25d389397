// What the analysis modules use of parts of the program that other
// subsystems own and that are not in this tree yet: the remote-mode value
// parser and the main window's polar-plot table. Each is declared with the
// name and signature its owner gives it and implemented here only as far as
// the analysis modules need; the owner's module replaces the section.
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

// ---- Main window's polar-plot table ---------------------------------------------
namespace Plot {

struct PolarStatisticsRow {
    bool Shown = false;
    float Values[2] = {};
    UnitRecord Unit{};
    char Name[32] = {};
    char ValueText[40] = {};
};

// Rows 1 to 8 (row 0 unused).
extern std::array<PolarStatisticsRow, 9> PolarStatistics;

}  // namespace Plot
