#include "pngbridge/PngBridge.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <new>
#include <png.h>
#include <vector>
#include <zlib.h>

#include "pngbridge.h"

namespace pngbridge {

namespace {

constexpr char kSoftwareKey[] = "Software";
constexpr char kSoftwareText[] = "Created by Ordwyn Graphics Processor";
constexpr png_uint_32 kPixelsPerMetre = 2835;  // 72 dpi: trunc(72 x 39.37008 + 0.5)
constexpr png_uint_32 kMaxSide = 32767;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr OpenFile(const char* path, const char* mode) {
    return FilePtr(path && *path ? std::fopen(path, mode) : nullptr);
}

uint16_t Swap(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

void SilentWarning(png_structp, png_const_charp) {}

// A keyword the PNG standard allows: 1 to 79 printable Latin-1 characters,
// no leading, trailing or double spaces. libpng would otherwise change it
// silently or drop the chunk.
bool KeywordValid(const char* k) {
    const size_t n = std::strlen(k);
    if (n < 1 || n > 79 || k[0] == ' ' || k[n - 1] == ' ') return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(k[i]);
        if (c < 32 || (c > 126 && c < 161)) return false;
        if (c == ' ' && k[i + 1] == ' ') return false;
    }
    return true;
}
void ErrorJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

uint16_t ScaleIn(uint16_t raw, int32_t bits, bool swap) {
    const uint32_t shift = uint32_t(16 - bits) & 31u;
    const uint32_t v = swap ? Swap(raw) : raw;
    return uint16_t(v << shift);
}

uint16_t ScaleOut(uint16_t png, int32_t bits, bool swap) {
    const uint32_t shift = uint32_t(16 - bits) & 31u;
    const uint16_t v = uint16_t(uint32_t(png) >> shift);
    return swap ? Swap(v) : v;
}

namespace {

// The image data as the IDAT chunk carries it: every row preceded by the
// filter type 4 and Paeth-filtered against the row before (zeros before
// the first), samples high byte first. Rows first .. end-1 into out.
void PaethRows(const uint16_t* samples, size_t width, size_t first, size_t end, uint8_t* out, uint8_t* scratch) {
    const size_t rowBytes = width * 2;
    uint8_t* previous = scratch;
    uint8_t* current = scratch + rowBytes;
    auto bytesOf = [&](size_t y, uint8_t* to) {
        const uint16_t* row = samples + y * width;
        for (size_t x = 0; x < width; ++x) {
            to[2 * x] = uint8_t(row[x] >> 8);
            to[2 * x + 1] = uint8_t(row[x]);
        }
    };
    if (first == 0)
        std::memset(previous, 0, rowBytes);
    else
        bytesOf(first - 1, previous);
    for (size_t y = first; y < end; ++y) {
        bytesOf(y, current);
        uint8_t* o = out + (y - first) * (rowBytes + 1);
        *o++ = 4;
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= 2 ? current[i - 2] : 0;
            const int b = previous[i];
            const int c = i >= 2 ? previous[i - 2] : 0;
            const int p = a + b - c;
            const int pa = p > a ? p - a : a - p;
            const int pb = p > b ? p - b : b - p;
            const int pc = p > c ? p - c : c - p;
            const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            o[i] = uint8_t(current[i] - predictor);
        }
        std::swap(previous, current);
    }
}

constexpr size_t kWindowBytes = 32768;

// One part of the zlib stream: the rows [FirstRow, EndRow) filtered and
// deflated raw at level 9, primed with the 32 KB of filtered rows before
// them and ended byte-aligned (the last part closes the stream).
struct DeflatePart {
    size_t FirstRow = 0;
    size_t EndRow = 0;
    bool Last = false;
    std::vector<uint8_t> Out;
    uLong Adler = 1;
    size_t Bytes = 0;
    bool Ok = false;

    void Run(const uint16_t* samples, size_t width) {
        const size_t rowBytes = width * 2 + 1;
        // The rows before the part that the window reaches.
        const size_t primeRow = FirstRow - std::min(FirstRow, (kWindowBytes + rowBytes - 1) / rowBytes);
        const size_t primeBytes = (FirstRow - primeRow) * rowBytes;
        Bytes = (EndRow - FirstRow) * rowBytes;
        // Every byte is written by the filter: nothing to clear first.
        std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[primeBytes + Bytes + 1]);
        std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[2 * width * 2 + 2]);
        if (!filtered || !scratch) return;
        PaethRows(samples, width, primeRow, EndRow, filtered.get(), scratch.get());
        const uint8_t* data = filtered.get() + primeBytes;

        z_stream z{};
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
        const size_t window = std::min(primeBytes, kWindowBytes);
        bool ok = window == 0 || deflateSetDictionary(&z, data - window, uInt(window)) == Z_OK;
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = uInt(Bytes);
        // The output grows as it comes: the rows of a beam compress to a
        // small part of their size.
        uint8_t chunk[65536];
        int rc = Z_OK;
        while (ok) {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            rc = deflate(&z, Last ? Z_FINISH : Z_SYNC_FLUSH);
            if (rc == Z_STREAM_ERROR) break;
            Out.insert(Out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
            if (z.avail_out != 0 || rc == Z_STREAM_END) break;
        }
        ok = ok && (Last ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0;
        deflateEnd(&z);
        Adler = adler32(1, data, uInt(Bytes));
        Ok = ok;
    }
};

// The zlib stream (level 9) of the image's filtered rows, made in parts on
// up to four threads and joined into one stream; empty on failure. The
// parts are small and taken in turn, since the rows of a beam cost the
// compressor far more than the dark rows around it.
std::vector<uint8_t> CompressRows(const uint16_t* samples, size_t width, size_t height) {
    const size_t rowBytes = width * 2 + 1;
    // A part smaller than this gains less from a thread than it costs.
    constexpr size_t kMinPartBytes = size_t(128) << 10;
    constexpr size_t kMaxParts = 16;
    const size_t parts = std::clamp<size_t>(std::min(height, height * rowBytes / kMinPartBytes), 1, kMaxParts);
    std::vector<DeflatePart> part(parts);
    for (size_t k = 0; k < parts; ++k) {
        part[k].FirstRow = height * k / parts;
        part[k].EndRow = height * (k + 1) / parts;
        part[k].Last = k + 1 == parts;
    }
    std::atomic<size_t> next{0};
    auto work = [&part, &next, samples, width] {
        for (size_t k = next++; k < part.size(); k = next++) part[k].Run(samples, width);
    };
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < std::min<size_t>({cores, 4, parts}); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : helpers) t.join();

    // CMF 0x78 (deflate, 32 KB window), FLG 0xDA (level 9, check bits).
    std::vector<uint8_t> stream = {0x78, 0xDA};
    uLong adler = 1;
    for (const DeflatePart& p : part) {
        if (!p.Ok) return {};
        stream.insert(stream.end(), p.Out.begin(), p.Out.end());
        adler = adler32_combine(adler, p.Adler, z_off_t(p.Bytes));
    }
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(uint8_t(adler >> shift));
    return stream;
}

// Writes the chunk sequence of the system's PNG files. Kept apart from the
// caller's objects because setjmp forbids non-trivial locals across it.
int32_t WriteChunks(FILE* out, png_uint_32 width, png_uint_32 height, const char* keyword, const char* text,
                    const uint8_t* idat, size_t idatBytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, SilentWarning);
    if (png == nullptr) return kPngNoMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return kPngNoMemory;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return kPngOutputFailed;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, kPixelsPerMetre, kPixelsPerMetre, PNG_RESOLUTION_METER);

    png_text texts[2] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>(kSoftwareKey);
    texts[0].text = const_cast<char*>(kSoftwareText);
    int count = 1;
    if (keyword && *keyword && text && *text) {
        texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[1].key = const_cast<char*>(keyword);
        texts[1].text = const_cast<char*>(text);
        count = 2;
    }
    png_set_text(png, info, texts, count);
    png_write_info(png, info);
    // The whole stream in one IDAT chunk, then the end.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), idat, idatBytes);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return kPngOk;
}

// Paeth on every row, level 9, one IDAT chunk.
int32_t WritePng(FILE* out, const uint16_t* samples, png_uint_32 width, png_uint_32 height, const char* keyword,
                 const char* text) {
    const std::vector<uint8_t> idat = CompressRows(samples, width, height);
    if (idat.empty()) return kPngNoMemory;
    return WriteChunks(out, width, height, keyword, text, idat.data(), idat.size());
}

struct Decoded {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

// The read state, destroyed on every path.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Each libpng phase sits in its own function with only trivial locals, as
// setjmp requires.
int32_t ReadHeader(Reader& r, FILE* in, Decoded& d) {
    if (setjmp(png_jmpbuf(r.png))) return kPngBadData;
    png_init_io(r.png, in);
    // The size comes from the file: no side beyond the system's 16-bit
    // image sizes.
    png_set_user_limits(r.png, kMaxSide, kMaxSide);
    // Only the image is wanted: every ancillary chunk is passed over
    // without being held in memory, whatever its length field claims, and
    // what libpng would still hold stays within the chunk limits.
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(r.png, kMaxChunkBytes);
    png_set_chunk_cache_max(r.png, kMaxCachedChunks);
    png_read_info(r.png, r.info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &d.width, &d.height, &depth, &colour, &interlace, nullptr, nullptr);
    if (depth != 16 || colour != PNG_COLOR_TYPE_GRAY) return kPngBadData;
    if constexpr (std::endian::native == std::endian::little) png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return kPngOk;
}

int32_t ReadRows(Reader& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return kPngBadData;
    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    return kPngOk;
}

// The samples are left unfilled until decoded, so that a file that claims
// a large image but ends early costs no more than the rows it holds.
int32_t ReadPng(FILE* in, std::unique_ptr<uint16_t[]>& samples, Decoded& d) {
    Reader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, SilentWarning);
    if (r.png == nullptr) return kPngNoMemory;
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr) return kPngNoMemory;
    const int32_t rc = ReadHeader(r, in, d);
    if (rc != kPngOk) return rc;
    samples.reset(new (std::nothrow) uint16_t[size_t(d.width) * size_t(d.height)]);
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[d.height]);
    if (!samples || !rows) return kPngNoMemory;
    for (png_uint_32 y = 0; y < d.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(samples.get() + size_t(y) * d.width);
    return ReadRows(r, rows.get());
}

}  // namespace

int32_t RawToPng(int32_t width, int32_t height, int32_t bits, bool swap, const char* rawPath, const char* pngPath,
                 const char* keyword, const char* text) {
    FilePtr raw = OpenFile(rawPath, "rb");
    if (!raw) return kPngInputFailed;
    if (width <= 0 || height <= 0) return kPngBadData;
    const size_t count = size_t(width) * size_t(height);
    std::unique_ptr<uint16_t[]> samples(new (std::nothrow) uint16_t[count]);
    if (!samples) return kPngNoMemory;
    if (std::fread(samples.get(), 2, count, raw.get()) != count) return kPngBadData;
    for (size_t i = 0; i < count; ++i) samples[i] = ScaleIn(samples[i], bits, swap);

    const bool withText = keyword && *keyword && text && *text;
    if (withText && !KeywordValid(keyword)) return kPngOutputFailed;

    FilePtr out = OpenFile(pngPath, "w+b");
    if (!out) return kPngOutputFailed;
    const int32_t rc = WritePng(out.get(), samples.get(), png_uint_32(width), png_uint_32(height), keyword, text);
    if (rc != kPngOk) return rc;
    FILE* f = out.release();
    return std::fclose(f) == 0 ? kPngOk : kPngOutputFailed;
}

int32_t PngToRaw(int32_t bits, bool swap, const char* pngPath, const char* rawPath) {
    FilePtr in = OpenFile(pngPath, "rb");
    if (!in) return kPngInputFailed;
    std::unique_ptr<uint16_t[]> samples;
    Decoded d;
    const int32_t rc = ReadPng(in.get(), samples, d);
    if (rc != kPngOk) return rc;
    in.reset();

    FilePtr out = OpenFile(rawPath, "wb");
    if (!out) return kPngOutputFailed;
    const size_t count = size_t(d.width) * size_t(d.height);
    for (size_t i = 0; i < count; ++i) samples[i] = ScaleOut(samples[i], bits, swap);
    if (std::fwrite(samples.get(), 2, count, out.get()) != count) return kPngOutputFailed;
    FILE* f = out.release();
    return std::fclose(f) == 0 ? kPngOk : kPngOutputFailed;
}

}  // namespace pngbridge
