/*
 * Keeps image and profile values as comma-separated decimal text in static buffers and hands them
 * out in answer to text queries. The exported functions check their arguments and refill the
 * buffers; calcRemoteQuery matches the collected command line and copies the buffer it names. A
 * query returns what the last successful write left there, so the data must be written first. The
 * buffers are shared without a lock, so calls must not overlap.
 */
#include "kscalc32/groups/remote_texts.h"

#include <algorithm>
#include <cstring>

#include "kscalc32_remote.h"

namespace kscalc {
namespace {

char gImageH[kRemoteTextH];
char gImageV[kRemoteTextV];
char gProfileH[kRemoteTextH];
char gProfileV[kRemoteTextV];
char gLine[kRemoteLine];

// Builds one text: each value in decimal followed by ","; the last comma
// becomes a line feed and the rest of the buffer is cleared, so no earlier,
// longer text shows behind it. A value that would not fit ends the text.
class TextWriter {
public:
    TextWriter(char* buffer, size_t size) : buf_(buffer), size_(size) {}

    bool Put(unsigned value) {
        // Ten digits hold the largest 32-bit value, 4294967295.
        char digits[10];
        int n = 0;
        // The digits come out lowest first and are copied in reverse below; testing at the end
        // lets 0 still produce one digit.
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        // Checked before anything is written, so a number is never cut in half: 65535 needs six
        // free bytes, five digits and the comma.
        if (pos_ + size_t(n) + 1 > size_) return false;
        while (n) buf_[pos_++] = digits[--n];
        buf_[pos_++] = ',';
        return true;
    }

    // The values 12, 0 and 7 end up as "12,0,7" and a line feed. If nothing was put, the buffer
    // keeps its earlier text.
    void Finish() {
        if (pos_ == 0) return;
        buf_[pos_ - 1] = '\n';
        std::memset(buf_ + pos_, 0, size_ - pos_);
    }

private:
    char* buf_;
    size_t size_;
    size_t pos_ = 0;
};

// A step of 1 reads along a row, a step of the stride reads down a column. Stops at the first
// value that does not fit.
void WriteStrided(char* buffer, size_t size, const uint16_t* first, int count, ptrdiff_t step) {
    TextWriter w(buffer, size);
    for (int i = 0; i < count && w.Put(first[ptrdiff_t(i) * step]); ++i) {
    }
    w.Finish();
}

bool EndsWith(const char* line, size_t length, const char* tail) {
    const size_t n = std::strlen(tail);
    // The length test comes first, so the comparison never starts before the line.
    return length >= n && std::memcmp(line + length - n, tail, n) == 0;
}

}  // namespace

// Removes each backspace together with the character before it, so "AB\bC" becomes "AC"; one at
// the start removes only itself. Every pass shortens the line, which ends the loop.
void calcApplyBackspaces(char* line) {
    for (char* bs = std::strchr(line, '\b'); bs; bs = std::strchr(line, '\b')) {
        char* from = bs == line ? bs : bs - 1;
        std::memmove(from, bs + 1, std::strlen(bs + 1) + 1);
    }
}

// Returns 1 only when a text was copied. The reply must hold the whole chosen buffer, since its
// full size is copied rather than just the text, and at least 80 bytes in any case, because that
// much is cleared even when nothing matches.
int16_t calcRemoteQuery(char* reply, intptr_t copyFlag, const char* command) {
    if (std::strlen(gLine) >= 900) std::memset(gLine, 0, sizeof gLine);
    if (command) {
        // A text longer than the line keeps what fits; the line stays terminated.
        const size_t n = strnlen(command, kRemoteLine - 1);
        std::memcpy(gLine, command, n);
    }
    if (reply) std::memset(reply, 0, 80);
    calcApplyBackspaces(gLine);
    const size_t length = std::strlen(gLine);
    if (length < 4) return 0;

    const char* text = nullptr;
    size_t size = 0;
    bool rowQuery = false;
    if (EndsWith(gLine, length, "BDGFV?") || EndsWith(gLine, length, "BDRPV?")) {
        text = gProfileV, size = sizeof gProfileV;
    } else if (EndsWith(gLine, length, "BDGFH?") || EndsWith(gLine, length, "BDRPH?")) {
        text = gProfileH, size = sizeof gProfileH;
    } else if (EndsWith(gLine, length, "BDIPV?")) {
        text = gImageV, size = sizeof gImageV;
    } else if (EndsWith(gLine, length, "BDIPH?")) {
        text = gImageH, size = sizeof gImageH;
    } else if (length >= 9 && std::strncmp(gLine, "BDIR?", 5) == 0) {
        text = gImageH, size = sizeof gImageH;
        // This query is recognised by its start, not its end, and needs at least four characters
        // after the five of the prefix.
        rowQuery = true;
    }
    if (!text) return 0;
    const bool copy = copyFlag != 0 && reply;
    if (copy) std::memcpy(reply, text, size);
    // A row query that was not copied stays in the line, so a later call with a null command can
    // still fetch it. Other recognised queries are used up either way.
    if (copy || !rowQuery) std::memset(gLine, 0, sizeof gLine);
    return copy ? 1 : 0;
}

// These return the live buffers, so the contents change with the next write.
const char* RemoteImageTextH() { return gImageH; }
const char* RemoteImageTextV() { return gImageV; }
const char* RemoteProfileTextH() { return gProfileH; }
const char* RemoteProfileTextV() { return gProfileV; }
const char* RemoteCommandLine() { return gLine; }

}  // namespace kscalc

using namespace kscalc;

KS_EXPORT int32_t calcImageProfRS232(const char*, const uint16_t* pixels, const int16_t* dims, int16_t stride,
                                     const int16_t* point) {
    if (!pixels || !dims || !point) return 0;
    const int width = dims[0], height = dims[1], x = point[0], y = point[1];
    if (width < 1 || height < 1 || stride < width || x < 0 || x >= width || y < 0 || y >= height) return 0;
    // With a stride of 640 and the point (3, 2), the row starts at element 1280 and the column at
    // 3, stepping by 640.
    WriteStrided(gImageH, sizeof gImageH, pixels + ptrdiff_t(y) * stride, width, 1);
    WriteStrided(gImageV, sizeof gImageV, pixels + x, height, stride);
    return 1;
}

// Here n is both the number of values written and the distance between rows; the vertical text
// stays as it was.
KS_EXPORT int32_t calcImageRowRS232(const char*, const uint16_t* pixels, const int16_t* dims, int16_t n,
                                    int16_t row) {
    if (!pixels || !dims) return 0;
    const int height = dims[1];
    if (n < 1 || dims[0] < 1 || height < 1 || row < 0 || row >= height) return 0;
    WriteStrided(gImageH, sizeof gImageH, pixels + ptrdiff_t(row) * n, n, 1);
    return 1;
}

KS_EXPORT int32_t calcInclusionImageProfRS232(const char*, const uint16_t* pixels, const int16_t* rect,
                                              int16_t stride, const int16_t* point) {
    if (!pixels || !rect || !point) return 0;
    const int left = rect[0], top = rect[1], right = rect[2], bottom = rect[3], x = point[0], y = point[1];
    // The rectangle lies inside the image, so its right edge bounds the row
    // and its bottom edge the column that may be read.
    if (left < 0 || top < 0 || right <= left || bottom <= top || right > stride || x < 0 || x >= stride || y < 0 ||
        y >= bottom)
        return 0;
    // Zeros stand in for the pixels before the rectangle, so a value's place in the text equals
    // its image coordinate: left 2 and right 5 give two zeros, then pixels 2, 3 and 4.
    TextWriter h(gImageH, sizeof gImageH);
    bool room = true;
    for (int i = 0; i < left && room; ++i) room = h.Put(0);
    for (int i = left; i < right && room; ++i) room = h.Put(pixels[ptrdiff_t(y) * stride + i]);
    h.Finish();
    TextWriter v(gImageV, sizeof gImageV);
    room = true;
    for (int i = 0; i < top && room; ++i) room = v.Put(0);
    for (int i = top; i < bottom && room; ++i) room = v.Put(pixels[ptrdiff_t(i) * stride + x]);
    v.Finish();
    return 1;
}

// Each axis is written on its own; one that is null or empty keeps its earlier text.
KS_EXPORT int32_t calcProfRS232(const char*, const uint16_t* xValues, const uint16_t* yValues, const int16_t* counts,
                                int16_t) {
    if (!counts) return 0;
    const int nx = counts[0], ny = counts[1];
    bool wrote = false;
    if (xValues && nx > 0) {
        WriteStrided(gProfileH, sizeof gProfileH, xValues, nx, 1);
        wrote = true;
    }
    if (yValues && ny > 0) {
        WriteStrided(gProfileV, sizeof gProfileV, yValues, ny, 1);
        wrote = true;
    }
    return wrote ? 1 : 0;
}
