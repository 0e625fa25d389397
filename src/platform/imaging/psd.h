// The flat PSD files of one composite image: 8-bit grey, indexed and RGB,
// raw or run-length (PackBits) coded. Layers, masks and resources are
// skipped on reading and not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging.h"

namespace imaging::psd {

Result Ping(const uint8_t* bytes, size_t size, Header& header);
// Grey and indexed files become 8-bit pictures, RGB files 24-bit ones.
Result Read(const uint8_t* bytes, size_t size, Picture& picture);
// Indexed for 8-bit pictures, RGB for 24-bit ones.
std::vector<uint8_t> Write(const Picture& picture, bool runLength);

}  // namespace imaging::psd
