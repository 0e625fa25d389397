// A working frame's beam with read and shot noise on an offset: no flat runs
// to shortcut. Shared by the benchmarks that measure noisy frames.
#pragma once

#include "beam.h"
#include "ks_types.h"

namespace bench {

inline sim::BeamSpec NoisyWorkBeam() {
    sim::BeamSpec beam;
    beam.Width = kWorkFrameWidth;
    beam.Height = kWorkFrameHeight;
    beam.CenterX = 610.3;
    beam.CenterY = 530.8;
    beam.SigmaX = 120;
    beam.SigmaY = 90;
    beam.Angle = 25;
    beam.Peak = 40000;
    beam.Offset = 200;
    beam.GaussianNoise = 12;
    beam.PoissonNoise = true;
    beam.Supersample = 1;
    return beam;
}

}  // namespace bench
