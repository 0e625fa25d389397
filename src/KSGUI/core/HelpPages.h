// The program's help: one HTML page per topic in the help folder of the
// program folder (Brixel::gsHelpFile), shown by the window side's viewer.
#pragma once

#include <string>

namespace HelpPages {

// The file of the help book that lists the pages.
constexpr const char* kHelpBook = "Kestrova-USB.hhp";

// The page of a topic ("Units_Command.htm"), or "" when the help folder has
// none. A topic is a file name: one that names a folder is refused.
std::string PagePath(const std::string& topic);

// Tells the operator that a topic has no page.
void ReportMissing(const std::string& topic);

}  // namespace HelpPages
