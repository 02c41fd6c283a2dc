/*
 * Converts a time step into reduced time by integrating exp(l) over it, l being the log of the
 * inverse shift factor. reduced_time_increment samples l at the start, middle and end temperatures
 * and sums two half-step panels. The constants are taken as given here; shift_law_is_valid is the
 * separate test for them.
 */
#include "viscous/shift.hpp"

#include "viscous/prony.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace viscohyper {

namespace {

constexpr double GLASSY = -std::numeric_limits<double>::infinity();

// ∫ exp(l(s)) ds over a panel of length h with l linear from l_a to l_b:
//   h exp(l_a) (exp(l_b - l_a) - 1)/(l_b - l_a),
// the ratio formed as relaxation_ratio(-(l_b - l_a)), exact as the two meet.
double log_linear_panel(double l_a, double l_b, double h) {
  // With both ends at -inf, l_a - l_b would be NaN. The trapezoid needs no difference, and
  // exp(-inf) adds 0.
  if (l_a == GLASSY || l_b == GLASSY) return h / 2.0 * (std::exp(l_a) + std::exp(l_b));
  return h * std::exp(l_a) * relaxation_ratio(l_a - l_b);
}

}  // namespace

double log_inverse_shift(const ShiftLaw& law, double t) {
  switch (law.kind) {
    case SHIFT_WLF: {
      const double d = t - law.t_ref;
      const double denominator = law.c2 + d;
      if (denominator <= 0.0) return GLASSY;
      // With c1 = 10, c2 = 50 and d = 50 this is 5 ln 10, a rate 1e5 times the reference.
      return std::numbers::ln10 * (law.c1 * d / denominator);
    }
    case SHIFT_ARRHENIUS: {
      const double t_abs = t + law.c2;
      if (t_abs <= 0.0) return GLASSY;
      return -law.c1 * (1.0 / t_abs - 1.0 / (law.t_ref + law.c2));
    }
    default:
      return 0.0;
  }
}

bool shift_law_is_valid(const ShiftLaw& law) {
  const bool finite = std::isfinite(law.t_ref) && std::isfinite(law.c1) && std::isfinite(law.c2);
  switch (law.kind) {
    case SHIFT_NONE:
      return finite;
    case SHIFT_WLF:
      return finite && law.c1 >= 0.0 && law.c2 > 0.0;
    case SHIFT_ARRHENIUS:
      // A positive sum keeps the reference reciprocal in log_inverse_shift finite.
      return finite && law.c1 >= 0.0 && law.t_ref + law.c2 > 0.0;
    default:
      return false;
  }
}

double reduced_time_increment(const ShiftLaw& law, double t_start, double t_end, double dtime) {
  if (law.kind == SHIFT_NONE) return dtime;
  const double l_end = log_inverse_shift(law, t_end);
  if (t_start == t_end) return dtime * std::exp(l_end);
  const double l_start = log_inverse_shift(law, t_start);
  const double l_mid = log_inverse_shift(law, 0.5 * (t_start + t_end));
  const double half = 0.5 * dtime;
  return log_linear_panel(l_start, l_mid, half) + log_linear_panel(l_mid, l_end, half);
}

}  // namespace viscohyper
