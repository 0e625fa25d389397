// The library's configuration store, in place of the registry key
// Software\Quorix\Z-Api: a profile file Quorix/Z-Api below
// $XDG_CONFIG_HOME (the user's, ~/.config when unset), read before the same
// name below each folder of $XDG_CONFIG_DIRS (the machine's, /etc/xdg when
// unset). Its section [Z-Api] holds the library's values ("Debug",
// "AutoEndPoint"), section [Quorix] the vendor's ("InstallDir"). A value
// read with a default and found nowhere is written with that default into
// the user's file, as the registry configuration records defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zcam {

class ZConfig {
public:
    // Empty when the user's folder cannot be made.
    static std::optional<ZConfig> Open();

    int32_t ReadNumber(const char* key, int32_t def);
    // The vendor's install folder, empty when no file names one.
    std::string InstallDir() const;

    const std::string& UserFile() const { return user_; }

private:
    std::optional<std::string> Find(const char* section, const char* key) const;
    std::string user_;
    std::string machine_;  // the first machine file that exists, or empty
};

// "InstallDir" of the configuration, else the folder of the library, where
// the build puts the logic files (ttb/).
std::string InstallDirectory(const ZConfig* config);

}  // namespace zcam
