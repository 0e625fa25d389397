// The fast roads of the view's drawing against their plain definitions:
// the intensity ramp's vector kernels against its scalar entry, lines and
// path steps against the line rule, and the colour conversion of a paste
// against the colour table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "ksview32/LevelRamp.h"
#include "ksview32/RasterKit.h"
#include "ksview32/View2D.h"

namespace {

using ksview::LevelConverter;
using ksview::LevelRamp;
using ksview::RampKernel;

constexpr RampKernel kKernels[] = {RampKernel::Scalar, RampKernel::Vector};

const char* Name(RampKernel k) { return k == RampKernel::Vector ? "vector" : "scalar"; }

struct RampCase {
    int offset, high, mode;
    bool invert;
    int colors;
};

// Every mode, both directions, peaks from nothing to the top, palettes of
// one colour to the full 220, the 3D view's offset, and ramps with no exact
// vector form (falling: fewer colours than the offset).
const RampCase kRamps[] = {
    {0, 65535, 0, false, 220}, {0, 65535, 0, true, 220},  {0, 50100, 1, false, 220}, {0, 50100, 1, true, 220},
    {0, 1000, 1, false, 220},  {0, 1, 1, false, 220},     {0, 0, 1, false, 220},     {0, 0, 1, true, 220},
    {0, 65535, 1, true, 17},   {0, 777, 2, false, 220},   {0, 777, 3, true, 220},    {0, 12345, 1, false, 1},
    {0, 0, 1, false, 1},       {0, 40000, 1, false, 2},   {16, 30000, 1, false, 220}, {16, 30000, 1, true, 220},
    {16, 0, 0, false, 220},    {16, 3000, 1, false, 10},  {0, 65534, 1, false, 220}, {0, 3, 1, true, 220},
};

std::vector<uint16_t> AllLevels() {
    std::vector<uint16_t> levels(65536);
    for (int v = 0; v < 65536; ++v) levels[size_t(v)] = uint16_t(v);
    return levels;
}

TEST(LevelRamp, EveryKernelGivesTheScalarEntryOfEveryLevel) {
    const std::vector<uint16_t> levels = AllLevels();
    for (const RampCase& c : kRamps) {
        const LevelRamp ramp = ksview::MakeLevelRamp(c.offset, c.high, c.mode, c.invert, c.colors);
        std::vector<uint16_t> expected(65536);
        for (int v = 0; v < 65536; ++v) expected[size_t(v)] = ksview::RampIndex(ramp, v);
        for (RampKernel k : kKernels) {
            if (!ksview::RampKernelAvailable(k)) continue;
            SCOPED_TRACE(::testing::Message() << Name(k) << " offset " << c.offset << " high " << c.high << " mode "
                                              << c.mode << " invert " << c.invert << " colours " << c.colors);
            const LevelConverter convert(ramp, k);
            std::vector<uint16_t> table(65536, 0xABCD);
            convert.Table(table.data());
            int wrong = 0;
            for (int v = 0; v < 65536; ++v) wrong += table[size_t(v)] != expected[size_t(v)];
            EXPECT_EQ(wrong, 0);
            // Rows of every length up to 200 from every start, and all levels at once.
            std::vector<uint8_t> out(65536 + 1, 0x5A);
            convert.Row(levels.data(), out.data(), 65536);
            wrong = 0;
            for (int v = 0; v < 65536; ++v) wrong += out[size_t(v)] != uint8_t(expected[size_t(v)]);
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(out[65536], 0x5A) << "written past the row";
            for (int count = 0; count <= 200; count += 7) {
                std::fill(out.begin(), out.end(), 0x5A);
                const int from = 65536 - 3 * count - 1;
                convert.Row(levels.data() + from, out.data(), count);
                for (int j = 0; j < count; ++j) ASSERT_EQ(out[size_t(j)], uint8_t(expected[size_t(from + j)])) << j;
                ASSERT_EQ(out[size_t(count)], 0x5A) << "written past the row";
            }
        }
    }
}

// A row of pixels read through column tables: one to one, halving, the
// zooms' repeats, steps too wide to pick from one block, and tables that
// end on the row's last column, where a block load is cut short.
TEST(LevelRamp, ColumnTablesPickTheSameLevelsInEveryKernel) {
    constexpr int kWidth = 1280;
    std::mt19937 random(7);
    std::vector<uint16_t> row(kWidth);
    for (uint16_t& v : row) v = uint16_t(random());
    std::vector<std::vector<int16_t>> tables;
    for (double step : {1.0, 1280.0 / 644.0, 0.125, 0.5, 1.5, 2.0, 3.97, 4.5, 7.3}) {
        for (int first : {0, 5, 600}) {
            std::vector<int16_t> cols;
            for (int d = 0; first + int(step * d) < kWidth && d < 1600; ++d) cols.push_back(int16_t(first + int(step * d)));
            tables.push_back(cols);
        }
    }
    // The last columns of the row, each view column repeated.
    std::vector<int16_t> end;
    for (int c = kWidth - 40; c < kWidth; ++c) end.insert(end.end(), 3, int16_t(c));
    tables.push_back(end);
    for (const RampCase& c : kRamps) {
        const LevelRamp ramp = ksview::MakeLevelRamp(c.offset, c.high, c.mode, c.invert, c.colors);
        for (RampKernel k : kKernels) {
            if (!ksview::RampKernelAvailable(k)) continue;
            const LevelConverter convert(ramp, k);
            for (const auto& cols : tables) {
                const int n = int(cols.size());
                std::vector<uint8_t> out(size_t(n) + 1, 0x5A);
                convert.Columns(row.data(), kWidth, cols.data(), out.data(), n);
                int wrong = 0;
                for (int j = 0; j < n; ++j) wrong += out[size_t(j)] != uint8_t(ksview::RampIndex(ramp, row[size_t(cols[size_t(j)])]));
                EXPECT_EQ(wrong, 0) << Name(k) << " table of " << n << " from " << cols[0] << ", high " << c.high;
                EXPECT_EQ(out[size_t(n)], 0x5A) << "written past the row";
            }
        }
    }
}

// The table as it was first defined: the ramp over 0..high, the levels
// above at the last colour, and for inversion the ramp reversed end for end
// with the first colour above.
std::vector<uint16_t> TableByReversal(int offset, int high, int mode, bool invert, int colors) {
    std::vector<uint16_t> t(65536);
    const int hi = mode == 1 ? std::clamp(high, 0, 65535) : 65535;
    const float step = hi == 0 ? 0.0f : float(colors - offset - 1) / float(hi);
    for (int v = 0; v <= hi; ++v) t[size_t(v)] = uint16_t(int(double(float(v) * step) + 0.5) + 10 + offset);
    for (int v = hi + 1; v <= 65535; ++v) t[size_t(v)] = uint16_t(colors + 9);
    if (invert) {
        std::reverse(t.begin(), t.begin() + hi + 1);
        for (int v = hi + 1; v <= 65535; ++v) t[size_t(v)] = uint16_t(10 + offset);
    }
    return t;
}

TEST(LevelRamp, TablesAreTheReversedRampsOfBefore) {
    for (const RampCase& c : kRamps) {
        if (c.colors < c.offset + 1) continue;  // a falling ramp rounds differently below zero
        ksview::Lut table{};
        ksview::viewBuildLut(table, c.offset, c.high, c.mode, c.invert, c.colors);
        const std::vector<uint16_t> want = TableByReversal(c.offset, c.high, c.mode, c.invert, c.colors);
        int wrong = 0;
        for (int v = 0; v < 65536; ++v) wrong += table[size_t(v)] != want[size_t(v)];
        EXPECT_EQ(wrong, 0) << "offset " << c.offset << " high " << c.high << " mode " << c.mode << " invert "
                            << c.invert << " colours " << c.colors;
    }
}

TEST(LevelRamp, TheFullRangeEndsOnTheLastColour) {
    const LevelRamp ramp = ksview::MakeLevelRamp(0, 0, 0, false, 220);
    EXPECT_EQ(ksview::RampIndex(ramp, 0), 10);
    EXPECT_EQ(ksview::RampIndex(ramp, 65535), 229);
    const LevelRamp scaled = ksview::MakeLevelRamp(0, 1000, 1, false, 220);
    EXPECT_EQ(ksview::RampIndex(scaled, 400), 10 + 88);  // rnd(400 x 0.219)
    EXPECT_EQ(ksview::RampIndex(scaled, 1001), 229);
    const LevelRamp inverted = ksview::MakeLevelRamp(0, 1000, 1, true, 220);
    EXPECT_EQ(ksview::RampIndex(inverted, 0), 229);
    EXPECT_EQ(ksview::RampIndex(inverted, 1000), 10);
    EXPECT_EQ(ksview::RampIndex(inverted, 1001), 10);
}

// The line rule: pixel i of n = max(|dx|, |dy|) steps lies at
// major a0 + sa i, minor b0 + sb floor((2 i |db| + n) / 2n), drawn where
// bit (phase + i) mod 16 of the pattern, counted from the top, is set and
// the pixel lies inside the clip.
struct Reference {
    int width, height, cx0, cy0, cx1, cy1;
    std::vector<uint8_t> bits;
    int64_t phase = 0;
    int penX = 0, penY = 0;

    Reference(int w, int h, int x0, int y0, int x1, int y1)
        : width(w), height(h), cx0(x0), cy0(y0), cx1(x1), cy1(y1), bits(size_t(w) * h, 0) {}
    void MoveTo(int x, int y) {
        penX = x;
        penY = y;
        phase = 0;
    }
    void LineTo(int x1, int y1, uint16_t pattern, uint8_t color) {
        const int64_t dx = x1 - penX, dy = y1 - penY;
        const bool xMajor = std::llabs(dx) >= std::llabs(dy);
        const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
        for (int64_t i = 0; i <= n; ++i) {
            const int64_t a = (xMajor ? penX : penY) + (((xMajor ? dx : dy) < 0) ? -i : i);
            const int64_t q = n == 0 ? 0 : (2 * i * std::llabs(xMajor ? dy : dx) + n) / (2 * n);
            const int64_t b = (xMajor ? penY : penX) + (((xMajor ? dy : dx) < 0) ? -q : q);
            const int64_t x = xMajor ? a : b, y = xMajor ? b : a;
            if (!(pattern & (0x8000u >> ((phase + i) & 15)))) continue;
            if (x < cx0 || x > cx1 || y < cy0 || y > cy1) continue;
            bits[size_t(y) * width + size_t(x)] = color;
        }
        phase += n;
        penX = x1;
        penY = y1;
    }
};

std::vector<uint8_t> Bits(const ksview::Surface& s) { return {s.Bits.get(), s.Bits.get() + size_t(s.Width) * s.Height}; }

ksview::Surface MakeSurface(int w, int h) {
    ksview::Surface s;
    s.Width = w;
    s.Height = h;
    s.Bits = std::make_unique<uint8_t[]>(size_t(w) * h);
    return s;
}

TEST(PainterLines, LinesInsideAndAcrossTheClipFollowTheLineRule) {
    std::mt19937 random(11);
    for (uint16_t pattern : {uint16_t(0xFFFF), uint16_t(0x3333), uint16_t(0x5555), uint16_t(0xF0C1)}) {
        ksview::Surface surface = MakeSurface(120, 90);
        ksview::Painter p(surface);
        p.SetClip(10, 5, 109, 79);
        Reference ref(120, 90, 10, 5, 109, 79);
        for (int k = 0; k < 3000; ++k) {
            // Mostly inside the clip, some ends outside it or off the surface.
            const int span = k % 5 == 0 ? 200 : 100;
            const int x0 = int(random() % span) - (span - 100) / 2 + 10, y0 = int(random() % span) - (span - 100) / 2;
            const int x1 = int(random() % span) - (span - 100) / 2 + 10, y1 = int(random() % span) - (span - 100) / 2;
            const uint8_t color = uint8_t(1 + k % 250);
            p.SetColor(color);
            if (k % 3 == 0) {
                p.MoveTo(x0, y0);
                ref.MoveTo(x0, y0);
            }
            p.LineTo(x1, y1, pattern);
            ref.LineTo(x1, y1, pattern, color);
        }
        EXPECT_EQ(Bits(surface), ref.bits) << std::hex << pattern;
    }
}

// A noisy profile as a path: steps of one pixel or none, with jumps, part
// of it outside the clip; StepTo draws what LineTo alone draws.
TEST(PainterLines, PathStepsDrawWhatLinesDraw) {
    std::mt19937 random(5);
    for (uint16_t pattern : {uint16_t(0xFFFF), uint16_t(0x3333), uint16_t(0x5555)}) {
        ksview::Surface stepped = MakeSurface(200, 150), lined = MakeSurface(200, 150);
        ksview::Painter a(stepped), b(lined);
        a.SetClip(0, 0, 179, 139);
        b.SetClip(0, 0, 179, 139);
        a.SetColor(250);
        b.SetColor(250);
        int x = 5, y = 70;
        a.MoveTo(x, y);
        b.MoveTo(x, y);
        a.LineTo(x, y, pattern);
        b.LineTo(x, y, pattern);
        for (int k = 0; k < 5000; ++k) {
            const int r = int(random() % 100);
            if (r < 3) y += int(random() % 41) - 20;  // a jump
            else y += r % 3 - 1;
            x += int(random() % 2);
            if (x > 195) x = 2;
            y = std::clamp(y, -10, 160);
            a.StepTo(x, y, pattern);
            b.LineTo(x, y, pattern);
        }
        EXPECT_EQ(Bits(stepped), Bits(lined)) << std::hex << pattern;
    }
}

// Every index through a colour table whose entries use all four bytes, and
// one whose top bytes are clear, for rows of every width up to 200.
TEST(WindowPictureTest, PasteConvertsEveryIndexThroughTheTable) {
    for (bool topBytes : {false, true}) {
        uint32_t rgb[256];
        for (int i = 0; i < 256; ++i)
            rgb[i] = uint32_t(i * 0x010305u + (topBytes ? uint32_t(i ^ 0x5A) << 24 : 0u)) ^ uint32_t(i << 9);
        for (int w = 1; w <= 200; w += 13) {
            ksview::Surface s = MakeSurface(w + 3, 5);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < w + 3; ++x) s.Row(y)[x] = uint8_t(x * 7 + y * 31);
            ksview::WindowPicture picture;
            ASSERT_TRUE(picture.Resize(w + 20, 9));
            picture.Paste(s, 2, 1, w, 4, 16, 3, rgb);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < w + 20; ++x) {
                    const bool pasted = x >= 16 && x < 16 + w && y >= 3 && y < 7;
                    const uint32_t want = pasted ? rgb[s.Row(y - 3 + 1)[x - 16 + 2]] : 0u;
                    ASSERT_EQ(picture.Pixels()[size_t(y) * (w + 20) + x], want) << "width " << w << " at " << x << ", " << y;
                }
        }
    }
}

}  // namespace
