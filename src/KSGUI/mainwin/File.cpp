#include "mainwin/File.h"

#include <cstdlib>

#include "analysis/FaultActions.h"
#include "core/IniFiles.h"

namespace File {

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

}  // namespace File
