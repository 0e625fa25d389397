/*
 * Fits one pixel's polynomial by handing lmder a callback and its work arrays. lmder calls Model()
 * repeatedly, asking through iflag for either residuals or derivatives, and the points reach it
 * through the untyped pointer. Afterwards FitPolynomial() calls Model() itself, so the reported
 * norm belongs to the final coefficients.
 */
#include "zcamera/filters/ZDarkPolyFit.h"

#include <cminpack.h>

#include <cmath>
#include <vector>

namespace zcam {

namespace {

struct Points {
    const double* X;
    const double* Y;
};

// Residuals model - y, or the Jacobian: column k holds x^k.
int Model(void* p, int m, int n, const double* c, double* fvec, double* fjac, int ldfjac, int iflag) {
    const auto* pts = static_cast<const Points*>(p);
    for (int j = 0; j < m; ++j) {
        const double x = pts->X[j];
        if (iflag == 1) {
            double v = 0;
            // Horner's scheme from the highest term: coefficients 1, 2, 3 at x = 2 give 3, 8, 17.
            for (int k = n - 1; k >= 0; --k) v = v * x + c[k];
            fvec[j] = v - pts->Y[j];
        } else if (iflag == 2) {
            double power = 1;
            for (int k = 0; k < n; ++k, power *= x) fjac[j + size_t(k) * ldfjac] = power;
        }
    }
    return 0;
}

}  // namespace

ZPolyFit FitPolynomial(const double* x, const double* y, size_t count) {
    ZPolyFit fit;
    constexpr int n = kPolynomialTerms;
    // The caller then gets the starting coefficients of 1, with norm and Info 0.
    if (count < size_t(n)) return fit;  // fewer points than terms: nothing to fit
    const int m = static_cast<int>(count);
    Points pts{x, y};
    std::vector<double> fvec(count), fjac(count * n), wa4(count);
    double diag[n], qtf[n], wa1[n], wa2[n], wa3[n];
    int ipvt[n];
    int nfev = 0, njev = 0;
    constexpr double kTolerance = 1e-14;
    constexpr double kStepBound = 100;
    constexpr int kMostEvaluations = 100 * (n + 1);
    // Mode 1 lets lmder scale the variables itself, which matters with columns from 1 up to x^5.
    fit.Info = lmder(Model, &pts, m, n, fit.Coefficients, fvec.data(), fjac.data(), m, kTolerance, kTolerance,
                     kTolerance, kMostEvaluations, diag, 1, kStepBound, 0, &nfev, &njev, ipvt, qtf, wa1, wa2, wa3,
                     wa4.data());
    fit.Evaluations = nfev;
    Model(&pts, m, n, fit.Coefficients, fvec.data(), nullptr, m, 1);
    double sum = 0;
    for (double r : fvec) sum += r * r;
    fit.ResidualNorm = std::sqrt(sum);
    return fit;
}

}  // namespace zcam
