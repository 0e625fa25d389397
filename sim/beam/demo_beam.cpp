#include "demo_beam.h"

#include <cmath>
#include <numbers>

namespace sim {

BeamSpec DemoBeam(int index, DemoRecipe recipe) {
    const double phase = 2 * std::numbers::pi * index / kDemoBeamCount;
    BeamSpec bs;
    bs.Width = 1280;
    bs.Height = 1024;
    bs.Shape = BeamShape::Gaussian;
    // A slow ellipse around the middle, back where it started after the last frame.
    bs.CenterX = 640.0 + 36.0 * std::cos(phase);
    bs.CenterY = 512.0 + 24.0 * std::sin(phase);
    bs.SigmaX = 70.0;
    bs.SigmaY = 52.0;
    bs.Angle = 25.0;
    bs.Seed = 1000u + unsigned(index);
    bs.Supersample = 1;
    if (recipe == DemoRecipe::Subtracted) {
        bs.Peak = 52000.0;
        bs.PoissonNoise = true;
    } else {
        bs.Peak = 30000.0;
        bs.Offset = 120.0;
        bs.GaussianNoise = 6.0;
    }
    return bs;
}

}  // namespace sim
