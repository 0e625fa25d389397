#include "zcamera/ZDisplay.h"

#include <emmintrin.h>
#include <mmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zcamera.h"

namespace zcam {

namespace {
uint32_t LimitShift(uint32_t shift) { return std::min<uint32_t>(shift, 16); }
}  // namespace

void ConvertTo8Plain(const uint16_t* src, uint8_t* dst, size_t n, uint32_t shift) {
    const uint32_t s = LimitShift(shift);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = s >= 16 ? 0 : uint32_t{src[i]} >> s;
        dst[i] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
}

// min(x, 255) as x - saturate(x - 255) keeps the values unsigned, so the
// pack's signed view of its input never matters.
void ConvertTo8Mmx(const uint16_t* src, uint8_t* dst, size_t n, uint32_t shift) {
    const uint32_t s = LimitShift(shift);
    const __m64 count = _mm_cvtsi32_si64(static_cast<int>(s));
    const __m64 top = _mm_set1_pi16(255);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m64 a, b;
        std::memcpy(&a, src + i, 8);
        std::memcpy(&b, src + i + 4, 8);
        a = _mm_srl_pi16(a, count);
        b = _mm_srl_pi16(b, count);
        a = _mm_sub_pi16(a, _mm_subs_pu16(a, top));
        b = _mm_sub_pi16(b, _mm_subs_pu16(b, top));
        __m64 packed = _mm_packs_pu16(a, b);
        std::memcpy(dst + i, &packed, 8);
    }
    _mm_empty();
    ConvertTo8Plain(src + i, dst + i, n - i, shift);
}

void ConvertTo8Sse2(const uint16_t* src, uint8_t* dst, size_t n, uint32_t shift) {
    const uint32_t s = LimitShift(shift);
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(s));
    const __m128i top = _mm_set1_epi16(255);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
        a = _mm_srl_epi16(a, count);
        b = _mm_srl_epi16(b, count);
        a = _mm_sub_epi16(a, _mm_subs_epu16(a, top));
        b = _mm_sub_epi16(b, _mm_subs_epu16(b, top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
    }
    ConvertTo8Plain(src + i, dst + i, n - i, shift);
}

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
    header_.BitCount = 8;
    header_.ClrUsed = 256;
    if (mode > ZColourProfile) return;
    const uint32_t length = std::min<uint64_t>(uint64_t{maxPixelValue} + 1, kPaletteRoom);
    if (mode == ZColourHue) {
        header_.BitCount = 32;
        header_.ClrUsed = length;
        for (uint32_t i = 0; i < length; ++i) {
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

void ZDisplay::ConvertFrame(const uint16_t* frame, size_t pixels, uint32_t shift, uint32_t cpuFeatures,
                            uint8_t* frame8, uint8_t* frame32) const {
    if (LargePalette()) {
        // Only values the palette holds are looked up.
        const uint32_t length = PaletteLength();
        for (size_t i = 0; i < pixels; ++i) {
            if (frame[i] >= length) continue;
            std::memcpy(frame32 + i * 4, Entry(frame[i]), 3);
        }
        return;
    }
    if (cpuFeatures & ZC_CPU_SSE2)
        ConvertTo8Sse2(frame, frame8, pixels, shift);
    else if (cpuFeatures & ZC_CPU_MMX)
        ConvertTo8Mmx(frame, frame8, pixels, shift);
    else
        ConvertTo8Plain(frame, frame8, pixels, shift);
}

void ZDisplay::Fill32From8(const uint8_t* frame8, size_t pixels, uint8_t* frame32) const {
    if (PaletteLength() != 256) return;
    for (size_t i = 0; i < pixels; ++i) std::memcpy(frame32 + i * 4, Entry(frame8[i]), 3);
}

}  // namespace zcam
