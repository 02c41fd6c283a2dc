#include "tangent/tangent.hpp"

#include <cstddef>
#include <utility>

namespace viscohyper {

TangentScalars tangent_scalars(const Kinematics& kin, const EnergyDerivatives& w) {
  TangentScalars s{};
  s.j_sq = kin.j * kin.j;
  s.p_tilde = kin.j * w.u_jj + w.p;
  s.phi1 = FOUR_THIRDS * kin.j_m23 * w.w1;
  s.phi2 = 4.0 * kin.j_m43 * w.w2;
  s.phi11 = 4.0 * kin.j_m43 * w.w11;
  // dI2_bar/dC = -J^(2/3) A2 squares to J^(+4/3), formed as J^2 J^(-2/3) from
  // the power the stress already took rather than by a third pow call (a
  // tenth of a full call, measured). It agrees with pow(J, 4/3) to an ulp or
  // two and only ever multiplies W22, which is 0 for this material.
  s.phi22 = 4.0 * (s.j_sq * kin.j_m23) * w.w22;
  s.phi12 = 4.0 * w.w12;
  s.vol_cc = kin.j * s.p_tilde;
  s.vol_p = kin.j * w.p;
  s.iso_p = (s.phi1 * kin.i1 + (TWO_THIRDS * s.phi2) * kin.i2) / 2.0;
  s.iso_cc = -(s.phi1 * (kin.i1 / 3.0) + (4.0 / 9.0 * s.phi2) * kin.i2);
  s.iso_ca1 = -s.phi1;
  s.iso_ca2 = (TWO_THIRDS * s.phi2) * s.j_sq;
  return s;
}

TangentOperands tangent_operands(const Voigt6& c_inv, const Voigt6& a1, const Voigt6& a2, const TangentScalars& s) {
  TangentOperands u;
  u.c_inv = c_inv;
  u.a1 = a1;
  u.a2 = a2;
  for (int m = 0; m < 6; ++m) {
    u.row_ci[m] = (s.iso_cc * c_inv[m] + s.iso_ca1 * a1[m]) + s.iso_ca2 * a2[m];
    u.row_a1[m] = (s.iso_ca1 * c_inv[m] + s.phi11 * a1[m]) - s.phi12 * a2[m];
    u.row_a2[m] = (s.iso_ca2 * c_inv[m] - s.phi12 * a1[m]) + s.phi22 * a2[m];
  }
  return u;
}

void packed_total_tangent(const TangentOperands& u, const TangentScalars& s, double f, double* stiff) {
  // Unrolled at compile time: with the indices of every slot constant the
  // Kronecker deltas fold and the products several slots share are formed
  // once.
  [&]<std::size_t... slot>(std::index_sequence<slot...>) {
    ((stiff[slot] = total_entry(volumetric_entry(u, s, PACKED_QUADRUPLES[slot][0], PACKED_QUADRUPLES[slot][1],
                                                 PACKED_QUADRUPLES[slot][2], PACKED_QUADRUPLES[slot][3]),
                                isochoric_entry(u, s, PACKED_QUADRUPLES[slot][0], PACKED_QUADRUPLES[slot][1],
                                                PACKED_QUADRUPLES[slot][2], PACKED_QUADRUPLES[slot][3]),
                                f)),
     ...);
  }(std::make_index_sequence<STIFFNESS_COUNT>{});
}

}  // namespace viscohyper
