// The dark analysis's per-pixel fit: a polynomial of the dark level against
// the sweep step, found by Levenberg-Marquardt least squares (MINPACK's
// lmder with the polynomial's exact Jacobian).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zcam {

// Terms of the polynomial: c0 + c1 x + ... + c5 x^5.
constexpr int kPolynomialTerms = 6;

struct ZPolyFit {
    double Coefficients[kPolynomialTerms] = {1, 1, 1, 1, 1, 1};
    double ResidualNorm = 0;  // Euclidean norm of the residuals at the result
    int Info = 0;             // MINPACK's reason for stopping
    int Evaluations = 0;      // of the model
};

// Fits the points (x[j], y[j]), j < count, from coefficients of 1.0 each,
// with tolerances 1e-14, step bound 100 and at most 700 evaluations.
ZPolyFit FitPolynomial(const double* x, const double* y, size_t count);

}  // namespace zcam
