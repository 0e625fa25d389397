// Basic types shared by every deliverable: fixed widths, 16-bit Booleans,
// the invalid value and the export macro of the flat library interfaces.
#pragma once

#include <cstddef>
#include <cstdint>

// A Boolean that is stored in a record or a file: -1 true, 0 false; any
// non-zero value reads as true.
using Bool16 = int16_t;
constexpr Bool16 kTrue16 = -1;
constexpr Bool16 kFalse16 = 0;
constexpr Bool16 ToBool16(bool b) { return b ? kTrue16 : kFalse16; }
constexpr bool FromBool16(Bool16 v) { return v != 0; }

// A calculated value that could not be computed.
constexpr double kInvalidValue = -5555.0;

// Flat exported functions of the shared libraries. Everything else in a
// library has hidden visibility.
#if defined(__GNUC__)
#define KS_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define KS_EXPORT extern "C"
#endif

// The one frame size the camera library hands out.
constexpr int kWorkFrameWidth = 1280;
constexpr int kWorkFrameHeight = 1024;
constexpr size_t kWorkFrameSamples = size_t(kWorkFrameWidth) * kWorkFrameHeight;

// The action argument of the record and settings commands of calcHandler and
// ZerudeHandler: 1 get (or load), 2 set (or save), 4 query (no action).
enum ConfigAction : int16_t {
    gnCONFIG_GET = 1,
    gnCONFIG_SET = 2,
    gnCONFIG_QUERY = 4,
};
