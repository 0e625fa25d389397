#include "remote/RemoteFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "durable.h"
#include "profile.h"

namespace RemoteFiles {
namespace {

bool IsRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string RemoteFilesFolder(const std::string& envIniPath, const std::string& dataFolder) {
    std::string folder = profile::GetString(envIniPath, "Remote", "RemoteFilesFolder", "", 1024);
    if (folder.empty()) folder = dataFolder + (dataFolder.empty() || dataFolder.back() == '/' ? "" : "/") + "Remote";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::optional<std::string> MapHostName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    if (name.empty() || name.back() == '/' || name.back() == '\\') return std::nullopt;
    std::string relative;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!relative.empty()) relative += '/';
            relative += part;
        }
        start = end + 1;
    }
    if (relative.empty()) return std::nullopt;
    return relative;
}

bool WriteWhole(const std::string& folder, const std::string& relative, std::string_view bytes) {
    if (folder.empty() || relative.empty() || relative.front() == '/') return false;
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;

    // Every folder between the root and the file is checked on its own, so
    // that a link planted below the root cannot lead the file elsewhere.
    std::string parent = root;
    size_t start = 0;
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = relative.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        parent += "/" + part;
        if (!IsRealFolder(parent)) return false;
    }
    const std::string name = relative.substr(start);
    if (name.empty() || name == "." || name == "..") return false;
    const std::string target = parent + "/" + name;

    return durable::ReplaceFile(target, bytes, 0644) == 0;
}

}  // namespace RemoteFiles
