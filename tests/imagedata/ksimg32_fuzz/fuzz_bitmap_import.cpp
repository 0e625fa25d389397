// Feeds the bitmap import with arbitrary blocks. The first three bytes set
// up the image it is read into (aspect handling, width, height); the rest
// is the packed bitmap, in a block of exactly its size so that the
// sanitizers see any read beyond it. Besides that, a refused bitmap must
// leave the image as it was, and the palette reader must stay within the
// block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Bitmap.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool aspect = data[0] & 1;
    static const float kAspects[] = {1.0f, 0.5f, 2.0f, 0.0f, -1.0f, 1e-30f, 3.7f, 1e30f};
    ImageRecord img{};
    img.Width = int16_t(1 + data[1] % 64);
    img.Height = int16_t(1 + data[2] % 64);
    img.Stride = int16_t((img.Width + 3) / 4 * 4);
    img.AspectRatio = kAspects[(data[0] >> 1) % 8];
    std::vector<uint16_t> pixels(size_t(img.Stride) * size_t(img.Height), 0x5A5A);
    img.Pixels = pixels.data();

    const size_t bytes = size - 3;
    void* block = std::malloc(bytes ? bytes : 1);
    if (bytes) std::memcpy(block, data + 3, bytes);
    const ImgHandleRecord bitmap{block, bytes};
    const std::vector<uint16_t> before = pixels;
    if (!ksimg32::ImportBitmap(img, bitmap, aspect) && pixels != before)
        fuzzsupport::Broken("a refused bitmap changed the image");
    int32_t count = 0;
    if (ksimg32::ReadPalette(bitmap, nullptr, &count)) {
        if (count < 0 || count > 256) fuzzsupport::Broken("a palette of impossible size");
        std::vector<uint8_t> rgb(size_t(count) * 3);
        ksimg32::ReadPalette(bitmap, rgb.data(), &count);
    }
    std::free(block);
    return 0;
}
