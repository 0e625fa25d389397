#include "capture/BackgroundMapFile.h"

#include "ksfile32.h"

namespace backgnd {

int16_t ReadBackgroundMapFile(const std::string& path, int32_t stride, int32_t height, BackgroundMapHeader& header,
                              std::vector<uint16_t>& pixels) {
    // The plain file calls count rows and row bytes in 16 bits.
    if (stride <= 0 || height <= 0 || stride * 2 > INT16_MAX || height > INT16_MAX) return LoadNotRead;
    const int16_t rows = int16_t(height);
    const int16_t rowBytes = int16_t(stride * 2);
    pixels.assign(size_t(stride) * size_t(height), 0);
    header = BackgroundMapHeader{};
    const int16_t h = fileOpen(path.c_str(), "r+b");
    if (h < 0) return LoadNotRead;
    int16_t result = LoadOk;
    if (fileReadByteData(h, &header, int16_t(sizeof header), 1) != 1) result = LoadNotRead;
    if (fileReadByteData(h, pixels.data(), rowBytes, rows) < rows) result = LoadShort;
    fileClose(h);
    if (result != LoadOk) return result;
    if (header.HeaderLength != int32_t(sizeof header) || header.State < MapNone || header.State > MapCollected)
        return LoadNotRead;
    // A map collected at another capture geometry holds other rows. Files
    // that never recorded their size are taken at the current one.
    if (header.BufferSamples != 0 && header.BufferSamples != stride * height) return LoadOtherSize;
    return LoadOk;
}

}  // namespace backgnd
