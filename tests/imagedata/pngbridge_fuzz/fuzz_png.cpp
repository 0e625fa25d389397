// Feeds the PNG reader and the text-chunk functions with arbitrary files.
// Besides crashes and sanitizer reports it checks that an image that reads
// leaves a raw file of exactly its samples, that the text functions agree
// with each other, and that no file costs more than the image it
// describes (the fuzzer's memory limit catches a reader that sizes a buffer
// by a hostile chunk length).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pngbridge.h"

namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Width x height of the file's header chunk, found by walking the chunks
// from the signature on (the decoder passes over unknown chunks before it);
// 0 when there is none.
uint64_t HeaderSamples(const uint8_t* data, size_t size) {
    for (size_t at = 8; at + 16 <= size;) {
        const uint64_t length = BigEndian32(data + at);
        if (std::memcmp(data + at + 4, "IHDR", 4) == 0 && at + 24 <= size)
            return uint64_t(BigEndian32(data + at + 8)) * BigEndian32(data + at + 12);
        at += 12 + length;
    }
    return 0;
}

void CheckText(const std::string& png, const char* keyword) {
    int32_t length = -1;
    const int32_t rc = GetPNG_tEXt_ChunkLength(png.c_str(), keyword, &length);
    std::vector<char> text(64, 'x');
    const int32_t copied = GetPNG_tEXt_Chunk(png.c_str(), keyword, text.data(), int32_t(text.size()));
    if (rc != copied) fuzzsupport::Broken("the text functions disagree");
    if (rc != kPngOk) return;
    if (length < 1) fuzzsupport::Broken("a text length below 1");
    if (std::memchr(text.data(), '\0', text.size()) == nullptr) fuzzsupport::Broken("a copied text without its zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string png = fuzzsupport::ScratchFile("image.png");
    static const std::string raw = fuzzsupport::ScratchFile("image.raw");
    fuzzsupport::WriteFile(png, data, size);
    ::unlink(raw.c_str());
    const int32_t bits = size > 0 ? 1 + data[size - 1] % 16 : 16;
    const int32_t swap = size > 1 ? data[size - 2] & 1 : 0;
    if (PNG2RAW(bits, swap, png.c_str(), raw.c_str()) == kPngOk) {
        // A decoded image has a header chunk after the signature.
        const uint64_t samples = HeaderSamples(data, size);
        if (samples == 0) fuzzsupport::Broken("decoded without a header");
        struct stat st {};
        if (::stat(raw.c_str(), &st) != 0 || uint64_t(st.st_size) != samples * 2)
            fuzzsupport::Broken("the raw file is not the image's samples");
    }
    CheckText(png, kPngMarkKeyword);
    CheckText(png, "Software");
    return 0;
}
