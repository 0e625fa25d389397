// The calibration's rejection and deviation maps: RGB images of the frame's
// size kept as bytes and read and written as PNG through the toolkit's
// image class (no window is needed for that).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zcam {

struct Rgb {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb kMapWhite{255, 255, 255};
constexpr Rgb kMapRed{255, 0, 0};
constexpr Rgb kMapYellow{255, 255, 0};
constexpr Rgb kMapMagenta{255, 0, 255};
constexpr Rgb kMapCyan{0, 255, 255};
constexpr Rgb kMapGrey{128, 128, 128};

class ZRgbMap {
public:
    ZRgbMap() = default;
    ZRgbMap(uint32_t width, uint32_t height, Rgb fill = {}) { Create(width, height, fill); }
    void Create(uint32_t width, uint32_t height, Rgb fill = {});
    void Fill(Rgb colour);
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    bool Empty() const { return pixels_.empty(); }
    // Pixel i of the row-major order; the caller keeps i below the pixel count.
    Rgb At(size_t i) const { return {pixels_[i * 3], pixels_[i * 3 + 1], pixels_[i * 3 + 2]}; }
    Rgb At(uint32_t x, uint32_t y) const { return At(size_t(y) * width_ + x); }
    void Set(size_t i, Rgb c) {
        pixels_[i * 3] = c.R;
        pixels_[i * 3 + 1] = c.G;
        pixels_[i * 3 + 2] = c.B;
    }
    bool IsWhite(size_t i) const { return At(i) == kMapWhite; }
    // `path` in the library's form (".\data\x.png"); false when it cannot be read or written.
    bool LoadPng(const std::string& path);
    bool SavePng(const std::string& path) const;

private:
    uint32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace zcam
