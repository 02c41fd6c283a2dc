// Temperature shift of the relaxation times and the reduced time it makes.
// At temperature T every tau_n is a_T(T) tau_n; equivalently the branches
// advance in reduced time, d xi = dt / a_T(T(t)).
//   WLF:        log10 a_T = -c1 (T - T_ref) / (c2 + T - T_ref)
//   Arrhenius:  ln a_T    =  c1 (1/(T + c2) - 1/(T_ref + c2)),  c1 = E_a/R [K]
// Below the WLF singular temperature (T - T_ref <= -c2), and at or below
// absolute zero for Arrhenius (T + c2 <= 0), the material is glassy: a_T is
// infinite, 1/a_T = 0, and nothing relaxes.
#pragma once

#include "viscohyper/records.hpp"

namespace viscohyper {

// ln(1/a_T(T)): 0 without a shift and at T_ref, -inf where glassy. NaN
// propagates.
double log_inverse_shift(const ShiftLaw& law, double t);

// The constants make a law: finite, c1 >= 0 (a hotter material relaxes
// faster), and c2 > 0 for WLF, T_ref + c2 > 0 for Arrhenius.
bool shift_law_is_valid(const ShiftLaw& law);

// xi(t_end) - xi(t_start) = ∫ dt / a_T(T(t)) over an increment dtime with T
// linear in time from t_start to t_end. Exact without a shift and at a
// constant temperature (dtime / a_T). Otherwise ln(1/a_T) is taken linear in
// time on each half of the increment, whose integral is exact for an
// exponential and second order in dtime for any smooth law, and which stays
// sound when a_T changes by decades within the increment; a half that ends
// glassy is integrated by the trapezoidal rule.
double reduced_time_increment(const ShiftLaw& law, double t_start, double t_end, double dtime);

}  // namespace viscohyper
