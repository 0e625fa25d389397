// The calibration files the correction filters read from the data folder:
// the rejection maps (RGB images, pure white marks a good pixel), the dark
// polynomials (little-endian doubles, a fixed number per pixel) and the
// pixel selection a line sensor's tables were stored with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zcamera/filters/ZFrameLayout.h"

namespace zcam {

// The calibration files in the data folder, in the library's path form.
inline constexpr const char* kUnsaturatedMapFile = ".\\data\\rej1_unsaturated.png";
inline constexpr const char* kNoisyMapFile = ".\\data\\rej2_noisy.png";
inline constexpr const char* kDarkAverageFile = ".\\data\\rej2_average.csv";
inline constexpr const char* kGainFactorsFile = ".\\data\\rej3_gainfactors.csv";
inline constexpr const char* kGreyLevelFile = ".\\data\\rej3_greylevel.csv";
inline constexpr const char* kDarkPolynomialFile = ".\\data\\darkpoly.bin";
inline constexpr const char* kDarkPolynomialInfoFile = ".\\data\\darkpoly_info.csv";

// An RGB image as the toolkit loads it (any format it detects).
struct ZRejectionMap {
    uint32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;  // 3 bytes a pixel, row by row
    bool White(size_t i) const { return Rgb[3 * i] == 255 && Rgb[3 * i + 1] == 255 && Rgb[3 * i + 2] == 255; }
};

// false when the file is missing or no image.
bool LoadRejectionMap(const char* path, ZRejectionMap& map);
// Writes the map back as PNG (replacing the file); false when it cannot.
bool SaveRejectionMap(const char* path, const ZRejectionMap& map);

// The dark polynomials: exactly pixels x terms doubles, or nothing (a file
// of another size, a missing file, or too large a request).
std::vector<double> ReadDarkPolynomials(const char* path, size_t pixels, size_t terms);

// The pixel selection of the stored tables: the sixth number of
// rej3_greylevel.csv, bits 0, 4, 8 and 12 for the phases 0 to 3; false when
// the file cannot be opened.
bool ReadStoredSelection(const char* path, bool (&selection)[4]);

}  // namespace zcam
