#include "zcamera/filters/ZDisplayFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ks_vector.h"

namespace zcam {

namespace {

// The camera's current pixel count within its working frame.
uint32_t CurrentPixels(ZCamera* camera, size_t room) {
    return static_cast<uint32_t>(std::min<size_t>(size_t{camera->GetWidth()} * camera->GetHeight(), room));
}

// Frames averaged are summed in whole numbers (exact, as in double
// precision) and divided by their count toward zero. Below 2^31 a sum times
// the reciprocal rounded up lands in the quotient's unit: never short of a
// whole quotient, and short of the next one by more than the rounding can
// add (the fraction left is at least 1 / count). count frames of 16-bit
// pixels sum below 2^31 up to this many.
constexpr uint32_t kReciprocalCounts = 32768;

inline double RoundedUpInverse(uint32_t count) { return std::nextafter(1.0 / count, 2.0); }

inline uint16_t Quotient(uint32_t sum, double inverse) {
    return static_cast<uint16_t>(static_cast<int32_t>(static_cast<int32_t>(sum) * inverse));
}

// One frame into running sums, in one pass: into its slot of the ring and
// the sums (the slot's frame out of them, when it is still held; an
// unsigned difference that wraps is undone by the sum it goes into), and
// the average of the count frames now held in its place.
KS_CLONES void AverageFrame(uint16_t* frame, uint16_t* slot, uint32_t* sums, uint32_t n, bool replace,
                            uint32_t count) {
    if (count > kReciprocalCounts) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t in = frame[i];
            sums[i] += uint32_t{in} - (replace ? slot[i] : 0u);
            slot[i] = in;
            frame[i] = static_cast<uint16_t>(sums[i] / count);
        }
        return;
    }
    const double inverse = RoundedUpInverse(count);
    if (replace)
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t in = frame[i];
            const uint32_t sum = sums[i] + in - slot[i];
            sums[i] = sum;
            slot[i] = in;
            frame[i] = Quotient(sum, inverse);
        }
    else
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t in = frame[i];
            const uint32_t sum = sums[i] + in;
            sums[i] = sum;
            slot[i] = in;
            frame[i] = Quotient(sum, inverse);
        }
}

// The smoothing, in place, row by row and left to right: a pixel's block
// holds its left neighbour and upper row already smoothed. Smoothed value
// v(c) of column c = (A(c) + v(c - 1)) / 9, where A(c) sums the block but
// for its left neighbour: the upper row smoothed, the pixel and its right
// neighbour and the lower row not yet. The A of a stretch of a row are
// summed together (wide instructions); the division's chain then runs for
// four rows side by side.
constexpr size_t kSmoothChunk = 16;

// A of the columns c0 .. c0 + n - 1 of row r (w wide).
__attribute__((always_inline)) inline void BlockSums(const uint16_t* r, size_t w, size_t c0, size_t n, uint32_t* a) {
    const uint16_t* above = r - w;
    const uint16_t* below = r + w;
    for (size_t i = 0; i < n; ++i) {
        const size_t c = c0 + i;
        a[i] = uint32_t{above[c - 1]} + above[c] + above[c + 1] + r[c] + r[c + 1] + below[c - 1] + below[c] +
               below[c + 1];
    }
}

// The chain over n columns from c0 of row r, v the smoothed value before.
__attribute__((always_inline)) inline void SmoothChain(uint16_t* r, size_t c0, size_t n, const uint32_t* a,
                                                       uint32_t& v) {
    for (size_t i = 0; i < n; ++i) r[c0 + i] = static_cast<uint16_t>(v = (a[i] + v) / 9);
}

// Rows first .. first + 3 of a frame w wide, smoothed as one after the other
// would be. They go in chunks of columns, each row two chunks behind the row
// above it: a chunk's A then find the upper row smoothed to the first
// column after the chunk (done a step before) and the lower row not yet
// smoothed from the column before it.
KS_CLONES void SmoothFourRows(uint16_t* frame, size_t w, size_t first) {
    constexpr int kRows = 4, kLag = 2;
    const size_t columns = w - 2;
    const size_t chunks = (columns + kSmoothChunk - 1) / kSmoothChunk;
    uint16_t* row[kRows];
    uint32_t v[kRows];
    alignas(32) uint32_t a[kRows][kSmoothChunk];
    for (int k = 0; k < kRows; ++k) {
        row[k] = frame + (first + size_t(k)) * w;
        v[k] = row[k][0];  // the left neighbour of column 1 is the border's
    }
    for (size_t step = 0; step < chunks + kLag * (kRows - 1); ++step) {
        size_t at[kRows], length[kRows];
        bool full = true;
        for (int k = 0; k < kRows; ++k) {
            const size_t lag = kLag * size_t(k);
            length[k] = 0;
            if (step >= lag && step - lag < chunks) {
                at[k] = 1 + (step - lag) * kSmoothChunk;
                length[k] = std::min(kSmoothChunk, columns + 1 - at[k]);
                BlockSums(row[k], w, at[k], length[k], a[k]);
            }
            full = full && length[k] == kSmoothChunk;
        }
        if (full) {
            // the four chains side by side, none waiting on another
            for (size_t i = 0; i < kSmoothChunk; ++i)
                for (int k = 0; k < kRows; ++k)
                    row[k][at[k] + i] = static_cast<uint16_t>(v[k] = (a[k][i] + v[k]) / 9);
            continue;
        }
        for (int k = 0; k < kRows; ++k)
            if (length[k]) SmoothChain(row[k], at[k], length[k], a[k], v[k]);
    }
}

// One row, from column 1 to w - 2.
void SmoothRow(uint16_t* r, size_t w) {
    uint32_t a[kSmoothChunk];
    uint32_t v = r[0];
    for (size_t c = 1; c + 1 < w; c += kSmoothChunk) {
        const size_t n = std::min(kSmoothChunk, w - 1 - c);
        BlockSums(r, w, c, n, a);
        SmoothChain(r, c, n, a, v);
    }
}

}  // namespace

// ---- running average ----

ZFLTAverage::ZFLTAverage(std::unique_ptr<ZFLTAverageParms> parms)
    : ZImgFilterCls("Image averaging", parms.get()), parms_(std::move(parms)) {}

void ZFLTAverage::Initialise() {
    pixels_ = CurrentPixels(Camera, FrameRoom());
    // a negative depth counts as none
    depth_ = parms_ ? std::max(parms_->Depth, 0) : 0;
    write_ = filled_ = 0;
    sums_.assign(pixels_, 0);
    ring_.clear();
    try {
        ring_.assign(static_cast<size_t>(depth_), std::vector<uint16_t>(pixels_, 0));
    } catch (const std::bad_alloc&) {
        ring_.clear();
        depth_ = 0;  // no room for the ring: frames pass unchanged
    }
}

void ZFLTAverage::Reinitialise() { restart_ = true; }

uint32_t ZFLTAverage::Process() {
    if (depth_ == 0) return 0;
    if (restart_.exchange(false)) write_ = filled_ = 0;
    uint16_t* frame = Camera->GetFrame();
    const uint32_t n = WithinFrame(pixels_);
    if (!frame) return 0;
    const size_t at = static_cast<size_t>(write_);
    // The sum of the frames held is kept from frame to frame; after a
    // restart or with another pixel count it is taken again from the
    // others before this frame goes in.
    uint32_t* sums = sums_.data();
    const bool running = filled_ > 0 && summed_ == n;
    const bool replace = running && write_ < filled_;  // the slot's frame is among them
    write_ = write_ + 1;
    filled_ = std::max(filled_, write_);
    if (write_ == depth_) write_ = 0;
    if (!running) {
        std::fill(sums, sums + n, 0u);
        for (size_t k = 0; k < static_cast<size_t>(filled_); ++k)
            if (k != at)
                for (uint32_t i = 0; i < n; ++i) sums[i] += ring_[k][i];
        summed_ = n;
    }
    AverageFrame(frame, ring_[at].data(), sums, n, replace, static_cast<uint32_t>(filled_));
    return 0;
}

// ---- deviation against a reference ----

void ZCalcDeviation::Initialise() {
    pixels_ = CurrentPixels(Camera, FrameRoom());
    maxValue_ = MaxPixelValue();
    reference_.assign(pixels_, 0);
    a_.assign(pixels_, 0);
    b_.assign(pixels_, 0);
}

void ZCalcDeviation::GetStatusText(char* text) { status_.CopyTo(text); }

uint32_t ZCalcDeviation::Message(uint32_t message, intptr_t parameter) {
    if (message == 10) {
        const int32_t mode = static_cast<int32_t>(parameter);
        // a new reference starts from zero, on the capture thread's next frame
        if (mode == 0) restart_ = true;
        mode_ = mode;
    }
    return ZC_ERR_NOT_SUPPORTED;
}

uint32_t ZCalcDeviation::Process() {
    uint16_t* frame = Camera->GetFrame();
    if (!frame) return 0;
    const uint32_t n = WithinFrame(pixels_);
    if (restart_.exchange(false)) {
        std::fill(reference_.begin(), reference_.end(), 0);
        averaged_ = 0;
    }
    const int32_t mode = mode_;
    if (mode == 0) {
        for (uint32_t i = 0; i < n; ++i) reference_[i] += frame[i];
        ++averaged_;
        char text[64];
        std::snprintf(text, sizeof text, "Averaging Image A (%ld)", static_cast<long>(averaged_));
        status_ = text;
        if (averaged_ == kReferenceFrames) {
            for (uint32_t i = 0; i < n; ++i) {
                reference_[i] /= kReferenceFrames;
                frame[i] = static_cast<uint16_t>(reference_[i]);
            }
            ready_ = true;
            averaged_ = 0;
            int32_t expected = 0;
            mode_.compare_exchange_strong(expected, -1);
        }
        return 0;
    }
    if (mode != -1 || !ready_) return 0;
    std::vector<uint32_t>& filling = fillingA_ ? a_ : b_;
    const std::vector<uint32_t>& shown = fillingA_ ? b_ : a_;
    for (uint32_t i = 0; i < n; ++i) {
        const double d = std::fabs(double(reference_[i]) - double(frame[i]));
        filling[i] += static_cast<uint32_t>(d);
        frame[i] = static_cast<uint16_t>(std::min(shown[i], maxValue_));
    }
    if (period_ > 10) {
        period_ = 0;
        fillingA_ = !fillingA_;
        std::vector<uint32_t>& next = fillingA_ ? a_ : b_;
        std::fill(next.begin(), next.end(), 0);
    }
    ++period_;
    return 0;
}

// ---- freeze and show ----

ZFreeze::ZFreeze(std::unique_ptr<ZFreezeParms> parms)
    : ZImgFilterCls(parms && parms->Image ? "Show Image" : "Freeze", parms.get()), parms_(std::move(parms)) {}

void ZFreeze::Initialise() {
    pixels_ = CurrentPixels(Camera, FrameRoom());
    maxValue_ = MaxPixelValue();
    held_ = false;
    stored_.assign(pixels_, 0);
    if (parms_ && parms_->Image) {
        std::memcpy(stored_.data(), parms_->Image, size_t{pixels_} * 2);
        held_ = true;
    }
    mode_ = parms_ ? parms_->Mode : 0;
}

uint32_t ZFreeze::Process() {
    uint16_t* frame = Camera->GetFrame();
    if (!frame) return 0;
    const uint32_t n = pixels_;
    if (frames_ == 0 && !held_) {
        std::memcpy(stored_.data(), frame, size_t{WithinFrame(n)} * 2);
        held_ = true;
    }
    if (held_ && size_t{Camera->GetHeight()} * Camera->GetWidth() == n) {
        const uint16_t* s = stored_.data();
        switch (mode_) {
            case 0: std::memcpy(frame, s, size_t{n} * 2); break;
            case 1:
                for (uint32_t i = 0; i < n; ++i) frame[i] = frame[i] >= s[i] ? uint16_t(frame[i] - s[i]) : 0;
                break;
            case 2:
                for (uint32_t i = 0; i < n; ++i)
                    frame[i] = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{frame[i]} + s[i], maxValue_));
                break;
            case 3:
                for (uint32_t i = 0; i < n; ++i) frame[i] = static_cast<uint16_t>(frame[i] ^ s[i]);
                break;
            case 4:
                for (uint32_t i = 0; i < n; ++i)
                    frame[i] = frame[i] >= s[i] ? uint16_t(frame[i] - s[i]) : uint16_t(s[i] - frame[i]);
                break;
            default: break;
        }
    }
    ++frames_;
    return 0;
}

// ---- gamma ----

void ZGamma::Initialise() {
    pixels_ = CurrentPixels(Camera, FrameRoom());
    maxValue_ = MaxPixelValue();
    table_.assign(size_t{maxValue_} + 1, 0);
}

void ZGamma::BuildTable() {
    const double m = maxValue_;
    for (uint32_t i = 0; i <= maxValue_; ++i) {
        const double v = offset_ + gain_ * m * std::pow(i / m, gamma_);
        table_[i] = v > m ? uint16_t(maxValue_) : !(v >= 0) ? 0 : static_cast<uint16_t>(v);
    }
}

uint32_t ZGamma::Message(uint32_t message, intptr_t parameter) {
    auto* value = Record<double>(parameter);
    switch (message) {
        case ZC_FLT_PRIVATE:
            if (!value) break;
            gamma_ = *value;
            return 0;
        case ZC_FLT_PRIVATE + 1:
            if (!value) break;
            gain_ = *value;
            return 0;
        case ZC_FLT_PRIVATE + 2:
            if (!value) break;
            offset_ = *value;
            BuildTable();
            return 0;
        case FltFrameDone: {
            // after every filter has had the frame, so the curve acts last
            uint16_t* frame = Camera->GetFrame();
            if (!frame) return 0;
            const uint16_t* table = table_.data();
            const uint32_t top = maxValue_;
            const uint32_t n = WithinFrame(pixels_);
            for (uint32_t i = 0; i < n; ++i)
                if (frame[i] < top) frame[i] = table[frame[i]];
            return 0;
        }
        default:
            break;
    }
    return ZC_ERR_NOT_SUPPORTED;
}

// ---- histogram stretch ----

void ZHistogramStretch::Initialise() {
    maxValue_ = MaxPixelValue();
    histogram_.assign(std::max<size_t>(size_t{maxValue_} + 1, 256), 0);
    lut_.assign(size_t{maxValue_} + 1, 0);
}

uint32_t ZHistogramStretch::Message(uint32_t message, intptr_t parameter) {
    switch (message) {
        case ZC_FLT_PRIVATE: manualBottom_ = static_cast<int32_t>(parameter); return 0;
        case ZC_FLT_PRIVATE + 1: manualTop_ = static_cast<int32_t>(parameter); return 0;
        case ZC_FLT_PRIVATE + 2:
        case ZC_FLT_PRIVATE + 3: {
            auto* out = Record<int32_t>(parameter);
            if (!out) return ZC_ERR_FAILED;
            *out = message == ZC_FLT_PRIVATE + 2 ? lastLower_.load() : lastUpper_.load();
            return 0;
        }
        default: return ZC_ERR_NOT_SUPPORTED;
    }
}

// The tracked bound moves a sixteenth of the way to the edge, at least one.
void ZHistogramStretch::Track(int32_t edge, int32_t& tracked, int32_t& step, bool& first) {
    const int32_t diff = edge - tracked;
    step = diff / 16;
    if (step == 0) step = diff > 0 ? 1 : diff < 0 ? -1 : 0;
    if (first) {
        tracked = edge;
        first = false;
    }
    tracked += step;
}

uint32_t ZHistogramStretch::Process() {
    uint16_t* frame = Camera->GetFrame();
    if (!frame) return 0;
    const uint32_t n = CurrentPixels(Camera, FrameRoom());
    const int32_t manualBottom = manualBottom_, manualTop = manualTop_;
    if (manualBottom != -1 || manualTop != -1) {
        bottom_ = manualBottom;
        top_ = manualTop;
    } else {
        // (at most 16: every 16-bit pixel then counts in bin 0, as the display
        // shifts it)
        const int shift = std::clamp(int(Camera->GetBitSize()) - 8, 0, 16);
        std::fill(histogram_.begin(), histogram_.begin() + 255, 0);
        int32_t* bins = histogram_.data();
        // Counted into four tables in turn, so that the many pixels of one
        // bin (a flat background) do not each wait on the count before;
        // bin 255 plays no part, and pixels above maxValue go to 256.
        constexpr uint32_t kTables = 4, kBins = 257;
        int32_t tables[kTables][kBins] = {};
        const uint32_t maxValue = maxValue_;
        const auto binOf = [&](uint32_t v) { return v > maxValue ? 256 : std::min<uint32_t>(v >> shift, 255); };
        uint32_t i = 0;
        for (; i + kTables <= n; i += kTables)
            for (uint32_t k = 0; k < kTables; ++k) ++tables[k][binOf(frame[i + k])];
        for (; i < n; ++i) ++tables[0][binOf(frame[i])];
        for (uint32_t b = 0; b < 255; ++b) bins[b] = tables[0][b] + tables[1][b] + tables[2][b] + tables[3][b];
        int32_t peak = 0, upper = 255, lower = 0;
        ZC_PeakDetector(bins, nullptr, peak, upper, lower, 255, 20, -1);
        lastLower_ = lower << shift;
        lastUpper_ = upper << shift;
        Track(lastUpper_, trackedTop_, topStep_, firstTop_);
        Track(lastLower_, trackedBottom_, bottomStep_, firstBottom_);
        top_ = trackedTop_;
        bottom_ = trackedBottom_;
    }
    const double m = maxValue_, bottom = bottom_, top = top_;
    auto stretch = [&](uint32_t v) -> uint16_t {
        if (top == bottom) return v > bottom ? uint16_t(maxValue_) : 0;
        const double s = (v - bottom) * m / (top - bottom);
        return s > m ? uint16_t(maxValue_) : !(s >= 0) ? 0 : static_cast<uint16_t>(s);
    };
    const uint32_t maxValue = maxValue_;
    for (uint32_t v = 0; v <= maxValue; ++v) lut_[v] = stretch(v);
    const uint16_t* lut = lut_.data();
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t v = frame[i];
        frame[i] = v <= maxValue ? lut[v] : stretch(v);
    }
    return 0;
}

// ---- 3 x 3 smoothing ----

void ZMedianFilter::Initialise() {
    width_ = Camera->GetWidth();
    height_ = Camera->GetHeight();
    if (size_t{width_} * height_ > FrameRoom()) width_ = height_ = 0;
}

uint32_t ZMedianFilter::Process() {
    uint16_t* frame = Camera->GetFrame();
    if (!frame || width_ < 3 || height_ < 3) return 0;
    const size_t w = width_;
    // no row past the working frame (a camera without hardware may have
    // been given a smaller one since)
    const size_t height = std::min<size_t>(height_, FrameRoom() / w);
    // In place, row by row: the block's upper row and left neighbour are
    // already smoothed when a pixel's turn comes. Four rows go side by side.
    size_t r = 1;
    for (; r + 4 < height; r += 4) SmoothFourRows(frame, w, r);
    for (; r + 1 < height; ++r) SmoothRow(frame + r * w, w);
    return 0;
}

}  // namespace zcam

uint32_t QueueAveraging(ZCamera* camera, int32_t depth) {
    if (!camera) return 0;
    try {
        auto parms = std::make_unique<zcam::ZFLTAverageParms>();
        parms->Depth = depth;
        return zcam::QueueFilter<zcam::ZFLTAverage>(camera, std::move(parms));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

uint32_t QueueDeviation(ZCamera* camera) { return zcam::QueueFilter<zcam::ZCalcDeviation>(camera); }

uint32_t QueueFreeze(ZCamera* camera, uint16_t* image, int32_t mode) {
    if (!camera) return 0;
    try {
        auto parms = std::make_unique<zcam::ZFreezeParms>();
        parms->Image = image;
        parms->Mode = mode;
        return zcam::QueueFilter<zcam::ZFreeze>(camera, std::move(parms));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

uint32_t QueueGamma(ZCamera* camera) { return zcam::QueueFilter<zcam::ZGamma>(camera); }
uint32_t QueueHistoStretch(ZCamera* camera) { return zcam::QueueFilter<zcam::ZHistogramStretch>(camera); }
uint32_t QueueSmoothing(ZCamera* camera) { return zcam::QueueFilter<zcam::ZMedianFilter>(camera); }
