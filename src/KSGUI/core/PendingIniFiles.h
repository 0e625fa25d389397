// Stand-in for the settings-file operations until they land on main;
// removed then.
#pragma once

#include <cstdint>
#include <string>

namespace IniFiles {

// Reads and writes single entries of a settings file named on each call; reads give def when the
// entry is missing, and writes and deletion return 1 on success, 0 when saving failed.
int16_t ReadInteger(const std::string& section, const std::string& key, int16_t def, const std::string& file,
                    int16_t min, int16_t max);
// Values are cut to 127 characters.
std::string ReadString(const std::string& section, const std::string& key, const std::string& def,
                       const std::string& file);
int16_t WriteInteger(const std::string& section, const std::string& key, int16_t value, const std::string& file);
int16_t WriteString(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& file);
int16_t DeleteKey(const std::string& section, const std::string& key, const std::string& file);

}  // namespace IniFiles
