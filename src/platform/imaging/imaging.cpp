/*
 * Recognises pictures by their leading bytes, decodes them into 8-bit palette or 24-bit pixels,
 * and writes such pictures out. GraphicsMagick does most of the coding, while PSD and PostScript
 * go to their own modules. ReadFile loads the bytes for ReadBytes, which has Ping settle format
 * and size before it decodes, and then lets Classify or GreyFromPalette choose the final form.
 * Initialise must come before other library calls, and decoding and encoding run under gLock,
 * because the library's monitor and limits and the deadline are shared by the whole process.
 */
#include "imaging.h"

#include <magick/api.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "postscript.h"
#include "psd.h"

namespace imaging {
namespace {

// Bytes per decoded pixel in the library's cache: four 16-bit samples and
// a 16-bit palette index.
constexpr int64_t kCacheBytesPerPixel = 10;
// 64 MiB, granted on top of the pixel cache's share in the memory and map limits.
constexpr int64_t kDecoderSlack = int64_t(64) << 20;

std::mutex gLock;  // the library's monitor and limits are global
// In steady-clock ticks; 0 means no limit, as during a write, which makes no Deadline.
std::atomic<int64_t> gDeadline{0};
// Stays set after the decoder returns, so that a decoder which ignored the monitor's answer is
// still found out.
std::atomic<bool> gTimedOut{false};

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Called by the decoders as they go: past the time limit, the decode stops
// where the decoder heeds it, and the picture is refused in any case. The
// exception is left alone: set from here, several of the library's error
// roads (a PICT's tiles, the pixel cache's threads) abort the process.
MagickPassFail Monitor(const char*, const magick_int64_t, const magick_uint64_t, ExceptionInfo*) {
    const int64_t deadline = gDeadline.load();
    if (deadline != 0 && Now() > deadline) {
        gTimedOut = true;
        return MagickFail;
    }
    return MagickPass;
}

// The library starts no program (its delegates, Ghostscript among them) and
// fetches nothing from the network; files it opens are its own scratch
// files. A refusal leaves the exception alone: the library reports the
// failed delegate itself, and its program runner aborts the process when
// the exception it hands in comes back set.
MagickPassFail ConfirmAccess(const ConfirmAccessMode mode, const char*, ExceptionInfo*) {
    if (mode == FileReadConfirmAccessMode || mode == FileWriteConfirmAccessMode) return MagickPass;
    return MagickFail;
}

// Only the coders the program reads and writes stay registered: a reader
// that guesses again from embedded content (a WPG's PostScript, a PICT's
// JPEG) finds no other coder to run.
void KeepOnlyOurCoders() {
    // Holds the names Coder returns and those WriteFile picks in their place (BMP3, PNG8, PNG24).
    // A new format must be added here as well as in Coder, or its coder is unregistered at
    // start-up.
    static const char* const kept[] = {"BMP", "BMP3", "JPEG", "PICT", "PCX", "PNG", "PNG8", "PNG24", "SUN", "TGA", "TIFF", "WPG"};
    ExceptionInfo e;
    GetExceptionInfo(&e);
    MagickInfo** all = GetMagickInfoArray(&e);
    // The array is a separate list, freed below, so removing entries from the registry does not
    // disturb the walk.
    for (MagickInfo** i = all; i && *i; ++i)
        if (std::none_of(std::begin(kept), std::end(kept), [&](const char* k) { return std::strcmp(k, (*i)->name) == 0; }))
            UnregisterMagickInfo((*i)->name);
    MagickFree(all);
    DestroyExceptionInfo(&e);
}

void Initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Comes first: it builds the coder registry and the default limits that the calls below
        // then change.
        InitializeMagick(nullptr);
        // Empty handlers keep the library from printing; errors reach the callers through their
        // ExceptionInfo.
        SetWarningHandler([](const ExceptionType, const char*, const char*) {});
        SetErrorHandler([](const ExceptionType, const char*, const char*) {});
        SetMonitorHandler(Monitor);
        MagickSetConfirmAccessHandler(ConfirmAccess);
        KeepOnlyOurCoders();
        SetMagickResourceLimit(WidthResource, kMaxSide);
        SetMagickResourceLimit(HeightResource, kMaxSide);
        SetMagickResourceLimit(PixelsResource, int64_t(kMaxPixels));
        // Room for one picture of the largest area, plus the slack. At 10 bytes a pixel, a million
        // pixels take 10,000,000 bytes of cache.
        SetMagickResourceLimit(MemoryResource, int64_t(kMaxPixels) * kCacheBytesPerPixel + kDecoderSlack);
        SetMagickResourceLimit(MapResource, int64_t(kMaxPixels) * kCacheBytesPerPixel + kDecoderSlack);
        // The pixel cache never spills to disk.
        SetMagickResourceLimit(DiskResource, 0);
        SetMagickResourceLimit(ReadResource, int64_t(kMaxFileBytes));
    });
}

// A file of several pictures (WPG, TIFF, PICT may hold more) is read as a
// list: the first is taken, and the whole list goes.
struct ImageDeleter {
    void operator()(Image* i) const { DestroyImageList(i); }
};
struct InfoDeleter {
    void operator()(ImageInfo* i) const { DestroyImageInfo(i); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;
using InfoPtr = std::unique_ptr<ImageInfo, InfoDeleter>;

// An exception holder that is always destroyed.
struct Exception {
    ExceptionInfo Info;
    Exception() { GetExceptionInfo(&Info); }
    ~Exception() { DestroyExceptionInfo(&Info); }
    // The library may leave either string null. Reason "A" with description "B" gives "A (B)".
    std::string Text() const {
        std::string t = Info.reason ? Info.reason : "the picture could not be read";
        if (Info.description) t += std::string(" (") + Info.description + ")";
        return t;
    }
    // Some decoders report a limit they met as their own error.
    Outcome Kind() const {
        // The remainder drops the grade (warning, error or fatal error) and leaves the kind, so a
        // limit is recognised at each grade.
        const bool limit = Info.severity % 100 == ResourceLimitBase ||
                           (Info.reason && std::strstr(Info.reason, "resource limit") != nullptr);
        return limit ? Outcome::TooLarge : Outcome::Unreadable;
    }
};

// The time limit runs while one of these lives.
struct Deadline {
    // Made only while gLock is held, since both globals serve one decode at a time. The callers
    // declare it after the lock, so it ends before the lock is released.
    Deadline() {
        gTimedOut = false;
        gDeadline = Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(kTimeLimit).count();
    }
    // Clears the limit but leaves gTimedOut alone; the next Deadline resets that.
    ~Deadline() { gDeadline = 0; }
    bool Passed() const { return gTimedOut; }
};

const Result kTimedOut{Outcome::Unreadable, "the picture took longer than the time limit"};

// Null for EPS and PSD, which have no coder here. Callers must turn those two away first, as the
// result is used as a string.
const char* Coder(Format f) {
    switch (f) {
        case Format::Bmp: return "BMP";
        case Format::Jpeg: return "JPEG";
        case Format::Pict: return "PICT";
        case Format::Pcx: return "PCX";
        case Format::Png: return "PNG";
        case Format::Sun: return "SUN";
        case Format::Tga: return "TGA";
        case Format::Tiff: return "TIFF";
        case Format::Wpg: return "WPG";
        case Format::Eps:
        case Format::Psd: break;
    }
    return nullptr;
}

// The coder named in the file name as well: the library takes a bare name's
// format from the content.
InfoPtr InfoFor(Format f) {
    // For Format::Jpeg, magick becomes "JPEG" and filename "JPEG:".
    InfoPtr info(CloneImageInfo(nullptr));
    std::snprintf(info->magick, sizeof info->magick, "%s", Coder(f));
    std::snprintf(info->filename, sizeof info->filename, "%s:", Coder(f));
    return info;
}

// Sides and area are bounded separately: a long thin picture meets the first limit, while a large
// square one may meet only the second. The product is taken in 64 bits so that it cannot wrap.
Result SizeCheck(const Header& h) {
    if (h.Width < 1 || h.Height < 1) return {Outcome::Unreadable, "the picture has no size"};
    if (h.Width > kMaxSide || h.Height > kMaxSide || uint64_t(h.Width) * uint64_t(h.Height) > kMaxPixels)
        return {Outcome::TooLarge, "the picture is larger than the program takes"};
    return {};
}

// Palette entry i is grey i, so a pixel's index is its grey value. The pixels start at 0, which is
// black.
Picture GreyPicture(int32_t w, int32_t h) {
    Picture p;
    p.Width = w;
    p.Height = h;
    p.Bits = 8;
    p.Palette.resize(256);
    for (int i = 0; i < 256; ++i) p.Palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    p.Pixels.resize(size_t(w) * size_t(h));
    return p;
}

// Compares 8-bit samples exactly. An empty palette counts as grey too, and GreyFromPalette then
// makes each pixel 0.
bool AllGrey(const std::vector<Rgb>& palette) {
    return std::all_of(palette.begin(), palette.end(), [](const Rgb& c) { return c.R == c.G && c.G == c.B; });
}

// A palette picture of a grey palette is a grey picture: its values are its
// greys, not its indexes.
void GreyFromPalette(Picture& p) {
    if (p.Bits != 8 || !AllGrey(p.Palette)) return;
    const std::vector<Rgb> palette = p.Palette;
    // With a palette of white then black, index 0 becomes 255 and index 1 becomes 0; an index
    // beyond the palette becomes 0. The full grey ramp set below then fits these values.
    for (uint8_t& v : p.Pixels) v = v < palette.size() ? palette[v].R : 0;
    p.Palette.resize(256);
    for (int i = 0; i < 256; ++i) p.Palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
}

// Keeps one bit for each 24-bit colour, 2 MiB in all, which is why the set lives on the heap.
// Counting ends at the first colour over the limit; exactly limit colours still answer false.
bool MoreColoursThan(const std::vector<uint8_t>& rgb, uint32_t limit) {
    auto seen = std::make_unique<std::bitset<1 << 24>>();
    uint32_t count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        // Packs the samples into a bit number: pure red (255, 0, 0) is 0xFF0000.
        const uint32_t c = uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
        if (!seen->test(c)) {
            seen->set(c);
            if (++count > limit) return true;
        }
    }
    return false;
}

// Copies the library's palette and indexes as they are, without going through colours, so that the
// order of the palette survives unless it turns out to be all grey.
Result FromPseudoClass(Image* image, Picture& out) {
    Exception e;
    const int32_t w = int32_t(image->columns), h = int32_t(image->rows);
    out = Picture{};
    out.Width = w;
    out.Height = h;
    out.Bits = 8;
    // Stops at 256 entries, because an index must fit in one byte of Pixels.
    for (unsigned long i = 0; i < image->colors && i < 256; ++i)
        out.Palette.push_back({ScaleQuantumToChar(image->colormap[i].red), ScaleQuantumToChar(image->colormap[i].green),
                               ScaleQuantumToChar(image->colormap[i].blue)});
    out.Pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        if (!AcquireImagePixels(image, 0, y, image->columns, 1, &e.Info)) return {Outcome::Unreadable, e.Text()};
        // The indexes belong to the row acquired last, so this must follow AcquireImagePixels for
        // each row.
        const IndexPacket* index = AccessImmutableIndexes(image);
        if (!index) return {Outcome::Unreadable, "the picture's palette indexes are missing"};
        uint8_t* row = out.Pixels.data() + size_t(y) * size_t(w);
        // The range is tested before the index is narrowed: 300 would otherwise turn into 44 and
        // pick a wrong colour. Out-of-range indexes become 0.
        for (int32_t x = 0; x < w; ++x) row[x] = index[x] < out.Palette.size() ? uint8_t(index[x]) : 0;
    }
    GreyFromPalette(out);
    return {};
}

// Quantises the image in place, with dithering, and takes the result as a palette picture.
// kReducedColours must not exceed 256, since FromPseudoClass copies no more entries than that. The
// storage class is checked because that function reads the colour map and the indexes.
Result Reduce(Image* image, Picture& out) {
    QuantizeInfo q;
    GetQuantizeInfo(&q);
    q.number_colors = kReducedColours;
    q.dither = 1;
    q.colorspace = RGBColorspace;
    if (!QuantizeImage(&q, image) || image->storage_class != PseudoClass)
        return {Outcome::Unreadable, "the picture's colours could not be reduced"};
    return FromPseudoClass(image, out);
}

// The decoded picture as the program takes it.
Result Classify(Image* image, Picture& out) {
    if (image->storage_class == PseudoClass && image->colors >= 1 && image->colors <= 256)
        return FromPseudoClass(image, out);
    Exception e;
    const int32_t w = int32_t(image->columns), h = int32_t(image->rows);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    bool grey = true;
    for (int32_t y = 0; y < h; ++y) {
        const PixelPacket* p = AcquireImagePixels(image, 0, y, image->columns, 1, &e.Info);
        if (!p) return {Outcome::Unreadable, e.Text()};
        uint8_t* row = rgb.data() + size_t(y) * size_t(w) * 3;
        for (int32_t x = 0; x < w; ++x) {
            row[x * 3] = ScaleQuantumToChar(p[x].red);
            row[x * 3 + 1] = ScaleQuantumToChar(p[x].green);
            row[x * 3 + 2] = ScaleQuantumToChar(p[x].blue);
            // Compared after scaling to 8 bits, so samples that differ only in lower bits still
            // count as grey. One coloured pixel settles it for the whole picture.
            grey = grey && row[x * 3] == row[x * 3 + 1] && row[x * 3 + 1] == row[x * 3 + 2];
        }
    }
    if (grey) {
        out = GreyPicture(w, h);
        // The three samples are equal here, so the red one stands for the grey.
        for (size_t i = 0; i < out.Pixels.size(); ++i) out.Pixels[i] = rgb[i * 3];
        return {};
    }
    // Reduce works on the library's image, which the loop above only read, not on the rgb copy.
    if (MoreColoursThan(rgb, kMaxColours)) return Reduce(image, out);
    out = Picture{};
    out.Width = w;
    out.Height = h;
    out.Bits = 24;
    out.Pixels = std::move(rgb);
    return {};
}

// The way back from a Picture to a library image, or null on failure. True colour is handed over
// as packed RGB rows. Palette pictures are built by hand, so that their palette and indexes reach
// the writer unchanged. Pixels must hold Width times Height times Bits / 8 bytes, which is not
// checked here; WriteFile checks it first.
ImagePtr Constitute(const Picture& p, Exception& e) {
    if (p.Bits == 24)
        return ImagePtr(ConstituteImage(unsigned(p.Width), unsigned(p.Height), "RGB", CharPixel, p.Pixels.data(), &e.Info));
    InfoPtr info(CloneImageInfo(nullptr));
    ImagePtr image(AllocateImage(info.get()));
    if (!image) return nullptr;
    image->columns = unsigned(p.Width);
    image->rows = unsigned(p.Height);
    if (!AllocateImageColormap(image.get(), 256)) return nullptr;
    for (size_t i = 0; i < 256; ++i) {
        // A short palette is filled up with default entries, so that each possible byte in Pixels
        // has an entry in the colour map.
        const Rgb c = i < p.Palette.size() ? p.Palette[i] : Rgb{};
        image->colormap[i].red = ScaleCharToQuantum(c.R);
        image->colormap[i].green = ScaleCharToQuantum(c.G);
        image->colormap[i].blue = ScaleCharToQuantum(c.B);
        image->colormap[i].opacity = OpaqueOpacity;
    }
    for (int32_t y = 0; y < p.Height; ++y) {
        // Each row goes in three steps: ask for its pixels, fill pixels and indexes alike, then
        // sync it into the cache. The indexes fetched belong to the row just asked for.
        PixelPacket* q = SetImagePixels(image.get(), 0, y, image->columns, 1);
        IndexPacket* index = q ? AccessMutableIndexes(image.get()) : nullptr;
        if (!q || !index) return nullptr;
        const uint8_t* row = p.Pixels.data() + size_t(y) * size_t(p.Width);
        for (int32_t x = 0; x < p.Width; ++x) {
            index[x] = row[x];
            q[x] = image->colormap[row[x]];
        }
        if (!SyncImagePixels(image.get())) return nullptr;
    }
    return image;
}

bool WriteWhole(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose writes out what is still buffered, so its failure counts as well. It stands first in
    // the test so that the file is closed even after a short fwrite.
    return std::fclose(f) == 0 && ok;
}

// Here and in the next two tests the length is checked first, so that no byte past the end is
// read.
bool Pcx(const uint8_t* b, size_t n) { return n >= 128 && b[0] == 0x0A && b[1] <= 5 && b[2] <= 1; }

bool Pict(const uint8_t* b, size_t n) {
    // 526 bytes cover b[525], the last one looked at.
    return n >= 526 && ((b[522] == 0x00 && b[523] == 0x11 && b[524] == 0x02 && b[525] == 0xFF) ||
                        (b[522] == 0x11 && b[523] == 0x01));
}
// Accepts a good many byte patterns by chance, so Sniff asks it last and only for the extension
// "tga".
bool Tga(const uint8_t* b, size_t n) {
    return n >= 18 && b[1] <= 1 && (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11);
}

}  // namespace

// Goes from firm signs to loose ones: fixed opening bytes first, then the field tests of PCX and
// PICT, then TGA. The extension is expected in lower case without its dot, as ReadFile passes it.
std::optional<Format> Sniff(const uint8_t* b, size_t n, const std::string& extension) {
    // The length is given rather than measured, because the TIFF marks contain a zero byte at
    // which strlen would stop.
    auto starts = [&](const char* magic, size_t len) { return n >= len && std::memcmp(b, magic, len) == 0; };
    if (starts("BM", 2)) return Format::Bmp;
    if (starts("\xFF\xD8\xFF", 3)) return Format::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n", 8)) return Format::Png;
    if (starts("8BPS", 4)) return Format::Psd;
    if (starts("\x59\xA6\x6A\x95", 4)) return Format::Sun;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return Format::Tiff;
    if (starts("\xFFWPC", 4)) return Format::Wpg;
    if (starts("%!PS", 4) || starts("\xC5\xD0\xD3\xC6", 4)) return Format::Eps;
    if (Pcx(b, n)) return Format::Pcx;
    if (Pict(b, n)) return Format::Pict;
    if (extension == "tga" && Tga(b, n)) return Format::Tga;
    return std::nullopt;
}

// Finds format, size and depth without a full decode. A side beyond the limit is stored as
// kMaxSide + 1, so the header shows that the picture is too large but not by how much.
Result Ping(const uint8_t* bytes, size_t size, const std::string& extension, Header& header) {
    const std::optional<Format> format = Sniff(bytes, size, extension);
    if (!format) return {Outcome::Unreadable, "not a picture of a format the program reads"};
    header = Header{};
    header.Kind = *format;
    if (*format == Format::Psd) return psd::Ping(bytes, size, header);
    if (*format == Format::Eps) return postscript::Ping(bytes, size, header);
    // libpng refuses a side beyond the library's limit as a malformed
    // header: its size is read here first.
    if (*format == Format::Png && size >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        // Reads a big-endian number: bytes 0, 0, 1, 0 give 256. The test for 24 bytes covers the
        // last one read, at 20 + 3.
        auto be32 = [&](size_t at) {
            return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        };
        // Cut down while still unsigned: 0xFFFFFFFF as int32_t would be -1, and the picture would
        // be refused for having no size instead of for being too large.
        header.Width = int32_t(std::min<uint32_t>(be32(16), uint32_t(kMaxSide) + 1));
        header.Height = int32_t(std::min<uint32_t>(be32(20), uint32_t(kMaxSide) + 1));
        // Only a size over the limit ends the matter here; other faults in the header are left for
        // the library to report.
        if (Result r = SizeCheck(header); r.What == Outcome::TooLarge) return r;
    }
    Initialise();
    // Lock, deadline, exception and image are declared in this order so that they go in reverse:
    // the image is freed and the deadline cleared before another thread may enter.
    std::lock_guard<std::mutex> lock(gLock);
    Deadline deadline;
    Exception e;
    InfoPtr info = InfoFor(*format);
    ImagePtr image(PingBlob(info.get(), bytes, size, &e.Info));
    // Tested before the null image, because a decoder that was stopped may leave an unrelated
    // message or none.
    if (deadline.Passed()) return kTimedOut;
    if (!image) return {e.Kind(), e.Text()};
    header.Width = int32_t(std::min<unsigned long>(image->columns, unsigned(kMaxSide) + 1));
    header.Height = int32_t(std::min<unsigned long>(image->rows, unsigned(kMaxSide) + 1));
    header.Depth = int(image->depth);
    if (image->columns > unsigned(kMaxSide) || image->rows > unsigned(kMaxSide))
        return {Outcome::TooLarge, "the picture is larger than the program takes"};
    return SizeCheck(header);
}

// Decodes bytes already in memory. The Result decides, not picture: when time runs out during
// Classify, picture may already be filled although the answer is a failure.
Result ReadBytes(const uint8_t* bytes, size_t size, const std::string& extension, Picture& picture,
                 bool allowPostScript, const Waiting& waiting) {
    Header header;
    // Refuses unknown formats and excessive sizes before memory for the pixels is taken.
    if (Result r = Ping(bytes, size, extension, header); !r) return r;
    if (header.Kind == Format::Psd || header.Kind == Format::Eps) {
        Picture raw;
        Result r;
        if (header.Kind == Format::Psd) {
            r = psd::Read(bytes, size, raw);
        } else {
            // Reached after Ping, so an unreadable or oversized EPS has already been refused with
            // its own reason.
            if (!allowPostScript) return {Outcome::Unreadable, "PostScript is not run here"};
            r = postscript::Render(bytes, size, raw, waiting);
        }
        if (!r) return r;
        // Needs neither the library nor its lock. The palette is kept, or turned into greys if it
        // is all grey.
        if (raw.Bits == 8) {
            GreyFromPalette(raw);
            picture = std::move(raw);
            return {};
        }
        // True-colour results take a detour through a library image so that Classify applies the
        // same grey and colour-count rules as for other formats. Reading or rendering is over by
        // now, so it neither held gLock nor counted against this Deadline.
        Initialise();
        std::lock_guard<std::mutex> lock(gLock);
        Deadline deadline;
        Exception e;
        ImagePtr image = Constitute(raw, e);
        if (deadline.Passed()) return kTimedOut;
        if (!image) return {e.Kind(), e.Text()};
        const Result classified = Classify(image.get(), picture);
        // Asked again because Classify may itself run long, for instance while reducing colours.
        return deadline.Passed() ? kTimedOut : classified;
    }
    Initialise();
    std::lock_guard<std::mutex> lock(gLock);
    Deadline deadline;
    Exception e;
    // The format found by Ping is forced, so the library does not guess its own from the content.
    InfoPtr info = InfoFor(header.Kind);
    ImagePtr image(BlobToImage(info.get(), bytes, size, &e.Info));
    if (deadline.Passed()) return kTimedOut;
    if (!image) return {e.Kind(), e.Text()};
    // Data missing or corrupt: the decoder filled in what it could not read.
    if (e.Info.severity == CorruptImageWarning) return {Outcome::Unreadable, e.Text()};
    // A decoder that found a size other than its header's is held to it.
    const Header decoded{int32_t(image->columns), int32_t(image->rows), int(image->depth), header.Kind};
    if (Result r = SizeCheck(decoded); !r) return r;
    const Result r = Classify(image.get(), picture);
    return deadline.Passed() ? kTimedOut : r;
}

Result ReadFile(const std::string& path, Picture& picture, const Waiting& waiting) {
    // Opened at its end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {Outcome::Unreadable, "the file could not be opened"};
    const std::streamoff size = in.tellg();
    if (size < 0) return {Outcome::Unreadable, "the file could not be read"};
    if (uint64_t(size) > kMaxFileBytes) return {Outcome::TooLarge, "the file is larger than the program reads"};
    // The header first: a picture too large is refused before the rest of
    // the file is read.
    std::vector<uint8_t> bytes(size_t(std::min<std::streamoff>(size, 64 * 1024)));
    // A file of 100,000 bytes gives 65,536 here and the other 34,464 further down.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return {Outcome::Unreadable, "the file could not be read"};
    std::string extension;
    // A dot counts only in the last part of the path: "/a.b/c" has no extension, while "/a/C.TGA"
    // gives "tga".
    if (const size_t dot = path.find_last_of('.'); dot != std::string::npos && path.find('/', dot) == std::string::npos) {
        extension = path.substr(dot + 1);
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::optional<Format> format = Sniff(bytes.data(), bytes.size(), extension);
    // These two can be sized from the first part of the file. Other formats are sized in
    // ReadBytes, once the whole file is in memory.
    if (format == Format::Psd || format == Format::Eps) {
        Header header;
        const Result r = format == Format::Psd ? psd::Ping(bytes.data(), bytes.size(), header)
                                               : postscript::Ping(bytes.data(), bytes.size(), header);
        // Other failures are passed over, since they may come only from the header being cut at 64
        // KiB; ReadBytes asks again with all the bytes.
        if (r.What == Outcome::TooLarge) return r;
    }
    // resize keeps the bytes already read, and the stream still stands right behind them.
    bytes.resize(size_t(size));
    if (size > 64 * 1024 && !in.read(reinterpret_cast<char*>(bytes.data()) + 64 * 1024, size - 64 * 1024))
        return {Outcome::Unreadable, "the file could not be read"};
    return ReadBytes(bytes.data(), bytes.size(), extension, picture, true, waiting);
}

Result WriteFile(const std::string& path, const Picture& p, const WriteOptions& options) {
    // Constitute indexes Pixels by these sizes without checking. A 10 by 10 picture needs 100
    // bytes at 8 bits and 300 at 24.
    if ((p.Bits != 8 && p.Bits != 24) || p.Width < 1 || p.Height < 1 ||
        p.Pixels.size() != size_t(p.Width) * size_t(p.Height) * size_t(p.Bits / 8))
        return {Outcome::Unreadable, "the picture to write is malformed"};
    // PSD has its own writer and needs no lock.
    if (options.Kind == Format::Psd) {
        const std::vector<uint8_t> file = psd::Write(p, true);
        if (!WriteWhole(path, file.data(), file.size())) return {Outcome::Unreadable, "the file could not be written"};
        return {};
    }
    // Must come before Coder is asked, which has no name for EPS.
    if (options.Kind == Format::Eps || options.Kind == Format::Wpg)
        return {Outcome::Unreadable, "the program does not write this format"};
    Initialise();
    std::lock_guard<std::mutex> lock(gLock);
    Exception e;
    ImagePtr image = Constitute(p, e);
    if (!image) return {Outcome::Unreadable, e.Text()};
    InfoPtr info(CloneImageInfo(nullptr));
    const char* coder = Coder(options.Kind);
    // Palette or true colour as asked, never the writer's own choice.
    if (options.Kind == Format::Bmp) coder = "BMP3";
    if (options.Kind == Format::Png) coder = p.Bits == 8 ? "PNG8" : "PNG24";
    std::snprintf(info->magick, sizeof info->magick, "%s", coder);
    std::snprintf(image->magick, sizeof image->magick, "%s", coder);
    // Matches the coder chosen above: a palette for 8 bits, true colour for 24.
    info->type = p.Bits == 8 ? PaletteType : TrueColorType;
    // Out-of-range values are pulled to the nearest end: 0 becomes 1, and 250 becomes 100.
    info->quality = unsigned(std::clamp(options.Quality, 1, 100));
    // Only TIFF follows options.Compressed; for the rest the coder's own default applies.
    const CompressionType compression =
        options.Kind == Format::Tiff ? (options.Compressed ? LZWCompression : NoCompression) : UndefinedCompression;
    info->compression = compression;
    image->compression = compression;
    size_t length = 0;
    // Encoded in memory first, so a failed encode leaves a file already at path untouched. The
    // blob belongs to this function and is freed before the write's result is looked at.
    void* blob = ImageToBlob(info.get(), image.get(), &length, &e.Info);
    if (!blob) return {Outcome::Unreadable, e.Text()};
    const bool written = WriteWhole(path, blob, length);
    MagickFree(blob);
    if (!written) return {Outcome::Unreadable, "the file could not be written"};
    return {};
}

// Asks the library rather than repeating the constants, so the answer shows the limits in force.
// Initialise runs first, because until then the limits are not set.
Limits CurrentLimits() {
    Initialise();
    return {GetMagickResourceLimit(WidthResource), GetMagickResourceLimit(HeightResource),
            GetMagickResourceLimit(PixelsResource), GetMagickResourceLimit(MemoryResource),
            GetMagickResourceLimit(ReadResource)};
}

}  // namespace imaging
