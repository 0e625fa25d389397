/*
 * Turns the texts of the settings files into typed values and back, on top of the profile
 * functions. A read passes its default along as the fallback, then parses the text and checks the
 * range; a value that fails either step gives way to the default. ReadWindowRect differs in that
 * its arguments are both the defaults and the results, each field standing on its own. Writes turn
 * the value into text and reduce the outcome to 1 or 0.
 */
#include "core/IniFiles.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/Globals.h"
#include "core/Version.h"
#include "profile.h"

namespace IniFiles {
namespace {

// Read buffer sizes in characters, the terminating NUL included.
constexpr size_t kSwitchBuffer = 10;
constexpr size_t kSingleBuffer = 30;
constexpr size_t kStringBuffer = 128;
constexpr size_t kListBuffer = 30;

int16_t Success(bool ok) { return ok ? 1 : 0; }

std::string CutAtNull(std::string s) {
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    return s;
}

template <typename T>
T InRangeOrDefault(T value, T def, T min, T max) {
    // A value out of range is replaced, not clamped: with 0 to 10 and a default of 5, 12 reads as
    // 5. The default itself is not checked.
    if (min == max) return value;
    return (value < min || value > max) ? def : value;
}

// An integer field of the four-number list: optional sign and digits, blanks
// around them allowed, and it must fit T.
template <typename T>
bool ParseField(std::string_view text, T& field) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // from_chars takes no plus sign, so it is removed first. "+-5" must then be refused, or it
    // would read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    T v{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number has to use up the whole text and fit T. The field is assigned only after this, so
    // a bad text leaves it as it was.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    field = v;
    return true;
}

}  // namespace

std::string EnsureIniFile(const std::string& path) {
    const std::string heading = std::string("# ") + Version::kProgramTitle + " " + Version::VersionText() + "\r\n\r\n";
    profile::CreateIfMissing(path, heading);
    return path;
}

int16_t DeleteKey(std::string_view section, std::string_view key, const std::string& file) {
    return Success(profile::DeleteKey(file, section, key));
}

bool ReadOnOff(std::string_view section, std::string_view key, bool def, const std::string& file) {
    std::string text = CutAtNull(profile::GetString(file, section, key, def ? "on" : "off", kSwitchBuffer));
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return text == "on";
}

float ReadSingle(std::string_view section, std::string_view key, float def, const std::string& file, float min,
                 float max) {
    // The default goes through text as well. Str writes the shortest form that reads back as the
    // same single, so nothing is lost on the way.
    const std::string text = profile::GetString(file, section, key, Globals::Str(def), kSingleBuffer);
    double v = 0;
    // Without a comma Val reads the leading number, so "2.5 mm" gives 2.5. With one the whole text
    // must be a number: "2,5" gives 2.5, but "2,5 mm" gives the default.
    if (text.find(',') == std::string::npos)
        v = Globals::Val(text);
    else if (!Globals::ParseNumber(text, v))
        return def;
    // Stops infinity and numbers too large for a single before the cast below.
    if (!(std::fabs(v) <= double(std::numeric_limits<float>::max()))) return def;
    return InRangeOrDefault(float(v), def, min, max);
}

int16_t ReadInteger(std::string_view section, std::string_view key, int16_t def, const std::string& file,
                    int16_t min, int16_t max) {
    const int32_t v = profile::GetInt(file, section, key, def);
    // The range applies to the value after the cut to 16 bits: a stored 65541 becomes 5 and is
    // then compared with min and max.
    return InRangeOrDefault(int16_t(uint16_t(uint32_t(v) & 0xFFFFu)), def, min, max);
}

int32_t ReadLong(std::string_view section, std::string_view key, int32_t def, const std::string& file, int32_t min,
                 int32_t max) {
    return InRangeOrDefault(profile::GetInt(file, section, key, def), def, min, max);
}

std::string ReadString(std::string_view section, std::string_view key, std::string_view def,
                       const std::string& file) {
    return CutAtNull(profile::GetString(file, section, key, def, kStringBuffer));
}

void ReadWindowRect(std::string_view section, std::string_view key, int32_t& a, int32_t& b, int32_t& c, int32_t& d,
                    const std::string& file) {
    const std::string def = std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                            std::to_string(d);
    const std::string text = CutAtNull(profile::GetString(file, section, key, def, kListBuffer));
    if (text.empty()) return;
    // Positions are 1-based as in the classic string functions; without a
    // "," the search starts again at the first character.
    const std::string_view s(text);
    size_t q = 1;
    auto nextField = [&](auto& field) {
        // In "10,20,300,400" the first comma is at position 3, so a takes "10" and q moves to 4.
        // In "5,6" the search for b finds no comma and sets q back to 1; b keeps its value, c
        // reads "5" and d reads "6".
        const size_t found = s.find(',', q - 1);
        const size_t p = found == std::string_view::npos ? 0 : found + 1;
        // An empty field has p equal to q and is skipped, keeping its value.
        if (p > q) ParseField(s.substr(q - 1, p - q), field);
        q = p + 1;
    };
    nextField(a);
    nextField(b);
    nextField(c);
    // The last field takes all the remaining text, so a fifth number makes it unreadable and d
    // keeps its value.
    if (q <= s.size()) ParseField(s.substr(q - 1), d);
}

int16_t WriteOnOff(std::string_view section, std::string_view key, bool value, const std::string& file) {
    return Success(profile::WriteString(file, section, key, value ? "on" : "off"));
}

int16_t WriteSingle(std::string_view section, std::string_view key, float value, const std::string& file) {
    return Success(profile::WriteString(file, section, key, Globals::SingleText(value)));
}

int16_t WriteInteger(std::string_view section, std::string_view key, int16_t value, const std::string& file) {
    return Success(profile::WriteString(file, section, key, std::to_string(value)));
}

int32_t WriteLong(std::string_view section, std::string_view key, int32_t value, const std::string& file) {
    return Success(profile::WriteString(file, section, key, std::to_string(value)));
}

int16_t WriteString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& file) {
    return Success(profile::WriteString(file, section, key, value));
}

int16_t WriteWindowRect(std::string_view section, std::string_view key, int32_t a, int32_t b, int32_t c, int32_t d,
                        const std::string& file) {
    const std::string text = std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                             std::to_string(d);
    return Success(profile::WriteString(file, section, key, text));
}

bool FlushIniFile() { return profile::Flush(); }

}  // namespace IniFiles
