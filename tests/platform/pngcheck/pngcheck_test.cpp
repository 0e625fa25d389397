// A PNG file is whole when every chunk up to IEND lies within it; other
// files are left to their own readers.
#include "pngcheck.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds PNG-like byte strings in memory, writes each in turn to one temporary file and compares
// the verdict of pngcheck::ChunksWhole with the expected one. Chunk lays out length, type, data
// and CRC space, and the claimed length may differ from the data that really follows. The last
// check runs after the file is removed.
const std::string kSignature("\x89PNG\r\n\x1A\n", 8);

// A chunk with a claimed length and `bytes` of data (zeros), CRC not checked.
std::string Chunk(const char* type, uint32_t claimed, size_t bytes) {
    std::string c;
    // The shifts 24, 16, 8, 0 put the high byte first, as PNG wants: 0x79000000 becomes the bytes
    // 79 00 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) c += char(claimed >> shift & 0xFF);
    c += type;
    c.append(bytes, '\0');
    c.append(4, '\0');
    return c;
}
std::string Chunk(const char* type, uint32_t length) { return Chunk(type, length, length); }

TEST(PngChunks, WholeOnlyWhenEveryChunkUpToTheEndLiesInTheFile) {
    const std::string header = kSignature + Chunk("IHDR", 13);
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"whole", header + Chunk("IDAT", 40) + Chunk("IEND", 0), true},
        {"bytes after the end", header + Chunk("IDAT", 40) + Chunk("IEND", 0) + "tail", true},
        {"a data chunk claiming 2 GB", header + Chunk("IDAT", 0x79000000, 73), false},
        {"a chunk one byte short", header + Chunk("IDAT", 41, 40) + Chunk("IEND", 0), false},
        {"a length above the format's limit", header + Chunk("IDAT", 0x80000000, 8) + Chunk("IEND", 0), false},
        {"no end chunk", header + Chunk("IDAT", 40), false},
        {"cut in a chunk's head", header + Chunk("IDAT", 40) + std::string("\0\0\0", 3), false},
        {"the signature alone", kSignature, false},
        {"not a PNG file", std::string("BM") + std::string(60, '\x7F'), true},
        {"shorter than a signature", "\x89PNG", true},
        {"empty", "", true},
    };
    const fs::path file = fs::temp_directory_path() / ("ks_pngcheck_" + std::to_string(::getpid()) + ".png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream is a temporary that closes at the end of this statement, so all bytes are in
        // the file before ChunksWhole opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(pngcheck::ChunksWhole(file.string()), c.whole);
    }
    fs::remove(file);
    EXPECT_FALSE(pngcheck::ChunksWhole(file.string()));  // missing
}

}  // namespace
