// Test configurations (.ATC): every setting a measurement depends on, each
// module writing its own sections of the main settings file into one file,
// and the two File menu dialogs that save and load them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace File {

// 0 when every module wrote its sections, else the status of the first one
// that failed (the later ones write nothing). The file is flushed always.
int16_t WriteConfiguration(const std::string& path, bool cameraPart);
// Reads the modules' sections back and re-applies them. 0; with nothing
// applied, the file error of a file that cannot be read: it does not open,
// or the settings layer refuses it (larger than a settings file can be).
constexpr int16_t kConfigurationNotOpened = 1;
constexpr int16_t kConfigurationNotRead = 3;
int16_t ReadConfiguration(const std::string& path, bool cameraPart);

void LoadConfigurationDialog();
void SaveConfigurationDialog();

// The writers in their order, each returning its status (tests replace
// one to make it fail).
struct ConfigurationWriter {
    std::string Name;
    std::function<int16_t(const std::string&)> Write;
};
std::vector<ConfigurationWriter>& ConfigurationWriters();

}  // namespace File
