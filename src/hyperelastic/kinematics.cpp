#include "hyperelastic/kinematics.hpp"

#include <cmath>

namespace viscohyper {

namespace {

// Lower triangle copied from the upper, so every symmetric Mat3 is exactly
// symmetric.
void mirror_upper(Mat3& a) {
  a(1, 0) = a(0, 1);
  a(2, 0) = a(0, 2);
  a(2, 1) = a(1, 2);
}

}  // namespace

Kinematics compute_kinematics(const double* emec, double& vj) {
  Kinematics k = stress_kinematics(emec, vj);
  complete_kinematics(k);
  return k;
}

Kinematics stress_kinematics(const double* emec, double& vj) {
  Kinematics k{};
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

  k.j_m23 = std::pow(j, -TWO_THIRDS);
  k.j_m43 = std::pow(j, -FOUR_THIRDS);
  k.i1_bar = k.j_m23 * i1;
  k.i2_bar = k.j_m43 * i2;
  return k;
}

void complete_kinematics(Kinematics& k) {
  const double i1 = k.i1;
  k.c_mat = to_mat3(k.c);
  k.c_inv_mat = to_mat3(k.c_inv);

  for (int i = 0; i < 3; ++i) {
    for (int jj = i; jj < 3; ++jj) {
      double sum = 0.0;
      for (int kk = 0; kk < 3; ++kk) sum += k.c_inv_mat(i, kk) * k.c_inv_mat(kk, jj);
      k.c_inv_sq_mat(i, jj) = sum;
    }
  }
  mirror_upper(k.c_inv_sq_mat);

  // tr C^-1 as C^-2 : C. It equals the diagonal sum only when J^2 = det C;
  // this form keeps I3 tr C^-1 = I2 in the role A2 needs.
  double tr_c_inv = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int jj = 0; jj < 3; ++jj) tr_c_inv += k.c_inv_sq_mat(i, jj) * k.c_mat(i, jj);
  k.tr_c_inv = tr_c_inv;

  const double tr_c_inv_third = tr_c_inv / 3.0;
  const double i1_third = i1 / 3.0;
  for (int i = 0; i < 3; ++i) {
    for (int jj = i; jj < 3; ++jj) {
      k.a2(i, jj) = k.c_inv_sq_mat(i, jj) - k.c_inv_mat(i, jj) * tr_c_inv_third;
      k.a1(i, jj) = kronecker(i, jj) - k.c_inv_mat(i, jj) * i1_third;
    }
  }
  mirror_upper(k.a1);
  mirror_upper(k.a2);
}

}  // namespace viscohyper
