// Prony branches on the isochoric stress, advanced in reduced time xi
// (d xi = dt / a_T, viscous/shift.hpp; xi = t without a shift). In
// continuous time
//   h_n(xi) = ∫ g_n exp(-(xi-s)/tau_n) dS_iso/ds ds,  S = S_el + h_1 + ... + h_N,
// and per increment, exact for S_iso linear in xi over the increment,
//   h_n,new = exp(-x_n) h_n,old + b_n (S_iso - S_iso,old),
//   b_n = g_n (1 - exp(-x_n)) / x_n,  x_n = dxi / tau_n.
#pragma once

#include "viscohyper/records.hpp"

#include <array>
#include <cmath>

namespace viscohyper {

// Per-branch factors of one increment, the same for all six components.
template <int CAPACITY>
struct BranchFactorsOf {
  int branch_count;
  std::array<double, CAPACITY> decay;      // exp(-x_n)
  std::array<double, CAPACITY> increment;  // b_n
};

// (1 - exp(-x))/x formed as -expm1(-x)/x, accurate for every x and equal to
// its limit 1 at x = 0, where the literal form loses all digits or is 0/0.
double relaxation_ratio(double x);

// Factors of the branches over a reduced-time increment dxi. dxi = 0 (or
// tau_n = inf) is an instantaneous elastic step: decay 1, b_n = g_n. tau_n = 0
// switches the branch off whatever dxi: decay 0, b_n = 0, so it carries no
// overstress.
template <int CAPACITY>
BranchFactorsOf<CAPACITY> branch_factors(const PronySeriesOf<CAPACITY>& branches, double dxi) {
  BranchFactorsOf<CAPACITY> f;
  f.branch_count = branches_in_use<CAPACITY>(branches.branch_count);
  for (int n = 0; n < branches_in_use<CAPACITY>(branches.branch_count); ++n) {
    if (branches.tau[n] == 0.0) [[unlikely]] {
      // Checked before dividing: dxi/0 would be inf (or 0/0 at dxi = 0) and
      // raise the divide-by-zero exception a trapping host turns fatal.
      f.decay[n] = 0.0;
      f.increment[n] = 0.0;
      continue;
    }
    const double x = dxi / branches.tau[n];
    f.decay[n] = std::exp(-x);
    f.increment[n] = branches.g[n] * relaxation_ratio(x);
  }
  return f;
}

// The state from the slots a host keeps it in, S_iso_old in slots 1-6, then
// six per branch (the order of the record), and back.
template <int CAPACITY>
ViscousStateOf<CAPACITY> state_from_slots(const double* slots, int branch_count) {
  ViscousStateOf<CAPACITY> state;
  for (int m = 0; m < 6; ++m) state.s_iso_old[m] = slots[m];
  for (int n = 0; n < branches_in_use<CAPACITY>(branch_count); ++n)
    for (int m = 0; m < 6; ++m) state.h[n][m] = slots[SLOTS_PER_BRANCH * (n + 1) + m];
  return state;
}

template <int CAPACITY>
void state_to_slots(const ViscousStateOf<CAPACITY>& state, int branch_count, double* slots) {
  for (int m = 0; m < 6; ++m) slots[m] = state.s_iso_old[m];
  for (int n = 0; n < branches_in_use<CAPACITY>(branch_count); ++n)
    for (int m = 0; m < 6; ++m) slots[SLOTS_PER_BRANCH * (n + 1) + m] = state.h[n][m];
}

// New state: s_iso_old <- S_iso of this call, h_n advanced from the start-of-
// increment state (never from an earlier call of the same increment).
template <int CAPACITY>
ViscousStateOf<CAPACITY> prony_update(const Voigt6& s_iso, const ViscousStateOf<CAPACITY>& old_state,
                                      const BranchFactorsOf<CAPACITY>& factors) {
  Voigt6 delta_s_iso;
  for (int m = 0; m < 6; ++m) delta_s_iso[m] = s_iso[m] - old_state.s_iso_old[m];
  ViscousStateOf<CAPACITY> next;
  next.s_iso_old = s_iso;
  // A plain loop over the six components per branch, so it vectorizes.
  for (int n = 0; n < branches_in_use<CAPACITY>(factors.branch_count); ++n)
    for (int m = 0; m < 6; ++m)
      next.h[n][m] = delta_s_iso[m] * factors.increment[n] + factors.decay[n] * old_state.h[n][m];
  return next;
}

// S = ((S_el + h_1) + h_2) + ... + h_N.
template <int CAPACITY>
Voigt6 total_stress(const Voigt6& s_el, const ViscousStateOf<CAPACITY>& new_state, int branch_count) {
  Voigt6 s = s_el;
  for (int n = 0; n < branches_in_use<CAPACITY>(branch_count); ++n)
    for (int m = 0; m < 6; ++m) s[m] = s[m] + new_state.h[n][m];
  return s;
}

// f = 1 + b_1 + ... + b_N = d(S_iso + h_1 + ... + h_N)/dS_iso, with the same
// b_n as prony_update, so f T_iso is the exact derivative of the viscous
// stress.
template <int CAPACITY>
double viscous_factor(const BranchFactorsOf<CAPACITY>& factors) {
  double f = 1.0;
  for (int n = 0; n < branches_in_use<CAPACITY>(factors.branch_count); ++n) f = f + factors.increment[n];
  return f;
}

}  // namespace viscohyper
