/*
 * Turns the help text into named sections of reply lines in one pass. ParseHelpText cuts off one
 * line at a time, opens a section at each header and puts the other lines, read by Unescape, into
 * the newest section. Faults are collected with their line numbers and do not stop the reading.
 */
#include "remote/RemoteHelpText.h"

#include <algorithm>

namespace RemoteModeHelper {

namespace {

// The line with its escapes read; false when one is unknown (the line is
// then kept as written).
bool Unescape(std::string_view line, std::string& out) {
    out.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        // A backslash at the very end of the line gives '\0' here and so counts as an unknown
        // escape.
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        switch (next) {
            case '\\': out += '\\'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 's': out += ' '; break;
            default: out.assign(line); return false;
        }
        // Steps over the letter just read, so two backslashes and an "s" give a backslash and an
        // "s", not a space.
        ++i;
    }
    return true;
}

}  // namespace

const HelpText::Lines* HelpText::Find(std::string_view section) const {
    auto it = std::find_if(Sections.begin(), Sections.end(), [&](const auto& s) { return s.first == section; });
    return it == Sections.end() ? nullptr : &it->second;
}

HelpText ParseHelpText(std::string_view text) {
    HelpText help;
    size_t number = 0;
    auto fault = [&](const std::string& what) {
        help.Faults.push_back("line " + std::to_string(number) + ": " + what);
    };
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        // A file checked out with CR LF line ends reads the same.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            const std::string name(line.substr(1, line.size() - 2));
            if (help.Find(name)) fault("section [" + name + "] again");
            // A repeated name still opens a section of its own, so its lines do not join the first
            // one; Find gives the first.
            help.Sections.emplace_back(name, HelpText::Lines{});
            continue;
        }
        std::string reply;
        if (!Unescape(line, reply)) fault("unknown escape");
        if (help.Sections.empty()) {
            fault("text before the first section");
            continue;
        }
        help.Sections.back().second.push_back(std::move(reply));
    }
    return help;
}

}  // namespace RemoteModeHelper
