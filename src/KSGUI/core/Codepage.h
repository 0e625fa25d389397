// The two kinds of text the program shows. Settings, records and session
// texts are Windows-1252 bytes, as the files hold them; file names and the
// program's own strings are UTF-8. Both reach the widgets as well-formed
// UTF-8: a byte that cannot be read becomes U+FFFD, never an empty text.
// Typed text goes back to Windows-1252 with the characters the code page
// has no byte for named, so that no caller drops a whole field for them.
#pragma once

#include <string>
#include <string_view>

namespace Codepage {

// Windows-1252 bytes as UTF-8; the five bytes the code page leaves unused
// become U+FFFD.
std::string Cp1252ToUtf8(std::string_view text);

// The text with every byte that is not part of a well-formed UTF-8
// sequence (stray continuation bytes, cut sequences, overlong forms,
// surrogates, code points beyond U+10FFFF) replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

struct Cp1252Text {
    std::string Text;    // Windows-1252; a character it cannot hold is "?"
    std::string Unheld;  // those characters, each once, in order (UTF-8)
};

// UTF-8 text as Windows-1252. Bytes that are not UTF-8 read as U+FFFD,
// which the code page cannot hold either.
Cp1252Text Utf8ToCp1252(std::string_view text);

// The message that names characters a file cannot hold.
std::string UnheldMessage(const std::string& unheld);

}  // namespace Codepage
