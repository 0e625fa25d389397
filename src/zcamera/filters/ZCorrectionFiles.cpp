/*
 * Moves calibration data between the data folder and memory: rejection maps in both directions,
 * dark polynomials and the stored pixel selection inwards only. Each function maps its path first
 * and reports failure by its result, false or an empty vector, so a caller can do without the
 * file. The functions share no state and can be called in any order.
 */
#include "zcamera/filters/ZCorrectionFiles.h"

#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "zcamera/ZDataFiles.h"
#include "zcamera/ZPaths.h"
#include "zcamera/ZUiThread.h"
#include "durable.h"
#include "pngcheck.h"

namespace zcam {

bool LoadRejectionMap(const char* path, ZRejectionMap& map) {
    const std::string file = MapPath(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    EnsureImageHandlers();
    wxLogNull quiet;  // an unreadable map disables a filter, it is not reported
    wxImage image;
    if (!pngcheck::ChunksWhole(file)) return false;
    if (!image.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_ANY) || !image.IsOk()) return false;
    map.Width = static_cast<uint32_t>(image.GetWidth());
    map.Height = static_cast<uint32_t>(image.GetHeight());
    const uint8_t* rgb = image.GetData();
    // The pixels are copied because the image frees its own buffer on return. Every failure
    // returns earlier, so the caller's map is then untouched.
    map.Rgb.assign(rgb, rgb + size_t{map.Width} * map.Height * 3);
    return true;
}

bool SaveRejectionMap(const char* path, const ZRejectionMap& map) {
    // A buffer shorter than the stated size is refused, since the copy below would read past its
    // end.
    if (map.Width == 0 || map.Height == 0 || map.Rgb.size() < size_t{map.Width} * map.Height * 3) return false;
    EnsureImageHandlers();
    wxLogNull quiet;
    wxImage image(static_cast<int>(map.Width), static_cast<int>(map.Height), false);
    std::memcpy(image.GetData(), map.Rgb.data(), size_t{map.Width} * map.Height * 3);
    durable::Replacement out(MapPath(path));
    if (out.Error() != 0) return false;
    return image.SaveFile(wxString::FromUTF8(out.TempPath()), wxBITMAP_TYPE_PNG) && out.Commit() == 0;
}

std::vector<double> ReadDarkPolynomials(const char* path, size_t pixels, size_t terms) {
    std::vector<double> values;
    const std::string file = MapPath(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // The terms == 0 test protects the division, and the division keeps the product from
    // overflowing. 1000 pixels of 6 terms need exactly 48000 bytes.
    if (ec || terms == 0 || pixels > SIZE_MAX / 8 / terms || size != pixels * terms * 8) return values;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return values;
    values.resize(pixels * terms);
    for (size_t i = 0; i < values.size(); ++i) {  // little-endian whatever the host
        uint64_t bits = 0;
        // Starts at the last byte, the most significant: 1.0 is stored as six zero bytes, then F0
        // 3F.
        for (int b = 7; b >= 0; --b) bits = bits << 8 | bytes[8 * i + b];
        std::memcpy(&values[i], &bits, 8);
    }
    return values;
}

bool ReadStoredSelection(const char* path, bool (&selection)[4]) {
    FILE* f = std::fopen(MapPath(path).c_str(), "r");
    if (!f) return false;
    int32_t numbers[6] = {};
    ReadIntMatrix(f, numbers, 6);
    // A sixth number of 4097 (hex 1001) selects phases 0 and 3.
    for (int phase = 0; phase < 4; ++phase) selection[phase] = (numbers[5] >> (4 * phase) & 1) != 0;
    return true;
}

}  // namespace zcam
