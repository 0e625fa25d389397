// The correction words of the camera's logic, made from the results of the
// dark, white and grey analyses: per pixel a 10-bit offset, an 11-bit gain
// and, for a bad pixel, the flag of the neighbour whose value replaces it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zcamera/filters/ZRgbMap.h"
#include "zcamera.h"

namespace zcam {

// Neighbour flags of a code word, with the column and row step to the neighbour.
struct ZNeighbourFlag {
    uint32_t Flag;
    int Dx, Dy;
};
constexpr ZNeighbourFlag kNeighbourFlags[8] = {
    {0x80000000u, 0, -1}, {0x40000000u, 1, 0},  {0x20000000u, 0, 1},  {0x10000000u, -1, 0},
    {0x08000000u, 1, -1}, {0x04000000u, 1, 1},  {0x02000000u, -1, 1}, {0x01000000u, -1, -1},
};
constexpr uint32_t kOffsetMask = 0x3FF, kGainShift = 10, kGainMask = 0x7FF;

// Models whose logic takes gain scale 512 and offsets in steps of 8 ADU.
bool UsesCompactCoding(uint32_t product);

// What the conversion reads of the camera, gathered once (a null camera
// gives a 320 x 256 sensor of the ordinary coding, its whole frame as the
// current one).
struct ZFpgaCamera {
    bool Present = false;
    uint32_t Width = 320, Height = 256;              // the maximum frame
    uint32_t FrameWidth = 320, FrameHeight = 256;    // the current frame
    uint32_t Bits = 14;
    uint32_t Product = 0;
    bool WindowRead = false;
    int32_t WindowX = 0, WindowY = 0;
    uint32_t WindowWidth = 0, WindowHeight = 0;
    bool XInvert = false, YInvert = false;
    static ZFpgaCamera Of(ZCamera* camera);
};

class ZGenerateFPGA {
public:
    explicit ZGenerateFPGA(const ZFpgaCamera& camera);

    // The analyses' files from .\data; false (nothing to convert) when one
    // is missing or a rejection map is smaller than the frame.
    bool Load();
    // Or the same inputs given directly (maps of at least the frame's size,
    // one real per pixel); false when they do not fit.
    bool SetInputs(ZRgbMap whiteMap, ZRgbMap darkMap, std::vector<double> darkMean, std::vector<double> response,
                   int32_t targetLevel);
    // The offset range check (a message box when it fails), the codes.
    void Convert();
    // The words as the file holds them: the window, mirrored per the flips,
    // or the whole frame.
    std::vector<uint32_t> FileWords() const;
    // .\data\fpga_cordata.bin; false when it cannot be written.
    bool Write() const;

    bool IsBad(uint32_t x, uint32_t y) const;
    const std::vector<uint32_t>& Codes() const { return codes_; }
    double NormalisationFactor() const { return factor_; }
    int32_t DarkUpper() const { return darkUpper_; }
    int32_t DarkLower() const { return darkLower_; }
    int32_t DarkPeak() const { return darkPeak_; }

private:
    bool Inside(int64_t x, int64_t y) const { return x > 0 && x < int64_t(width_) && y > 0 && y < int64_t(height_); }
    double Gain(size_t i) const;
    int32_t Offset(size_t i) const;
    void CheckDarkRange();

    ZFpgaCamera camera_;
    uint32_t width_, height_;
    size_t pixelCount_;
    bool compact_;
    ZRgbMap whiteMap_, darkMap_;
    std::vector<double> response_, darkMean_;
    std::vector<uint16_t> responseLevels_;
    std::vector<uint32_t> codes_;
    std::vector<uint8_t> bad_;
    int32_t greyLevel_[4] = {};
    int32_t targetLevel_ = 0;
    int32_t darkUpper_ = 0, darkLower_ = 0, darkPeak_ = 0;
    double factor_ = 1.0;
};

}  // namespace zcam
