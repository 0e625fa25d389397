// The camera's display: the description of its display frame (a bitmap
// header and a palette in the drawing interface's layout), the colour
// modes, and the conversion of the 16-bit frame into the display frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zcamera/ZLog.h"

namespace zcam {

// The 40-byte device-independent bitmap header, as drawing interfaces take it.
struct ZBitmapInfoHeader {
    uint32_t Size = 40;
    int32_t Width = 0;
    int32_t Height = 0;  // negative: rows top-down
    uint16_t Planes = 1;
    uint16_t BitCount = 8;
    uint32_t Compression = 0;
    uint32_t SizeImage = 0;
    int32_t XPelsPerMeter = 0;
    int32_t YPelsPerMeter = 0;
    uint32_t ClrUsed = 256;
    uint32_t ClrImportant = 0;
};
static_assert(sizeof(ZBitmapInfoHeader) == 40);

enum ZColourMode : uint32_t { ZColourGrey = 0, ZColourHue = 1, ZColourGrey2 = 2, ZColourProfile = 3 };

constexpr uint32_t kPaletteRoom = 65536;

class ZDisplay {
public:
    ZDisplay();

    // A new description for the size, with the current colour mode applied.
    void Build(int32_t width, int32_t height, uint32_t maxPixelValue);
    // Steps of the colour modes; a mode above 3 only puts back 256 colours of 8 bits.
    void SetColourMode(uint32_t mode, uint32_t maxPixelValue);
    uint32_t ColourMode() const { return mode_; }
    void SetProfilePath(const std::string& path) { profile_ = path; }
    const std::string& ProfilePath() const { return profile_; }

    const ZBitmapInfoHeader& Header() const { return header_; }
    uint32_t PaletteLength() const { return header_.ClrUsed; }
    // Entry i: 4 bytes (blue, green, red, 0 in the grey and profile modes).
    const uint8_t* Entry(uint32_t i) const { return &palette_[size_t(i) * 4]; }
    bool LargePalette() const { return header_.BitCount == 32; }

    // Red, green and blue of the entry for a pixel value (bytes 2, 1, 0);
    // a value past the palette traces "This isn't right" and leaves them.
    void GetPaletteNdx(uint32_t value, uint32_t shift, uint8_t* red, uint8_t* green, uint8_t* blue,
                       const ZTrace& trace) const;

    // The 16-bit frame into the display frame: the 32-bit frame in the large
    // palette modes, else the 8-bit frame by min(p >> shift, 255).
    void ConvertFrame(const uint16_t* frame, size_t pixels, uint32_t shift, uint8_t* frame8, uint8_t* frame32) const;
    // The 32-bit frame from the 8-bit one, for a palette of exactly 256 entries.
    void Fill32From8(const uint8_t* frame8, size_t pixels, uint8_t* frame32) const;

private:
    void Grey();
    bool LoadProfile(uint32_t maxPixelValue);
    ZBitmapInfoHeader header_;
    std::vector<uint8_t> palette_;
    uint32_t mode_ = ZColourGrey;
    std::string profile_;
};

// The 8-bit display frame: each pixel shifted right and held at 255 (0 for
// a shift of 16 or more).
void ConvertTo8(const uint16_t* src, uint8_t* dst, size_t n, uint32_t shift);
// Test seam: the vector target the conversion runs on now.
const char* ConvertTo8Target();

}  // namespace zcam
