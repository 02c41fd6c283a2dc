// What the eleven constants mean at small strain: the one place every
// command takes the moduli and the relaxation spectrum from.
#pragma once

#include <array>

#include "material/constants.hpp"

namespace viscohyper::driver {

struct MaterialFacts {
  double mu0 = 0.0;   // μ0 = 2(w1_0 + w2_0): initial (and long-term, small-strain) shear modulus G∞
  double bulk = 0.0;  // K
  // Branch n acts only with τ_n > 0: τ_n = 0 switches it off whatever g_n.
  std::array<bool, 3> active{};
  int active_count = 0;
  // 1 + Σ g_n over the active branches: instantaneous over long-term modulus.
  double instantaneous_factor = 1.0;
  double g0 = 0.0;  // μ0 times that factor: the instantaneous shear modulus
};

MaterialFacts material_facts(const Constants& c);

// G(t)/G∞ = 1 + Σ g_n exp(−t/τ_n) over the active branches, t ≥ 0.
double relaxation_modulus_ratio(const Constants& c, double t);

}  // namespace viscohyper::driver
