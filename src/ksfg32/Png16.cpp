/*
 * Saves and loads a working frame as a 16-bit greyscale PNG through a converter that works from
 * file to file, so the samples pass through a temporary raw file in both directions. Saving splits
 * the samples into bytes and has the converter add a marking text chunk. Loading checks the image
 * size, converts, and joins the bytes again, while the mark can be tested without decoding the
 * image. The exported functions wrap these steps and turn an exception into their failure value.
 */
#include "ksfg32/Png16.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ksfg32.h"
#include "pngbridge.h"

namespace ksfg {

namespace {

constexpr size_t kRawBytes = kWorkFrameSamples * 2;

// A unique, empty temporary file in the temporary folder; closed, removed
// when the object goes.
class TempRawFile {
public:
    TempRawFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/ksfg-XXXXXX.raw";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // The 4 is the length of ".raw", which mkstemps must leave in place behind the six X. It
        // writes the chosen name into its argument, hence the writable, null-terminated copy of
        // the pattern.
        const int fd = mkstemps(name.data(), 4);
        if (fd >= 0) {
            ::close(fd);
            // Set only on success: an empty path is what Ok() reports as failure and what keeps
            // the destructor from removing anything.
            path_ = name.data();
        }
    }
    ~TempRawFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    // A copy would hold the same path, and the first of the two to go would remove the file under
    // the other.
    TempRawFile(const TempRawFile&) = delete;
    TempRawFile& operator=(const TempRawFile&) = delete;

    bool Ok() const { return !path_.empty(); }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Width and height from the IHDR chunk of a PNG file: kPngOk, kPngInputFailed
// when the file does not open, kPngBadData when it does not start like a PNG.
int32_t PngSize(const char* path, uint32_t& width, uint32_t& height) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return kPngInputFailed;
    // The 24 bytes are the 8-byte signature, the chunk length, the chunk type at 12, the width at
    // 16 and the height at 20, the last two high byte first.
    unsigned char head[24];
    const bool ok = std::fread(head, 1, sizeof head, f) == sizeof head &&
                    std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0;
    std::fclose(f);
    if (!ok) return kPngBadData;
    auto be32 = [](const unsigned char* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    width = be32(head + 16);
    height = be32(head + 20);
    return kPngOk;
}

}  // namespace

uint16_t SavePng16(const char* path, const uint16_t* frame) {
    if (!path || !frame) return 1;
    std::vector<unsigned char> raw(kRawBytes);
    for (size_t i = 0; i < kWorkFrameSamples; ++i) {
        // High byte first: the sample 0x1234 is stored as 0x12, 0x34.
        raw[2 * i] = static_cast<unsigned char>(frame[i] >> 8);
        raw[2 * i + 1] = static_cast<unsigned char>(frame[i] & 0xFF);
    }
    TempRawFile temp;
    if (!temp.Ok()) return 1;
    std::FILE* f = std::fopen(temp.Path(), "wb");
    if (!f) return 1;
    const bool written = std::fwrite(raw.data(), 1, raw.size(), f) == raw.size();
    // The file is closed even after a short write, and the result of closing counts too, since
    // buffered bytes may reach the disk only then.
    if (std::fclose(f) != 0 || !written) return 1;
    const int32_t status = PNGBRIDGE_with_tEXt_Chunk(kWorkFrameWidth, kWorkFrameHeight, 16, 1, temp.Path(), path,
                                                     kPngMarkKeyword, kPngMarkText);
    return static_cast<uint16_t>(status - 1);
}

uint16_t LoadPng16(const char* path, uint16_t* frame) {
    if (!path || !frame) return 1;
    TempRawFile temp;
    if (!temp.Ok()) return 1;
    // The size is checked before anything is decoded, so that a file costs
    // no more than the one frame it may hold.
    uint32_t width = 0, height = 0;
    const int32_t sized = PngSize(path, width, height);
    if (sized != kPngOk) return static_cast<uint16_t>(sized - 1);
    if (width != uint32_t(kWorkFrameWidth) || height != uint32_t(kWorkFrameHeight)) {
        return static_cast<uint16_t>(kPngBadData - 1);
    }
    const int32_t status = PNG2RAW(16, 1, path, temp.Path());
    if (status != kPngOk) return static_cast<uint16_t>(status - 1);
    std::FILE* f = std::fopen(temp.Path(), "rb");
    if (!f) return 1;
    std::vector<unsigned char> raw(kRawBytes);
    // The raw file is read whole before the first sample is stored, so a short one leaves the
    // frame untouched.
    const bool whole = std::fread(raw.data(), 1, raw.size(), f) == raw.size();
    std::fclose(f);
    if (!whole) return static_cast<uint16_t>(kPngBadData - 1);
    for (size_t i = 0; i < kWorkFrameSamples; ++i) {
        frame[i] = static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
    }
    return 0;
}

uint16_t IsPng16(const char* path) {
    if (!path) return 0;
    int32_t length = 0;
    if (GetPNG_tEXt_ChunkLength(path, kPngMarkKeyword, &length) != kPngOk) return 0;
    // At most 39 of the 40 zeroed bytes are filled, which leaves a terminating zero for strstr.
    if (length < 2 || length > 39) return 0;
    char text[40] = {};
    if (GetPNG_tEXt_Chunk(path, kPngMarkKeyword, text, length) != kPngOk) return 0;
    return std::strstr(text, "Depth: 16") ? 1 : 0;
}

}  // namespace ksfg

KS_EXPORT uint16_t fileImgSavePng16(const char* path, const uint16_t* frame, int32_t) {
    // Allocations inside can throw, and an exception must not leave through the exported
    // interface.
    try {
        return ksfg::SavePng16(path, frame);
    } catch (...) {
        return 1;
    }
}

KS_EXPORT uint16_t fileImgLoadPng16(const char* path, uint16_t* frame, int32_t) {
    try {
        return ksfg::LoadPng16(path, frame);
    } catch (...) {
        return 1;
    }
}

KS_EXPORT uint16_t isFileImgPng16(const char* path) {
    try {
        return ksfg::IsPng16(path);
    } catch (...) {
        return 0;
    }
}
