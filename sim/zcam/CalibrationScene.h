// The sensor the calibration meets: every pixel with its own dark offset,
// response and noise, a few noisy, hot and quiet pixels, looking at a dark,
// white or uniformly grey scene. The truth is kept, so that tests can
// compare what the calibration finds with what the sensor is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::zcam {

enum class SceneKind {
    Beam,     // the beam the simulated camera is described with
    Dark,     // shutter closed: offsets and dark current only
    Uniform,  // the same light on every pixel: Level counts at the reference integration
};

struct PixelPattern {
    bool On = false;
    uint32_t Seed = 1;
    double OffsetSpread = 0;      // offsets uniform in +-spread around the dark level
    double GainSpread = 0;        // responses uniform in 1 +- spread
    double DarkCurrentPerUs = 0;  // counts the dark level grows by per microsecond of integration
    double Noise = 0;             // temporal noise (standard deviation) of an ordinary pixel
    int NoisyPixels = 0;
    double NoisyNoise = 60;
    int HotPixels = 0;
    double HotLevel = 600;  // added to a hot pixel's offset
    int QuietPixels = 0;    // pixels without any temporal noise
};

// Per pixel, row-major; the kinds lie off the sensor's border.
struct PixelTruth {
    int Width = 0, Height = 0;
    std::vector<double> Offset, Gain, Noise;
    std::vector<uint8_t> Noisy, Hot, Quiet;
};

PixelTruth MakePixelTruth(const PixelPattern& pattern, int width, int height, double darkLevel);

// The calibration scene of one simulated camera, kept beside it: the
// pattern, its truth and what the sensor looks at.
struct CalibrationScene {
    PixelPattern Pattern;
    PixelTruth Truth;
    SceneKind Scene = SceneKind::Dark;
    double Level = 0;
};

// Gives the camera (any simulated camera object) a patterned sensor of the
// size; until it is detached its frames come from the scene. Null when the
// camera has none. Callers hold the bus's lock while they change a scene.
CalibrationScene& AttachScene(const void* camera, const PixelPattern& pattern, int width, int height,
                              double darkLevel);
CalibrationScene* SceneOf(const void* camera);
void DetachScene(const void* camera);

// The value of pixel i before rounding and noise.
inline double ExpectedLevel(const PixelTruth& t, const PixelPattern& p, size_t i, SceneKind scene, double level,
                            double integrationUs, double referenceUs) {
    double v = t.Offset[i] + p.DarkCurrentPerUs * integrationUs;
    if (scene == SceneKind::Uniform) v += t.Gain[i] * level * integrationUs / referenceUs;
    return v;
}

}  // namespace sim::zcam
