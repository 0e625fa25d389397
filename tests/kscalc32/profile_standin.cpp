// A small stand-in for the settings-file layer, used only while the real
// one is not part of the build: enough of its read and write semantics for
// the library's sections (case-insensitive names, first match, trimmed
// values, reads cut to the buffer, writes in place).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "profile.h"

namespace profile {
namespace {

// Drops white space at both ends. The reverse search's base() points just past the last non-blank
// character, so the second erase takes only the tail; a string of blanks is already empty by then.
std::string Trim(std::string s) {
    const auto blank = [](unsigned char c) { return std::isspace(c); };
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), blank));
    s.erase(std::find_if_not(s.rbegin(), s.rend(), blank).base(), s.end());
    return s;
}

bool Same(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// A file that can't be opened yields no lines, so reads fall back to the default and writes start
// a new file. Binary mode leaves the '\r' in place, hence the strip here.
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

// Text after the first ']' is ignored, so "[ A ] x" names section "A". The name may be null when
// only the yes or no matters.
bool IsSection(const std::string& line, std::string* name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    const size_t close = t.find(']');
    if (close == std::string::npos) return false;
    if (name) *name = Trim(t.substr(1, close - 1));
    return true;
}

}  // namespace

size_t GetString(const std::string& file, std::string_view section, std::string_view key, std::string_view def,
                 char* buf, size_t size) {
    std::string value(def);
    bool inSection = false;
    for (const auto& line : Lines(file)) {
        std::string name;
        if (IsSection(line, &name)) {
            // A second header ends the search, so a later section of the same name is not
            // consulted.
            if (inSection) break;
            inSection = Same(name, section);
            continue;
        }
        if (!inSection) continue;
        const size_t eq = line.find('=');
        if (eq != std::string::npos && Same(Trim(line.substr(0, eq)), key)) {
            value = Trim(line.substr(eq + 1));
            break;
        }
    }
    // With no room even for the terminator, buf is left untouched. Otherwise a size of 4 and the
    // value "12345" store "123" and return 3.
    if (size == 0) return 0;
    const size_t n = std::min(value.size(), size - 1);
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return n;
}

bool WriteString(const std::string& file, std::string_view section, std::string_view key, std::string_view value) {
    auto lines = Lines(file);
    const std::string entry = std::string(key) + "=" + std::string(value);
    // sectionAt is -1 until the section is found, then its header's index, and -2 once an entry
    // has been replaced, which skips both ways of adding one below.
    int sectionAt = -1, end = int(lines.size());
    for (int i = 0; i < int(lines.size()); ++i) {
        std::string name;
        if (IsSection(lines[i], &name)) {
            if (sectionAt >= 0) {
                end = i;
                break;
            }
            if (Same(name, section)) sectionAt = i;
            continue;
        }
        if (sectionAt < 0) continue;
        const size_t eq = lines[i].find('=');
        if (eq != std::string::npos && Same(Trim(lines[i].substr(0, eq)), key)) {
            lines[i] = entry;
            sectionAt = -2;
            break;
        }
    }
    if (sectionAt == -1) {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    } else if (sectionAt >= 0) {
        // New entries go before the section's trailing blank lines: for "[A]", "x=1", "", "[B]",
        // at falls from 3 to 2. It stops right after the header at the latest.
        int at = end;
        while (at > sectionAt + 1 && Trim(lines[at - 1]).empty()) --at;
        lines.insert(lines.begin() + at, entry);
    }
    // The whole file is rewritten from the lines read above, each ending in "\r\n" whatever it
    // ended in before.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\r\n";
    return bool(out);
}

}  // namespace profile
