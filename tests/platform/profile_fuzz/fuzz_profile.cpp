// Feeds the settings layer with arbitrary settings files. Every section and
// key it lists must read back; a write of one key must read back as
// written and leave every other value that read before exactly as it was;
// removing the key must make it read as missing again.
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "FuzzSupport.h"
#include "profile.h"

namespace {

constexpr char kSection[] = "Fuzz Section";
constexpr char kKey[] = "Fuzz Key";

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A key's value, or none: missing only when two different defaults both
// come back (a file may hold either of them as a value).
std::optional<std::string> Value(const std::string& file, const std::string& section, const std::string& key) {
    const std::string value = profile::GetString(file, section, key, "\x01missing", 4096);
    if (value != "\x01missing" || profile::GetString(file, section, key, "\x02missing", 4096) != "\x02missing")
        return value;
    return std::nullopt;
}

// Every value the file answers, by section and key as listed.
std::map<std::pair<std::string, std::string>, std::optional<std::string>> Values(const std::string& file) {
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> values;
    for (const std::string& section : profile::SectionNames(file))
        for (const std::string& key : profile::SectionKeys(file, section)) {
            values[{section, key}] = Value(file, section, key);
            profile::GetInt(file, section, key, -7);
        }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = fuzzsupport::ScratchFile("settings.ini");
    fuzzsupport::WriteFile(file, data, size);
    const auto before = Values(file);
    for (const auto& [name, value] : before)
        if (!value) fuzzsupport::Broken("a listed key does not read");

    if (!profile::WriteString(file, kSection, kKey, "written value")) fuzzsupport::Broken("a write failed");
    if (profile::GetString(file, kSection, kKey, "") != "written value") fuzzsupport::Broken("a write does not read back");
    const auto after = Values(file);
    for (const auto& [name, value] : before) {
        if (SameName(name.first, kSection) && SameName(name.second, kKey)) continue;
        const auto it = after.find(name);
        if (it == after.end() || it->second != value) fuzzsupport::Broken("a write changed another value");
    }
    if (!profile::DeleteKey(file, kSection, kKey)) fuzzsupport::Broken("a removal failed");
    if (profile::GetString(file, kSection, kKey, "gone") != "gone") fuzzsupport::Broken("a removed key still reads");
    return 0;
}
