// Files the host names over the link. A host's path (a drive letter, "\"
// or "/" between folders) is placed below one folder of the instrument, the
// remote-files folder, and never outside it; files are written whole, so a
// failed write leaves no partial file behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace RemoteFiles {

// [Remote] RemoteFilesFolder of the environment file, else the data
// folder's "Remote" subfolder; ends in "/".
std::string RemoteFilesFolder(const std::string& envIniPath, const std::string& dataFolder);

// The host's name as a path relative to the remote-files folder: the drive
// letter dropped, "\" and "/" both separators, empty and "." parts skipped.
// None for "..", for a name that names no file (empty, or ending in a
// separator) and for a name with a NUL in it.
std::optional<std::string> MapHostName(std::string_view hostName);

// Writes the bytes as folder + relative through a temporary file beside it
// and a rename. The remote-files folder itself is made when missing; the
// folders below it must exist and none of them may be a symbolic link.
// False when the file was not written.
bool WriteWhole(const std::string& folder, const std::string& relative, std::string_view bytes);

// Makes the remote-files folder when it is missing (power-up does, so that a
// host's "C:\\" names it). False when it cannot be made.
bool MakeFolder(const std::string& folder);

// The host's name as a full path below the folder, for reading or writing.
// Lines arrive upper-cased, so every part is looked up ignoring letter case;
// a part that does not exist yet keeps the name as received. None when the
// name cannot be mapped, a folder on the way is missing, or a part is a
// link that leads out of the folder.
std::optional<std::string> Resolve(const std::string& folder, std::string_view hostName);

// The folder a resolved path lies in, as an existing real folder below the
// remote-files folder (the host's folder check).
bool ParentExists(const std::string& resolvedPath);

// A regular file (or a link to one) at a resolved path.
bool FileExists(const std::string& resolvedPath);

// Writes the bytes in place of a resolved path through a temporary file
// and a rename; the old file stays whole when the write fails.
bool WriteResolved(const std::string& resolvedPath, std::string_view bytes);

}  // namespace RemoteFiles
