// The main window's imaging control: graphic files of every type of the
// import and export lists read into and written from packed bitmaps, on the
// platform's imaging road. Tests may install another control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ksimg32.h"

namespace Imaging {

// A picture of more colours than this is reduced to kReducedColours at
// 8 bits per pixel before it is taken as a bitmap.
constexpr uint32_t kMaxColours = 65535;
constexpr int kReducedColours = 220;

// File statuses of a refused load, as the file error box shows them.
constexpr int16_t kUnreadable = 3;
constexpr int16_t kTooLarge = 5;

struct LoadResult {
    int16_t FileError = 0;  // 0 loaded, else kUnreadable or kTooLarge
    std::string Why;        // for the trace
};

class ImagingControl {
public:
    virtual ~ImagingControl() = default;
    // Loads the file as stored and hands it out as a packed bitmap (8 bits
    // with its palette, or 24 bits).
    virtual LoadResult LoadFile(const std::string& path, std::vector<uint8_t>& dib) = 0;
    // Saves the bitmap in the format of the code with that many bits per
    // pixel, as a new file. Empty when written, else why not.
    virtual std::string SaveFile(const std::string& path, const ImgHandleRecord& dib, int16_t formatCode,
                                 int16_t bits) = 0;
};

ImagingControl& Control();
// nullptr puts the platform's road back.
void SetControl(ImagingControl* control);

}  // namespace Imaging
