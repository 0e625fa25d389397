// What the calibration would do, shown before anything reaches the camera:
// the bad-pixel overlay and the simulated hardware correction; and the
// correction words made on a camera, against a fixture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CalibRig.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera/filters/ZGenerateFPGA.h"
#include "zcamera/filters/ZRgbMap.h"

namespace {

using ctest::CalibCamera;
using zcam::ZHardwareSimCorrection;
using zcam::ZRgbMap;
using zcam::ZShowBadPixels;

// Checks the bad-pixel overlay and the simulated hardware correction on frames of known values,
// then the file of correction words made through the camera API. Maps, Codes and FixtureInputs
// write the input files, which must exist before the filter is made or the conversion is called.
// After that a frame is filled, processed in place and read back. A change of inversion reaches an
// existing overlay through FltGeometryChanged. The overlay marks with this value, one above the
// 14-bit maximum of 16383, so no 14-bit pixel can be mistaken for a mark.
constexpr uint16_t kMarked = 16384;

// Writes both rejection maps, white except for the listed pixels, whose indices count row by row
// in their own map. A darkW or darkH of 0 takes the white map's size. A failing ASSERT leaves just
// this helper, not the calling test.
void Maps(uint32_t w, uint32_t h, const std::vector<std::pair<uint32_t, zcam::Rgb>>& white,
          const std::vector<std::pair<uint32_t, zcam::Rgb>>& dark, uint32_t darkW = 0, uint32_t darkH = 0) {
    ZRgbMap a(w, h, zcam::kMapWhite), b(darkW ? darkW : w, darkH ? darkH : h, zcam::kMapWhite);
    for (auto [i, c] : white) a.Set(i, c);
    for (auto [i, c] : dark) b.Set(i, c);
    ASSERT_TRUE(a.SavePng(".\\data\\rej1_unsaturated.png"));
    ASSERT_TRUE(b.SavePng(".\\data\\rej2_noisy.png"));
}

// Fills the frame anew on each call, because Process overwrites it with the marks of the previous
// pass.
std::vector<uint16_t> Through(CalibCamera& cam, ctest::Filter& f, uint16_t level = 100) {
    cam.Fill([&](uint32_t, uint32_t) { return level; });
    EXPECT_EQ(f.Process(), 0u);
    return cam.Frame();
}

TEST(BadPixelOverlay, APixelBadInEitherMapIsOverlaid) {
    CalibCamera cam("zcal-overlay");
    // Two pixels in each map and four different colours: what counts is that a pixel is not white,
    // not which colour it has.
    Maps(320, 256, {{10, zcam::kMapRed}, {11, zcam::kMapCyan}}, {{12, zcam::kMapYellow}, {13, zcam::kMapGrey}});
    auto f = cam.Make<ZShowBadPixels>();
    const auto frame = Through(cam, *f);
    for (uint32_t i = 0; i < 81920; ++i) ASSERT_EQ(frame[i], i >= 10 && i <= 13 ? kMarked : 100) << i;
    char name[256] = {};
    f->Send(FltGetName, reinterpret_cast<intptr_t>(name));
    EXPECT_STREQ(name, "Bad pixel overlay");
}

TEST(BadPixelOverlay, WithoutMapsEveryPixelIsBad) {
    CalibCamera cam("zcal-overlay-none");
    auto f = cam.Make<ZShowBadPixels>();
    const auto frame = Through(cam, *f);
    // Missing maps are not treated like unsuitable ones: here the whole frame is marked, while
    // maps of the wrong size leave it untouched.
    for (uint16_t v : frame) ASSERT_EQ(v, kMarked);
}

TEST(BadPixelOverlay, XInvertMovesColumnZeroToTheLastColumn) {
    CalibCamera cam("zcal-overlay-flip");
    Maps(320, 256, {{5 * 320 + 0, zcam::kMapRed}}, {});
    // Set before the filter is made, so the overlay is already built mirrored.
    ASSERT_EQ(ZC_SetXInvert(cam.Cam, 1), 0u);
    auto f = cam.Make<ZShowBadPixels>();
    auto frame = Through(cam, *f);
    EXPECT_EQ(frame[5 * 320 + 319], kMarked);
    EXPECT_EQ(frame[5 * 320 + 0], 100);
    // Back without the flip after a rebuild.
    ASSERT_EQ(ZC_SetXInvert(cam.Cam, 0), 0u);
    // The filter keeps the overlay it has built; this message makes it build a new one from the
    // camera's current inversion.
    f->Send(FltGeometryChanged);
    frame = Through(cam, *f);
    EXPECT_EQ(frame[5 * 320 + 0], kMarked);
    EXPECT_EQ(frame[5 * 320 + 319], 100);
    ASSERT_EQ(ZC_SetYInvert(cam.Cam, 1), 0u);
    f->Send(FltGeometryChanged);
    frame = Through(cam, *f);
    // Row 5 of 256 turns into row 255 - 5 = 250, while the column stays.
    EXPECT_EQ(frame[250 * 320 + 0], kMarked);
}

TEST(BadPixelOverlay, AWindowIsCroppedFromTheMaps) {
    CalibCamera cam("zcal-overlay-window");
    Maps(320, 256, {{size_t(40) * 320 + 80, zcam::kMapRed}}, {});
    ASSERT_EQ(ZC_SetWindowOfInterest(cam.Cam, 64, 32, 128, 64), 0u);
    int32_t x0, y0;
    uint32_t w, h;
    // The window is read back, and the expected position is worked out from what the camera
    // reports. For a window taken over as requested, sensor pixel (80, 40) is (16, 8) in it, index
    // 8 * 128 + 16 = 1040.
    ASSERT_EQ(ZC_GetWindowOfInterest(cam.Cam, &x0, &y0, &w, &h), 0u);
    auto f = cam.Make<ZShowBadPixels>();
    const auto frame = Through(cam, *f);
    ASSERT_EQ(frame.size(), size_t(w) * h);
    for (uint32_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(frame[i], i == (40 - uint32_t(y0)) * w + (80 - uint32_t(x0)) ? kMarked : 100) << i;
}

TEST(BadPixelOverlay, AWindowTheMapsCannotServeLeavesFramesAlone) {
    // In the second case the maps are wider than the window, but 64 + 192 = 256 exceeds their 200
    // columns; size and position both have to fit.
    struct Case {
        const char* Name;
        uint32_t MapW, MapH, DarkW, DarkH;
        int32_t X;
        uint32_t W;
    } cases[] = {
        {"maps smaller than the window", 100, 100, 100, 100, 0, 320},
        {"window reaching past the maps", 200, 256, 200, 256, 64, 192},
        {"maps of different sizes", 320, 256, 320, 128, 0, 320},
    };
    for (const auto& c : cases) {
        CalibCamera cam("zcal-overlay-invalid");
        // Pixel 0 is marked bad, so a filter that used these maps anyway would show it in the
        // frame.
        Maps(c.MapW, c.MapH, {{0, zcam::kMapRed}}, {}, c.DarkW, c.DarkH);
        ASSERT_EQ(ZC_SetWindowOfInterest(cam.Cam, c.X, 0, c.W, 256), 0u);
        auto f = cam.Make<ZShowBadPixels>();
        // The verdict is reached when the filter is made, before any frame arrives.
        EXPECT_TRUE(f->As<ZShowBadPixels>().Invalid()) << c.Name;
        const auto frame = Through(cam, *f);
        for (uint16_t v : frame) ASSERT_EQ(v, 100) << c.Name;
    }
}

// Writes the words low byte first by shifting, so the file is the same whatever the byte order of
// the machine.
void Codes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(words[i] >> (8 * b));
    zcam::WriteRawFile(".\\data\\fpga_cordata.bin", bytes.data(), bytes.size());
}

// Nothing is masked: a gain above 2047 or an offset above 1023 would spill into the neighbouring
// bits.
constexpr uint32_t Word(uint32_t gain, uint32_t offset, uint32_t flags = 0) { return flags | gain << 10 | offset; }

TEST(SimulatedCorrection, GainOffsetAndNeighbours) {
    CalibCamera cam("zcal-simcorr");
    // Gain 1024 with offset 0 is the neutral word, value * 1024 / 1024 - 0, so just the pixels set
    // below should change.
    std::vector<uint32_t> words(81920, Word(1024, 0));
    auto at = [](uint32_t x, uint32_t y) { return size_t(y) * 320 + x; };
    words[at(2, 2)] = Word(2047, 0);
    words[at(3, 2)] = Word(1024, 10);
    words[at(4, 2)] = Word(2047, 0);
    words[at(5, 2)] = Word(1024, 0, 0x10000000);  // left: column 4, already corrected
    words[at(6, 3)] = Word(1024, 0, 0x80000000);  // above
    words[at(7, 3)] = Word(1024, 0, 0x40000000 | 0x20000000);  // right comes first
    // A gain of 0 would turn the pixel black if it were applied, so an unchanged value proves that
    // border words are ignored.
    words[at(0, 0)] = Word(0, 0);
    words[at(319, 100)] = Word(0, 0);
    Codes(words);
    auto f = cam.Make<ZHardwareSimCorrection>();
    char name[256] = {};
    f->Send(FltGetName, reinterpret_cast<intptr_t>(name));
    EXPECT_STREQ(name, "Simulated hardware correction");
    // Outside row 9 the brightest pixel is 1000 + 319 + 3 * 255 = 2084, so the 12-bit clamp comes
    // into play in that row alone.
    cam.Fill([&](uint32_t x, uint32_t y) {
        if (y == 9) return uint16_t(5000);
        return uint16_t(1000 + x + 3 * y);
    });
    // A copy taken before Process, which corrects the frame in place.
    const auto in = cam.Frame();
    EXPECT_EQ(f->Process(), 0u);
    const auto out = cam.Frame();
    EXPECT_EQ(out[at(10, 10)], in[at(10, 10)]) << "gain 1024, offset 0";
    EXPECT_EQ(out[at(10, 9)], 4095) << "clamped at 12 bits";
    // Pixel (2, 2) is 1008, and 2047 * 1008 / 1024 = 2015.02 is truncated to 2015.
    EXPECT_EQ(out[at(2, 2)], uint16_t(2047.0 * in[at(2, 2)] / 1024));
    EXPECT_EQ(out[at(3, 2)], in[at(3, 2)] - 10);
    // Pixels are handled from left to right and top to bottom, so left and above deliver corrected
    // values: (4, 2) went from 1010 to 2019 and (5, 2) takes the 2019. The neighbour to the right
    // still has its input value.
    EXPECT_EQ(out[at(5, 2)], out[at(4, 2)]) << "the left neighbour as corrected in this frame";
    EXPECT_EQ(out[at(4, 2)], uint16_t(2047.0 * in[at(4, 2)] / 1024));
    EXPECT_EQ(out[at(6, 3)], out[at(6, 2)]);
    EXPECT_EQ(out[at(7, 3)], in[at(8, 3)]) << "the right one, not yet corrected";
    EXPECT_EQ(out[at(0, 0)], in[at(0, 0)]) << "the border stays";
    EXPECT_EQ(out[at(319, 100)], in[at(319, 100)]);
    for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(out[at(x, 255)], in[at(x, 255)]);
}

TEST(SimulatedCorrection, AMissingOrShortTableZeroesTheRest) {
    CalibCamera cam("zcal-simcorr-short");
    // Rows from 2 on have no words. They count as 0, and a gain of 0 makes their pixels 0.
    Codes(std::vector<uint32_t>(320 * 2, Word(1024, 0)));  // two rows
    auto f = cam.Make<ZHardwareSimCorrection>();
    cam.Fill([](uint32_t, uint32_t) { return uint16_t(700); });
    f->Process();
    auto out = cam.Frame();
    EXPECT_EQ(out[1 * 320 + 5], 700);
    EXPECT_EQ(out[2 * 320 + 5], 0);
    // Pixel 0 lies on the border and passes whatever the table holds.
    EXPECT_EQ(out[0], 700);
    std::remove("data/fpga_cordata.bin");
    // A new filter is needed, since the words are read when it is made; without the file row 1
    // turns to 0 as well.
    auto g = cam.Make<ZHardwareSimCorrection>();
    cam.Fill([](uint32_t, uint32_t) { return uint16_t(700); });
    g->Process();
    out = cam.Frame();
    EXPECT_EQ(out[1 * 320 + 5], 0);
    // Another frame size than the table's: frames pass.
    ASSERT_EQ(ZC_SetWindowOfInterest(cam.Cam, 0, 0, 64, 16), 0u);
    // Filled again after the window change, because the frame now has 64 x 16 pixels.
    cam.Fill([](uint32_t, uint32_t) { return uint16_t(700); });
    g->Process();
    for (uint16_t v : cam.Frame()) ASSERT_EQ(v, 700);
}

// A fixture set of inputs: maps with a few bad pixels, dark levels and
// responses that vary over the sensor.
void FixtureInputs() {
    ZRgbMap white(320, 256, zcam::kMapWhite), dark(320, 256, zcam::kMapWhite);
    std::vector<double> mean(81920), response(81920);
    for (uint32_t i = 0; i < 81920; ++i) {
        const uint32_t x = i % 320, y = i / 320;
        // Levels from 60 to 109 plus quarters, so that the rounding up of the offset is exercised.
        mean[i] = 60 + (x * 13 + y * 7) % 50 + 0.25 * (i % 4);
        response[i] = 9000 + (x * 31 + y * 17) % 1500;
        if ((x * 7 + y * 11) % 97 == 0) white.Set(i, zcam::kMapRed);
        if ((x * 5 + y * 3) % 89 == 0) dark.Set(i, zcam::kMapYellow);
    }
    ASSERT_TRUE(white.SavePng(".\\data\\rej1_unsaturated.png"));
    ASSERT_TRUE(dark.SavePng(".\\data\\rej2_noisy.png"));
    zcam::WriteRealMatrix(".\\data\\rej2_average.csv", mean.data(), mean.size(), 320);
    zcam::WriteRealMatrix(".\\data\\rej3_gainfactors.csv", response.data(), response.size(), 320);
    // Same order as the record of the grey analysis: target, upper edge, low tolerance, high
    // tolerance, lower edge. The target 16383 is what the responses are divided into.
    const int32_t grey[5] = {16383, 12352, 5, 20, 11712};
    zcam::WriteIntMatrix(".\\data\\rej3_greylevel.csv", grey, 5, 5);
}

TEST(CorrectionDataOnACamera, TheWindowMirroredAgainstAFixture) {
    CalibCamera cam("zcal-fpga-fixture");
    FixtureInputs();
    ASSERT_EQ(ZC_SetWindowOfInterest(cam.Cam, 32, 32, 64, 16), 0u);
    ASSERT_EQ(ZC_SetXInvert(cam.Cam, 1), 0u);
    // The result is looked for at a fixed path, whatever string is passed.
    ZC_ConvertDataToFPGA(cam.Cam, "ignored");
    const std::string made = ctest::ReadFile("data/fpga_cordata.bin");
    ASSERT_EQ(made.size(), 64u * 16u * 4u);
    const std::string fixture = std::string(KS_CALIBRATION_FIXTURES) + "/fpga_cordata.bin";
    // With the variable set, the fixture is replaced by the current output and the comparison
    // below can only succeed. The temporary stream is closed at the end of the statement, before
    // the file is read back.
    if (std::getenv("KS_WRITE_FIXTURES")) std::ofstream(fixture, std::ios::binary) << made;
    EXPECT_TRUE(made == ctest::ReadFile(fixture)) << "byte for byte";
    // Two words worked out by hand: window row 0 is sensor row 32, the
    // mirrored column 63 is sensor column 32; (32, 32): offset ceil(60 +
    // (416 + 224) % 50 + 0) = 100 -> 12 in steps of 8, gain 16383 /
    // (9000 + (992 + 544) % 1500) * 512 = 16383 / 9036 * 512 -> 928.
    auto word = [&](size_t i) {
        // Each char goes through uint8_t first: where char is signed, a byte from 0x80 up would
        // otherwise be sign-extended over the higher bytes.
        return uint32_t(uint8_t(made[i * 4])) | uint32_t(uint8_t(made[i * 4 + 1])) << 8 |
               uint32_t(uint8_t(made[i * 4 + 2])) << 16 | uint32_t(uint8_t(made[i * 4 + 3])) << 24;
    };
    // The expected flags are 0 because (32, 32) is good in both maps: (224 + 352) % 97 = 91 and
    // (160 + 96) % 89 = 78.
    EXPECT_EQ(word(63), 928u << 10 | 12u);
    // C-callable twin, no camera: the whole 320 x 256 in the ordinary coding.
    ZC_C_ConvertDataToFPGA(nullptr, nullptr);
    EXPECT_EQ(ctest::ReadFile("data/fpga_cordata.bin").size(), 320u * 256u * 4u);
}

TEST(CorrectionDataOnACamera, AMissingInputWritesNothing) {
    for (const char* missing : {"data/rej1_unsaturated.png", "data/rej2_noisy.png", "data/rej2_average.csv",
                                "data/rej3_gainfactors.csv", "data/rej3_greylevel.csv"}) {
        CalibCamera cam("zcal-fpga-missing");
        FixtureInputs();
        // The full set is written first and one file taken away, so each pass lacks exactly one
        // input.
        std::remove(missing);
        ZC_ConvertDataToFPGA(cam.Cam, "");
        EXPECT_FALSE(ctest::Exists("data/fpga_cordata.bin")) << missing;
    }
    // A rejection map smaller than the sensor counts as missing.
    CalibCamera cam("zcal-fpga-small-map");
    FixtureInputs();
    // Must follow FixtureInputs, which would otherwise overwrite it with a full-size map. It has
    // 200 of the sensor's 256 rows.
    ASSERT_TRUE(ZRgbMap(320, 200, zcam::kMapWhite).SavePng(".\\data\\rej2_noisy.png"));
    ZC_ConvertDataToFPGA(cam.Cam, "");
    EXPECT_FALSE(ctest::Exists("data/fpga_cordata.bin"));
}

}  // namespace
