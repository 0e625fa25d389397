/*
 * Builds the surroundings the calculation tests run in: a scratch directory with a settings file,
 * synthetic beam descriptions, and an image record backed by real buffers. Everything reaches the
 * library through the one entry point calcHandler, which Call wraps with the command codes and
 * arguments. CalcTest sends the init command with a fresh settings file before each test and the
 * exit command after it, so the lookups of items and results belong between the two.
 */
#include "calc_fixture.h"

#include <fstream>
#include <random>
#include <sstream>

namespace calctest {

TempDir::TempDir() {
    std::random_device rd;
    // Two random numbers in the name keep test processes that run side by side out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() / ("kscalc32-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
    // The error code form does not throw on a file system error; an exception leaving a destructor
    // would end the whole test run.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// A negative maxX leaves out the whole Camera section. The extra text follows directly, so it
// continues that section unless it opens one of its own.
std::string WriteSettings(const TempDir& dir, int maxX, int maxY, int maxFrame, const std::string& extra,
                          const std::string& name) {
    const std::string path = dir.Path(name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (maxX >= 0)
        out << "[Camera]\r\nMaxPixelsX=" << maxX << "\r\nMaxPixelsY=" << maxY << "\r\nMaxFrameSize=" << maxFrame
            << "\r\n";
    out << extra;
    return path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

sim::BeamSpec GaussianBeam(int width, int height, double cx, double cy, double sx, double sy, double angle,
                           double peak) {
    sim::BeamSpec s;
    s.Width = width;
    s.Height = height;
    s.CenterX = cx;
    s.CenterY = cy;
    s.SigmaX = sx;
    s.SigmaY = sy;
    s.Angle = angle;
    s.Peak = peak;
    return s;
}

sim::BeamSpec TopHatBeam(int width, int height, double cx, double cy, double radius, double peak) {
    sim::BeamSpec s;
    s.Width = width;
    s.Height = height;
    s.Shape = sim::BeamShape::TopHat;
    s.CenterX = cx;
    s.CenterY = cy;
    s.RadiusX = s.RadiusY = radius;
    s.Peak = peak;
    s.Supersample = 1;
    return s;
}

sim::BeamSpec DarkBeam(int width, int height) {
    sim::BeamSpec s;
    s.Width = width;
    s.Height = height;
    s.Peak = 0;
    return s;
}

// The record points into this object's own vectors and members, so these must not be resized or go
// away while it is in use. Sides and stride have to fit 16 bits, and pixelWidth must not be 0, as
// it is a divisor.
TestImage::TestImage(int width, int height, float pixelWidth, float pixelHeight, int stride) {
    if (stride <= 0) stride = width;
    // At least one row or element is kept, so a test can describe an image with a side of 0.
    pixels.assign(size_t(stride) * std::max(height, 1), 0);
    horzValues.assign(std::max(width, 1), 0);
    horzPositions.assign(std::max(width, 1), 0);
    vertValues.assign(std::max(height, 1), 0);
    vertPositions.assign(std::max(height, 1), 0);
    rec.Width = int16_t(width);
    rec.Height = int16_t(height);
    rec.Stride = int16_t(stride);
    rec.PixelWidth = pixelWidth;
    rec.PixelHeight = pixelHeight;
    rec.SizeX = width * pixelWidth;
    rec.SizeY = height * pixelHeight;
    rec.AspectRatio = pixelHeight / pixelWidth;
    rec.ScaleFactor = 1.0f;
    rec.PowerPerCount = 1.0f;
    rec.InclusionX0 = 0;
    rec.InclusionY0 = 0;
    // The far edges are inclusive: a width of 640 gives columns 0 to 639.
    rec.InclusionX1 = int16_t(width - 1);
    rec.InclusionY1 = int16_t(height - 1);
    rec.Pixels = pixels.data();
    rec.Crosshair = &crosshair;
    rec.Aperture = &aperture;
    rec.RefPoint = &refPoint;
    rec.HorzProfile.Values = horzValues.data();
    rec.HorzProfile.Positions = horzPositions.data();
    rec.VertProfile.Values = vertValues.data();
    rec.VertProfile.Positions = vertPositions.data();
    aperture.Shape = 4;
}

void TestImage::Load(const sim::Frame& frame) { sim::CopyToStride(frame, pixels.data(), rec.Stride); }

int16_t Call(int16_t command, intptr_t argument, intptr_t kind, void* record) {
    return calcHandler(command, argument, kind, record);
}

int16_t Init(const std::string& path) { return Call(gnCM_INIT, 0, 0, const_cast<char*>(path.c_str())); }

// A refused call marks the test as failed but still returns the item, so the caller goes on with
// whatever it holds.
CalcItem GetItem(int16_t key) {
    CalcItem item{};
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_GET, key, &item), 0) << key;
    return item;
}

CalcResult GetResult(int16_t key) {
    CalcResult r{};
    EXPECT_EQ(Call(gnCM_GET_RESULT, 0, key, &r), 0) << key;
    return r;
}

void CalcTest::SetUp() {
    settings = WriteSettings(dir, 1280, 1024, 1280 * 1024);
    // When this fails the test body is skipped, but GoogleTest still runs TearDown, so the exit
    // command is sent even then.
    ASSERT_EQ(Init(settings), 0);
}

void CalcTest::TearDown() { Call(gnCM_EXIT); }

}  // namespace calctest
