/*
 * Turns the outcomes of the Units text readers into a plain result or a thrown CommandFault, so
 * the code after a call runs only when the text was accepted.
 */
#include "remote/CommandHelpers.h"

namespace Remote {
namespace {

[[noreturn]] void Refuse(bool notNumber) { throw CommandFault(notNumber ? kFaultTypeMismatch : kFaultOverflow); }

}  // namespace

float SentValue(std::string_view text, UnitRecord& unit, Units::Reading reading, Units::Factor factor) {
    float value = 0.0f;
    const Units::TextValue read = Units::ReadValueFromText(text, unit, reading, factor, value);
    if (read != Units::TextValue::Number) Refuse(read == Units::TextValue::NotNumber);
    return value;
}

bool SetSentValue(std::string_view text, UnitRecord& unit, Units::Reading reading, Units::Factor factor,
                      Units::Clamp clamp, float& target) {
    switch (Units::SetValueFromText(text, unit, reading, factor, clamp, target)) {
        case Units::Entry::Changed: return true;
        case Units::Entry::Unchanged: return false;
        // Refuse never returns, so neither refusing case falls through to the next.
        case Units::Entry::NotNumber: Refuse(true);
        case Units::Entry::TooLarge: Refuse(false);
    }
    return false;
}

}  // namespace Remote
