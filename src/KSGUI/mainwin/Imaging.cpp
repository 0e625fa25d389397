/*
 * Converts between packed Windows bitmaps and the Picture type of the imaging code, and loads and
 * saves picture files through that conversion. Loading reads a Picture and packs it; saving
 * unpacks the bitmap, widens it to true colour if asked, and writes it. A Picture has its rows
 * from the top, unpadded and red first, while a bitmap has them from the bottom, padded to four
 * bytes and blue first. Callers reach the loader and saver through Control(), which gives the
 * built-in GraphicRoad unless SetControl has put another in its place.
 */
#include "mainwin/Imaging.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "core/EventPump.h"
#include "imaging.h"

namespace Imaging {
namespace {

constexpr size_t kHeaderBytes = sizeof(BitmapInfoHeader);

// Rounds a row up to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
// 4 words, so 16 bytes for 15 used.
size_t RowBytes(int32_t width, int bits) { return (size_t(width) * size_t(bits) + 31) / 32 * 4; }

// One row between a picture and a bitmap: indexes as they are, colours
// from red-green-blue to the bitmap's blue-green-red and back.
void CopyRow(uint8_t* to, const uint8_t* from, int32_t width, int bits) {
    if (bits == 8) {
        std::memcpy(to, from, size_t(width));
        return;
    }
    // Swapping the first and third byte undoes itself, so one loop serves both directions. Padding
    // is not touched. Anything but 8 bits is handled as 24, so callers must pass one of the two.
    for (int32_t x = 0; x < width; ++x) {
        to[x * 3] = from[x * 3 + 2];
        to[x * 3 + 1] = from[x * 3 + 1];
        to[x * 3 + 2] = from[x * 3];
    }
}

// A packed bitmap of the picture: 8 bits on its palette, or 24 bits.
std::vector<uint8_t> Pack(const imaging::Picture& p) {
    const int bits = p.Bits;
    const size_t rowBytes = RowBytes(p.Width, bits);
    // The full 256 entries are reserved even when the palette is shorter; the unused ones stay
    // zero, which is black.
    const size_t paletteBytes = bits == 8 ? 256 * 4 : 0;
    std::vector<uint8_t> dib(kHeaderBytes + paletteBytes + rowBytes * size_t(p.Height), 0);
    BitmapInfoHeader h{};
    h.biSize = kHeaderBytes;
    h.biWidth = p.Width;
    h.biHeight = p.Height;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(bits);
    h.biSizeImage = uint32_t(rowBytes * size_t(p.Height));
    h.biClrUsed = bits == 8 ? 256 : 0;
    std::memcpy(dib.data(), &h, kHeaderBytes);
    uint8_t* pal = dib.data() + kHeaderBytes;
    for (size_t i = 0; i < p.Palette.size() && i < 256 && bits == 8; ++i) {
        pal[i * 4] = p.Palette[i].B;
        pal[i * 4 + 1] = p.Palette[i].G;
        pal[i * 4 + 2] = p.Palette[i].R;
    }
    uint8_t* pixels = pal + paletteBytes;
    const size_t step = size_t(bits / 8);
    for (int32_t y = 0; y < p.Height; ++y) {
        // The top row goes last: with a height of 3, row 0 lands in place 2.
        CopyRow(pixels + size_t(p.Height - 1 - y) * rowBytes, p.Pixels.data() + size_t(y) * size_t(p.Width) * step,
                p.Width, bits);
    }
    return dib;
}

// Back from a packed bitmap of 8 or 24 bits; nothing when it does not
// describe itself within its block.
std::optional<imaging::Picture> Unpack(const ImgHandleRecord& dib) {
    if (!dib.Handle || dib.Bytes < kHeaderBytes) return std::nullopt;
    BitmapInfoHeader h{};
    // Copied out because the block need not be aligned for the structure; the length test above
    // makes sure that a whole header is there.
    std::memcpy(&h, dib.Handle, kHeaderBytes);
    // A negative height, which marks a bitmap stored from the top, is refused too. The side limits
    // also bound the size sums below.
    if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > imaging::kMaxSide || h.biHeight > imaging::kMaxSide)
        return std::nullopt;
    if ((h.biBitCount != 8 && h.biBitCount != 24) || h.biCompression != 0) return std::nullopt;
    // With 8 bits, a biClrUsed of 0 stands for the full 256 colours, and a larger claim is cut to
    // 256.
    const size_t entries = h.biBitCount == 8 ? (h.biClrUsed ? std::min<size_t>(h.biClrUsed, 256) : 256) : 0;
    const size_t rowBytes = RowBytes(h.biWidth, h.biBitCount);
    const size_t offset = size_t(h.biSize) + entries * 4;
    // The offset is compared before it is subtracted, as the unsigned difference would otherwise
    // wrap round to a huge number and let the row test pass.
    if (h.biSize < kHeaderBytes || offset > dib.Bytes || rowBytes * size_t(h.biHeight) > dib.Bytes - offset)
        return std::nullopt;
    const auto* base = static_cast<const uint8_t*>(dib.Handle);
    imaging::Picture p;
    p.Width = h.biWidth;
    p.Height = h.biHeight;
    p.Bits = h.biBitCount;
    for (size_t i = 0; i < entries; ++i) {
        // Entries are found by the header's own biSize, so a bitmap with a longer header is read
        // correctly too.
        const uint8_t* e = base + h.biSize + i * 4;
        p.Palette.push_back({e[2], e[1], e[0]});
    }
    const size_t step = size_t(p.Bits / 8);
    p.Pixels.resize(size_t(p.Width) * size_t(p.Height) * step);
    for (int32_t y = 0; y < p.Height; ++y) {
        CopyRow(p.Pixels.data() + size_t(y) * size_t(p.Width) * step,
                base + offset + size_t(p.Height - 1 - y) * rowBytes, p.Width, p.Bits);
    }
    return p;
}

// An 8-bit picture in true colour, for the formats written at 24 bits.
imaging::Picture TrueColour(const imaging::Picture& p) {
    imaging::Picture out;
    out.Width = p.Width;
    out.Height = p.Height;
    out.Bits = 24;
    out.Pixels.resize(p.Pixels.size() * 3);
    for (size_t i = 0; i < p.Pixels.size(); ++i) {
        const uint8_t v = p.Pixels[i];
        // An index beyond the palette takes the default Rgb instead of reading past the end.
        const imaging::Rgb c = v < p.Palette.size() ? p.Palette[v] : imaging::Rgb{};
        out.Pixels[i * 3] = c.R;
        out.Pixels[i * 3 + 1] = c.G;
        out.Pixels[i * 3 + 2] = c.B;
    }
    return out;
}

// Compressed tells the two TIFF codes apart; the other formats leave it false.
struct SaveFormat {
    int16_t Code;
    imaging::Format Kind;
    bool Compressed;
};
// The imaging control's format codes of the export table.
constexpr SaveFormat kSaveFormats[] = {
    {6, imaging::Format::Bmp, false},  {10, imaging::Format::Jpeg, false}, {56, imaging::Format::Pict, false},
    {1, imaging::Format::Pcx, false},  {75, imaging::Format::Png, false},  {76, imaging::Format::Psd, false},
    {55, imaging::Format::Sun, false}, {4, imaging::Format::Tga, false},   {87, imaging::Format::Tiff, true},
    {3, imaging::Format::Tiff, false},
};
constexpr int kJpegQuality = 90;

class GraphicRoad : public ImagingControl {
public:
    LoadResult LoadFile(const std::string& path, std::vector<uint8_t>& dib) override {
        imaging::Picture picture;
        // A picture rendered by a program outside (PostScript) may take up to
        // the time limit: the windows repaint and the links answer meanwhile.
        const imaging::Result r = imaging::ReadFile(path, picture, [] { EventPump::PumpWhileWaiting(); });
        if (!r) return {r.What == imaging::Outcome::TooLarge ? kTooLarge : kUnreadable, r.Why};
        try {
            // The picture and its packed copy exist side by side here, so memory can run out even
            // after a good read. The caller's dib is replaced only once Pack has succeeded.
            dib = Pack(picture);
        } catch (const std::bad_alloc&) {
            return {kTooLarge, "no memory for the picture"};
        }
        return {};
    }

    // An empty string means success; any other is the text of the failure.
    std::string SaveFile(const std::string& path, const ImgHandleRecord& dib, int16_t formatCode,
                         int16_t bits) override {
        const SaveFormat* format = nullptr;
        for (const SaveFormat& f : kSaveFormats)
            if (f.Code == formatCode) format = &f;
        if (!format) return "Unknown file format " + std::to_string(formatCode) + ".";
        std::optional<imaging::Picture> picture = Unpack(dib);
        if (!picture) return "The picture could not be made.";
        // Only the step from 8 to 24 bits is made; a 24-bit picture is written as it is even when
        // 8 bits are asked for.
        if (bits == 24 && picture->Bits == 8) picture = TrueColour(*picture);
        const imaging::Result r =
            imaging::WriteFile(path, *picture, {format->Kind, format->Compressed, kJpegQuality});
        return r ? std::string() : r.Why;
    }
};

GraphicRoad gRoad;
// Not owned: whoever sets a control must keep it alive until it is replaced. Passing null to
// SetControl brings gRoad back.
ImagingControl* gControl = nullptr;

}  // namespace

ImagingControl& Control() { return gControl ? *gControl : gRoad; }
void SetControl(ImagingControl* control) { gControl = control; }

}  // namespace Imaging
