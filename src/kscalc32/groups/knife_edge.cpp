#include "kscalc32/groups/knife_edge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
#include <immintrin.h>
#endif

#include "ks_vector.h"

namespace kscalc {
namespace {

float CrosshairAngle(const CalcContext& ctx) {
    return ctx.Image && ctx.Image->Crosshair ? ctx.Image->Crosshair->Angle : 0.0f;
}

// A float to a whole number that stays far inside the 64-bit range.
int64_t WholeClamped(double v) {
    if (!std::isfinite(v)) return v > 0 ? int64_t(1) << 40 : -(int64_t(1) << 40);
    return int64_t(std::trunc(std::clamp(v, -1e12, 1e12)));
}

// Knife edge along an image axis: column sums (horizontal) or row sums.
float AxisKnifeEdge(const CalcContext& ctx, bool horizontal, double p) {
    if (horizontal) {
        if (!ctx.ColumnSums || ctx.X1 < ctx.X0) return 0;
        return float(2.0 * calcKnifeEdgeWidth(ctx.ColumnSums, ctx.X0, ctx.X1, ctx.Total, p) * ctx.PixelWidth);
    }
    if (!ctx.RowSums || ctx.Y1 < ctx.Y0) return 0;
    return float(2.0 * calcKnifeEdgeWidth(ctx.RowSums, ctx.Y0, ctx.Y1, ctx.Total, p) * ctx.PixelHeight);
}

// Adds n samples into n sums, element by element; built into each caller in
// that caller's instruction set.
[[gnu::always_inline]] inline void AddInto(uint32_t* sums, const uint16_t* v, int64_t n) {
    for (int64_t i = 0; i < n; ++i) sums[i] += v[i];
}

// Adds two rows' samples into n sums at once: one load and store of the
// sums for both.
[[gnu::always_inline]] inline void AddTwoInto(uint32_t* sums, const uint16_t* a, const uint16_t* b, int64_t n) {
    for (int64_t i = 0; i < n; ++i) sums[i] += uint32_t(a[i]) + uint32_t(b[i]);
}

// The sums `row` adds to in a row sweep, from .. to, with sum j taking the
// row's pixel j + base (empty when from > to).
struct RowRun {
    const uint16_t* row;
    int64_t base, from, to;
};

RowRun RunOfRow(const CalcContext& ctx, const int64_t* index, int64_t positions, int y) {
    const int64_t base = index[y];
    return {ctx.Pixels + size_t(y) * ctx.Stride, base, std::max<int64_t>(ctx.X0, base) - base,
            std::min<int64_t>(ctx.X1, base + positions - 1) - base};
}

[[gnu::always_inline]] inline void AddRun(uint32_t* sums, const RowRun& r, int64_t from, int64_t to) {
    if (from <= to) AddInto(sums + from, r.row + (from + r.base), to - from + 1);
}

// Sweep sums along rows: every pixel (x, y) of the region's rows yFrom ..
// yTo goes to sums[x - index[y]] when that lies in 0 .. positions - 1. Rows
// go in pairs: where their runs overlap, both are added in one pass over
// the sums, the ends of either run on their own.
KS_CLONES void SweepRows(const CalcContext& ctx, const int64_t* index, int64_t positions, uint32_t* sums, int yFrom,
                         int yTo) {
    int y = yFrom;
    for (; y < yTo; y += 2) {
        const RowRun a = RunOfRow(ctx, index, positions, y), b = RunOfRow(ctx, index, positions, y + 1);
        const int64_t from = std::max(a.from, b.from), to = std::min(a.to, b.to);
        if (from > to) {
            AddRun(sums, a, a.from, a.to);
            AddRun(sums, b, b.from, b.to);
            continue;
        }
        AddTwoInto(sums + from, a.row + (from + a.base), b.row + (from + b.base), to - from + 1);
        for (const RowRun* r : {&a, &b}) {
            AddRun(sums, *r, r->from, from - 1);
            AddRun(sums, *r, to + 1, r->to);
        }
    }
    if (y == yTo) {
        const RowRun last = RunOfRow(ctx, index, positions, y);
        AddRun(sums, last, last.from, last.to);
    }
}

constexpr int kTileRows = 64, kTileColumns = 16;
constexpr size_t kFetchAhead = 64;  // samples: four tiles to the right

SweepPath WidestSweepPath() {
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return SweepPath::Avx512;
    if (__builtin_cpu_supports("avx2")) return SweepPath::Avx2;
#endif
    return SweepPath::Plain;
}

// How the blocks of the turned sweeps are added.
SweepPath gTilePath = WidestSweepPath();

// Neighbouring columns add to runs of sums that overlap but are shifted:
// each column of a tile has its own set of sums, so that no add reads sums
// an unfinished add of another column is still writing. A sweep longer than
// kLanePositions (the crosshair near upright, neighbouring columns far
// apart) adds straight into one set.
constexpr int kLanes = kTileColumns;
constexpr int64_t kLanePositions = int64_t(1) << 14;
constexpr int64_t LaneStride(int64_t positions) { return positions; }

#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
// Eight rows of sixteen samples from corner on, turned over in registers:
// column[k] holds the eight rows of column k in its lower half and of
// column k + 8 in its upper half.
__attribute__((target("avx2"), always_inline)) inline void TurnEightRows256(const uint16_t* corner, size_t stride,
                                                                            __m256i column[8]) {
    __m256i a[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + size_t(k) * stride));
    const __m256i p0 = _mm256_unpacklo_epi16(a[0], a[1]), p1 = _mm256_unpackhi_epi16(a[0], a[1]);
    const __m256i p2 = _mm256_unpacklo_epi16(a[2], a[3]), p3 = _mm256_unpackhi_epi16(a[2], a[3]);
    const __m256i p4 = _mm256_unpacklo_epi16(a[4], a[5]), p5 = _mm256_unpackhi_epi16(a[4], a[5]);
    const __m256i p6 = _mm256_unpacklo_epi16(a[6], a[7]), p7 = _mm256_unpackhi_epi16(a[6], a[7]);
    const __m256i q0 = _mm256_unpacklo_epi32(p0, p2), q1 = _mm256_unpackhi_epi32(p0, p2);
    const __m256i q2 = _mm256_unpacklo_epi32(p1, p3), q3 = _mm256_unpackhi_epi32(p1, p3);
    const __m256i q4 = _mm256_unpacklo_epi32(p4, p6), q5 = _mm256_unpackhi_epi32(p4, p6);
    const __m256i q6 = _mm256_unpacklo_epi32(p5, p7), q7 = _mm256_unpackhi_epi32(p5, p7);
    column[0] = _mm256_unpacklo_epi64(q0, q4);
    column[1] = _mm256_unpackhi_epi64(q0, q4);
    column[2] = _mm256_unpacklo_epi64(q1, q5);
    column[3] = _mm256_unpackhi_epi64(q1, q5);
    column[4] = _mm256_unpacklo_epi64(q2, q6);
    column[5] = _mm256_unpackhi_epi64(q2, q6);
    column[6] = _mm256_unpacklo_epi64(q3, q7);
    column[7] = _mm256_unpackhi_epi64(q3, q7);
}

// Asks for the cache line `elements` samples past p (a hint: an address
// outside the frame is neither read nor faulted on).
[[gnu::always_inline]] inline void FetchAhead(const uint16_t* p, size_t elements) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + elements * sizeof(uint16_t)), 0,
                       3);
}

// GCC 12's 512-bit widening and extracting intrinsics start from an
// undefined register, which it then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Sixteen rows of sixteen samples from corner on, turned over in
// registers: rows k and k + 8 share a register, whose four quarters after
// the turn hold eight rows of columns k, k + 8, k (rows 8 .. 15) and k + 8
// (rows 8 .. 15).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void TurnBlock512(const uint16_t* corner,
                                                                                    size_t stride,
                                                                                    __m512i column[8]) {
    __m512i a[8];
    for (int k = 0; k < 8; ++k) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + size_t(k) * stride));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + size_t(k + 8) * stride));
        a[k] = _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
    }
    const __m512i p0 = _mm512_unpacklo_epi16(a[0], a[1]), p1 = _mm512_unpackhi_epi16(a[0], a[1]);
    const __m512i p2 = _mm512_unpacklo_epi16(a[2], a[3]), p3 = _mm512_unpackhi_epi16(a[2], a[3]);
    const __m512i p4 = _mm512_unpacklo_epi16(a[4], a[5]), p5 = _mm512_unpackhi_epi16(a[4], a[5]);
    const __m512i p6 = _mm512_unpacklo_epi16(a[6], a[7]), p7 = _mm512_unpackhi_epi16(a[6], a[7]);
    const __m512i q0 = _mm512_unpacklo_epi32(p0, p2), q1 = _mm512_unpackhi_epi32(p0, p2);
    const __m512i q2 = _mm512_unpacklo_epi32(p1, p3), q3 = _mm512_unpackhi_epi32(p1, p3);
    const __m512i q4 = _mm512_unpacklo_epi32(p4, p6), q5 = _mm512_unpackhi_epi32(p4, p6);
    const __m512i q6 = _mm512_unpacklo_epi32(p5, p7), q7 = _mm512_unpackhi_epi32(p5, p7);
    column[0] = _mm512_unpacklo_epi64(q0, q4);
    column[1] = _mm512_unpackhi_epi64(q0, q4);
    column[2] = _mm512_unpacklo_epi64(q1, q5);
    column[3] = _mm512_unpackhi_epi64(q1, q5);
    column[4] = _mm512_unpacklo_epi64(q2, q6);
    column[5] = _mm512_unpackhi_epi64(q2, q6);
    column[6] = _mm512_unpacklo_epi64(q3, q7);
    column[7] = _mm512_unpackhi_epi64(q3, q7);
}
#pragma GCC diagnostic pop
#endif

// Sweep sums along columns: every pixel (x, y) of the region goes to
// sums[y - index[x]] when that lies in 0 .. positions - 1. The region is
// read in tiles of whole rows by a few columns, each column's run of rows
// added to a run of sums in the compiler's wide instructions; sums of whole
// numbers, so the order they are added in changes nothing. `lanes` holds
// kLanes * LaneStride(positions) sums of work, or is nullptr when positions
// > kLanePositions.
KS_CLONES void SweepColumns(const CalcContext& ctx, const int64_t* index, int64_t positions, uint32_t* sums,
                            uint32_t* lanes) {
    const int64_t laneStride = lanes ? LaneStride(positions) : 0;
    if (laneStride > 0) {
        std::fill_n(lanes, kLanes * laneStride, 0u);
    } else {
        lanes = sums;
    }
    alignas(64) uint16_t tile[kTileColumns][kTileRows];
    for (int yb = ctx.Y0; yb <= ctx.Y1; yb += kTileRows) {
        const int rows = std::min(kTileRows, ctx.Y1 - yb + 1);
        for (int xb = ctx.X0; xb <= ctx.X1; xb += kTileColumns) {
            const int columns = std::min(kTileColumns, ctx.X1 - xb + 1);
            const uint16_t* corner = ctx.Pixels + size_t(yb) * ctx.Stride + xb;
            for (int t = 0; t < rows; ++t)
                for (int c = 0; c < columns; ++c) tile[c][t] = corner[size_t(t) * ctx.Stride + size_t(c)];
            for (int c = 0; c < columns; ++c) {
                const int64_t base = int64_t(yb) - index[xb + c];  // the sum of the tile's first row
                const int64_t from = std::max<int64_t>(0, -base), to = std::min<int64_t>(rows, positions - base);
                if (from < to) AddInto(lanes + (base + from), tile[c] + from, to - from);
            }
        }
    }
    if (laneStride > 0)
        for (int l = 0; l < kLanes; ++l)
            for (int64_t i = 0; i < positions; ++i) sums[i] += lanes[l * laneStride + i];
}

}  // namespace

bool calcUseSweepPath(SweepPath path) {
    const SweepPath widest = WidestSweepPath();
    if (path == SweepPath::Widest) path = widest;
    if (int(path) > int(widest)) return false;
    gTilePath = path;
    return true;
}

double calcKnifeEdgeWidth(const uint32_t* sums, int first, int end, double total, double p) {
    // Without counts both thresholds are 0 and would be "passed" by empty samples.
    if (!(total > 0)) return 0;
    const double lo = std::min(p, 1 - p) * total, hi = std::max(p, 1 - p) * total;
    double s = 0, lower = 0, upper = 0;
    bool lowFound = false, highFound = false;
    for (int i = first; i < end; ++i) {
        const double v = sums[i];
        s += v;
        if (!lowFound) {
            if (s >= lo) {
                lower = v != 0 ? (lo - s + v) / v + (i - 1) : 0;
                lowFound = true;
            }
        } else if (s >= hi) {
            upper = v != 0 ? (hi - s + v) / v + (i - 1) : i;
            highFound = true;
            break;
        }
    }
    if (!lowFound) return 0;
    if (!highFound) upper = lower;
    return upper - lower;
}

double calcSlitWidth(const uint32_t* sums, int count, int first, int last, double c) {
    if (!sums || last <= first) return 0;
    const auto at = [&](int i) { return i >= 0 && i < count ? double(sums[i]) : 0.0; };
    double m = 0;
    for (int i = first; i < last; ++i) m = std::max(m, at(i));
    const double level = std::trunc(double(float((1 - c) * m)));
    if (level <= 0) return 0;
    double left = 0, right = 0;
    bool rightFound = false;
    for (int i = first; i < last; ++i) {
        const double v = at(i), prev = at(i - 1);
        if (v >= level) {
            left = v != prev ? (i - 1) + (level - prev) / (v - prev) : i - 1;
            break;
        }
    }
    for (int j = last; j > first; --j) {
        const double v = at(j), next = at(j + 1);
        if (v > level) {
            right = v != next ? (j + 1) - (level - next) / (v - next) : j + 1;
            rightFound = true;
            break;
        }
    }
    return rightFound ? right - left : 0;
}

LinePixel calcLineIntersection(double measuredSlope, double measuredIntercept, double sweepSlope,
                               double sweepIntercept, float pixelWidth, float pixelHeight) {
    LinePixel p;
    if (sweepSlope == measuredSlope) return p;
    const double x = (measuredIntercept - sweepIntercept) / (sweepSlope - measuredSlope);
    const double y = measuredSlope * x + measuredIntercept;
    p.X = WholeClamped(x / pixelWidth + 0.5);
    p.Y = WholeClamped(y / pixelHeight + 0.5);
    return p;
}

namespace {

// Side of the blocks calcKnifeEdge counts the region in.
constexpr int kBlock = 16;

int BlocksOver(int n) { return (std::max(n, 0) + kBlock - 1) / kBlock; }

}  // namespace

void KnifeEdgeWork::Reserve(int maxWidth, int maxHeight) {
    const size_t n = size_t(std::max({maxWidth, maxHeight, 0}));
    if (Index.size() < n) Index.resize(n);
    if (LineSums.size() < size_t(kMaxSweepPositions)) LineSums.resize(size_t(kMaxSweepPositions));
    if (NarrowSums.size() < size_t(kMaxSweepPositions)) NarrowSums.resize(size_t(kMaxSweepPositions));
    if (RowIndex.size() < n) RowIndex.resize(n);
    const size_t blocks = size_t(BlocksOver(maxWidth)) * size_t(BlocksOver(maxHeight));
    if (BlockTotals.size() < blocks) {
        BlockTotals.resize(blocks);
        SweptBlocks.resize(blocks);
    }
    if (ColumnFirst.size() < size_t(BlocksOver(maxWidth))) {
        ColumnFirst.resize(size_t(BlocksOver(maxWidth)));
        ColumnLast.resize(size_t(BlocksOver(maxWidth)));
    }
    if (BandFirst.size() < size_t(BlocksOver(maxHeight))) {
        BandFirst.resize(size_t(BlocksOver(maxHeight)));
        BandLast.resize(size_t(BlocksOver(maxHeight)));
    }
    if (BandColumns.size() < size_t(std::max(maxWidth, 0))) BandColumns.resize(size_t(std::max(maxWidth, 0)));
    if (FirstReached.size() < size_t(kMaxSweepPositions)) FirstReached.resize(size_t(kMaxSweepPositions));
}

namespace {

// One direction of the turned knife edge up to its sweep: either the answer
// already (Swept false: no region, no counts or a fallback), or the sweep
// index per row or column and the number of sweep positions.
struct SweepPlan {
    bool Swept = false;
    float Answer = 0;
    int64_t* Index = nullptr;
    int64_t Positions = 0;
};

SweepPlan PlanSweep(const CalcContext& ctx, int direction, double p, int64_t* index) {
    const ImageRecord& image = *ctx.Image;
    const float angle = CrosshairAngle(ctx);
    // Direction 1 measures along line 1 with sweep lines parallel to line 2;
    // direction 2 the other way round.
    const bool one = direction == 1;
    const ProfileLine& sweep = one ? image.VertLine : image.HorzLine;
    const double rad = double(angle) * 3.1415927 / 180.0 + (one ? 0.0 : 3.1415927 / 2);
    const bool nearerX = std::fabs(std::cos(rad)) >= std::fabs(std::sin(rad));
    SweepPlan plan;
    const auto answer = [&](float value) {
        plan.Answer = value;
        return plan;
    };
    const auto fallback = [&] { return answer(AxisKnifeEdge(ctx, nearerX, p)); };

    if (!ctx.Pixels || ctx.X1 < ctx.X0 || ctx.Y1 < ctx.Y0 || !(ctx.Total > 0)) return answer(0);
    if (std::fmod(std::fabs(double(angle)), 180.0) == 90.0) return fallback();
    const double pw = ctx.PixelWidth, ph = ctx.PixelHeight;
    const double ss = sweep.Slope, bs = sweep.Intercept;
    if (!std::isfinite(ss) || !std::isfinite(bs) || pw <= 0 || ph <= 0 || (one && ss == 0)) return fallback();

    // index[k]: the sweep line's column at row k (direction 1) or its row at
    // column k (direction 2), then shifted so the sweep starts just outside
    // the region on the near side.
    const int n = one ? ctx.Height : ctx.Width;
    for (int k = 0; k < n; ++k)
        index[k] = one ? WholeClamped((double(k) * ph - bs) / ss / pw + 0.5)
                       : WholeClamped((double(k) * pw * ss + bs) / ph + 0.5);
    const int lo0 = one ? ctx.Y0 : ctx.X0, hi0 = one ? ctx.Y1 : ctx.X1;  // the lines' own extent
    const int a0 = one ? ctx.X0 : ctx.Y0, a1 = one ? ctx.X1 : ctx.Y1;    // the sweep axis
    int64_t m = 0;
    for (int k = lo0; k < hi0; ++k) m = std::max(m, index[k]);
    const int64_t shift = m - a0;
    for (int k = 0; k < n; ++k) index[k] -= shift;
    const int64_t positions = int64_t(a1) + shift - a0 + 1;
    if (positions > kMaxSweepPositions) return fallback();
    if (positions <= 0) return answer(float(kInvalidValue));
    plan.Swept = true;
    plan.Index = index;
    plan.Positions = positions;
    return plan;
}

// The lane sums the column sweep of `plan` works in, or nullptr when it
// adds straight into its sums.
uint32_t* LanesFor(const SweepPlan& plan, KnifeEdgeWork& work) {
    if (plan.Positions > kLanePositions) return nullptr;
    const size_t n = size_t(kLanes * LaneStride(plan.Positions));
    if (work.LaneSums.size() < n) work.LaneSums.resize(n);
    return work.LaneSums.data();
}

// The diameter from a direction's sweep sums (sums[o] the counts on
// position o): the positions where their running sum first reaches the
// lower and then the upper threshold.
float FinishSweep(const CalcContext& ctx, int direction, double p, const SweepPlan& plan, const uint64_t* sums) {
    const ImageRecord& image = *ctx.Image;
    const bool one = direction == 1;
    const ProfileLine& measured = one ? image.HorzLine : image.VertLine;
    const ProfileLine& sweep = one ? image.VertLine : image.HorzLine;
    const double pw = ctx.PixelWidth, ph = ctx.PixelHeight;
    const double ss = sweep.Slope;
    const int64_t positions = plan.Positions;

    const double total = ctx.Total;
    const double lo = std::min(p, 1 - p) * total, hi = std::max(p, 1 - p) * total;
    double s = 0;
    int64_t q[2];
    int found = 0;
    for (int64_t o = 0; o < positions && found < 2; ++o) {
        const double prev = s;
        s += double(sums[o]);
        const double level = found == 0 ? lo : hi;
        if (s >= level) {
            const int64_t line = plan.Index[0] + o;
            q[found++] = (level - prev) > (s - level) ? line : line - 1;
        }
    }
    if (found < 2) return float(kInvalidValue);

    LinePixel pt[2];
    for (int i = 0; i < 2; ++i) {
        const double qq = double(q[i]);
        const double interceptAtQ = one ? -(qq * pw * ss) : qq * ph;
        pt[i] = calcLineIntersection(measured.Slope, measured.Intercept, ss, interceptAtQ, ctx.PixelWidth,
                                     ctx.PixelHeight);
        if (pt[i].X < 0 || pt[i].Y < 0) return float(kInvalidValue);
    }
    const double dx = double(pt[1].X - pt[0].X) * pw, dy = double(pt[1].Y - pt[0].Y) * ph;
    return float(2.0 * std::sqrt(dx * dx + dy * dy));
}

// ---------------------------------------------------------------------------
// Both directions from the region's counts per block

// Column sums of `rows` rows from `first` on, n columns (set, not added to).
KS_CLONES void SumBandColumns(const uint16_t* first, size_t stride, int rows, int n, uint32_t* columns) {
    for (int i = 0; i < n; ++i) columns[i] = first[i];
    int t = 1;
    for (; t + 1 < rows; t += 2) AddTwoInto(columns, first + size_t(t) * stride, first + size_t(t + 1) * stride, n);
    if (t < rows) AddInto(columns, first + size_t(t) * stride, n);
}

// The sums of n column sums kBlock at a time (the last group may be
// shorter). A block of kBlock x kBlock pixels sums to less than 2^32.
KS_CLONES void SumBlocksOfBand(const uint32_t* columns, int n, uint32_t* totals) {
    const int whole = n / kBlock;
    for (int i = 0; i < whole; ++i) {
        uint32_t s = 0;
        for (int c = 0; c < kBlock; ++c) s += columns[i * kBlock + c];
        totals[i] = s;
    }
    if (whole * kBlock < n) {
        uint32_t s = 0;
        for (int c = whole * kBlock; c < n; ++c) s += columns[c];
        totals[whole] = s;
    }
}

#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// The sums of a band's blocks with 512-bit words: 32 columns of each row at
// once, sixteen rows summed in a register. A word is made signed by taking
// 32768 from each sample (its top bit flipped) so that one instruction adds
// neighbouring samples into 32-bit sums; the 32768s are given back per
// block. Samples past the region's last column are read as 0 and cancel.
__attribute__((target("avx512f,avx512bw"))) void SumBlocksOfBandAvx512(const uint16_t* first, size_t stride, int rows,
                                                                     int n, uint32_t* totals) {
    const __m512i flip = _mm512_set1_epi16(short(0x8000)), ones = _mm512_set1_epi16(1);
    const uint32_t offset = 32768u * uint32_t(kBlock * rows);
    for (int x = 0; x < n; x += 2 * kBlock) {
        const __mmask32 lanes = n - x >= 32 ? ~__mmask32(0) : (__mmask32(1) << (n - x)) - 1;
        __m512i even = _mm512_setzero_si512(), odd = _mm512_setzero_si512();
        int t = 0;
        for (; t + 1 < rows; t += 2) {
            const __m512i a = _mm512_maskz_loadu_epi16(lanes, first + size_t(t) * stride + x);
            const __m512i b = _mm512_maskz_loadu_epi16(lanes, first + size_t(t + 1) * stride + x);
            FetchAhead(first + x, size_t(t) * stride + kFetchAhead);
            FetchAhead(first + x, size_t(t + 1) * stride + kFetchAhead);
            even = _mm512_add_epi32(even, _mm512_madd_epi16(_mm512_xor_si512(a, flip), ones));
            odd = _mm512_add_epi32(odd, _mm512_madd_epi16(_mm512_xor_si512(b, flip), ones));
        }
        if (t < rows) {
            const __m512i a = _mm512_maskz_loadu_epi16(lanes, first + size_t(t) * stride + x);
            even = _mm512_add_epi32(even, _mm512_madd_epi16(_mm512_xor_si512(a, flip), ones));
        }
        const __m512i sum = _mm512_add_epi32(even, odd);
        totals[x / kBlock] = uint32_t(_mm512_mask_reduce_add_epi32(0x00FF, sum)) + offset;
        if (x + kBlock < n) totals[x / kBlock + 1] = uint32_t(_mm512_mask_reduce_add_epi32(0xFF00, sum)) + offset;
    }
}
#pragma GCC diagnostic pop

// Row t's 16 samples from column x on, each less 32768.
__attribute__((target("avx2"), always_inline)) inline __m256i FlippedRow(const uint16_t* first, size_t stride, int t,
                                                                          int x, __m256i flip) {
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + size_t(t) * stride + x)), flip);
}

// The same with 256-bit words, one block's 16 columns of each row at once.
// A last block narrower than a word is summed plainly.
__attribute__((target("avx2"))) void SumBlocksOfBandAvx2(const uint16_t* first, size_t stride, int rows, int n,
                                                         uint32_t* totals) {
    const __m256i flip = _mm256_set1_epi16(short(0x8000)), ones = _mm256_set1_epi16(1);
    const uint32_t offset = 32768u * uint32_t(kBlock * rows);
    int x = 0;
    for (; x + kBlock <= n; x += kBlock) {
        __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        int t = 0;
        for (; t + 1 < rows; t += 2) {
            FetchAhead(first + x, size_t(t) * stride + kFetchAhead);
            FetchAhead(first + x, size_t(t + 1) * stride + kFetchAhead);
            even = _mm256_add_epi32(even, _mm256_madd_epi16(FlippedRow(first, stride, t, x, flip), ones));
            odd = _mm256_add_epi32(odd, _mm256_madd_epi16(FlippedRow(first, stride, t + 1, x, flip), ones));
        }
        if (t < rows) even = _mm256_add_epi32(even, _mm256_madd_epi16(FlippedRow(first, stride, t, x, flip), ones));
        const __m256i sum = _mm256_add_epi32(even, odd);
        const __m128i four = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
        totals[x / kBlock] = uint32_t(_mm_cvtsi128_si32(two) + _mm_extract_epi32(two, 1)) + offset;
    }
    if (x < n) {
        uint32_t s = 0;
        for (int t = 0; t < rows; ++t)
            for (int c = x; c < n; ++c) s += first[size_t(t) * stride + size_t(c)];
        totals[x / kBlock] = s;
    }
}
#endif

// The counts of the region's blocks: block (i, j) holds columns X0 + kBlock
// i .. and rows Y0 + kBlock j .. (clipped to the region), at j * (blocks
// across) + i. One pass over the region.
void CountBlocks(const CalcContext& ctx, KnifeEdgeWork& work) {
    const int n = ctx.X1 - ctx.X0 + 1, across = BlocksOver(n);
    uint32_t* columns = work.BandColumns.data();
    for (int j = 0, y = ctx.Y0; y <= ctx.Y1; ++j, y += kBlock) {
        const uint16_t* first = ctx.Pixels + size_t(y) * ctx.Stride + ctx.X0;
        const int rows = std::min(kBlock, ctx.Y1 - y + 1);
        uint32_t* totals = work.BlockTotals.data() + size_t(j) * size_t(across);
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
        if (gTilePath == SweepPath::Avx512) {
            SumBlocksOfBandAvx512(first, size_t(ctx.Stride), rows, n, totals);
            continue;
        }
        if (gTilePath == SweepPath::Avx2) {
            SumBlocksOfBandAvx2(first, size_t(ctx.Stride), rows, n, totals);
            continue;
        }
#endif
        SumBandColumns(first, size_t(ctx.Stride), rows, n, columns);
        SumBlocksOfBand(columns, n, totals);
    }
}

// Adds the pixels of columns xa .. xb, rows ya .. yb to the row sweep's
// sums (each pixel to sums[x - index[y]] when that lies in 0 ..
// positions - 1).
KS_CLONES void SweepRowSpan(const CalcContext& ctx, const int64_t* index, int64_t positions, uint32_t* sums, int xa,
                            int xb, int ya, int yb) {
    for (int y = ya; y <= yb; ++y) {
        const int64_t base = index[y];
        const int64_t from = std::max<int64_t>(xa, base), to = std::min<int64_t>(xb, base + positions - 1);
        if (from <= to) AddInto(sums + (from - base), ctx.Pixels + size_t(y) * ctx.Stride + from, to - from + 1);
    }
}

// Asks for the rows of a block (hints only).
[[gnu::always_inline]] inline void FetchBlock(const uint16_t* corner, size_t stride, int rows) {
    for (int t = 0; t < rows; ++t) {
        __builtin_prefetch(corner + size_t(t) * stride, 0, 3);
        __builtin_prefetch(corner + size_t(t) * stride + kBlock - 1, 0, 3);
    }
}

#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
// GCC 12's 512-bit widening and extracting intrinsics start from an
// undefined register, which it then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Adds the 16 sums v to lanes s .. s + 15 (0 <= s <= 16) of the 32 sums
// lo:hi: v turned by s lanes, its first 16 - s lanes into lo, the rest
// into hi.
__attribute__((target("avx512f"), always_inline)) inline void AddShifted(__m512i& lo, __m512i& hi, __m512i v, int s) {
    const __m512i turn = _mm512_and_si512(
        _mm512_sub_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(s)),
        _mm512_set1_epi32(15));
    const __m512i r = _mm512_permutexvar_epi32(turn, v);
    const __mmask16 below = __mmask16((1u << s) - 1);
    lo = _mm512_mask_add_epi32(lo, __mmask16(~below), lo, r);
    hi = _mm512_mask_add_epi32(hi, below, hi, r);
}

// Adds the 32 sums lo:hi to count (1 .. 32) sums from `at`.
__attribute__((target("avx512f"), always_inline)) inline void StoreAdded(uint32_t* at, int64_t count, __m512i lo,
                                                                      __m512i hi) {
    const __mmask16 m0 = count >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << count) - 1);
    const __mmask16 m1 = count >= 32 ? __mmask16(0xFFFF) : count > 16 ? __mmask16((1u << (count - 16)) - 1) : 0;
    _mm512_mask_storeu_epi32(at, m0, _mm512_add_epi32(_mm512_maskz_loadu_epi32(m0, at), lo));
    _mm512_mask_storeu_epi32(at + 16, m1, _mm512_add_epi32(_mm512_maskz_loadu_epi32(m1, at + 16), hi));
}

// A whole block of the row sweep: row t's pixels shifted by high -
// index[t] (0 .. 16) lanes, summed in registers and added once to the
// count sums from `at` (the block's first position).
__attribute__((target("avx512f,avx512bw"))) void SweepBlockRowsAvx512(const uint16_t* corner, size_t stride,
                                                                    const int64_t* index, int64_t high,
                                                                    uint32_t* at, int64_t count) {
    __m512i lo = _mm512_setzero_si512(), hi = _mm512_setzero_si512();
    for (int t = 0; t < kBlock; ++t) {
        const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + size_t(t) * stride));
        AddShifted(lo, hi, _mm512_cvtepu16_epi32(row), int(high - index[t]));
    }
    StoreAdded(at, count, lo, hi);
}

// A whole block of the column sweep: turned over in registers as the
// column sweep's tiles are, column c's sixteen rows shifted by high -
// index[c] (0 .. 16) lanes, summed in registers and added once to the
// count sums from `at`.
__attribute__((target("avx512f,avx512bw"))) void SweepBlockColumnsAvx512(const uint16_t* corner, size_t stride,
                                                                       const int64_t* index, int64_t high,
                                                                       uint32_t* at, int64_t count) {
    __m512i column[8];
    TurnBlock512(corner, stride, column);
    __m512i lo = _mm512_setzero_si512(), hi = _mm512_setzero_si512();
    for (int k = 0; k < 8; ++k) {
        // Quarters 0, 2 (column k) then 1, 3 (column k + 8).
        const __m512i both = _mm512_shuffle_i64x2(column[k], column[k], _MM_SHUFFLE(3, 1, 2, 0));
        AddShifted(lo, hi, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(both)), int(high - index[k]));
        AddShifted(lo, hi, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(both, 1)), int(high - index[k + 8]));
    }
    StoreAdded(at, count, lo, hi);
}
#pragma GCC diagnostic pop

// The block sweeps with 256-bit words. Their 32 sums are four words (and a
// fifth that only ever takes zeros) held in a small array, so that a word
// chosen by a shift is added to in place.
// Adds the 8 sums v to sums o .. o + 7 (0 <= o <= 24): v turned by o % 8
// lanes, its lanes from o % 8 on into word o / 8, the rest into the next.
__attribute__((target("avx2"), always_inline)) inline void AddShifted8(__m256i* words, __m256i v, int o) {
    const int q = o >> 3;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), r = _mm256_set1_epi32(o & 7);
    const __m256i turned = _mm256_permutevar8x32_epi32(v, _mm256_and_si256(_mm256_sub_epi32(lane, r), _mm256_set1_epi32(7)));
    const __m256i below = _mm256_cmpgt_epi32(r, lane);
    words[q] = _mm256_add_epi32(words[q], _mm256_andnot_si256(below, turned));
    words[q + 1] = _mm256_add_epi32(words[q + 1], _mm256_and_si256(below, turned));
}

// Adds the first count (1 .. 32) of the sums in words to the sums from `at`.
__attribute__((target("avx2"), always_inline)) inline void StoreAdded8(uint32_t* at, int64_t count,
                                                                       const __m256i* words) {
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* w = reinterpret_cast<__m256i*>(at + i);
        _mm256_storeu_si256(w, _mm256_add_epi32(_mm256_loadu_si256(w), words[i / 8]));
    }
    alignas(32) uint32_t rest[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(rest), words[i / 8]);
    for (int64_t k = 0; i + k < count; ++k) at[i + k] += rest[k];
}

// A whole block of the row sweep: row t's 16 pixels to sums high - index[t]
// (0 .. 16) on.
__attribute__((target("avx2"))) void SweepBlockRowsAvx2(const uint16_t* corner, size_t stride, const int64_t* index,
                                                        int64_t high, uint32_t* at, int64_t count) {
    alignas(32) __m256i words[5] = {};
    for (int t = 0; t < kBlock; ++t) {
        const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + size_t(t) * stride));
        const int o = int(high - index[t]);
        AddShifted8(words, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(row)), o);
        AddShifted8(words, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(row, 1)), o + 8);
    }
    StoreAdded8(at, count, words);
}

// A whole block of the column sweep: turned over eight rows at a time by
// TurnEightRows256, column c's rows to sums high - index[c] (0 .. 16) on.
__attribute__((target("avx2"))) void SweepBlockColumnsAvx2(const uint16_t* corner, size_t stride,
                                                           const int64_t* index, int64_t high, uint32_t* at,
                                                           int64_t count) {
    alignas(32) __m256i words[5] = {};
    for (int t0 = 0; t0 < kBlock; t0 += 8) {
        __m256i column[8];
        TurnEightRows256(corner + size_t(t0) * stride, stride, column);
        for (int k = 0; k < 8; ++k) {
            AddShifted8(words, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(column[k])), int(high - index[k]) + t0);
            AddShifted8(words, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(column[k], 1)),
                        int(high - index[k + 8]) + t0);
        }
    }
    StoreAdded8(at, count, words);
}
#endif

// One direction of calcKnifeEdge over the region's block counts.
float MeasureByBlocks(const CalcContext& ctx, int direction, double p, const SweepPlan& plan, KnifeEdgeWork& work) {
    const bool rows = direction == 1;
    const int across = BlocksOver(ctx.X1 - ctx.X0 + 1), down = BlocksOver(ctx.Y1 - ctx.Y0 + 1);
    const int64_t positions = plan.Positions;
    const int64_t* index = plan.Index;

    // A pixel (x, y) lies on position x - index[y] (direction 1) or
    // y - index[x] (direction 2). Block (i, j)'s first position is
    // columnFirst[i] + bandFirst[j], its last columnLast[i] + bandLast[j]:
    // its first (last) column or row less the index's largest (smallest)
    // value over its rows or columns.
    int64_t* columnFirst = work.ColumnFirst.data();
    int64_t* columnLast = work.ColumnLast.data();
    int64_t* bandFirst = work.BandFirst.data();
    int64_t* bandLast = work.BandLast.data();
    const auto place = [&](int count, int from, int to, int64_t* first, int64_t* last, bool indexed) {
        for (int g = 0; g < count; ++g) {
            const int a = from + g * kBlock, b = std::min(to, a + kBlock - 1);
            if (!indexed) {
                first[g] = a;
                last[g] = b;
                continue;
            }
            int64_t lo = index[a], hi = index[a];
            for (int k = a + 1; k <= b; ++k) {
                lo = std::min(lo, index[k]);
                hi = std::max(hi, index[k]);
            }
            first[g] = -hi;
            last[g] = -lo;
        }
    };
    place(across, ctx.X0, ctx.X1, columnFirst, columnLast, !rows);
    place(down, ctx.Y0, ctx.Y1, bandFirst, bandLast, rows);

    // The counts of the blocks counted whole, by the position where each is
    // complete, and of every block by the first position it reaches: the
    // running sums of these bound the sweep's running sum from below and
    // from above. A block partly outside the sweep is always swept (only
    // its pixels on a position count).
    const uint32_t* totals = work.BlockTotals.data();
    uint64_t* complete = work.LineSums.data();
    uint64_t* reached = work.FirstReached.data();
    std::fill_n(complete, positions, uint64_t(0));
    std::fill_n(reached, positions, uint64_t(0));
    // A band whose blocks all lie inside the sweep (most) takes no test per
    // block.
    const int64_t lowestFirst = *std::min_element(columnFirst, columnFirst + across);
    const int64_t highestLast = *std::max_element(columnLast, columnLast + across);
    const auto bandInside = [&](int j) { return lowestFirst + bandFirst[j] >= 0 && highestLast + bandLast[j] < positions; };
    for (int j = 0; j < down; ++j) {
        const uint32_t* band = totals + size_t(j) * size_t(across);
        const int64_t f = bandFirst[j], l = bandLast[j];
        if (bandInside(j)) {
            for (int i = 0; i < across; ++i) {
                reached[columnFirst[i] + f] += band[i];
                complete[columnLast[i] + l] += band[i];
            }
            continue;
        }
        for (int i = 0; i < across; ++i) {
            const int64_t first = columnFirst[i] + f, last = columnLast[i] + l;
            if (first >= 0 && last < positions) {
                reached[first] += band[i];
                complete[last] += band[i];
            } else if (last >= 0 && first < positions) {
                reached[std::max<int64_t>(first, 0)] += band[i];
            }
        }
    }

    // The running sum first reaches a threshold at or after the position
    // where the upper bound does, and at or before the one where the lower
    // bound does (the last position when it never does).
    const double total = ctx.Total;
    const double lo = std::min(p, 1 - p) * total, hi = std::max(p, 1 - p) * total;
    int64_t upLo = -1, upHi = -1, downLo = -1, downHi = -1;
    double upper = 0, lower = 0;
    for (int64_t o = 0; o < positions && downHi < 0; ++o) {
        upper += double(reached[o]);
        lower += double(complete[o]);
        if (upLo < 0 && upper >= lo) upLo = o;
        if (upHi < 0 && upper >= hi) upHi = o;
        if (downLo < 0 && lower >= lo) downLo = o;
        if (downHi < 0 && lower >= hi) downHi = o;
    }
    if (downLo < 0) downLo = positions - 1;
    if (downHi < 0) downHi = positions - 1;
    // The running sum is needed exactly where the first crossing may lie,
    // one position before it and one after (the second crossing when the
    // first already reaches the upper threshold), and where the second may
    // lie and one before; a window never reached is empty. A block counted
    // whole is exact except from its first position to the one before its
    // last: those reaching a window are swept too.
    const int64_t w0a = upLo < 0 ? positions : std::max<int64_t>(upLo - 1, 0);
    const int64_t w0b = upLo < 0 ? -1 : std::min(downLo + 1, positions - 1);
    const int64_t w1a = upHi < 0 ? positions : std::max<int64_t>(upHi - 1, 0);
    const int64_t w1b = upHi < 0 ? -1 : downHi;
    uint32_t* list = work.SweptBlocks.data();
    size_t listed = 0;
    // The sweep index of a line is monotonic, and so are the blocks' first
    // and last positions along a band: in a band inside the sweep, the
    // blocks reaching a window are one run, found by halving.
    const auto monotonic = [&](const int64_t* v, bool rising) {
        for (int i = 1; i < across; ++i)
            if (rising ? v[i] < v[i - 1] : v[i] > v[i - 1]) return false;
        return true;
    };
    const bool rising = columnFirst[across - 1] >= columnFirst[0];
    const bool ordered = monotonic(columnFirst, rising) && monotonic(columnLast, rising);
    for (int j = 0; j < down; ++j) {
        const uint32_t* band = totals + size_t(j) * size_t(across);
        const int64_t f = bandFirst[j], l = bandLast[j];
        if (ordered && bandInside(j)) {
            // Blocks from `from` to before `to` reach the window wa .. wb.
            const auto run = [&](int64_t wa, int64_t wb, int& from, int& to) {
                from = to = 0;
                if (wa > wb) return;
                int n = across, a = 0;
                // In rising order the blocks ending past wa come last, those
                // starting at or before wb first; falling, the other way round.
                const auto count = [&](auto inRunSide) {
                    int lo = 0, hi = n;
                    while (lo < hi) {
                        const int mid = (lo + hi) / 2;
                        if (inRunSide(mid)) hi = mid; else lo = mid + 1;
                    }
                    return lo;
                };
                if (rising) {
                    a = count([&](int i) { return columnLast[i] + l > wa; });
                    n = count([&](int i) { return columnFirst[i] + f > wb; });
                } else {
                    a = count([&](int i) { return columnFirst[i] + f <= wb; });
                    n = count([&](int i) { return columnLast[i] + l <= wa; });
                }
                from = a;
                to = std::max(a, n);
            };
            int runs[2][2];
            run(w0a, w0b, runs[0][0], runs[0][1]);
            run(w1a, w1b, runs[1][0], runs[1][1]);
            if (runs[1][0] < runs[0][0]) std::swap(runs[0], runs[1]);
            const int firstEnd = runs[0][1];
            for (int i = runs[0][0]; i < firstEnd; ++i) {
                complete[columnLast[i] + l] -= band[i];
                list[listed++] = uint32_t(j) * uint32_t(across) + uint32_t(i);
            }
            for (int i = std::max(runs[1][0], firstEnd); i < runs[1][1]; ++i) {
                complete[columnLast[i] + l] -= band[i];
                list[listed++] = uint32_t(j) * uint32_t(across) + uint32_t(i);
            }
            continue;
        }
        for (int i = 0; i < across; ++i) {
            const int64_t first = columnFirst[i] + f, last = columnLast[i] + l;
            const bool inside = first >= 0 && last < positions, outside = last < 0 || first >= positions;
            const bool windowed = (first <= w0b && last > w0a) | (first <= w1b && last > w1a);
            const bool swept = !outside && (!inside || windowed);
            if (inside && windowed) complete[last] -= band[i];
            list[listed] = uint32_t(j) * uint32_t(across) + uint32_t(i);
            listed += swept;
        }
    }

    uint32_t* sums = work.NarrowSums.data();
    std::fill_n(sums, positions, 0u);
    const auto corner = [&](uint32_t b, int& xa, int& ya, int& columns, int& rowCount) {
        const int i = int(b % uint32_t(across)), j = int(b / uint32_t(across));
        xa = ctx.X0 + i * kBlock;
        ya = ctx.Y0 + j * kBlock;
        columns = std::min(kBlock, ctx.X1 - xa + 1);
        rowCount = std::min(kBlock, ctx.Y1 - ya + 1);
        return ctx.Pixels + size_t(ya) * ctx.Stride + xa;
    };
    for (size_t k = 0; k < listed; ++k) {
        const uint32_t b = list[k];
        int xa = 0, ya = 0, columns = 0, rowCount = 0;
        const uint16_t* pixels = corner(b, xa, ya, columns, rowCount);
        if (k + 1 < listed) {
            int nx = 0, ny = 0, nc = 0, nr = 0;
            FetchBlock(corner(list[k + 1], nx, ny, nc, nr), ctx.Stride, nr);
        }
        const uint32_t i = b % uint32_t(across), j = b / uint32_t(across);
        const int64_t first = columnFirst[i] + bandFirst[j], last = columnLast[i] + bandLast[j];
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
        // A whole block inside the sweep whose rows (columns) lie at most 16
        // positions apart: summed in registers.
        const bool near =
            columns == kBlock && rowCount == kBlock && first >= 0 && last < positions && last - first < 2 * kBlock;
        if (near && gTilePath == SweepPath::Avx512) {
            if (rows)
                SweepBlockRowsAvx512(pixels, ctx.Stride, index + ya, xa - first, sums + first, last - first + 1);
            else
                SweepBlockColumnsAvx512(pixels, ctx.Stride, index + xa, ya - first, sums + first, last - first + 1);
            continue;
        }
        if (near && gTilePath == SweepPath::Avx2) {
            if (rows)
                SweepBlockRowsAvx2(pixels, ctx.Stride, index + ya, xa - first, sums + first, last - first + 1);
            else
                SweepBlockColumnsAvx2(pixels, ctx.Stride, index + xa, ya - first, sums + first, last - first + 1);
            continue;
        }
#endif
        if (rows) {
            SweepRowSpan(ctx, index, positions, sums, xa, xa + columns - 1, ya, ya + rowCount - 1);
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            const int64_t base = int64_t(ya) - index[xa + c];  // the position of the block's first row
            const int64_t t0 = std::max<int64_t>(0, -base), t1 = std::min<int64_t>(rowCount, positions - base);
            for (int64_t t = t0; t < t1; ++t) sums[base + t] += pixels[size_t(t) * ctx.Stride + size_t(c)];
        }
    }
    // Exact in the windows, and nowhere above the sweep's running sum.
    for (int64_t o = 0; o < positions; ++o) complete[o] += sums[o];
    return FinishSweep(ctx, direction, p, plan, complete);
}

}  // namespace

float calcKnifeEdgeRotated(const CalcContext& ctx, int direction, double p, KnifeEdgeWork& work) {
    work.Reserve(ctx.Width, ctx.Height);
    const SweepPlan plan = PlanSweep(ctx, direction, p, work.Index.data());
    if (!plan.Swept) return plan.Answer;
    // A position holds at most one pixel of each row (direction 1) or of
    // each column (direction 2): 32-bit sums cannot overflow, and twice as
    // many of them fit one wide instruction.
    uint32_t* narrow = work.NarrowSums.data();
    std::fill_n(narrow, plan.Positions, 0u);
    // Every pixel of the region lies on exactly one sweep position: the one
    // at which its row's (or column's) sweep index reaches it.
    if (direction == 1)
        SweepRows(ctx, plan.Index, plan.Positions, narrow, ctx.Y0, ctx.Y1);
    else
        SweepColumns(ctx, plan.Index, plan.Positions, narrow, LanesFor(plan, work));
    std::copy_n(narrow, plan.Positions, work.LineSums.data());
    return FinishSweep(ctx, direction, p, plan, work.LineSums.data());
}

void calcKnifeEdge(const CalcContext& ctx, double p, KnifeEdgeWork& work, float out[2]) {
    if (CrosshairAngle(ctx) == 0) {
        out[0] = AxisKnifeEdge(ctx, true, p);
        out[1] = AxisKnifeEdge(ctx, false, p);
        return;
    }
    work.Reserve(ctx.Width, ctx.Height);
    const SweepPlan rows = PlanSweep(ctx, 1, p, work.RowIndex.data());
    const SweepPlan columns = PlanSweep(ctx, 2, p, work.Index.data());
    if (rows.Swept || columns.Swept) CountBlocks(ctx, work);
    out[0] = rows.Swept ? MeasureByBlocks(ctx, 1, p, rows, work) : rows.Answer;
    out[1] = columns.Swept ? MeasureByBlocks(ctx, 2, p, columns, work) : columns.Answer;
}

void calcSlit(const CalcContext& ctx, double c, float out[2]) {
    out[0] = out[1] = 0;
    if (ctx.ColumnSums && ctx.X1 >= ctx.X0)
        out[0] = float(calcSlitWidth(ctx.ColumnSums, ctx.Width, ctx.X0, ctx.X1, c) * ctx.PixelWidth);
    if (ctx.RowSums && ctx.Y1 >= ctx.Y0)
        out[1] = float(calcSlitWidth(ctx.RowSums, ctx.Height, ctx.Y0, ctx.Y1, c) * ctx.PixelHeight);
}

}  // namespace kscalc
