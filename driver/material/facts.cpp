#include "material/facts.hpp"

#include <cmath>

#include "common/error.hpp"

namespace viscohyper::driver {

double initial_shear_modulus(const Constants& c) { return 2.0 * (c[W1_0] + c[W2_0]); }

double instantaneous_factor(const Constants& c) { return material_facts(c).instantaneous_factor; }

MaterialFacts material_facts(const Constants& c) {
  MaterialFacts facts;
  facts.mu0 = initial_shear_modulus(c);
  facts.bulk = c[BULK];
  for (int n = 0; n < 3; ++n) {
    facts.active[n] = c[TAU1 + n] > 0.0;
    if (!facts.active[n]) continue;
    ++facts.active_count;
    facts.instantaneous_factor += c[G1 + n];
  }
  facts.g0 = facts.mu0 * facts.instantaneous_factor;
  facts.poisson = (3.0 * facts.bulk - 2.0 * facts.mu0) / (2.0 * (3.0 * facts.bulk + facts.mu0));
  facts.young = 9.0 * facts.bulk * facts.mu0 / (3.0 * facts.bulk + facts.mu0);
  return facts;
}

std::array<double, 3> long_term_moduli(const std::array<double, 3>& instantaneous) {
  const double relaxed_fraction = 1.0 - (instantaneous[0] + instantaneous[1] + instantaneous[2]);
  return {instantaneous[0] / relaxed_fraction, instantaneous[1] / relaxed_fraction, instantaneous[2] / relaxed_fraction};
}

std::array<double, 3> instantaneous_moduli(const std::array<double, 3>& long_term) {
  const double factor = 1.0 + long_term[0] + long_term[1] + long_term[2];
  return {long_term[0] / factor, long_term[1] / factor, long_term[2] / factor};
}

std::optional<std::string> mu0_unit_hint(double mu0, std::string_view stress_unit, double megapascals_per_unit) {
  const double mpa = mu0 * megapascals_per_unit;
  if (!(mu0 > 0.0) || !std::isfinite(mpa) || (mpa >= RUBBER_MU0_MIN_MPA && mpa <= RUBBER_MU0_MAX_MPA))
    return std::nullopt;
  std::string text = "μ0 = " + format_significant(mu0, 4) + " " + std::string(stress_unit);
  if (stress_unit != "MPa") text += " (" + format_significant(mpa, 3) + " MPa)";
  return text + " is far " + (mpa > RUBBER_MU0_MAX_MPA ? "above" : "below") +
         " the initial shear moduli of rubber-like solids (" + format_number(RUBBER_MU0_MIN_MPA) + " to " +
         format_number(RUBBER_MU0_MAX_MPA) + " MPa): is the stress unit right?";
}

double relaxation_modulus_ratio(const Constants& c, double t) {
  double ratio = 1.0;
  for (int n = 0; n < 3; ++n)
    if (c[TAU1 + n] > 0.0) ratio += c[G1 + n] * std::exp(-t / c[TAU1 + n]);
  return ratio;
}

}  // namespace viscohyper::driver
