// Common helpers of the program: number texts, clamps, stepping, paths and
// the byte fields of library records. No window code here; the helpers that
// show or place windows live beside the forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Globals {

// ---- Number texts -------------------------------------------------------
// Settings files and traces always use "." whatever the user's locale; none
// of these functions looks at the locale.

// The classic number-to-text conversion: a leading blank stands in for the
// sign of a value that is not negative (" 4", "-4", " 1.5", " 1E-05").
std::string Str(int32_t value);
std::string Str(float value);

// The shortest text that reads back as the same single ("0.5", "-12",
// "1E+20").
std::string SingleText(float value);

// The classic leading-number conversion: blanks (space, tab, line feed) are
// skipped anywhere, then an optional sign, digits, "." and digits, and an
// exponent (E or D); the first character that cannot continue the number
// ends it. No number gives 0.
double Val(std::string_view text);

// The whole text, blanks around it aside, as one number with "." or "," as
// decimal point and an optional exponent. False (value untouched) for
// anything else, such as "1,2,3", "12 mm" or "".
bool ParseNumber(std::string_view text, double& value);

}  // namespace Globals
