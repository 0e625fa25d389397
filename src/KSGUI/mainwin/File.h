// Where the program keeps files, the file settings of the main settings
// file, and the fixed lists and tables the file dialogs work from.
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

// ---- file settings (live from start-up to shut-down)
extern std::string ExportPath;
extern std::string SessionPath;
extern std::string ConfigPath;
extern int16_t ExportType;  // index into ExportFileTypes, kept unchecked
extern int16_t ImportType;  // index into ImportFileTypes, kept unchecked
extern int16_t PNGType;     // 16: 16-bit grey PNG; anything else colour PNG

// Default names, set at every load and never stored.
extern std::string gsTestName;     // "Test"
extern std::string gsConfigTitle;  // "test1"
extern std::string gsImportName;   // "import"
extern std::string gsExportTitle;  // "export"

struct FileTypeEntry {
    const char* Description;
    const char* Filter;
};
constexpr int kImportTypeCount = 14;
constexpr int kExportTypeCount = 13;
extern const FileTypeEntry ImportFileTypes[kImportTypeCount];
extern const FileTypeEntry ExportFileTypes[kExportTypeCount];
// The results and profile exports: "description|filter|All Files|*.*".
extern const char* const kResultsFilter;
extern const char* const kProfilesFilter;

// Frame sizes of the older video formats (columns) at the capture
// resolutions (rows: Half, Full, Frame).
struct FrameSizeEntry {
    int16_t Width;
    int16_t Height;
    int32_t Pixels;
};
extern const FrameSizeEntry FrameSizeTable[3][5];

// The imaging control's format code and bits per pixel per export type;
// -1 where the control is not used.
struct ExportFormatEntry {
    int16_t FormatCode;
    int16_t GraphicBits;
    int16_t RawBits;
};
extern const ExportFormatEntry ExportFormatTable[kExportTypeCount];

// Reads the file settings at power-up ([File], [Misc] "LowOnPass") and
// makes the data folder's "image" folder, where the folders point by
// default, when it is missing.
void LoadFileSettings(const std::string& path);

// Writes the six [File] keys in their fixed order; failures go unreported.
void SaveFileSettings(const std::string& path);
// The export's save dialog for a kind, then the export (Export.h).
// Cancelling ends it silently; a failed write is shown; the status bar then
// shows "Stopped.".
void ExportDataDialog(int16_t kind);

// File > Print (1) and Print Setup (0), the toolbar's Print: Report Setup
// when a printer is installed and printing was asked for, else the
// printer set-up.
void ShowPrintDialog(int16_t mode);
constexpr const char* kPrinterInformationProblem =
    "Problem getting printer information from the system. Make sure the printer is set up correctly.";

}  // namespace File
