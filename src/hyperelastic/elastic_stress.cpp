/*
 * Turns invariants and J into energy derivatives, then into elastic stress. energy_derivatives
 * runs first: elastic_stress reads its w1, w2 and p, while the second derivatives serve the
 * tangent. p and u_jj divide by j, which compute_kinematics has already kept from being zero.
 */
#include "hyperelastic/elastic_stress.hpp"

namespace viscohyper {

EnergyDerivatives energy_derivatives(const Kinematics& kin, const ElasticConstants& constants) {
  const double t = kin.i1_bar - 3.0;
  const double j = kin.j;
  const double k = constants.bulk;
  EnergyDerivatives w{};
  w.w1 = (constants.w1_1 * t + constants.w1_0) + constants.w1_2 * (t * t);
  w.w11 = (2.0 * constants.w1_2) * t + constants.w1_1;
  w.w2 = constants.w2_0;
  w.w22 = 0.0;
  w.w12 = 0.0;
  w.p = (j * j - 1.0) * (k / (2.0 * j));
  w.u_jj = (1.0 + 1.0 / (j * j)) * (k / 2.0);
  return w;
}

ElasticStress elastic_stress(const Kinematics& kin, const EnergyDerivatives& w) {
  const double gamma1 = 2.0 * kin.j_m23 * (w.w1 + kin.i1_bar * w.w2);
  const double gamma2 = -(2.0 * kin.j_m43 * w.w2);
  const double gamma3 = -(TWO_THIRDS * (kin.i1_bar * w.w1 + 2.0 * kin.i2_bar * w.w2));
  const double j_p = kin.j * w.p;

  ElasticStress s{};
  for (int m = 0; m < 6; ++m) {
    s.s_vol[m] = j_p * kin.c_inv[m];
    const double identity = m < 3 ? gamma1 : 0.0;  // I has no shear entries
    s.s_iso[m] = (gamma2 * kin.c[m] + identity) + gamma3 * kin.c_inv[m];
    s.s_el[m] = s.s_iso[m] + s.s_vol[m];
  }
  return s;
}

}  // namespace viscohyper
