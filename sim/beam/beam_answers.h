// Analytic answers of the beam measures beyond the moments in beam.h: clip
// level, enclosed power, knife edge and slit of Gaussian beams, projections
// of rotated beams, and the area of a top hat.
#pragma once

#include "beam.h"

namespace sim {

// Inverse of the standard normal distribution function.
double NormalQuantile(double p);

// Standard deviation of a single-mode beam's profile projected onto the
// axis at `axisAngle` degrees (counter-clockwise in image coordinates).
double ProjectedSigma(const BeamSpec& bs, double axisAngle);

// Diameter of the circle whose area equals the part of an elliptical
// Gaussian at or above (1 - clip) of its peak.
double GaussianClipDiameter(double sigmaX, double sigmaY, double clip);

// Diameter of the circle about a round Gaussian's centre that holds
// `fraction` of its power.
double GaussianEnclosedDiameter(double sigma, double fraction);

// Twice the distance between the points where the cumulative power of a
// Gaussian profile passes 1 - p and p.
double GaussianKnifeEdgeDiameter(double sigma, double p);

// Width of a Gaussian profile at (1 - clip) of its maximum.
double GaussianSlitDiameter(double sigma, double clip);

// Area of a top hat (pixels squared).
double TopHatArea(const BeamSpec& bs);

}  // namespace sim
