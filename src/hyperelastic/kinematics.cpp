#include "hyperelastic/kinematics.hpp"

#include <cmath>

namespace viscohyper {

Kinematics compute_kinematics(const double* emec, double& vj) {
  Kinematics k;
  Voigt6& c = k.c;
  c[0] = 1.0 + 2.0 * emec[0];
  c[1] = 1.0 + 2.0 * emec[1];
  c[2] = 1.0 + 2.0 * emec[2];
  c[3] = 2.0 * emec[3];
  c[4] = 2.0 * emec[4];
  c[5] = 2.0 * emec[5];

  if (vj <= DEGENERATE_J) {
    c = Voigt6{{1.0, 1.0, 1.0, 0.0, 0.0, 0.0}};
    vj = 1.0;
  }
  const double j = vj;
  k.j = j;

  Voigt6 c_sq;
  c_sq[0] = c[0] * c[0] + c[3] * c[3] + c[4] * c[4];
  c_sq[1] = c[3] * c[3] + c[1] * c[1] + c[5] * c[5];
  c_sq[2] = c[4] * c[4] + c[5] * c[5] + c[2] * c[2];
  c_sq[3] = c[0] * c[3] + c[3] * c[1] + c[4] * c[5];
  c_sq[4] = c[0] * c[4] + c[3] * c[5] + c[4] * c[2];
  c_sq[5] = c[3] * c[4] + c[1] * c[5] + c[5] * c[2];

  const double i1 = c[0] + c[1] + c[2];
  const double tr_c_sq = c_sq[0] + c_sq[1] + c_sq[2];
  const double i2 = (i1 * i1 - tr_c_sq) / 2.0;
  const double j_m2 = 1.0 / (j * j);
  k.i1 = i1;
  k.i2 = i2;

  for (int m = 0; m < 3; ++m) k.c_inv[m] = (c_sq[m] - c[m] * i1 + i2) * j_m2;
  for (int m = 3; m < 6; ++m) k.c_inv[m] = (c_sq[m] - c[m] * i1) * j_m2;

  // The powers after the arithmetic above, which then overlaps with the calls.
  k.j_m23 = std::pow(j, -TWO_THIRDS);
  k.j_m43 = std::pow(j, -FOUR_THIRDS);
  k.i1_bar = k.j_m23 * i1;
  k.i2_bar = k.j_m43 * i2;
  return k;
}

double strain_jacobian(const double* emec) {
  const double c11 = 1.0 + 2.0 * emec[0], c22 = 1.0 + 2.0 * emec[1], c33 = 1.0 + 2.0 * emec[2];
  const double c12 = 2.0 * emec[3], c13 = 2.0 * emec[4], c23 = 2.0 * emec[5];
  const double det_c =
      c11 * (c22 * c33 - c23 * c23) - c12 * (c12 * c33 - c23 * c13) + c13 * (c12 * c23 - c22 * c13);
  return det_c <= 0.0 ? 0.0 : std::sqrt(det_c);
}

TangentKinematics tangent_kinematics(const Kinematics& k) {
  // C and C^-1 read as symmetric matrices from their Voigt6 forms.
  const auto c = [&](int i, int j) { return k.c[VOIGT_INDEX[i][j]]; };
  const auto ci = [&](int i, int j) { return k.c_inv[VOIGT_INDEX[i][j]]; };
  TangentKinematics t;
  for (int m = 0; m < 6; ++m) {
    const auto [i, j] = VOIGT_PAIRS[m];
    double sum = 0.0;
    for (int kk = 0; kk < 3; ++kk) sum += ci(i, kk) * ci(kk, j);
    t.c_inv_sq[m] = sum;
  }
  const auto ci_sq = [&](int i, int j) { return t.c_inv_sq[VOIGT_INDEX[i][j]]; };

  // tr C^-1 as C^-2 : C. It equals the diagonal sum only when J^2 = det C;
  // this form keeps I3 tr C^-1 = I2 in the role A2 needs.
  double tr_c_inv = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) tr_c_inv += ci_sq(i, j) * c(i, j);
  t.tr_c_inv = tr_c_inv;

  const double tr_c_inv_third = tr_c_inv / 3.0;
  const double i1_third = k.i1 / 3.0;
  for (int m = 0; m < 6; ++m) {
    t.a2[m] = t.c_inv_sq[m] - k.c_inv[m] * tr_c_inv_third;
    t.a1[m] = (m < 3 ? 1.0 : 0.0) - k.c_inv[m] * i1_third;
  }
  return t;
}

}  // namespace viscohyper
