#include "knife_edge.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void SweepRows(const CalcContext& ctx, const int64_t* index,
                                                                  int64_t positions, uint32_t* sums, int yFrom,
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
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return SweepPath::Avx512;
    if (__builtin_cpu_supports("avx2")) return SweepPath::Avx2;
#endif
    return SweepPath::Plain;
}

// How whole tiles of the column sweep are added.
SweepPath gTilePath = WidestSweepPath();

// Neighbouring columns add to runs of sums that overlap but are shifted:
// each column of a tile has its own set of sums, so that no add reads sums
// an unfinished add of another column is still writing. A sweep longer than
// kLanePositions (the crosshair near upright, neighbouring columns far
// apart) adds straight into one set.
constexpr int kLanes = kTileColumns;
constexpr int64_t kLanePositions = int64_t(1) << 14;
// Each lane has a tile's height of spare sums before and after its
// positions: a tile whose columns reach a little beyond the sweep's ends
// (the tiles along its first and last lines) is still added whole, its
// pixels beyond the ends into spare sums that are never read.
constexpr int64_t kLaneMargin = kTileRows;
constexpr int64_t LaneStride(int64_t positions) { return positions + 2 * kLaneMargin; }

#if defined(__x86_64__)
// A whole tile of the region, every one of its columns' runs of rows inside
// the sums: column c's pixel of tile row t goes to lane c, sum firstRow -
// index[c] + t (lanes `laneStride` sums apart; index holds the tile's
// columns' sweep index). Read in blocks of eight rows turned over
// in registers, whose two halves hold columns 0 .. 7 and 8 .. 15; each
// column's eight samples widened and added to eight sums in one instruction.
__attribute__((target("avx2"))) void SweepWholeTileAvx2(const uint16_t* corner, size_t stride, const int64_t* index,
                                                        int64_t firstRow, uint32_t* sums, int64_t laneStride) {
    uint32_t* lane[kTileColumns];
    for (int c = 0; c < kTileColumns; ++c) lane[c] = sums + c * laneStride + (firstRow - index[c]);
    for (int t0 = 0; t0 < kTileRows; t0 += 8) {
        __m256i a[8];
        for (int k = 0; k < 8; ++k)
            a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + size_t(t0 + k) * stride));
        const __m256i p0 = _mm256_unpacklo_epi16(a[0], a[1]), p1 = _mm256_unpackhi_epi16(a[0], a[1]);
        const __m256i p2 = _mm256_unpacklo_epi16(a[2], a[3]), p3 = _mm256_unpackhi_epi16(a[2], a[3]);
        const __m256i p4 = _mm256_unpacklo_epi16(a[4], a[5]), p5 = _mm256_unpackhi_epi16(a[4], a[5]);
        const __m256i p6 = _mm256_unpacklo_epi16(a[6], a[7]), p7 = _mm256_unpackhi_epi16(a[6], a[7]);
        const __m256i q0 = _mm256_unpacklo_epi32(p0, p2), q1 = _mm256_unpackhi_epi32(p0, p2);
        const __m256i q2 = _mm256_unpacklo_epi32(p1, p3), q3 = _mm256_unpackhi_epi32(p1, p3);
        const __m256i q4 = _mm256_unpacklo_epi32(p4, p6), q5 = _mm256_unpackhi_epi32(p4, p6);
        const __m256i q6 = _mm256_unpacklo_epi32(p5, p7), q7 = _mm256_unpackhi_epi32(p5, p7);
        const __m256i column[8] = {_mm256_unpacklo_epi64(q0, q4), _mm256_unpackhi_epi64(q0, q4),
                                   _mm256_unpacklo_epi64(q1, q5), _mm256_unpackhi_epi64(q1, q5),
                                   _mm256_unpacklo_epi64(q2, q6), _mm256_unpackhi_epi64(q2, q6),
                                   _mm256_unpacklo_epi64(q3, q7), _mm256_unpackhi_epi64(q3, q7)};
        for (int k = 0; k < 8; ++k) {
            __m256i* lo = reinterpret_cast<__m256i*>(lane[k] + t0);
            __m256i* hi = reinterpret_cast<__m256i*>(lane[k + 8] + t0);
            _mm256_storeu_si256(lo, _mm256_add_epi32(_mm256_loadu_si256(lo),
                                                     _mm256_cvtepu16_epi32(_mm256_castsi256_si128(column[k]))));
            _mm256_storeu_si256(hi, _mm256_add_epi32(_mm256_loadu_si256(hi),
                                                     _mm256_cvtepu16_epi32(_mm256_extracti128_si256(column[k], 1))));
        }
    }
}

// Asks for the cache line `elements` samples past p (a hint: an address
// outside the frame is neither read nor faulted on).
[[gnu::always_inline]] inline void FetchAhead(const uint16_t* p, size_t elements) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + elements * sizeof(uint16_t)),
                 _MM_HINT_T0);
}

// GCC 12's 512-bit widening and extracting intrinsics start from an
// undefined register, which it then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The same tile read in blocks of sixteen rows: rows k and k + 8 of a block
// share a register, whose four quarters after the turn hold eight rows of
// columns k, k + 8, k (rows 8 .. 15) and k + 8 (rows 8 .. 15); each column's
// sixteen samples widened and added to sixteen sums in one instruction.
// A band of tiles reads its rows as many short streams, more than the
// processor foresees: each row's line a few tiles to the right is asked for
// while this tile is added.
__attribute__((target("avx512f,avx512bw"))) void SweepWholeTileAvx512(const uint16_t* corner, size_t stride,
                                                                    const int64_t* index, int64_t firstRow,
                                                                    uint32_t* sums, int64_t laneStride) {
    uint32_t* lane[kTileColumns];
    for (int c = 0; c < kTileColumns; ++c) lane[c] = sums + c * laneStride + (firstRow - index[c]);
    for (int t0 = 0; t0 < kTileRows; t0 += 16) {
        __m512i a[8];
        for (int k = 0; k < 8; ++k) {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + size_t(t0 + k) * stride));
            const __m256i second =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corner + size_t(t0 + k + 8) * stride));
            a[k] = _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
            FetchAhead(corner, size_t(t0 + k) * stride + kFetchAhead);
            FetchAhead(corner, size_t(t0 + k + 8) * stride + kFetchAhead);
        }
        const __m512i p0 = _mm512_unpacklo_epi16(a[0], a[1]), p1 = _mm512_unpackhi_epi16(a[0], a[1]);
        const __m512i p2 = _mm512_unpacklo_epi16(a[2], a[3]), p3 = _mm512_unpackhi_epi16(a[2], a[3]);
        const __m512i p4 = _mm512_unpacklo_epi16(a[4], a[5]), p5 = _mm512_unpackhi_epi16(a[4], a[5]);
        const __m512i p6 = _mm512_unpacklo_epi16(a[6], a[7]), p7 = _mm512_unpackhi_epi16(a[6], a[7]);
        const __m512i q0 = _mm512_unpacklo_epi32(p0, p2), q1 = _mm512_unpackhi_epi32(p0, p2);
        const __m512i q2 = _mm512_unpacklo_epi32(p1, p3), q3 = _mm512_unpackhi_epi32(p1, p3);
        const __m512i q4 = _mm512_unpacklo_epi32(p4, p6), q5 = _mm512_unpackhi_epi32(p4, p6);
        const __m512i q6 = _mm512_unpacklo_epi32(p5, p7), q7 = _mm512_unpackhi_epi32(p5, p7);
        const __m512i column[8] = {_mm512_unpacklo_epi64(q0, q4), _mm512_unpackhi_epi64(q0, q4),
                                   _mm512_unpacklo_epi64(q1, q5), _mm512_unpackhi_epi64(q1, q5),
                                   _mm512_unpacklo_epi64(q2, q6), _mm512_unpackhi_epi64(q2, q6),
                                   _mm512_unpacklo_epi64(q3, q7), _mm512_unpackhi_epi64(q3, q7)};
        for (int k = 0; k < 8; ++k) {
            // Quarters 0, 2 (column k) then 1, 3 (column k + 8).
            const __m512i both = _mm512_shuffle_i64x2(column[k], column[k], _MM_SHUFFLE(3, 1, 2, 0));
            __m512i* lo = reinterpret_cast<__m512i*>(lane[k] + t0);
            __m512i* hi = reinterpret_cast<__m512i*>(lane[k + 8] + t0);
            _mm512_storeu_si512(lo, _mm512_add_epi32(_mm512_loadu_si512(lo),
                                                     _mm512_cvtepu16_epi32(_mm512_castsi512_si256(both))));
            _mm512_storeu_si512(hi, _mm512_add_epi32(_mm512_loadu_si512(hi),
                                                     _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(both, 1))));
        }
    }
}
#pragma GCC diagnostic pop
#endif

// A row sweep done alongside the column sweep.
struct RowSweep {
    const int64_t* Index;
    int64_t Positions;
    uint32_t* Sums;
};

// Sweep sums along columns: every pixel (x, y) of the region goes to
// sums[y - index[x]] when that lies in 0 .. positions - 1. The region is
// read in tiles of whole rows by a few columns, each column's run of rows
// added to a run of sums in wide instructions; sums of whole numbers, so
// the order they are added in changes nothing. `lanes` holds kLanes *
// LaneStride(positions) sums of work, or is nullptr when positions >
// kLanePositions.
// With `alongRows`, each band of rows is swept along its rows too once its
// tiles are done, while it is still in the cache.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void SweepColumns(const CalcContext& ctx, const int64_t* index,
                                                                     int64_t positions, uint32_t* sums,
                                                                     uint32_t* lanes, const RowSweep* alongRows) {
    const int64_t laneStride = lanes ? LaneStride(positions) : 0;
    // How far a tile's sums may reach past either end of the sweep.
    const int64_t margin = lanes ? kLaneMargin : 0;
    if (laneStride > 0) {
        std::fill_n(lanes, kLanes * laneStride, 0u);
        lanes += kLaneMargin;
    } else {
        lanes = sums;
    }
    alignas(64) uint16_t tile[kTileColumns][kTileRows];
    for (int yb = ctx.Y0; yb <= ctx.Y1; yb += kTileRows) {
        const int rows = std::min(kTileRows, ctx.Y1 - yb + 1);
        for (int xb = ctx.X0; xb <= ctx.X1; xb += kTileColumns) {
            const int columns = std::min(kTileColumns, ctx.X1 - xb + 1);
            // Column c's pixel of tile row 0 goes to sum yb - index[xb + c]:
            // the tile lies inside when the extremes of those do.
            int64_t lo = index[xb], hi = index[xb];
            for (int c = 1; c < columns; ++c) {
                lo = std::min(lo, index[xb + c]);
                hi = std::max(hi, index[xb + c]);
            }
            const bool inside = rows == kTileRows && columns == kTileColumns && yb - hi >= -margin &&
                                yb - lo + kTileRows <= positions + margin;
            const uint16_t* corner = ctx.Pixels + size_t(yb) * ctx.Stride + xb;
#if defined(__x86_64__)
            if (inside && gTilePath == SweepPath::Avx512) {
                SweepWholeTileAvx512(corner, ctx.Stride, index + xb, yb, lanes, laneStride);
                continue;
            }
            if (inside && gTilePath == SweepPath::Avx2) {
                SweepWholeTileAvx2(corner, ctx.Stride, index + xb, yb, lanes, laneStride);
                continue;
            }
#endif
            for (int t = 0; t < rows; ++t)
                for (int c = 0; c < columns; ++c) tile[c][t] = corner[size_t(t) * ctx.Stride + size_t(c)];
            for (int c = 0; c < columns; ++c) {
                const int64_t base = int64_t(yb) - index[xb + c];  // the sum of the tile's first row
                const int64_t from = std::max<int64_t>(0, -base), to = std::min<int64_t>(rows, positions - base);
                if (from < to) AddInto(lanes + (base + from), tile[c] + from, to - from);
            }
        }
        if (alongRows) SweepRows(ctx, alongRows->Index, alongRows->Positions, alongRows->Sums, yb, yb + rows - 1);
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

void KnifeEdgeWork::Reserve(int maxWidth, int maxHeight) {
    const size_t n = size_t(std::max({maxWidth, maxHeight, 0}));
    if (Index.size() < n) Index.resize(n);
    if (LineSums.size() < size_t(kMaxSweepPositions)) LineSums.resize(size_t(kMaxSweepPositions));
    if (NarrowSums.size() < size_t(kMaxSweepPositions)) NarrowSums.resize(size_t(kMaxSweepPositions));
    if (RowIndex.size() < n) RowIndex.resize(n);
    if (RowNarrowSums.size() < size_t(kMaxSweepPositions)) RowNarrowSums.resize(size_t(kMaxSweepPositions));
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

// The diameter from a direction's sweep sums `narrow`, copied to
// work.LineSums first.
float FinishSweep(const CalcContext& ctx, int direction, double p, const SweepPlan& plan, const uint32_t* narrow,
                  KnifeEdgeWork& work) {
    const ImageRecord& image = *ctx.Image;
    const bool one = direction == 1;
    const ProfileLine& measured = one ? image.HorzLine : image.VertLine;
    const ProfileLine& sweep = one ? image.VertLine : image.HorzLine;
    const double pw = ctx.PixelWidth, ph = ctx.PixelHeight;
    const double ss = sweep.Slope;
    const int64_t positions = plan.Positions;
    uint64_t* sums = work.LineSums.data();
    std::copy_n(narrow, positions, sums);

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
        SweepColumns(ctx, plan.Index, plan.Positions, narrow, LanesFor(plan, work), nullptr);
    return FinishSweep(ctx, direction, p, plan, narrow, work);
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
    uint32_t* rowSums = work.RowNarrowSums.data();
    uint32_t* columnSums = work.NarrowSums.data();
    if (rows.Swept) std::fill_n(rowSums, rows.Positions, 0u);
    if (columns.Swept) std::fill_n(columnSums, columns.Positions, 0u);
    // Both sweeps: each band of rows the column sweep has just read is swept
    // along its rows too while it is still near.
    const RowSweep alongRows{rows.Index, rows.Positions, rowSums};
    if (columns.Swept)
        SweepColumns(ctx, columns.Index, columns.Positions, columnSums, LanesFor(columns, work),
                     rows.Swept ? &alongRows : nullptr);
    else if (rows.Swept)
        SweepRows(ctx, rows.Index, rows.Positions, rowSums, ctx.Y0, ctx.Y1);
    out[0] = rows.Swept ? FinishSweep(ctx, 1, p, rows, rowSums, work) : rows.Answer;
    out[1] = columns.Swept ? FinishSweep(ctx, 2, p, columns, columnSums, work) : columns.Answer;
}

void calcSlit(const CalcContext& ctx, double c, float out[2]) {
    out[0] = out[1] = 0;
    if (ctx.ColumnSums && ctx.X1 >= ctx.X0)
        out[0] = float(calcSlitWidth(ctx.ColumnSums, ctx.Width, ctx.X0, ctx.X1, c) * ctx.PixelWidth);
    if (ctx.RowSums && ctx.Y1 >= ctx.Y0)
        out[1] = float(calcSlitWidth(ctx.RowSums, ctx.Height, ctx.Y0, ctx.Y1, c) * ctx.PixelHeight);
}

}  // namespace kscalc
