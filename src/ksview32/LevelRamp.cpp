#include "ksview32/LevelRamp.h"

#include <algorithm>

#include "ksview32/ViewState.h"

#include "ks_vector.h"

namespace ksview {

LevelRamp MakeLevelRamp(int offset, int high, int mode, bool invert, int colors) {
    LevelRamp r;
    r.High = mode == 1 ? std::clamp(high, 0, 65535) : 65535;
    r.Step = r.High == 0 ? 0.0f : float(colors - offset - 1) / float(r.High);
    r.Base = 10 + offset;
    r.Above = invert ? 10 + offset : colors + 9;
    r.Invert = invert;
    return r;
}

uint16_t RampIndex(const LevelRamp& r, int level) {
    if (level > r.High) return uint16_t(r.Above);
    return uint16_t(Rnd(float(r.Invert ? r.High - level : level) * r.Step) + r.Base);
}

namespace {

// What the vector kernels compute. A level is first limited to High, then
// counted = level x Sign + Offset (0..High: exact in single precision), and
// entry = (trunc(counted x 2 Step) + 2 Base + 1) >> 1. Twice the scalar
// form's product is the product by twice the step, exactly; below 2^22 the
// product and its double are exact integers' neighbours in single
// precision, and for x >= 0, rnd(x) = floor(x + 0.5) = (floor(2x) + 1) >> 1.
using VectorRamp = LevelConverter::VectorForm;

int Entry(const VectorRamp& v, int level) {
    const int limited = std::min(level, v.High);
    const float counted = float(v.Invert ? v.High - limited : limited);
    return (int(counted * v.TwoStep) + v.Bias) >> 1;
}

// False when the ramp has no exact vector form (a falling or outsized one):
// the scalar form then.
bool MakeVectorRamp(const LevelRamp& r, VectorRamp& v) {
    constexpr float kLimit = 4194304.0f;
    if (!(r.Step >= 0.0f) || !(float(r.High) * r.Step < kLimit)) return false;
    v.High = r.High;
    float step = r.Step;
    if (!r.Invert && r.High == 0) {
        // Only level 0 on the ramp, Above past it: as a ramp over 0..1.
        v.High = 1;
        step = float(r.Above - r.Base);
        if (!(step >= 0.0f && step < kLimit)) return false;
    }
    v.Sign = r.Invert ? -1.0f : 1.0f;
    v.Offset = r.Invert ? float(v.High) : 0.0f;
    v.TwoStep = 2.0f * step;
    v.Bias = 2 * r.Base + 1;
    v.Limit = v.High < 65535;
    v.Invert = r.Invert;
    // The entries run from level 0's to level 65535's.
    const int first = Entry(v, 0), last = Entry(v, 65535);
    v.FitsBytes = std::min(first, last) >= 0 && std::max(first, last) <= 255;
    // Limiting to High gives the levels above it High's entry, which must
    // be Above; and level 0 must keep its own.
    return last == r.Above && first == RampIndex(r, 0);
}

void RowScalar(const LevelRamp& r, const uint16_t* levels, uint8_t* out, int from, int count) {
    for (int j = from; j < count; ++j) out[j] = uint8_t(RampIndex(r, levels[j]));
}

void ColumnsScalar(const LevelRamp& r, const uint16_t* pixels, const int16_t* columns, uint8_t* out, int from,
                   int count) {
    for (int j = from; j < count; ++j) out[j] = uint8_t(RampIndex(r, pixels[columns[j]]));
}

void TableScalar(const LevelRamp& r, uint16_t* table) {
    for (int v = 0; v <= 65535; ++v) table[v] = RampIndex(r, v);
}

// The kernels come in four forms, with and without the limit to High and
// the inversion, so that the common ramp (upright, full range) costs
// neither.
template <bool Limit, bool Invert>
struct Form {
    static constexpr bool kLimit = Limit;
    static constexpr bool kInvert = Invert;
};

template <typename Run>
void WithForm(const VectorRamp& v, Run&& run) {
    if (v.Limit) {
        if (v.Invert) run(Form<true, true>{});
        else run(Form<true, false>{});
    } else {
        if (v.Invert) run(Form<false, true>{});
        else run(Form<false, false>{});
    }
}

// The vector form's entries, a level at a time: plain loops the compiler
// vectorises for each instruction set (the product is a single rounding,
// never fused with anything, so every target gives the same entries).
template <typename F>
inline int FormEntry(const VectorRamp& v, int level) {
    if (F::kLimit) level = std::min(level, v.High);
    const float counted = float(F::kInvert ? v.High - level : level);
    return (int(counted * v.TwoStep) + v.Bias) >> 1;
}

template <typename F>
KS_CLONES void RowVector(const VectorRamp& v, const uint16_t* __restrict levels, uint8_t* __restrict out,
                         int count) {
    for (int j = 0; j < count; ++j) out[j] = uint8_t(FormEntry<F>(v, levels[j]));
}

template <typename F>
KS_CLONES void ColumnsVector(const VectorRamp& v, const uint16_t* __restrict pixels,
                             const int16_t* __restrict columns, uint8_t* __restrict out, int count) {
    for (int j = 0; j < count; ++j) out[j] = uint8_t(FormEntry<F>(v, pixels[columns[j]]));
}

template <typename F>
KS_CLONES void TableVector(const VectorRamp& v, uint16_t* __restrict table) {
    for (int level = 0; level < 65536; ++level) table[level] = uint16_t(FormEntry<F>(v, level));
}

}  // namespace

RampKernel BestRampKernel() {
#if defined(KS_PLAIN_ONLY)
    return RampKernel::Scalar;
#else
    return RampKernel::Vector;
#endif
}

bool RampKernelAvailable(RampKernel kernel) { return kernel == RampKernel::Scalar || kernel == RampKernel::Vector; }

LevelConverter::LevelConverter(const LevelRamp& ramp, RampKernel kernel) : ramp_(ramp) {
    if (!RampKernelAvailable(kernel) || !MakeVectorRamp(ramp_, form_)) return;
    tableKernel_ = kernel;
    if (form_.FitsBytes) byteKernel_ = kernel;
}

void LevelConverter::Table(uint16_t* table) const {
    if (tableKernel_ == RampKernel::Vector)
        WithForm(form_, [&](auto f) { TableVector<decltype(f)>(form_, table); });
    else
        TableScalar(ramp_, table);
}

void LevelConverter::Row(const uint16_t* levels, uint8_t* out, int count) const {
    if (byteKernel_ == RampKernel::Vector)
        WithForm(form_, [&](auto f) { RowVector<decltype(f)>(form_, levels, out, count); });
    else
        RowScalar(ramp_, levels, out, 0, count);
}

void LevelConverter::Columns(const uint16_t* pixels, int width, const int16_t* columns, uint8_t* out,
                             int count) const {
    (void)width;
    if (byteKernel_ == RampKernel::Vector)
        WithForm(form_, [&](auto f) { ColumnsVector<decltype(f)>(form_, pixels, columns, out, count); });
    else
        ColumnsScalar(ramp_, pixels, columns, out, 0, count);
}

void FillRampTable(const LevelRamp& ramp, uint16_t* table) { LevelConverter(ramp).Table(table); }

}  // namespace ksview
