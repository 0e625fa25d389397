#include "core/ValueEntry.h"

#include "core/Globals.h"
#include "core/Units.h"

ValueEntry::ValueEntry(const UnitRecord& unit, float value, float min, float max, Axis axis)
    : unit_(unit), value_(value), min_(min), max_(max), axis_(axis) {
    Refresh();
}

void ValueEntry::SetUnit(const UnitRecord& unit) {
    unit_ = unit;
    Refresh();
}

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
    float value = axis_ == Axis::X ? Units::ParseValueX(typed, unit_) : Units::ParseValueY(typed, unit_);
    const bool within = Globals::ClampSingle(value, min_, max_);
    value_ = value;
    Refresh();
    return within;
}

void ValueEntry::FilterKey(int16_t& key) const { Units::FilterUnitKeyPress(unit_, key); }
