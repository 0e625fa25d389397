/*
 * Reads and edits settings files as lists of text lines, going back to the disk on each call with
 * nothing cached. Find does the lookup for reads, writes and deletions, and also reports where a
 * new key belongs. A change loads the whole file, alters one entry and writes everything back, so
 * the other lines keep their text and order. Section and key names match without regard to case.
 */
#include "core/PendingIniFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace IniFiles {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}
// A file that cannot be opened yields no lines, so reads fall back to the default and a write
// starts from an empty list. A trailing carriage return is dropped because Save adds one to every
// line.
std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
bool Save(const std::string& file, const std::vector<std::string>& lines) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\r\n";
    return static_cast<bool>(out);
}
// Returns the line index of the key in the section, or -1; sectionEnd gets
// where a new key would go (-1 when the section is missing).
int Find(const std::vector<std::string>& lines, const std::string& section, const std::string& key, int& sectionEnd) {
    sectionEnd = -1;
    bool in = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string t = Trim(lines[i]);
        if (!t.empty() && t.front() == '[') {
            // The next header ends the search, so a second section of the same name further down
            // is not looked at.
            if (in) return -1;
            in = Lower(t) == "[" + Lower(section) + "]";
            if (in) sectionEnd = static_cast<int>(i) + 1;
            continue;
        }
        if (!in) continue;
        // Blank lines do not move the insertion point. With [A] at index 0, x=1 at 1, a blank line
        // at 2 and [B] at 3, a new key for A goes in at 2, ahead of the blank.
        if (!t.empty()) sectionEnd = static_cast<int>(i) + 1;
        size_t eq = t.find('=');
        if (eq != std::string::npos && Lower(Trim(t.substr(0, eq))) == Lower(key)) return static_cast<int>(i);
    }
    return -1;
}
bool Read(const std::string& section, const std::string& key, const std::string& file, std::string& value) {
    auto lines = Lines(file);
    int end = 0;
    int at = Find(lines, section, key, end);
    if (at < 0) return false;
    // Cuts at the first equals sign, so a=b=c gives b=c.
    value = Trim(lines[static_cast<size_t>(at)].substr(lines[static_cast<size_t>(at)].find('=') + 1));
    return true;
}

}  // namespace

int16_t ReadInteger(const std::string& section, const std::string& key, int16_t def, const std::string& file,
                    int16_t min, int16_t max) {
    std::string text;
    if (!Read(section, key, file, text)) return def;
    // Text that does not start with a number gives 0, not def.
    long v = std::strtol(text.c_str(), nullptr, 10);
    auto r = static_cast<int16_t>(v);
    // Equal limits switch the range check off.
    if (min != max && (r < min || r > max)) return def;
    return r;
}

std::string ReadString(const std::string& section, const std::string& key, const std::string& def,
                       const std::string& file) {
    std::string text;
    if (!Read(section, key, file, text)) return def;
    return text.substr(0, 127);
}

int16_t WriteString(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& file) {
    auto lines = Lines(file);
    int end = 0;
    int at = Find(lines, section, key, end);
    if (at >= 0) {
        lines[static_cast<size_t>(at)] = key + "=" + value;
    } else if (end >= 0) {
        lines.insert(lines.begin() + end, key + "=" + value);
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + value);
    }
    return Save(file, lines) ? 1 : 0;
}

int16_t WriteInteger(const std::string& section, const std::string& key, int16_t value, const std::string& file) {
    return WriteString(section, key, std::to_string(value), file);
}

int16_t DeleteKey(const std::string& section, const std::string& key, const std::string& file) {
    auto lines = Lines(file);
    int end = 0;
    int at = Find(lines, section, key, end);
    // A key that is not there counts as deleted, and the file is not rewritten.
    if (at < 0) return 1;
    lines.erase(lines.begin() + at);
    return Save(file, lines) ? 1 : 0;
}

}  // namespace IniFiles
