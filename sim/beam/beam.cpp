/*
 * Renders synthetic beam images together with the measurements expected from them. Generate
 * samples BeamValue over each pixel and adds noise, while Analyse derives power, centroid, widths
 * and orientation in closed form from the same BeamSpec. The answer therefore describes the ideal
 * beam: offset, tilt, noise, clamping and cropping at the frame's edge do not enter it. Shapes
 * other than the top hat pass through ModesOf, so one set of moment formulas serves them.
 */
#include "beam.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace sim {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Value of one rotated Gaussian mode; angle is counter-clockwise in image
// coordinates, where y grows downwards (so it turns towards -y).
double ModeValue(const GaussianMode& m, double x, double y) {
    const double c = std::cos(m.Angle * kDeg), s = std::sin(m.Angle * kDeg);
    const double dx = x - m.CenterX, dy = -(y - m.CenterY);
    const double u = dx * c + dy * s;
    const double v = -dx * s + dy * c;
    return m.Peak * std::exp(-0.5 * (u * u / (m.SigmaX * m.SigmaX) + v * v / (m.SigmaY * m.SigmaY)));
}

std::vector<GaussianMode> ModesOf(const BeamSpec& bs) {
    if (bs.Shape == BeamShape::Multimode) return bs.Modes;
    return {GaussianMode{bs.CenterX, bs.CenterY, bs.SigmaX, bs.SigmaY, bs.Angle, bs.Peak}};
}

// Second moments of a set of modes: weights, centre and covariance.
struct Moments {
    // ModeMoments fills these as sums first and divides by power at the end; sxy is in image
    // coordinates, y down.
    double power = 0, cx = 0, cy = 0, sxx = 0, syy = 0, sxy = 0;
};

Moments ModeMoments(const std::vector<GaussianMode>& modes) {
    Moments mo;
    for (const auto& m : modes) {
        // The integral of a Gaussian over the plane, so a wide dim mode can outweigh a narrow
        // bright one.
        const double p = m.Peak * 2 * std::numbers::pi * m.SigmaX * m.SigmaY;
        mo.power += p;
        mo.cx += p * m.CenterX;
        mo.cy += p * m.CenterY;
    }
    // Avoids dividing by zero; an empty mode list leaves every moment at 0.
    if (mo.power <= 0) return mo;
    mo.cx /= mo.power;
    mo.cy /= mo.power;
    // A second pass, because the offsets dx and dy need the finished common centre.
    for (const auto& m : modes) {
        const double p = m.Peak * 2 * std::numbers::pi * m.SigmaX * m.SigmaY;
        const double c = std::cos(m.Angle * kDeg), s = std::sin(m.Angle * kDeg);
        // Covariance in (x, -y) coordinates, then flip the sign of xy for image y.
        const double a = m.SigmaX * m.SigmaX, b = m.SigmaY * m.SigmaY;
        const double cxx = a * c * c + b * s * s;
        const double cyy = a * s * s + b * c * c;
        const double cxy = -((a - b) * c * s);
        const double dx = m.CenterX - mo.cx, dy = m.CenterY - mo.cy;
        // A mode adds its own covariance plus its centre's distance from the common centre.
        mo.sxx += p * (cxx + dx * dx);
        mo.syy += p * (cyy + dy * dy);
        mo.sxy += p * (cxy + dx * dy);
    }
    mo.sxx /= mo.power;
    mo.syy /= mo.power;
    mo.sxy /= mo.power;
    return mo;
}

// The axes are the eigenvalues mean + d and mean - d of the covariance. Sigmas 3 and 1 at 45
// degrees give sxx = syy = 5 and sxy = -4, hence d = 4, widths 12 and 4, and angle 45.
void PrincipalAxes(BeamAnswer& a, double sxx, double syy, double sxy) {
    const double mean = 0.5 * (sxx + syy);
    const double d = std::sqrt(0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy);
    a.D4SigmaMajor = 4 * std::sqrt(std::max(0.0, mean + d));
    // Rounding can push mean - d just below zero for a very thin beam, and the square root would
    // then be NaN.
    a.D4SigmaMinor = 4 * std::sqrt(std::max(0.0, mean - d));
    // Major-axis angle measured counter-clockwise with y up (image y flipped).
    double ang = 0.5 * std::atan2(-2 * sxy, sxx - syy) / kDeg;
    // An axis has no direction, so -30 and 150 degrees are the same; the positive one is reported.
    if (ang < 0) ang += 180;
    a.Orientation = ang;
}

}  // namespace

double BeamValue(const BeamSpec& bs, double x, double y) {
    if (bs.Shape == BeamShape::TopHat) {
        const double c = std::cos(bs.Angle * kDeg), s = std::sin(bs.Angle * kDeg);
        const double dx = x - bs.CenterX, dy = -(y - bs.CenterY);
        const double u = dx * c + dy * s, v = -dx * s + dy * c;
        const double r = u * u / (bs.RadiusX * bs.RadiusX) + v * v / (bs.RadiusY * bs.RadiusY);
        return r <= 1.0 ? bs.Peak : 0.0;
    }
    double sum = 0;
    for (const auto& m : ModesOf(bs)) sum += ModeValue(m, x, y);
    return sum;
}

BeamAnswer Analyse(const BeamSpec& bs) {
    BeamAnswer a;
    if (bs.Shape == BeamShape::TopHat) {
        a.CentroidX = a.PeakX = bs.CenterX;
        a.CentroidY = a.PeakY = bs.CenterY;
        a.Power = bs.Peak * std::numbers::pi * bs.RadiusX * bs.RadiusY;
        // A uniform ellipse has variance r^2 / 4 along each of its axes.
        GaussianMode m{bs.CenterX, bs.CenterY, bs.RadiusX / 2, bs.RadiusY / 2, bs.Angle, 1};
        // The mode's peak of 1 cancels out in the division by power. At angle 0, RadiusX 20
        // becomes sigma 10 and D4SigmaX 40, the full diameter.
        const Moments mo = ModeMoments({m});
        a.D4SigmaX = 4 * std::sqrt(mo.sxx);
        a.D4SigmaY = 4 * std::sqrt(mo.syy);
        PrincipalAxes(a, mo.sxx, mo.syy, mo.sxy);
        return a;
    }
    const auto modes = ModesOf(bs);
    const Moments mo = ModeMoments(modes);
    a.Power = mo.power;
    a.CentroidX = mo.cx;
    a.CentroidY = mo.cy;
    a.D4SigmaX = 4 * std::sqrt(mo.sxx);
    a.D4SigmaY = 4 * std::sqrt(mo.syy);
    PrincipalAxes(a, mo.sxx, mo.syy, mo.sxy);
    // Peak: the brightest mode centre (exact for a single mode).
    double best = -1;
    for (const auto& m : modes) {
        const double v = BeamValue(bs, m.CenterX, m.CenterY);
        // Each value includes the tails of the other modes; on a tie the first mode wins.
        if (v > best) {
            best = v;
            a.PeakX = m.CenterX;
            a.PeakY = m.CenterY;
        }
    }
    return a;
}

Frame Generate(const BeamSpec& bs) {
    Frame f;
    f.Width = std::max(0, bs.Width);
    f.Height = std::max(0, bs.Height);
    f.Pixels.assign(size_t(f.Width) * f.Height, 0);
    f.Answer = Analyse(bs);
    std::mt19937 rng(bs.Seed);
    // The distribution needs a positive deviation; the 1.0 is never drawn from, since the loop
    // tests GaussianNoise again.
    std::normal_distribution<double> read(0.0, bs.GaussianNoise > 0 ? bs.GaussianNoise : 1.0);
    const int ss = std::max(1, bs.Supersample);
    // Pixel centres lie at whole coordinates. With ss = 2 the samples fall at -0.25 and +0.25
    // around them, with ss = 1 at the centre.
    const double step = 1.0 / ss, first = -0.5 + step / 2;
    // Only pixels near the beam need sub-sampling; the rest take one sample.
    for (int y = 0; y < f.Height; ++y) {
        for (int x = 0; x < f.Width; ++x) {
            double signal = 0;
            for (int j = 0; j < ss; ++j)
                for (int i = 0; i < ss; ++i) signal += BeamValue(bs, x + first + i * step, y + first + j * step);
            signal /= ss * ss;
            // A Poisson mean must be positive. Shot noise applies to the beam alone, before offset
            // and tilt are added.
            if (bs.PoissonNoise && signal > 0) {
                std::poisson_distribution<long> shot(signal);
                signal = double(shot(rng));
            }
            double v = signal + bs.Offset + bs.BackgroundTilt * x;
            if (bs.GaussianNoise > 0) v += read(rng);
            // Clamping must precede the cast, as noise can make v negative; MaxLevel has to fit in
            // 16 bits.
            v = std::clamp(std::round(v), 0.0, double(bs.MaxLevel));
            f.Pixels[size_t(y) * f.Width + x] = uint16_t(v);
        }
    }
    return f;
}

// The stride counts pixels, not bytes, and must be at least Width; elements between rows stay
// untouched.
void CopyToStride(const Frame& frame, uint16_t* dest, int stride) {
    for (int y = 0; y < frame.Height; ++y)
        std::copy_n(frame.Pixels.data() + size_t(y) * frame.Width, frame.Width, dest + size_t(y) * stride);
}

}  // namespace sim
