// Pictures made for the tests by tools the project did not write (gm and
// ImageMagick's convert), a WordPerfect graphic written here (no packaged
// tool writes one), and the checks that a file is of its format before it
// is used: a tool may silently write another format under the extension.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace graphicfixtures {

inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

inline bool HaveTool(const std::string& tool) { return !Shell("command -v " + tool).empty(); }

inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A grey Gaussian spot of known centre on a dark ground.
struct Spot {
    int Width = 160, Height = 120;
    double X = 70.3, Y = 52.6, Sigma = 9.0;
    uint8_t Value(int x, int y) const {
        const double r2 = (x - X) * (x - X) + (y - Y) * (y - Y);
        return uint8_t(std::lround(240.0 * std::exp(-r2 / (2 * Sigma * Sigma))));
    }
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> p(size_t(Width) * size_t(Height));
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) p[size_t(y) * size_t(Width) + size_t(x)] = Value(x, y);
        return p;
    }
};

inline void WritePgm(const std::string& path, const Spot& s) {
    const std::vector<uint8_t> p = s.Pixels();
    Write(path, "P5\n" + std::to_string(s.Width) + " " + std::to_string(s.Height) + "\n255\n" +
                    std::string(p.begin(), p.end()));
}

// The intensity-weighted centre of values above a floor.
template <typename T>
void Centroid(const T* values, int width, int height, int stride, double floor, double& cx, double& cy) {
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = double(values[size_t(y) * size_t(stride) + size_t(x)]) - floor;
            if (v <= 0) continue;
            sum += v;
            sx += v * x;
            sy += v * y;
        }
    cx = sum > 0 ? sx / sum : -1;
    cy = sum > 0 ? sy / sum : -1;
}

inline void Le16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8 & 0xFF));
}

// A WordPerfect graphic (level 1) of one 8-bit grey bitmap, rows as
// literal runs.
inline void WriteWpg(const std::string& path, const Spot& s) {
    std::string f("\xFFWPC", 4);
    f += std::string("\x10\0\0\0", 4);           // data offset 16
    f += std::string("\x01\x16\x01\x00", 4);     // product, file type, version
    f += std::string("\0\0\0\0", 4);             // no encryption, reserved
    auto record = [&](uint8_t type, const std::string& body) {
        f.push_back(char(type));
        const size_t n = body.size();
        if (n < 0xFF) {
            f.push_back(char(n));
        } else if (n < 0x8000) {
            f.push_back(char(0xFF));
            Le16(f, uint32_t(n));
        } else {
            f.push_back(char(0xFF));
            Le16(f, uint32_t(n >> 16) | 0x8000);
            Le16(f, uint32_t(n & 0xFFFF));
        }
        f += body;
    };
    std::string start("\x01\x00", 2);
    Le16(start, uint32_t(s.Width));
    Le16(start, uint32_t(s.Height));
    record(0x0F, start);
    std::string colours;
    Le16(colours, 0);
    Le16(colours, 256);
    for (int i = 0; i < 256; ++i) colours += std::string(3, char(i));
    record(0x0E, colours);
    std::string bitmap;
    for (uint32_t v : {uint32_t(s.Width), uint32_t(s.Height), 8u, 75u, 75u}) Le16(bitmap, v);
    const std::vector<uint8_t> p = s.Pixels();
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; x += 127) {
            const int n = std::min(127, s.Width - x);
            bitmap.push_back(char(n));
            bitmap.append(reinterpret_cast<const char*>(p.data()) + size_t(y) * size_t(s.Width) + size_t(x), size_t(n));
        }
    record(0x0B, bitmap);
    record(0x10, "");
    Write(path, f);
}

// Whether the file's bytes are of the format its extension names.
inline bool OfFormat(const std::string& path, const std::string& ext) {
    const std::string b = Read(path);
    auto at = [&](size_t offset, const std::string& magic) {
        return b.size() >= offset + magic.size() && b.compare(offset, magic.size(), magic) == 0;
    };
    if (ext == "bmp") return at(0, "BM");
    if (ext == "jpg") return at(0, "\xFF\xD8\xFF");
    if (ext == "png") return at(0, "\x89PNG\r\n\x1A\n");
    if (ext == "psd") return at(0, "8BPS");
    if (ext == "ras") return at(0, "\x59\xA6\x6A\x95");
    if (ext == "tif") return at(0, std::string("II*\0", 4)) || at(0, std::string("MM\0*", 4));
    if (ext == "wpg") return at(0, "\xFFWPC");
    if (ext == "eps") return at(0, "%!PS-Adobe") || at(0, "\xC5\xD0\xD3\xC6");
    if (ext == "pcx") return b.size() > 128 && b[0] == 0x0A && b[2] == 1;
    if (ext == "pct") return at(522, std::string("\x00\x11\x02\xFF", 4));
    // TARGA has no magic: an uncompressed or run-length grey, colour-mapped
    // or true-colour image type, with the version-2 footer when present.
    if (ext == "tga")
        return b.size() > 18 && uint8_t(b[1]) <= 1 &&
               std::string("\x01\x02\x03\x09\x0A\x0B", 6).find(b[2]) != std::string::npos;
    return false;
}

// The tools' names for the formats that need one.
inline std::string Coder(const std::string& ext) {
    if (ext == "pct") return "PICT:";
    if (ext == "ras") return "SUN:";
    if (ext == "eps") return "EPS:";
    return "";
}

// Converts with the tool ("gm" or "convert"); the command's output when it
// fails.
inline std::string Convert(const std::string& tool, const std::string& from, const std::string& to,
                           const std::string& ext, std::string options = "") {
    // ImageMagick 6 stores TARGA rows from the top while its header says
    // they start at the bottom, unless told the orientation.
    if (tool == "convert" && ext == "tga") options += " -orient top-left";
    const std::string command = (tool == "gm" ? "gm convert " : "convert ") + options + " '" + from + "' '" + Coder(ext) + to + "'";
    const std::string out = Shell(command + " && echo CONVERTED");
    return out.find("CONVERTED") != std::string::npos ? "" : command + ": " + out;
}

// The raster formats and the tool each one's fixtures are made with: gm
// where it writes the format, convert for PSD (gm has no PSD coder), this
// file for WPG ("self").
struct Source {
    const char* Tool;
    const char* Ext;
};
inline const std::vector<Source>& RasterSources() {
    static const std::vector<Source> sources = {{"gm", "bmp"}, {"gm", "jpg"},      {"gm", "pct"}, {"gm", "pcx"},
                                                {"gm", "png"}, {"gm", "ras"},      {"gm", "tga"}, {"gm", "tif"},
                                                {"convert", "psd"}, {"self", "wpg"}};
    return sources;
}

// The spot's file of the format made by the tool from its PGM file; empty
// when made, else why not.
inline std::string Make(const std::string& tool, const Spot& spot, const std::string& pgm, const std::string& file,
                        const std::string& ext) {
    if (tool == "self") {
        WriteWpg(file, spot);
        return "";
    }
    return Convert(tool, pgm, file, ext);
}

// A PICT file's pixel map: true when indexed (PackBitsRect), false when
// direct (DirectBitsRect); nothing when it holds neither.
inline std::optional<bool> PictIndexed(const std::string& path) {
    const std::string b = Read(path);
    for (size_t i = 522; i + 1 < b.size(); i += 2) {
        if (b[i] == 0 && (b[i + 1] == char(0x98) || b[i + 1] == char(0x99))) return true;
        if (b[i] == 0 && (b[i + 1] == char(0x9A) || b[i + 1] == char(0x9B))) return false;
    }
    return std::nullopt;
}

inline std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

inline void PutLe16(std::string& b, size_t at, uint32_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
inline void PutBe16(std::string& b, size_t at, uint32_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}
inline void PutBe32(std::string& b, size_t at, uint32_t v) { b.replace(at, 4, Be32(v)); }

// A small picture of the format with its header made to declare 20000 x
// 20000 (the file stays far under a megabyte).
inline std::string Declare20000(const std::string& ext, std::string b) {
    const uint32_t n = 20000;
    if (ext == "bmp") {
        b[18] = char(n & 0xFF), b[19] = char(n >> 8), b[20] = 0, b[21] = 0;
        b[22] = char(n & 0xFF), b[23] = char(n >> 8), b[24] = 0, b[25] = 0;
    } else if (ext == "png") {
        PutBe32(b, 16, n);
        PutBe32(b, 20, n);
        PutBe32(b, 29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.data()) + 12, 17)));
    } else if (ext == "jpg") {
        for (size_t i = 2; i + 8 < b.size(); ++i)
            if (uint8_t(b[i]) == 0xFF && (uint8_t(b[i + 1]) == 0xC0 || uint8_t(b[i + 1]) == 0xC2)) {
                PutBe16(b, i + 5, n);
                PutBe16(b, i + 7, n);
                break;
            }
    } else if (ext == "tif") {
        const bool le = b[0] == 'I';
        auto u16 = [&](size_t at) { return le ? uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8
                                              : uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]); };
        auto u32 = [&](size_t at) { return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
        const size_t ifd = u32(4);
        for (uint32_t e = 0; e < u16(ifd); ++e) {
            const size_t at = ifd + 2 + e * 12;
            const uint32_t tag = u16(at), type = u16(at + 2);
            if (tag != 256 && tag != 257) continue;
            std::string v = type == 3 ? std::string{le ? char(n & 0xFF) : char(n >> 8), le ? char(n >> 8) : char(n & 0xFF), 0, 0}
                                      : (le ? std::string{char(n & 0xFF), char(n >> 8), 0, 0} : Be32(n));
            b.replace(at + 8, 4, v);
        }
    } else if (ext == "pcx") {
        PutLe16(b, 8, n - 1);
        PutLe16(b, 10, n - 1);
        PutLe16(b, 66, n);  // bytes a plane's row
    } else if (ext == "tga") {
        PutLe16(b, 12, n);
        PutLe16(b, 14, n);
    } else if (ext == "ras") {
        PutBe32(b, 4, n);
        PutBe32(b, 8, n);
    } else if (ext == "pct") {
        PutBe16(b, 518, n);
        PutBe16(b, 520, n);
    } else if (ext == "psd") {
        PutBe32(b, 14, n);
        PutBe32(b, 18, n);
    } else if (ext == "wpg") {
        // The start record's and the bitmap record's sizes.
        PutLe16(b, 20, n);
        PutLe16(b, 22, n);
        const size_t bitmap = b.find(std::string("\x0B\xFF", 2));
        if (bitmap != std::string::npos) {
            const size_t body = bitmap + ((uint8_t(b[bitmap + 3]) & 0x80) ? 6 : 4);
            PutLe16(b, body, n);
            PutLe16(b, body + 2, n);
        }
    }
    return b;
}

// Small files that once sent the imaging library to guess a reader of its
// own from the content (and on to an outside program): each is refused.
struct Hostile {
    const char* Name;
    const char* Ext;
    std::string Bytes;
};
inline std::vector<Hostile> HostilePictures() {
    // Its first bytes are an MPEG header.
    std::string tga("\x00\x00\x01\xb3", 4);
    tga.resize(32, '\0');
    // A PDF with the PICT version opcode where PICT has it.
    std::string pdf = "%PDF-1.4\n";
    pdf.resize(600, ' ');
    pdf.replace(522, 4, std::string("\x00\x11\x02\xFF", 4));
    // A WPG whose PostScript record holds an SVG drawing.
    const std::string svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                            "<rect width=\"5\" height=\"5\" fill=\"red\"/></svg>";
    std::string wpg("\xFFWPC\x10\0\0\0\x01\x16\x01\x00\0\0\0\0", 16);
    wpg += std::string("\x0F\x06\x01\x00\x0A\x00\x0A\x00", 8);
    wpg += std::string("\x11\xFF", 2);
    Le16(wpg, uint32_t(svg.size() + 8));
    wpg += std::string(8, '\0') + svg;
    wpg += std::string("\x10\x00", 2);
    return {{"a TGA of 32 bytes", "tga", tga}, {"a PICT that begins as a PDF", "pct", pdf}, {"a WPG holding an SVG", "wpg", wpg}};
}

}  // namespace graphicfixtures
