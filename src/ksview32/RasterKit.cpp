#include "ksview32/RasterKit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>


namespace ksview {

namespace {

const uint8_t kGlyphs[224][Painter::kFontHeight] = {
#include "ksview32/FixedFontGlyphs.inc"
};

// Rows of palette indexes to 0x00RRGGBB through the 256-entry colour table.
struct RowsToConvert {
    const uint8_t* Src;
    size_t SrcStride;
    uint32_t* Dst;
    size_t DstStride;
    int Width, Height;
    const uint32_t* Rgb;
};

void ToRgbScalar(const uint8_t* src, uint32_t* dst, int from, int w, const uint32_t* rgb) {
    for (int c = from; c < w; ++c) dst[c] = rgb[src[c]];
}

// Eight pixels from one load of their indexes, each looked up on its own:
// loads and stores the processor issues several of a cycle, with no
// dependence between them.
void ToRgb(const RowsToConvert& rows) {
    for (int r = 0; r < rows.Height; ++r) {
        const uint8_t* src = rows.Src + size_t(r) * rows.SrcStride;
        uint32_t* dst = rows.Dst + size_t(r) * rows.DstStride;
        int c = 0;
        for (; c + 8 <= rows.Width; c += 8) {
            uint64_t indexes;
            std::memcpy(&indexes, src + c, sizeof indexes);
            for (int k = 0; k < 8; ++k) dst[c + k] = rows.Rgb[(indexes >> (8 * k)) & 0xFF];
        }
        ToRgbScalar(src, dst, c, rows.Width, rows.Rgb);
    }
}

}  // namespace

int RasterKit::Create(int width, int height) {
    if (width <= 0 || height <= 0) return -3;
    for (int n = 0; n < kMaxSurfaces; ++n) {
        Surface& s = surfaces_[n];
        if (s.Bits) continue;
        const size_t bytes = size_t(width) * size_t(height);
        for (Spare& spare : spares_)
            if (spare.Block && spare.Bytes == bytes) {
                s.Bits = std::move(spare.Block);
                spare.Bytes = 0;
                std::memset(s.Bits.get(), 0, bytes);
                break;
            }
        if (!s.Bits) s.Bits.reset(new (std::nothrow) uint8_t[bytes]());
        if (!s.Bits) return -2;
        s.Width = width;
        s.Height = height;
        return n;
    }
    return -1;
}

void RasterKit::Free(int n) {
    if (n < 0 || n >= kMaxSurfaces) return;
    if (current_ == n) current_ = -1;
    Surface& s = surfaces_[n];
    const size_t bytes = size_t(std::max(s.Width, 0)) * size_t(std::max(s.Height, 0));
    if (s.Bits && bytes >= kSpareMinBytes) {
        // The older spare gives way.
        std::swap(spares_[0], spares_[1]);
        spares_[0].Bytes = bytes;
        spares_[0].Block = std::move(s.Bits);
    }
    s = Surface{};
}

int RasterKit::Open(int n) {
    if (n < 0 || n >= kMaxSurfaces) return -1;
    if (!surfaces_[n].Bits) return -2;
    current_ = n;
    return 0;
}

Surface* RasterKit::Get(int n) {
    if (n < 0 || n >= kMaxSurfaces || !surfaces_[n].Bits) return nullptr;
    return &surfaces_[n];
}

Painter::Painter(Surface& surface) : surface_(surface) {
    SetClip(0, 0, surface.Width - 1, surface.Height - 1);
}

void Painter::SetClip(int x0, int y0, int x1, int y1) {
    clipX0_ = std::max(x0, 0);
    clipY0_ = std::max(y0, 0);
    clipX1_ = std::min(x1, surface_.Width - 1);
    clipY1_ = std::min(y1, surface_.Height - 1);
}

void Painter::Point(int x, int y) {
    if (Inside(x, y)) surface_.Row(y)[x] = color_;
}

// Pixel i of the line (0..n) lies at major a0 + sa * i and minor
// b0 + sb * floor((2 i |db| + n) / 2n): the nearest pixel to the true line,
// with both ends exact. Only the steps whose major coordinate lies inside the
// clip rectangle are visited, so far-off ends cost nothing.
void Painter::LineTo(int x1, int y1, uint16_t pattern) {
    const int x0 = penX_, y0 = penY_;
    const int64_t phase = phase_;
    penX_ = x1;
    penY_ = y1;
    phase_ += std::max(std::llabs(int64_t(x1) - x0), std::llabs(int64_t(y1) - y0));
    if (Inside(x0, y0) && Inside(x1, y1)) {
        if (pattern == kSolidPattern) LineInside<true>(x0, y0, x1, y1, pattern, phase);
        else LineInside<false>(x0, y0, x1, y1, pattern, phase);
        return;
    }
    if ((x0 < clipX0_ && x1 < clipX0_) || (x0 > clipX1_ && x1 > clipX1_) ||
        (y0 < clipY0_ && y1 < clipY0_) || (y0 > clipY1_ && y1 > clipY1_))
        return;
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const bool xMajor = adx >= ady;
    const int64_t n = xMajor ? adx : ady;
    if (n == 0) {
        if (pattern & (0x8000u >> (phase & 15))) Point(x0, y0);
        return;
    }
    const int64_t a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
    const int64_t sa = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t adb = xMajor ? ady : adx;
    const int64_t lo = xMajor ? clipX0_ : clipY0_, hi = xMajor ? clipX1_ : clipY1_;
    // Steps whose major coordinate a0 + sa * i lies in [lo, hi].
    int64_t iFirst, iLast;
    if (sa > 0) {
        iFirst = lo - a0;
        iLast = hi - a0;
    } else {
        iFirst = a0 - hi;
        iLast = a0 - lo;
    }
    iFirst = std::max<int64_t>(iFirst, 0);
    iLast = std::min<int64_t>(iLast, n);
    // The minor offset q = floor(num / 2n), num = 2 i |db| + n, kept as a
    // quotient and remainder: num grows by 2 |db| <= 2n a step, so at most
    // one carry.
    const int64_t twoN = 2 * n, stepNum = 2 * adb;
    // A line that starts inside the clip needs no division: q = 0, rem = n.
    int64_t q = 0, rem = n;
    if (iFirst > 0) {
        const int64_t start = iFirst * stepNum + n;
        q = start / twoN;
        rem = start % twoN;
    }
    for (int64_t i = iFirst; i <= iLast; ++i) {
        if (pattern & (0x8000u >> ((phase + i) & 15))) {
            const int64_t a = a0 + sa * i;
            const int64_t b = b0 + sb * q;
            const int64_t x = xMajor ? a : b, y = xMajor ? b : a;
            if (y >= clipY0_ && y <= clipY1_ && x >= clipX0_ && x <= clipX1_) surface_.Row(int(y))[x] = color_;
        }
        rem += stepNum;
        if (rem >= twoN) {
            rem -= twoN;
            ++q;
        }
    }
}

// The same steps as LineTo's for a line whose ends (so all of it) lie
// inside the clip: no pixel needs its clip test, and a solid line none of
// its pattern's bits.
template <bool Solid>
void Painter::LineInside(int x0, int y0, int x1, int y1, uint16_t pattern, int64_t phase) {
    const int dx = x1 - x0, dy = y1 - y0;
    const int adx = std::abs(dx), ady = std::abs(dy);
    const bool xMajor = adx >= ady;
    const int n = xMajor ? adx : ady, adb = xMajor ? ady : adx;
    const ptrdiff_t stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -ptrdiff_t(surface_.Width) : ptrdiff_t(surface_.Width);
    const ptrdiff_t major = xMajor ? stepX : stepY, minor = xMajor ? stepY : stepX;
    uint8_t* bits = surface_.Bits.get();
    ptrdiff_t at = ptrdiff_t(y0) * surface_.Width + x0;
    const uint8_t color = color_;
    const int twoN = 2 * n, stepNum = 2 * adb;
    // The pattern turned so that its top bit is this line's first.
    uint32_t turned = pattern;
    const int shift = int(phase & 15);
    turned = ((turned << shift) | (turned >> (16 - shift))) & 0xFFFF;
    int rem = n;
    for (int i = 0; i <= n; ++i) {
        if (Solid || (turned & 0x8000)) bits[at] = color;
        if (!Solid) turned = ((turned << 1) | (turned >> 15)) & 0xFFFF;
        at += major;
        rem += stepNum;
        if (rem >= twoN) {
            rem -= twoN;
            at += minor;
        }
    }
}

void Painter::FillRect(int x0, int y0, int x1, int y1) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    x0 = std::max(x0, clipX0_);
    x1 = std::min(x1, clipX1_);
    y0 = std::max(y0, clipY0_);
    y1 = std::min(y1, clipY1_);
    if (x0 > x1) return;
    for (int y = y0; y <= y1; ++y) std::memset(surface_.Row(y) + x0, color_, size_t(x1 - x0 + 1));
}

void Painter::FillPolygon(const int* xs, const int* ys, int n) {
    if (n < 3) return;
    constexpr int kMaxCross = 16;
    if (n > kMaxCross) n = kMaxCross;
    int yMin = ys[0], yMax = ys[0];
    for (int k = 1; k < n; ++k) {
        yMin = std::min(yMin, ys[k]);
        yMax = std::max(yMax, ys[k]);
    }
    yMin = std::max(yMin, clipY0_);
    yMax = std::min(yMax, clipY1_);
    double cross[kMaxCross];
    for (int y = yMin; y <= yMax; ++y) {
        int count = 0;
        for (int k = 0; k < n; ++k) {
            const int j = (k + 1) % n;
            int ya = ys[k], yb = ys[j];
            double xa = xs[k], xb = xs[j];
            if (ya == yb) continue;
            if (ya > yb) {
                std::swap(ya, yb);
                std::swap(xa, xb);
            }
            if (y < ya || y >= yb) continue;
            cross[count++] = xa + (y - ya) * (xb - xa) / double(yb - ya);
        }
        std::sort(cross, cross + count);
        for (int k = 0; k + 1 < count; k += 2) {
            // Pixels from the nearest to the left crossing to the nearest to
            // the right one, so that a filled cell also covers its outline.
            const int xl = std::max(int(std::floor(cross[k] + 0.5)), clipX0_);
            const int xr = std::min(int(std::floor(cross[k + 1] + 0.5)), clipX1_);
            if (xl <= xr) std::memset(surface_.Row(y) + xl, color_, size_t(xr - xl + 1));
        }
    }
}

void Painter::Clear(uint8_t color) {
    if (surface_.Bits) std::memset(surface_.Bits.get(), color, size_t(surface_.Width) * surface_.Height);
}

void Painter::WriteRow(int x, int y, const uint8_t* indexes, int count) {
    if (y < 0 || y >= surface_.Height) return;
    const int first = std::max(x, 0), last = std::min(x + count, surface_.Width);
    if (first < last) std::memcpy(surface_.Row(y) + first, indexes + (first - x), size_t(last - first));
}

void Painter::Text(int x, int y, const char* text, int length) {
    for (int k = 0; k < length; ++k) {
        unsigned c = static_cast<unsigned char>(text[k]);
        if (c < 32) c = '?';
        const uint8_t* glyph = kGlyphs[c - 32];
        const int left = x + k * kFontWidth;
        if (left > clipX1_) break;
        for (int r = 0; r < kFontHeight; ++r) {
            const uint8_t bits = glyph[r];
            if (!bits) continue;
            for (int b = 0; b < kFontWidth; ++b)
                if (bits & (0x80 >> b)) Point(left + b, y + r);
        }
    }
}

bool WindowPicture::Resize(int width, int height) {
    if (width == width_ && height == height_) return true;
    try {
        pixels_.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
    width_ = width;
    height_ = height;
    dirty_ = true;
    return true;
}

void WindowPicture::Release() {
    // A picture that goes away is a change the window must hear of: it may
    // be drawing from the pixels.
    dirty_ = !pixels_.empty();
    std::vector<uint32_t>().swap(pixels_);
    width_ = height_ = 0;
}

void WindowPicture::Paste(const Surface& surface, int sx, int sy, int w, int h, int dx, int dy,
                          const uint32_t* rgb) {
    // Clip against the source surface and the picture.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { h += dy; sy -= dy; dy = 0; }
    w = std::min({w, surface.Width - sx, width_ - dx});
    h = std::min({h, surface.Height - sy, height_ - dy});
    if (w <= 0 || h <= 0) return;
    ToRgb({surface.Row(sy) + sx, size_t(surface.Width), pixels_.data() + size_t(dy) * width_ + dx, size_t(width_), w, h,
           rgb});
    dirty_ = true;
}

}  // namespace ksview
