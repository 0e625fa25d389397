// The dark analysis's polynomial fit against known polynomials and the
// closed-form least-squares solution.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "zcamera/filters/ZDarkPolyFit.h"

namespace {

using zcam::FitPolynomial;
using zcam::kPolynomialTerms;

// Least squares by the normal equations in scaled x (t = x / 127), solved by
// Gaussian elimination with pivoting, then brought back to the powers of x.
std::vector<double> ClosedForm(const std::vector<double>& x, const std::vector<double>& y) {
    constexpr int n = kPolynomialTerms;
    // Scaling keeps the powers between 0 and 1. Unscaled, the sums would reach 127^10, about 1e21,
    // beside plain counts of points, and elimination would lose its precision.
    const double s = 127.0;
    double a[n][n + 1] = {};
    for (size_t j = 0; j < x.size(); ++j) {
        double p[n];
        p[0] = 1;
        for (int k = 1; k < n; ++k) p[k] = p[k - 1] * (x[j] / s);
        for (int r = 0; r < n; ++r) {
            // Sums the products of the powers into the normal matrix; the extra column n collects
            // the right-hand side.
            for (int c = 0; c < n; ++c) a[r][c] += p[r] * p[c];
            a[r][n] += p[r] * y[j];
        }
    }
    for (int c = 0; c < n; ++c) {
        int best = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
        // Whole rows are swapped, right-hand side included, so the equations stay intact. The
        // largest pivot keeps the factors small.
        std::swap(a[c], a[best]);
        // Rows above the pivot are cleared as well as those below, which leaves a diagonal matrix
        // and saves the back substitution.
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            // Taken before the inner loop, which overwrites a[r][c] with its first step.
            const double f = a[r][c] / a[c][c];
            for (int k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
        }
    }
    std::vector<double> out(n);
    // A term c * (x / 127)^k equals (c / 127^k) * x^k, so dividing by 127^k gives the coefficient
    // for plain x.
    for (int k = 0; k < n; ++k) out[k] = a[k][n] / a[k][k] / std::pow(s, k);
    return out;
}

double Evaluate(const double* c, double x) {
    double v = 0;
    // Horner's rule from the highest term down: for 1 + 2x + 3x^2 at x = 2, the last steps give 3,
    // 8, 17.
    for (int k = kPolynomialTerms - 1; k >= 0; --k) v = v * x + c[k];
    return v;
}

std::vector<double> Steps() {
    std::vector<double> x(128);
    for (int j = 0; j < 128; ++j) x[j] = j;
    return x;
}

TEST(DarkPolyFit, AnExactQuinticIsRecovered) {
    // Dark levels as a sweep gives them: a few hundred counts, gently curved.
    const double truth[][kPolynomialTerms] = {
        {100, 2.5, -0.01, 3e-5, 0, 0},
        {812.25, 0.75, 0.004, -2e-5, 1.5e-7, -4e-10},
        {5, 0, 0, 0, 0, 1e-8},
        {0, 0, 0, 0, 0, 0},
    };
    const auto x = Steps();
    for (const auto& c : truth) {
        std::vector<double> y(x.size());
        for (size_t j = 0; j < x.size(); ++j) y[j] = Evaluate(c, x[j]);
        const auto fit = FitPolynomial(x.data(), y.data(), x.size());
        EXPECT_GT(fit.Info, 0);
        EXPECT_LE(fit.Evaluations, 700);
        for (int k = 0; k < kPolynomialTerms; ++k)
            EXPECT_NEAR(fit.Coefficients[k], c[k], 1e-6 * std::max(1.0, std::fabs(c[k]))) << "term " << k;
        // The coefficient check alone says little for high terms: an error of 1e-6 in the fifth
        // would shift the curve by about 33000 at x = 127. The values at the points are therefore
        // compared too.
        for (size_t j = 0; j < x.size(); ++j) ASSERT_NEAR(Evaluate(fit.Coefficients, x[j]), y[j], 1e-6);
        EXPECT_LT(fit.ResidualNorm, 1e-6);
    }
}

TEST(DarkPolyFit, NoisyPointsAgreeWithTheClosedFormLeastSquares) {
    const auto x = Steps();
    // The fixed seed makes runs repeatable, while the generator runs on, so each trial gets
    // different noise.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 3);
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<double> y(x.size());
        for (size_t j = 0; j < x.size(); ++j) y[j] = 300 + 1.7 * x[j] - 0.002 * x[j] * x[j] + noise(rng);
        const auto fit = FitPolynomial(x.data(), y.data(), x.size());
        const auto best = ClosedForm(x, y);
        // Curves are compared rather than coefficients, since a tiny coefficient difference in a
        // high power can matter greatly and one in a low power hardly at all.
        for (size_t j = 0; j < x.size(); ++j)
            EXPECT_NEAR(Evaluate(fit.Coefficients, x[j]), Evaluate(best.data(), x[j]), 1e-6) << "step " << j;
        double sum = 0;
        for (size_t j = 0; j < x.size(); ++j) sum += std::pow(Evaluate(best.data(), x[j]) - y[j], 2);
        // The norm is the root of the summed squares, not divided by the number of points.
        EXPECT_NEAR(fit.ResidualNorm, std::sqrt(sum), 1e-6);
    }
}

TEST(DarkPolyFit, TooFewPointsLeaveTheStart) {
    const double x[3] = {0, 1, 2}, y[3] = {4, 5, 6};
    // Three points cannot determine six terms. The fit gives back its starting values, all 1,
    // without evaluating the polynomial once.
    const auto fit = FitPolynomial(x, y, 3);
    for (double c : fit.Coefficients) EXPECT_EQ(c, 1.0);
    EXPECT_EQ(fit.Evaluations, 0);
}

}  // namespace
