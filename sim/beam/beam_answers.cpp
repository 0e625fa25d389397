/*
 * Evaluates closed-form widths, projections and areas of ideal beams. The functions keep no state;
 * only the knife-edge width needs a numeric step, the bisection in NormalQuantile.
 */
#include "beam_answers.h"

#include <cmath>
#include <numbers>

namespace sim {

double NormalQuantile(double p) {
    // Bisection on the distribution function: slow, exact to 1e-12.
    double lo = -40, hi = 40;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (0.5 * std::erfc(-mid / std::numbers::sqrt2) < p)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// Variances along the beam's own axes add with squared cosine and sine weights: at bs.Angle this
// gives SigmaX, 90 degrees away SigmaY.
double ProjectedSigma(const BeamSpec& bs, double axisAngle) {
    const double d = (axisAngle - bs.Angle) * std::numbers::pi / 180.0;
    const double c = std::cos(d), s = std::sin(d);
    return std::sqrt(bs.SigmaX * bs.SigmaX * c * c + bs.SigmaY * bs.SigmaY * s * s);
}

// At 1 - clip = 1/e^2 the logarithm is 2 and the result 4 * sqrt(sigmaX * sigmaY); clip must stay
// below 1.
double GaussianClipDiameter(double sigmaX, double sigmaY, double clip) {
    return 2 * std::sqrt(2 * sigmaX * sigmaY * std::log(1 / (1 - clip)));
}

double GaussianEnclosedDiameter(double sigma, double fraction) {
    return 2 * sigma * std::sqrt(-2 * std::log(1 - fraction));
}

double GaussianKnifeEdgeDiameter(double sigma, double p) { return 4 * std::fabs(NormalQuantile(p)) * sigma; }

double GaussianSlitDiameter(double sigma, double clip) { return 2 * sigma * std::sqrt(2 * std::log(1 / (1 - clip))); }

double TopHatArea(const BeamSpec& bs) { return std::numbers::pi * bs.RadiusX * bs.RadiusY; }

}  // namespace sim
