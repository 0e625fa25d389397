// Software image correction: every frame in place, pixel by pixel: the dark
// offset subtracted, the gain factor applied (fixed point, 1024 for 1.0),
// and the bad pixels replaced from their neighbours. The offsets may follow
// a per-pixel dark model of the integration time. Tables come from the
// calibration files in the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZCorrectionFiles.h"
#include "ZFrameLayout.h"
#include "ZImgFilterCls.h"

namespace zcam {

// The offset-and-gain step over n pixels, one rule on every path: r not
// above o gives 0, r = M stays M, else min((r - o) x g >> 10, M). The
// vector paths do 32, 16, 8 or 4 pixels a step and the rest by the narrower
// steps and the per-pixel rule; the 32-pixel one runs where the processor
// has AVX-512 (F and BW), the 16-pixel one where it has AVX2, elsewhere they
// fall back to the next narrower one.
enum class ZCorrectionPath { PerPixel, Sse2, Quad, Avx2, Avx512 };
void CorrectOffsetGain(ZCorrectionPath path, uint16_t* frame, const uint16_t* offsets, const uint16_t* gains,
                       size_t n, uint16_t maxValue);

// The offsets and gains in one 16-bit word a pixel, when every pair fits:
// the offset less OffsetBase in the low OffsetBits bits, the gain less
// GainBase above them. Half the bytes of two tables for the step to read.
struct ZPackedLayout {
    uint16_t OffsetBase = 0, GainBase = 0;
    uint8_t OffsetBits = 0;
};
// The layout for these tables, or none when their spans need more than 16 bits.
std::optional<ZPackedLayout> FitPacked(const uint16_t* offsets, const uint16_t* gains, size_t n);
void PackMaps(ZPackedLayout layout, const uint16_t* offsets, const uint16_t* gains, uint16_t* packed, size_t n);
// The same step reading packed words.
void CorrectOffsetGain(ZCorrectionPath path, uint16_t* frame, const uint16_t* packed, ZPackedLayout layout, size_t n,
                       uint16_t maxValue);

class ZSoftwareCorrection : public ZImgFilterCls {
public:
    ZSoftwareCorrection();
    ~ZSoftwareCorrection() override;
    void Reinitialise() override;
    uint32_t Message(uint32_t message, intptr_t parameter) override;
    void Initialise() override;
    uint32_t Process() override;
    virtual void ApplyWindow();

    // Test seams: the path the processor's features chose, and whether the tables are in use.
    void SetPath(ZCorrectionPath path) { path_ = path; }
    ZCorrectionPath Path() const { return path_; }
    bool Disabled() const { return disabled_; }
    // Whether the last frame read the offsets and gains packed in one table.
    bool Packed() const { return packing_.has_value(); }

private:
    void Free();
    bool LineSensor() const;
    void DarkModelUpdate();
    void RebuildBadList();
    // The packed table from the offsets and gains, when they fit in it.
    void Pack();
    // Offset and gain, then the two bad-pixel passes, over the whole frame.
    void Correct(uint16_t* frame);
    // The first pass for one bad pixel: the good neighbour nearest their
    // mean; none → kept for the second pass.
    void ReplaceBad(uint16_t* frame, uint32_t i, uint8_t good);
    uint32_t Save();
    // Where held pixel (x, y) lies in the stored maps, when it lies there.
    std::optional<size_t> MapIndex(uint32_t x, uint32_t y) const;
    template <typename T>
    bool Relay(ZAligned<T>& table, int32_t x, int32_t y, uint32_t w, uint32_t h, bool mx, bool my);
    template <typename T>
    bool Remap(ZAligned<T>& table, uint32_t w, uint32_t h);

    ZFilterLock lock_;
    ZCorrectionPath path_ = ZCorrectionPath::PerPixel;
    uint32_t n_ = 0;
    uint16_t windowX_ = 0, windowY_ = 0;
    uint8_t mirrorX_ = 0, mirrorY_ = 0;
    uint16_t w_ = 0, h_ = 0;
    bool currentSelection_[4] = {};
    uint16_t storedW_ = 0, storedH_ = 0;
    bool storedSelection_[4] = {};
    bool mapped_ = false;  // a line sensor's tables tap-mapped
    uint16_t maxValue_ = 0;
    uint32_t greyLevel_ = 0;
    bool disabled_ = false;
    ZRejectionMap unsaturated_, noisy_;
    ZAligned<uint8_t> bad_;
    std::vector<uint32_t> badList_;  // the bad pixels in pixel order
    // for each of them bit k set when neighbour k (row by row around it,
    // itself left out) lies in the frame and is good
    std::vector<uint8_t> goodNeighbours_;
    std::vector<uint32_t> lonely_;   // those without a good neighbour in this frame
    bool badListStale_ = false;
    ZAligned<uint16_t> gains_, greys_, offsets_;
    // Offsets and gains packed, rebuilt before the next frame after either changes.
    ZAligned<uint16_t> packed_;
    size_t packedRoom_ = 0;
    std::optional<ZPackedLayout> packing_;
    bool packedStale_ = true;
    ZAligned<ZDarkPolyRecord> darkModel_;
    uint32_t integrationTime_ = 0;
    int32_t coefficientCount_ = 6;
    uint32_t referenceIntegrationTime_ = 0;
    bool darkModelLoaded_ = false;
};

}  // namespace zcam
