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

double ProjectedSigma(const BeamSpec& spec, double axisAngle) {
    const double d = (axisAngle - spec.Angle) * std::numbers::pi / 180.0;
    const double c = std::cos(d), s = std::sin(d);
    return std::sqrt(spec.SigmaX * spec.SigmaX * c * c + spec.SigmaY * spec.SigmaY * s * s);
}

double GaussianClipDiameter(double sigmaX, double sigmaY, double clip) {
    return 2 * std::sqrt(2 * sigmaX * sigmaY * std::log(1 / (1 - clip)));
}

double GaussianEnclosedDiameter(double sigma, double fraction) {
    return 2 * sigma * std::sqrt(-2 * std::log(1 - fraction));
}

double GaussianKnifeEdgeDiameter(double sigma, double p) { return 4 * std::fabs(NormalQuantile(p)) * sigma; }

double GaussianSlitDiameter(double sigma, double clip) { return 2 * sigma * std::sqrt(2 * std::log(1 / (1 - clip))); }

double TopHatArea(const BeamSpec& spec) { return std::numbers::pi * spec.RadiusX * spec.RadiusY; }

}  // namespace sim
