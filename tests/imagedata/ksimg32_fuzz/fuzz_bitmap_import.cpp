// Feeds the bitmap import with arbitrary blocks. The first three bytes set
// up the image it is read into (aspect handling, width, height); the rest
// is the packed bitmap, in a block of exactly its size so that the
// sanitizers see any read beyond it. Besides that, a refused bitmap must
// leave the image as it was, and the palette reader must stay within the
// block.
//
// The same bytes go through the imaging road as a graphic file (the format
// from its magic bytes; the top bit of the first byte names the file .tga,
// the one format without them): a picture read must describe itself
// (sides within the limits, pixels and palette of its depth), and the PSD
// reader is given the bytes directly as well. PostScript is not run here.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ksimg32/Bitmap.h"
#include "FuzzSupport.h"
#include "imaging.h"
#include "psd.h"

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

    auto check = [](const imaging::Picture& p) {
        if (p.Width < 1 || p.Height < 1 || p.Width > imaging::kMaxSide || p.Height > imaging::kMaxSide ||
            uint64_t(p.Width) * uint64_t(p.Height) > imaging::kMaxPixels)
            fuzzsupport::Broken("a picture read beyond the limits");
        if ((p.Bits != 8 && p.Bits != 24) ||
            p.Pixels.size() != size_t(p.Width) * size_t(p.Height) * size_t(p.Bits / 8))
            fuzzsupport::Broken("a picture whose pixels do not match its sides");
        if (p.Bits == 8) {
            if (p.Palette.empty() || p.Palette.size() > 256) fuzzsupport::Broken("an 8-bit picture without its palette");
            for (uint8_t v : p.Pixels)
                if (v >= p.Palette.size()) fuzzsupport::Broken("an index beyond the palette");
        }
    };
    const uint8_t* file = data + 3;
    imaging::Picture picture;
    if (imaging::ReadBytes(file, bytes, (data[0] & 0x80) ? "tga" : "", picture, false)) check(picture);
    imaging::Picture psd;
    if (imaging::psd::Read(file, bytes, psd)) check(psd);
    return 0;
}
