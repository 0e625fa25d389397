/*
 * Builds the version text from the three KS_VERSION macros, joined by dots.
 */
#include "core/Version.h"

namespace Version {

std::string VersionText() {
    return std::to_string(KS_VERSION_MAJOR) + "." + std::to_string(KS_VERSION_MINOR) + "." +
           std::to_string(KS_VERSION_PATCH);
}

}  // namespace Version
