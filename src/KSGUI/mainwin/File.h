// Where the program keeps files, and the file settings of the main
// settings file.
#pragma once

#include <cstdint>
#include <string>

namespace File {

// What the File menu's export items export.
enum ExportKind : int16_t { ExportImagesKind = 1, ExportResultsKind = 2, ExportProfilesKind = 3 };

// The folder of the last export; the data folder until one is chosen.
extern std::string gsExportPath;

// Shell folder identifiers the program asks for.
constexpr int kAppDataFolder = 26;

// The folder of a shell folder identifier with a trailing "/", or "" when
// there is none. Application data is $XDG_DATA_HOME, else ~/.local/share.
std::string GetSpecialFolderPath(int folderId);

// Reads the file settings at power-up: [Misc] "LowOnPass" into the output
// line's polarity of the fault actions.
void LoadFileSettings(const std::string& path);

// The export's save dialog, then the export: the results table as text for
// ExportResultsKind (the kinds of images and profiles are not offered yet).
// Cancelling ends it silently; a failed write is shown; the status bar then
// shows "Stopped.".
void ExportDataDialog(int16_t kind);

}  // namespace File
