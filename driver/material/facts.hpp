// What the eleven constants mean at small strain: the one place every
// command takes the moduli and the relaxation spectrum from.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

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
  double poisson = 0.0;  // ν0 = (3K − 2μ0)/(2(3K + μ0)), initial
  double young = 0.0;    // E0 = 9Kμ0/(3K + μ0), initial
};

MaterialFacts material_facts(const Constants& c);

// Its two most used facts on their own: μ0, and 1 + Σg over the active branches.
double initial_shear_modulus(const Constants& c);
double instantaneous_factor(const Constants& c);

// Rubber-like solids have initial shear moduli of about 0.05–50 MPa (a soft
// gel to a hard filled rubber); outside, the stress unit the constants are
// taken in is more likely wrong than the material.
inline constexpr double RUBBER_MU0_MIN_MPA = 0.05;
inline constexpr double RUBBER_MU0_MAX_MPA = 50.0;

// "μ0 = 415 MPa is far above the initial shear moduli of rubber-like solids
// (0.05 to 50 MPa): is the stress unit right?", with the value also in MPa
// for another unit; nothing when μ0 in MPa lies within the window, or is not
// a positive finite number (the policy's to report). The one hint of run,
// info, fit and doctor.
std::optional<std::string> mu0_unit_hint(double mu0, std::string_view stress_unit, double megapascals_per_unit);

// How relative moduli of a Prony series are quoted. This material's g_n are
// relative to the long-term modulus, G(t) = G∞ (1 + Σ g_n e^(−t/τ_n)); other
// tools quote ḡ_n relative to the instantaneous modulus,
// G(t) = G0 (1 − Σ ḡ_n (1 − e^(−t/τ_n))), with G∞ = G0 (1 − Σḡ).
enum class PronyConvention { long_term, instantaneous };

// g_n = ḡ_n / (1 − Σḡ); Σḡ must be below 1 (checked by the readers).
std::array<double, 3> long_term_moduli(const std::array<double, 3>& instantaneous);
// ḡ_n = g_n / (1 + Σg), the same series relative to the instantaneous modulus.
std::array<double, 3> instantaneous_moduli(const std::array<double, 3>& long_term);

// G(t)/G∞ = 1 + Σ g_n exp(−t/τ_n) over the active branches, t ≥ 0.
double relaxation_modulus_ratio(const Constants& c, double t);

}  // namespace viscohyper::driver
