// The flat exports of pngbridge. Nothing thrown inside crosses them.
#include <algorithm>
#include <cstring>
#include <string>

#include "pngbridge/PngBridge.h"
#include "pngbridge.h"

using namespace pngbridge;

// Only swap == 1 exchanges the bytes; any other value, such as 2 or -1, leaves their order alone.
KS_EXPORT int32_t PNGBRIDGE(int32_t width, int32_t height, int32_t bits, int32_t swap, const char* rawPath,
                            const char* pngPath) {
    try {
        return RawToPng(width, height, bits, swap == 1, rawPath, pngPath, nullptr, nullptr);
    } catch (...) {
        // Whatever was thrown, not only a failed allocation, comes back as this code.
        return kPngNoMemory;
    }
}

// A null or empty keyword or text still gives a PNG, just without the caller's chunk. When both
// are given, a keyword that KeywordValid refuses ends the call before the output file is opened.
KS_EXPORT int32_t PNGBRIDGE_with_tEXt_Chunk(int32_t width, int32_t height, int32_t bits, int32_t swap,
                                            const char* rawPath, const char* pngPath, const char* keyword,
                                            const char* text) {
    try {
        return RawToPng(width, height, bits, swap == 1, rawPath, pngPath, keyword, text);
    } catch (...) {
        return kPngNoMemory;
    }
}

KS_EXPORT int32_t PNG2RAW(int32_t bits, int32_t swap, const char* pngPath, const char* rawPath) {
    try {
        return PngToRaw(bits, swap == 1, pngPath, rawPath);
    } catch (...) {
        return kPngNoMemory;
    }
}

KS_EXPORT int32_t GetPNG_tEXt_ChunkLength(const char* pngPath, const char* keyword, int32_t* length) {
    try {
        if (length == nullptr) return kPngNoMemory;
        std::string text;
        const int32_t rc = FindTextChunk(pngPath, keyword, text);
        // Counts the terminating zero: a text of 5 characters gives 6, the bufferLength
        // GetPNG_tEXt_Chunk needs to return it whole. On other results *length keeps its old
        // value.
        if (rc == kPngOk) *length = int32_t(text.size()) + 1;
        return rc;
    } catch (...) {
        return kPngNoMemory;
    }
}

KS_EXPORT int32_t GetPNG_tEXt_Chunk(const char* pngPath, const char* keyword, char* buffer, int32_t bufferLength) {
    try {
        // A buffer without room for the terminating zero takes nothing.
        if (buffer == nullptr || bufferLength < 1) return kPngNoMemory;
        std::string text;
        const int32_t rc = FindTextChunk(pngPath, keyword, text);
        if (rc != kPngOk) return rc;
        // A longer text is cut and still reported as kPngOk: with bufferLength 4, "hello" comes
        // back as "hel" and the zero.
        const size_t n = std::min(text.size(), size_t(bufferLength) - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return kPngOk;
    } catch (...) {
        return kPngNoMemory;
    }
}

KS_EXPORT int32_t GetDLLVersion(void) { return KS_VERSION_MAJOR; }
