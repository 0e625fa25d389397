/*
 * Turns a pixel-format code into what a client sees, and a capability word into the codes a pin
 * may offer. Each function first reduces its input to the low byte and works from the code's
 * number range, with BitsPerPixel as the common gate: a code without a depth gets no FourCC, no
 * SubFormat and no place in the list. OfferedCodes asks PixelFormatSubFormat before it lists a
 * code, so a listed code has a SubFormat.
 */
#include "mqcam1/stream/Formats.h"

#include "mqcam1/PixelFormat.h"

namespace mqcam1 {
using streamclass::GUID;

namespace {

constexpr GUID kSubFormat8{0xF6E72551, 0xEEC1, 0x4018, {0x8A, 0xFB, 0x8B, 0xBD, 0x05, 0x35, 0x06, 0x01}};
constexpr GUID kSubFormat16Big{0x53723BDE, 0x1892, 0x4EA8, {0x9F, 0xA9, 0x0F, 0x9B, 0x40, 0xA5, 0x41, 0xDA}};
constexpr GUID kSubFormat16Little{0x65FC077C, 0xA4BC, 0x471D, {0x89, 0x90, 0xCB, 0x87, 0x48, 0x7E, 0xA9, 0x9B}};
constexpr GUID kSubFormatCount{0x0ACE3A01, 0x809E, 0x4A51, {0x83, 0xF3, 0xF0, 0x61, 0x98, 0x61, 0xCE, 0x84}};
constexpr GUID kSubFormatFilter{0xDD14F0E3, 0x2E0F, 0x4AB9, {0xA6, 0x3A, 0xE1, 0xD2, 0x4E, 0x30, 0x11, 0x2A}};
constexpr GUID kSubFormatRgb24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kSubFormatRgb48{0x742CF155, 0x2473, 0x40BD, {0xB5, 0x39, 0x3C, 0x8F, 0x9E, 0xB8, 0x49, 0xFB}};

// The four colour patterns of the mosaic codes, in code order.
constexpr char kBayer[4][5] = {"RGGB", "GRBG", "GBRG", "BGGR"};
constexpr char kComplementary[4][5] = {"CYYM", "YCMY", "YMCY", "MYYC"};

bool IsComplementary(uint32_t code) { return (code >= 16 && code <= 23) || (code >= 28 && code <= 31); }

}  // namespace

uint32_t PixelFormatFourCC(uint32_t word) {
    uint32_t code = word & 0xFF;
    if (BitsPerPixel(code) == 0) return kNoFourCC;
    bool split = (word & kFormatSplitFrame) != 0;
    if (code >= 8 && code <= 31) {
        // The low two bits pick the pattern within each group of four codes. Code 22 is
        // complementary and 22 & 3 is 2, so it gives YMCY, or YMYM for a split frame.
        const char* p = (IsComplementary(code) ? kComplementary : kBayer)[code & 3];
        return split ? MakeFourCC(p[0], p[1], p[0], p[1]) : MakeFourCC(p[0], p[1], p[2], p[3]);
    }
    if (split) return MakeFourCC('I', 'n', 't', 'r');
    if (code == 128) return MakeFourCC('C', 'n', 't', ' ');
    if (code == 129) return MakeFourCC('F', 'l', 't', 'r');
    return 0;
}

uint32_t RangeFourCC(uint32_t code, uint32_t capabilities) {
    code &= 0xFF;
    // Codes from 128 up drop the split bit here, so their range keeps its own FourCC even when the
    // capability word has that bit set.
    if (code >= 128) return PixelFormatFourCC(code);
    return PixelFormatFourCC(code | (capabilities & kFormatSplitFrame));
}

const GUID* PixelFormatSubFormat(uint32_t code) {
    code &= 0xFF;
    if (BitsPerPixel(code) == 0) return nullptr;
    switch (code) {
        case 128: return &kSubFormatCount;
        case 129: return &kSubFormatFilter;
        case 130: return &kSubFormatRgb24;
        case 131: return &kSubFormatRgb48;
        case 6: return &kSubFormat16Little;
        default: break;
    }
    // This test comes before the depth test, so codes from 24 up take the little variant whatever
    // their depth.
    if (code >= 24) return &kSubFormat16Little;
    return BitsPerPixel(code) == 8 ? &kSubFormat8 : &kSubFormat16Big;
}

OfferedCodeList OfferedCodes(uint32_t capabilities) {
    OfferedCodeList list{};
    uint32_t low = capabilities & 0xFF;
    auto add = [&list](uint32_t code) {
        if (BitsPerPixel(code) && PixelFormatSubFormat(code)) list.codes[list.count++] = uint8_t(code);
    };
    if (low == 0) {
        add(0);
    } else if (low == 5 || low == 6) {
        add(0);
        add(low);
    } else if ((low >= 8 && low <= 11) || (low >= 16 && low <= 19)) {
        add(low);
    } else if ((low >= 12 && low <= 15) || (low >= 20 && low <= 23)) {
        // The paired code lies a multiple of 4 lower, which keeps the colour pattern: 13 adds 9
        // first, 26 adds 10 and 30 adds 18.
        add(low - 4);
        add(low);
    } else if (low >= 24 && low <= 27) {
        add(low - 16);
        add(low);
    } else if (low >= 28 && low <= 31) {
        add(low - 12);
        add(low);
    } else if (low != 130) {
        return list;  // a camera format the driver has no ranges for
    }
    // Bits 8 to 23 stand for codes 128 to 143, so bit 9 offers 129. With at most two low codes
    // before them, the list holds 18 entries at the most and fits its 24 places.
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t code = 128 + k;
        if ((capabilities >> (8 + k) & 1) || (low == 130 && code == 130)) add(code);
    }
    return list;
}

}  // namespace mqcam1
