/*
 * Turns numbers into text and settings text back into numbers, without consulting the locale or
 * keeping state between calls. The number writers format into a local array with std::to_chars,
 * then copy what fits into the caller's buffer and terminate it. The number readers skip leading
 * spaces and tabs and stop at the first character that cannot continue the number, so trailing
 * text is ignored.
 */
#include "kscalc32/calc_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kscalc {

size_t FormatFixed(double value, int decimals, char* buf, size_t size) {
    if (size == 0) return 0;
    decimals = std::clamp(decimals, 0, 40);
    // 309 integer digits, a sign, a point and 40 decimals fit.
    char tmp[400];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, decimals);
    // A failed conversion counts as length 0, which leaves the caller an empty string.
    size_t n = r.ec == std::errc() ? size_t(r.ptr - tmp) : 0;
    n = std::min(n, size - 1);
    std::memcpy(buf, tmp, n);
    buf[n] = '\0';
    return n;
}

size_t FormatInt(int64_t value, char* buf, size_t size) {
    if (size == 0) return 0;
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
    size_t n = std::min(size_t(r.ptr - tmp), size - 1);
    std::memcpy(buf, tmp, n);
    buf[n] = '\0';
    return n;
}

namespace {

std::string_view SkipBlanks(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    return t;
}

}  // namespace

double ParseNumber(std::string_view text) {
    text = SkipBlanks(text);
    char tmp[64];
    size_t n = 0;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // Only the minus is kept, because std::from_chars rejects a leading plus.
        if (text[i] == '-') tmp[n++] = '-';
        ++i;
    }
    bool digits = false, point = false;
    // Stops at 56 characters, so the 8 bytes of exp still lie inside tmp.
    for (; i < text.size() && n < sizeof tmp - 8; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            tmp[n++] = c;
            digits = true;
        } else if ((c == '.' || c == ',') && !point) {
            // A comma becomes the point from_chars expects. A second separator ends the number:
            // "1,234.5" is read as 1.234.
            tmp[n++] = '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0.0;
    // An exponent counts only when digits follow it.
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        char exp[8];
        size_t m = 0;
        exp[m++] = 'e';
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp[m++] = text[j++];
        size_t d = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9' && m < sizeof exp) {
            exp[m++] = text[j++];
            ++d;
        }
        if (d > 0 && n + m < sizeof tmp) {
            std::memcpy(tmp + n, exp, m);
            n += m;
        }
    }
    double v = 0;
    auto r = std::from_chars(tmp, tmp + n, v);
    // from_chars leaves v unchanged when out of range, so the result is chosen here by the
    // exponent's sign: "1e-400" gives 0, "-1e400" the lowest finite double.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the nearest representable end.
        const bool neg = tmp[0] == '-';
        const char* e = std::find(tmp, tmp + n, 'e');
        const bool tiny = e != tmp + n && e + 1 < tmp + n && e[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::max();
        if (neg) v = -v;
    }
    return v;
}

int32_t ParseInt(std::string_view text) {
    text = SkipBlanks(text);
    bool neg = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        neg = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t v = 0;
    bool digits = false;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        digits = true;
        // Capping at 2^32 on each digit keeps the next v * 10 far from int64 overflow, yet stays
        // above the 32-bit range, so the final clamp still saturates: "99999999999" ends as
        // 2147483647.
        v = std::min<int64_t>(v * 10 + (c - '0'), int64_t(1) << 32);
    }
    if (!digits) return 0;
    if (neg) v = -v;
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool ParseOnOff(std::string_view text) {
    return text.size() == 2 && (text[0] == 'o' || text[0] == 'O') && (text[1] == 'n' || text[1] == 'N');
}

void CopyBounded(char* field, size_t size, std::string_view text) {
    if (size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    // Clears the whole tail, not just one terminator, so no bytes of a longer earlier text remain
    // in the field.
    std::memset(field + n, 0, size - n);
}

}  // namespace kscalc
