// The two filters of the maker's USB camera frames: the separable
// smoothing of the UV models (triangle or power-of-two weights, odd widths)
// and the replacement of single hot pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace ksfg {

// Separable convolution of a W x H region with odd-width integer kernels;
// missing taps at the leading edges take the output sample's own value, at
// the trailing edges the last sample's. Sums are 64-bit. 1, or 0 for an even
// width or a failed allocation (the destination is then untouched).
int ConvolveSeparable(const uint16_t* source, uint16_t* destination, int width, int height, int sourceStride,
                      int destinationStride, const uint16_t* horizontal, int horizontalWidth,
                      const uint16_t* vertical, int verticalWidth, uint64_t divisor);
// The same with kernels of exponents (weight 2^e); always divides in double.
int ConvolveSeparableShift(const uint16_t* source, uint16_t* destination, int width, int height, int sourceStride,
                           int destinationStride, const uint16_t* horizontal, int horizontalWidth,
                           const uint16_t* vertical, int verticalWidth, uint64_t divisor);

class SmoothingFilter {
public:
    enum Type : int32_t { kNone = 0, kTriangle = 1, kPowerOfTwo = 2 };
    // A spacing that counts as missing (every exponent 4).
    static constexpr int32_t kNoSpacing = -1;

    // 1 when a kernel was built, 0 when the width is 0.
    int Configure(int32_t type, uint16_t width, int32_t spacing);
    // 0 when the frame is missing (the size is kept anyway), else 1.
    int SetSource(const uint16_t* frame, uint16_t width, uint16_t height);
    // 1 when the destination was smoothed.
    int Apply(uint16_t* destination, uint16_t width, uint16_t height) const;

    uint16_t Width() const { return width_; }
    int32_t GetType() const { return type_; }
    const std::vector<uint16_t>& Kernel() const { return kernel_; }
    // Width 0 or type none: the filter does nothing.
    bool Active() const { return width_ != 0 && type_ != kNone; }

private:
    void BuildKernels(int32_t spacing);

    uint16_t width_ = 15;
    int32_t type_ = kNone;
    std::vector<uint16_t> kernel_;
    const uint16_t* source_ = nullptr;
    uint16_t imageWidth_ = 0, imageHeight_ = 0;
};

// One row of the hot-pixel replacement: each sample of `row` above
// `threshold` and above both horizontal neighbours by more than it, off the
// first and last column, becomes the sum of the quarters of its four
// neighbours (`above` and `below` are the rows before and after it in the
// camera's order, all unreplaced input). Border rows pass null neighbours
// and are copied. `out` may not alias the inputs.
void ReplaceHotPixelsInRow(const uint16_t* above, const uint16_t* row, const uint16_t* below, uint16_t* out,
                           int width, int32_t threshold);

// A row of the full-resolution frame: the replacement above (none for a
// negative threshold), then each sample through `table` (65536 entries)
// when one is given.
void ReplaceHotPixelsAndCorrectRow(const uint16_t* above, const uint16_t* row, const uint16_t* below, uint16_t* out,
                                   int width, int32_t threshold, const uint16_t* table);

}  // namespace ksfg
