// A libFuzzer target for what the other camera families take from the
// outside: the line-scan image composed from raw lines under any geometry
// (checked line by line against a plain reading of the groups),
// the temperature readings of every family, the PCI board's ring markers
// and the NI ring size for any memory and board image.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zcamera/devices/ZCameraDevDRUMEL.h"
#include "zcamera/devices/ZCameraDevLin.h"
#include "zcamera/devices/ZCameraDevQUNO.h"
#include "zcamera/grabbers/ZFrameGrabberNationalInstruments.h"
#include "zcamera/grabbers/ZFrameGrabberVector.h"

namespace {

struct Input {
    const uint8_t* Data;
    size_t Size, At = 0;
    uint32_t Take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes && At < Size; ++i) v |= uint32_t{Data[At++]} << (8 * i);
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const uint32_t shape = in.Take(1);
    // Hostile geometry too: sample counts other than one and two, line counts of 0 and below.
    const int32_t samples = static_cast<int32_t>(in.Take(1) % 6) - 1;
    zcam::ZCameraDevLin::Composition c{{(shape & 1) != 0, (shape & 2) != 0, (shape & 4) != 0, (shape & 8) != 0},
                                       (shape & 16) != 0, samples, (shape & 64) != 0};
    const int32_t lines = static_cast<int32_t>(in.Take(2) % 516) - 2;
    const bool valid = lines > 0 && (samples == 1 || samples == 2);
    const size_t stride = size_t{512} * static_cast<size_t>(valid ? samples : 1);
    std::vector<uint16_t> raw(static_cast<size_t>(std::max(lines, 0)) * stride);
    for (size_t i = 0; i < raw.size() && in.At < size; ++i) raw[i] = static_cast<uint16_t>(in.Take(2));
    const std::vector<uint16_t> lines0 = raw;
    const uint32_t width = zcam::ZCameraDevLin::FrameWidth(c.Groups, c.NarrowGroups);
    std::vector<uint16_t> frame(static_cast<size_t>(std::max(lines, 0)) * width, 0xA5A5);
    zcam::ZCameraDevLin::Compose(c, raw.data(), lines, frame.data());
    if (!valid) {
        // Nothing it cannot lay out is read or written.
        for (uint16_t v : frame)
            if (v != 0xA5A5) __builtin_trap();
    } else {
        // Each line against a plain reading of the groups: phases 0, 1, 2, 3 are the groups 1, 3, 2, 4.
        static constexpr int kGroup[4] = {0, 2, 1, 3};
        for (int32_t e = 0; e < lines; ++e) {
            size_t k = 0;
            const uint16_t* line = lines0.data() + static_cast<size_t>(e) * stride;
            for (int f = 0; f < 512; ++f) {
                const int g = kGroup[f & 3];
                if (!c.Groups[g] || (c.NarrowGroups && g < 2 && f >= 256)) continue;
                uint16_t v = line[f];
                if (samples == 2 && c.NoiseDeduction) v = static_cast<uint16_t>(line[f + 512] - v);
                if (k < width && frame[static_cast<size_t>(e) * width + k] != v) __builtin_trap();
                ++k;
            }
        }
    }

    const auto reading = static_cast<uint16_t>(in.Take(2));
    const uint32_t kelvin = zcam::ZCameraDevDRUMEL::TableKelvin(reading);
    if (kelvin < 203 || kelvin > 303) __builtin_trap();
    for (uint32_t product : {0x8117u, 0x8118u})
        if (!std::isfinite(zcam::ZCameraDevQUNO::ConvertTemperature(product, reading))) __builtin_trap();
    for (bool trevalon : {false, true}) {
        const auto t = zcam::ZCameraDevLin::ConvertTemperature(trevalon, reading);
        if (t && !std::isfinite(*t)) __builtin_trap();
    }

    std::vector<uint8_t> ring(in.Take(2) % 4096);
    for (auto& b : ring) b = static_cast<uint8_t>(in.Take(1));
    const uint32_t blockSize = in.Take(4), block = in.Take(4);
    zcam::ZFrameGrabberVector::BlockUnwritten(ring.data(), ring.size(), blockSize, block);

    uint32_t frames = 0, buffers = 0;
    zcam::ZFrameGrabberNationalInstruments::RingSize(uint64_t{in.Take(4)} << 8, in.Take(4), &frames, &buffers);
    if (frames < 1 || buffers != frames + 2 || buffers > 15002) __builtin_trap();
    return 0;
}
