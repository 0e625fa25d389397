// Graphic files read into and written from plain pictures: 8 bits per pixel
// on a palette of at most 256 colours, or 24-bit RGB.
//
// Every file's size is read from its header before a pixel is decoded and
// refused beyond kMaxPixels; the decoder itself works within resource limits
// that match (sides, pixels, memory, time), so no file costs more than the
// largest picture accepted, whatever its header claims. The format is taken
// from the file's own magic bytes (the extension only for the formats that
// have none), so a file never reaches a decoder the program did not choose.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

enum class Format { Bmp, Eps, Jpeg, Pict, Pcx, Png, Psd, Sun, Tga, Tiff, Wpg };

// The largest picture taken in: well above any camera frame.
constexpr uint64_t kMaxPixels = uint64_t(64) << 20;
// The largest side (the packed bitmaps the program hands on hold 16-bit sides).
constexpr int32_t kMaxSide = 32767;
// How long one picture may take to decode or render (wall time).
constexpr std::chrono::seconds kTimeLimit{10};
// The largest file read whole: a picture of kMaxPixels at 16 bits a channel
// and four channels, uncompressed, with room for its headers.
constexpr uint64_t kMaxFileBytes = kMaxPixels * 8 + (uint64_t(1) << 20);

struct Rgb {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    int32_t Width = 0;
    int32_t Height = 0;
    int Bits = 0;                 // 8: Pixels are indexes into Palette; 24: R, G, B per pixel
    std::vector<Rgb> Palette;     // 8 bits only, at most 256 entries
    std::vector<uint8_t> Pixels;  // rows top to bottom, no padding
};

struct Header {
    int32_t Width = 0;
    int32_t Height = 0;
    int Depth = 0;  // bits per sample as stored
    Format Kind = Format::Bmp;
};

enum class Outcome { Ok, Unreadable, TooLarge };

struct Result {
    Outcome What = Outcome::Ok;
    std::string Why;
    explicit operator bool() const { return What == Outcome::Ok; }
};

// The format of a file of these first bytes (at least 32 when the file has
// them); the extension (lower case, no dot) decides only between formats
// without magic bytes (TrueVision TARGA).
std::optional<Format> Sniff(const uint8_t* bytes, size_t size, const std::string& extension);

// Width, height and depth from the header alone.
Result Ping(const uint8_t* bytes, size_t size, const std::string& extension, Header& header);

// Called again and again, a few times a second or more, while a picture is
// rendered by a program outside (PostScript): the caller lets its own work
// go on meanwhile. Empty: the wait simply blocks.
using Waiting = std::function<void()>;

// Reads a picture as stored: palette pictures keep their indexes and
// palette, grey pictures become 8 bits on a grey ramp (their values kept),
// pictures of more than kMaxColours colours are reduced to kReducedColours
// colours at 8 bits, the others are 24-bit. PostScript runs only when
// allowed, in Ghostscript's safe mode, within the limits.
constexpr uint32_t kMaxColours = 65535;
constexpr int kReducedColours = 220;
Result ReadBytes(const uint8_t* bytes, size_t size, const std::string& extension, Picture& picture,
                 bool allowPostScript, const Waiting& waiting = {});
Result ReadFile(const std::string& path, Picture& picture, const Waiting& waiting = {});

// Writes the picture in the format: 8-bit pictures with their palette,
// 24-bit as RGB. TIFF compressed or not; JPEG at the quality.
struct WriteOptions {
    Format Kind = Format::Bmp;
    bool Compressed = true;
    int Quality = 90;
};
Result WriteFile(const std::string& path, const Picture& picture, const WriteOptions& options);

// The library's own limits as set (for the tests and the README's claims).
struct Limits {
    int64_t Width, Height, Pixels, MemoryBytes, ReadBytes;
};
Limits CurrentLimits();

}  // namespace imaging
