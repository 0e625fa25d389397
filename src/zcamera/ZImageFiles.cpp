// The camera's frame as a file: an image in the format its extension names,
// a frame table, or raw data. 16-bit grey images (colour mode 2 to a PNG or
// TIFF file) are written with libpng and libtiff, the others through the
// toolkit's image class. Every file replaces the old one whole.
#include <png.h>
#include <tiffio.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera/ZPaths.h"
#include "zcamera/ZUiThread.h"
#include "durable.h"

namespace zcam {

namespace {

// The text after the last dot of the file name, empty without one: /a.b/c gives nothing, as its
// dot stands before the last slash. Case is kept, so the comparisons with png or csv match lower
// case only.
std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

bool WritePng16(const std::string& path, const uint16_t* frame, uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // Made before setjmp, so that a jump back from libpng passes over no destructor and the row is
    // freed on return.
    std::vector<uint8_t> row(size_t{width} * 2);
    // libpng reports an error by jumping back here with a nonzero value; the block is then skipped
    // with ok still false.
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y) {
            const uint16_t* p = frame + size_t{y} * width;
            for (uint32_t x = 0; x < width; ++x) {  // samples are big-endian in the file
                // 0x1234 becomes the bytes 0x12, 0x34.
                row[2 * x] = static_cast<uint8_t>(p[x] >> 8);
                row[2 * x + 1] = static_cast<uint8_t>(p[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // Closed whether or not the image went well; a failure to flush the last bytes counts as a
    // failed write.
    return std::fclose(file) == 0 && ok;
}

bool WriteTiff16(const std::string& path, const uint16_t* frame, uint32_t width, uint32_t height) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    bool ok = true;
    std::vector<uint16_t> row(width);
    for (uint32_t y = 0; y < height && ok; ++y) {
        // TIFFWriteScanline takes a non-const buffer, so each row goes through a copy and the
        // frame stays as it is.
        std::memcpy(row.data(), frame + size_t{y} * width, size_t{width} * 2);
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// Red, green and blue of hue h degrees at full saturation and value.
void Hue(double h, uint8_t* rgb) {
    // Hue 90 falls in sector 1 with f 0.5, giving red 127, green 255, blue 0; 360 wraps round to
    // pure red.
    h = std::fmod(h, 360.0);
    const int sector = static_cast<int>(h / 60.0) % 6;
    const double f = h / 60.0 - std::floor(h / 60.0);
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = 1, g = f; break;
        case 1: r = 1 - f, g = 1; break;
        case 2: g = 1, b = f; break;
        case 3: g = 1 - f, b = 1; break;
        case 4: r = f, b = 1; break;
        default: r = 1, b = 1 - f; break;
    }
    rgb[0] = static_cast<uint8_t>(r * 255);
    rgb[1] = static_cast<uint8_t>(g * 255);
    rgb[2] = static_cast<uint8_t>(b * 255);
}

}  // namespace

// The answer is 0 in every case, so it does not tell whether a file was written.
uint32_t ZCameraImpl::SaveImageCSV(const char* file) {
    if (!file) return 0;
    std::lock_guard lock(cameraLock_);
    durable::Replacement out(MapPath(file));
    if (out.Error() != 0) return 0;
    FILE* f = std::fopen(out.TempPath().c_str(), "w");
    if (!f) return 0;
    WriteFrameTable(f, buffers_.Frame16(), static_cast<size_t>(S.Width) * static_cast<size_t>(S.Height), S.Width);
    out.Commit();
    return 0;
}

// Answers 0 like SaveImageCSV, whatever becomes of the file. A pixel of 0x1234 is stored as 0x34,
// 0x12.
uint32_t ZCameraImpl::SaveRawFrame(const char* file) {
    if (!file) return 0;
    std::lock_guard lock(cameraLock_);
    const size_t pixels = static_cast<size_t>(S.Width) * static_cast<size_t>(S.Height);
    std::vector<uint8_t> bytes(pixels * 2);
    const uint16_t* frame = buffers_.Frame16();
    for (size_t i = 0; i < pixels; ++i) {  // little-endian whatever the host
        bytes[2 * i] = static_cast<uint8_t>(frame[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(frame[i] >> 8);
    }
    WriteRawFile(file, bytes.data(), bytes.size());
    return 0;
}

// The extension chooses the path: csv and bin go to their own writers, png and tif in mode
// ZColourGrey2 keep 16-bit samples, and others the toolkit knows are painted into an image of 8
// bits a channel. The camera lock is held throughout, as the frame and the shared 8-bit and 32-bit
// buffers are used to the end.
uint32_t ZCameraImpl::SaveImageBitmap(const char* file) {
    if (!file) return ZC_ERR_WRITE;
    std::lock_guard lock(cameraLock_);
    const std::string path = MapPath(file);
    const std::string extension = Extension(path);
    // Both take the camera lock again, which is re-entrant, and get the name as the caller gave
    // it, since SaveImageCSV maps it itself.
    if (extension == "csv") return SaveImageCSV(file);
    if (extension == "bin") return SaveRawFrame(file);
    const uint32_t width = S.Width, height = S.Height;
    const size_t pixels = size_t{width} * height;
    const uint16_t* frame = buffers_.Frame16();
    const uint32_t mode = display_.ColourMode();
    durable::Replacement out(path);
    if (out.Error() != 0 || pixels == 0) return ZC_ERR_WRITE;
    if (mode == ZColourGrey2 && (extension == "png" || extension == "tif")) {
        const bool ok = extension == "png" ? WritePng16(out.TempPath(), frame, width, height)
                                           : WriteTiff16(out.TempPath(), frame, width, height);
        // Committed only after a complete write.
        return ok && out.Commit() == 0 ? 0 : ZC_ERR_WRITE;
    }
    EnsureImageHandlers();
    wxImageHandler* handler = wxImage::FindHandler(wxString::FromUTF8(extension), wxBITMAP_TYPE_ANY);
    if (!handler) return ZC_ERR_WRITE;
    display_.ConvertFrame(frame, pixels, S.Shift, buffers_.Frame8(), buffers_.Frame32());
    const bool small = !display_.LargePalette();
    const uint8_t* frame8 = buffers_.Frame8();
    // false leaves the pixels unset; the loop below writes all three bytes of each one.
    wxImage image(static_cast<int>(width), static_cast<int>(height), false);
    uint8_t* rgb = image.GetData();
    for (size_t i = 0; i < pixels; ++i, rgb += 3) {
        // A small palette is indexed by the 8-bit frame, a large one by the 16-bit values
        // themselves.
        const uint32_t v = small ? frame8[i] : frame[i];
        switch (mode) {
            case ZColourGrey:
                rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(v);
                break;
            case ZColourHue:
                // 4096 values span the circle: 1024 gives 90 degrees, and 4096 is back at 0.
                Hue(frame[i] * 360.0 / 4096.0, rgb);
                break;
            case ZColourGrey2:
                // High byte in red, low byte in green: 0x1234 becomes 0x12, 0x34, 0, so a lossless
                // format still holds the whole value.
                rgb[0] = static_cast<uint8_t>(frame[i] >> 8);
                rgb[1] = static_cast<uint8_t>(frame[i]);
                rgb[2] = 0;
                break;
            default:
                // A value past the end of the palette has no entry and is painted black.
                if (v < display_.PaletteLength()) {
                    const uint8_t* e = display_.Entry(v);
                    // Palette entries hold blue first, the image wants red first.
                    rgb[0] = e[2], rgb[1] = e[1], rgb[2] = e[0];
                } else {
                    rgb[0] = rgb[1] = rgb[2] = 0;
                }
                break;
        }
    }
    wxLogNull quiet;  // a refused file is answered by 10007, not a log window
    // The type is given outright, so the temporary file's name need not end in the wanted
    // extension.
    const bool saved = image.SaveFile(wxString::FromUTF8(out.TempPath()), handler->GetType());
    return saved && out.Commit() == 0 ? 0 : ZC_ERR_WRITE;
}

}  // namespace zcam
