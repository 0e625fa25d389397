/*
 * Converts between Windows-1252 and UTF-8 without failing on bad input. Decode reads one code
 * point and Append writes one; the public functions walk a text with them and substitute what
 * cannot be read or held. Every walk advances by the length Decode reports, which is at least 1,
 * so it ends on damaged text too.
 */
#include "core/Codepage.h"

#include <cstdint>

namespace Codepage {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of 0x80..0x9F in Windows-1252; 0 marks the five unused bytes.
constexpr char16_t k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                              0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes the shortest UTF-8 form, six bits to each trailing byte. U+20AC becomes E2 82 AC. The
// caller must pass a valid code point, as nothing is checked here.
void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The code point at text[at], and in `length` the bytes it takes; a byte
// that does not start a well-formed sequence is U+FFFD of length 1.
char32_t Decode(std::string_view text, size_t at, size_t& length) {
    const auto b = uint8_t(text[at]);
    // Stays 1 on every failing return, so the caller skips one byte and tries again at the next.
    length = 1;
    if (b < 0x80) return b;
    size_t n = 0;
    char32_t cp = 0;
    char32_t least = 0;
    // Lead bytes C0 and C1 could only start overlong forms, so the range begins at C2. Here n
    // counts the trailing bytes and least is the smallest code point that needs this length.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 1, cp = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 2, cp = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 3, cp = b & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    // The last trailing byte would be at index at + n, so a sequence cut off by the end of the
    // text fails here before anything is read past it.
    if (at + n >= text.size()) return kReplacement;
    for (size_t i = 1; i <= n; ++i) {
        const auto c = uint8_t(text[at + i]);
        if ((c & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Catches what the lead byte alone does not show: E0 80 80 decodes to 0, below its least value
    // 0x800, and F4 90 80 80 gives 0x110000, beyond the last code point.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    length = n + 1;
    return cp;
}

// The Windows-1252 byte of a code point, or -1.
int Cp1252Byte(char32_t cp) {
    // These code points equal their bytes. U+0080 to U+009F fall through to the table, which holds
    // none of them, and give -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; ++i)
        if (k80[i] != 0 && k80[i] == cp) return 0x80 + i;
    return -1;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char ch : text) {
        const auto b = uint8_t(ch);
        char32_t cp = b;
        // Only 0x80 to 0x9F need the table: byte 0x80 becomes U+20AC, while 0xE9 is already
        // U+00E9.
        if (b >= 0x80 && b < 0xA0) cp = k80[b - 0x80] ? k80[b - 0x80] : kReplacement;
        Append(out, cp);
    }
    return out;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        const char32_t cp = Decode(text, at, length);
        // The length tells a bad byte from a U+FFFD that really stands in the text: the real one
        // takes three bytes and is copied as it is.
        if (cp == kReplacement && length == 1)
            Append(out, cp);
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

Cp1252Text Utf8ToCp1252(std::string_view text) {
    Cp1252Text out;
    out.Text.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        const char32_t cp = Decode(text, at, length);
        at += length;
        if (const int b = Cp1252Byte(cp); b >= 0) {
            out.Text += char(b);
            continue;
        }
        out.Text += '?';
        std::string shown;
        Append(shown, cp);
        // A plain substring search is enough, because in well-formed UTF-8 a match cannot begin
        // inside another character. Several bad bytes are therefore listed as one U+FFFD.
        if (out.Unheld.find(shown) == std::string::npos) out.Unheld += shown;
    }
    return out;
}

// Expects the Unheld text of Utf8ToCp1252 and puts a blank between its characters, cutting at
// whole sequences rather than bytes.
std::string UnheldMessage(const std::string& unheld) {
    std::string listed;
    for (size_t at = 0; at < unheld.size();) {
        size_t length = 0;
        Decode(unheld, at, length);
        if (!listed.empty()) listed += ' ';
        listed.append(unheld, at, length);
        at += length;
    }
    return "These characters cannot be stored: " + listed + "\r\nPlease replace or remove them.";
}

}  // namespace Codepage
