// Settings files (.zcf): profile files with one section per part of the
// camera, numbers written with "%ld", lines ending in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zcam {

int32_t ReadProfileNumber(int32_t def, const std::string& file, const char* section, const char* key);
bool WriteProfileNumber(int32_t value, const std::string& file, const char* section, const char* key);
// A number as settings files hold it ("%ld").
std::string NumberText(int32_t value);

// A settings file made in memory, byte for byte as the profile layer writes
// it into an empty file one key at a time: sections in the order of their
// first key, each key at the end of its section (a key set again keeps its
// place), a blank line between sections, CR LF line ends.
class SettingsText {
public:
    // False, and nothing set, for a value the profile layer would refuse
    // (a line break or NUL in it).
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    std::string Text() const;

private:
    struct Section {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Keys;
    };
    std::vector<Section> sections_;
};
// The logic file a settings file names, at most 254 characters.
std::string ReadLogicName(const std::string& file, const std::string& def);
uint32_t ReadOEMCommandWordBits(const std::string& file);
// The digits of `value` in `base` (2..36), right-aligned in `buffer`
// without leading zeros (none for 0); the result points at the first
// digit. A base outside 2..36 or a buffer too small gives the empty text.
const char* NumberToText(uint32_t value, int base, char* buffer, size_t length);

// The logic a settings file may ask for: only a file directly inside ttb/,
// named bare or in the saved form ".\ttb\<name>"; the result is the saved
// form. Anything else (other folders, parent parts, absolute paths) is refused.
std::optional<std::string> AcceptedLogicName(const std::string& name);

// A calibration pack's entry name when it may be extracted: only files below
// settings/ or data/, without parent parts, absolute paths or drive letters.
std::optional<std::string> AcceptedPackEntry(const std::string& name);
// The largest entry a pack may bring.
constexpr uint64_t kPackEntryLimit = 64ull << 20;
// The most all of a pack's entries may bring together: a pack declaring more
// is refused before anything is extracted.
constexpr uint64_t kPackTotalLimit = 4 * kPackEntryLimit;

class ZTrace;
// Extracts a calibration pack into the working folder, all or nothing: every
// entry taken goes to a temporary file beside its target and must come out
// whole, of the size and CRC its header gives; only when every one has are
// the targets replaced. Entries the pack may not bring (names outside
// settings/ and data/, links, entries over the entry limit) are passed over.
// False when the pack was refused: every existing file is then as it was
// and no temporary file is left.
bool ExtractCalibrationPack(const std::string& pack, ZTrace& trace);

}  // namespace zcam
