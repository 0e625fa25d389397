// The main window's imaging control: graphic files (bmp, jpg, pcx, png,
// tga, tif) read into and written from packed bitmaps. The wx program
// installs the control; the headless default reads and writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ksimg32.h"

namespace Imaging {

// The largest side of a picture the program takes in.
constexpr int32_t kMaxSide = 32767;
// A picture of more colours than this is reduced to kReducedColours at
// 8 bits per pixel before it is taken as a bitmap.
constexpr uint32_t kMaxColours = 65535;
constexpr int kReducedColours = 220;

class ImagingControl {
public:
    virtual ~ImagingControl() = default;
    // Loads the file as stored and hands it out as a packed bitmap (8 bits
    // with its palette, or 24 bits). Empty when loaded, else why not.
    virtual std::string LoadFile(const std::string& path, std::vector<uint8_t>& dib) = 0;
    // Saves the bitmap in the format of the code with that many bits per
    // pixel, as a new file. Empty when written, else why not.
    virtual std::string SaveFile(const std::string& path, const ImgHandleRecord& dib, int16_t formatCode,
                                 int16_t bits) = 0;
};

ImagingControl& Control();
void SetControl(ImagingControl* control);

}  // namespace Imaging
