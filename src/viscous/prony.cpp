#include "viscous/prony.hpp"

#include <cmath>

namespace viscohyper {

double relaxation_ratio(double x) {
  if (x == 0.0) [[unlikely]]
    return 1.0;
  return -std::expm1(-x) / x;
}

BranchFactors branch_factors(const MaterialConstants& constants, double dtime) {
  const std::array<double, 3> g{constants.g1, constants.g2, constants.g3};
  const std::array<double, 3> tau{constants.tau1, constants.tau2, constants.tau3};
  BranchFactors f{};
  for (int n = 0; n < 3; ++n) {
    if (tau[n] == 0.0) [[unlikely]] {
      // Checked before dividing: dtime/0 would be inf (or 0/0 at dtime = 0)
      // and raise the divide-by-zero exception a trapping host turns fatal.
      f.decay[n] = 0.0;
      f.increment[n] = 0.0;
      continue;
    }
    const double x = dtime / tau[n];
    f.decay[n] = std::exp(-x);
    f.increment[n] = g[n] * relaxation_ratio(x);
  }
  return f;
}

ViscousState prony_update(const Voigt6& s_iso, const ViscousState& old_state, const BranchFactors& factors) {
  Voigt6 delta_s_iso;
  for (int m = 0; m < 6; ++m) delta_s_iso[m] = s_iso[m] - old_state.s_iso_old[m];
  // Plain loops over the six components, one per branch, so they vectorize.
  const auto advance = [&](const Voigt6& h_old, int n) {
    Voigt6 h_new;
    for (int m = 0; m < 6; ++m) h_new[m] = delta_s_iso[m] * factors.increment[n] + factors.decay[n] * h_old[m];
    return h_new;
  };
  ViscousState next;
  next.s_iso_old = s_iso;
  next.h1 = advance(old_state.h1, 0);
  next.h2 = advance(old_state.h2, 1);
  next.h3 = advance(old_state.h3, 2);
  return next;
}

Voigt6 total_stress(const Voigt6& s_el, const ViscousState& new_state) {
  Voigt6 s;
  for (int m = 0; m < 6; ++m) s[m] = ((s_el[m] + new_state.h1[m]) + new_state.h2[m]) + new_state.h3[m];
  return s;
}

double viscous_factor(const BranchFactors& factors) {
  return ((factors.increment[0] + 1.0) + factors.increment[1]) + factors.increment[2];
}

}  // namespace viscohyper
