#include "core/Globals.h"

#include <charconv>
#include <cmath>

namespace Globals {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a plain decimal number ("-12.5e3") with from_chars, which never
// looks at the locale. Out of range: infinity upwards, zero downwards.
double ConvertPlain(const std::string& text, bool negativeExponent) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) v = negativeExponent ? 0.0 : HUGE_VAL;
    return v;
}

}  // namespace

std::string Str(int32_t value) { return (value >= 0 ? " " : "") + std::to_string(value); }

std::string Str(float value) {
    if (value == 0) return " 0";
    const std::string s = SingleText(value);
    return value > 0 ? " " + s : s;
}

std::string SingleText(float value) {
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

double Val(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string number;
    bool point = false, digits = false;
    for (;;) {
        skipBlanks();
        if (i >= n) break;
        if (IsDigit(text[i])) {
            digits = true;
            number += text[i++];
        } else if (text[i] == '.' && !point) {
            point = true;
            number += text[i++];
        } else {
            break;
        }
    }
    if (!digits) return 0;
    bool negativeExponent = false;
    if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        ++i;
        skipBlanks();
        std::string exponent = "e";
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            exponent += text[i++];
        }
        bool exponentDigits = false;
        for (;;) {
            skipBlanks();
            if (i < n && IsDigit(text[i])) {
                exponentDigits = true;
                exponent += text[i++];
            } else {
                break;
            }
        }
        if (exponentDigits) number += exponent;
        else negativeExponent = false;
    }
    const double v = ConvertPlain(number, negativeExponent);
    return negative ? -v : v;
}

bool ParseNumber(std::string_view text, double& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    size_t i = 0;
    const size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string number;
    bool point = false, digits = false;
    for (; i < n; ++i) {
        if (IsDigit(text[i])) {
            digits = true;
            number += text[i];
        } else if ((text[i] == '.' || text[i] == ',') && !point) {
            point = true;
            number += '.';
        } else {
            break;
        }
    }
    if (!digits) return false;
    bool negativeExponent = false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        number += text[i++];
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            number += text[i++];
        }
        const size_t first = i;
        while (i < n && IsDigit(text[i])) number += text[i++];
        if (i == first) return false;
    }
    if (i != n) return false;
    const double v = ConvertPlain(number, negativeExponent);
    if (std::isinf(v)) return false;
    value = negative ? -v : v;
    return true;
}

}  // namespace Globals
