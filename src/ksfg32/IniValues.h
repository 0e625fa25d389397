// Small helpers for the values of settings keys: numbers are read the way
// the classic integer conversion reads them (leading sign and digits,
// anything else stops), decimals accept "." or ",", words compare lower-cased.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ksfg {

// Leading decimal integer of a text: optional blanks, optional sign, digits.
// No digits gives 0. Saturates at the int64 range.
int64_t ParseLeadingInt(std::string_view text);

// Leading decimal number of a text, "." or "," as the decimal point; 0 when
// there is none.
double ParseLeadingNumber(std::string_view text);

std::string ToLower(std::string_view text);

// Joins a folder and a file name.
std::string JoinPath(const std::string& folder, std::string_view name);

// The per-user data folder: $XDG_DATA_HOME (default ~/.local/share) followed
// by "Marquell/Kestrova"; empty when neither variable names a folder.
std::string UserDataFolder();

}  // namespace ksfg
