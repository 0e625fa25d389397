// The simulated model-170 camera of the benchmarks: a 1280 x 1024 beam of
// 16-bit big-endian samples, its permanent buffer with straight correction
// curves, and the frame interval given.
#pragma once

#include <string>

#include "Description.h"

namespace bench {

inline std::string UsbCameraDescription(int frameIntervalMs) {
    return "product = 0x9A\nserial = 00170099\nsensor = 1280 x 1024\nbitdepth = 16\ncode = 5\ncodes = 5\n"
           "beam = 610, 430, 70, 52, 25, 0.79\nmade_ahead = 1\nframe_interval_ms = " +
           std::to_string(frameIntervalMs) +
           "\nreg.0x1040 = 0x10000010\nreg.0x1048 = 0x1000\nreg.0x104C = 2\n"
           "eeprom = 0xA0, 0xA2, 0xA8, 0xAE\neeprom_hex.0xAE = " +
           sim::HexBytes(sim::ZentacamPermanentBuffer(170, "BENCH170", 0, 0)) + "\n";
}

}  // namespace bench
