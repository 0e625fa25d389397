// Settings files with the semantics of the classic profile-string calls:
// sections and keys match without regard to case, the first match wins,
// values are trimmed of blanks, reads are cut to the caller's buffer, a
// write creates the file, section or key in place and keeps every other line
// byte for byte, and files are written with CR LF line ends through a
// temporary file that is flushed to disk before a rename (a failed write or
// a crash leaves the old file whole).
//
// A line "[name]" opens a section; "key=value" lines belong to the section
// above them; lines starting with ";" or "#", blank lines and lines before the
// first section are kept but never read. Files may have LF or CR LF ends and
// a UTF-8 byte-order mark; lines this layer writes end in CR LF.
//
// Shared by the program and the libraries that keep their own sections in
// the main settings file. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

// Reads section/key into buf (size characters including the terminating
// NUL). A missing file, section or key gives def. The text is cut to
// size - 1 characters; the result is the number of characters copied.
size_t GetString(const std::string& file, std::string_view section, std::string_view key,
                 std::string_view def, char* buf, size_t size);

// The same, returning the text as read into a buffer of `size` characters.
std::string GetString(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view def, size_t size = 128);

// Integer read: the leading decimal number of the value (an optional sign,
// digits; anything else stops it; no digits gives 0); def when the key is
// missing or its value empty. Numbers beyond 32 bits saturate rather than
// wrap, so that a range test still sees them as too large.
int32_t GetInt(const std::string& file, std::string_view section, std::string_view key, int32_t def);

// Writes value; creates the file, the section (at the end) and the key (at
// the end of its section) as needed. Returns false when the file could not
// be written, and also, leaving the file alone, when a section, key or value
// would break the line structure (line breaks or NUL anywhere, "]" in a
// section, "=" in a key, an empty key).
bool WriteString(const std::string& file, std::string_view section, std::string_view key,
                 std::string_view value);

// Removes the key from the first section of that name (every line of the
// key there, so that it reads as missing afterwards). Succeeds when the key
// is gone afterwards, including when there was nothing to remove.
bool DeleteKey(const std::string& file, std::string_view section, std::string_view key);

// Removes a whole section with its keys.
bool DeleteSection(const std::string& file, std::string_view section);

// Names of the sections of a file, and the keys of one section, in file order.
std::vector<std::string> SectionNames(const std::string& file);
std::vector<std::string> SectionKeys(const std::string& file, std::string_view section);

// True when this layer reads the file: a regular file that opens for
// reading and is not larger than a settings file can be (16 MB). Reads of
// any other file give the defaults, as for a missing one.
bool Readable(const std::string& file);

// Creates the file with exactly `text` when nothing exists at that path;
// never replaces an existing file. True when it created the file.
bool CreateIfMissing(const std::string& file, std::string_view text);

// Every write is on disk, with its folder entry, before it returns; this
// remains for callers of the classic flush call. Always true.
bool Flush();

}  // namespace profile
