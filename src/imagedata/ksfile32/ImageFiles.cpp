/*
 * Stores image frames as raw binary or as comma-separated decimal text and loads them back, with
 * SaveImage and LoadImage choosing the format by the FileType in a header the caller supplies.
 * Binary frames go to the descriptor in one vectored write and come back row by row or in one
 * read; text passes through stdio and a small character reader. Loading crops or zero-pads a frame
 * whose size differs from the destination's. Calls share no state: each opens the path, works and
 * closes it, and the result is a status code. BinWrite and AsciiWrite append, so a header has to
 * be written before its rows.
 */
#include "ksfile32/ImageFiles.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "ksfile32/PositionalIo.h"

namespace ksfile32 {

// Samples and the binary header are written just as they lie in memory, with no byte swapping, so
// the host's byte order is the file's.
static_assert(std::endian::native == std::endian::little, "image files are little-endian");

namespace {

constexpr size_t kTextBlock = 7680;
constexpr int kAsciiHeaderLines = 9;

// A stdio file that is closed on every path; Close reports a failed close.
class File {
public:
    // A null or empty path gives the same empty File as a failed open, so callers need one test
    // for both.
    File(const char* path, const char* mode) : f_(path && *path ? std::fopen(path, mode) : nullptr) {}
    ~File() {
        if (f_) std::fclose(f_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    explicit operator bool() const { return f_ != nullptr; }
    FILE* get() const { return f_; }
    // The status of the operation after closing: a close failure counts
    // only when nothing else failed.
    int16_t Close(int16_t status) {
        // fclose flushes what stdio still buffers, so a write error may show only here. Clearing
        // f_ keeps the destructor from closing the stream a second time; Close itself needs an
        // open stream.
        const int rc = std::fclose(f_);
        f_ = nullptr;
        return (status == kFileOk && rc != 0) ? int16_t(kFileCloseFailed) : status;
    }

private:
    FILE* f_;
};

// Binary frames go straight from the caller's memory to the system in one
// write, with no stdio buffer between: a file created (emptied) or opened to
// append, with the permissions stdio gives a new file.
int16_t WriteBinaryFile(const char* path, bool append, iovec* pieces, int count) {
    if (path == nullptr || *path == '\0') return kFileNotOpened;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) return kFileNotOpened;
    const bool ok = WriteAllPieces(fd, pieces, count);
    // The descriptor is closed whether or not the write worked, and a failed write is reported
    // ahead of a failed close.
    const bool closed = ::close(fd) == 0;
    if (!ok) return kFileWriteFailed;
    return closed ? int16_t(kFileOk) : int16_t(kFileCloseFailed);
}

// Setting bit 0x20 folds upper case to lower, so ".IMG" and ".Img" match too. The path must not be
// null; callers ask only after the file has opened, which a null path cannot do.
bool EndsWithImg(const char* path) {
    const std::string_view p(path);
    if (p.size() < 4) return false;
    const std::string_view ext = p.substr(p.size() - 4);
    return ext[0] == '.' && (ext[1] | 0x20) == 'i' && (ext[2] | 0x20) == 'm' && (ext[3] | 0x20) == 'g';
}

// Reads a text file whose lines may end in CR LF: CR LF arrives as LF, a lone
// CR as itself.
class TextReader {
public:
    explicit TextReader(FILE* f) : f_(f) {}
    int Get() {
        int c = Raw();
        if (c == '\r') {
            // Telling CR LF from a lone CR takes one character of lookahead; whatever follows a
            // lone CR, even EOF, is handed back for the next call.
            const int n = Raw();
            if (n == '\n') return '\n';
            Unget(n);
        }
        return c;
    }
    // Get returns EOF for a read error as well as for the end of the file; this tells the two
    // apart.
    bool Failed() const { return std::ferror(f_) != 0; }
    // Skips the nine header lines of an ASCII image. False at the end of the file.
    bool SkipHeader() {
        for (int line = 0; line < kAsciiHeaderLines; ++line) {
            int c;
            while ((c = Get()) != '\n')
                if (c == EOF) return false;
        }
        return true;
    }

private:
    int Raw() {
        if (pending_ != kNone) {
            const int c = pending_;
            pending_ = kNone;
            return c;
        }
        if (pos_ == len_) {
            len_ = std::fread(buf_, 1, sizeof(buf_), f_);
            pos_ = 0;
            if (len_ == 0) return EOF;
        }
        // The cast keeps a 0xFF byte at 255, so it cannot be taken for the negative EOF.
        return static_cast<unsigned char>(buf_[pos_++]);
    }
    void Unget(int c) { pending_ = c; }

    // Neither a byte (0 to 255) nor EOF (-1), since pending_ may have to hold either.
    static constexpr int kNone = -2;
    FILE* f_;
    char buf_[kTextBlock];
    size_t pos_ = 0;
    size_t len_ = 0;
    int pending_ = kNone;
};

void AppendNumber(std::string& out, uint64_t v) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code needs no check.
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof(tmp), v);
    out.append(tmp, r.ptr);
}

void AppendFixed3(std::string& out, float v) {
    // The largest float has 39 digits before the point; with a sign, the point and three decimals
    // that is 44 characters, which fits.
    char tmp[64];
    const auto r = std::to_chars(tmp, tmp + sizeof(tmp), double(v), std::chars_format::fixed, 3);
    out.append(tmp, r.ptr);
}

bool WriteText(FILE* f, const std::string& s) {
    return std::fwrite(s.data(), 1, s.size(), f) == s.size() && std::ferror(f) == 0;
}

bool ReadBytes(FILE* f, void* p, size_t n) { return std::fread(p, 1, n, f) == n; }

}  // namespace

// ---- binary -------------------------------------------------------------

int16_t BinRead(const char* path, uint8_t* dest, int64_t destRowBytes, int64_t destRows, int64_t srcRowBytes,
                int64_t srcRows, int64_t headerOffset, int64_t frameIndex) {
    // Negative sizes are refused first because the casts to size_t further down would turn them
    // into huge counts.
    if (destRowBytes < 0 || destRows < 0 || srcRowBytes < 0 || srcRows < 0 || headerOffset < 0 || frameIndex < 0)
        return kFileReadFailed;
    if (dest == nullptr && destRowBytes * destRows > 0) return kFileReadFailed;
    File f(path, "rb");
    if (!f) return kFileNotOpened;
    // Frames lie back to back after the header. With a 256-byte header and 480 rows of 1280 bytes,
    // frame 2 starts at 256 + 2 * 614400 = 1229056.
    const int64_t skip = headerOffset + frameIndex * srcRowBytes * srcRows;
    const int64_t r = std::min(destRows, srcRows);
    // The sizes come from the file's header: a file that cannot hold the
    // rows is refused before a row buffer is sized by them.
    struct stat st {};
    // Only the rows that will be read have to be present, so a shorter destination can be filled
    // from a frame cut off further down. A start beyond the end of the file makes the difference
    // negative and is refused as well.
    if (fstat(fileno(f.get()), &st) != 0 || int64_t(st.st_size) - skip < r * srcRowBytes)
        return f.Close(kFileReadFailed);
    bool ok = true;
    if (destRowBytes == srcRowBytes) {
        // Straight into the image: a frame is copied once, from the system's
        // cache into the caller's buffer.
        ok = ReadAll(fileno(f.get()), dest, size_t(r * srcRowBytes), skip);
    } else if (fseeko(f.get(), off_t(skip), SEEK_SET) != 0) {
        ok = false;
    } else if (destRowBytes > srcRowBytes) {
        for (int64_t y = 0; y < r && ok; ++y) {
            uint8_t* row = dest + y * destRowBytes;
            ok = ReadBytes(f.get(), row, size_t(srcRowBytes));
            // The destination row is longer than the source's: the rest is zeroed, so 6 source
            // bytes in an 8-byte row leave 2 zero bytes.
            std::memset(row + srcRowBytes, 0, size_t(destRowBytes - srcRowBytes));
        }
    } else {
        // The row buffer holds a whole source row, whatever its length; it
        // is taken only when a row is read, the file having been found to
        // hold it.
        std::vector<uint8_t> rowBuf(r > 0 ? static_cast<size_t>(srcRowBytes) : 0);
        for (int64_t y = 0; y < r && ok; ++y) {
            // The whole source row is read although only its first destRowBytes are kept; that
            // moves the file position to the start of the next row.
            ok = ReadBytes(f.get(), rowBuf.data(), rowBuf.size());
            if (ok) std::memcpy(dest + y * destRowBytes, rowBuf.data(), size_t(destRowBytes));
        }
    }
    if (!ok) return f.Close(kFileReadFailed);
    // Destination rows below the last source row become zero rather than keeping old contents.
    if (destRows > r) std::memset(dest + r * destRowBytes, 0, size_t((destRows - r) * destRowBytes));
    return f.Close(kFileOk);
}

// Adds the rows at the end of the file, creating it if need be. Null data is accepted only when
// there is nothing to write.
int16_t BinWrite(const char* path, const void* data, int64_t rows, int64_t rowBytes) {
    if (rows < 0 || rowBytes < 0 || (data == nullptr && rows * rowBytes > 0)) return kFileWriteFailed;
    iovec piece{const_cast<void*>(data), size_t(rows * rowBytes)};
    return WriteBinaryFile(path, true, &piece, 1);
}

// ---- ASCII --------------------------------------------------------------

int16_t AsciiHeaderWrite(const char* path, const ImageFileHeader& h) {
    // Empties any existing file, so this comes before the rows are appended. The lines written
    // here must stay equal in number to kAsciiHeaderLines, which the reader skips by count.
    File f(path, "wb");
    if (!f) return kFileNotOpened;
    std::string t;
    t += "\"Rev\",\"";
    // Rev is a fixed-size array, so the length is bounded in case no terminating zero is present.
    t.append(h.Rev, strnlen(h.Rev, sizeof(h.Rev)));
    t += "\"\r\n";
    const auto line = [&t](const char* name, int64_t v) {
        t += '"';
        t += name;
        t += "\",";
        // AppendNumber takes unsigned values, so the sign is written apart: -5 becomes '-' and
        // then 5.
        if (v < 0) {
            t += '-';
            v = -v;
        }
        AppendNumber(t, uint64_t(v));
        t += "\r\n";
    };
    const auto fixed = [&t](const char* name, float v) {
        t += '"';
        t += name;
        t += "\",";
        AppendFixed3(t, v);
        t += "\r\n";
    };
    line("Width", h.Width);
    line("Height", h.Height);
    line("ImageSize", h.ImageSize);
    fixed("PixelWidth", h.PixelWidth);
    fixed("PixelHeight", h.PixelHeight);
    line("BitCount", h.BitCount);
    line("Resolution", h.Resolution);
    line("VideoFormat", h.VideoFormat);
    return f.Close(WriteText(f.get(), t) ? kFileOk : kFileWriteFailed);
}

// Appends one frame: commas between values, CR LF between rows and a form feed after the last
// value. A 2 by 2 frame reads "1,2", CR LF, "3,4", form feed; AsciiRead takes that form feed as
// the end of the frame.
int16_t AsciiWrite(const char* path, const uint16_t* samples, int32_t rows, int32_t valuesPerRow) {
    if (rows < 1 || valuesPerRow < 1 || samples == nullptr) return kFileReadFailed;
    File f(path, "ab");
    if (!f) return kFileNotOpened;
    std::string t;
    t.reserve(kTextBlock + 16);
    bool ok = true;
    for (int32_t y = 0; y < rows && ok; ++y) {
        const uint16_t* row = samples + size_t(y) * size_t(valuesPerRow);
        for (int32_t x = 0; x < valuesPerRow; ++x) {
            AppendNumber(t, row[x]);
            if (x + 1 < valuesPerRow)
                t += ',';
            else if (y + 1 < rows)
                t += "\r\n";
            else
                t += '\f';
            // An entry adds at most 7 characters (five digits and CR LF), so flushing above 7670
            // keeps the text within the space reserved and the string never grows.
            if (t.size() > kTextBlock - 10) {
                ok = WriteText(f.get(), t);
                t.clear();
                if (!ok) break;
            }
        }
    }
    if (ok && !t.empty()) ok = WriteText(f.get(), t);
    return f.Close(ok ? kFileOk : kFileWriteFailed);
}

int16_t AsciiRead(const char* path, uint16_t* dest, int32_t dw, int32_t dh, int32_t sw, int32_t sh) {
    if (sw < 1 || dw < 0 || dh < 0 || (dest == nullptr && int64_t(dw) * dh > 0)) return kFileReadFailed;
    File f(path, "rb");
    if (!f) return kFileNotOpened;
    TextReader in(f.get());
    // The result can be ignored: if the file ends inside the header, the next Get returns EOF and
    // the read fails there.
    if (EndsWithImg(path)) in.SkipHeader();

    const int64_t total = int64_t(dw) * dh;
    // Zeroed up front, so the columns and rows the file does not supply are simply skipped later.
    std::fill(dest, dest + total, uint16_t(0));
    const int32_t rowsWanted = std::min(dh, sh);
    if (rowsWanted <= 0) return f.Close(kFileOk);

    const int32_t c = std::min(dw, sw);
    int64_t pos = 0;
    int32_t k = 0;
    int32_t rowsFilled = 0;
    uint32_t number = 0;  // wraps like a 16-bit sample: only the low 16 bits are kept
    bool digits = false;
    uint16_t previous = 0;
    for (;;) {
        const int ch = in.Get();
        // Running out of file before the wanted rows or a form feed is a failure, even if a last
        // number was under way; dest then holds what was read so far.
        if (ch == EOF) return f.Close(kFileReadFailed);
        if (ch >= '0' && ch <= '9') {
            number = number * 10 + uint32_t(ch - '0');
            digits = true;
            continue;
        }
        // Any character that is not a digit ends a value, and one with no digits before it repeats
        // the previous value: "5,,7" gives 5, 5, 7. Line ends are plain separators here; rows are
        // counted by values.
        const uint16_t v = digits ? uint16_t(number) : previous;
        previous = v;
        number = 0;
        digits = false;

        // k is the column within the source row. With sw 3 and dw 5, values 1 to 3 fill positions
        // 0 to 2; the fourth makes k 4, moves pos from 3 to 5, the start of the next row, and
        // restarts k at 1. With sw 5 and dw 3, the fourth and fifth values are dropped and the
        // fifth resets k to 0.
        ++k;
        if (k <= c) {
            if (pos < total) dest[pos++] = v;
            if (dw >= sw && k == sw) ++rowsFilled;
        } else if (dw >= sw) {
            pos += dw - sw;
            if (pos < total) dest[pos++] = v;
            k = 1;
            if (k == sw) ++rowsFilled;
        } else if (k >= sw) {
            k = 0;
            ++rowsFilled;
        }
        // The value before a form feed has been stored by now. A frame that ends early still
        // succeeds, its remaining rows staying zero.
        if (rowsFilled >= rowsWanted || ch == '\f') break;
    }
    return f.Close(kFileOk);
}

int16_t AsciiSize(const char* path, int16_t* width, int16_t* height) {
    int16_t w = 0;
    int16_t h = 0;
    // Every exit passes through here, so a failure reports 0 by 0, and either output pointer may
    // be null.
    const auto done = [&](int16_t status) {
        if (status != kFileOk) w = h = 0;
        if (width) *width = w;
        if (height) *height = h;
        return status;
    };
    File f(path, "rb");
    if (!f) return done(kFileNotOpened);
    TextReader in(f.get());
    if (EndsWithImg(path)) in.SkipHeader();
    int ch = in.Get();
    if (ch == EOF) return done(f.Close(kFileReadFailed));
    int64_t commas = 0;
    int64_t lineEnds = 0;
    bool firstLine = true;
    for (; ch != EOF; ch = in.Get()) {
        // Width is the commas of the first line plus one; height counts line feeds and form feeds.
        // "1,2", CR LF, "3,4", form feed gives 2 by 2. The count runs to the end of the file, so
        // appended frames add their rows to the height.
        if (ch == '\n' || ch == '\f') {
            ++lineEnds;
            firstLine = false;
        } else if (ch == ',' && firstLine) {
            ++commas;
        }
    }
    // The loop also stops on a read error; without this test a partial row count would pass as the
    // height.
    if (in.Failed()) return done(f.Close(kFileReadFailed));
    w = int16_t(std::min<int64_t>(commas + 1, INT16_MAX));
    h = int16_t(std::min<int64_t>(lineEnds, INT16_MAX));
    return done(f.Close(kFileOk));
}

// ---- profile ------------------------------------------------------------

int16_t ProfileWrite(const char* path, const uint16_t* samples, int32_t w, int32_t h, int32_t rowLength, int32_t x,
                     int32_t y) {
    // The centre comes from the view; one outside the image would read
    // outside the pixel buffer.
    if (samples == nullptr || w < 1 || h < 1 || rowLength < w || x < 0 || x >= w || y < 0 || y >= h)
        return kFileReadFailed;
    std::string t;
    // Five digits and a comma make 6 characters per value; the spare 4 cover the longer line ends.
    t.reserve(size_t(w + h) * 6 + 4);
    for (int32_t i = 0; i < w; ++i) {
        AppendNumber(t, samples[size_t(y) * size_t(rowLength) + size_t(i)]);
        t += (i + 1 < w) ? "," : "\r\n";
    }
    for (int32_t j = 0; j < h; ++j) {
        // The first line is row y from left to right, the second column x from top to bottom.
        // rowLength counts samples: with 640, x 2 and j 3 the index is 2 + 3 * 640 = 1922.
        AppendNumber(t, samples[size_t(x) + size_t(j) * size_t(rowLength)]);
        t += (j + 1 < h) ? "," : "\r\n";
    }
    File f(path, "wb");
    if (!f) return kFileNotOpened;
    return f.Close(WriteText(f.get(), t) ? kFileOk : kFileWriteFailed);
}

// ---- type detection and the load/save dispatch ---------------------------

int16_t GetImageType(const char* path, int16_t* type) {
    if (type) *type = 0;
    File f(path, "rb");
    if (!f) return kFileNotOpened;
    char buf[100];
    const size_t n = std::fread(buf, 1, sizeof(buf), f.get());
    if (std::ferror(f.get())) return f.Close(kFileReadFailed);
    // Only an .img name can be text, and then up to 100 leading bytes must all be characters from
    // the list; one zero byte makes the file binary. An empty .img file counts as text.
    bool text = EndsWithImg(path);
    for (size_t i = 0; i < n && text; ++i) {
        const unsigned char c = static_cast<unsigned char>(buf[i]);
        text = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\r' ||
               c == '\n' || c == '"' || c == ',' || c == '.';
    }
    if (type) *type = text ? kImageFileAscii : kImageFileBinary;
    return f.Close(kFileOk);
}

namespace {

// Header fields come from files; a header that cannot describe a frame is
// refused before anything divides by or sizes with it.
bool HeaderUsable(const ImageFileHeader& h) {
    if (h.FileType != kImageFileBinary && h.FileType != kImageFileAscii) return false;
    if (h.Width < 1 || h.Height < 1) return false;
    // The text reader needs only the width and height, so the remaining checks are for binary
    // frames.
    if (h.FileType == kImageFileAscii) return true;
    if (h.BitCount < 1 || h.BitCount > 16) return false;
    // ImageSize counts samples, not bytes. This keeps the row length, ImageSize / Height, at least
    // as long as Width; the product is taken in 64 bits so it cannot overflow.
    if (int64_t(h.ImageSize) < int64_t(h.Width) * h.Height) return false;
    if (h.Rev[0] != 0 && h.HeaderLength < 0) return false;
    return true;
}

}  // namespace

int16_t SaveImage(const char* path, const ImageFileHeader* header, const uint16_t* samples, bool append) {
    if (header == nullptr || samples == nullptr) return kFileReadFailed;
    const ImageFileHeader& h = *header;
    if ((h.FileType != kImageFileBinary && h.FileType != kImageFileAscii) || h.Height < 1 || h.ImageSize < 0)
        return kFileReadFailed;
    // Samples per stored row, which may exceed Width: 307200 / 480 = 640. The check on Height
    // above keeps the division valid.
    const int32_t perRow = h.ImageSize / h.Height;
    // Text always starts a new file, since writing the header empties it; append matters only for
    // binary.
    if (h.FileType == kImageFileAscii) {
        // A header that could not be written would leave rows without it.
        const int16_t rc = AsciiHeaderWrite(path, h);
        if (rc != kFileOk) return rc;
        return AsciiWrite(path, samples, h.Height, perRow);
    }
    // An appended frame carries no header of its own, which keeps the even frame spacing BinRead
    // counts on.
    if (append) return BinWrite(path, samples, h.Height, int64_t(perRow) * 2);
    // A new file: the header and the frame in one write.
    iovec pieces[2] = {{const_cast<ImageFileHeader*>(&h), sizeof(h)},
                       {const_cast<uint16_t*>(samples), size_t(int64_t(h.Height) * perRow * 2)}};
    return WriteBinaryFile(path, false, pieces, 2);
}

int16_t LoadImage(const char* path, const ImageFileHeader* header, uint16_t* dest, int32_t destWidth,
                  int32_t destHeight, int32_t frameIndex) {
    if (header == nullptr || !HeaderUsable(*header) || frameIndex < 0 || destWidth < 0 || destHeight < 0)
        return kFileReadFailed;
    const ImageFileHeader& h = *header;
    // frameIndex has no part in text, which is read from the first frame.
    if (h.FileType == kImageFileAscii) return AsciiRead(path, dest, destWidth, destHeight, h.Width, h.Height);

    // An empty Rev marks a file without a header, whose frames start at byte 0.
    const int64_t offset = h.Rev[0] != 0 ? h.HeaderLength : 0;
    const int64_t perRow = h.ImageSize / h.Height;
    if (h.BitCount > 8) {
        // 9 to 16 bits are 16-bit samples on disk.
        return BinRead(path, reinterpret_cast<uint8_t*>(dest), int64_t(destWidth) * 2, destHeight, perRow * 2,
                       h.Height, offset, frameIndex);
    }
    // Bytes, widened to 16 bits; the temporary image has the destination's
    // size, which is what the reader fills.
    const size_t n = size_t(destWidth) * size_t(destHeight);
    // At least one byte is requested even for an empty destination, and a failed allocation comes
    // back as null to be reported as a status.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[n ? n : 1]);
    if (!bytes) return kFileNoHandle;
    const int16_t rc = BinRead(path, bytes.get(), destWidth, destHeight, perRow, h.Height, offset, frameIndex);
    // Multiplying by 257 repeats the byte in both halves, so the full range is kept: 0 stays 0,
    // 128 becomes 32896 and 255 becomes 65535. On failure dest is left untouched.
    if (rc == kFileOk)
        for (size_t i = 0; i < n; ++i) dest[i] = uint16_t(bytes[i] * 257);
    return rc;
}

}  // namespace ksfile32
