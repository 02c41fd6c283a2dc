#include "host/tensors.hpp"

#include <cmath>
#include <utility>

namespace viscohyper::driver {

Mat3 identity3() { return Mat3{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}}; }

Mat3 to_matrix(const Voigt6& v) {
  Mat3 a{};
  for (int m = 0; m < 6; ++m) {
    const auto [i, j] = VOIGT_PAIRS[m];
    a[i][j] = v[m];
    a[j][i] = v[m];
  }
  return a;
}

Voigt6 to_voigt(const Mat3& a) {
  Voigt6 v{};
  for (int m = 0; m < 6; ++m) v[m] = a[VOIGT_PAIRS[m][0]][VOIGT_PAIRS[m][1]];
  return v;
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

Mat3 transpose(const Mat3& a) {
  Mat3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  return t;
}

double determinant(const Mat3& a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

Mat3 right_cauchy_green(const Voigt6& strain) {
  Mat3 c = to_matrix(strain);
  for (auto& row : c)
    for (double& x : row) x *= 2.0;
  for (int i = 0; i < 3; ++i) c[i][i] += 1.0;
  return c;
}

Voigt6 lagrange_strain(const Mat3& deformation_gradient) {
  const Mat3 c = multiply(transpose(deformation_gradient), deformation_gradient);
  Voigt6 e = to_voigt(c);
  for (int m = 0; m < 6; ++m) e[m] = 0.5 * (e[m] - (m < 3 ? 1.0 : 0.0));
  return e;
}

Mat3 right_stretch(const Mat3& c) {
  // Cyclic Jacobi rotations: a = V diag(λ) Vᵀ; no rotation is applied to an
  // entry that is already zero, so a diagonal C gives U = diag(√C_ii) exactly.
  Mat3 a = c;
  Mat3 v = identity3();
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = std::abs(a[0][1]) + std::abs(a[0][2]) + std::abs(a[1][2]);
    if (off == 0.0) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        // An entry below the rounding of both diagonal entries it couples
        // would rotate them by less than an ulp: clear it without the
        // rotation (its two square roots and divisions).
        const double g = 100.0 * std::abs(a[p][q]);
        if (std::abs(a[p][p]) + g == std::abs(a[p][p]) && std::abs(a[q][q]) + g == std::abs(a[q][q])) {
          a[p][q] = a[q][p] = 0.0;
          continue;
        }
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double cs = 1.0 / std::sqrt(t * t + 1.0);
        const double sn = t * cs;
        for (int k = 0; k < 3; ++k) {  // a ← a·G
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = cs * akp - sn * akq;
          a[k][q] = sn * akp + cs * akq;
        }
        for (int k = 0; k < 3; ++k) {  // a ← Gᵀ·a
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = cs * apk - sn * aqk;
          a[q][k] = sn * apk + cs * aqk;
        }
        a[p][q] = a[q][p] = 0.0;
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = cs * vkp - sn * vkq;
          v[k][q] = sn * vkp + cs * vkq;
        }
      }
    }
  }
  Mat3 u{};
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) u[i][j] += v[i][k] * std::sqrt(std::max(a[k][k], 0.0)) * v[j][k];
      u[j][i] = u[i][j];
    }
  return u;
}

Voigt6 cauchy_stress(const Mat3& deformation_gradient, const Voigt6& pk2, double jacobian) {
  const Mat3 fs = multiply(deformation_gradient, to_matrix(pk2));
  Voigt6 sigma = to_voigt(multiply(fs, transpose(deformation_gradient)));
  for (double& s : sigma) s /= jacobian;
  return sigma;
}

double nominal_stress_11(const Mat3& deformation_gradient, const Voigt6& pk2) {
  const Mat3 s = to_matrix(pk2);
  return deformation_gradient[0][0] * s[0][0] + deformation_gradient[0][1] * s[1][0] +
         deformation_gradient[0][2] * s[2][0];
}

bool is_admissible_strain(const Voigt6& strain) {
  const Mat3 c = right_cauchy_green(strain);
  // Sylvester: all leading principal minors positive.
  const double m1 = c[0][0];
  const double m2 = c[0][0] * c[1][1] - c[0][1] * c[1][0];
  const double m3 = determinant(c);
  return m1 > 0.0 && m2 > 0.0 && m3 > 0.0 && std::isfinite(m3);
}

}  // namespace viscohyper::driver
