// Typed access to the settings files: every module reads and writes its
// sections through these. Reads take a default and, for numbers, a range
// [min, max]: a value outside it reads as the default, and min = max means
// no range. No operation raises an error; writes return non-zero on success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace IniFiles {

// Creates a missing settings file with its heading line
// ("# Kestrova-USB 4.8.3", CR LF, then an empty line); an existing file is
// not touched. Returns path.
std::string EnsureIniFile(const std::string& path);

int16_t DeleteKey(std::string_view section, std::string_view key, const std::string& file);

// "on" in any case, blanks around it allowed, is true; anything else false.
bool ReadOnOff(std::string_view section, std::string_view key, bool def, const std::string& file);

// Numbers are read with "." or "," as decimal point, whatever the locale.
float ReadSingle(std::string_view section, std::string_view key, float def, const std::string& file, float min,
                 float max);
// The low 16 bits of the stored integer (40000 reads as -25536).
int16_t ReadInteger(std::string_view section, std::string_view key, int16_t def, const std::string& file,
                    int16_t min, int16_t max);
int32_t ReadLong(std::string_view section, std::string_view key, int32_t def, const std::string& file, int32_t min,
                 int32_t max);
// At most 127 characters.
std::string ReadString(std::string_view section, std::string_view key, std::string_view def,
                       const std::string& file);

// A four-number list "a,b,c,d". A field keeps its value unless the stored
// text gives it an integer that fits it.
void ReadWindowRect(std::string_view section, std::string_view key, int32_t& a, int32_t& b, int32_t& c, int32_t& d,
                    const std::string& file);

int16_t WriteOnOff(std::string_view section, std::string_view key, bool value, const std::string& file);
// Always with "." as decimal point, so that the file reads the same under
// every locale.
int16_t WriteSingle(std::string_view section, std::string_view key, float value, const std::string& file);
int16_t WriteInteger(std::string_view section, std::string_view key, int16_t value, const std::string& file);
int32_t WriteLong(std::string_view section, std::string_view key, int32_t value, const std::string& file);
// Fails (0) for a value with a line break or NUL in it, which would corrupt
// the file.
int16_t WriteString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& file);
int16_t WriteWindowRect(std::string_view section, std::string_view key, int32_t a, int32_t b, int32_t c, int32_t d,
                        const std::string& file);

// Forces the settings files written so far onto the disk. Always true.
bool FlushIniFile();

}  // namespace IniFiles
