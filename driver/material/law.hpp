// What the driver evaluates of the material outside umat_, over the decoded
// record (material/description): the small-strain moduli, the relaxation
// modulus, the complex moduli, the temperature shift and the conversions
// between the ways relative moduli are quoted. Branch n acts only with
// τ_n > 0: τ_n = 0 switches it off whatever g_n.
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "material/description.hpp"

namespace viscohyper::driver {

struct SmallStrainModuli {
  double mu0 = 0.0;   // μ0 = 2(w1_0 + w2_0): initial (and long-term, small-strain) shear modulus G∞
  double bulk = 0.0;  // K
  std::vector<bool> active;  // per branch: τ_n > 0
  int active_count = 0;
  // 1 + Σ g_n over the active branches: instantaneous over long-term modulus.
  double instantaneous_factor = 1.0;
  double g0 = 0.0;       // μ0 times that factor: the instantaneous shear modulus
  double poisson = 0.0;  // ν0 = (3K − 2μ0)/(2(3K + μ0)), initial
  double young = 0.0;    // E0 = 9Kμ0/(3K + μ0), initial
};

SmallStrainModuli small_strain_moduli(const MaterialRecord& material);
double initial_shear_modulus(const MaterialRecord& material);
// μ0 from flat constants of either layout (w1_0 and w2_0 lead both).
double initial_shear_modulus(std::span<const double> constants);
double instantaneous_factor(const MaterialRecord& material);

// G(t)/G∞ = 1 + Σ g_n exp(−t/τ_n) over the active branches, t ≥ 0, at the
// reference temperature (at_temperature for another).
double relaxation_modulus_ratio(const MaterialRecord& material, double t);

// The creep compliance after a step of shear stress, as G∞ J(t) =
// 1 − Σ c_k exp(−t/λ_k), from 1/(1 + Σg) at t = 0 up to 1 (a glassy branch,
// τ_n = ∞, stiffens it at all times). The retardation times λ_k are the
// roots of 1 + Σ g_n τ_n/(τ_n − λ) = 0, one between each two neighbouring
// τ_n and one above the longest; c_k are the residues of 1/(s G*(s)/G∞)
// there. Ascending λ_k.
struct RetardationSpectrum {
  double long_term = 1.0;        // G∞ J(∞)
  std::vector<double> weights;   // c_k
  std::vector<double> times;     // λ_k
};
RetardationSpectrum retardation_spectrum(const MaterialRecord& material);
double creep_compliance_ratio(const MaterialRecord& material, double t);
// G*(ω)/G∞ = 1 + Σ g_n iωτ_n/(1 + iωτ_n), ω the angular frequency in radians
// per unit of the relaxation times; a glassy branch (τ_n = ∞) adds g_n at
// any ω > 0.
std::complex<double> complex_shear_modulus_ratio(const MaterialRecord& material, double omega);
// G*(ω) = μ0 G*(ω)/G∞, and in tension E* = 9K G*/(3K + G*), which is 3G* for
// an incompressible material.
std::complex<double> complex_shear_modulus(const MaterialRecord& material, double omega);
std::complex<double> complex_tensile_modulus(const MaterialRecord& material, double omega);

// log10 a_T at temperature T; every relaxation time at T is a_T τ_n.
//   none:      0.
//   WLF:       −c1 (T − T_ref)/(c2 + T − T_ref); +∞ (glassy: nothing
//              relaxes) for T − T_ref ≤ −c2.
//   Arrhenius: ln a_T = c1 (1/(T + c2) − 1/(T_ref + c2)), c1 = E_a/R in
//              kelvin, c2 the offset of the unit to kelvin; +∞ at and below
//              absolute zero, T + c2 ≤ 0, the limit from above.
double log10_shift_factor(const TemperatureShift& shift, double temperature);
bool is_glassy(const TemperatureShift& shift, double temperature);

// The material at temperature T: each active τ_n times a_T (∞ when glassy),
// with no shift left; the functions above then give its G(t) and G*(ω) at T.
MaterialRecord at_temperature(const MaterialRecord& material, double temperature);

// How relative moduli of a Prony series are quoted. This material's g_n are
// relative to the long-term modulus, G(t) = G∞ (1 + Σ g_n e^(−t/τ_n)); other
// tools quote ḡ_n relative to the instantaneous modulus,
// G(t) = G0 (1 − Σ ḡ_n (1 − e^(−t/τ_n))), with G∞ = G0 (1 − Σḡ).
enum class PronyConvention { long_term, instantaneous };
// g_n = ḡ_n / (1 − Σḡ); Σḡ must be below 1 (checked by the readers).
std::vector<double> long_term_from_instantaneous(std::span<const double> instantaneous);
// ḡ_n = g_n / (1 + Σg), the same series relative to the instantaneous modulus.
std::vector<double> instantaneous_from_long_term(std::span<const double> long_term);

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

}  // namespace viscohyper::driver
