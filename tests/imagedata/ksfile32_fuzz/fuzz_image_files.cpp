// Feeds the image file readers with arbitrary files: the type detection,
// the binary reader under the header the file itself carries (as the
// program reads it) and the raw row reader, and the ASCII size, width and
// value readers under both extensions, each into destinations smaller,
// equal and larger than the file claims. Sanitizers watch every
// destination; the readers must stay within them whatever the file says.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "ksfile32.h"

namespace {

struct Size {
    int16_t width, height;
};

void ReadBinary(const std::string& path, const uint8_t* data, size_t size) {
    int16_t type = 0;
    fileImgGetType(path.c_str(), &type);
    if (size < sizeof(ImageFileHeader)) return;
    ImageFileHeader header;
    std::memcpy(&header, data, sizeof header);
    const int16_t frame = int16_t(data[size - 1] % 3);
    const Size claimed{std::clamp<int16_t>(header.Width, 0, 96), std::clamp<int16_t>(header.Height, 0, 96)};
    for (const Size d : {claimed, Size{3, 2}, Size{97, 5}, Size{0, 0}}) {
        std::vector<uint16_t> dest(size_t(d.width) * size_t(d.height));
        const int16_t destSize[2] = {d.width, d.height};
        fileImgLoad(path.c_str(), &header, dest.data(), destSize, frame);
        const int16_t rowBytes[2] = {int16_t(d.width * 2), d.height};
        const int16_t source[2] = {int16_t(std::clamp(header.Width, int16_t(0), int16_t(4000)) * 2), header.Height};
        fileImgBinRead(path.c_str(), dest.data(), rowBytes, source, header.HeaderLength, frame);
    }
}

void ReadAscii(const std::string& path) {
    int16_t type = 0;
    fileImgGetType(path.c_str(), &type);
    int16_t size[2] = {0, 0};
    const int16_t sized = fileImgAsciiSize(path.c_str(), size);
    if (sized != kFileOk && (size[0] != 0 || size[1] != 0)) fuzzsupport::Broken("a failed size is not 0 x 0");
    int16_t width = 0;
    fileImgAsciiWidth(path.c_str(), &width);
    const Size claimed{std::min<int16_t>(size[0], 96), std::min<int16_t>(size[1], 96)};
    for (const Size d : {claimed, Size{3, 2}, Size{40, 1}})
        for (const Size s : {claimed, Size{5, 7}, Size{1, 400}}) {
            std::vector<uint16_t> dest(size_t(d.width) * size_t(d.height));
            fileImgAsciiRead(path.c_str(), dest.data(), d.width, d.height, s.width, s.height);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string bin = fuzzsupport::ScratchFile("image.bin");
    static const std::string img = fuzzsupport::ScratchFile("image.img");
    static const std::string upper = fuzzsupport::ScratchFile("IMAGE.IMG");
    fuzzsupport::WriteFile(bin, data, size);
    fuzzsupport::WriteFile(img, data, size);
    fuzzsupport::WriteFile(upper, data, size);
    ReadBinary(bin, data, size);
    ReadAscii(img);
    ReadAscii(upper);
    return 0;
}
