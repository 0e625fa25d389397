// The correction words made from the analyses' results: gains and offsets
// in both codings, the neighbour substitution of bad pixels, the ranges,
// the normalisation and its messages, the window written to the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zcamera/ZPrompt.h"
#include "zcamera/filters/ZGenerateFPGA.h"

namespace {

using zcam::kMapRed;
using zcam::kMapWhite;
using zcam::ZFpgaCamera;
using zcam::ZGenerateFPGA;
using zcam::ZRgbMap;

// Feeds hand-made camera descriptions, rejection maps, dark levels and responses to ZGenerateFPGA
// and checks the 32-bit correction words it makes, one per pixel. Inputs starts from uniform
// values, so a test alters just the pixels it cares about, and SetInputs and Convert must run in
// that order before any result is read. Messages raised on the way are caught by a global handler
// that records them as "caption|text" and answers OK. It is installed for the lifetime of a
// Prompts object, which therefore has to exist before the conversion it watches.
struct Prompts {
    Prompts() {
        // The handler captures this, so the object must stay where it was constructed until its
        // destructor has taken the handler out again.
        zcam::SetPromptHandler([this](const std::string& text, const std::string& caption) {
            Seen.push_back(caption + "|" + text);
            return int(zcam::ZAnswerOk);
        });
    }
    ~Prompts() { zcam::SetPromptHandler(nullptr); }
    std::vector<std::string> Seen;
};

// Frame and sensor get the same size, and the window and inversion fields keep their defaults;
// tests of the window fill those in themselves.
ZFpgaCamera Sensor(uint32_t w, uint32_t h, uint32_t product) {
    ZFpgaCamera c;
    c.Present = true;
    c.Width = c.FrameWidth = w;
    c.Height = c.FrameHeight = h;
    c.Product = product;
    return c;
}

// Inputs of one value each, the maps white.
struct Inputs {
    Inputs(uint32_t w, uint32_t h, double response, double dark)
        : W(w), White(w, h, kMapWhite), Dark(w, h, kMapWhite), Mean(size_t(w) * h, dark), Response(size_t(w) * h, response) {}
    // Row-major index shared by maps, vectors and codes; y is widened first so that the product is
    // computed in size_t.
    size_t At(uint32_t x, uint32_t y) const { return size_t(y) * W + x; }
    // Hands over the values as they stand now, so single pixels have to be changed before this
    // call.
    bool Give(ZGenerateFPGA& g, int32_t target) { return g.SetInputs(White, Dark, Mean, Response, target); }
    uint32_t W;
    ZRgbMap White, Dark;
    std::vector<double> Mean, Response;
};

// The gain sits in bits 10 to 20 and the offset in bits 0 to 9. The flags are the top byte, where
// a substituted pixel names the neighbour its values came from.
uint32_t Gain(uint32_t word) { return (word >> 10) & 0x7FF; }
uint32_t Offset(uint32_t word) { return word & 0x3FF; }
uint32_t Flags(uint32_t word) { return word & 0xFF000000u; }

TEST(CorrectionData, GainAndOffsetInBothCodings) {
    Prompts prompts;
    // With target and response both 1000 the ratio is 1, so the gain word is the coding's unit:
    // 512 or 1024. The dark level 80.2 is rounded up to 81; the 512 coding stores it in steps of
    // 8, 81 / 8 = 10, the other one as it is.
    struct Case {
        uint32_t Product;
        uint32_t Gain, Offset;
        bool BorderZero;
    } cases[] = {{0x8640, 512, 10, true}, {0x080C, 512, 10, true}, {0x8600, 1024, 81, false}, {0x8108, 1024, 81, false}};
    for (const auto& c : cases) {
        ZGenerateFPGA g(Sensor(8, 6, c.Product));
        Inputs in(8, 6, 1000.0, 80.2);
        ASSERT_TRUE(in.Give(g, 1000));
        g.Convert();
        EXPECT_EQ(g.NormalisationFactor(), 1.0);
        const uint32_t inner = g.Codes()[in.At(3, 2)];
        EXPECT_EQ(Gain(inner), c.Gain) << std::hex << c.Product;
        EXPECT_EQ(Offset(inner), c.Offset) << std::hex << c.Product;
        EXPECT_EQ(Flags(inner), 0u);
        // A corner, the right edge and the bottom row: the 512 coding zeroes the border words, the
        // 1024 coding computes them like inner ones.
        for (auto [x, y] : {std::pair{0u, 0u}, std::pair{7u, 3u}, std::pair{4u, 5u}})
            EXPECT_EQ(g.Codes()[in.At(x, y)], c.BorderZero ? 0u : (c.Gain << 10 | c.Offset)) << x << "," << y;
    }
    EXPECT_TRUE(prompts.Seen.empty());
    // Without a camera: the ordinary coding.
    ZGenerateFPGA g{ZFpgaCamera{}};
    // 320 x 256 is the frame size a default ZFpgaCamera stands for, so the inputs have to match
    // it.
    Inputs in(320, 256, 1000.0, 80.2);
    ASSERT_TRUE(in.Give(g, 1000));
    g.Convert();
    EXPECT_EQ(g.Codes()[in.At(100, 100)], 1024u << 10 | 81u);
}

TEST(CorrectionData, BadPixelsTakeTheNeighbourBeforeThem) {
    Prompts prompts;
    ZGenerateFPGA g(Sensor(8, 6, 0x8600));
    Inputs in(8, 6, 1000.0, 40.0);
    // Distinct neighbours, so that the words show whose values were taken.
    in.Response[in.At(1, 2)] = 2000, in.Mean[in.At(1, 2)] = 12;  // above (1, 3)
    // Response 500 gives 1000 / 500 * 1024 = 2048, one more than 11 bits hold, hence the 2047
    // expected in the word of (3, 1).
    in.Response[in.At(2, 1)] = 500, in.Mean[in.At(2, 1)] = 13;   // left of (3, 1)
    in.Mean[in.At(0, 0)] = 14;                                    // above left of (1, 1)
    in.Mean[in.At(4, 3)] = 15, in.Response[in.At(4, 3)] = 990;   // candidates of (5, 4)
    in.Mean[in.At(5, 3)] = 16, in.Response[in.At(5, 3)] = 1010;
    // The marks are split between the two maps and use three colours, since a pixel that is not
    // white in either map is bad.
    in.White.Set(in.At(1, 3), kMapRed);
    in.Dark.Set(in.At(3, 1), zcam::kMapYellow);
    in.White.Set(in.At(1, 1), zcam::kMapMagenta);
    in.Dark.Set(in.At(5, 4), kMapRed);
    ASSERT_TRUE(in.Give(g, 1000));
    g.Convert();
    const auto& c = g.Codes();
    EXPECT_EQ(c[in.At(1, 3)], 0x80000000u | 512u << 10 | 12u) << "column 1: the pixel above";
    EXPECT_EQ(c[in.At(3, 1)], 0x10000000u | 2047u << 10 | 13u) << "row 1: the pixel to the left, gain clamped";
    EXPECT_EQ(c[in.At(1, 1)], 0x01000000u | 1024u << 10 | 14u) << "(1, 1): above left by the fallback";
    // (5, 4): the three candidates all count; the reference is the mean of
    // the good pixels around it and the nearest response wins.
    EXPECT_TRUE(g.IsBad(5, 4));
    // Just the presence of a direction flag is asked for here; which candidate wins is pinned down
    // by the next test.
    EXPECT_NE(Flags(c[in.At(5, 4)]), 0u);
    EXPECT_FALSE(g.IsBad(0, 3)) << "the border is never bad";
}

TEST(CorrectionData, ChoiceAmongCandidatesByTheNearestResponse) {
    Prompts prompts;
    ZGenerateFPGA g(Sensor(8, 8, 0x8600));
    Inputs in(8, 8, 1000.0, 40.0);
    // Around (4, 4) the good pixels average 1000; above left is 700, above
    // 1300 and left 1002: the left one is nearest.
    in.Response[in.At(3, 3)] = 700, in.Response[in.At(4, 3)] = 1300, in.Response[in.At(3, 4)] = 1002;
    // 998 balances the 1002 on the left: (700 + 1300 + 1002 + 998 + 4 * 1000) / 8 = 1000. The
    // distances are then 300 for above left, 300 for above and 2 for left.
    in.Response[in.At(5, 5)] = 998;
    in.White.Set(in.At(4, 4), kMapRed);
    ASSERT_TRUE(in.Give(g, 1000));
    g.Convert();
    // 0x10000000 is the flag for the pixel to the left.
    EXPECT_EQ(Flags(g.Codes()[in.At(4, 4)]), 0x10000000u);
}

TEST(CorrectionData, RangesAreClamped) {
    Prompts prompts;
    ZGenerateFPGA g(Sensor(6, 6, 0x8600));
    Inputs in(6, 6, 250.0, 2000.0);  // gain 4096, offset 2000
    ASSERT_TRUE(in.Give(g, 1000));
    g.Convert();
    // Both fields saturate separately: 4096 becomes 2047 and 2000 becomes 1023, with no carry from
    // one into the other.
    EXPECT_EQ(g.Codes()[in.At(2, 2)], 2047u << 10 | 1023u);
    // Negative dark levels do not reach the gain's bits.
    Inputs low(6, 6, 1000.0, -5.0);
    ZGenerateFPGA h(Sensor(6, 6, 0x8600));
    ASSERT_TRUE(low.Give(h, 1000));
    h.Convert();
    // The offset field is 0 and the gain is intact. A negative integer merged in unclamped would
    // set the high bits of the word by sign extension.
    EXPECT_EQ(h.Codes()[low.At(2, 2)], 1024u << 10);
}

TEST(CorrectionData, AResponseOfZeroIsABadPixel) {
    Prompts prompts;
    ZGenerateFPGA g(Sensor(8, 6, 0x8600));
    Inputs in(8, 6, 1000.0, 30.0);
    // Both maps stay white, so zero and negative responses alone make these two pixels bad;
    // neither could give a meaningful gain.
    in.Response[in.At(4, 3)] = 0;
    in.Response[in.At(2, 2)] = -7;
    ASSERT_TRUE(in.Give(g, 1000));
    g.Convert();
    EXPECT_TRUE(g.IsBad(4, 3));
    // The three candidates of (4, 3) all have response 1000, so there is a tie. It goes to above
    // left, flag 0x01000000, which is therefore the first one tried.
    EXPECT_TRUE(g.IsBad(2, 2));
    // every candidate is as near as the others: the first one stays
    EXPECT_EQ(g.Codes()[in.At(4, 3)], 0x01000000u | 1024u << 10 | 30u);
    // The two unusable responses do not disturb the factor.
    EXPECT_EQ(g.NormalisationFactor(), 1.0);
}

TEST(CorrectionData, NormalisationWithoutAUsableGainStaysOne) {
    Prompts prompts;
    // Every response zero: no gain at all; every gain past 0x3FFF: no largest one.
    for (double response : {0.0, 0.01}) {
        ZGenerateFPGA g(Sensor(6, 6, 0x8600));
        Inputs in(6, 6, response, 30.0);
        ASSERT_TRUE(in.Give(g, 1000));
        g.Convert();
        EXPECT_EQ(g.NormalisationFactor(), 1.0) << response;
        // The offset does not depend on the gain, so the dark level of 30 arrives unchanged.
        EXPECT_EQ(Offset(g.Codes()[in.At(0, 0)]), 30u);
        EXPECT_LE(Gain(g.Codes()[in.At(0, 0)]), 2047u);
    }
    EXPECT_TRUE(prompts.Seen.empty());
}

TEST(CorrectionData, MultipliersOutOfRangeAreNormalisedWithAMessage) {
    Prompts prompts;
    ZGenerateFPGA g(Sensor(6, 6, 0x8600));
    Inputs in(6, 6, 50.0, 30.0);  // gain 20480 almost everywhere, past 0x3FFF
    in.Response[in.At(2, 2)] = 1000;  // the one gain below it: 1024
    ASSERT_TRUE(in.Give(g, 1000));
    g.Convert();
    // The average takes in all 36 gains, the oversized ones too, and is divided by the largest
    // gain within 0x3FFF, here 1024: 19939.56 / 1024 = 19.47.
    const double ratio = (35 * 20480.0 + 1024) / 36 / 1024;
    EXPECT_NEAR(g.NormalisationFactor(), ratio, 1e-9);
    ASSERT_EQ(prompts.Seen.size(), 1u);
    char text[128];
    std::snprintf(text, sizeof text, "Message|Multipliers out of range average multiplier %f > 2", ratio);
    EXPECT_EQ(prompts.Seen[0], text);
    // Gains are divided by the factor and truncated: 1024 / 19.47 gives 52 and 20480 / 19.47 gives
    // 1051, both within 11 bits again.
    EXPECT_EQ(Gain(g.Codes()[in.At(2, 2)]), uint32_t(1024 / ratio));
    EXPECT_EQ(Gain(g.Codes()[in.At(3, 3)]), uint32_t(20480 / ratio));
}

TEST(CorrectionData, OffsetsOutOfRangeWarnAndGoOn) {
    for (uint32_t product : {0x8640u, 0x8600u}) {
        // Constructed inside the loop so that each product starts with an empty list and exactly
        // one message can be expected.
        Prompts prompts;
        ZFpgaCamera cam = Sensor(64, 64, product);
        ZGenerateFPGA g(cam);
        Inputs in(64, 64, 1000.0, 0);
        // An even ramp from 0 to just under 16000 over 4096 pixels, about 3.9 per pixel, so the
        // spread is wide even if a few extremes were left out.
        for (size_t i = 0; i < in.Mean.size(); ++i) in.Mean[i] = double(i) * 16000.0 / in.Mean.size();
        ASSERT_TRUE(in.Give(g, 1000));
        g.Convert();
        ASSERT_EQ(prompts.Seen.size(), 1u) << std::hex << product;
        char text[200];
        std::snprintf(text, sizeof text,
                      "Z-Camera API|Warning: offset out of range while converting correction data\r\n(%d-%d = %d -> larger than 10 bit)",
                      g.DarkUpper(), g.DarkLower(), g.DarkUpper() - g.DarkLower());
        EXPECT_EQ(prompts.Seen[0], text);
        // The message is built from the object's own bounds, so this checks the bounds themselves:
        // 8 * 1023 = 8184 is the widest spread that 10 bits in steps of 8 can express.
        EXPECT_GT(g.DarkUpper() - g.DarkLower(), 8 * 1023);
        EXPECT_EQ(g.Codes().size(), 64u * 64u) << "the conversion goes on";
    }
    // A narrow spread, and no camera at all: no message.
    for (bool camera : {true, false}) {
        Prompts prompts;
        ZFpgaCamera cam = camera ? Sensor(320, 256, 0x8640) : ZFpgaCamera{};
        ZGenerateFPGA g(cam);
        Inputs in(320, 256, 1000.0, 0);
        // Levels run from 400 to 496, a spread of at most 96.
        for (size_t i = 0; i < in.Mean.size(); ++i) in.Mean[i] = 400 + double(i % 97);
        ASSERT_TRUE(in.Give(g, 1000));
        g.Convert();
        EXPECT_TRUE(prompts.Seen.empty());
    }
}

TEST(CorrectionData, TheWindowIsCopiedAndMirrored) {
    Prompts prompts;
    ZFpgaCamera cam = Sensor(320, 256, 0x8600);
    cam.WindowRead = true;
    cam.WindowX = 10, cam.WindowY = 20, cam.WindowWidth = 100, cam.WindowHeight = 50;
    Inputs in(320, 256, 1000.0, 0);
    // The largest value is 319 + 2 * 320 = 959, below the 1023 limit, so no offset is clamped and
    // a word taken from a wrong column or a neighbouring row shows up.
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 320; ++x) in.Mean[in.At(x, y)] = x + (y % 3) * 320;  // a distinct offset per pixel of a window row
    for (bool xi : {false, true})
        for (bool yi : {false, true}) {
            cam.XInvert = xi, cam.YInvert = yi;
            ZGenerateFPGA g(cam);
            ASSERT_TRUE(in.Give(g, 1000));
            g.Convert();
            const auto words = g.FileWords();
            // 100 x 50 pixels of 4 bytes each.
            ASSERT_EQ(words.size() * 4, 20000u);
            for (auto [c, r] : {std::pair{0u, 0u}, std::pair{99u, 0u}, std::pair{5u, 49u}, std::pair{42u, 17u}}) {
                // Codes stay in sensor coordinates; mirroring happens when the window is copied
                // out, and within the window. With both inversions, window pixel (42, 17) lands at
                // column 57, row 32.
                const uint32_t oc = xi ? 99 - c : c, orow = yi ? 49 - r : r;
                EXPECT_EQ(words[size_t(orow) * 100 + oc], g.Codes()[in.At(10 + c, 20 + r)]) << xi << yi << " " << c << "," << r;
            }
        }
    // A window reaching past the frame is not copied: the whole frame goes out.
    cam.WindowX = 300;
    // Column 300 plus a width of 100 ends at 400, past the 320 columns of the frame.
    ZGenerateFPGA g(cam);
    ASSERT_TRUE(in.Give(g, 1000));
    g.Convert();
    EXPECT_EQ(g.FileWords().size(), 320u * 256u);
}

TEST(CorrectionData, MapsSmallerThanTheFrameAreRefused) {
    ZGenerateFPGA g(Sensor(320, 256, 0x8640));
    Inputs in(320, 256, 1000.0, 10);
    // One missing row is enough. The cases below use a map that is too narrow and a response
    // vector that is too short, each with fresh inputs so that just one thing is wrong at a time.
    in.Dark.Create(320, 255, kMapWhite);
    EXPECT_FALSE(in.Give(g, 1000));
    Inputs in2(320, 256, 1000.0, 10);
    in2.White.Create(100, 256, kMapWhite);
    EXPECT_FALSE(in2.Give(g, 1000));
    Inputs in3(320, 256, 1000.0, 10);
    in3.Response.resize(100);
    EXPECT_FALSE(in3.Give(g, 1000));
}

}  // namespace
