/*
 * Picks the axis from the mode, parses the text with that axis's parser and overwrites only that
 * slot, comparing with the old value before the store.
 */
#include "analysis/Seams.h"

#include "core/Units.h"

// ---- Remote mode ----------------------------------------------------------------
namespace frmRemoteMode {
bool SetValueFromText(const std::string& text, UnitRecord& unit, int16_t mode, float (&values)[2]) {
    const bool y = mode == 1;
    const float v = y ? Units::ParseValueY(text, unit) : Units::ParseValueX(text, unit);
    float& target = values[y ? 1 : 0];
    const bool changed = v != target;
    target = v;
    return changed;
}
}  // namespace frmRemoteMode
