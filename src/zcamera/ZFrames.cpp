/*
 * Allocates the camera's frame buffers and supplies the small rules for a captured frame: marker
 * check, pixel lookup, bounded copy and time-outs. Allocate sets up all four buffers for the
 * largest frame, zeroed, or leaves none. The rest are free functions that work on their arguments
 * alone.
 */
#include "zcamera/ZFrames.h"

#include <cstring>
#include <new>

#include "zcamera.h"

namespace zcam {

namespace {
// On a cache line: the filters' widest vectors neither load nor store across two.
template <typename T>
T* Aligned(size_t count) {
    // aligned_alloc wants a size that is a multiple of 64: 100 uint16_t take 200 bytes, rounded up
    // to 256. A count of 0 asks for 64, so null means only that the allocation failed.
    const size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
    return static_cast<T*>(std::aligned_alloc(64, bytes ? bytes : 64));
}
}  // namespace

bool ZFrameBuffers::Allocate(uint32_t maxWidth, uint32_t maxHeight) {
    // Freed first, so that old and new frames never take memory together.
    frame16_.reset();
    spare16_.reset();
    frame8_.reset();
    frame32_.reset();
    pixels_ = size_t{maxWidth} * maxHeight;
    frame16_.reset(Aligned<uint16_t>(pixels_));
    spare16_.reset(Aligned<uint16_t>(pixels_));
    frame8_.reset(Aligned<uint8_t>(pixels_));
    frame32_.reset(Aligned<uint8_t>(pixels_ * 4));
    if (!frame16_ || !spare16_ || !frame8_ || !frame32_) {
        frame16_.reset();
        spare16_.reset();
        frame8_.reset();
        frame32_.reset();
        pixels_ = 0;
        return false;
    }
    std::memset(frame16_.get(), 0, pixels_ * 2);
    std::memset(spare16_.get(), 0, pixels_ * 2);
    std::memset(frame8_.get(), 0, pixels_);
    std::memset(frame32_.get(), 0, pixels_ * 4);
    return true;
}

bool ClearFrameMarkers(uint16_t* frame, size_t pixels) {
    if (!frame || pixels == 0) return false;
    // With a single pixel, first and last are the same, and it must carry both bits.
    uint16_t& first = frame[0];
    uint16_t& last = frame[pixels - 1];
    if (!(first & 0x8000) || !(last & 0x4000)) return false;
    first &= 0x7FFF;
    last &= 0xBFFF;
    return true;
}

uint16_t PixelAt(const uint16_t* frame, uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
    if (!frame || x >= width || y >= height) return 0;
    return frame[size_t{y} * width + x];
}

uint32_t CopyFrame(const void* frame, size_t frameBytes, void* destination, uint32_t size) {
    if (!destination) return ZC_ERR_FAILED;
    if (size > frameBytes) return ZC_ERR_RANGE;
    if (size) std::memcpy(destination, frame, size);
    return 0;
}

int32_t ClampCaptureTimeout(int32_t ms) {
    if (ms == 0) return 0;
    // Negative values end up here too and become 100.
    if (ms < 100) return 100;
    if (ms > 65535) return 65535;
    return ms;
}

uint32_t FetchTimeout(int32_t captureTimeout, uint32_t integrationUs, int32_t captureMode) {
    const uint32_t integrationMs = integrationUs / 1000;
    if (captureTimeout > 0) {
        const uint32_t t = static_cast<uint32_t>(captureTimeout);
        // With a capture timeout of 100 ms, 5000 us of integration give 100, and 20000 us give
        // 120.
        if (integrationMs < 10 && t >= integrationMs + 10) return t;
        return t + 20;
    }
    if (captureMode == 0) return 65535;
    return integrationMs + 5000;
}

}  // namespace zcam
