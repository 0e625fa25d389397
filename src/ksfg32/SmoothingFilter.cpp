/*
 * Smooths 16-bit frames with a separable kernel and replaces hot pixels one row at a time.
 * Configure builds the kernel and SetSource notes the frame; Apply needs both, and the frame must
 * still exist when it runs. Both kernel kinds end in Convolve, which sums along rows, then along
 * columns, and divides once at the end. Apply passes the square of the kernel sum as divisor, so
 * even areas keep their level apart from truncation. The hot-pixel functions share no state with
 * the filter.
 */
#include "ksfg32/SmoothingFilter.h"

#include <algorithm>
#include <new>

#include "ks_vector.h"

namespace ksfg {

namespace {

// The division of a sum by the divisor: a shift when the divisor is 2^k
// with k from 1 to 31, else a multiplication by its inverse, truncated.
struct Divide {
    // -1 means that no shift applies and the inverse is used.
    int shift = -1;
    double inverse = 0;
    explicit Divide(uint64_t divisor, bool allowShift) {
        // A power of two has a single bit set, so 16 & 15 is 0 and the shift becomes 4, while 81 &
        // 80 is 80 and takes the inverse.
        if (allowShift && divisor >= 2 && (divisor & (divisor - 1)) == 0) {
            int k = 0;
            while ((uint64_t(1) << k) != divisor) ++k;
            if (k <= 31) shift = k;
        }
        // A divisor of 0 gives an inverse of 0, so the output becomes 0 instead of dividing by
        // zero.
        inverse = divisor ? 1.0 / double(divisor) : 0.0;
    }
    uint16_t operator()(uint64_t sum) const {
        if (shift >= 0) return uint16_t(sum >> shift);
        return uint16_t(uint64_t(double(sum) * inverse));
    }
};

// Weight of kernel entry i: the entry itself, or 2^entry for exponents.
template <bool Exponents>
uint64_t Weight(uint16_t entry) {
    // Shifting a 64-bit value by 64 or more is undefined; the cap keeps clear of that.
    if constexpr (Exponents) return uint64_t(1) << std::min<uint16_t>(entry, 62);
    return entry;
}

// Strides count samples, not bytes. A return of 0 means a null frame, an empty size, an even
// kernel width or too little memory, and the destination is untouched then. The source is read
// completely before the first output is written, so both may be the same frame.
template <bool Exponents>
int Convolve(const uint16_t* source, uint16_t* destination, int W, int H, int sourceStride, int destinationStride,
             const uint16_t* hk, int hw, const uint16_t* vk, int vw, uint64_t divisor) {
    if (!source || !destination || W <= 0 || H <= 0 || hw <= 0 || vw <= 0) return 0;
    // An even width has no centre entry to place on the pixel.
    if (hw % 2 == 0 || vw % 2 == 0) return 0;
    std::vector<uint64_t> sums;
    try {
        sums.assign(size_t(W) * size_t(H), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const Divide divide(divisor, !Exponents);
    const int hr = (hw - 1) / 2, vr = (vw - 1) / 2;
    std::vector<uint64_t> hweights(static_cast<size_t>(hw)), vweights(static_cast<size_t>(vw));
    for (int i = 0; i < hw; ++i) hweights[size_t(i)] = Weight<Exponents>(hk[i]);
    for (int i = 0; i < vw; ++i) vweights[size_t(i)] = Weight<Exponents>(vk[i]);

    // Horizontal pass.
    for (int y = 0; y < H; ++y) {
        const uint16_t* row = source + size_t(y) * size_t(sourceStride);
        uint64_t* out = sums.data() + size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            uint64_t sum = 0;
            for (int i = 0; i < hw; ++i) {
                int at = x - hr + i;
                // Left of the image the pixel itself stands in, right of it the last column. With
                // 5 entries and x = 1, the first entry would fall on column -1 and takes column 1.
                // Every weight is still used, so the divisor also holds at the edges.
                if (at < 0) at = x;
                else if (at > W - 1) at = W - 1;
                sum += hweights[size_t(i)] * row[at];
            }
            out[x] = sum;
        }
    }
    // Vertical pass on the sums.
    for (int y = 0; y < H; ++y) {
        uint16_t* out = destination + size_t(y) * size_t(destinationStride);
        for (int x = 0; x < W; ++x) {
            uint64_t sum = 0;
            for (int i = 0; i < vw; ++i) {
                int at = y - vr + i;
                if (at < 0) at = y;
                else if (at > H - 1) at = H - 1;
                sum += vweights[size_t(i)] * sums[size_t(at) * size_t(W) + size_t(x)];
            }
            // Dividing here and not after each pass means precision is lost just once.
            out[x] = divide(sum);
        }
    }
    return 1;
}

}  // namespace

int ConvolveSeparable(const uint16_t* source, uint16_t* destination, int width, int height, int sourceStride,
                      int destinationStride, const uint16_t* horizontal, int horizontalWidth,
                      const uint16_t* vertical, int verticalWidth, uint64_t divisor) {
    return Convolve<false>(source, destination, width, height, sourceStride, destinationStride, horizontal,
                           horizontalWidth, vertical, verticalWidth, divisor);
}

int ConvolveSeparableShift(const uint16_t* source, uint16_t* destination, int width, int height, int sourceStride,
                           int destinationStride, const uint16_t* horizontal, int horizontalWidth,
                           const uint16_t* vertical, int verticalWidth, uint64_t divisor) {
    return Convolve<true>(source, destination, width, height, sourceStride, destinationStride, horizontal,
                          horizontalWidth, vertical, verticalWidth, divisor);
}

// Returns 1 for any width left nonzero, even an even one that Apply will later refuse.
int SmoothingFilter::Configure(int32_t type, uint16_t width, int32_t spacing) {
    type_ = type;
    width_ = type != kNone ? width : 0;
    BuildKernels(spacing);
    return width_ != 0 ? 1 : 0;
}

void SmoothingFilter::BuildKernels(int32_t spacing) {
    kernel_.assign(width_, 0);
    if (width_ == 0) return;
    // An even width keeps a one-entry kernel that the convolution refuses.
    const int n = (width_ % 2 == 1) ? width_ : 1;
    const int h = n / 2;
    if (type_ == kTriangle) {
        // Width 5 gives 1 2 3 2 1 with the sum 9, so Apply divides by 81.
        for (int i = 0; i < h; ++i) kernel_[size_t(i)] = kernel_[size_t(n - 1 - i)] = uint16_t(i + 1);
        kernel_[size_t(h)] = uint16_t(h + 1);
    } else if (type_ == kPowerOfTwo) {
        // A spacing of 0 has no exponents of its own: it counts as missing.
        const bool missing = spacing == kNoSpacing || spacing == 0;
        for (int i = 0; i < h; ++i) {
            // The entries are exponents: width 5 with spacing 2 gives 0 1 2 1 0, that is weights 1
            // 2 4 2 1 with the sum 10 and the divisor 100. The cap of 4 limits a weight to 16.
            uint16_t e = missing ? 4 : uint16_t((i + 1) / spacing);
            e = std::min<uint16_t>(e, 4);
            kernel_[size_t(i)] = kernel_[size_t(n - 1 - i)] = e;
        }
        // Width 1 has no entry before the centre; its exponent becomes 1, and weight 2 over
        // divisor 4 leaves the image unchanged after two passes.
        const uint16_t before = h > 0 ? kernel_[size_t(h - 1)] : 0;
        kernel_[size_t(h)] = missing ? 4 : std::min<uint16_t>(uint16_t(before + 1), 4);
    }
}

// Keeps the pointer without copying, so the caller's frame must live until the last Apply.
int SmoothingFilter::SetSource(const uint16_t* frame, uint16_t width, uint16_t height) {
    source_ = frame;
    imageWidth_ = width;
    imageHeight_ = height;
    return frame ? 1 : 0;
}

// Works on the area common to both frames, from the top left corner. Each frame's own width is its
// stride, so rows must follow one another without padding.
int SmoothingFilter::Apply(uint16_t* destination, uint16_t width, uint16_t height) const {
    const int W = std::min(imageWidth_, width), H = std::min(imageHeight_, height);
    // An image smaller than the kernel in either direction is refused and nothing is written.
    if (imageHeight_ < width_ || imageWidth_ < width_) return 0;
    if (!Active() || kernel_.empty()) return 0;
    const int n = int(kernel_.size());
    uint64_t s = 0;
    if (type_ == kTriangle) {
        // The kernel is applied once per direction, so the total weight is the sum squared.
        for (uint16_t k : kernel_) s += k;
        return ConvolveSeparable(source_, destination, W, H, imageWidth_, width, kernel_.data(), n, kernel_.data(), n,
                                 s * s);
    }
    if (type_ == kPowerOfTwo) {
        for (uint16_t k : kernel_) s += uint64_t(1) << k;
        return ConvolveSeparableShift(source_, destination, W, H, imageWidth_, width, kernel_.data(), n,
                                      kernel_.data(), n, s * s);
    }
    return 0;
}

namespace {

// Columns 1 to width - 2 of an inner row, in 16-bit lanes: x - y > t is the
// difference above t (x > y, so it cannot wrap), and the four quarters add
// up to less than 65536. The compiler vectorises the loop for each
// instruction set.
KS_CLONES void ReplaceHotColumns(const uint16_t* __restrict above, const uint16_t* __restrict row,
                                 const uint16_t* __restrict below, uint16_t* __restrict out, int width,
                                 uint16_t threshold) {
    for (int c = 1; c < width - 1; ++c) {
        const uint16_t v = row[c], left = row[c - 1], right = row[c + 1];
        // Samples are never negative: each quarter is a shift.
        const uint16_t replaced =
            uint16_t(uint16_t(below[c] >> 2) + uint16_t(above[c] >> 2) + uint16_t(left >> 2) + uint16_t(right >> 2));
        // The single & evaluates every test without branches, which suits vector code; a
        // difference that wraps is harmless, as v > left or v > right is false then. With
        // threshold 500, v = 1000, left 100, right 120, above 80 and below 90, the sample is hot
        // and becomes 22 + 20 + 25 + 30 = 97.
        const bool hot = (v > threshold) & (v > left) & (uint16_t(v - left) > threshold) & (v > right) &
                         (uint16_t(v - right) > threshold);
        out[c] = hot ? replaced : v;
    }
}

}  // namespace

// The left and right neighbours decide whether a sample is hot; the rows above and below enter
// just the replacement. `out` must not overlap the input rows, which are read as they were before
// any replacement.
void ReplaceHotPixelsInRow(const uint16_t* above, const uint16_t* row, const uint16_t* below, uint16_t* out,
                           int width, int32_t threshold) {
    // Outer rows lack a neighbour row and no 16-bit sample exceeds 65535, so the row is copied.
    // This also keeps the later cast of the threshold to 16 bits exact.
    if (!above || !below || width < 3 || threshold >= 65535) {
        std::copy(row, row + width, out);
        return;
    }
    // A negative threshold finds every sample above both neighbours; none
    // lies below 0.
    out[0] = row[0];
    // The edge columns have one side neighbour and are passed through.
    out[width - 1] = row[width - 1];
    // Differences can be negative here, so the comparison needs signed 32-bit values and not the
    // 16-bit lanes.
    if (threshold < 0) {
        for (int c = 1; c < width - 1; ++c) {
            const int32_t v = row[c], left = row[c - 1], right = row[c + 1];
            const bool hot = (v > threshold) & (v - left > threshold) & (v - right > threshold);
            out[c] = uint16_t(hot ? (below[c] >> 2) + (above[c] >> 2) + (left >> 2) + (right >> 2) : v);
        }
        return;
    }
    ReplaceHotColumns(above, row, below, out, width, uint16_t(threshold));
}

namespace {

// The table needs an entry for each value that occurs in the samples, up to 65536 entries, and
// must not overlap them.
KS_CLONES void CorrectInPlace(uint16_t* __restrict samples, int count, const uint16_t* __restrict table) {
    for (int c = 0; c < count; ++c) samples[c] = table[samples[c]];
}

}  // namespace

// A negative threshold switches the replacement off here, unlike in ReplaceHotPixelsInRow, and a
// null table skips the correction. The table is applied last, so hot pixels are judged and
// averaged on uncorrected samples.
void ReplaceHotPixelsAndCorrectRow(const uint16_t* above, const uint16_t* row, const uint16_t* below, uint16_t* out,
                                   int width, int32_t threshold, const uint16_t* table) {
    if (width <= 0) return;
    if (threshold >= 0)
        ReplaceHotPixelsInRow(above, row, below, out, width, threshold);
    else
        std::copy(row, row + width, out);
    if (table) CorrectInPlace(out, width, table);
}

}  // namespace ksfg
