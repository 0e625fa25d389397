// The files a simulator is told to read (a scenario, a camera description,
// a flash image) come from a variable anyone can set: each is read whole
// only when it is a regular file of at most a given size, so that a device
// like /dev/zero, a pipe or a file of gigabytes is refused with its reason
// instead of growing the process without end or blocking it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sim {

enum class SmallFileRefusal {
    None,
    Unreadable,  // missing, or not to be opened
    NotAFile,    // a device, a pipe, a folder
    TooLarge,    // more than the limit
};

// The bytes of the file at path, or none with the refusal.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit, SmallFileRefusal* refusal);

// "is not a regular file", "is larger than 1048576 bytes", "cannot be read".
std::string RefusalText(SmallFileRefusal refusal, size_t limit);

}  // namespace sim
