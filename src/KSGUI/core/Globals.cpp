/*
 * Converts numbers to and from text without the locale, clamps and steps values, times spin-button
 * clicks, and handles paths and fixed byte fields. Both number parsers first gather a cleaned-up
 * text and then hand it to ConvertPlain. The spin functions share state: SpinValue reads and
 * zeroes gnSpinTicks while tmrSpin_Timer counts it up, so the gap between clicks sets the
 * acceleration. StartSpinTimer must come first, since PollSpinTimer runs no tick until then, nor
 * after StopSpinTimer.
 */
#include "core/Globals.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/Trace.h"

namespace Globals {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a plain decimal number ("-12.5e3") with from_chars, which never
// looks at the locale. Out of range: infinity upwards, zero downwards.
double ConvertPlain(const std::string& text, bool negativeExponent) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars leaves v alone when the number is out of range, so the exponent's sign has to
    // tell the two cases apart: "1e400" gives infinity and "1e-400" gives 0.
    if (r.ec == std::errc::result_out_of_range) v = negativeExponent ? 0.0 : HUGE_VAL;
    return v;
}

}  // namespace

std::string Str(int32_t value) { return (value >= 0 ? " " : "") + std::to_string(value); }

std::string Str(float value) {
    // Also catches negative zero, which SingleText would write as "-0".
    if (value == 0) return " 0";
    const std::string s = SingleText(value);
    return value > 0 ? " " + s : s;
}

namespace {

// A number text with the exponent written "E", as the classic conversions do.
std::string WithCapitalExponent(const char* first, const char* last) {
    std::string s(first, last);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

}  // namespace

std::string SingleText(float value) {
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return WithCapitalExponent(buf, r.ptr);
}

std::string SingleGeneralText(float value) {
    char buf[48];
    // Precision 7 counts significant digits, and the exponent form starts at 1E+07 upwards and
    // below 0.0001.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
    return WithCapitalExponent(buf, r.ptr);
}

double Val(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    };
    skipBlanks();
    bool negative = false;
    // The sign is kept out of the number text, so blanks may follow it: "- 12" gives -12.
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string number;
    bool point = false, digits = false;
    // Blanks between digits are dropped, so "1 234.5" reads as 1234.5. A second point ends the
    // number, so "1.2.3" reads as 1.2.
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
        // from_chars knows no "D" exponent, so either letter is rewritten: "1D3" becomes "1e3".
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
        // An exponent letter without digits is ignored, so "5E-" reads as 5. The flag is then
        // cleared too, or an overflowing row of digits before it would come out as 0.
        if (exponentDigits) number += exponent;
        else negativeExponent = false;
    }
    const double v = ConvertPlain(number, negativeExponent);
    return negative ? -v : v;
}

bool ParseNumber(std::string_view text, double& value, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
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
            // from_chars accepts only a point. "1,5" becomes "1.5", while the second separator in
            // "1,234.5" stops the loop and the end check below refuses the text.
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
        // Stricter than Val: "5E" is refused here instead of reading as 5.
        if (i == first) return false;
    }
    if (i != n) return false;
    const double v = ConvertPlain(number, negativeExponent);
    // Infinity can only come from an overflow in ConvertPlain. A number too small for a double is
    // accepted as 0.
    if (std::isinf(v)) {
        if (tooLarge) *tooLarge = true;
        return false;
    }
    value = negative ? -v : v;
    return true;
}

template <typename T>
static bool Clamp(T& value, T min, T max) {
    if (value < min) {
        value = min;
        return false;
    }
    if (value > max) {
        value = max;
        return false;
    }
    return true;
}

bool ClampSingle(float& value, float min, float max) { return Clamp(value, min, max); }
bool ClampInteger(int16_t& value, int16_t min, int16_t max) { return Clamp(value, min, max); }
bool ClampLong(int32_t& value, int32_t min, int32_t max) { return Clamp(value, min, max); }

float MaxSingle(float a, float b) { return a > b ? a : b; }
float MinSingle(float a, float b) { return a >= b ? b : a; }

int32_t AlignUp(int32_t v, int16_t q) {
    const int64_t twice = int64_t(v) * 2;
    // Only an odd positive v leaves 2 here; an odd negative one leaves -2 and is returned
    // unchanged. Doubling in 64 bits cannot overflow.
    if (twice % 4 != 2 || q <= 0) return v;
    // With v = 5 and q = 4, twice is 10, and 10 + 4 - 2 = 12 halves to 6. An odd q can leave a
    // half, which nearbyint rounds to the even neighbour.
    const double up = std::nearbyint(double(twice + q - twice % q) / 2);
    if (up > double(std::numeric_limits<int32_t>::max())) return v;
    return int32_t(up);
}

float UnitStep(const UnitRecord& unit) {
    // Multiplying starts at the second decimal, so 0 or 1 decimals give a step of 1 and 3 decimals
    // about 0.01, before the factor divides it.
    float s = 1.0f;
    // Past about 45 steps the single is 0 anyway.
    for (int i = 2; i <= std::min<int>(unit.Decimals, 64); ++i) s *= 0.1f;
    const float factor = unit.FactorX == 0 ? 1.0f : unit.FactorX;
    return s / factor;
}

int16_t gnSpinTicks = 0;
float gfSpinAcceleration = 0;

void SpinValue(int16_t direction, float& value, const UnitRecord& unit) {
    // Three quick clicks move 1, 2 and 3 display steps. Both counters start at 0, so the first
    // click of all also gets an acceleration of 1.
    if (gnSpinTicks >= 25)
        gfSpinAcceleration = 1;
    else
        gfSpinAcceleration += 1;
    // Must follow the test above, which needs the old count. From 0 the timer passes 2 again and
    // so refreshes the client once more.
    gnSpinTicks = 0;
    View::DebugTrace("fScalar =" + SingleText(gfSpinAcceleration));
    value = value + (float(direction) * gfSpinAcceleration) * UnitStep(unit);
}

namespace {

// Not owned. The form must stay alive until StopSpinTimer or another StartSpinTimer replaces it,
// because a tick calls into it.
SpinClient* gSpinClient = nullptr;
bool gSpinEnabled = false;
SpinClock gSpinClock;
std::chrono::steady_clock::time_point gSpinDue{};
std::function<void(bool)> gSpinListener;

std::chrono::steady_clock::time_point SpinNow() {
    return gSpinClock ? gSpinClock() : std::chrono::steady_clock::now();
}

}  // namespace

// A second start replaces the client and begins a new interval, but leaves gnSpinTicks as it was.
// The listener is called last, so it already sees the new state.
void StartSpinTimer(SpinClient* form) {
    gSpinClient = form;
    gSpinEnabled = true;
    gSpinDue = SpinNow() + std::chrono::milliseconds(kSpinTimerIntervalMs);
    if (gSpinListener) gSpinListener(true);
}

void StopSpinTimer() {
    gSpinEnabled = false;
    gSpinClient = nullptr;
    if (gSpinListener) gSpinListener(false);
}

bool SpinTimerEnabled() { return gSpinEnabled; }
SpinClient* SpinTimerClient() { return gSpinClient; }

void tmrSpin_Timer() {
    // Tested before the count is raised: the first two ticks after a spin step see 0 and 1, and
    // the third sees 2.
    if (gnSpinTicks == 2) {
        if (gSpinClient) gSpinClient->UpdateUI();
    } else if (gnSpinTicks > 100) {
        // The count then swings between 100 and 101, which keeps it from overflowing and still
        // well past the 25 that SpinValue tests for.
        gnSpinTicks = 100;
    }
    ++gnSpinTicks;
}

bool PollSpinTimer() {
    if (!gSpinEnabled) return false;
    const auto now = SpinNow();
    if (now < gSpinDue) return false;
    // Keep the period; a late poll does not make up for lost ticks.
    gSpinDue += std::chrono::milliseconds(kSpinTimerIntervalMs);
    // If a tick is due at 100 ms and polled at 104, the next stays at 110. Polled at 125, 110 is
    // already past, so the next is due at 135.
    if (gSpinDue <= now) gSpinDue = now + std::chrono::milliseconds(kSpinTimerIntervalMs);
    tmrSpin_Timer();
    return true;
}

void SetSpinClock(SpinClock clock) { gSpinClock = std::move(clock); }
void SetSpinTimerListener(std::function<void(bool)> listener) { gSpinListener = std::move(listener); }

template <typename T>
static void Step(int16_t direction, T& value) {
    // Worked out in double and clamped before the cast, because converting a double that T cannot
    // hold is undefined. One step up from 100 gives 165.535, hence 166; a 16-bit 32760 stops at
    // 32767.
    const double stepped = std::nearbyint(double(value) + double(direction) * 65535.0 / 1000.0);
    value = T(std::clamp(stepped, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
}

void StepInteger(int16_t direction, int16_t& value) { Step(direction, value); }
void StepLong(int16_t direction, int32_t& value) { Step(direction, value); }

int16_t FileExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return 0;
    // Some part of the path is a file where a folder was needed, so the folder cannot exist.
    if (errno == ENOTDIR) return 2;
    if (errno != ENOENT) return 1;
    // ENOENT is reported for a missing file and a missing folder alike, so the folder is tested by
    // itself. A bare file name has no folder part and counts as 1.
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) return 1;
    return (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 2;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string GetFileTitle(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string title(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // Starts at the second character: "PLOT.DAT" becomes "Plot.dat".
    for (size_t i = 1; i < title.size(); ++i) title[i] = LowerAscii(title[i]);
    return title;
}

std::string TextBefore(std::string_view text, std::string_view separator) {
    // Without a match the iterator is text.end(), so the whole text is returned. An empty
    // separator matches at once and gives an empty text.
    const auto it = std::search(text.begin(), text.end(), separator.begin(), separator.end(),
                                [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
    return std::string(text.substr(0, size_t(it - text.begin())));
}

std::string TrimAtNull(std::string_view text) {
    const size_t z = text.find('\0');
    // Blanks are kept when a NUL ends the text; trimming applies only to a field that has none.
    if (z != std::string_view::npos) return std::string(text.substr(0, z));
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

std::string BytesToString(std::span<const char> bytes) {
    return TrimAtNull(std::string_view(bytes.data(), bytes.size()));
}

std::string BytesToText(std::span<const char> bytes, size_t n) {
    return TrimAtNull(std::string_view(bytes.data(), std::min(n, bytes.size())));
}

void StringToBytes(std::span<char> bytes, std::string_view text, size_t n) {
    n = std::min(n, bytes.size());
    const size_t copied = std::min(n, text.size());
    // The length tests here and below keep null pointers of empty spans out of memcpy and memset.
    // With n = 8, "abc" writes three characters and five zeros; bytes from n on are untouched.
    if (copied) std::memcpy(bytes.data(), text.data(), copied);
    if (n > copied) std::memset(bytes.data() + copied, 0, n - copied);
}

void CopyBytes(std::span<char> destination, std::span<const char> source, size_t n) {
    n = std::min({n, destination.size(), source.size()});
    // memmove, so the two spans may overlap.
    if (n) std::memmove(destination.data(), source.data(), n);
}

}  // namespace Globals
