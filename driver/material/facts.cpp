#include "material/facts.hpp"

#include <cmath>

namespace viscohyper::driver {

MaterialFacts material_facts(const Constants& c) {
  MaterialFacts facts;
  facts.mu0 = 2.0 * (c[W1_0] + c[W2_0]);
  facts.bulk = c[BULK];
  for (int n = 0; n < 3; ++n) {
    facts.active[n] = c[TAU1 + n] > 0.0;
    if (!facts.active[n]) continue;
    ++facts.active_count;
    facts.instantaneous_factor += c[G1 + n];
  }
  facts.g0 = facts.mu0 * facts.instantaneous_factor;
  return facts;
}

double relaxation_modulus_ratio(const Constants& c, double t) {
  double ratio = 1.0;
  for (int n = 0; n < 3; ++n)
    if (c[TAU1 + n] > 0.0) ratio += c[G1 + n] * std::exp(-t / c[TAU1 + n]);
  return ratio;
}

}  // namespace viscohyper::driver
