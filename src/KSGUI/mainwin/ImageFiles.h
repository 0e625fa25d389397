// The header that describes the program's binary and ASCII image files to
// the image data library: built for writing, read or derived for reading.
#pragma once

#include <cstdint>
#include <string>

#include "ks_records.h"
#include "ksfile32.h"

namespace File {

// Fills header for the image; bytes 48-127 are left as the caller set them.
void BuildImageFileHeader(const ImageRecord& image, int16_t fileType, int16_t frameCount, ImageFileHeader& header);
// The defaults (-1 everywhere, length 128); Rev keeps what it held. 0.
int16_t InitImageFileHeader(ImageFileHeader& header);
// 0 always; a header whose Width or Height stays below 1 is unusable.
int16_t ReadImageFileHeader(const std::string& path, ImageFileHeader& header);
// True when a table entry has that pixel count; the outputs stay otherwise.
bool FindFrameSize(int32_t pixels, int16_t& width, int16_t& height);

// The camera model a file name's tag names ("name-UV.ext"); 171 when it
// carries none.
int32_t CameraTypeFromFileName(const std::string& path);

// The writer's version in a Rev field (4.8.3 gives 4.8; empty gives 0).
double ImageFileVersion(const char (&rev)[16]);
// Data written before 4.4 holds 10-bit samples.
bool IsTenBitImageFile(const ImageFileHeader& header);

// CheckAsciiImageSize at a given current capture resolution.
int16_t DeriveImageHeader(const std::string& path, ImageFileHeader& header, int16_t currentResolution);

}  // namespace File

// 0 when the file carries the program's header, else 1; header holds the
// file's first 128 bytes as far as they could be read.
int16_t CheckBinaryImageHeader(const std::string& path, ImageFileHeader& header);
// 0 when a size of the frame table matched, else 1.
int16_t CheckAsciiImageSize(const std::string& path, ImageFileHeader& header);
