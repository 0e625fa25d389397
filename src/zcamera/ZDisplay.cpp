/*
 * Keeps a bitmap header and a palette that describe the display frame, and turns 16-bit pixels
 * into colours through them. Build resets both and lets SetColourMode fill them in. The header's
 * bit count then steers the rest: at 32 a pixel value indexes the palette directly, at 8 it is
 * shifted down first. Changing the mode therefore also changes which buffer ConvertFrame writes.
 */
#include "zcamera/ZDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zcamera.h"

namespace zcam {

namespace {
// Shifting a 32-bit value by 32 or more is undefined, and 16 already clears any 16-bit pixel.
uint32_t LimitShift(uint32_t shift) { return std::min<uint32_t>(shift, 16); }
}  // namespace

// The palette gets its full room once and is never resized, so changing modes leaves pointers from
// Entry valid.
ZDisplay::ZDisplay() : palette_(size_t{kPaletteRoom} * 4, 0) { Grey(); }

void ZDisplay::Grey() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t* e = &palette_[i * 4];
        e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
        e[3] = 0;
    }
}

void ZDisplay::Build(int32_t width, int32_t height, uint32_t maxPixelValue) {
    header_ = ZBitmapInfoHeader{};
    header_.Width = width;
    header_.Height = -height;
    header_.SizeImage = static_cast<uint32_t>(std::max(width, 0)) * static_cast<uint32_t>(std::max(height, 0));
    std::fill(palette_.begin(), palette_.end(), 0);
    SetColourMode(mode_, maxPixelValue);
}

void ZDisplay::SetColourMode(uint32_t mode, uint32_t maxPixelValue) {
    // Undoes an earlier large palette; the hue mode and LoadProfile raise these fields again where
    // needed.
    header_.BitCount = 8;
    header_.ClrUsed = 256;
    // mode_ stays as it was, so the next Build applies the earlier mode.
    if (mode > ZColourProfile) return;
    // Adding in 64 bits keeps the largest maxPixelValue from wrapping to 0, so length is at least
    // 1 and can be divided by.
    const uint32_t length = std::min<uint64_t>(uint64_t{maxPixelValue} + 1, kPaletteRoom);
    if (mode == ZColourHue) {
        header_.BitCount = 32;
        header_.ClrUsed = length;
        for (uint32_t i = 0; i < length; ++i) {
            // With length 4096, entry 1024 has h = 90, k = 1 and f = 0.5, so r, g, b are 0.5, 1,
            // 0.
            const double h = i * 360.0 / length;
            const double k = std::floor(h / 60.0);
            const double f = h / 60.0 - k;
            double r = 0, g = 0, b = 0;
            switch (static_cast<int>(k)) {
                case 0: r = 1, g = f, b = 0; break;
                case 1: r = 1 - f, g = 1, b = 0; break;
                case 2: r = 0, g = 1, b = f; break;
                case 3: r = 0, g = 1 - f, b = 1; break;
                case 4: r = f, g = 0, b = 1; break;
                default: r = 1, g = 0, b = 1 - f; break;
            }
            uint8_t* e = &palette_[size_t(i) * 4];
            e[0] = static_cast<uint8_t>(r * 255);
            e[1] = static_cast<uint8_t>(g * 255);
            e[2] = static_cast<uint8_t>(b * 255);
            e[3] = 0;
        }
    } else if (mode == ZColourProfile) {
        // LoadProfile changes the header only after its last failing return, so this ramp always
        // meets 256 colours of 8 bits.
        if (!LoadProfile(maxPixelValue)) {
            for (uint32_t i = 0; i < 256; ++i) {
                uint8_t* e = &palette_[i * 4];
                e[0] = e[1] = 0;
                e[2] = static_cast<uint8_t>(i);
                e[3] = 0;
            }
        }
    } else {
        Grey();
    }
    mode_ = mode;
}

void ZDisplay::GetPaletteNdx(uint32_t value, uint32_t shift, uint8_t* red, uint8_t* green, uint8_t* blue,
                             const ZTrace& trace) const {
    // With shift 4, 4095 becomes entry 255, while 5000 becomes 312 and is refused below rather
    // than held at 255.
    if (!LargePalette()) value >>= LimitShift(shift);
    if (value >= PaletteLength()) {
        trace.Trace("This isn't right");
        return;
    }
    const uint8_t* e = Entry(value);
    if (red) *red = e[2];
    if (green) *green = e[1];
    if (blue) *blue = e[0];
}

void ZDisplay::ConvertFrame(const uint16_t* frame, size_t pixels, uint32_t shift, uint8_t* frame8,
                            uint8_t* frame32) const {
    if (LargePalette()) {
        // Only values the palette holds are looked up.
        const uint32_t length = PaletteLength();
        for (size_t i = 0; i < pixels; ++i) {
            // The display pixel keeps its earlier content.
            if (frame[i] >= length) continue;
            std::memcpy(frame32 + i * 4, Entry(frame[i]), 3);
        }
        return;
    }
    ConvertTo8(frame, frame8, pixels, shift);
}

void ZDisplay::Fill32From8(const uint8_t* frame8, size_t pixels, uint8_t* frame32) const {
    if (PaletteLength() != 256) return;
    for (size_t i = 0; i < pixels; ++i) std::memcpy(frame32 + i * 4, Entry(frame8[i]), 3);
}

}  // namespace zcam
