// Where the program keeps files, and the file settings of the main
// settings file.
#pragma once

#include <string>

namespace File {

// Shell folder identifiers the program asks for.
constexpr int kAppDataFolder = 26;

// The folder of a shell folder identifier with a trailing "/", or "" when
// there is none. Application data is $XDG_DATA_HOME, else ~/.local/share.
std::string GetSpecialFolderPath(int folderId);

// Reads the file settings at power-up: [Misc] "LowOnPass" into the output
// line's polarity of the fault actions.
void LoadFileSettings(const std::string& path);

}  // namespace File
