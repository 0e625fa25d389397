// The simulated model-170 camera of the benchmarks: a 1280 x 1024 beam of
// 16-bit big-endian samples, its permanent buffer with straight correction
// curves, and the frame interval given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

inline std::string UsbCameraDescription(int frameIntervalMs) {
    std::vector<uint8_t> b(512, 0);
    b[2] = 170;
    std::memcpy(b.data() + 3, "BENCH170", 8);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 32; ++i) {
            const uint16_t v = uint16_t(i * 33);
            uint8_t* p = b.data() + 16 + 128 * k + 4 * i;
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v), p[3] = uint8_t(v >> 8);
        }
    std::string hex;
    char two[3];
    for (uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        hex += two;
    }
    return "product = 0x9A\nserial = 00170099\nsensor = 1280 x 1024\nbitdepth = 16\ncode = 5\ncodes = 5\n"
           "beam = 610, 430, 70, 52, 25, 0.79\nmade_ahead = 1\nframe_interval_ms = " +
           std::to_string(frameIntervalMs) +
           "\nreg.0x1040 = 0x10000010\nreg.0x1048 = 0x1000\nreg.0x104C = 2\n"
           "eeprom = 0xA0, 0xA2, 0xA8, 0xAE\neeprom_hex.0xAE = " +
           hex + "\n";
}

}  // namespace bench
