/*
 * Maps file names sent by the host to files below one folder and writes them there. MapHostName
 * reduces a name to a relative path, and Resolve walks that path on disk, matching existing
 * entries without regard to case and refusing links that lead out of the folder. The path it
 * returns is what the functions taking a resolved path expect; they do not check it again.
 * WriteWhole is a separate route with stricter rules: it takes a relative path as spelled and
 * accepts no linked folder below the root.
 */
#include "remote/RemoteFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "durable.h"
#include "profile.h"

namespace RemoteFiles {
namespace {

// Uses lstat, which does not follow links, so a link to a folder does not count as a folder.
bool IsRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Stops at one character so that "/" stays the root directory.
std::string Trimmed(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Gives the absolute path with all links resolved, or an empty string when the path does not exist
// or cannot be resolved. realpath allocates the result with malloc, hence free as the deleter.
std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// Both paths must be resolved already, as this compares text only. The character after the root
// must be a slash, or "/d/Remote2" would count as inside "/d/Remote"; a root of "/" brings its own
// slash.
bool Inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || path[root.size()] == '/'));
}

// The entry of a folder whose name equals part: exactly when there is one,
// else ignoring letter case; the part itself when none does.
std::string FindEntry(const std::string& folder, const std::string& part) {
    struct stat st {};
    // lstat also finds a link whose target is gone, so such a name is returned as it is and left
    // to StaysInside to judge.
    if (::lstat((folder + "/" + part).c_str(), &st) == 0) return part;
    std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return part;
    // When several entries differ only in case, the first that readdir delivers wins, and that
    // order is not defined.
    while (const dirent* e = ::readdir(dir.get()))
        if (::strcasecmp(e->d_name, part.c_str()) == 0) return e->d_name;
    return part;
}

// An existing entry that is a link must lead to a place inside the root.
bool StaysInside(const std::string& path, const std::string& realRoot) {
    struct stat st {};
    // A missing entry passes, since the last part of a path may name a file still to be created.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const std::string real = RealPath(path);
    // A dangling link resolves to an empty string and is refused; otherwise a write could create
    // its target outside the root.
    return !real.empty() && Inside(real, realRoot);
}

}  // namespace

bool MakeFolder(const std::string& folder) {
    const std::string root = Trimmed(folder);
    if (root.empty()) return false;
    // Creates only the last folder of the path, so its parent must exist. EEXIST is also reported
    // when a plain file has the name, which is why the type is checked afterwards.
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Example: "C:\Data\run.txt" maps to "Data/run.txt"; if the root holds a folder "DATA", the result
// is root/DATA/run.txt. The file itself need not exist, but each folder before it must.
std::optional<std::string> Resolve(const std::string& folder, std::string_view hostName) {
    const auto relative = MapHostName(hostName);
    // The name is mapped first, so a refused name does not create the folder.
    if (!relative || !MakeFolder(folder)) return std::nullopt;
    const std::string root = Trimmed(folder);
    const std::string realRoot = RealPath(root);
    if (realRoot.empty()) return std::nullopt;
    std::string path = root;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative->find('/', start);
        const std::string part = relative->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // FindEntry sees the path as it was before this part is added, that is, the folder to
        // search.
        path += "/" + FindEntry(path, part);
        if (!StaysInside(path, realRoot)) return std::nullopt;
        if (slash == std::string::npos) return path;
        struct stat st {};
        // stat follows links here, so a linked folder is accepted once the check above has shown
        // that it stays inside the root. Folders below the root are not created.
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        start = slash + 1;
    }
}

bool ParentExists(const std::string& resolvedPath) {
    const size_t slash = resolvedPath.rfind('/');
    // A path without a slash, or directly under "/", is answered with false without asking the
    // disk.
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return ::stat(resolvedPath.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& resolvedPath) {
    struct stat st {};
    return ::stat(resolvedPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WriteResolved(const std::string& resolvedPath, std::string_view bytes) {
    return durable::ReplaceFile(resolvedPath, bytes, 0644) == 0;
}

std::string RemoteFilesFolder(const std::string& envIniPath, const std::string& dataFolder) {
    std::string folder = profile::GetString(envIniPath, "Remote", "RemoteFilesFolder", "", 1024);
    // Without an entry in the file, "/d" and "/d/" both give "/d/Remote/". An empty data folder
    // gives "Remote/", relative to the working directory.
    if (folder.empty()) folder = dataFolder + (dataFolder.empty() || dataFolder.back() == '/' ? "" : "/") + "Remote";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::optional<std::string> MapHostName(std::string_view name) {
    // The system calls take C strings, so a NUL would cut the path short and another file than the
    // one checked would be used.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    // A trailing separator names a folder, not a file.
    if (name.empty() || name.back() == '/' || name.back() == '\\') return std::nullopt;
    std::string relative;
    size_t start = 0;
    // Splits at either kind of slash and joins with "/". Empty parts and "." are dropped, which
    // also removes leading slashes, so the result is relative: "\a\.\b.txt" gives "a/b.txt". A
    // ".." refuses the whole name, even where it would stay below the root.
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

// Expects "/" as the separator and refuses empty, "." and ".." parts instead of dropping them. The
// root itself may be a link, as stat follows it; the folders below may not, and they must exist
// already.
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
