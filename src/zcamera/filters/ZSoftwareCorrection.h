// Software image correction: every frame in place, pixel by pixel: the dark
// offset subtracted, the gain factor applied (fixed point, 1024 for 1.0),
// and the bad pixels replaced from their neighbours. The offsets may follow
// a per-pixel dark model of the integration time. Tables come from the
// calibration files in the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zcamera/filters/ZCorrectionFiles.h"
#include "zcamera/filters/ZFrameLayout.h"
#include "zcamera/filters/ZImgFilterCls.h"

namespace zcam {

// The offset-and-gain step over n pixels, one rule on both paths: r not
// above o gives 0, r = M stays M, else min((r - o) x g >> 10, M). The
// vector path takes a vector of pixels a step, as wide as the processor's
// widest vector target, and the rest pixel by pixel.
enum class ZCorrectionPath { PerPixel, Vector };
void CorrectOffsetGain(ZCorrectionPath path, uint16_t* frame, const uint16_t* offsets, const uint16_t* gains,
                       size_t n, uint16_t maxValue);

// The offsets and gains in one 16-bit word a pixel, when every pair fits:
// the offset less OffsetBase in the low OffsetBits bits, the gain less
// GainBase above them. Half the bytes of two tables for the step to read.
// With GainShift s, the vector path takes each run of vectors whose pixels
// all lie below M in one high multiply a vector: (r - o) shifted left by
// 6 - s times the gain shifted left by s, which then fit in 16 bits each
// (s: the bits M needs beyond ten).
struct ZPackedLayout {
    uint16_t OffsetBase = 0, GainBase = 0;
    uint8_t OffsetBits = 0;
    std::optional<uint8_t> GainShift;
};
// The layout for these tables, or none when their spans need more than 16
// bits. Given M, with the gain shift where the gains allow it (the offset
// bits then at least as many).
std::optional<ZPackedLayout> FitPacked(const uint16_t* offsets, const uint16_t* gains, size_t n,
                                       uint16_t maxValue = 0);
void PackMaps(ZPackedLayout layout, const uint16_t* offsets, const uint16_t* gains, uint16_t* packed, size_t n);
// The same step reading packed words.
void CorrectOffsetGain(ZCorrectionPath path, uint16_t* frame, const uint16_t* packed, ZPackedLayout layout, size_t n,
                       uint16_t maxValue);
// Test seam: the vector target the vector path runs on now.
const char* OffsetGainTarget();

// A bad pixel and, in bit k, whether its neighbour k (row by row around it,
// itself left out) lies in the frame and is good.
struct ZBadPixel {
    uint32_t At = 0;
    uint8_t Good = 0;
};

// The first bad-pixel pass over count pixels of a frame w pixels wide, whose
// neighbours are corrected and good ones among them: each takes the good
// neighbour nearest their mean, of equally near ones the first. Pixels away
// from the frame's edges (inner) go eight neighbours a vector on the vector
// path where the processor has AVX2; the others take them one by one.
void ReplaceBadPixels(ZCorrectionPath path, uint16_t* frame, size_t w, const ZBadPixel* pixels, size_t count,
                      bool inner);

class ZSoftwareCorrection : public ZImgFilterCls {
public:
    ZSoftwareCorrection();
    ~ZSoftwareCorrection() override;
    void Reinitialise() override;
    uint32_t Message(uint32_t message, intptr_t parameter) override;
    void Initialise() override;
    uint32_t Process() override;
    virtual void ApplyWindow();

    // Test seams: the path (the vector one unless set), and whether the tables are in use.
    void SetPath(ZCorrectionPath path) { path_ = path; }
    // The frame is corrected a band of rows at a time: at least kBandRows
    // rows, and as many more as make up this many pixels.
    static constexpr uint32_t kBandRows = 32;
    void SetBandPixels(size_t pixels) { bandPixels_ = pixels; }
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
    uint32_t Save();
    // Where held pixel (x, y) lies in the stored maps, when it lies there.
    std::optional<size_t> MapIndex(uint32_t x, uint32_t y) const;
    template <typename T>
    bool Relay(ZAligned<T>& table, int32_t x, int32_t y, uint32_t w, uint32_t h, bool mx, bool my);
    template <typename T>
    bool Remap(ZAligned<T>& table, uint32_t w, uint32_t h);

    ZFilterLock lock_;
    ZCorrectionPath path_ = ZCorrectionPath::Vector;
    // 128 K pixels and their maps take at most three quarters of the cache a
    // core has to itself; fewer, longer bands keep the steps going.
    size_t bandPixels_ = 128 << 10;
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
    // The bad pixels with a good neighbour, in pixel order: those away from
    // the frame's edges, whose neighbours one vector holds, and the others.
    std::vector<ZBadPixel> inner_, edge_;
    std::vector<uint32_t> lonely_;  // those without a good neighbour, in pixel order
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
