// The two recipes of the demo beam: the frames a background-subtracted
// camera delivers (what the program folder ships) and the raw frames with
// their offset and read noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "beam.h"
#include "demo_beam.h"

namespace {

// Mean and standard deviation of a corner of the frame, far from the beam.
void CornerLevel(const sim::Frame& f, double& mean, double& sigma) {
    double sum = 0, sumSq = 0;
    int n = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const double v = f.Pixels[size_t(y) * size_t(f.Width) + size_t(x)];
            sum += v;
            sumSq += v * v;
            ++n;
        }
    mean = sum / n;
    sigma = std::sqrt(std::max(0.0, sumSq / n - mean * mean));
}

// Second-moment diameter of the frame's pixels as they are, in pixels.
double SecondMomentDiameter(const sim::Frame& f) {
    double s = 0, sx = 0, sy = 0;
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x) {
            const double v = f.Pixels[size_t(y) * size_t(f.Width) + size_t(x)];
            s += v;
            sx += v * x;
            sy += v * y;
        }
    const double cx = sx / s, cy = sy / s;
    double m = 0;
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x)
            m += f.Pixels[size_t(y) * size_t(f.Width) + size_t(x)] * ((x - cx) * (x - cx) + (y - cy) * (y - cy));
    return 2 * std::sqrt(2.0) * std::sqrt(m / s);
}

TEST(DemoBeam, SubtractedFramesHaveNoFloorAndMeasureTheBeam) {
    const sim::BeamSpec spec = sim::DemoBeam(3);
    const sim::Frame f = sim::Generate(spec);
    double mean = 0, sigma = 0;
    CornerLevel(f, mean, sigma);
    EXPECT_LT(mean, 0.01) << "no offset and no clipped read noise under the frame";
    const uint16_t peak = *std::max_element(f.Pixels.begin(), f.Pixels.end());
    EXPECT_GT(peak, 42662) << "inside the shipped Peak % Resp. window";
    EXPECT_LT(peak, 64764);
    const double d = SecondMomentDiameter(f);
    const double analytic = std::hypot(f.Answer.D4SigmaMajor, f.Answer.D4SigmaMinor) / std::sqrt(2.0);
    EXPECT_NEAR(d, analytic, analytic * 0.005);
}

TEST(DemoBeam, TheRawRecipeCarriesItsOffsetAndReadNoise) {
    const sim::Frame f = sim::Generate(sim::DemoBeam(3, sim::DemoRecipe::OffsetAndNoise));
    double mean = 0, sigma = 0;
    CornerLevel(f, mean, sigma);
    EXPECT_NEAR(mean, 120, 1);
    EXPECT_NEAR(sigma, 6, 0.5);
    // The flat level counts in every moment: the frame measures far larger
    // than its beam.
    const double analytic = std::hypot(f.Answer.D4SigmaMajor, f.Answer.D4SigmaMinor) / std::sqrt(2.0);
    EXPECT_GT(SecondMomentDiameter(f), 2 * analytic);
}

TEST(DemoBeam, TheShippedFramesAreTheSubtractedRecipe) {
    const char* bin = std::getenv("KS_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::ifstream in(std::string(bin) + "/ksdemo.frames", std::ios::binary);
    ASSERT_TRUE(in.good());
    for (int i : {0, 7}) {
        const sim::Frame f = sim::Generate(sim::DemoBeam(i));
        std::vector<uint16_t> shipped(f.Pixels.size());
        in.seekg(std::streamoff(i) * std::streamoff(shipped.size() * 2));
        in.read(reinterpret_cast<char*>(shipped.data()), std::streamsize(shipped.size() * 2));
        EXPECT_TRUE(shipped == f.Pixels) << "frame " << i;
    }
}

}  // namespace
