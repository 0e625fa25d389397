// The camera's frame buffers and the rules the capture engine applies to
// each frame: the marker bits, the bounded copies, the pixel lookup, the
// capture and fetch time-outs and the running averages of its figures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace zcam {

// The 16-bit, 8-bit and 32-bit frames for the largest frame, 16-byte aligned.
class ZFrameBuffers {
public:
    // False when memory cannot be had (the old buffers are gone then).
    bool Allocate(uint32_t maxWidth, uint32_t maxHeight);
    uint16_t* Frame16() const { return frame16_.get(); }
    // Where a fetch lands before it is known to be a whole frame.
    uint16_t* Spare16() const { return spare16_.get(); }
    void SwapSpare() { std::swap(frame16_, spare16_); }
    uint8_t* Frame8() const { return frame8_.get(); }
    uint8_t* Frame32() const { return frame32_.get(); }
    size_t Pixels() const { return pixels_; }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<uint16_t, Free> frame16_, spare16_;
    std::unique_ptr<uint8_t, Free> frame8_;
    std::unique_ptr<uint8_t, Free> frame32_;
    size_t pixels_ = 0;
};

// The camera marks a whole frame with bit 15 of its first and bit 14 of its
// last pixel; both are cleared only when both are there. True when cleared.
bool ClearFrameMarkers(uint16_t* frame, size_t pixels);

// The pixel at column x, row y; 0 outside the frame.
uint16_t PixelAt(const uint16_t* frame, uint32_t width, uint32_t height, uint32_t x, uint32_t y);

// `size` bytes from the start of a frame of `frameBytes`: 10000 without a
// destination, 10003 when more is asked than the frame holds.
uint32_t CopyFrame(const void* frame, size_t frameBytes, void* destination, uint32_t size);

// 0 for none, else held to 100 .. 65535 ms.
int32_t ClampCaptureTimeout(int32_t ms);

// How long a fetch waits: the capture timeout and 20 ms (the capture timeout
// alone when the integration time is under 10 whole ms and the capture
// timeout at least 10 ms more), else the integration time and 5000 ms, or
// 65535 ms in capture mode 0.
uint32_t FetchTimeout(int32_t captureTimeout, uint32_t integrationUs, int32_t captureMode);

// The mean of the last N values added.
template <size_t N>
class ZRunningAverage {
public:
    double Add(double v) {
        values_[position_] = v;
        position_ = (position_ + 1) % N;
        if (count_ < N) ++count_;
        double sum = 0;
        for (size_t i = 0; i < count_; ++i) sum += values_[i];
        return sum / count_;
    }
    void Clear() { count_ = position_ = 0; }
    size_t Count() const { return count_; }

private:
    std::array<double, N> values_{};
    size_t count_ = 0, position_ = 0;
};

}  // namespace zcam
