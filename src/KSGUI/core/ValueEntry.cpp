/*
 * Keeps the shown text in step with the value: the constructor, SetUnit, SetValue and Commit all
 * end in Refresh, which formats the base value with the factor of the entry's axis.
 */
#include "core/ValueEntry.h"

#include "core/Units.h"

ValueEntry::ValueEntry(const UnitRecord& unit, float value, float min, float max, Axis axis)
    : unit_(unit), value_(value), min_(min), max_(max), axis_(axis) {
    Refresh();
}

void ValueEntry::SetUnit(const UnitRecord& unit) {
    unit_ = unit;
    Refresh();
}

// The value already held is not tested against the new range; the range counts from the next
// Commit.
void ValueEntry::SetRange(float min, float max) {
    min_ = min;
    max_ = max;
}

void ValueEntry::SetValue(float value) {
    value_ = value;
    Refresh();
}

std::string ValueEntry::UnitName() const { return Units::UnitName(unit_); }

void ValueEntry::Refresh() {
    text_ = axis_ == Axis::X ? Units::FormatValueX(value_, unit_) : Units::FormatValueY(value_, unit_);
}

bool ValueEntry::Commit(const std::string& typed) {
    const bool changed = Units::SetTypedValue(typed, unit_, axis_ == Axis::X ? Units::Factor::X : Units::Factor::Y,
                                              Units::Bounds{min_, max_}, value_);
    // Runs even when nothing changed, so that Text() goes back to the formatted value.
    Refresh();
    return changed;
}

void ValueEntry::FilterKey(int16_t& key) const { Units::FilterUnitKeyPress(unit_, key); }
