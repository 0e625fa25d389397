// Synthetic beam generator: 16-bit frames of any size with known answers.
// Every measurement test checks the calculations against the analytic
// figures returned beside each frame.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

enum class BeamShape {
    Gaussian,   // elliptical Gaussian, rotated by Angle
    TopHat,     // uniform ellipse of radii (RadiusX, RadiusY), rotated by Angle
    Multimode,  // sum of Gaussian modes (Modes)
};

struct GaussianMode {
    double CenterX = 0, CenterY = 0;  // pixels
    double SigmaX = 10, SigmaY = 10;  // pixels, along the rotated axes
    double Angle = 0;                 // degrees, counter-clockwise from the x axis in image coordinates (y down)
    double Peak = 1000;               // counts above the offset
};

struct BeamSpec {
    int Width = 640, Height = 480;
    BeamShape Shape = BeamShape::Gaussian;
    // Gaussian and top hat
    double CenterX = 320, CenterY = 240;  // pixels
    double SigmaX = 40, SigmaY = 40;      // Gaussian sigma in pixels along its own axes
    double RadiusX = 80, RadiusY = 80;    // top-hat radii in pixels
    double Angle = 0;                     // degrees
    double Peak = 40000;                  // counts above offset and background
    // Multimode: the modes replace the single Gaussian above
    std::vector<GaussianMode> Modes;
    // Additive terms
    double Offset = 0;          // flat level added to every pixel
    double BackgroundTilt = 0;  // counts per pixel across x, added to the offset
    double GaussianNoise = 0;   // sigma of additive read noise, counts
    bool PoissonNoise = false;  // shot noise on the signal
    uint32_t Seed = 1;
    int Supersample = 3;        // sub-samples per pixel side for the integrated profile
    uint16_t MaxLevel = 65535;  // saturation level
};

// What the frame should measure, from the continuous beam (before noise,
// offset and quantisation).
struct BeamAnswer {
    double CentroidX = 0, CentroidY = 0;  // pixels
    double PeakX = 0, PeakY = 0;          // pixels: the brightest point of the continuous beam
    double Power = 0;                     // sum of signal counts over the whole plane
    // Second-moment (D4 sigma) diameters along x and y, and along the
    // principal axes (Major >= Minor), in pixels.
    double D4SigmaX = 0, D4SigmaY = 0;
    double D4SigmaMajor = 0, D4SigmaMinor = 0;
    double Orientation = 0;  // degrees of the major axis, 0..180, counter-clockwise in image coordinates
};

struct Frame {
    int Width = 0, Height = 0;
    std::vector<uint16_t> Pixels;  // Height rows of Width samples
    BeamAnswer Answer;
};

// The signal of the continuous beam at (x, y), before offset and noise.
double BeamValue(const BeamSpec& bs, double x, double y);

// Analytic figures of the beam described by bs.
BeamAnswer Analyse(const BeamSpec& bs);

// Renders the frame; each pixel is the mean of Supersample^2 sub-samples of
// the beam over the pixel's area, plus the additive terms, rounded and
// clipped to 0..MaxLevel.
Frame Generate(const BeamSpec& bs);

// Writes the frame into a buffer of `stride` samples per row.
void CopyToStride(const Frame& frame, uint16_t* dest, int stride);

}  // namespace sim
