#include "tangent/tangent.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

namespace viscohyper {

TangentScalars tangent_scalars(const Kinematics& kin, const EnergyDerivatives& w) {
  TangentScalars s{};
  s.j = kin.j;
  s.j_sq = kin.j * kin.j;
  s.i1 = kin.i1;
  s.i2 = kin.i2;
  s.p = w.p;
  s.p_tilde = kin.j * w.u_jj + w.p;
  s.phi1 = FOUR_THIRDS * kin.j_m23 * w.w1;
  s.phi2 = 4.0 * kin.j_m43 * w.w2;
  s.phi11 = 4.0 * kin.j_m43 * w.w11;
  // The only power of J the stress does not already need; dI2_bar/dC = -J^(2/3) A2
  // squares to J^(+4/3).
  s.phi22 = 4.0 * (s.j_sq * kin.j_m23) * w.w22;
  s.phi12 = 4.0 * w.w12;
  s.vol_cc = kin.j * s.p_tilde;
  s.vol_p = 2.0 * kin.j * w.p;
  s.iso_p = s.phi1 * kin.i1 + (TWO_THIRDS * s.phi2) * kin.i2;
  s.iso_cc = -(s.phi1 * (kin.i1 / 3.0) + (4.0 / 9.0 * s.phi2) * kin.i2);
  s.iso_ca1 = -s.phi1;
  s.iso_ca2 = (TWO_THIRDS * s.phi2) * s.j_sq;
  return s;
}

TangentOperands tangent_operands(const Kinematics& kin) {
  TangentOperands u;
  for (int m = 0; m < 6; ++m) {
    const auto [i, j] = VOIGT_PAIRS[m];
    u.c_inv[m] = kin.c_inv_mat(i, j);
    u.a1[m] = kin.a1(i, j);
    u.a2[m] = kin.a2(i, j);
  }
  return u;
}

namespace {

template <typename Entry>
Tensor4 fill_tensor(Entry entry) {
  Tensor4 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) t(i, j, k, l) = entry(i, j, k, l);
  return t;
}

}  // namespace

Tensor4 volumetric_tangent(const Kinematics& kin, const EnergyDerivatives& w) {
  const TangentScalars s = tangent_scalars(kin, w);
  const TangentOperands u = tangent_operands(kin);
  return fill_tensor([&](int i, int j, int k, int l) { return volumetric_entry(u, s, i, j, k, l); });
}

Tensor4 isochoric_tangent(const Kinematics& kin, const EnergyDerivatives& w) {
  const TangentScalars s = tangent_scalars(kin, w);
  const TangentOperands u = tangent_operands(kin);
  return fill_tensor([&](int i, int j, int k, int l) { return isochoric_entry(u, s, i, j, k, l); });
}

Tensor4 assemble_tangent(const Tensor4& t_vol, const Tensor4& t_iso, double f) {
  Tensor4 t;
  for (int q = 0; q < 81; ++q) t.t[q] = total_entry(t_vol.t[q], t_iso.t[q], f);
  return t;
}

PackedStiffness packed_total_tangent(const Kinematics& kin, const EnergyDerivatives& w, double f) {
  return packed_total_tangent(tangent_operands(kin), tangent_scalars(kin, w), f);
}

PackedStiffness packed_total_tangent(const TangentOperands& u, const TangentScalars& s, double f) {
  PackedStiffness out;
  // Unrolled at compile time: with the indices of every slot constant the
  // Kronecker deltas fold and the products several slots share are formed
  // once.
  [&]<std::size_t... slot>(std::index_sequence<slot...>) {
    ((out.s[slot] = total_entry(volumetric_entry(u, s, PACKED_QUADRUPLES[slot][0], PACKED_QUADRUPLES[slot][1],
                                                 PACKED_QUADRUPLES[slot][2], PACKED_QUADRUPLES[slot][3]),
                                isochoric_entry(u, s, PACKED_QUADRUPLES[slot][0], PACKED_QUADRUPLES[slot][1],
                                                PACKED_QUADRUPLES[slot][2], PACKED_QUADRUPLES[slot][3]),
                                f)),
     ...);
  }(std::make_index_sequence<STIFFNESS_COUNT>{});
  return out;
}

}  // namespace viscohyper
