/*
 * Turns the library's paths into ones this system can open and refuses stored names that would
 * leave their folder.
 */
#include "zcamera/ZPaths.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace zcam {

std::string MapPath(const std::string& libraryPath) {
    std::string p = libraryPath;
    std::replace(p.begin(), p.end(), '\\', '/');
    while (p.size() > 2 && p[0] == '.' && p[1] == '/') p.erase(0, 2);
    return p;
}

std::optional<std::string> MapStoredName(const std::string& name) {
    // Mapping comes first so the checks need to know only slashes: "a\..\b" becomes "a/../b" and
    // its ".." part is found.
    std::string p = MapPath(name);
    if (p.empty() || p[0] == '/') return std::nullopt;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') return std::nullopt;
    std::stringstream parts(p);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..") return std::nullopt;
    return p;
}

}  // namespace zcam
