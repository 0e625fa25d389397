// Image output options, read once at start-up from section [Options].
#pragma once

#include <cstdint>
#include <string>

namespace Options {

extern int16_t VGAPixels;
extern int16_t Compress;
extern int16_t UsePalette;

void SetDefaultOptions();
// Reads the three keys of [Options], each with its current value as the
// default; 0.
int16_t LoadOptions(const std::string& iniPath);

}  // namespace Options
