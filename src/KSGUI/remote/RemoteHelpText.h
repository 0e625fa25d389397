// The remote help's fixed texts. They are kept beside the help pages, in
// data/help/Remote_Help.txt, and the build puts that file into the program;
// the lines made from the calculations stay in RemoteModeHelper.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace RemoteModeHelper {

// The help text file as the build found it.
std::string_view HelpTextFile();

struct HelpText {
    using Lines = std::vector<std::string>;
    // The sections in file order: "[ALL]" is the listing, every other one
    // the lines of one keyword.
    std::vector<std::pair<std::string, Lines>> Sections;
    // What could not be read, one entry per fault with its line number;
    // a faulty line is kept as written.
    std::vector<std::string> Faults;

    // The lines of a section, null when the file has none of that name.
    const Lines* Find(std::string_view section) const;
};

// Reads a help text file: "[NAME]" starts a section, every other line is
// one reply line with the escapes \\ \r \n and \s (a space); empty lines
// and lines starting with # are left out.
HelpText ParseHelpText(std::string_view text);

}  // namespace RemoteModeHelper
