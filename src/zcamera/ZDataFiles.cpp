/*
 * Turns arrays of numbers into separated text and back, and computes maxima and medians. The text
 * writers build the whole table in memory through Table and hand it over in one piece, either to
 * an open stream or to a replacement of the named file. The readers load the whole file first and
 * then let ParseNumbers fill exactly count slots, so a short or damaged file still leaves no slot
 * unset. Functions that take a FILE pointer own it and close it.
 */
#include "zcamera/ZDataFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zcamera/ZPaths.h"
#include "durable.h"

namespace zcam {

namespace {

// Whether value i (from 0) ends a row: every width-th, never the first.
bool EndsRow(size_t i, uint32_t width) { return i != 0 && width != 0 && (i + 1) % width == 0; }

// Formats each value into a small cell and puts the separator right behind it. format must return
// the length it wrote, at most the size it is given, since that length is the index of the
// separator. With count 6 and width 3 the line feeds follow i = 2 and i = 5; with width 0 there
// are none.
template <typename Format>
std::string Table(size_t count, uint32_t width, Format format) {
    std::string text;
    // Ten digits, a sign and the separator make 12 characters; longer reals only make the string
    // grow.
    text.reserve(count * 12);
    char cell[64];
    for (size_t i = 0; i < count; ++i) {
        const size_t n = format(i, cell, sizeof cell - 1);
        cell[n] = EndsRow(i, width) ? '\n' : ';';
        text.append(cell, n + 1);
    }
    return text;
}

// "%f" without the locale's decimal point.
size_t FormatReal(double v, char* out, size_t size) {
    auto r = std::to_chars(out, out + size, v, std::chars_format::fixed, 6);
    // A value too wide for the cell gives length 0, so Table writes just its separator.
    return r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
}

// Reads from the current position to the end and leaves the closing to the caller. A read error
// ends the loop just as the end of the file does.
std::string ReadAll(FILE* file) {
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    return bytes;
}

// The numbers of a value list, each as "%lf" reads it, one separator
// character skipped after each. Reading stops at the first text that is not
// a number; the rest repeat the last value.
template <typename Store>
void ParseNumbers(const std::string& text, size_t count, Store store) {
    const char* p = text.data();
    const char* end = p + text.size();
    double last = 0.0;
    bool reading = true;
    for (size_t i = 0; i < count; ++i) {
        if (reading) {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
            const char* start = p;
            // from_chars does not accept a leading plus, so it is stepped over here.
            if (p < end && *p == '+') ++p;
            double v = 0.0;
            auto r = std::from_chars(p, end, v);
            if (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) {
                // A number too large or too small for a double becomes 0, and reading goes on,
                // because r.ptr already stands behind its digits.
                if (r.ec == std::errc::result_out_of_range) v = 0.0;
                p = r.ptr;
                // Exactly one character goes, whatever it is. In "2\r\n3" this takes the CR, and
                // the blank skipping of the next round takes the LF.
                if (p < end) ++p;  // the separator
                last = v;
            } else {
                p = start;
                // From here on last is stored unchanged: "1;2;x;4" with count 4 gives 1, 2, 2, 2.
                reading = false;
            }
        }
        store(i, last);
    }
}

// The limits are tested before the cast because casting a double outside T's range is undefined.
// NaN fails both comparisons and needs its own test. For uint16_t, 12.9 gives 12, -3.7 gives 0 and
// 70000 gives 65535.
template <typename T>
T CutToward0(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// A total order (NaN last) for sorting, so that the sort stays within bounds
// whatever the values; the tolerance of CompareReals changes no median.
bool RealBefore(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

// The file is closed even when values is null; in that case nothing is written to it.
void WriteFrameTable(FILE* file, const uint16_t* values, size_t count, uint32_t width) {
    if (!file) return;
    if (values) {
        const std::string text = Table(count, width, [&](size_t i, char* out, size_t size) {
            // Zero padding turns 42 into 00042, and 65535 is the largest value, so each cell is
            // five characters wide.
            return static_cast<size_t>(std::snprintf(out, size, "%5.5ld", static_cast<long>(values[i])));
        });
        std::fwrite(text.data(), 1, text.size(), file);
    }
    std::fclose(file);
}

void WriteIntMatrix(const char* path, const int32_t* values, size_t count, uint32_t width) {
    // Checked before the file is touched, so a null argument leaves an existing file as it was.
    if (!path || !values) return;
    const std::string text = Table(count, width, [&](size_t i, char* out, size_t size) {
        return static_cast<size_t>(std::snprintf(out, size, "%10.10ld", static_cast<long>(values[i])));
    });
    durable::ReplaceFile(MapPath(path), text);
}

void WriteRealMatrix(const char* path, const double* values, size_t count, uint32_t width) {
    if (!path || !values) return;
    const std::string text =
        Table(count, width, [&](size_t i, char* out, size_t size) { return FormatReal(values[i], out, size); });
    durable::ReplaceFile(MapPath(path), text);
}

void WriteRawFile(const char* path, const void* data, size_t length) {
    // Null data is accepted with length 0 and asks for an empty file.
    if (!path || (!data && length)) return;
    durable::ReplaceFile(MapPath(path), std::string_view(static_cast<const char*>(data), length));
}

bool ReadRealMatrix(const char* path, double* values, size_t count) {
    if (!path) return false;
    FILE* file = std::fopen(MapPath(path).c_str(), "rb");
    if (!file) return false;
    const std::string text = ReadAll(file);
    std::fclose(file);
    // With null values the file is still opened and read, so the result only tells whether it
    // could be opened.
    if (values) ParseNumbers(text, count, [&](size_t i, double v) { values[i] = v; });
    return true;
}

// Takes over the open file and closes it even when values is null; only a null file gives false.
template <typename T>
bool ReadCutMatrix(FILE* file, T* values, size_t count) {
    if (!file) return false;
    const std::string text = ReadAll(file);
    std::fclose(file);
    if (values) ParseNumbers(text, count, [&](size_t i, double v) { values[i] = CutToward0<T>(v); });
    return true;
}

bool ReadIntMatrix(FILE* file, int32_t* values, size_t count) { return ReadCutMatrix(file, values, count); }
bool ReadWordMatrix(FILE* file, uint16_t* values, size_t count) { return ReadCutMatrix(file, values, count); }

// A NaN is passed over, since it never compares greater than best.
double MaxOfReals(size_t count, const double* values) {
    double best = 0.0;
    for (size_t i = 0; values && i < count; ++i)
        if (values[i] > best) best = values[i];
    return best;
}

double MedianOfReals(size_t count, const double* values) {
    if (!values || count == 0) return 0.0;
    std::vector<double> v(values, values + count);
    std::sort(v.begin(), v.end(), RealBefore);
    // For an even count the middle pair sits at count / 2 - 1 and count / 2: 1, 2, 4, 9 gives (2 +
    // 4) / 2 = 3.
    return count % 2 ? v[count / 2] : (v[count / 2 - 1] + v[count / 2]) / 2.0;
}

uint16_t MedianOfWords(size_t count, const uint16_t* values) {
    if (!values || count == 0) return 0;
    std::vector<uint16_t> v(values, values + count);
    std::sort(v.begin(), v.end());
    // The sum is taken in 32 bits, so two values near 65535 do not wrap; 3 and 4 give 3.
    return count % 2 ? v[count / 2] : static_cast<uint16_t>((uint32_t{v[count / 2 - 1]} + v[count / 2]) / 2);
}

int CompareReals(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    // With a NaN this test is false, and RealBefore then places the NaN behind a number.
    if (std::fabs(x - y) < 0.00001) return 0;
    return RealBefore(x, y) ? -1 : 1;
}

int CompareWords(const void* a, const void* b) {
    const int x = *static_cast<const uint16_t*>(a), y = *static_cast<const uint16_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace zcam
