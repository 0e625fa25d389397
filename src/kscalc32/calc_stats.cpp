// The statistics pass over the region of interest: histogram, row and
// column sums, first-moment centroid and the brightest pixel, in one read.
#include "kscalc32/calc_stats.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
#include <immintrin.h>
#endif

#include "ks_vector.h"

namespace kscalc {
namespace {

// The image histogram is counted into kSubHistograms tables in turn, so that
// runs of equal pixels (a flat background) do not wait on one counter, and
// merged at the end of the pass. Table 0 is the histogram handed out; the
// others are all zero between passes.
constexpr int kSubHistograms = 4;
alignas(64) uint32_t gHistograms[kSubHistograms][kHistogramLevels];
// Pairs of neighbouring pixels both below kPairLevels (the noise floor of a
// background-subtracted frame) are counted together, one count for two
// pixels, in kPairTables tables taken in turn; they are folded into the
// histogram at the end of the pass and are all zero between passes.
constexpr int kPairLevels = 64;
constexpr int kPairTables = 2;
alignas(64) uint32_t gPairs[kPairTables][kPairLevels * kPairLevels];
// Statistics passes done (the figures the groups start from changed with each).
uint64_t gStatisticsPasses = 0;
// The highest level the last statistics pass counted (its peak).
int gHistogramTop = kHistogramLevels - 1;

// What one pass over a row gives besides the histogram.
struct RowFigures {
    uint32_t Sum = 0;
    uint16_t Max = 0;
    uint64_t Moment = 0;  // sum of (column offset) * value
};

// Column sums, sum, brightest value and first moment of one row: plain
// element-wise work the compiler turns into wide instructions. The row is
// taken in chunks of 128 columns, so that within a chunk the offsets fit 16
// bits and the sums 32 (128 * 65535 < 2^32, 128 * 127 * 32768 < 2^31);
// 64-bit only per chunk.
constexpr int kChunk = 128;
struct ChunkOffsets {
    int16_t At[kChunk];
    constexpr ChunkOffsets() : At{} {
        for (int j = 0; j < kChunk; ++j) At[j] = int16_t(j);
    }
};
constexpr ChunkOffsets kChunkOffsets;

KS_CLONES RowFigures RowPass(const uint16_t* row, int w, uint32_t* cols) {
    RowFigures r;
    for (int c0 = 0; c0 < w; c0 += kChunk) {
        const int n = std::min(kChunk, w - c0);
        const uint16_t* p = row + c0;
        uint32_t* c = cols + c0;
        uint32_t sum = 0;
        int32_t moment = 0;
        uint16_t max = 0;
        for (int j = 0; j < n; ++j) {
            const uint16_t v = p[j];
            c[j] += v;
            sum += v;
            max = std::max(max, v);
            // Signed 16-bit factors, which pair up in one multiply-add
            // instruction: v is taken as v - 32768, and the 32768 * j this
            // leaves out is added back per chunk.
            moment += int32_t(kChunkOffsets.At[j]) * int32_t(int16_t(v ^ 0x8000));
        }
        const int64_t leftOut = int64_t(32768) * (int64_t(n) * (n - 1) / 2);
        r.Sum += sum;
        r.Max = std::max(r.Max, max);
        r.Moment += uint64_t(c0) * sum + uint64_t(int64_t(moment) + leftOut);
    }
    return r;
}

// The pair entries of sixteen pixels all below kPairLevels.
inline void PairEntriesPlain(const uint16_t* p, uint32_t* entry) {
    for (int k = 0; k < 8; ++k) entry[k] = uint32_t(p[2 * k]) | uint32_t(p[2 * k + 1]) * kPairLevels;
}

// n pixels (a multiple of Tables) counted into the first Tables sub-tables
// in turn, so that no count waits for the one before it. Fewer tables keep
// more of them in the nearest cache when few runs of equal pixels are left.
template <int Tables>
[[gnu::always_inline]] inline void CountInTurn(const uint16_t* p, int n, uint32_t (*h)[kHistogramLevels]) {
    static_assert(Tables >= 1 && Tables <= kSubHistograms);
    for (int k = 0; k < n; k += Tables)
        for (int t = 0; t < Tables; ++t) ++h[t][p[k + t]];
}

// Counts a row into the histogram tables, except its zero pixels, whose
// number it returns: a background-subtracted frame is mostly zeros, and
// sixteen of them are passed over with one test. Sixteen pixels all below
// kPairLevels count as eight pairs (a pair's entry is its first pixel plus
// kPairLevels times its second). Other pixels go to the tables in turn, so
// that runs of nearly equal pixels (noise about a level) do not wait on one
// counter; sixteen equal pixels (a flat background) count at once. Sets
// pairsUsed when a pair was counted.
uint32_t CountRow(const uint16_t* row, int w, uint32_t (*h)[kHistogramLevels], bool& pairsUsed) {
    static_assert(std::endian::native == std::endian::little, "pixels are taken from words low half first");
    static_assert(kPairLevels == 64 && kPairTables == 2, "a word's two pairs, 6-bit levels each, go to two tables");
    constexpr uint64_t kAbovePairLevels = 0xFFC0FFC0FFC0FFC0ull;
    uint32_t zeros = 0;
    int i = 0;
    for (; i + 16 <= w; i += 16) {
        uint64_t q[4];
        std::memcpy(q, row + i, sizeof q);
        const uint64_t any = q[0] | q[1] | q[2] | q[3];
        if (any == 0) {
            zeros += 16;
            continue;
        }
        if ((any & kAbovePairLevels) == 0) {
            pairsUsed = true;
            uint32_t entry[8];
            PairEntriesPlain(row + i, entry);
            for (int k = 0; k < 8; k += 2) {
                ++gPairs[0][entry[k]];
                ++gPairs[1][entry[k + 1]];
            }
            continue;
        }
        const uint64_t same = (q[0] & 0xFFFF) * 0x0001000100010001ull;
        if (((q[0] ^ same) | (q[1] ^ same) | (q[2] ^ same) | (q[3] ^ same)) == 0) {
            h[0][q[0] & 0xFFFF] += 16;
            continue;
        }
        CountInTurn<4>(row + i, 16, h);
    }
    for (; i < w; ++i) ++h[0][row[i]];
    return zeros;
}

#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
// The vector paths. Blocks of pixels all below kLowLevels (the noise floor
// of a background-subtracted frame) wait in gLow, their pixels one after
// the other, and are counted a batch at a time, without touching the
// histogram: blocks of 16 pixels on the AVX2 path, of 32 on the 512-bit
// paths, where, if the processor can pack a block's nonzero pixels
// together, only those wait and the zeros are merely counted (gLowZeros):
// a background-subtracted frame's floor is half zeros. Counting: each pixel
// v becomes the 64-bit word 1 << v, and the words are added up bit by bit in
// carry-save form (gLowPlanes[k], gLowPlanes512[k] hold the bits of weight
// 2^k of every level's count, per 64-bit lane, four pixels a lane). A round
// of kLowRoundBlocks blocks gives one word of weight 64, whose lanes are
// added into the byte counters gLowSixtyFours (one per level), which are
// widened into gLowCounts before they can overflow. FlushLow adds it all
// into the histogram at the end of the pass and leaves everything zero.
constexpr int kLowLevels = 64;
constexpr int kLowBlock = 16;           // pixels
constexpr int kLowRoundBlocks = 16;     // blocks of one word of weight 64
constexpr int kLowRoundPixels = kLowRoundBlocks * kLowBlock;
constexpr int kLowPlanes = 6;           // weights 1 .. 32
constexpr int kLowLanes = 4;            // 64-bit lanes of a word
constexpr int kLowBatchPixels = 2048;   // whole rounds
constexpr int kLowRoundsPerWiden = 63;  // 63 * 4 lanes < 256
static_assert(kLowBatchPixels % kLowRoundPixels == 0, "a batch is whole rounds");
// The 512-bit counting's blocks, rounds and words.
constexpr int kLowBlock512 = 32;           // pixels
constexpr int kLowRoundPixels512 = kLowRoundBlocks * kLowBlock512;
constexpr int kLowLanes512 = 8;
constexpr int kLowRoundsPerWiden512 = 31;  // 31 * 8 lanes < 256
static_assert(kLowBatchPixels % kLowRoundPixels512 == 0, "a batch is whole rounds");
// Room for one 512-bit block more than a batch: a packed batch fills up
// within a block.
alignas(64) uint16_t gLow[kLowBatchPixels + kLowBlock512];
int gLowWaiting = 0;  // pixels
uint32_t gLowZeros = 0;
alignas(64) uint64_t gLowPlanes[kLowPlanes][kLowLanes];
alignas(64) uint64_t gLowPlanes512[kLowPlanes][kLowLanes512];
alignas(64) uint8_t gLowSixtyFours[kLowLevels];
int gLowRounds = 0;
alignas(64) uint32_t gLowCounts[kLowLevels];

// The column sums of the blocks without a pixel above kDimLevel (the low
// blocks among them), in 16-bit counts: kLowColumnRows rows of such levels
// fit. They are added into the column sums, and cleared, before more rows
// could overflow them and at the end of the pass.
constexpr int kDimLevel = 255;
constexpr int kLowColumnRows = 65535 / kDimLevel;
alignas(64) uint16_t gLowColumns[32768 + 32];
int gLowColumnRows = 0;

// The byte counters of sixty-fours, times 64, into gLowCounts; cleared.
void WidenLowSixtyFours() {
    for (int v = 0; v < kLowLevels; ++v) gLowCounts[v] += uint32_t(gLowSixtyFours[v]) << 6;
    std::memset(gLowSixtyFours, 0, sizeof gLowSixtyFours);
    gLowRounds = 0;
}

// The dim blocks' column sums of columns 0..w - 1 into cols; cleared.
void FoldLowColumns(uint32_t* cols, int w) {
    for (int x = 0; x < w; ++x) cols[x] += gLowColumns[x];
    std::memset(gLowColumns, 0, size_t(w) * sizeof gLowColumns[0]);
    gLowColumnRows = 0;
}

__attribute__((target("avx2"), always_inline)) inline void AddThree256(__m256i a, __m256i b, __m256i c, __m256i& sum,
                                                                       __m256i& carry) {
    const __m256i ab = _mm256_xor_si256(a, b);
    sum = _mm256_xor_si256(ab, c);
    carry = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(ab, c));
}

// The 16 pixels of one block from p on into the planes of weights 1 and 2;
// returns the carry of weight 4.
__attribute__((target("avx2"), always_inline)) inline __m256i AddBlock256(const uint16_t* p, __m256i& ones,
                                                                          __m256i& twos) {
    const __m256i one = _mm256_set1_epi64x(1);
    __m256i w[4];
    for (int k = 0; k < 4; ++k)
        w[k] = _mm256_sllv_epi64(one, _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * k))));
    __m256i twosA, twosB, fours;
    AddThree256(ones, w[0], w[1], ones, twosA);
    AddThree256(ones, w[2], w[3], ones, twosB);
    AddThree256(twos, twosA, twosB, twos, fours);
    return fours;
}

__attribute__((target("avx2"), always_inline)) inline __m256i AddFourBlocks256(const uint16_t* p, __m256i& ones,
                                                                               __m256i& twos, __m256i& fours,
                                                                               __m256i& eights) {
    __m256i eightsA, eightsB, sixteens;
    AddThree256(fours, AddBlock256(p, ones, twos), AddBlock256(p + 16, ones, twos), fours, eightsA);
    AddThree256(fours, AddBlock256(p + 32, ones, twos), AddBlock256(p + 48, ones, twos), fours, eightsB);
    AddThree256(eights, eightsA, eightsB, eights, sixteens);
    return sixteens;
}

// Bits of 32 levels as 32 bytes, 0 or -1.
__attribute__((target("avx2"), always_inline)) inline __m256i LevelBytes(uint32_t bits) {
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(int(bits)),
                                               _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                                                2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i select = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
}

// Counts the first `pixels` pixels of gLow (whole rounds) into the planes.
__attribute__((target("avx2"))) void CountLowPixels256(int pixels) {
    static_assert(kLowLevels == 64, "one bit of a 64-bit word per level");
    static_assert(kLowRoundBlocks == 16 && kLowPlanes == 6 && kLowLanes == 4, "four groups of four blocks a round");
    __m256i* planes = reinterpret_cast<__m256i*>(gLowPlanes);
    __m256i ones = _mm256_load_si256(planes), twos = _mm256_load_si256(planes + 1);
    __m256i fours = _mm256_load_si256(planes + 2), eights = _mm256_load_si256(planes + 3);
    __m256i sixteens = _mm256_load_si256(planes + 4), thirtyTwos = _mm256_load_si256(planes + 5);
    __m256i* counters = reinterpret_cast<__m256i*>(gLowSixtyFours);
    __m256i lowLevels = _mm256_load_si256(counters), highLevels = _mm256_load_si256(counters + 1);
    for (int at = 0; at < pixels; at += kLowRoundPixels) {
        const uint16_t* p = gLow + at;
        __m256i thirtyTwosA, thirtyTwosB, sixtyFours;
        __m256i sixteensA = AddFourBlocks256(p, ones, twos, fours, eights);
        __m256i sixteensB = AddFourBlocks256(p + 64, ones, twos, fours, eights);
        AddThree256(sixteens, sixteensA, sixteensB, sixteens, thirtyTwosA);
        sixteensA = AddFourBlocks256(p + 128, ones, twos, fours, eights);
        sixteensB = AddFourBlocks256(p + 192, ones, twos, fours, eights);
        AddThree256(sixteens, sixteensA, sixteensB, sixteens, thirtyTwosB);
        AddThree256(thirtyTwos, thirtyTwosA, thirtyTwosB, thirtyTwos, sixtyFours);
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sixtyFours);
        for (const uint64_t lane : lanes) {
            lowLevels = _mm256_sub_epi8(lowLevels, LevelBytes(uint32_t(lane)));
            highLevels = _mm256_sub_epi8(highLevels, LevelBytes(uint32_t(lane >> 32)));
        }
        if (++gLowRounds == kLowRoundsPerWiden) {
            _mm256_store_si256(counters, lowLevels);
            _mm256_store_si256(counters + 1, highLevels);
            WidenLowSixtyFours();
            lowLevels = highLevels = _mm256_setzero_si256();
        }
    }
    _mm256_store_si256(counters, lowLevels);
    _mm256_store_si256(counters + 1, highLevels);
    _mm256_store_si256(planes, ones);
    _mm256_store_si256(planes + 1, twos);
    _mm256_store_si256(planes + 2, fours);
    _mm256_store_si256(planes + 3, eights);
    _mm256_store_si256(planes + 4, sixteens);
    _mm256_store_si256(planes + 5, thirtyTwos);
}

// Counts the pixels still waiting (the last round filled up with zeros,
// taken off again) with count (which takes whole rounds of roundPixels) and
// adds every count of the low levels into the histogram; leaves all the low
// counting's state zero.
void FlushLow(uint32_t* histogram, int roundPixels, void (*count)(int pixels)) {
    const int pixels = (gLowWaiting + roundPixels - 1) / roundPixels * roundPixels;
    if (pixels > 0) {
        std::fill(gLow + gLowWaiting, gLow + pixels, uint16_t(0));
        count(pixels);
    }
    WidenLowSixtyFours();
    const auto addPlanes = [](const auto& planes) {
        for (int k = 0; k < kLowPlanes; ++k)
            for (const uint64_t lane : planes[k])
                for (uint64_t bits = lane; bits != 0; bits &= bits - 1)
                    gLowCounts[std::countr_zero(bits)] += uint32_t(1) << k;
    };
    addPlanes(gLowPlanes);
    addPlanes(gLowPlanes512);
    gLowCounts[0] = gLowCounts[0] - uint32_t(pixels - gLowWaiting) + gLowZeros;
    gLowWaiting = 0;
    gLowZeros = 0;
    std::memset(gLowPlanes, 0, sizeof gLowPlanes);
    std::memset(gLowPlanes512, 0, sizeof gLowPlanes512);
    for (int v = 0; v < kLowLevels; ++v) histogram[v] += gLowCounts[v];
    std::memset(gLowCounts, 0, sizeof gLowCounts);
}

// Running figures of a row in 256-bit words, 16 pixels a word, taken in
// chunks of kChunk256 columns: the row's sums in 32-bit lanes, the brightest
// in 16-bit lanes, the chunk's sums and moment in 32-bit lanes and the row's
// moment in 64-bit lanes, and the offsets in the chunk of the next 16
// pixels. Each pixel enters the chunk's figures as the signed 16-bit factor
// v - 32768, so that two of them pair up in one multiply-add instruction;
// the 32768 per pixel and 32768 * column this leaves out are added back per
// row. A chunk's moment: each factor times its offset in the chunk, within
// +-2^31 a lane over its kChunk256 / 16 blocks (2 * 32768 * 511 * 32 <
// 2^31); its sum within +-2^22.
constexpr int kChunk256 = 512;
struct RowAccumulators256 {
    __m256i Sum, ChunkSum, Max, ChunkMoment, Moment, Offsets;
};

__attribute__((target("avx2"), always_inline)) inline __m256i FirstOffsets256() {
    return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The row loop's constant words. Short of vector registers, the compiler
// would build some of them again for every block, three instructions each;
// passed through an empty asm they are values it cannot build, so they stay
// in registers (or are read from the stack).
struct RowConstants256 {
    __m256i Ones, Sixteen, Sign, AboveLow, AboveDim;
};

__attribute__((target("avx2"), always_inline)) inline RowConstants256 MakeRowConstants256() {
    __m256i ones = _mm256_set1_epi16(1), sixteen = _mm256_set1_epi16(16), sign = _mm256_set1_epi16(short(0x8000));
    __m256i aboveLow = _mm256_set1_epi16(short(0xFFFF - (kLowLevels - 1)));
    __m256i aboveDim = _mm256_set1_epi16(short(0xFFFF - kDimLevel));
    asm("" : "+x"(ones), "+x"(sixteen), "+x"(sign), "+x"(aboveLow), "+x"(aboveDim));
    return {ones, sixteen, sign, aboveLow, aboveDim};
}

// 16 pixels, as factors (lanes outside the row already 0), into the running
// figures.
__attribute__((target("avx2"), always_inline)) inline void FigureShare256(__m256i v, __m256i factors,
                                                                          RowAccumulators256& a,
                                                                          const RowConstants256& consts) {
    a.Max = _mm256_max_epu16(a.Max, v);
    a.ChunkSum = _mm256_add_epi32(a.ChunkSum, _mm256_madd_epi16(factors, consts.Ones));
    a.ChunkMoment = _mm256_add_epi32(a.ChunkMoment, _mm256_madd_epi16(factors, a.Offsets));
    a.Offsets = _mm256_add_epi16(a.Offsets, consts.Sixteen);
}

__attribute__((target("avx2"), always_inline)) inline __m256i Factors256(__m256i v, const RowConstants256& consts) {
    return _mm256_xor_si256(v, consts.Sign);
}

// The 16 pixels of v into the 16-bit column sums of the dim blocks from i on.
__attribute__((target("avx2"), always_inline)) inline void AddLowColumns256(int i, __m256i v) {
    __m256i* low = reinterpret_cast<__m256i*>(gLowColumns + i);
    _mm256_storeu_si256(low, _mm256_add_epi16(_mm256_loadu_si256(low), v));
}

// The 16 pixels of v into the column sums from cols on.
__attribute__((target("avx2"), always_inline)) inline void AddColumns256(uint32_t* cols, __m256i v) {
    __m256i* c = reinterpret_cast<__m256i*>(cols);
    _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v))));
    _mm256_storeu_si256(c + 1, _mm256_add_epi32(_mm256_loadu_si256(c + 1),
                                                _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1))));
}

// The chunk that starts at column c0 into the row's figures: its moment
// plus c0 times its sum, widened to 64 bits; the chunk's figures restart.
__attribute__((target("avx2"), always_inline)) inline void EndChunk256(int c0, RowAccumulators256& a) {
    const __m256i m = a.ChunkMoment;
    a.Moment = _mm256_add_epi64(a.Moment, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(m)));
    a.Moment = _mm256_add_epi64(a.Moment, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(m, 1)));
    // Signed products of each 64-bit lane's low half: the even lanes of the
    // chunk's sums, then the odd ones moved down.
    const __m256i base = _mm256_set1_epi64x(c0);
    a.Moment = _mm256_add_epi64(a.Moment, _mm256_mul_epi32(a.ChunkSum, base));
    a.Moment = _mm256_add_epi64(a.Moment, _mm256_mul_epi32(_mm256_srli_epi64(a.ChunkSum, 32), base));
    a.Sum = _mm256_add_epi32(a.Sum, a.ChunkSum);
    a.ChunkSum = a.ChunkMoment = _mm256_setzero_si256();
    a.Offsets = FirstOffsets256();
}

// The blocks from column i on, up to column end at the most, that hold
// level alone in all 16 lanes: where they stop.
__attribute__((target("avx2"), always_inline)) inline int FlatUpTo256(const uint16_t* row, int i, int end,
                                                                       __m256i level) {
    while (i < end && _mm256_movemask_epi8(_mm256_cmpeq_epi16(
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)), level)) == -1)
        i += 16;
    return i;
}

// The same backwards: where the blocks that hold level alone and end at
// column end start, at column from at the least.
__attribute__((target("avx2"), always_inline)) inline int FlatDownTo256(const uint16_t* row, int from, int end,
                                                                         __m256i level) {
    while (end - 16 >= from && _mm256_movemask_epi8(_mm256_cmpeq_epi16(
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + end - 16)), level)) == -1)
        end -= 16;
    return end;
}

// The blocks of columns from .. to - 1, every pixel at level v (a level
// at or above kLowLevels), into the row's figures, the column sums and the
// histogram: their sums from the level alone.
__attribute__((target("avx2"), always_inline)) inline void FlatBlocks256(int from, int to, uint16_t v, uint32_t* cols,
                                                                         uint32_t* histogram, RowAccumulators256& a,
                                                                         const RowConstants256& consts) {
    const __m256i level = _mm256_set1_epi16(short(v));
    const __m256i factors = Factors256(level, consts);
    for (int i = from; i < to; i += 16) {
        FigureShare256(level, factors, a, consts);
        if (v <= kDimLevel)
            AddLowColumns256(i, level);
        else
            AddColumns256(cols + i, level);
    }
    histogram[v] += uint32_t(to - from);
}

// Sixteen pixels from p on counted one by one, four to a load: the first of
// each four into t0, the second into t1, and so on.
__attribute__((always_inline)) inline void CountSixteen(const uint16_t* p, uint32_t* t0, uint32_t* t1, uint32_t* t2,
                                                        uint32_t* t3) {
    for (int k = 0; k < 16; k += 4) {
        uint64_t four;
        std::memcpy(&four, p + k, sizeof four);
        ++t0[four & 0xFFFF];
        ++t1[(four >> 16) & 0xFFFF];
        ++t2[(four >> 32) & 0xFFFF];
        ++t3[four >> 48];
    }
}

// One row's whole share of the pass with 256-bit words, 16 pixels at a
// time: what RowPass gives and the counts of
// CountRow; returns the row's zeros left to add to level 0. Sixteen zeros
// are passed over with one test, and neither counted nor taken into the
// figures (the 32768 per pixel and per column the factors leave out is
// added back for the pixels taken only). A block of 16 pixels all below
// kLowLevels waits in gLow for the low counting; 16 equal pixels count at
// once; the other blocks go pixel by pixel straight into the histogram,
// four pixels to a load. Blocks of dim levels (none above kDimLevel, such as
// a camera's background) go into the four tables in turn, so that the few
// levels they share do not each wait on the count before; FinishCounting
// adds those levels together. (16-bit tables of the bright levels cost more
// than the cache they save: one 32-bit table counts a beam about a quarter
// faster than two 16-bit ones, or than two 32-bit ones taken in turn.)
__attribute__((target("avx2"))) uint32_t StatsRowAvx2(const uint16_t* row, int w, uint32_t* cols,
                                                      uint32_t (*h)[kHistogramLevels], RowFigures& out) {
    static_assert(kChunk256 % 16 == 0 && kChunk256 <= 512, "whole blocks; chunk moments within 32 bits");
    const RowConstants256 consts = MakeRowConstants256();
    if (gLowColumnRows == kLowColumnRows) FoldLowColumns(cols, w);
    ++gLowColumnRows;
    // Where the next low block waits in gLow, and the end of the batch.
    uint16_t* waiting = gLow + gLowWaiting;
    uint16_t* const batchEnd = gLow + kLowBatchPixels;
    uint32_t zeros = 0;
    // Columns of the zero blocks passed over, added up.
    int64_t zeroColumns = 0;
    RowAccumulators256 a;
    a.Offsets = FirstOffsets256();
    a.Sum = a.ChunkSum = a.Max = a.ChunkMoment = a.Moment = _mm256_setzero_si256();
    for (int c0 = 0; c0 < w; c0 += kChunk256) {
        const int n = std::min(kChunk256, w - c0);
        const int end = c0 + n / 16 * 16;
        int i = c0;
        // Blocks of one level at the chunk's two ends (a flat background
        // beside a beam, or across a whole row) take the short way; the
        // level of a zero or low block has ways of its own. A chunk of
        // other blocks pays two tests.
        int stop = end;
        const uint16_t firstLevel = end > c0 ? row[c0] : 0, lastLevel = end > c0 ? row[end - 1] : 0;
        if (firstLevel >= kLowLevels) {
            i = FlatUpTo256(row, c0, end, _mm256_set1_epi16(short(firstLevel)));
            FlatBlocks256(c0, i, firstLevel, cols, h[0], a, consts);
        }
        if (lastLevel >= kLowLevels) stop = FlatDownTo256(row, i, end, _mm256_set1_epi16(short(lastLevel)));
        for (; i < stop; i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
            if (_mm256_testz_si256(v, v)) {
                zeros += 16;
                zeroColumns += 16 * int64_t(i) + 120;
                a.Offsets = _mm256_add_epi16(a.Offsets, consts.Sixteen);
                continue;
            }
            FigureShare256(v, Factors256(v, consts), a, consts);
            if (_mm256_testz_si256(v, consts.AboveLow)) {
                AddLowColumns256(i, v);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(waiting), v);
                waiting += 16;
                if (waiting == batchEnd) {
                    CountLowPixels256(kLowBatchPixels);
                    waiting = gLow;
                }
                continue;
            }
            const bool dim = _mm256_testz_si256(v, consts.AboveDim);
            if (dim)
                AddLowColumns256(i, v);
            else
                AddColumns256(cols + i, v);
            const uint16_t* p = row + i;
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(short(p[0])))) == -1) {
                h[0][p[0]] += 16;
                continue;
            }
            if (dim)
                CountSixteen(p, h[0], h[1], h[2], h[3]);
            else
                CountSixteen(p, h[0], h[0], h[0], h[0]);
        }
        if (stop < end) {
            FlatBlocks256(stop, end, lastLevel, cols, h[0], a, consts);
            i = end;
        }
        if (i < c0 + n) {
            // The last columns, through a word whose lanes beyond the row
            // are 0 and whose factors there are 0 too.
            alignas(32) uint16_t last[16] = {};
            alignas(32) int16_t inRow[16] = {};
            for (int k = 0; i + k < c0 + n; ++k) {
                last[k] = row[i + k];
                inRow[k] = -1;
                cols[i + k] += row[i + k];
                ++h[0][row[i + k]];
            }
            const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
            FigureShare256(
                v, _mm256_and_si256(Factors256(v, consts), _mm256_load_si256(reinterpret_cast<const __m256i*>(inRow))),
                a, consts);
        }
        EndChunk256(c0, a);
    }
    gLowWaiting = int(waiting - gLow);
    const __m128i sum4 = _mm_add_epi32(_mm256_castsi256_si128(a.Sum), _mm256_extracti128_si256(a.Sum, 1));
    const __m128i sum2 = _mm_add_epi32(sum4, _mm_unpackhi_epi64(sum4, sum4));
    const uint32_t factorSum = uint32_t(_mm_cvtsi128_si32(sum2) + _mm_extract_epi32(sum2, 1));
    out.Sum = factorSum + uint32_t(32768) * uint32_t(w - int(zeros));
    const __m128i max8 = _mm_max_epu16(_mm256_castsi256_si128(a.Max), _mm256_extracti128_si256(a.Max, 1));
    // The largest unsigned word is 65535 minus the smallest of 65535 - v.
    out.Max = uint16_t(0xFFFF - _mm_extract_epi16(_mm_minpos_epu16(_mm_xor_si128(max8, _mm_set1_epi16(-1))), 0));
    const __m128i moment2 = _mm_add_epi64(_mm256_castsi256_si128(a.Moment), _mm256_extracti128_si256(a.Moment, 1));
    const int64_t moment = _mm_cvtsi128_si64(moment2) + _mm_extract_epi64(moment2, 1);
    const int64_t leftOut = int64_t(32768) * (int64_t(w) * (w - 1) / 2 - zeroColumns);
    out.Moment = uint64_t(moment + leftOut);
    return zeros;
}

// GCC 12's 512-bit widening and extracting intrinsics start from an
// undefined register, which it then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Full adder of three words, bit by bit: sum and carry.
__attribute__((target("avx512f"), always_inline)) inline void AddThree(__m512i a, __m512i b, __m512i c, __m512i& sum,
                                                                        __m512i& carry) {
    sum = _mm512_ternarylogic_epi64(a, b, c, 0x96);
    carry = _mm512_ternarylogic_epi64(a, b, c, 0xE8);
}

// The 32 pixels of one block from p on into the planes of weights 1 and 2;
// returns the carry of weight 4. Each 64-bit lane holds four pixels; the
// word 1 << v of each is 1 turned left by the pixel's bits from there on,
// of which the turn takes the low six: the pixel (below 64) itself.
__attribute__((target("avx512f"), always_inline)) inline __m512i AddBlock(const uint16_t* p, __m512i& ones,
                                                                          __m512i& twos) {
    const __m512i v = _mm512_load_si512(p), one = _mm512_set1_epi64(1);
    const __m512i w0 = _mm512_rolv_epi64(one, v), w1 = _mm512_rolv_epi64(one, _mm512_srli_epi64(v, 16));
    const __m512i w2 = _mm512_rolv_epi64(one, _mm512_srli_epi64(v, 32));
    const __m512i w3 = _mm512_rolv_epi64(one, _mm512_srli_epi64(v, 48));
    __m512i twosA, twosB, fours;
    AddThree(ones, w0, w1, ones, twosA);
    AddThree(ones, w2, w3, ones, twosB);
    AddThree(twos, twosA, twosB, twos, fours);
    return fours;
}

// The sixteen words of four blocks from p on into the planes of weights 1,
// 2, 4 and 8; returns the carry of weight 16.
__attribute__((target("avx512f"), always_inline)) inline __m512i AddFourBlocks(const uint16_t* p, __m512i& ones,
                                                                               __m512i& twos, __m512i& fours,
                                                                               __m512i& eights) {
    __m512i eightsA, eightsB, sixteens;
    AddThree(fours, AddBlock(p, ones, twos), AddBlock(p + 32, ones, twos), fours, eightsA);
    AddThree(fours, AddBlock(p + 64, ones, twos), AddBlock(p + 96, ones, twos), fours, eightsB);
    AddThree(eights, eightsA, eightsB, eights, sixteens);
    return sixteens;
}

// Counts the first `pixels` pixels of gLow (whole rounds) into the
// carry-save planes, 64 words (512 pixels) at a time.
__attribute__((target("avx512f,avx512bw"))) void CountLowPixels512(int pixels) {
    static_assert(kLowLevels == 64, "one bit of a 64-bit word per level");
    static_assert(kLowRoundBlocks == 16 && kLowPlanes == 6 && kLowLanes512 == 8, "four groups of four blocks a round");
    __m512i ones = _mm512_load_si512(gLowPlanes512[0]), twos = _mm512_load_si512(gLowPlanes512[1]);
    __m512i fours = _mm512_load_si512(gLowPlanes512[2]), eights = _mm512_load_si512(gLowPlanes512[3]);
    __m512i sixteens = _mm512_load_si512(gLowPlanes512[4]), thirtyTwos = _mm512_load_si512(gLowPlanes512[5]);
    __m512i sixtyFourBytes = _mm512_load_si512(gLowSixtyFours);
    for (int at = 0; at < pixels; at += kLowRoundPixels512) {
        const uint16_t* p = gLow + at;
        __m512i thirtyTwosA, thirtyTwosB, sixtyFours;
        __m512i sixteensA = AddFourBlocks(p, ones, twos, fours, eights);
        __m512i sixteensB = AddFourBlocks(p + 128, ones, twos, fours, eights);
        AddThree(sixteens, sixteensA, sixteensB, sixteens, thirtyTwosA);
        sixteensA = AddFourBlocks(p + 256, ones, twos, fours, eights);
        sixteensB = AddFourBlocks(p + 384, ones, twos, fours, eights);
        AddThree(sixteens, sixteensA, sixteensB, sixteens, thirtyTwosB);
        AddThree(thirtyTwos, thirtyTwosA, thirtyTwosB, thirtyTwos, sixtyFours);
        // Each lane's bits as bytes of 0 or -1, subtracted: one more
        // sixty-four for every level whose bit is set.
        alignas(64) uint64_t lanes[8];
        _mm512_store_si512(lanes, sixtyFours);
        __m512i less = _mm512_setzero_si512();
        for (int l = 0; l < 8; l += 2) {
            sixtyFourBytes =
                _mm512_sub_epi8(sixtyFourBytes, _mm512_movm_epi8(_load_mask64(reinterpret_cast<__mmask64*>(&lanes[l]))));
            less = _mm512_add_epi8(less, _mm512_movm_epi8(_load_mask64(reinterpret_cast<__mmask64*>(&lanes[l + 1]))));
        }
        sixtyFourBytes = _mm512_sub_epi8(sixtyFourBytes, less);
        if (++gLowRounds == kLowRoundsPerWiden512) {
            _mm512_store_si512(gLowSixtyFours, sixtyFourBytes);
            WidenLowSixtyFours();
            sixtyFourBytes = _mm512_setzero_si512();
        }
    }
    _mm512_store_si512(gLowSixtyFours, sixtyFourBytes);
    _mm512_store_si512(gLowPlanes512[0], ones);
    _mm512_store_si512(gLowPlanes512[1], twos);
    _mm512_store_si512(gLowPlanes512[2], fours);
    _mm512_store_si512(gLowPlanes512[3], eights);
    _mm512_store_si512(gLowPlanes512[4], sixteens);
    _mm512_store_si512(gLowPlanes512[5], thirtyTwos);
}

// The words of v whose lanes are in keep, packed together from lane 0 on,
// the rest 0. One instruction of an extension the rest of the 512-bit path
// does not need, written out so that only the packing path (taken where the
// processor has it) uses it.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i PackWords(__mmask32 keep, __m512i v) {
    __m512i packed;
    asm("vpcompressw %1, %0%{%2%}%{z%}" : "=v"(packed) : "v"(v), "Yk"(keep));
    return packed;
}

// Running figures of a row in 512-bit words, taken in chunks of
// kChunk512 columns: the row's sums in 32-bit lanes, the brightest in 16-bit
// lanes, the chunk's sums and moment in 32-bit lanes and the row's moment in
// 64-bit lanes, and the offsets in the chunk of the next 32 pixels. Each
// pixel enters the chunk's figures as the signed 16-bit factor v - 32768,
// so that two of them pair up in one multiply-add instruction; the 32768 per
// pixel and 32768 * column this leaves out are added back per row.
constexpr int kChunk512 = 512;
struct RowAccumulators512 {
    __m512i Sum, ChunkSum, Max, ChunkMoment, Moment, Offsets;
};

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i FirstOffsets512() {
    return _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                            8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// 32 pixels (lanes outside `lanes` are 0 and change nothing) into the
// column sums from cols on and the running figures. The chunk's moment:
// each factor times its offset in the chunk (below kChunk512), within +-2^31
// a lane over the chunk's kChunk512 / 32 blocks (2 * 32768 * 511 * 16 <
// 2^31); its sum: each factor times 1, within +-2^21.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"), always_inline)) inline void FigureShare512(
    __m512i v, __mmask32 lanes, RowAccumulators512& a) {
    a.Max = _mm512_max_epu16(a.Max, v);
    const __m512i factors = _mm512_maskz_mov_epi16(lanes, _mm512_xor_si512(v, _mm512_set1_epi16(short(0x8000))));
    a.ChunkSum = _mm512_dpwssd_epi32(a.ChunkSum, factors, _mm512_set1_epi16(1));
    a.ChunkMoment = _mm512_dpwssd_epi32(a.ChunkMoment, factors, a.Offsets);
    a.Offsets = _mm512_add_epi16(a.Offsets, _mm512_set1_epi16(32));
}

// The same, and the 32 pixels into the column sums from cols on.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"), always_inline)) inline void RowShare512(
    __m512i v, __mmask32 lanes, uint32_t* cols, RowAccumulators512& a) {
    const __m512i lo = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(v));
    const __m512i hi = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1));
    const __mmask16 loLanes = __mmask16(lanes), hiLanes = __mmask16(lanes >> 16);
    _mm512_mask_storeu_epi32(cols, loLanes, _mm512_add_epi32(_mm512_maskz_loadu_epi32(loLanes, cols), lo));
    _mm512_mask_storeu_epi32(cols + 16, hiLanes, _mm512_add_epi32(_mm512_maskz_loadu_epi32(hiLanes, cols + 16), hi));
    FigureShare512(v, lanes, a);
}

// The chunk that starts at column c0 into the row's figures: its moment
// plus c0 times its sum, widened to 64 bits; the chunk's figures restart.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void EndChunk512(int c0, RowAccumulators512& a) {
    const __m512i m = a.ChunkMoment;
    a.Moment = _mm512_add_epi64(a.Moment, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(m)));
    a.Moment = _mm512_add_epi64(a.Moment, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(m, 1)));
    // Signed products of each 64-bit lane's low half: the even lanes of the
    // chunk's sums, then the odd ones moved down.
    const __m512i base = _mm512_set1_epi64(c0);
    a.Moment = _mm512_add_epi64(a.Moment, _mm512_mul_epi32(a.ChunkSum, base));
    a.Moment = _mm512_add_epi64(a.Moment, _mm512_mul_epi32(_mm512_srli_epi64(a.ChunkSum, 32), base));
    a.Sum = _mm512_add_epi32(a.Sum, a.ChunkSum);
    a.ChunkSum = a.ChunkMoment = _mm512_setzero_si512();
    a.Offsets = FirstOffsets512();
}

// One row's whole share of the pass with 512-bit words, 32 pixels at a
// time: what RowPass gives (column sums, sum, brightest value, first moment)
// and the counts of CountRow. A block without a pixel at or above
// kLowLevels waits in gLow for the low counting (a background-subtracted
// frame pays no table access per pixel of its floor; Packed: only its
// nonzero pixels wait); 32 equal pixels count at once; other blocks go pixel
// by pixel into the histogram tables as on the AVX2 path, dim blocks into
// the four in turn. (Two 16-bit tables of the bright levels, taken in turn,
// cost a frame without background handling about an eighth more than the
// one 32-bit table, and save a background-subtracted one nothing.)
template <bool Packed>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void StatsRowAvx512(const uint16_t* row, int w,
                                                                                    uint32_t* cols,
                                                                                    uint32_t (*h)[kHistogramLevels],
                                                                                    RowFigures& out) {
    static_assert(kChunk512 % 32 == 0 && kChunk512 <= 512, "whole blocks; chunk moments within 32 bits");
    const __m512i highestLow = _mm512_set1_epi16(kLowLevels - 1);
    if (gLowColumnRows == kLowColumnRows) FoldLowColumns(cols, w);
    ++gLowColumnRows;
    // The pixels waiting in gLow and the zeros passed over, kept in
    // registers over the row.
    int waiting = gLowWaiting;
    uint32_t zeros = 0;
    RowAccumulators512 a;
    a.Offsets = FirstOffsets512();
    a.Sum = a.ChunkSum = a.Max = a.ChunkMoment = a.Moment = _mm512_setzero_si512();
    for (int c0 = 0; c0 < w; c0 += kChunk512) {
        const int n = std::min(kChunk512, w - c0);
        const int end = c0 + n / 32 * 32;
        int i = c0;
        for (; i < end; i += 32) {
            const __m512i v = _mm512_loadu_si512(row + i);
            if (_mm512_cmpgt_epu16_mask(v, highestLow) == 0) {
                FigureShare512(v, 0xFFFFFFFFu, a);
                __m512i* low = reinterpret_cast<__m512i*>(gLowColumns + i);
                _mm512_storeu_si512(low, _mm512_add_epi16(_mm512_loadu_si512(low), v));
                if constexpr (Packed) {
                    const __mmask32 nonZero = _mm512_test_epi16_mask(v, v);
                    _mm512_storeu_si512(gLow + waiting, PackWords(nonZero, v));
                    const int kept = std::popcount(nonZero);
                    waiting += kept;
                    zeros += uint32_t(32 - kept);
                } else {
                    _mm512_storeu_si512(gLow + waiting, v);
                    waiting += 32;
                }
                if (waiting >= kLowBatchPixels) {
                    CountLowPixels512(kLowBatchPixels);
                    waiting -= kLowBatchPixels;
                    // The pixels past the batch to its start.
                    _mm512_store_si512(gLow, _mm512_load_si512(gLow + kLowBatchPixels));
                }
                continue;
            }
            const bool dim = _mm512_cmpgt_epu16_mask(v, _mm512_set1_epi16(kDimLevel)) == 0;
            if (dim) {
                FigureShare512(v, 0xFFFFFFFFu, a);
                __m512i* low = reinterpret_cast<__m512i*>(gLowColumns + i);
                _mm512_storeu_si512(low, _mm512_add_epi16(_mm512_loadu_si512(low), v));
            } else {
                RowShare512(v, 0xFFFFFFFFu, cols + i, a);
            }
            if (_mm512_cmpeq_epi16_mask(v, _mm512_set1_epi16(short(row[i]))) == 0xFFFFFFFFu) {
                h[0][row[i]] += 32;
                continue;
            }
            const uint16_t* p = row + i;
            if (dim) {
                CountSixteen(p, h[0], h[1], h[2], h[3]);
                CountSixteen(p + 16, h[0], h[1], h[2], h[3]);
            } else {
                CountSixteen(p, h[0], h[0], h[0], h[0]);
                CountSixteen(p + 16, h[0], h[0], h[0], h[0]);
            }
        }
        if (i < c0 + n) {
            // The last columns: lanes beyond the row read and add nothing.
            const __mmask32 lanes = (1u << (c0 + n - i)) - 1;
            RowShare512(_mm512_maskz_loadu_epi16(lanes, row + i), lanes, cols + i, a);
            for (; i < c0 + n; ++i) ++h[0][row[i]];
        }
        EndChunk512(c0, a);
    }
    gLowWaiting = waiting;
    gLowZeros += zeros;
    out.Sum = uint32_t(_mm512_reduce_add_epi32(a.Sum)) + uint32_t(32768) * uint32_t(w);
    const __m256i max16 = _mm256_max_epu16(_mm512_castsi512_si256(a.Max), _mm512_extracti64x4_epi64(a.Max, 1));
    const __m128i max8 = _mm_max_epu16(_mm256_castsi256_si128(max16), _mm256_extracti128_si256(max16, 1));
    // The largest unsigned word is 65535 minus the smallest of 65535 - v.
    out.Max = uint16_t(0xFFFF - _mm_extract_epi16(_mm_minpos_epu16(_mm_xor_si128(max8, _mm_set1_epi16(-1))), 0));
    const int64_t leftOut = int64_t(32768) * (int64_t(w) * (w - 1) / 2);
    out.Moment = uint64_t(_mm512_reduce_add_epi64(a.Moment) + leftOut);
}

#pragma GCC diagnostic pop
#endif

CountPath WidestCountPath() {
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni"))
        return __builtin_cpu_supports("avx512vbmi2") ? CountPath::Avx512Packed : CountPath::Avx512;
    if (__builtin_cpu_supports("avx2")) return CountPath::Avx2;
#endif
    return CountPath::Plain;
}

CountPath gCountPath = WidestCountPath();

// One row's share of the statistics pass: its figures into out, its counts
// into the tables; returns the zeros left to add to level 0.
uint32_t StatsRow(const uint16_t* row, int w, uint32_t* cols, uint32_t (*h)[kHistogramLevels], bool& pairsUsed,
                  RowFigures& out) {
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
    if (gCountPath == CountPath::Avx512Packed) {
        StatsRowAvx512<true>(row, w, cols, h, out);
        return 0;
    }
    if (gCountPath == CountPath::Avx512) {
        StatsRowAvx512<false>(row, w, cols, h, out);
        return 0;
    }
    if (gCountPath == CountPath::Avx2) return StatsRowAvx2(row, w, cols, h, out);
#endif
    out = RowPass(row, w, cols);
    return CountRow(row, w, h, pairsUsed);
}

// What the counting of the last row left waiting, into the histogram, whose
// highest level counted is top, and into the w column sums from cols on.
void FinishCounting(uint32_t* histogram, int top, uint32_t* cols, int w) {
#if defined(__x86_64__) && !defined(KS_PLAIN_ONLY)
    if (gCountPath == CountPath::Plain) return;
    FoldLowColumns(cols, w);
    // The dim blocks' other tables.
    for (int v = 0; v <= std::min(top, kDimLevel); ++v) {
        histogram[v] += gHistograms[1][v] + gHistograms[2][v] + gHistograms[3][v];
        gHistograms[1][v] = gHistograms[2][v] = gHistograms[3][v] = 0;
    }
    if (gCountPath == CountPath::Avx2)
        FlushLow(histogram, kLowRoundPixels, CountLowPixels256);
    else
        FlushLow(histogram, kLowRoundPixels512, CountLowPixels512);
#else
    (void)histogram;
    (void)top;
    (void)cols;
    (void)w;
#endif
}

// Adds the pair tables into the histogram, both pixels of each pair, and
// clears them.
void FoldPairs(uint32_t* histogram) {
    for (int t = 1; t < kPairTables; ++t)
        for (int e = 0; e < kPairLevels * kPairLevels; ++e) gPairs[0][e] += gPairs[t][e];
    const uint32_t* pairs = gPairs[0];
    for (int second = 0; second < kPairLevels; ++second) {
        const uint32_t* run = pairs + second * kPairLevels;
        uint32_t sum = 0;
        for (int first = 0; first < kPairLevels; ++first) {
            histogram[first] += run[first];
            sum += run[first];
        }
        histogram[second] += sum;
    }
    std::memset(gPairs, 0, sizeof gPairs);
}

// Adds tables 1.. into table 0 and clears them, levels 0..top: one pass
// over all of them together. The vector paths count into table 0 and their
// own tables only; the others stay zero.
void MergeHistograms(int top) {
    static_assert(kSubHistograms == 4, "three tables to add");
    uint32_t* h0 = gHistograms[0];
    uint32_t *h1 = gHistograms[1], *h2 = gHistograms[2], *h3 = gHistograms[3];
    if (gCountPath != CountPath::Plain) return;
    for (int v = 0; v <= top; ++v) {
        h0[v] += h1[v] + h2[v] + h3[v];
        h1[v] = h2[v] = h3[v] = 0;
    }
}

}  // namespace

bool calcUseCountPath(CountPath path) {
    if (path == CountPath::Widest) path = WidestCountPath();
    const CountPath widest = WidestCountPath();
    if (int(path) > int(widest)) return false;
    gCountPath = path;
    return true;
}

uint32_t* ImageHistogram() { return gHistograms[0]; }
uint64_t calcStatisticsPasses() { return gStatisticsPasses; }

// ---------------------------------------------------------------------------
// Image statistics: histogram, row and column sums, first-moment centroid
// and the brightest pixel of the region, in one pass.

int calcImageStatistics(ImageRecord& image, WorkBuffers& work) {
    const int x0 = image.InclusionX0, y0 = image.InclusionY0, x1 = image.InclusionX1, y1 = image.InclusionY1;
    const int w = int16_t(x1 - x0 + 1), h = int16_t(y1 - y0 + 1);
    if (w < 1 || h < 1) return 0;
    // The region must lie in the image and in the sums the frame limits sized.
    if (!image.Pixels || x0 < 0 || y0 < 0 || x1 >= image.Width || y1 >= image.Height || x1 >= image.Stride ||
        size_t(x1) >= work.ColumnSumCount || size_t(y1) >= work.RowSumCount)
        return 0;

    uint32_t* colSums = work.ColumnSums;
    uint32_t* rowSums = work.RowSums;
    uint64_t* rowMoments = work.RowMoments;
    // Every sum is zero afterwards; entries never written are zero already.
    std::memset(colSums, 0, work.ColumnSumsUsed * sizeof(uint32_t));
    std::memset(rowSums, 0, work.RowSumsUsed * sizeof(uint32_t));
    std::memset(rowMoments, 0, work.RowSumsUsed * sizeof(uint64_t));
    work.ColumnSumsUsed = size_t(x1) + 1;
    work.RowSumsUsed = size_t(y1) + 1;

    uint32_t* h0 = gHistograms[0];
    std::memset(h0, 0, sizeof gHistograms[0]);
    uint16_t peak = 0;
    int peakX = 0, peakY = 0;
    uint32_t zeros = 0;
    bool pairsUsed = false;
    const size_t stride = size_t(image.Stride);
    for (int y = y0; y <= y1; ++y) {
        const uint16_t* row = image.Pixels + size_t(y) * stride + x0;
        RowFigures r;
        zeros += StatsRow(row, w, colSums + x0, gHistograms, pairsUsed, r);
        rowSums[y] = r.Sum;
        rowMoments[y] = r.Moment;
        // The first row of the brightest value; its column once the pass is done.
        if (r.Max > peak) {
            peak = r.Max;
            peakY = y;
        }
    }
    if (peak > 0) {
        const uint16_t* row = image.Pixels + size_t(peakY) * stride + x0;
        int i = 0;
        while (row[i] != peak) ++i;
        peakX = x0 + i;
    }
    FinishCounting(h0, peak, colSums + x0, w);
    ++gStatisticsPasses;
    h0[0] += zeros;
    if (pairsUsed) FoldPairs(h0);
    // No level above the peak was counted.
    gHistogramTop = peak;
    MergeHistograms(peak);

    float total = 0, mx = 0, my = 0;
    for (int x = x0; x <= x1; ++x) {
        total += float(colSums[x]);
        mx += float(x) * float(colSums[x]);
    }
    for (int y = y0; y <= y1; ++y) my += float(y) * float(rowSums[y]);

    if (total == 0) {
        image.CentroidX = image.CentroidY = 0;
        image.PeakX = image.PeakY = 0;
        image.PeakValue = 0;
    } else {
        image.CentroidX = mx / total * image.PixelWidth;
        image.CentroidY = my / total * image.PixelHeight;
        image.PeakX = float(peakX) * image.PixelWidth;
        image.PeakY = float(peakY) * image.PixelHeight;
        image.PeakValue = peak;
    }
    image.RoiPixelCount = int32_t(w) * int32_t(h);
    image.TotalCounts = total;
    image.Histogram = h0;
    image.ColumnSums = colSums;
    image.RowSums = rowSums;
    return 1;
}

void calcImageLevels(ImageRecord& image) {
    const uint32_t* hist = gHistograms[0];
    int lo = 0, hi = 0;
    for (int v = 0; v < kHistogramLevels; ++v)
        if (hist[v]) {
            lo = v;
            break;
        }
    for (int v = gHistogramTop; v >= 0; --v)
        if (hist[v]) {
            hi = v;
            break;
        }
    uint16_t mean = 0;
    if (image.RoiPixelCount > 0) mean = uint16_t(TruncToInt32(image.TotalCounts / float(image.RoiPixelCount) + 0.5f));
    image.MinLevel = lo;
    image.MaxLevel = hi;
    image.MeanLevel = mean;
}

}  // namespace kscalc
