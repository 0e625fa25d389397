// The 2D view's ramp from intensity to palette index as arithmetic: the
// look-up tables are filled from it, and the view's rows are converted with
// it directly, many levels at a time, with no table to gather from.
#pragma once

#include <cstdint>

namespace ksview {

struct LevelRamp {
    int High = 65535;     // the ramp's top level; the levels above take Above
    float Step = 0;       // palette steps per level
    int Base = 10;        // the index of the ramp's first level
    int Above = 10;       // the index of the levels above High
    bool Invert = false;  // the ramp runs from High down to 0

    bool operator==(const LevelRamp&) const = default;
};

// Mode 1 spans 0..high, other modes 0..65535, onto palette indexes
// 10 + offset .. 9 + colours; reversed end for end when invert.
LevelRamp MakeLevelRamp(int offset, int high, int mode, bool invert, int colors);

// The table entry of a level: rnd(level x Step) + Base up to High (the
// level counted down from High when inverted), Above past it.
uint16_t RampIndex(const LevelRamp& ramp, int level);

// How a conversion computes its entries: level by level as RampIndex does,
// or through the ramp's exact vector form (see LevelRamp.cpp), whose plain
// loops the compiler vectorises for each instruction set.
enum class RampKernel { Scalar, Vector };
bool RampKernelAvailable(RampKernel kernel);
// The vector form, unless the build's vector paths are off.
RampKernel BestRampKernel();

// Converts levels through one ramp, set up once for many rows: each entry
// is RampIndex's, whichever kernel is used (a ramp with no exact vector
// form, falling or outsized, is converted by the scalar one).
class LevelConverter {
public:
    explicit LevelConverter(const LevelRamp& ramp, RampKernel kernel = BestRampKernel());

    // The 65536 entries of a look-up table.
    void Table(uint16_t* table) const;
    // Levels to palette indexes (the low byte of each entry): a run of
    // levels, and a row read through a table of columns (count entries,
    // each within 0..width - 1, never falling).
    void Row(const uint16_t* levels, uint8_t* out, int count) const;
    void Columns(const uint16_t* pixels, int width, const int16_t* columns, uint8_t* out, int count) const;

    // What the vector kernels compute (see LevelRamp.cpp).
    struct VectorForm {
        int High = 0;
        float Sign = 1, Offset = 0, TwoStep = 0;
        int Bias = 1;
        bool Limit = false;
        bool Invert = false;
        bool FitsBytes = false;
    };

private:
    LevelRamp ramp_;
    VectorForm form_;
    RampKernel tableKernel_ = RampKernel::Scalar;  // for 16-bit entries
    RampKernel byteKernel_ = RampKernel::Scalar;   // for palette indexes
};

// The 65536 entries of a look-up table through the widest kernel.
void FillRampTable(const LevelRamp& ramp, uint16_t* table);

}  // namespace ksview
