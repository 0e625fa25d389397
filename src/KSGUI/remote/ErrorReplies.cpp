/*
 * Walks the reply table in its order and builds the error listing, one or two lines an entry.
 */
#include "remote/ErrorReplies.h"

#include <cstdio>
#include <string_view>

namespace Remote {

std::vector<std::string> ErrorListing() {
    std::vector<std::string> lines;
    for (const ErrorReply& e : kErrorReplies) {
        if (!e.Meaning) continue;
        char code[16];
        std::snprintf(code, sizeof code, "ERROR %03d ", int(e.Code));
        std::string_view meaning = e.Meaning;
        const size_t wrap = meaning.find('\n');
        lines.push_back(code + std::string(meaning.substr(0, wrap)));
        // With no line break, wrap is npos and the line above already holds the whole meaning.
        if (wrap != std::string_view::npos) lines.emplace_back(meaning.substr(wrap + 1));
    }
    return lines;
}

}  // namespace Remote
