// A value with a unit, as a dialog edits it: the one object that owns the
// text shown for the value, the unit record, the conversion both ways and the
// range the value is held to. Dialogs never parse or format numbers
// themselves; they hand typed keys and text to this object and show Text().
#pragma once

#include <cstdint>
#include <string>

#include "kscalc32.h"

class ValueEntry {
public:
    // Values along Y of a position convert with the unit's factor Y.
    enum class Axis { X, Y };

    ValueEntry() = default;
    ValueEntry(const UnitRecord& unit, float value, float min, float max, Axis axis = Axis::X);

    void SetUnit(const UnitRecord& unit);
    void SetRange(float min, float max);
    // Stores a base value as it is (no range test) and shows it.
    void SetValue(float value);

    float Value() const { return value_; }
    float Min() const { return min_; }
    float Max() const { return max_; }
    const UnitRecord& Unit() const { return unit_; }
    std::string UnitName() const;  // Windows-1252

    // The value in the unit's number format.
    const std::string& Text() const { return text_; }
    // Formats the value again (after the unit's factors changed, say).
    void Refresh();

    // Reads typed text in the unit, holds it to the range, stores it and
    // shows it formatted. A number beyond a single is refused with the
    // "Parameter Error" box and the value stays. True when the value changed.
    bool Commit(const std::string& typed);

    // The unit's key filter for a typed character (0 when dropped).
    void FilterKey(int16_t& key) const;

private:
    UnitRecord unit_{};
    float value_ = 0.0f;
    float min_ = 0.0f;
    float max_ = 0.0f;
    Axis axis_ = Axis::X;
    std::string text_;
};
