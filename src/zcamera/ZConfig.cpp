/*
 * Looks values up in up to two profile files, the user's and then one machine-wide file, and falls
 * back to a default or a folder. Open settles both paths once, so a machine file made later is not
 * seen by that object. The readers go through Find, and of these only ReadNumber writes, and then
 * to the user's file.
 */
#include "zcamera/ZConfig.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "profile.h"
#include "zcamera/usb/Backends.h"

namespace zcam {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRelative = "Quorix/Z-Api";
constexpr const char* kLibrarySection = "Z-Api";
constexpr const char* kVendorSection = "Quorix";
// Stands for "not there": no value written by anyone looks like it.
constexpr const char* kMissing = "\x01missing\x01";

std::string UserFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative path is passed over as if unset, so the store does not depend on the working
    // directory.
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config";
    return {};
}

std::string MachineFile() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::stringstream in(list);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        if (dir.empty() || dir[0] != '/') continue;
        fs::path p = fs::path(dir) / kRelative;
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

}  // namespace

std::optional<ZConfig> ZConfig::Open() {
    std::string folder = UserFolder();
    if (folder.empty()) return std::nullopt;
    fs::path user = fs::path(folder) / kRelative;
    std::error_code ec;
    fs::create_directories(user.parent_path(), ec);
    // create_directories also returns false for a folder that already exists, so this test decides
    // instead.
    if (!fs::is_directory(user.parent_path(), ec)) return std::nullopt;
    ZConfig c;
    c.user_ = user.string();
    c.machine_ = MachineFile();
    return c;
}

std::optional<std::string> ZConfig::Find(const char* section, const char* key) const {
    for (const std::string& file : {user_, machine_}) {
        if (file.empty()) continue;
        std::string v = profile::GetString(file, section, key, kMissing, 1024);
        // Anything but the marker counts as found, an empty string too, so an empty value in the
        // user's file hides the machine's.
        if (v != kMissing) return v;
    }
    return std::nullopt;
}

int32_t ZConfig::ReadNumber(const char* key, int32_t def) {
    // Text that does not begin with a number gives 0, not def.
    if (auto v = Find(kLibrarySection, key)) return static_cast<int32_t>(std::strtol(v->c_str(), nullptr, 10));
    profile::WriteString(user_, kLibrarySection, key, std::to_string(def));
    return def;
}

std::string ZConfig::InstallDir() const { return Find(kVendorSection, "InstallDir").value_or(""); }

std::string InstallDirectory(const ZConfig* config) {
    std::string dir = config ? config->InstallDir() : std::string();
    return dir.empty() ? usb::ModuleFolder() : dir;
}

}  // namespace zcam
