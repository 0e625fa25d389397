// Helpers of the library tests: a settings file in a temporary folder, an
// image record with the buffers and view records it points to, and small
// wrappers around calcHandler.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "beam.h"
#include "kscalc32.h"

namespace calctest {

// A folder below the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
};

// Writes a settings file with a [Camera] section for the frame limits
// (left out when maxX is negative) and any extra text.
std::string WriteSettings(const TempDir& dir, int maxX, int maxY, int maxFrame, const std::string& extra = "",
                          const std::string& name = "ovtwin.ini");

std::string ReadFile(const std::string& path);

// Beams of the generator for the tests: centre, sigma and radius in pixels,
// the Gaussian's major axis at `angle` degrees.
sim::BeamSpec GaussianBeam(int width, int height, double cx, double cy, double sx, double sy, double angle = 0,
                           double peak = 40000);
// A round top hat, one sample per pixel (sharp edges).
sim::BeamSpec TopHatBeam(int width, int height, double cx, double cy, double radius, double peak);
// A frame of zeros.
sim::BeamSpec DarkBeam(int width, int height);

// An image record that owns its pixels, view records and profile arrays.
struct TestImage {
    TestImage(int width, int height, float pixelWidth = 5.0f, float pixelHeight = 5.0f, int stride = 0);
    void SetPixel(int x, int y, uint16_t v) { pixels[size_t(y) * rec.Stride + x] = v; }
    uint16_t Pixel(int x, int y) const { return pixels[size_t(y) * rec.Stride + x]; }
    void Load(const sim::Frame& frame);

    ImageRecord rec{};
    CrosshairSpec crosshair{};
    ApertureSpec aperture{};
    RefPointSpec refPoint{};
    std::vector<uint16_t> pixels;
    std::vector<uint16_t> horzValues, vertValues;
    std::vector<int16_t> horzPositions, vertPositions;
};

// calcHandler with the record and kind as the program passes them.
int16_t Call(int16_t command, intptr_t argument = 0, intptr_t kind = 0, void* record = nullptr);
int16_t Init(const std::string& path);
CalcItem GetItem(int16_t key);
CalcResult GetResult(int16_t key);

// Every test of the library starts from an initialised library with frame
// limits of the working frame and the settings file in a fresh folder.
class CalcTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TempDir dir;
    std::string settings;
};

}  // namespace calctest
