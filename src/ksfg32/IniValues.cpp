/*
 * Reads numbers from settings text and builds file paths. Both parsers share one helper that steps
 * over blanks and a sign, then take digits up to the first other character, so trailing text is
 * ignored and no input is reported as an error.
 */
#include "ksfg32/IniValues.h"

#include <cctype>
#include <cstdlib>
#include <limits>

namespace ksfg {

namespace {

// The position of the first digit after leading blanks and an optional sign.
size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

}  // namespace

int64_t ParseLeadingInt(std::string_view text) {
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, negative);
    int64_t value = 0;
    // Below this limit, value * 10 + 9 still fits in int64_t. Once value reaches it, further
    // digits are read but dropped.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 10;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kLimit) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// "-2,5" gives 2, then adds 5 * 0.1, and returns -2.5. Exponents are not read: "1e3" gives 1.
double ParseLeadingNumber(std::string_view text) {
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, negative);
    double value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value += (text[i] - '0') * scale;
            scale *= 0.1;
        }
    }
    return negative ? -value : value;
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    // An empty folder must not gain a slash, which would make the name a path from the root.
    if (folder.empty()) return std::string(name);
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string UserDataFolder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    return JoinPath(base, "Marquell/Kestrova");
}

}  // namespace ksfg
