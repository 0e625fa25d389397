// Paths keep the form the library's files and traces use (".\ttb\x.ttb",
// ".\data\camera.log", "%s\ttb\%s" under the install folder) and are mapped
// onto this system's form only when a file is opened.
#pragma once

#include <optional>
#include <string>

namespace zcam {

// Backslashes become slashes and a leading ".\" goes: ".\ttb\zccvgh19_2.ttb"
// opens as "ttb/zccvgh19_2.ttb".
std::string MapPath(const std::string& libraryPath);

// A file name read from a file or a camera: taken only when it stays below
// the folder it is joined to (not absolute, no drive, no ".." part).
std::optional<std::string> MapStoredName(const std::string& name);

}  // namespace zcam
