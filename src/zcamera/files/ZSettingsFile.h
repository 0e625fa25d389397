// Settings files (.zcf): profile files with one section per part of the
// camera, numbers written with "%ld", lines ending in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zcam {

int32_t ReadProfileNumber(int32_t def, const std::string& file, const char* section, const char* key);
bool WriteProfileNumber(int32_t value, const std::string& file, const char* section, const char* key);
// The logic file a settings file names, at most 254 characters.
std::string ReadLogicName(const std::string& file, const std::string& def);
uint32_t ReadOEMCommandWordBits(const std::string& file);
// The digits of `value` in `base` (2..36), right-aligned in `buffer`
// without leading zeros (none for 0); the result points at the first
// digit. A base outside 2..36 or a buffer too small gives the empty text.
const char* NumberToText(uint32_t value, int base, char* buffer, size_t length);

// The logic a settings file may ask for: only a file directly inside ttb/,
// named bare or in the saved form ".\ttb\<name>"; the result is the saved
// form. Anything else (other folders, parent parts, absolute paths) is refused.
std::optional<std::string> AcceptedLogicName(const std::string& name);

// A calibration pack's entry name when it may be extracted: only files below
// settings/ or data/, without parent parts, absolute paths or drive letters.
std::optional<std::string> AcceptedPackEntry(const std::string& name);
// The largest entry a pack may bring.
constexpr uint64_t kPackEntryLimit = 64ull << 20;

}  // namespace zcam
