// Finds tEXt chunks by walking the chunk list; every length is checked
// against the file and the chunk limit before it is used.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "pngbridge/PngBridge.h"
#include "pngbridge.h"

namespace pngbridge {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

// Widening each byte before the shift keeps a first byte of 0x80 or more out of the sign bit of
// int. The bytes 0, 0, 1, 2 give 258.
uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

// Each turn of the loop starts at a chunk header and must leave the file position at the next one.
// The CRC is skipped, not checked, and text is changed only when the keyword is found.
int32_t FindTextChunk(const char* pngPath, const char* keyword, std::string& text) {
    FILE* f = pngPath && *pngPath ? std::fopen(pngPath, "rb") : nullptr;
    if (f == nullptr) return kPngInputFailed;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, std::fclose);

    if (std::fseek(f, 0, SEEK_END) != 0) return kPngBadData;
    const long fileSize = std::ftell(f);
    if (fileSize < 0 || std::fseek(f, 0, SEEK_SET) != 0) return kPngBadData;

    unsigned char sig[8];
    if (std::fread(sig, 1, 8, f) != 8 || std::memcmp(sig, kSignature, 8) != 0) return kPngBadData;
    const std::string key = keyword ? keyword : "";

    for (;;) {
        unsigned char head[8];
        const size_t got = std::fread(head, 1, 8, f);
        if (got == 0) return kPngNoTextChunk;  // the chunk list ended without IEND
        if (got != 8) return kPngBadData;
        const uint32_t length = BigEndian32(head);
        if (length > kMaxChunkLength) return kPngBadData;
        if (std::memcmp(head + 4, "IEND", 4) == 0) return kPngNoTextChunk;
        if (std::memcmp(head + 4, "tEXt", 4) != 0) {
            // The 4 covers the CRC after the data: a length of 100 moves 104 bytes.
            if (std::fseek(f, long(length) + 4, SEEK_CUR) != 0) return kPngBadData;
            continue;
        }
        // The text must lie in the file before a buffer is sized by it.
        const long at = std::ftell(f);
        // The position is now at the first data byte, so with 60 bytes in the file and at = 41, a
        // length of 19 passes and 20 is refused.
        if (at < 0 || int64_t(length) > int64_t(fileSize) - at || length > kMaxChunkBytes) return kPngBadData;
        std::string data;
        try {
            data.resize(length);
        } catch (const std::bad_alloc&) {
            return kPngNoMemory;
        }
        if (std::fread(data.data(), 1, length, f) != length) return kPngBadData;
        if (std::fseek(f, 4, SEEK_CUR) != 0) return kPngBadData;
        const size_t nul = data.find('\0');
        // The first zero byte ends the keyword. A chunk without one is passed over, and an empty
        // key matches nothing.
        if (nul == std::string::npos || key.empty()) continue;
        // The whole keyword must match, case included: "Title" finds neither "title" nor "Titles".
        if (data.compare(0, nul, key) == 0 && nul == key.size()) {
            text.assign(data, nul + 1, std::string::npos);
            return kPngOk;
        }
    }
}

}  // namespace pngbridge
