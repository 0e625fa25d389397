/*
 * Looks up a topic's page in the help folder, giving an empty string when there is none, and
 * offers a separate message for that case.
 */
#include "core/HelpPages.h"

#include <filesystem>

#include "core/Brixel.h"
#include "core/Ports.h"
#include "core/Version.h"

namespace HelpPages {

std::string PagePath(const std::string& topic) {
    if (topic.empty() || topic.find('/') != std::string::npos || topic == "." || topic == "..") return {};
    const std::filesystem::path page = std::filesystem::path(Brixel::gsHelpFile) / topic;
    // With an error code, a failing file test counts as no page instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(page, ec) ? page.string() : std::string();
}

void ReportMissing(const std::string& topic) {
    Ports::MsgBox("The help page \"" + topic + "\" could not be found in the help folder " + Brixel::gsHelpFile +
                      ".",
                  Ports::vbOKOnly | Ports::vbExclamation, std::string(Version::kProgramTitle) + " Help");
}

}  // namespace HelpPages
