/*
 * Fills the header that describes an image file, either from an image in memory or from the file
 * about to be read. For reading, the header stored at the start of the file is tried first. If it
 * is missing or unsound, the fields are reset and the size is worked out from an ASCII file's own
 * dimensions or a binary file's length, matched against FrameSizeTable. That match also depends on
 * the current capture resolution, and its pixel sizes come from the current image.
 */
#include "mainwin/ImageFiles.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "camsetup/Camera.h"
#include "capture/Image.h"
#include "core/Globals.h"
#include "core/Version.h"
#include "ksfg32.h"
#include "mainwin/File.h"

namespace File {
namespace {

int16_t CurrentResolution() {
    int16_t resolution = 0;
    fgConfig(FGM_RESOLUTION, FG_GET, &resolution);
    return resolution;
}

// A stored header is only taken when its sizes describe real frames: a
// hostile or damaged one would otherwise size the library's reads.
bool IsSoundHeader(const ImageFileHeader& h) {
    if (h.HeaderLength != 128 || h.Width < 1 || h.Height < 1 || h.FrameCount < 1) return false;
    // ImageSize counts whole rows at their stride, which may exceed the width: 380 x 243 with a
    // stride of 384 gives 93312, and 93312 / 243 = 384 passes. Height was checked above, so the
    // division is defined, and a negative size fails the comparison.
    return h.ImageSize % h.Height == 0 && h.ImageSize / h.Height >= h.Width;
}

void ApplyMatch(ImageFileHeader& h, int resolution, int format) {
    const FrameSizeEntry& e = FrameSizeTable[resolution][format];
    h.Width = e.Width;
    h.Height = e.Height;
    // Column 0 of the two upper resolutions is 240 x 240 in both, so the resolution is left
    // unknown as -1.
    h.Resolution = (format == 0 && resolution > 0) ? int16_t(-1) : int16_t(resolution);
    h.VideoFormat = (format == 1 || format == 3) ? int16_t(0) : (format == 2 || format == 4) ? int16_t(1) : int16_t(-1);
    h.ImageSize = int32_t(e.Width) * e.Height;
    h.BitCount = 8;
    h.Reserved0 = 0;
    // A file matched by size alone carries no pixel dimensions, so those of the current image are
    // assumed.
    h.PixelWidth = Image::CurrentImage.PixelWidth;
    h.PixelHeight = Image::CurrentImage.PixelHeight;
}

}  // namespace

void BuildImageFileHeader(const ImageRecord& image, int16_t fileType, int16_t frameCount, ImageFileHeader& header) {
    header.HeaderLength = 128;
    const std::string rev = "ovtw" + std::to_string(Version::kMajor) + "." + std::to_string(Version::kMinor) + "." +
                            std::to_string(Version::kRevision);
    Globals::StringToBytes(header.Rev, rev, sizeof header.Rev);
    header.Width = image.Width;
    header.Height = image.Height;
    // Rows are counted at their stride, as IsSoundHeader expects when the file is read back.
    header.ImageSize = int32_t(image.Stride) * image.Height;
    header.BitCount = 16;
    header.Reserved0 = 0;
    header.FrameCount = frameCount;
    header.PixelWidth = image.PixelWidth;
    header.PixelHeight = image.PixelHeight;
    header.Resolution = CurrentResolution();
    header.VideoFormat = Camera::CameraDescription.VideoType;
    header.FileType = fileType;
}

int16_t InitImageFileHeader(ImageFileHeader& h) {
    h.HeaderLength = 128;
    h.Width = h.Height = -1;
    h.ImageSize = -1;
    h.BitCount = h.Reserved0 = h.FrameCount = h.Resolution = h.VideoFormat = h.FileType = -1;
    h.PixelWidth = h.PixelHeight = -1.0f;
    return 0;
}

int32_t CameraTypeFromFileName(const std::string& path) {
    struct Tag {
        const char* Letters;
        int32_t Model;
    };
    static const Tag kTags[] = {{"UV", 186}, {"U1", 188}, {"U2", 190}, {"V1", 172}, {"V2", 173}, {"IR", kFgInfraredModel}};
    const size_t n = path.size();
    // Counted from the end, "scan-UV.tif" has its dash seventh from last and the tag right after
    // it, so the extension must have three characters. The length test comes first because n - 7
    // would wrap round on a shorter name.
    if (n < 7 || path[n - 7] != '-') return 171;
    for (const Tag& t : kTags)
        if (path.compare(n - 6, 2, t.Letters) == 0) return t.Model;
    return 171;
}

// The first match from the top wins.
bool FindFrameSize(int32_t pixels, int16_t& width, int16_t& height) {
    for (const auto& row : FrameSizeTable)
        for (const FrameSizeEntry& e : row)
            if (e.Pixels == pixels) {
                width = e.Width;
                height = e.Height;
                return true;
            }
    return false;
}

double ImageFileVersion(const char (&rev)[16]) {
    const std::string text = Globals::TrimAtNull(std::string_view(rev, sizeof rev));
    if (text.empty()) return 0;
    const size_t at = text.find("ovtw");
    const size_t start = at == std::string::npos ? 3 : at + 4;
    // "ovtw4.8.3" yields "4.8". Three characters hold a digit, a point and a digit, so major and
    // minor must each be a single digit to come through whole.
    const std::string three = start < text.size() ? text.substr(start, 3) : std::string();
    std::string number;
    bool point = false;
    for (char c : three) {
        if (c >= '0' && c <= '9') {
            number += c;
        } else if (c == '.' && !point) {
            point = true;
            number += c;
        } else {
            break;
        }
    }
    return Globals::Val(number);
}

// The small margin keeps a parsed 4.4 from counting as older through rounding. A Rev without a
// number reads as 0 and so counts as ten-bit.
bool IsTenBitImageFile(const ImageFileHeader& header) { return ImageFileVersion(header.Rev) < 4.4 - 1e-9; }

int16_t ReadImageFileHeader(const std::string& path, ImageFileHeader& header) {
    InitImageFileHeader(header);
    if (CheckBinaryImageHeader(path, header) != 0) {
        // The failed check may have copied the file's first bytes over the header, so the numeric
        // fields are reset before the size is derived.
        InitImageFileHeader(header);
        CheckAsciiImageSize(path, header);
    }
    return 0;
}

}  // namespace File

int16_t CheckBinaryImageHeader(const std::string& path, ImageFileHeader& header) {
    std::ifstream in(path, std::ios::binary);
    char bytes[sizeof(ImageFileHeader)];
    in.read(bytes, sizeof bytes);
    // A short read sets the stream's fail state, and gcount() then tells how many bytes arrived; a
    // file that did not open gives 0.
    const std::streamsize got = in ? std::streamsize(sizeof bytes) : in.gcount();
    if (got > 0) std::memcpy(&header, bytes, size_t(got));
    if (got < std::streamsize(sizeof bytes) || std::memcmp(header.Rev, "ovtw", 4) != 0) return 1;
    return File::IsSoundHeader(header) ? 0 : 1;
}

int16_t CheckAsciiImageSize(const std::string& path, ImageFileHeader& h) {
    return File::DeriveImageHeader(path, h, File::CurrentResolution());
}

int16_t File::DeriveImageHeader(const std::string& path, ImageFileHeader& h, int16_t current) {
    int16_t type = 1;
    fileImgGetType(path.c_str(), &type);
    h.FileType = type == 2 ? 2 : 1;
    if (h.FileType == 2) {
        int16_t size[2] = {0, 0};
        fileImgAsciiSize(path.c_str(), size);
        h.Width = size[0];
        h.Height = size[1];
        for (int r = 0; r < 3; ++r)
            for (int f = 0; f < 5; ++f)
                if (File::FrameSizeTable[r][f].Width == h.Width && File::FrameSizeTable[r][f].Height == h.Height) {
                    File::ApplyMatch(h, r, f);
                    h.FrameCount = 1;
                    return 0;
                }
        // Width and Height keep the ASCII file's own numbers even though no table entry matched.
        return 1;
    }
    std::error_code ec;
    const auto length = std::filesystem::file_size(path, ec);
    // An empty file must stop here, since 0 is divisible by every pixel count and would match with
    // no frames.
    if (ec || length == 0) return 1;
    auto tryRow = [&](int r) {
        if (r < 0 || r > 2) return false;
        for (int f = 0; f < 5; ++f) {
            const auto pixels = uint64_t(File::FrameSizeTable[r][f].Pixels);
            // One byte per pixel is assumed: at row 0 a length of 46464 is not a multiple of 14400
            // but is twice 23232, giving two frames of 192 x 121.
            if (length % pixels == 0) {
                File::ApplyMatch(h, r, f);
                h.FrameCount = int16_t(std::min<uint64_t>(length / pixels, 32767));
                return true;
            }
        }
        return false;
    };
    // A length can fit several rows: 57600 bytes are one 240 x 240 frame or four of 120 x 120. The
    // current resolution decides, and only lower ones are tried after it.
    if (tryRow(current)) return 0;
    for (int r = 0; r < current; ++r)
        if (tryRow(r)) return 0;
    return 1;
}
