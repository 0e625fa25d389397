/*
 * Converts between 16-bit images and device-independent bitmaps held in one heap block of header,
 * palette and bottom-up rows. ExportBitmap builds such a block, which the caller gives back
 * through FreeBitmap. ImportBitmap checks a block, widens it to 16-bit samples and fits it into an
 * existing image. Both directions use Resample to change size, and the import and palette readers
 * share CheckedHeader.
 */
#include "ksimg32/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ksimg32/ImageOps.h"

namespace ksimg32 {

namespace {

constexpr uint32_t kHeaderBytes = sizeof(BitmapInfoHeader);
// Pictures larger than this in either direction are refused rather than
// allocated.
constexpr int64_t kMaxSide = 1 << 16;

// Entries a palette of this depth holds in full; 0 for depths without one.
int32_t PaletteEntries(uint16_t bitCount) {
    switch (bitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

// An aspect value that cannot scale a picture counts as square pixels.
float UsableAspect(float x) { return std::isfinite(x) && x > 0.0f ? x : 1.0f; }

// A side stretched by an aspect ratio, as rounded in single precision.
// However extreme the ratio (it comes from the pixel sizes of a stored
// image), the result stays inside 64 bits, beyond any usable side, so that
// the callers' range checks see it.
int64_t Stretched(float side) {
    // This is 2 to the 32nd. The test is also false for infinity and NaN, which therefore come out
    // as that bound and never reach an undefined cast.
    constexpr float kBeyond = float(kMaxSide) * float(kMaxSide);
    return side < kBeyond ? int64_t(side) : int64_t(kBeyond);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Mode 0 maps the full 16-bit range, 65535 giving 255. Mode 1 scales to the peak: sample 1000 with
// peak 4000 gives 63.75 + 0.5, cut to 64. Mode 2 keeps the low byte, and mode 3 drops the two
// lowest bits first, so 1023 gives 255.
uint8_t GreyByte(uint16_t v, int16_t scaling, uint32_t peak) {
    switch (scaling) {
        case 0: return uint8_t(std::trunc(v * 0.0038910506 + 0.5));
        case 1:
            // No peak to scale to: the picture stays black.
            if (peak == 0) return 0;
            return uint8_t(uint32_t(std::trunc(v * (255.0 / peak) + 0.5)) & 0xFF);
        case 2: return uint8_t(v & 0xFF);
        case 3: return uint8_t((v >> 2) & 0xFF);
        default: return 0;
    }
}

// The bitmap of a handle record, its header checked against the block.
const uint8_t* CheckedHeader(const ImgHandleRecord& r, BitmapInfoHeader& h) {
    if (r.Handle == nullptr || r.Bytes < kHeaderBytes) return nullptr;
    const auto* base = static_cast<const uint8_t*>(r.Handle);
    // Copied out rather than cast, so the block needs no particular alignment.
    std::memcpy(&h, base, kHeaderBytes);
    // biSize is the offset of the palette, so it must cover the known fields and stay inside the
    // block. Palette and pixels are still unchecked here; the callers do that.
    if (h.biSize < kHeaderBytes || h.biSize > r.Bytes) return nullptr;
    return base;
}

}  // namespace

bool Resample(const uint16_t* src, int32_t ws, int32_t hs, int32_t srcStride, uint16_t* dst, int32_t wd, int32_t hd,
              int32_t dstStride) {
    // An empty side leaves nothing to copy and counts as success; false means only that memory ran
    // out.
    if (ws <= 0 || hs <= 0 || wd <= 0 || hd <= 0) return true;
    std::vector<int32_t> cx, ry;
    try {
        cx.resize(size_t(wd));
        ry.resize(size_t(hd));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Nearest-sample scaling: each destination index times this ratio, rounded, names its source
    // index.
    const float fx = float(ws) / float(wd);
    const float fy = float(hs) / float(hd);
    // Rounding the last column or row of a reduction can land one past the
    // source; the maps stop at its last sample.
    for (int32_t i = 0; i < wd; ++i) cx[size_t(i)] = std::min(int32_t(float(i) * fx + 0.5f), ws - 1);
    // Two source rows stretched to four give fy = 0.5; row 3 then maps to 2, which the cap brings
    // back to 1, so the rows used are 0, 1, 1, 1.
    for (int32_t j = 0; j < hd; ++j) ry[size_t(j)] = std::min(int32_t(float(j) * fy + 0.5f), hs - 1);
    for (int32_t j = 0; j < hd; ++j) {
        const uint16_t* s = src + size_t(ry[size_t(j)]) * size_t(srcStride);
        uint16_t* d = dst + size_t(j) * size_t(dstStride);
        if (fx == 1.0f) {
            std::memcpy(d, s, size_t(ws) * sizeof(uint16_t));
        } else {
            for (int32_t i = 0; i < wd; ++i) d[i] = s[cx[size_t(i)]];
        }
    }
    return true;
}

void ExportBitmap(const ImageRecord& img, const DibOptions& o, ImgHandleRecord& result) {
    // Cleared first, so each early return hands back an empty record. A block still held in the
    // record is not freed here.
    result.Handle = nullptr;
    result.Bytes = 0;
    if (img.Pixels == nullptr || img.Width <= 0 || img.Height <= 0 || img.Stride < img.Width) return;

    int64_t w = img.Width;
    int64_t n = img.Height;
    const uint16_t* src = img.Pixels;
    int32_t srcStride = img.Stride;
    std::unique_ptr<uint16_t[]> temp;
    if (o.AspectCorrect != 0) {
        // Only one side is ever lengthened: a ratio of 2 doubles the rows, 0.5 doubles the
        // columns.
        const float x = UsableAspect(img.PixelHeight / img.PixelWidth);
        if (x > 1.0f)
            n = Stretched(float(img.Height) * x + 0.5f);
        else
            w = Stretched(float(img.Width) / x + 0.5f);
        // Must come before the allocation and the casts to int32_t, which rely on both sides being
        // small.
        if (w < 1 || n < 1 || w > kMaxSide || n > kMaxSide) return;
        temp.reset(new (std::nothrow) uint16_t[size_t(w * n)]());
        if (!temp) return;
        if (!Resample(img.Pixels, img.Width, img.Height, img.Stride, temp.get(), int32_t(w), int32_t(n),
                      int32_t(w)))
            return;
        src = temp.get();
        srcStride = int32_t(w);
    }

    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and are stored
    // as 16.
    const int64_t rowBytes = (w * (o.BitCount / 8) + 3) / 4 * 4;
    const int64_t paletteCount = std::max<int64_t>(o.PaletteCount, 0);
    const int64_t paletteBytes = o.BitCount <= 8 ? paletteCount * 4 : 0;
    const int64_t bytes = kHeaderBytes + paletteBytes + rowBytes * n;
    // Zeroed, so row padding and an ungiven palette read as 0. It has to come from the malloc
    // family because FreeBitmap releases it with free.
    auto* dib = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (dib == nullptr) return;

    BitmapInfoHeader h{};
    h.biSize = kHeaderBytes;
    h.biWidth = int32_t(w);
    h.biHeight = int32_t(n);
    h.biPlanes = 1;
    h.biBitCount = o.BitCount;
    h.biCompression = 0;
    h.biSizeImage = uint32_t(rowBytes * n);
    h.biClrUsed = o.BitCount <= 8 ? uint32_t(paletteCount) : 0;
    std::memcpy(dib, &h, kHeaderBytes);

    uint8_t* pixels = dib + kHeaderBytes;
    if (paletteCount >= 1 && paletteCount <= 256 && o.BitCount <= 8) {
        if (o.Palette != nullptr)
            for (int64_t i = 0; i < paletteCount; ++i) {
                // The option's palette is red, green, blue; the bitmap wants blue, green, red and
                // a fourth byte, which stays 0.
                pixels[i * 4 + 0] = o.Palette[i * 3 + 2];
                pixels[i * 4 + 1] = o.Palette[i * 3 + 1];
                pixels[i * 4 + 2] = o.Palette[i * 3 + 0];
            }
        pixels += paletteCount * 4;
    }

    const uint32_t peak = uint32_t(img.PeakValue) & 0xFFFF;
    for (int64_t r = 0; r < n; ++r) {
        const uint16_t* s = src + size_t(r) * size_t(srcStride);
        // Bitmap rows run bottom-up: with 3 rows, image row 0 is written to stored row 2.
        uint8_t* d = pixels + size_t(n - 1 - r) * size_t(rowBytes);
        switch (o.BitCount) {
            case 8:
                for (int64_t x = 0; x < w; ++x) d[x] = GreyByte(s[x], o.GreyScaling, peak);
                break;
            case 16: std::memcpy(d, s, size_t(w) * 2); break;
            case 24:
                for (int64_t x = 0; x < w; ++x) {
                    // A sample is split over two channels without loss: 0x1234 becomes blue 0,
                    // green 0x12, red 0x34, and ImportBitmap joins them again.
                    d[x * 3 + 0] = 0;
                    d[x * 3 + 1] = uint8_t(s[x] >> 8);
                    d[x * 3 + 2] = uint8_t(s[x] & 0xFF);
                }
                break;
            default: break;
        }
    }
    // Ownership of the block passes to the caller here.
    result.Handle = dib;
    result.Bytes = size_t(bytes);
}

void FreeBitmap(ImgHandleRecord& record) {
    std::free(record.Handle);
    // Cleared so that freeing the same record again does nothing.
    record.Handle = nullptr;
    record.Bytes = 0;
}

bool ImportBitmap(ImageRecord& img, const ImgHandleRecord& bitmap, bool aspect) {
    BitmapInfoHeader h{};
    const uint8_t* base = CheckedHeader(bitmap, h);
    if (base == nullptr || img.Pixels == nullptr || img.Width < 0 || img.Height < 0 || img.Stride < img.Width)
        return false;
    // Everything below comes from outside: it is checked against the block
    // before it sizes or indexes anything.
    if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxSide || h.biHeight > kMaxSide) return false;
    if (h.biCompression != 0) return false;
    const int64_t bw = h.biWidth;
    const int64_t bh = h.biHeight;
    const int64_t bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // Assumes the full palette of the depth and ignores biClrUsed: an 8-bit bitmap with a 40-byte
    // header has its pixels at 40 + 1024 = 1064.
    const int64_t offset = int64_t(h.biSize) + int64_t(PaletteEntries(h.biBitCount)) * 4;
    const int64_t minRow = (bw * bits + 7) / 8;
    // A stated image size sets the row length, otherwise rows are padded to 4 bytes. A 1-bit row
    // of 33 pixels needs 5 bytes and is taken as 8.
    const int64_t rowBytes = h.biSizeImage != 0 ? int64_t(h.biSizeImage) / bh : (bw * bits + 31) / 32 * 4;
    if (rowBytes < minRow) return false;
    // The last row need not carry its padding, so only minRow is asked of it.
    if (offset + rowBytes * (bh - 1) + minRow > int64_t(bitmap.Bytes)) return false;

    std::unique_ptr<uint16_t[]> conv(new (std::nothrow) uint16_t[size_t(bw * bh)]());
    if (!conv) return false;
    const uint8_t* pix = base + offset;
    for (int64_t r = 0; r < bh; ++r) {
        const uint8_t* s = pix + size_t(bh - 1 - r) * size_t(rowBytes);
        uint16_t* d = conv.get() + size_t(r * bw);
        switch (bits) {
            case 8:
                // Multiplying by 257 spreads a byte over the full range: 0 stays 0 and 255 becomes
                // 65535.
                for (int64_t x = 0; x < bw; ++x) d[x] = uint16_t(s[x] * 257);
                break;
            case 24:
                for (int64_t x = 0; x < bw; ++x) d[x] = uint16_t(s[x * 3 + 1] << 8 | s[x * 3 + 2]);
                break;
            case 16: std::memcpy(d, s, size_t(bw) * 2); break;
            default: break;
        }
    }

    // Comes after the checks and the allocation, so a refused bitmap leaves the image untouched.
    Clear(img);
    int64_t wp = bw;
    int64_t hp = bh;
    if (aspect) {
        const float x = UsableAspect(img.AspectRatio);
        if (x > 1.0f)
            wp = Stretched(float(bw) * x + 0.5f);
        else
            hp = Stretched(float(bh) / x + 0.5f);
        // A strong ratio can round a side down to 0, and both are divisors below.
        wp = std::max<int64_t>(wp, 1);
        hp = std::max<int64_t>(hp, 1);
    }
    int64_t R = img.Height;
    // Fits the height first, then the width if that is too wide: a 400 x 200 picture in a 1000 x
    // 1000 image gives C = 2000, so C becomes 1000 and R 500.
    int64_t C = int64_t(img.Height) * wp / hp;
    if (C > img.Width) {
        C = img.Width;
        R = int64_t(img.Width) * hp / wp;
    }
    R = std::clamp<int64_t>(R, 0, img.Height);
    if (C != bw || R != bh || aspect) {
        // A resized picture starts at the image's top left corner; only the unscaled copy below is
        // centred.
        return Resample(conv.get(), int32_t(bw), int32_t(bh), int32_t(bw), img.Pixels, int32_t(C), int32_t(R),
                        img.Stride);
    }
    // Reached only when the picture already fits exactly, so neither offset is negative: 600 x 500
    // in a 1000 x 500 image gives x0 = 200 and y0 = 0.
    const int64_t x0 = (img.Width - wp) / 2;
    const int64_t y0 = (img.Height - hp) / 2;
    for (int64_t r = 0; r < hp; ++r)
        std::memcpy(img.Pixels + size_t(y0 + r) * size_t(img.Stride) + size_t(x0), conv.get() + size_t(r * bw),
                    size_t(wp) * 2);
    return true;
}

bool ReadPalette(const ImgHandleRecord& bitmap, uint8_t* rgb, int32_t* count) {
    BitmapInfoHeader h{};
    const uint8_t* base = CheckedHeader(bitmap, h);
    if (base == nullptr || count == nullptr) return false;
    const int32_t entries = PaletteEntries(h.biBitCount);
    if (int64_t(h.biSize) + int64_t(entries) * 4 > int64_t(bitmap.Bytes)) return false;
    // With no buffer the call only reports the entry count, so a caller can size rgb at 3 bytes
    // per entry and call again.
    if (rgb == nullptr) {
        *count = entries;
        return true;
    }
    // On the second call count is the room in rgb. Only its low 16 bits are read, as a signed
    // number; a negative one copies nothing, and 300 for an 8-bit bitmap is cut to 256.
    const int32_t n = std::clamp<int32_t>(int16_t(*count), 0, entries);
    const uint8_t* q = base + h.biSize;
    for (int32_t i = 0; i < n; ++i) {
        rgb[i * 3 + 0] = q[i * 4 + 2];
        rgb[i * 3 + 1] = q[i * 4 + 1];
        rgb[i * 3 + 2] = q[i * 4 + 0];
    }
    *count = n;
    return true;
}

}  // namespace ksimg32
