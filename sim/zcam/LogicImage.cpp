/*
 * Builds and checks images that state their own length behind a four-byte mark, and mirrors the
 * bits of a byte.
 */
#include "LogicImage.h"

namespace sim::zcam {

std::vector<uint8_t> MakeLogicImage(uint32_t size, uint32_t seed) {
    if (size < 8) size = 8;
    std::vector<uint8_t> bytes(size);
    bytes[0] = 'Z';
    bytes[1] = 'T';
    bytes[2] = 'T';
    bytes[3] = 'B';
    // Lowest byte first: size 0x1234 is stored as 34 12 00 00.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    // The + 1 keeps seed 0 from starting the xorshift at zero, where it would stay.
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 8; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<uint8_t>(x);
    }
    return bytes;
}

bool IsCompleteLogic(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8 || bytes[0] != 'Z' || bytes[1] != 'T' || bytes[2] != 'T' || bytes[3] != 'B') return false;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= uint32_t{bytes[4 + i]} << (8 * i);
    return size == bytes.size();
}

uint8_t ReverseBits(uint8_t b) {
    // Swaps nibbles, then pairs, then neighbours: 0x01 becomes 0x10, 0x40, 0x80.
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

}  // namespace sim::zcam
