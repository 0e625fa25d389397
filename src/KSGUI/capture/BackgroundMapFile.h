// Reading a background map file: the 32-byte header and the rows, checked
// whole before anything is handed on, so that a file that is refused cannot
// touch the map in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/backgnd.h"

namespace backgnd {

// Reads the map file at path for a map of height rows of stride samples:
// its header into header and its rows into pixels (resized to stride x
// height). LoadOk; LoadNotRead when the file does not open, its header
// cannot be read or holds values no map file has; LoadShort when it holds
// fewer rows; LoadOtherSize when its header names another map size.
int16_t ReadBackgroundMapFile(const std::string& path, int32_t stride, int32_t height, BackgroundMapHeader& header,
                              std::vector<uint16_t>& pixels);

}  // namespace backgnd
