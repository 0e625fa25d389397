/*
 * Walks the chunk headers by file offset, reading neither data nor CRCs, until IEND is found or a
 * chunk runs past the end of the file.
 */
#include "pngcheck.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pngcheck {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool ChunksWhole(const std::string& path) {
    std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    unsigned char head[8];
    if (std::fread(head, 1, sizeof head, f.get()) != sizeof head || std::memcmp(head, kSignature, sizeof head) != 0)
        return true;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    const long end = std::ftell(f.get());
    if (end < 0) return false;
    // Each chunk: length (big-endian), type, data, CRC.
    uint64_t at = sizeof kSignature;
    for (;;) {
        unsigned char chunk[8];
        // The smallest chunk takes 12 bytes: length, type and CRC, 4 each. Requiring them first
        // means a file cut inside a header fails here.
        if (at + 12 > uint64_t(end) || std::fseek(f.get(), long(at), SEEK_SET) != 0 ||
            std::fread(chunk, 1, sizeof chunk, f.get()) != sizeof chunk)
            return false;
        const uint64_t length = uint64_t(chunk[0]) << 24 | uint64_t(chunk[1]) << 16 | uint64_t(chunk[2]) << 8 | chunk[3];
        if (length > 0x7FFFFFFF) return false;  // above the format's limit
        // A first chunk with 13 data bytes moves the offset from 8 to 8 + 12 + 13 = 33.
        at += 12 + length;
        if (at > uint64_t(end)) return false;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return true;
    }
}

}  // namespace pngcheck
