#include "zcamera/filters/ZSoftwareCorrection.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zcamera/ZDataFiles.h"
#include "zcamera/ZPaths.h"
#include "durable.h"
#include "ks_vector.h"

#ifndef KS_PLAIN_ONLY
#include <immintrin.h>
#endif

namespace zcam {

namespace {

enum : uint32_t {
    kGetGain = ZC_FLT_PRIVATE,
    kGetOffset,
    kGetBad,
    kScaleGain,
    kAddOffset,
    kSetBad,
    kSaveTables,
};

// One bad pixel with a good neighbour, by plain reads. The neighbours row by
// row; one that is not used reads the pixel itself.
void ReplaceOne(uint16_t* frame, ptrdiff_t w, uint32_t i, uint8_t good) {
    const ptrdiff_t step[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    const uint16_t* at = frame + i;
    uint32_t v[8];
    uint32_t sum = 0, mean = 0;
    if (good == 0xFF) {
        // Most bad pixels have all eight neighbours good: plain reads, and a
        // shift for the mean.
        for (int k = 0; k < 8; ++k) sum += v[k] = at[step[k]];
        mean = sum >> 3;
    } else {
        uint32_t count = 0;
        for (int k = 0; k < 8; ++k) {
            const uint32_t use = (good >> k) & 1;
            v[k] = at[use ? step[k] : 0];
            sum += use ? v[k] : 0;
            count += use;
        }
        mean = sum / count;
    }
    // the nearest to the mean; of equally near ones the first, row by row
    uint32_t best = UINT32_MAX;
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t distance = v[k] > mean ? v[k] - mean : mean - v[k];
        best = std::min(best, (good >> k) & 1 ? distance << 3 | k : UINT32_MAX);
    }
    frame[i] = static_cast<uint16_t>(v[best & 7]);
}

#ifndef KS_PLAIN_ONLY
// The one hand-written step left here: a bad pixel's eight neighbours
// gathered from three rows into one vector by byte shuffles, the nearest
// to the mean found by a horizontal minimum that also answers its lane
// (SSE4.1) in one step. Highway has no such minimum, and the plain rule
// makes the whole correction more than 10 % slower where a frame has a few
// bad pixels in a thousand.
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// For each set of good neighbours, 2^32 / their count rounded up: the sum of
// at most eight 16-bit values times it, shifted down by 32, is the sum over
// the count rounded down, exactly (the error stays below 1 / count).
constexpr auto kMeanFactors = [] {
    std::array<uint64_t, 256> f{};
    for (unsigned good = 1; good < 256; ++good) {
        const uint64_t count = unsigned(std::popcount(good));
        f[good] = ((uint64_t{1} << 32) + count - 1) / count;
    }
    return f;
}();

// Bad pixels away from the frame's edges, their eight neighbours in the
// lanes of one vector: three reads of four pixels (the row below from two
// columns to the left, so no read passes the frame's last pixel), the
// neighbours not used masked, and the nearest to the mean found in one step
// (which takes the first of equally near ones, as the plain rule does).
__attribute__((target("avx2"))) void ReplaceInnerVector(uint16_t* frame, size_t w, const ZBadPixel* pixels,
                                                        size_t count) {
    const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    // above x - 1 .. x + 1, own row x - 1 and x + 1 (of x - 1 .. x + 2 in both), below x - 1 .. x + 1 (of x - 2 .. x + 1)
    const __m128i pickAboveOwn = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1);
    const __m128i pickBelow = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5, 6, 7);
    // where each lane's neighbour lies from the pixel
    const ptrdiff_t row = static_cast<ptrdiff_t>(w);
    const ptrdiff_t at[8] = {-row - 1, -row, -row + 1, -1, 1, row - 1, row, row + 1};
    for (size_t k = 0; k < count; ++k) {
        uint16_t* p = frame + pixels[k].At;
        const uint8_t good = pixels[k].Good;
        const __m128i above = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - w - 1));
        const __m128i own = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i below = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + w - 2));
        const __m128i v = _mm_or_si128(_mm_shuffle_epi8(_mm_unpacklo_epi64(above, own), pickAboveOwn),
                                       _mm_shuffle_epi8(below, pickBelow));
        const __m128i use = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(good), bits), bits);
        const __m128i used = _mm_and_si128(v, use);
        __m128i sum = _mm_add_epi32(_mm_cvtepu16_epi32(used), _mm_unpackhi_epi16(used, _mm_setzero_si128()));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        const uint64_t mean = (uint64_t(uint32_t(_mm_cvtsi128_si32(sum))) * kMeanFactors[good]) >> 32;
        const __m128i m = _mm_set1_epi16(static_cast<short>(mean));
        // a good neighbour's distance is below 65535, the others' 65535
        const __m128i distance = _mm_or_si128(_mm_sub_epi16(_mm_max_epu16(v, m), _mm_min_epu16(v, m)),
                                              _mm_xor_si128(use, _mm_set1_epi16(-1)));
        // lane 1 of the answer holds the nearest one's lane
        *p = p[at[_mm_extract_epi16(_mm_minpos_epu16(distance), 1)]];
    }
}

#endif  // KS_PLAIN_ONLY

}  // namespace

void ReplaceBadPixels(ZCorrectionPath path, uint16_t* frame, size_t w, const ZBadPixel* pixels, size_t count,
                      bool inner) {
#ifndef KS_PLAIN_ONLY
    if (inner && path == ZCorrectionPath::Vector && HaveAvx2()) return ReplaceInnerVector(frame, w, pixels, count);
#endif
    for (size_t k = 0; k < count; ++k) ReplaceOne(frame, ptrdiff_t(w), pixels[k].At, pixels[k].Good);
}

std::optional<ZPackedLayout> FitPacked(const uint16_t* offsets, const uint16_t* gains, size_t n, uint16_t maxValue) {
    if (n == 0) return ZPackedLayout{};
    const auto [oLow, oHigh] = std::minmax_element(offsets, offsets + n);
    const auto [gLow, gHigh] = std::minmax_element(gains, gains + n);
    const int offsetBits = std::bit_width(unsigned(*oHigh - *oLow)), gainBits = std::bit_width(unsigned(*gHigh - *gLow));
    if (offsetBits + gainBits > 16) return std::nullopt;
    ZPackedLayout layout{*oLow, *gLow, static_cast<uint8_t>(offsetBits), std::nullopt};
    if (maxValue == 0) return layout;
    // (the gains' span then also leaves the shift's bits to the offsets)
    const int shift = std::max(int(std::bit_width(unsigned{maxValue})) - 10, 0);
    if (int(std::bit_width(unsigned{*gHigh})) + shift <= 16) {
        layout.OffsetBits = static_cast<uint8_t>(std::max(offsetBits, shift));
        layout.GainShift = static_cast<uint8_t>(shift);
    }
    return layout;
}

void PackMaps(ZPackedLayout layout, const uint16_t* offsets, const uint16_t* gains, uint16_t* packed, size_t n) {
    for (size_t i = 0; i < n; ++i)
        packed[i] = static_cast<uint16_t>(uint32_t(offsets[i] - layout.OffsetBase) |
                                          uint32_t(gains[i] - layout.GainBase) << layout.OffsetBits);
}

ZSoftwareCorrection::ZSoftwareCorrection() : ZImgFilterCls("Software image correction") {}

ZSoftwareCorrection::~ZSoftwareCorrection() {
    std::lock_guard lock(lock_);
    Free();
}

void ZSoftwareCorrection::Free() {
    bad_.reset();
    inner_.clear();
    edge_.clear();
    lonely_.clear();
    gains_.reset();
    greys_.reset();
    offsets_.reset();
    darkModel_.reset();
    packed_.reset();
    packedRoom_ = 0;
    packing_.reset();
    packedStale_ = true;
    n_ = 0;
}

bool ZSoftwareCorrection::LineSensor() const {
    return Camera->GetNumberOfLines(nullptr) != ZC_ERR_NOT_SUPPORTED;
}

void ZSoftwareCorrection::Initialise() {
    std::lock_guard lock(lock_);
    disabled_ = false;
    maxValue_ = static_cast<uint16_t>(MaxPixelValue());
    unsaturated_ = {};
    noisy_ = {};
    if (!LoadRejectionMap(kUnsaturatedMapFile, unsaturated_) || !LoadRejectionMap(kNoisyMapFile, noisy_)) disabled_ = true;
    // Two maps of different sizes cannot describe the same pixels.
    if (!disabled_ && (unsaturated_.Width != noisy_.Width || unsaturated_.Height != noisy_.Height))
        disabled_ = true;
    if (!disabled_ && (noisy_.Width > 65535 || noisy_.Height > 65535)) disabled_ = true;
    storedW_ = static_cast<uint16_t>(disabled_ ? Camera->GetMaxWidth() : noisy_.Width);
    storedH_ = static_cast<uint16_t>(disabled_ ? Camera->GetMaxHeight() : noisy_.Height);
    w_ = static_cast<uint16_t>(std::min<uint32_t>(storedW_, Camera->GetMaxWidth()));
    h_ = static_cast<uint16_t>(std::min<uint32_t>(storedH_, Camera->GetMaxHeight()));
    n_ = uint32_t{w_} * h_;
    windowX_ = windowY_ = 0;
    mirrorX_ = mirrorY_ = 0;
    mapped_ = false;
    bad_ = AllocAligned<uint8_t>(n_);
    gains_ = AllocAligned<uint16_t>(n_);
    greys_ = AllocAligned<uint16_t>(n_);
    offsets_ = AllocAligned<uint16_t>(n_);
    darkModel_ = AllocAligned<ZDarkPolyRecord>(n_);
    if (!bad_ || !gains_ || !greys_ || !offsets_ || !darkModel_) {
        Free();
        disabled_ = true;
        return;
    }
    if (!disabled_)
        for (uint32_t i = 0; i < n_; ++i) {
            const size_t at = size_t(i / w_) * storedW_ + i % w_;
            bad_[i] = unsaturated_.White(at) && noisy_.White(at) ? 0 : 1;
        }
    if (!ReadWordMatrix(std::fopen(MapPath(kDarkAverageFile).c_str(), "r"), offsets_.get(), n_)) disabled_ = true;
    if (!ReadWordMatrix(std::fopen(MapPath(kGainFactorsFile).c_str(), "r"), greys_.get(), n_)) disabled_ = true;
    greyLevel_ = maxValue_;
    if (FILE* f = std::fopen(MapPath(kGreyLevelFile).c_str(), "r")) {
        int32_t g = 0;
        ReadIntMatrix(f, &g, 1);
        greyLevel_ = static_cast<uint32_t>(std::max(g, 0));
    }
    std::fill(std::begin(storedSelection_), std::end(storedSelection_), true);
    if (LineSensor() && (disabled_ || !ReadStoredSelection(kGreyLevelFile, storedSelection_))) disabled_ = true;
    darkModelLoaded_ = false;
    coefficientCount_ = 6;
    uint32_t t = 0;
    if (Camera->GetIntegrationTime(&t) == 0) integrationTime_ = t;
    // exactly six terms a pixel, or no dark model
    const std::vector<double> poly = ReadDarkPolynomials(kDarkPolynomialFile, n_, 6);
    if (!poly.empty()) {
        if (FILE* f = std::fopen(MapPath(kDarkPolynomialInfoFile).c_str(), "r")) {
            int32_t reference = 0;
            ReadIntMatrix(f, &reference, 1);
            referenceIntegrationTime_ = static_cast<uint32_t>(std::max(reference, 0));
            std::memcpy(darkModel_.get(), poly.data(), poly.size() * sizeof(double));
            darkModelLoaded_ = true;
        }
    }
    for (uint32_t i = 0; i < n_; ++i)
        gains_[i] = greys_[i] ? static_cast<uint16_t>(uint64_t{1024} * greyLevel_ / greys_[i]) : 0;
    ApplyWindow();
    if (Camera->GetIntegrationTime(&t) == 0) integrationTime_ = t;
    if (darkModelLoaded_) DarkModelUpdate();
}

template <typename T>
bool ZSoftwareCorrection::Relay(ZAligned<T>& table, int32_t x, int32_t y, uint32_t w, uint32_t h, bool mx, bool my) {
    return TakeLaid(table, CropAndFlip<T>(table.get(), n_, w_, uint32_t(x), uint32_t(y), w, h, mx, my));
}

template <typename T>
bool ZSoftwareCorrection::Remap(ZAligned<T>& table, uint32_t w, uint32_t h) {
    return TakeLaid(table, TapMap<T>(table.get(), n_, storedSelection_, currentSelection_, w, h));
}

void ZSoftwareCorrection::ApplyWindow() {
    std::lock_guard lock(lock_);
    if (!bad_) return;
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    const bool line = LineSensor();
    if (!line && Camera->GetWindowOfInterest(&x, &y, &w, &h) == 0) {
        uint32_t mx = 0, my = 0;
        Camera->GetXInvert(&mx);
        Camera->GetYInvert(&my);
        const bool same = w == w_ && h == h_ && (mx != 0) == (mirrorX_ != 0) && (my != 0) == (mirrorY_ != 0);
        if (!same) {
            // the held tables are the stored ones: a window must lie inside them
            if (x < 0 || y < 0 || uint64_t(x) + w > w_ || uint64_t(y) + h > h_) {
                disabled_ = true;
            } else {
                const bool ok = Relay(bad_, x, y, w, h, mx, my) && Relay(gains_, x, y, w, h, mx, my) &&
                                Relay(greys_, x, y, w, h, mx, my) && Relay(offsets_, x, y, w, h, mx, my) &&
                                Relay(darkModel_, x, y, w, h, mx, my);
                if (!ok) {
                    disabled_ = true;
                } else {
                    windowX_ = static_cast<uint16_t>(x);
                    windowY_ = static_cast<uint16_t>(y);
                    w_ = static_cast<uint16_t>(w);
                    h_ = static_cast<uint16_t>(h);
                    mirrorX_ = mx != 0;
                    mirrorY_ = my != 0;
                }
            }
        }
    } else if (line) {
        w = Camera->GetWidth();
        h = Camera->GetHeight();
        uint32_t sel[4] = {};
        Camera->GetPixelSelection(&sel[0], &sel[1], &sel[2], &sel[3]);
        for (int k = 0; k < 4; ++k) {
            currentSelection_[k] = sel[k] != 0;
            if (currentSelection_[k] && !storedSelection_[k]) disabled_ = true;
        }
        if (!disabled_ && (w != storedW_ || h != storedH_)) {
            const bool ok = Remap(bad_, w, h) && Remap(gains_, w, h) && Remap(greys_, w, h) &&
                            Remap(offsets_, w, h) && Remap(darkModel_, w, h);
            if (!ok) {
                disabled_ = true;
            } else {
                w_ = static_cast<uint16_t>(w);
                h_ = static_cast<uint16_t>(h);
                mapped_ = true;
            }
        }
    }
    n_ = uint32_t{w_} * h_;
    packedStale_ = true;
    if (!disabled_) RebuildBadList();
}

void ZSoftwareCorrection::Pack() {
    packedStale_ = false;
    packing_ = FitPacked(offsets_.get(), gains_.get(), n_, maxValue_);
    if (!packing_) return;
    if (packedRoom_ < n_) {
        packed_ = AllocAligned<uint16_t>(n_);
        packedRoom_ = packed_ ? n_ : 0;
    }
    if (!packed_) {
        packing_.reset();
        return;
    }
    PackMaps(*packing_, offsets_.get(), gains_.get(), packed_.get(), n_);
}

void ZSoftwareCorrection::RebuildBadList() {
    inner_.clear();
    edge_.clear();
    lonely_.clear();
    const uint32_t w = w_, h = h_;
    for (uint32_t i = 0; i < n_; ++i) {
        if (!bad_[i]) continue;
        const uint32_t y = i / w, x = i % w;
        uint8_t good = 0;
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dy == 0 && dx == 0) continue;
                const int64_t yy = int64_t(y) + dy, xx = int64_t(x) + dx;
                if (yy >= 0 && yy < h && xx >= 0 && xx < w && !bad_[size_t(yy) * w + size_t(xx)])
                    good = static_cast<uint8_t>(good | 1u << k);
                ++k;
            }
        if (good == 0)
            lonely_.push_back(i);
        else if (x > 0 && x + 1 < w && y > 0 && y + 1 < h)
            inner_.push_back({i, good});
        else
            edge_.push_back({i, good});
    }
    badListStale_ = false;
}

void ZSoftwareCorrection::DarkModelUpdate() {
    std::lock_guard lock(lock_);
    if (!darkModelLoaded_ || !darkModel_) return;
    // While the dark model is in use the integration time stays at or below its reference.
    if (integrationTime_ > referenceIntegrationTime_) {
        Camera->SetIntegrationTime(referenceIntegrationTime_);
        integrationTime_ = referenceIntegrationTime_;
    }
    const double t = integrationTime_;
    const double step = referenceIntegrationTime_ * 0.0078125;
    const double u = step > 0 ? std::trunc(std::max(t - 100.0, 0.0) / step) : 0.0;
    double powers[6] = {1, u, u * u, u * u * u, 0, 0};
    powers[4] = std::pow(u, 4);
    powers[5] = std::pow(u, 5);
    const double m = maxValue_;
    double d = 0;
    packedStale_ = true;
    for (uint32_t i = 0; i < n_; ++i) {
        const double* c = darkModel_[i].C;
        double v = 0;
        for (int k = 0; k < 6; ++k) v += c[k] * powers[k];
        v = std::trunc(v);
        // the low 16 bits of the whole number, then limited to M
        const int64_t whole = std::isnan(v) ? 0 : static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
        offsets_[i] = static_cast<uint16_t>(std::min<uint32_t>(uint32_t(whole & 0xFFFF), maxValue_));
        if (greys_[i] != 0 && m > 0) d = std::max(d, (1.0 + offsets_[i] / m) - double(greyLevel_) / greys_[i]);
    }
    if (d == 0) return;
    for (uint32_t i = 0; i < n_; ++i) {
        if (greys_[i] == 0) {
            gains_[i] = 0;
            continue;
        }
        const uint16_t inner = static_cast<uint16_t>(uint64_t{1024} * greyLevel_ / greys_[i]);
        gains_[i] = static_cast<uint16_t>(static_cast<uint64_t>(std::trunc(inner * (1.0 + d))));
    }
}

void ZSoftwareCorrection::Correct(uint16_t* frame) {
    if (badListStale_) RebuildBadList();
    if (packedStale_) Pack();
    const size_t w = w_;
    const uint16_t *offsets = offsets_.get(), *gains = gains_.get();
    // A band of rows at a time, and then the bad pixels whose neighbours are
    // all corrected, while those rows are still in the cache. A bad pixel
    // reads good pixels only, so the order of the replacements is free.
    const uint32_t band = std::max<uint32_t>(kBandRows, uint32_t(bandPixels_ / std::max<size_t>(w, 1)));
    size_t nextInner = 0, nextEdge = 0;
    // those of a list before pixel ready not yet replaced
    const auto replace = [&](const std::vector<ZBadPixel>& list, size_t& next, size_t ready, bool inner) {
        size_t last = next;
        while (last < list.size() && list[last].At < ready) ++last;
        ReplaceBadPixels(path_, frame, w, list.data() + next, last - next, inner);
        next = last;
    };
    for (uint32_t top = 0; top < h_; top += band) {
        const uint32_t bottom = std::min<uint32_t>(top + band, h_);
        const size_t begin = top * w, end = bottom * w;
        if (packing_)
            CorrectOffsetGain(path_, frame + begin, packed_.get() + begin, *packing_, end - begin, maxValue_);
        else
            CorrectOffsetGain(path_, frame + begin, offsets + begin, gains + begin, end - begin, maxValue_);
        const size_t ready = bottom == h_ ? end : end - w;
        replace(inner_, nextInner, ready, true);
        replace(edge_, nextEdge, ready, false);
    }
    // Bad pixels without a good neighbour: the first neighbour not 0, column
    // by column, in place and in pixel order.
    const uint32_t h = h_;
    for (const uint32_t i : lonely_) {
        const uint32_t y = uint32_t(i / w), x = uint32_t(i % w);
        const uint32_t y0 = y ? y - 1 : 0, y1 = std::min(y + 1, h - 1);
        const uint32_t x0 = x ? x - 1 : 0, x1 = std::min<uint32_t>(x + 1, uint32_t(w) - 1);
        bool found = false;
        for (uint32_t xx = x0; xx <= x1 && !found; ++xx)
            for (uint32_t yy = y0; yy <= y1 && !found; ++yy) {
                const uint16_t v = frame[size_t(yy) * w + xx];
                if (v != 0) frame[i] = v, found = true;
            }
    }
}

uint32_t ZSoftwareCorrection::Process() {
    std::lock_guard lock(lock_);
    if (disabled_ || !offsets_) return 0;
    uint32_t t = 0;
    if (darkModelLoaded_ && Camera->GetIntegrationTime(&t) == 0 && t != integrationTime_) {
        integrationTime_ = t;
        DarkModelUpdate();
    }
    uint16_t* frame = Camera->GetFrame();
    if (!frame || n_ > FrameRoom()) return 0;
    Correct(frame);
    return 0;
}

void ZSoftwareCorrection::Reinitialise() {
    std::lock_guard lock(lock_);
    Free();
    Initialise();
}

std::optional<size_t> ZSoftwareCorrection::MapIndex(uint32_t x, uint32_t y) const {
    if (mapped_) return std::nullopt;  // a tap-mapped line has no place in the stored maps
    const uint32_t sx = windowX_ + (mirrorX_ ? w_ - 1 - x : x);
    const uint32_t sy = windowY_ + (mirrorY_ ? h_ - 1 - y : y);
    if (sx >= noisy_.Width || sy >= noisy_.Height || noisy_.Width != unsaturated_.Width ||
        noisy_.Height != unsaturated_.Height)
        return std::nullopt;
    return size_t(sy) * noisy_.Width + sx;
}

uint32_t ZSoftwareCorrection::Save() {
    const uint32_t width = Camera->GetWidth();
    for (auto [path, table] : {std::pair{kDarkAverageFile, offsets_.get()}, std::pair{kGainFactorsFile, greys_.get()}}) {
        durable::Replacement out(MapPath(path));
        FILE* f = out.Error() == 0 ? std::fopen(out.TempPath().c_str(), "w") : nullptr;
        if (!f) continue;
        WriteFrameTable(f, table, n_, width);
        out.Commit();
    }
    for (uint32_t y = 0; y < h_; ++y)
        for (uint32_t x = 0; x < w_; ++x) {
            const auto at = MapIndex(x, y);
            if (!at) continue;
            const bool white = unsaturated_.White(*at) && noisy_.White(*at);
            const bool bad = bad_[size_t(y) * w_ + x] != 0;
            if (white && bad) {
                uint8_t* p = &unsaturated_.Rgb[3 * *at];
                p[0] = 0, p[1] = 255, p[2] = 0;
            } else if (!white && !bad) {
                std::memset(&unsaturated_.Rgb[3 * *at], 255, 3);
                std::memset(&noisy_.Rgb[3 * *at], 255, 3);
            }
        }
    SaveRejectionMap(kUnsaturatedMapFile, unsaturated_);
    SaveRejectionMap(kNoisyMapFile, noisy_);
    return 0;
}

uint32_t ZSoftwareCorrection::Message(uint32_t message, intptr_t parameter) {
    if (message < kGetGain || message > kSaveTables) return ZC_ERR_NOT_SUPPORTED;
    std::lock_guard lock(lock_);
    if (!bad_) return ZC_ERR_FAILED;
    if (message == kSaveTables) return Save();
    auto* r = Record<ZC_FltGetValueRecord>(parameter);
    if (!r) return ZC_ERR_FAILED;
    if (r->First < 0 || r->Second < 0 || uint32_t(r->First) >= w_ || uint32_t(r->Second) >= h_) return ZC_ERR_RANGE;
    const size_t i = size_t(uint32_t(r->Second)) * w_ + uint32_t(r->First);
    switch (message) {
        case kGetGain:
            r->Result = greys_[i] ? double(greyLevel_) / greys_[i] : 0.0;
            return 0;
        case kGetOffset:
            r->Result = offsets_[i];
            return 0;
        case kGetBad:
            r->Result = bad_[i] ? 1.0 : 0.0;
            return 0;
        case kScaleGain: {
            if (r->Result == 0 || std::isnan(r->Result)) return ZC_ERR_RANGE;
            if (greys_[i] == 0) greys_[i] = 1;
            const double grey = std::trunc(greys_[i] / r->Result);
            greys_[i] = static_cast<uint16_t>(std::clamp(grey, 0.0, 65535.0));
            gains_[i] = greys_[i] ? static_cast<uint16_t>(uint64_t{1024} * greyLevel_ / greys_[i]) : 0;
            packedStale_ = true;
            return 0;
        }
        case kAddOffset: {
            const double sum = std::trunc(offsets_[i] + r->Result);
            offsets_[i] = static_cast<uint16_t>(std::isnan(sum) ? 0.0 : std::clamp(sum, 0.0, 65535.0));
            packedStale_ = true;
            return 0;
        }
        default: {  // kSetBad: a NaN counts as not 0
            const bool bad = r->Result != 0;
            if ((bad_[i] != 0) != bad) badListStale_ = true;
            bad_[i] = bad;
            return 0;
        }
    }
}

}  // namespace zcam

uint32_t QueueSoftwareCorrection(ZCamera* camera) { return zcam::QueueFilter<zcam::ZSoftwareCorrection>(camera); }
