#include "host/tensors.hpp"

#include <algorithm>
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
  const double c01 = c[0][1], c02 = c[0][2], c12 = c[1][2];
  const double off = c01 * c01 + c02 * c02 + c12 * c12;
  if (off == 0.0) {
    Mat3 u{};
    for (int i = 0; i < 3; ++i) u[i][i] = std::sqrt(std::max(c[i][i], 0.0));
    return u;
  }
  // Eigenvalues of C from its invariants: with C = m I + p B, det B = 2 cos 3φ,
  // the roots are m + 2p cos(φ + 2πk/3). Near a double root the split of
  // the two close roots is inexact (acos is steep at ±1), but U below reads
  // only their symmetric functions, which that split moves to second order.
  const double m = (c[0][0] + c[1][1] + c[2][2]) / 3.0;
  const double d0 = c[0][0] - m, d1 = c[1][1] - m, d2 = c[2][2] - m;
  const double p = std::sqrt((d0 * d0 + d1 * d1 + d2 * d2 + 2.0 * off) / 6.0);
  const double det_d = d0 * (d1 * d2 - c12 * c12) - c01 * (c01 * d2 - c12 * c02) + c02 * (c01 * c12 - d1 * c02);
  const double r = std::clamp(det_d / (2.0 * p * p * p), -1.0, 1.0);
  const double phi = std::acos(r) / 3.0;
  // cos(φ + 2π/3) = −cos φ / 2 − (√3/2) sin φ: one sincos for both roots.
  constexpr double HALF_SQRT_3 = 0.86602540378443864676;
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  const double lambda_1 = m + 2.0 * p * cos_phi;                          // largest
  const double lambda_3 = m - p * (cos_phi + 2.0 * HALF_SQRT_3 * sin_phi);  // smallest
  const double lambda_2 = 3.0 * m - lambda_1 - lambda_3;
  const double u1 = std::sqrt(std::max(lambda_1, 0.0));
  const double u2 = std::sqrt(std::max(lambda_2, 0.0));
  const double u3 = std::sqrt(std::max(lambda_3, 0.0));
  // Cayley–Hamilton for U (U³ − I_U U² + II_U U − III_U I = 0), applied to
  // U and U², eliminates U² and U³:
  //   U = [−C² + (I_U² − II_U) C + I_U III_U I] / (I_U II_U − III_U),
  // whose denominator (u1 + u2)(u2 + u3)(u3 + u1) stays away from zero.
  const double i_u = u1 + u2 + u3;
  const double ii_u = u1 * u2 + u2 * u3 + u3 * u1;
  const double iii_u = u1 * u2 * u3;
  const double a = i_u * i_u - ii_u;
  const double b = i_u * iii_u;
  const double scale = 1.0 / (i_u * ii_u - iii_u);
  Mat3 u{};
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      const double cc = c[i][0] * c[0][j] + c[i][1] * c[1][j] + c[i][2] * c[2][j];
      u[i][j] = (a * c[i][j] - cc + (i == j ? b : 0.0)) * scale;
      u[j][i] = u[i][j];
    }
  return u;
}

Voigt6 cauchy_stress(const Mat3& deformation_gradient, const Voigt6& pk2, double jacobian) {
  const Mat3& f = deformation_gradient;
  const Mat3 fs = multiply(f, to_matrix(pk2));
  // Only the upper triangle of the symmetric F S Fᵀ, summed as multiply() sums.
  Voigt6 sigma{};
  for (int m = 0; m < 6; ++m) {
    const auto [i, j] = VOIGT_PAIRS[m];
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += fs[i][k] * f[j][k];
    sigma[m] = sum / jacobian;
  }
  return sigma;
}

double nominal_stress_11(const Mat3& deformation_gradient, const Voigt6& pk2) {
  const Mat3 s = to_matrix(pk2);
  return deformation_gradient[0][0] * s[0][0] + deformation_gradient[0][1] * s[1][0] +
         deformation_gradient[0][2] * s[2][0];
}

bool is_admissible_strain(const Voigt6& strain) { return is_admissible_right_cauchy_green(right_cauchy_green(strain)); }

bool is_admissible_right_cauchy_green(const Mat3& c) {
  // Sylvester: all leading principal minors positive.
  const double m1 = c[0][0];
  const double m2 = c[0][0] * c[1][1] - c[0][1] * c[1][0];
  const double m3 = determinant(c);
  return m1 > 0.0 && m2 > 0.0 && m3 > 0.0 && std::isfinite(m3);
}

}  // namespace viscohyper::driver
