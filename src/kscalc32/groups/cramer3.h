// Three linear equations in three unknowns, solved by Cramer's rule: the
// normal equations of the Gaussian fit's parabola and of the ellipse's conic.
#pragma once

#include <cmath>

namespace kscalc {

inline double Determinant3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// x with m x = r; false (x untouched) when the determinant is 0 or not finite.
inline bool SolveCramer3(const double m[3][3], const double r[3], double x[3]) {
    const double d = Determinant3(m);
    if (d == 0 || !std::isfinite(d)) return false;
    for (int col = 0; col < 3; ++col) {
        double mc[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mc[i][j] = j == col ? r[i] : m[i][j];
        x[col] = Determinant3(mc) / d;
    }
    return true;
}

}  // namespace kscalc
