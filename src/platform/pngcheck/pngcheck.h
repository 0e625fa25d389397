// The toolkit's PNG reader does not stop at the end of a file: a chunk that
// claims more bytes than the file holds has the decoder run on over stale
// data for as many bytes as the claim (a few hundred bytes claiming 2 GB
// keep it busy for half a minute). Every reader of PNG files through the
// toolkit asks here first.
#pragma once

#include <string>

namespace pngcheck {

// False when the file starts with the PNG signature and its chunks, from
// the first up to IEND, do not all lie within the file (IEND missing
// included), or when the file cannot be read. Any other file: true, for its
// own reader to judge.
bool ChunksWhole(const std::string& path);

}  // namespace pngcheck
