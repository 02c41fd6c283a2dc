// The tangent as 81-entry tensors, for the tests: the same entry formulas the
// library's 21-slot sweep evaluates (tangent/tangent.hpp), at every
// quadruple (i, j, k, l), and their packing into the host's 21 slots.
#pragma once

#include "hyperelastic/kinematics.hpp"
#include "tangent/tangent.hpp"

#include <array>

namespace vh_test {

struct Tensor4 {
  std::array<double, 81> t{};
  double& operator()(int i, int j, int k, int l) { return t[((i * 3 + j) * 3 + k) * 3 + l]; }
  double operator()(int i, int j, int k, int l) const { return t[((i * 3 + j) * 3 + k) * 3 + l]; }
};

using Packed = std::array<double, 21>;

inline viscohyper::TangentOperands operands_of(const viscohyper::Kinematics& kin,
                                               const viscohyper::TangentScalars& s) {
  const viscohyper::TangentKinematics t = viscohyper::tangent_kinematics(kin);
  return viscohyper::tangent_operands(kin.c_inv, t.a1, t.a2, s);
}

template <typename Entry>
Tensor4 fill_tensor(Entry entry) {
  Tensor4 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) t(i, j, k, l) = entry(i, j, k, l);
  return t;
}

// T_vol and T_iso, quadruples visited with i outermost and l innermost.
inline Tensor4 volumetric_tangent(const viscohyper::Kinematics& kin, const viscohyper::EnergyDerivatives& w) {
  const viscohyper::TangentScalars s = viscohyper::tangent_scalars(kin, w);
  const viscohyper::TangentOperands u = operands_of(kin, s);
  return fill_tensor([&](int i, int j, int k, int l) { return viscohyper::volumetric_entry(u, s, i, j, k, l); });
}

inline Tensor4 isochoric_tangent(const viscohyper::Kinematics& kin, const viscohyper::EnergyDerivatives& w) {
  const viscohyper::TangentScalars s = viscohyper::tangent_scalars(kin, w);
  const viscohyper::TangentOperands u = operands_of(kin, s);
  return fill_tensor([&](int i, int j, int k, int l) { return viscohyper::isochoric_entry(u, s, i, j, k, l); });
}

// T_tot = T_vol + f T_iso.
inline Tensor4 assemble_tangent(const Tensor4& t_vol, const Tensor4& t_iso, double f) {
  Tensor4 t;
  for (int q = 0; q < 81; ++q) t.t[q] = viscohyper::total_entry(t_vol.t[q], t_iso.t[q], f);
  return t;
}

// T_tot at the 21 packed quadruples, in the host's order.
inline Packed pack_stiffness(const Tensor4& t_tot) {
  Packed out{};
  for (int slot = 0; slot < 21; ++slot) {
    const auto [i, j, k, l] = viscohyper::PACKED_QUADRUPLES[slot];
    out[slot] = t_tot(i, j, k, l);
  }
  return out;
}

// The library's fused sweep, as the entry runs it.
inline Packed packed_total_tangent(const viscohyper::Kinematics& kin, const viscohyper::EnergyDerivatives& w,
                                   double f) {
  const viscohyper::TangentScalars s = viscohyper::tangent_scalars(kin, w);
  Packed out{};
  viscohyper::packed_total_tangent(operands_of(kin, s), s, f, out.data());
  return out;
}

}  // namespace vh_test
