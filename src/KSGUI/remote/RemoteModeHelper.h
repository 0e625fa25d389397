// The remote help texts: the command listing (HELP;ALL; and a bare HELP),
// the lines of one keyword (HELP;keyword;) and the error table
// (HELP;ERROR;). Every line goes to the host as a reply of its own. The
// fixed texts are kept in data/help/Remote_Help.txt (RemoteHelpText.h); the
// lines of the calculation keywords are made from the calculations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Remote {
class RemoteMode;
}

namespace RemoteModeHelper {

// The 130 lines of the listing.
const std::vector<std::string>& HelpAllLines();
// The keywords of the help table in table order (344), without "ALL".
const std::vector<std::string>& HelpKeywords();
// The lines of a keyword, compared exactly ("ALL" gives the listing); null
// for any other text.
const std::vector<std::string>* HelpTopicLines(std::string_view keyword);

// Sends one line through the link's reply writer.
void SendHelpLine(Remote::RemoteMode& remote, const std::string& line);
void SendHelpAll(Remote::RemoteMode& remote);
// The keyword's lines, or the one line "ERROR 002".
void SendHelpTopic(Remote::RemoteMode& remote, std::string_view keyword);

}  // namespace RemoteModeHelper
