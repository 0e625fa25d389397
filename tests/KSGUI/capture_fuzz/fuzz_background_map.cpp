// Feeds the background map reader with arbitrary files. The first two
// bytes choose the capture geometry the map is read for (stride 4 to 64,
// 1 to 64 rows); the rest is the file. A map that is accepted must carry a
// sound header and exactly the rows of the file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "capture/BackgroundMapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzsupport::ScratchFile("BGfuzz.map");
    if (size < 2) return 0;
    const int32_t stride = 4 * (1 + data[0] % 16);
    const int32_t height = 1 + data[1] % 64;
    fuzzsupport::WriteFile(path, data + 2, size - 2);
    BackgroundMapHeader header{};
    std::vector<uint16_t> pixels;
    if (backgnd::ReadBackgroundMapFile(path, stride, height, header, pixels) != backgnd::LoadOk) return 0;
    const size_t rowBytes = size_t(stride) * size_t(height) * 2;
    if (header.HeaderLength != 32 || header.State < 0 || header.State > 2 ||
        (header.BufferSamples != 0 && header.BufferSamples != stride * height))
        fuzzsupport::Broken("accepted a header no map has");
    if (pixels.size() * 2 != rowBytes || size - 2 < 32 + rowBytes ||
        std::memcmp(pixels.data(), data + 2 + 32, rowBytes) != 0)
        fuzzsupport::Broken("accepted rows that are not the file's");
    return 0;
}
