#include "mainwin/File.h"

#include <cstdlib>
#include <filesystem>

#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "core/Brixel.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/Version.h"

namespace File {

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
    if (folder.back() != '/') folder += '/';
    return folder;
}

void LoadFileSettings(const std::string& path) {
    calcs::TtlPolarity = IniFiles::ReadOnOff("Misc", "LowOnPass", calcs::TtlPolarity, path);
}

void ExportDataDialog(int16_t kind) {
    if (kind != ExportResultsKind) return;
    if (gsExportPath.empty()) gsExportPath = Brixel::gsDataFolder;
    Ports::FileDialogRequest request;
    request.Title = "Export analysis results";
    request.Filter = "Result Data (*.txt)|*.txt|All Files|*.*";
    request.InitialDir = gsExportPath;
    request.DefaultExt = "txt";
    request.Save = true;
    request.OverwritePrompt = true;
    std::filesystem::path path = Ports::Ui().FileDialog(request);
    if (path.empty()) return;
    if (!path.has_extension()) path += "." + request.DefaultExt;
    gsExportPath = path.parent_path().string() + "/";
    if (path.has_filename()) {
        const int16_t status = Results::ExportResults(path.string());
        if (status != 0)
            Ports::MsgBox(Results::ExportErrorText(status) + ": " + path.filename().string(),
                          Ports::vbOKOnly | Ports::vbExclamation, Version::kProgramTitle);
    }
    StatusBar::SetStatusPanel(StatusBar::Message, std::string("Stopped."));
}

}  // namespace File
