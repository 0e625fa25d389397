// The raster layer the view draws through: up to 32 numbered surfaces of
// 8-bit palette indexes, drawing on a surface (lines with inclusive ends,
// 16-bit dash patterns, points, filled rectangles and polygons, rows, text in
// a fixed font) and the window picture that surfaces are pasted into as RGB.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ksview {

// One drawing surface: Height rows of Width palette indexes.
struct Surface {
    int Width = 0;
    int Height = 0;
    std::unique_ptr<uint8_t[]> Bits;

    uint8_t* Row(int y) { return Bits.get() + size_t(y) * Width; }
    const uint8_t* Row(int y) const { return Bits.get() + size_t(y) * Width; }
};

class RasterKit {
public:
    static constexpr int kMaxSurfaces = 32;

    // Creates a zero-filled surface. Returns its number 0..31, -1 when all 32
    // are in use, -2 when memory is short, -3 for a size of 0 or less.
    int Create(int width, int height);
    // Frees surface n (nothing when it does not exist).
    void Free(int n);
    // Makes n the current surface: 0, -1 for a number outside 0..31, -2 for
    // a number that has no surface.
    int Open(int n);
    int Current() const { return current_; }
    // Surface n, or null.
    Surface* Get(int n);

private:
    // The blocks of the last frame-sized surfaces freed, kept for the next
    // surface of the same size: buffers made and freed around one operation
    // (the sums of an average) then cost a clear rather than fresh pages.
    struct Spare {
        size_t Bytes = 0;
        std::unique_ptr<uint8_t[]> Block;
    };
    static constexpr size_t kSpareMinBytes = size_t(1) << 20;

    std::array<Surface, kMaxSurfaces> surfaces_{};
    std::array<Spare, 2> spares_{};
    int current_ = -1;
};

// Pattern of a solid line.
constexpr uint16_t kSolidPattern = 0xFFFF;

// Draws on one surface within a clip rectangle (inclusive), in one colour.
class Painter {
public:
    explicit Painter(Surface& surface);

    void SetClip(int x0, int y0, int x1, int y1);
    void SetColor(uint8_t color) { color_ = color; }
    uint8_t Color() const { return color_; }

    void MoveTo(int x, int y) {
        penX_ = x;
        penY_ = y;
        phase_ = 0;
    }
    // A line from the pen to (x, y), both ends drawn; the pattern is used
    // bit by bit from its top bit, one bit a pixel, repeating. The pen moves;
    // the pattern runs on into the next LineTo, so that a polyline of short
    // pieces still shows its dashes.
    void LineTo(int x, int y, uint16_t pattern = kSolidPattern);
    // LineTo for a path's next point, when the pen's pixel was drawn by the
    // last LineTo in this colour and pattern with nothing drawn since: a
    // step of at most one pixel then changes at most the new pixel.
    void StepTo(int x, int y, uint16_t pattern) {
        const int dx = x - penX_, dy = y - penY_;
        if (dx < -1 || dx > 1 || dy < -1 || dy > 1) {
            LineTo(x, y, pattern);
            return;
        }
        const int n = (dx | dy) != 0;
        phase_ += n;
        penX_ = x;
        penY_ = y;
        if (!Inside(x, y)) return;
        // Drawn or kept without a branch: whether a step was taken follows
        // the curve's noise.
        uint8_t& pixel = surface_.Row(y)[x];
        const bool draw = n != 0 && (pattern & (0x8000u >> (phase_ & 15))) != 0;
        pixel = draw ? color_ : pixel;
    }
    void Line(int x0, int y0, int x1, int y1, uint16_t pattern = kSolidPattern) {
        MoveTo(x0, y0);
        LineTo(x1, y1, pattern);
    }
    void Point(int x, int y);
    void FillRect(int x0, int y0, int x1, int y1);
    // Fills the polygon through n points (even-odd rule, pixel centres).
    void FillPolygon(const int* xs, const int* ys, int n);
    void Clear(uint8_t color);
    void WriteRow(int x, int y, const uint8_t* indexes, int count);

    // Fixed font: every character is kFontWidth x kFontHeight pixels.
    static constexpr int kFontWidth = 8;
    static constexpr int kFontHeight = 13;
    // Draws text with its top-left corner at (x, y); transparent background.
    void Text(int x, int y, const char* text, int length);

private:
    bool Inside(int x, int y) const {
        return x >= clipX0_ && x <= clipX1_ && y >= clipY0_ && y <= clipY1_;
    }
    template <bool Solid>
    void LineInside(int x0, int y0, int x1, int y1, uint16_t pattern, int64_t phase);

    Surface& surface_;
    int clipX0_ = 0, clipY0_ = 0, clipX1_ = -1, clipY1_ = -1;
    uint8_t color_ = 0;
    int penX_ = 0, penY_ = 0;
    int64_t phase_ = 0;
};

// The client area of the program's window as 0x00RRGGBB pixels.
class WindowPicture {
public:
    // Resizes (keeping nothing) when the size changes; false when memory is short.
    bool Resize(int width, int height);
    void Release();
    // Converts the rectangle (sx, sy, w, h) of the surface through the colour
    // table and places it at (dx, dy), clipped to the picture.
    void Paste(const Surface& surface, int sx, int sy, int w, int h, int dx, int dy,
               const uint32_t* rgb);
    int Width() const { return width_; }
    int Height() const { return height_; }
    const uint32_t* Pixels() const { return pixels_.data(); }
    bool Dirty() const { return dirty_; }
    void ClearDirty() { dirty_ = false; }

private:
    std::vector<uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    bool dirty_ = false;
};

}  // namespace ksview
