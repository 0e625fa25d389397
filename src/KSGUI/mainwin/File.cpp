/*
 * Holds the folders and file types that the file commands share, moves them to and from the
 * settings file, and runs the export and print dialogs. The variables live at namespace level, so
 * what one export picks is the starting point of the next. LoadFileSettings needs
 * Brixel::gsDataFolder to be set first, since its default folders are built from it.
 * ExportDataDialog takes its start values from these variables, stores the answer back in them,
 * saves, and only then calls the writers. ExportFileTypes and ExportFormatTable share one index,
 * ExportType.
 */
#include "mainwin/File.h"

#include <cstdlib>
#include <filesystem>

#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "camsetup/Camera.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/Version.h"
#include "core/PicturePorts.h"
#include "mainwin/Export.h"
#include "mainwin/Menus.h"
#include "mainwin/FileChecks.h"
#include "mainwin/Options.h"
#include "mainwin/SuppressibleMessage.h"

namespace File {

std::string ExportPath;
std::string SessionPath;
std::string ConfigPath;
int16_t ExportType = 0;
int16_t ImportType = 0;
int16_t PNGType = 0;

std::string gsTestName = "Test";
std::string gsConfigTitle = "test1";
std::string gsImportName = "import";
std::string gsExportTitle = "export";

const FileTypeEntry ImportFileTypes[kImportTypeCount] = {
    {"bin - Binary Image", "b*.*;*.bin"},
    {"img - ASCII Image", "i*.*;*.img"},
    {"bmp - Bitmap", "*.bmp"},
    {"eps - Encapsulated Postscript", "*.eps"},
    {"jpg - JPEG, JFIF", "*.jpg"},
    {"pct - Macintosh Pict", "*.pct"},
    {"pcx - ZSoft Paintbrush", "*.pcx"},
    {"png - Portable Net. Graphics", "*.png"},
    {"psd - PhotoShop 3.0", "*.psd"},
    {"ras - SUN Raster", "*.ras"},
    {"tga - TrueVision TARGA", "*.tga"},
    {"tif - TIFF", "*.tif"},
    {"wpg - WordPerfect", "*.wpg"},
    {"All Files", "*.*"},
};

// The order matters: the stored ExportType is an index into this list, and ExportFormatTable
// follows the same order. ExportDataDialog cuts the default extension from the last three
// characters of a filter, so these must be the extension. "All Files" has to stay last, because
// the last index is refused as an export type.
const FileTypeEntry ExportFileTypes[kExportTypeCount] = {
    {"bin - Binary Image", "*.bin"},
    {"img - ASCII Image", "*.img"},
    {"bmp - Bitmap", "*.bmp"},
    {"jpg - JPEG, JFIF", "*.jpg"},
    {"pct - Macintosh Pict", "*.pct"},
    {"pcx - ZSoft Paintbrush", "*.pcx"},
    {"png - Portable Net. Graphics", "*.png"},
    {"psd - PhotoShop 3.0", "*.psd"},
    {"ras - SUN Raster", "*.ras"},
    {"tga - TrueVision TARGA", "*.tga"},
    {"tif - TIFF Compressed", "*.tif"},
    {"tif - TIFF Uncompressed", "*.tif"},
    {"All Files", "*.*"},
};

const char* const kResultsFilter = "Result Data (*.txt)|*.txt|All Files|*.*";
const char* const kProfilesFilter = "Profile Data (*.txt)|*.txt|All Files|*.*";

// 240 x 240 stands in both the second and the third row, so a search from the top finds the second
// row, and the resolution cannot be told from that size alone.
const FrameSizeEntry FrameSizeTable[3][5] = {
    {{120, 120, 120 * 120}, {192, 121, 192 * 121}, {184, 128, 184 * 128}, {184, 120, 184 * 120},
     {184, 142, 184 * 142}},
    {{240, 240, 240 * 240}, {380, 243, 380 * 243}, {372, 256, 372 * 256}, {368, 240, 368 * 240},
     {368, 286, 368 * 286}},
    {{240, 240, 240 * 240}, {756, 486, 756 * 486}, {740, 512, 740 * 512}, {752, 480, 752 * 480},
     {720, 574, 720 * 574}},
};

// Index 6, png, gives code 75, which kSaveFormats in Imaging.cpp maps to its PNG format. The two
// tif entries differ in their code alone: 87 is compressed, 3 is not.
const ExportFormatEntry ExportFormatTable[kExportTypeCount] = {
    {-1, -1, -1}, {-1, -1, -1}, {6, 8, 24},  {10, 24, 24}, {56, 8, 24}, {1, 8, 24},   {75, 8, 24},
    {76, 8, 24},  {55, 8, 24},  {4, 8, 24},  {87, 8, 24},  {3, 8, 24},  {-1, -1, -1},
};
std::string gsExportPath;

std::string GetSpecialFolderPath(int folderId) {
    if (folderId != kAppDataFolder) return {};
    std::string folder;
    // A relative XDG_DATA_HOME is invalid and is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    // Both branches above took a string that starts with "/", so folder is not empty and back() is
    // valid.
    if (folder.back() != '/') folder += '/';
    return folder;
}

void LoadFileSettings(const std::string& path) {
    Camera::gnImportCameraType = 171;
    calcs::TtlPolarity = IniFiles::ReadOnOff("Misc", "LowOnPass", false, path);
    const std::string imageFolder = Globals::JoinPath(Brixel::gsDataFolder, "image");
    ExportPath = IniFiles::ReadString("File", "ExportPath", imageFolder, path);
    SessionPath = IniFiles::ReadString("File", "SessionPath", imageFolder, path);
    ConfigPath = IniFiles::ReadString("File", "ConfigPath", Brixel::gsDataFolder, path);
    // The numbers are taken as stored; ExportDataDialog brings ExportType into range before it
    // indexes a table with it.
    ExportType = IniFiles::ReadInteger("File", "ExportType", 0, path, 0, 0);
    ImportType = IniFiles::ReadInteger("File", "ImportType", 0, path, 0, 0);
    PNGType = IniFiles::ReadInteger("File", "PNGType", 0, path, 0, 0);
    gsTestName = "Test";
    gsConfigTitle = "test1";
    gsImportName = "import";
    gsExportTitle = "export";
    if (!Brixel::gsDataFolder.empty()) {
        // With an error code the call reports failure without throwing, and the result is dropped,
        // so loading goes on without the folder. Only the last level is made: the data folder
        // itself must exist already.
        std::error_code ec;
        std::filesystem::create_directory(imageFolder, ec);
    }
}

void SaveFileSettings(const std::string& path) {
    IniFiles::WriteString("File", "ExportPath", ExportPath, path);
    IniFiles::WriteString("File", "SessionPath", SessionPath, path);
    IniFiles::WriteString("File", "ConfigPath", ConfigPath, path);
    IniFiles::WriteInteger("File", "ExportType", ExportType, path);
    IniFiles::WriteInteger("File", "ImportType", ImportType, path);
    IniFiles::WriteInteger("File", "PNGType", PNGType, path);
}

void ExportDataDialog(int16_t kind) {
    if (kind < ExportImagesKind || kind > ExportProfilesKind) return;
    Ports::FileDialogRequest request;
    request.Save = true;
    request.OverwritePrompt = true;
    if (kind == ExportImagesKind) {
        request.Title = Options::VGAPixels != 0 ? "Export image (10-bit graphic)" : "Export image (10-bit analysis)";
        // Joins the list as description|filter pairs, with a bar between the pairs but none at
        // either end.
        for (int i = 0; i < kExportTypeCount; ++i) {
            if (i) request.Filter += "|";
            request.Filter += std::string(ExportFileTypes[i].Description) + "|" + ExportFileTypes[i].Filter;
        }
        // The value may come unchecked from the settings file, and the next line indexes the table
        // with it. "All Files" is refused as well, having no extension to offer.
        if (ExportType < 0 || ExportType >= kExportTypeCount - 1) ExportType = 0;
        const std::string filter = ExportFileTypes[ExportType].Filter;
        // Filters are counted from 1, so bmp, index 2, is filter 3, and its default extension
        // comes out as "bmp".
        request.FilterIndex = ExportType + 1;
        request.DefaultExt = filter.substr(filter.size() - 3);
    } else {
        request.Title = kind == ExportResultsKind ? "Export analysis results" : "Export image profiles";
        request.Filter = kind == ExportResultsKind ? kResultsFilter : kProfilesFilter;
        if (ExportType >= 1 || ExportType < 0) ExportType = 0;
        request.FilterIndex = 1;
        request.DefaultExt = "txt";
    }
    if (ExportPath.empty()) ExportPath = Brixel::gsDataFolder;
    request.InitialDir = ExportPath;
    const std::string chosen = Ports::Ui().ChooseFiles(request);
    if (chosen.empty()) {
        StatusBar::SetStatusPanel(StatusBar::Message, std::string("Stopped."));
        return;
    }
    const std::filesystem::path path(chosen);
    const std::string title = path.filename().string();
    // parent_path() normally ends without a separator, so one is added for the writers, which get
    // folder and title apart.
    ExportPath = path.parent_path().string() + "/";
    gsExportPath = ExportPath;
    gsExportTitle = title;
    if (kind == ExportImagesKind) {
        // FilterIndex is read again after the dialog: 7 becomes type 6, png, while "All Files",
        // 13, becomes 12 and falls back to 0, bin.
        int16_t type = int16_t(request.FilterIndex - 1);
        if (type < 0 || type >= kExportTypeCount - 1) type = 0;
        ExportType = type;
        if (std::string(ExportFileTypes[ExportType].Filter).find("jpg") != std::string::npos)
            frmMsg::MsgShow(frmMsg::JpegWarning);
    }
    // Saved before the export runs, so the folder and type are kept even when writing fails.
    SaveFileSettings(Brixel::gsMainIniPath);
    // The title is empty when the chosen path ends in a separator; nothing is written then.
    if (!title.empty()) {
        if (kind == ExportResultsKind) {
            const int16_t status = ExportResultsText(ExportPath, title);
            // The results writer reports the system's error numbers.
            if (status != 0)
                Ports::MsgBox(Results::ExportErrorText(status) + ": " + title, Ports::vbOKOnly | Ports::vbExclamation,
                              Version::kProgramTitle);
        } else {
            std::string failed;
            const int16_t status = kind == ExportImagesKind ? ExportImages(ExportPath, title, ExportType, &failed)
                                                            : ExportProfilesText(ExportPath, title, &failed);
            // The failed file is the temporary one, already gone; a file it
            // was to replace is left as it was.
            if (status != 0) ShowFileError(status, title, failed);
        }
    }
    // Reached after success and reported failure alike, so a failed export also ends with the busy
    // cursor off.
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Stopped."));
    Ports::Ui().SetBusyCursor(false);
}

void ShowPrintDialog(int16_t mode) {
    Ports::PrinterPort& printer = Ports::Printer();
    if (mode > 0 && printer.Installed()) {
        Menus::OpenDialog(Menus::Dialog::ReportSetup);
        return;
    }
    if (!printer.ShowSetup()) Ports::MsgBox(kPrinterInformationProblem, Ports::vbOKOnly, Version::kProgramTitle);
}

}  // namespace File
