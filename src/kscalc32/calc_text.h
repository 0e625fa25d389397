// Locale-independent number texts for settings files and result texts:
// "." is always the decimal point; readers also accept ",".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kscalc {

// Writes value with exactly `decimals` decimals ("%.<d>f" in the C locale)
// into buf (size bytes, always zero-terminated, cut to fit). Returns the
// length written.
size_t FormatFixed(double value, int decimals, char* buf, size_t size);

// Writes a decimal integer ("%d").
size_t FormatInt(int64_t value, char* buf, size_t size);

// The leading decimal number of a text (blanks, an optional sign, digits
// with "." or "," as decimal point, an optional exponent); 0 when there is
// none.
double ParseNumber(std::string_view text);

// The leading decimal integer of a text (blanks, an optional sign, digits);
// 0 when there is none; saturates at the 32-bit range.
int32_t ParseInt(std::string_view text);

// "on" (any case) is true; every other text false.
bool ParseOnOff(std::string_view text);

// Copies text into a fixed field of `size` bytes, always zero-terminated.
void CopyBounded(char* field, size_t size, std::string_view text);

}  // namespace kscalc
