// The program's title and version.
#pragma once

#include <string>

namespace Version {

constexpr const char* kProgramTitle = "Kestrova-USB";
constexpr int kMajor = KS_VERSION_MAJOR;
constexpr int kMinor = KS_VERSION_MINOR;
constexpr int kRevision = KS_VERSION_PATCH;

// "4.8.3"
std::string VersionText();

}  // namespace Version
