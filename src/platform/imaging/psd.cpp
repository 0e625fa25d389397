/*
 * Reads flat version 1 PSD files into a Picture and writes them back out. Parse checks the header,
 * steps over the three length-led sections and records offsets in a Layout; Ping stops there,
 * while Read goes on from those offsets to the pixels. The format keeps its numbers big-endian and
 * its channels as whole planes one after another, so Read interleaves RGB planes and Write splits
 * them again. Unpack and Pack are the two directions of PackBits and work on one row at a time.
 */
#include "psd.h"

#include <algorithm>
#include <cstring>

namespace imaging::psd {
namespace {

// The fields add up to it: 4 signature, 2 version, 6 reserved, 2 channels, 4 height, 4 width, 2
// depth and 2 mode.
constexpr size_t kHeaderBytes = 26;
constexpr int32_t kMaxPsdSide = 30000;
enum Mode : uint16_t { kGrey = 1, kIndexed = 2, kRgb = 3 };

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

Result Bad(const char* why) { return {Outcome::Unreadable, why}; }

struct Layout {
    Header Head;
    uint32_t Channels = 0;
    uint32_t Mode = 0;
    size_t ColourData = 0;  // offset of the colour mode data
    size_t ColourBytes = 0;
    size_t ImageData = 0;  // offset of the compression word
};

// The offsets in l are usable only on success; l.Head, though, is already filled when the answer
// is TooLarge.
Result Parse(const uint8_t* b, size_t size, Layout& l) {
    if (size < kHeaderBytes || std::memcmp(b, "8BPS", 4) != 0) return Bad("not a PSD file");
    if (Be16(b + 4) != 1) return Bad("only PSD version 1 files are read");
    l.Channels = Be16(b + 12);
    const uint32_t height = Be32(b + 14);
    const uint32_t width = Be32(b + 18);
    const uint32_t depth = Be16(b + 22);
    l.Mode = Be16(b + 24);
    if (l.Channels < 1 || l.Channels > 56 || width < 1 || height < 1) return Bad("a PSD header out of range");
    // The sides are unsigned 32-bit numbers in the file. Stopping at one past kMaxSide keeps a
    // huge value from turning negative in the cast and still shows it as over the limit.
    l.Head.Width = int32_t(std::min<uint32_t>(width, uint32_t(kMaxSide) + 1));
    l.Head.Height = int32_t(std::min<uint32_t>(height, uint32_t(kMaxSide) + 1));
    l.Head.Depth = int(depth);
    l.Head.Kind = Format::Psd;
    if (width > uint32_t(kMaxPsdSide) || height > uint32_t(kMaxPsdSide) ||
        uint64_t(width) * height > kMaxPixels)
        return {Outcome::TooLarge, "the picture is larger than the program takes"};
    if (depth != 8) return Bad("only 8-bit PSD files are read");
    // Only a lower bound: further channels, such as alpha, are let through, and Read passes over
    // them.
    const uint32_t needed = l.Mode == kRgb ? 3 : 1;
    if ((l.Mode != kGrey && l.Mode != kIndexed && l.Mode != kRgb) || l.Channels < needed)
        return Bad("only grey, indexed and RGB PSD files are read");
    // Three sections, each led by its length: colour mode data, image
    // resources, layers and masks.
    size_t at = kHeaderBytes;
    // Comparing each length with what is left, rather than at + length with size, keeps at within
    // size, so that size - at cannot wrap round.
    for (int section = 0; section < 3; ++section) {
        if (size - at < 4) return Bad("a PSD file cut short");
        const uint64_t length = Be32(b + at);
        at += 4;
        if (length > size - at) return Bad("a PSD section beyond the file's end");
        if (section == 0) {
            l.ColourData = at;
            l.ColourBytes = size_t(length);
        }
        at += size_t(length);
    }
    // 256 entries of 3 bytes; Read indexes all 768 without a further check.
    if (l.Mode == kIndexed && l.ColourBytes != 768) return Bad("an indexed PSD file without its palette");
    if (size - at < 2) return Bad("a PSD file without image data");
    l.ImageData = at;
    return {};
}

// One PackBits row into exactly `width` bytes; false when the row's bytes do
// not make it.
bool Unpack(const uint8_t* in, size_t count, uint8_t* out, size_t width) {
    size_t i = 0, o = 0;
    while (o < width && i < count) {
        // The control byte is signed: 2 copies the next 3 bytes, -3 (FD) repeats the next byte 1 +
        // 3 = 4 times, and -128 does nothing.
        const int8_t n = int8_t(in[i++]);
        if (n >= 0) {
            const size_t run = size_t(n) + 1;
            if (run > count - i || run > width - o) return false;
            std::memcpy(out + o, in + i, run);
            i += run;
            o += run;
        } else if (n != -128) {
            const size_t run = size_t(1 - n);
            if (i >= count || run > width - o) return false;
            std::memset(out + o, in[i++], run);
            o += run;
        }
    }
    return o == width;
}

// Appends to out. The row 7 7 7 1 2 becomes FE 07 (three sevens) and 01 01 02 (two literals).
void Pack(const uint8_t* in, size_t width, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < width) {
        size_t run = 1;
        while (i + run < width && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 2) {
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // A literal stretch, up to the next run of at least three.
        size_t n = 1;
        // A pair does not end the stretch, since splitting there costs more: 1 2 2 3 takes 5 bytes
        // as one literal, 6 when split. The test on i + n + 2 keeps the look-ahead inside the row.
        while (i + n < width && n < 128 &&
               !(i + n + 2 < width && in[i + n] == in[i + n + 1] && in[i + n] == in[i + n + 2]))
            ++n;
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), in + i, in + i + n);
        i += n;
    }
}

}  // namespace

Result Ping(const uint8_t* bytes, size_t size, Header& header) {
    Layout l;
    const Result r = Parse(bytes, size, l);
    // A TooLarge file still hands over its header; for Unreadable the caller's header stays as it
    // was.
    if (r.What != Outcome::Unreadable) header = l.Head;
    return r;
}

Result Read(const uint8_t* b, size_t size, Picture& picture) {
    Layout l;
    if (Result r = Parse(b, size, l); !r) return r;
    const size_t w = size_t(l.Head.Width), h = size_t(l.Head.Height);
    const uint32_t planes = l.Mode == kRgb ? 3 : 1;
    const uint32_t compression = Be16(b + l.ImageData);
    size_t at = l.ImageData + 2;
    std::vector<uint8_t> plane(w * h * planes);
    if (compression == 0) {
        // Dividing avoids a product that could overflow. 100 by 50 RGB needs 15000 bytes: with
        // 14999, 14999 / 100 / 50 gives 2, which is under 3.
        if ((size - at) / w / h < planes) return Bad("PSD image data cut short");
        std::memcpy(plane.data(), b + at, plane.size());
    } else if (compression == 1) {
        // The table has a 16-bit length for each row of each channel, including channels that are
        // not decoded. With 4 channels and 10 rows it takes 80 bytes, of which RGB uses the first
        // 60.
        const uint64_t rows = uint64_t(l.Channels) * h;
        if (rows * 2 > size - at) return Bad("PSD row lengths cut short");
        const uint8_t* counts = b + at;
        at += size_t(rows * 2);
        for (size_t row = 0; row < planes * h; ++row) {
            const size_t count = Be16(counts + row * 2);
            if (count > size - at || !Unpack(b + at, count, plane.data() + row * w, w))
                return Bad("a PSD row that does not decode");
            at += count;
        }
    } else {
        return Bad("a PSD compression other than raw or run length");
    }
    picture.Width = int32_t(w);
    picture.Height = int32_t(h);
    picture.Palette.clear();
    if (planes == 1) {
        picture.Bits = 8;
        picture.Palette.resize(256);
        for (size_t i = 0; i < 256; ++i) {
            const uint8_t* c = b + l.ColourData;
            // The palette is stored as 256 reds, then 256 greens, then 256 blues. Grey gets a
            // ramp, so that its pixel values serve as indices.
            picture.Palette[i] = l.Mode == kIndexed ? Rgb{c[i], c[256 + i], c[512 + i]}
                                                    : Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
        }
        picture.Pixels = std::move(plane);
    } else {
        picture.Bits = 24;
        picture.Pixels.resize(w * h * 3);
        for (size_t i = 0; i < w * h; ++i)
            for (size_t c = 0; c < 3; ++c) picture.Pixels[i * 3 + c] = plane[c * w * h + i];
    }
    return {};
}

std::vector<uint8_t> Write(const Picture& picture, bool runLength) {
    const bool indexed = picture.Bits == 8;
    const uint32_t channels = indexed ? 1 : 3;
    const size_t w = size_t(picture.Width), h = size_t(picture.Height);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'8', 'B', 'P', 'S'});
    Put16(out, 1);
    out.insert(out.end(), 6, 0);
    Put16(out, channels);
    Put32(out, uint32_t(h));
    Put32(out, uint32_t(w));
    Put16(out, 8);
    Put16(out, indexed ? kIndexed : kRgb);
    if (indexed) {
        Put32(out, 768);
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < 256; ++i) {
                const Rgb e = i < picture.Palette.size() ? picture.Palette[i] : Rgb{};
                out.push_back(c == 0 ? e.R : c == 1 ? e.G : e.B);
            }
    } else {
        Put32(out, 0);
    }
    Put32(out, 0);  // image resources
    Put32(out, 0);  // layers and masks
    Put16(out, runLength ? 1 : 0);
    std::vector<uint8_t> row(w);
    // Gives one channel's row: straight from Pixels when indexed, otherwise gathered in row, which
    // the next call overwrites.
    auto planeRow = [&](uint32_t c, size_t y) {
        const uint8_t* src = picture.Pixels.data() + y * w * (indexed ? 1 : 3);
        if (indexed) return src;
        for (size_t x = 0; x < w; ++x) row[x] = src[x * 3 + c];
        return static_cast<const uint8_t*>(row.data());
    };
    if (!runLength) {
        for (uint32_t c = 0; c < channels; ++c)
            for (size_t y = 0; y < h; ++y) {
                const uint8_t* r = planeRow(c, y);
                out.insert(out.end(), r, r + w);
            }
        return out;
    }
    // A row's length is known only after packing, so the table is reserved first and filled in as
    // the rows are appended.
    const size_t table = out.size();
    out.resize(table + size_t(channels) * h * 2);
    std::vector<uint8_t> packed;
    for (uint32_t c = 0; c < channels; ++c)
        for (size_t y = 0; y < h; ++y) {
            packed.clear();
            Pack(planeRow(c, y), w, packed);
            const size_t slot = table + (size_t(c) * h + y) * 2;
            // A 30000-byte row packs to at most 30235 bytes, one extra for each 128 literals, so
            // its length fits 16 bits.
            out[slot] = uint8_t(packed.size() >> 8);
            out[slot + 1] = uint8_t(packed.size());
            out.insert(out.end(), packed.begin(), packed.end());
        }
    return out;
}

}  // namespace imaging::psd
