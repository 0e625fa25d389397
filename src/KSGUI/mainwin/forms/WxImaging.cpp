/*
 * Turns picture files into packed bitmaps in memory (header, palette, then rows from the bottom
 * up) and such bitmaps back into files, with wxImage doing the reading and writing. Loading
 * chooses the form by the picture: its own palette, a grey ramp, a reduced palette when there are
 * too many colours, or 24 bits. PackBitmap builds the block for each of these, and Unpack reads
 * the same layout back for saving. Both operations report failure as a text for the user, and an
 * empty string means success.
 */
#include "mainwin/forms/WxImaging.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/palette.h>
#include <wx/quantize.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "pngcheck.h"

namespace WxImaging {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A dot before the last slash belongs to a directory: "a.b/c" has no extension, while "a/b.PNG"
// gives "png".
std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot + 1));
}

constexpr size_t kHeaderBytes = sizeof(BitmapInfoHeader);

// Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 is 4
// words, so 16 bytes. The casts to size_t keep the product out of 32-bit arithmetic.
size_t RowBytes(int32_t width, int bits) { return (size_t(width) * size_t(bits) + 31) / 32 * 4; }

// A packed bitmap of the picture: 8 bits on a palette of at most 256
// entries (index per pixel), or 24 bits.
std::vector<uint8_t> PackBitmap(int32_t width, int32_t height, int bits, const std::vector<std::array<uint8_t, 3>>& palette,
                                const uint8_t* indexes, const uint8_t* rgb) {
    const size_t rowBytes = RowBytes(width, bits);
    const size_t paletteBytes = bits == 8 ? 256 * 4 : 0;
    // The block starts zeroed, so row padding, unused palette entries and the fourth byte of each
    // entry stay 0.
    std::vector<uint8_t> dib(kHeaderBytes + paletteBytes + rowBytes * size_t(height), 0);
    BitmapInfoHeader h{};
    h.biSize = kHeaderBytes;
    h.biWidth = width;
    // A positive height marks rows stored from the bottom up, which the row loop below follows.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(bits);
    h.biSizeImage = uint32_t(rowBytes * size_t(height));
    h.biClrUsed = bits == 8 ? 256 : 0;
    std::memcpy(dib.data(), &h, kHeaderBytes);
    uint8_t* pal = dib.data() + kHeaderBytes;
    for (size_t i = 0; i < palette.size() && i < 256 && bits == 8; ++i) {
        // Bitmaps store colours as blue, green, red, the reverse of the input; the 24-bit pixels
        // below are turned round in the same way.
        pal[i * 4] = palette[i][2];
        pal[i * 4 + 1] = palette[i][1];
        pal[i * 4 + 2] = palette[i][0];
    }
    uint8_t* pixels = pal + paletteBytes;
    for (int32_t y = 0; y < height; ++y) {
        // Picture row 0 goes last: with a height of 3, y 0 lands in stored row 2.
        uint8_t* row = pixels + size_t(height - 1 - y) * rowBytes;
        const size_t first = size_t(y) * size_t(width);
        if (bits == 8) {
            std::memcpy(row, indexes + first, size_t(width));
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = rgb + (first + size_t(x)) * 3;
                row[x * 3] = p[2];
                row[x * 3 + 1] = p[1];
                row[x * 3 + 2] = p[0];
            }
        }
    }
    return dib;
}

// Equal red, green and blue in each pixel mean that 8 bits lose nothing. The scan stops at the
// first coloured pixel.
bool IsGrey(const wxImage& image) {
    const uint8_t* p = image.GetData();
    const size_t n = size_t(image.GetWidth()) * size_t(image.GetHeight());
    for (size_t i = 0; i < n; ++i, p += 3)
        if (p[0] != p[1] || p[1] != p[2]) return false;
    return true;
}

// wxImage holds RGB pixels beside the palette, so each pixel's index is looked up by its colour.
// When the palette repeats a colour, emplace keeps the first index. A pixel whose colour is not in
// the palette becomes index 0.
std::vector<uint8_t> FromPalette(const wxImage& image, const wxPalette& palette) {
    std::vector<std::array<uint8_t, 3>> colours;
    std::map<uint32_t, uint8_t> index;
    const int count = std::min(palette.GetColoursCount(), 256);
    for (int i = 0; i < count; ++i) {
        unsigned char r = 0, g = 0, b = 0;
        palette.GetRGB(i, &r, &g, &b);
        colours.push_back({r, g, b});
        index.emplace(uint32_t(r) << 16 | uint32_t(g) << 8 | b, uint8_t(i));
    }
    const size_t n = size_t(image.GetWidth()) * size_t(image.GetHeight());
    std::vector<uint8_t> indexes(n);
    const uint8_t* p = image.GetData();
    for (size_t i = 0; i < n; ++i, p += 3) {
        auto it = index.find(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        indexes[i] = it == index.end() ? 0 : it->second;
    }
    return PackBitmap(image.GetWidth(), image.GetHeight(), 8, colours, indexes.data(), nullptr);
}

// Back from a packed bitmap of 8 or 24 bits; invalid when it does not
// describe itself within its block.
wxImage Unpack(const ImgHandleRecord& dib, std::vector<std::array<uint8_t, 3>>& palette) {
    if (!dib.Handle || dib.Bytes < kHeaderBytes) return {};
    BitmapInfoHeader h{};
    std::memcpy(&h, dib.Handle, kHeaderBytes);
    // Negative heights, which mean rows from the top down, are refused here too, so the loops
    // below can count on one row order. The limit on the sides also bounds the product of row size
    // and height.
    if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > Imaging::kMaxSide || h.biHeight > Imaging::kMaxSide) return {};
    if (h.biBitCount != 8 && h.biBitCount != 24) return {};
    // A biClrUsed of 0 stands for 256 entries, and larger counts are cut to 256. The pixels start
    // right after these entries: a biSize of 40 with 16 entries puts them at 40 + 64 = 104.
    const size_t entries = h.biBitCount == 8 ? (h.biClrUsed ? std::min<size_t>(h.biClrUsed, 256) : 256) : 0;
    const size_t rowBytes = RowBytes(h.biWidth, h.biBitCount);
    const size_t offset = h.biSize + entries * 4;
    // Header, palette and rows must fit in the block before any of the palette or pixels is read.
    if (h.biSize < kHeaderBytes || offset + rowBytes * size_t(h.biHeight) > dib.Bytes) return {};
    const auto* base = static_cast<const uint8_t*>(dib.Handle);
    palette.clear();
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = base + h.biSize + i * 4;
        palette.push_back({e[2], e[1], e[0]});
    }
    // The new pixels are not cleared, since the loop writes each of them.
    wxImage image(h.biWidth, h.biHeight, false);
    uint8_t* out = image.GetData();
    for (int32_t y = 0; y < h.biHeight; ++y) {
        const uint8_t* row = base + offset + size_t(h.biHeight - 1 - y) * rowBytes;
        for (int32_t x = 0; x < h.biWidth; ++x, out += 3) {
            if (h.biBitCount == 8) {
                const uint8_t i = row[x];
                // An index past a short palette shows black instead of reading beyond it.
                const std::array<uint8_t, 3> c = i < palette.size() ? palette[i] : std::array<uint8_t, 3>{0, 0, 0};
                out[0] = c[0];
                out[1] = c[1];
                out[2] = c[2];
            } else {
                out[0] = row[x * 3 + 2];
                out[1] = row[x * 3 + 1];
                out[2] = row[x * 3];
            }
        }
    }
    return image;
}

// Formats the program reads through the control, and those it cannot.
bool Readable(const std::string& ext) {
    // The comparison is exact, so the extension must be in lower case, as Extension returns it.
    static const char* const kReadable[] = {"bmp", "jpg", "jpeg", "pcx", "png", "tga", "tif", "tiff"};
    return std::any_of(std::begin(kReadable), std::end(kReadable), [&](const char* e) { return ext == e; });
}

// A file format as the caller asks for it by code. wxBITMAP_TYPE_INVALID marks a known format that
// cannot be written; its name then goes into the refusal.
struct SaveFormat {
    int16_t Code;
    wxBitmapType Type;
    const char* Name;
};
const SaveFormat kSaveFormats[] = {
    {6, wxBITMAP_TYPE_BMP, "bmp"}, {10, wxBITMAP_TYPE_JPEG, "jpg"}, {1, wxBITMAP_TYPE_PCX, "pcx"},
    {75, wxBITMAP_TYPE_PNG, "png"}, {4, wxBITMAP_TYPE_TGA, "tga"},  {87, wxBITMAP_TYPE_TIFF, "tif"},
    {3, wxBITMAP_TYPE_TIFF, "tif"}, {56, wxBITMAP_TYPE_INVALID, "pct"}, {76, wxBITMAP_TYPE_INVALID, "psd"},
    {55, wxBITMAP_TYPE_INVALID, "ras"},
};

Control gControl;

}  // namespace

// dib is assigned only once a picture has been packed, so a failed load leaves it as it was.
std::string Control::LoadFile(const std::string& path, std::vector<uint8_t>& dib) {
    const std::string ext = Extension(path);
    if (!Readable(ext))
        return "Files of the type ." + ext + " cannot be imported. Save the picture as bmp, jpg, pcx, png, tga or tif.";
    // Silences wx's own error messages for this scope; the returned text takes their place.
    wxLogNull quiet;
    wxImage image;
    // Huge pictures are refused by their size before the pixels are read
    // where the format tells the size cheaply; the rest by their load.
    if (!pngcheck::ChunksWhole(path) || !image.LoadFile(wxString::FromUTF8(path))) return "The picture could not be read (not a picture, or too large).";
    if (image.GetWidth() > Imaging::kMaxSide || image.GetHeight() > Imaging::kMaxSide)
        return "The picture is too large: a side above 32767 pixels.";
    const int32_t w = image.GetWidth();
    const int32_t h = image.GetHeight();
    try {
        // The order of the tests counts: a stored palette is kept, grey goes to 8 bits without
        // loss, and only other pictures have their colours counted.
        if (image.HasPalette()) {
            dib = FromPalette(image, image.GetPalette());
        } else if (IsGrey(image)) {
            std::vector<std::array<uint8_t, 3>> greys(256);
            // Entry i is grey i, so a pixel's grey value is its index and one channel is enough
            // below.
            for (int i = 0; i < 256; ++i) greys[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
            const size_t n = size_t(w) * size_t(h);
            std::vector<uint8_t> indexes(n);
            const uint8_t* p = image.GetData();
            for (size_t i = 0; i < n; ++i) indexes[i] = p[i * 3];
            dib = PackBitmap(w, h, 8, greys, indexes.data(), nullptr);
        } else if (image.CountColours(Imaging::kMaxColours) > Imaging::kMaxColours) {
            // CountColours stops once it is past the limit, so a large picture need not be counted
            // in full. The quantizer allocates the palette and the index array, which the two
            // unique_ptr below then own and free.
            wxImage reduced;
            wxPalette* palette = nullptr;
            unsigned char* eight = nullptr;
            if (!wxQuantize::Quantize(image, reduced, &palette, Imaging::kReducedColours, &eight,
                                      wxQUANTIZE_RETURN_8BIT_DATA))
                return "The picture's colours could not be reduced.";
            std::unique_ptr<wxPalette> ownPalette(palette);
            std::unique_ptr<unsigned char[]> ownData(eight);
            std::vector<std::array<uint8_t, 3>> colours;
            for (int i = 0; palette && i < std::min(palette->GetColoursCount(), 256); ++i) {
                unsigned char r = 0, g = 0, b = 0;
                palette->GetRGB(i, &r, &g, &b);
                colours.push_back({r, g, b});
            }
            dib = PackBitmap(w, h, 8, colours, eight, nullptr);
        } else {
            // Coloured pictures without a palette and with at most kMaxColours colours come here;
            // 24 bits keep them exactly.
            dib = PackBitmap(w, h, 24, {}, nullptr, image.GetData());
        }
    } catch (const std::bad_alloc&) {
        return "There is not enough memory for the picture.";
    }
    return {};
}

// An unknown code, a format that cannot be written and a bitmap that does not unpack are refused
// in that order, before the file is touched.
std::string Control::SaveFile(const std::string& path, const ImgHandleRecord& dib, int16_t formatCode, int16_t bits) {
    const SaveFormat* format = nullptr;
    for (const SaveFormat& f : kSaveFormats)
        if (f.Code == formatCode) format = &f;
    if (!format) return "Unknown file format " + std::to_string(formatCode) + ".";
    if (format->Type == wxBITMAP_TYPE_INVALID)
        return std::string("Files of the type .") + format->Name + " cannot be written. Choose bmp, jpg, pcx, png, tga or tif.";
    std::vector<std::array<uint8_t, 3>> palette;
    wxImage image = Unpack(dib, palette);
    if (!image.IsOk()) return "The picture could not be made.";
    // The palette is empty for a 24-bit bitmap, so a request for 8 bits then falls through to the
    // other branch.
    if (bits == 8 && !palette.empty()) {
        std::vector<unsigned char> r, g, b;
        for (const auto& c : palette) {
            r.push_back(c[0]);
            g.push_back(c[1]);
            b.push_back(c[2]);
        }
        image.SetPalette(wxPalette(int(palette.size()), r.data(), g.data(), b.data()));
        if (format->Type == wxBITMAP_TYPE_BMP) image.SetOption(wxIMAGE_OPTION_BMP_FORMAT, wxBMP_8BPP_PALETTE);
        if (format->Type == wxBITMAP_TYPE_PNG) image.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_PALETTE);
    } else if (format->Type == wxBITMAP_TYPE_BMP) {
        image.SetOption(wxIMAGE_OPTION_BMP_FORMAT, wxBMP_24BPP);
    }
    // These are TIFF's own compression numbers: code 87 writes LZW (5), code 3 writes uncompressed
    // (1).
    if (format->Type == wxBITMAP_TYPE_TIFF) image.SetOption(wxIMAGE_OPTION_TIFF_COMPRESSION, formatCode == 87 ? 5 : 1);
    if (format->Type == wxBITMAP_TYPE_JPEG) image.SetOption(wxIMAGE_OPTION_QUALITY, 90);
    wxLogNull quiet;
    if (!image.SaveFile(wxString::FromUTF8(path), format->Type)) return "The picture could not be written.";
    return {};
}

void Install() {
    // Without further handlers wx reads and writes only BMP. Finding both of these means they were
    // added before, so a second call adds nothing.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG) || !wxImage::FindHandler(wxBITMAP_TYPE_TIFF)) wxInitAllImageHandlers();
    Imaging::SetControl(&gControl);
}

// The control is a static object, so there is nothing to free here.
void Uninstall() { Imaging::SetControl(nullptr); }

}  // namespace WxImaging
