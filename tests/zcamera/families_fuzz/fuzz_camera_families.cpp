// A libFuzzer target for what the other camera families take from the
// outside: the line-scan image composed from raw lines under any geometry,
// the temperature readings of every family, the PCI board's ring markers
// and the NI ring size for any memory and board image.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/ZCameraDevDRUMEL.h"
#include "devices/ZCameraDevLin.h"
#include "devices/ZCameraDevQUNO.h"
#include "grabbers/ZFrameGrabberNationalInstruments.h"
#include "grabbers/ZFrameGrabberVector.h"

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
    zcam::ZCameraDevLin::Composition c{{(shape & 1) != 0, (shape & 2) != 0, (shape & 4) != 0, (shape & 8) != 0},
                                       (shape & 16) != 0, (shape & 32) ? 2 : 1, (shape & 64) != 0};
    const int32_t lines = static_cast<int32_t>(in.Take(2) % 512) + 1;
    std::vector<uint16_t> raw(static_cast<size_t>(lines) * 512 * c.Samples);
    for (size_t i = 0; i < raw.size() && in.At < size; ++i) raw[i] = static_cast<uint16_t>(in.Take(2));
    const uint32_t width = zcam::ZCameraDevLin::FrameWidth(c.Groups, c.NarrowGroups);
    std::vector<uint16_t> frame(static_cast<size_t>(lines) * width);
    zcam::ZCameraDevLin::Compose(c, raw.data(), lines, frame.data());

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
