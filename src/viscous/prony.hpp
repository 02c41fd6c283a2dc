// Three Prony branches on the isochoric stress. In continuous time
//   h_n(t) = ∫ g_n exp(-(t-s)/tau_n) dS_iso/ds ds,  S = S_el + h1 + h2 + h3,
// and per increment, exact for S_iso linear in time over the increment,
//   h_n,new = exp(-x_n) h_n,old + b_n (S_iso - S_iso,old),
//   b_n = g_n (1 - exp(-x_n)) / x_n,  x_n = dtime / tau_n.
#pragma once

#include "viscohyper/records.hpp"

#include <array>

namespace viscohyper {

// Per-branch factors of one increment, the same for all six components.
struct BranchFactors {
  std::array<double, 3> decay;      // exp(-x_n)
  std::array<double, 3> increment;  // b_n
};

// (1 - exp(-x))/x formed as -expm1(-x)/x, accurate for every x and equal to
// its limit 1 at x = 0, where the literal form loses all digits or is 0/0.
double relaxation_ratio(double x);

// Factors of the three branches. dtime = 0 (or tau_n = inf) is an
// instantaneous elastic step: decay 1, b_n = g_n. tau_n = 0 switches the
// branch off whatever dtime: decay 0, b_n = 0, so it carries no overstress.
BranchFactors branch_factors(const MaterialConstants& constants, double dtime);

// New state: s_iso_old <- S_iso of this call, h_n advanced from the start-of-
// increment state (never from an earlier call of the same increment).
ViscousState prony_update(const Voigt6& s_iso, const ViscousState& old_state, const BranchFactors& factors);

// S = ((S_el + h1) + h2) + h3.
Voigt6 total_stress(const Voigt6& s_el, const ViscousState& new_state);

// f = 1 + b1 + b2 + b3 = d(S_iso + h1 + h2 + h3)/dS_iso, with the same b_n as
// prony_update, so f T_iso is the exact derivative of the viscous stress.
double viscous_factor(const BranchFactors& factors);

}  // namespace viscohyper
