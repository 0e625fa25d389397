// Fixed-pattern-noise removal: each pixel's dark level is subtracted from
// every frame. The levels come from the dark image analysis; a per-pixel
// dark polynomial of three terms, when present, renews them whenever the
// integration time changes. The levels follow the camera's window and
// flips, and on line sensors the readout's pixel selection.
#pragma once

#include "zcamera/filters/ZFrameLayout.h"
#include "zcamera/filters/ZImgFilterCls.h"

namespace zcam {

// The whole number c with max(r - c, 0) equal to r - offset, cut toward zero
// and limited to 0, for every 16-bit r, when there is one.
bool WholeDarkLevel(double offset, uint16_t& whole);

class ZFPNRemoval : public ZImgFilterCls {
public:
    ZFPNRemoval() : ZImgFilterCls("FPN Removal") {}
    void Initialise() override;
    uint32_t Process() override;
    void Reinitialise() override;
    virtual void ApplyWindow();

    static constexpr uint32_t kPolynomialTerms = 3;

private:
    bool LineSensor() const;
    void Release();
    // Lays a table in the calibration layout out like the frame; false when it cannot be.
    bool Lay(ZAligned<double>& table, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, bool mx, bool my);
    bool Map(ZAligned<double>& table, uint32_t w, uint32_t h);
    // The levels as whole numbers, when every one of them has its whole number.
    void MakeWhole();

    ZFilterLock lock_;
    uint32_t pixelCount_ = 0;
    uint16_t layoutWidth_ = 0, layoutHeight_ = 0;
    uint16_t windowX_ = 0, windowY_ = 0;
    ZAligned<double> darkOffsets_;
    ZAligned<uint16_t> wholeOffsets_;
    bool whole_ = false, wholeStale_ = true;
    uint32_t integrationTime_ = 0;
    // c0, c1 and c2 of every pixel, each laid out like the offsets
    ZAligned<double> coefficients_[kPolynomialTerms];
    bool polyLoaded_ = false;
    bool currentSelection_[4] = {}, calibrationSelection_[4] = {};
    bool invalid_ = false;
    // a window outside the stored tables: frames pass until the next reload
    bool disabled_ = false;
};

}  // namespace zcam
