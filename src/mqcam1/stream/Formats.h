// What the camera's pixel-format codes look like to a client: the FourCC
// of a pin's word, the SubFormat of a code's range, and the codes a format
// capability word offers.
#pragma once

#include <cstdint>

#include "StreamClass.h"

namespace mqcam1 {

// Bits of a pin's pixel-format word above the code.
constexpr uint32_t kFormatSplitFrame = 1u << 24;
constexpr uint32_t kFormatBottomUp = 1u << 25;
constexpr uint32_t kFormatHasTaps = 1u << 27;
constexpr uint32_t kFormatExactCode = 0x80;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kNoFourCC = 0xFFFFFFFF;

// biCompression of a pin's word: 0 for plain grey and RGB, the colour
// pattern for mosaic codes (doubled for a split frame), kNoFourCC for codes
// the driver cannot deliver.
uint32_t PixelFormatFourCC(uint32_t word);

// biCompression of the range offered for `code` when the camera's format
// capability word is `capabilities`: only mosaic and grey codes follow the
// split bit there.
uint32_t RangeFourCC(uint32_t code, uint32_t capabilities);

// The SubFormat of a code's range; null for codes without one.
const streamclass::GUID* PixelFormatSubFormat(uint32_t code);

// The codes a capability word offers, each with bits per pixel and a
// SubFormat, in increasing order (the low set, then the high set).
struct OfferedCodeList {
    uint8_t codes[24];
    uint32_t count;
};
OfferedCodeList OfferedCodes(uint32_t capabilities);

// Moves the first entry equal to `current` (low byte) to the front by
// swapping it with the first entry; the rest keep their places.
template <typename T, typename CodeOf>
void CurrentFirst(T* entries, uint32_t count, uint32_t current, CodeOf codeOf) {
    for (uint32_t i = 0; i < count; ++i) {
        if (codeOf(entries[i]) != (current & 0xFF)) continue;
        if (i != 0) {
            T first = entries[0];
            entries[0] = entries[i];
            entries[i] = first;
        }
        return;
    }
}

}  // namespace mqcam1
