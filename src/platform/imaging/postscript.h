// Encapsulated PostScript rendered by Ghostscript in a child process: always
// in its safe mode, on a page of the file's bounding box, within the
// picture, memory and time limits; the child is ended when it exceeds them.
// Its temporary folder, the only one it may touch, is a private one removed
// after the run, and it may write no file (the page comes out on a pipe).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging.h"

namespace imaging::postscript {

// The bounding box's size at one pixel a point, from the header comments.
Result Ping(const uint8_t* bytes, size_t size, Header& header);
// A 24-bit picture of the rendered page. While Ghostscript runs, waiting
// (when set) is called between short waits for it.
Result Render(const uint8_t* bytes, size_t size, Picture& picture, const Waiting& waiting = {});

}  // namespace imaging::postscript
