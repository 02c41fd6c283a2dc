#include "material/law.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/error.hpp"

namespace viscohyper::driver {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();
// The retardation times' roots: Newton steps (bisection when one would leave
// the bracket), until a step moves ln λ by less than a few rounding errors.
constexpr int ROOT_STEPS = 200;
constexpr double ROOT_TOLERANCE = 4.0 * std::numeric_limits<double>::epsilon();

bool active(const Branch& branch) { return branch.tau > 0.0; }

std::vector<double> scaled(std::span<const double> moduli, double divisor) {
  std::vector<double> out;
  out.reserve(moduli.size());
  for (const double g : moduli) out.push_back(g / divisor);
  return out;
}

}  // namespace

double initial_shear_modulus(const MaterialRecord& material) {
  return 2.0 * (material.hyperelastic[W1_0_SLOT] + material.hyperelastic[W2_0_SLOT]);
}

double initial_shear_modulus(std::span<const double> constants) {
  return 2.0 * (constants[W1_0_SLOT] + constants[W2_0_SLOT]);
}

double instantaneous_factor(const MaterialRecord& material) {
  double factor = 1.0;
  for (const Branch& branch : material.branches)
    if (active(branch)) factor += branch.g;
  return factor;
}

SmallStrainModuli small_strain_moduli(const MaterialRecord& material) {
  SmallStrainModuli moduli;
  moduli.mu0 = initial_shear_modulus(material);
  moduli.bulk = material.bulk;
  for (const Branch& branch : material.branches) {
    moduli.active.push_back(active(branch));
    if (active(branch)) ++moduli.active_count;
  }
  moduli.instantaneous_factor = instantaneous_factor(material);
  moduli.g0 = moduli.mu0 * moduli.instantaneous_factor;
  moduli.poisson = (3.0 * moduli.bulk - 2.0 * moduli.mu0) / (2.0 * (3.0 * moduli.bulk + moduli.mu0));
  moduli.young = 9.0 * moduli.bulk * moduli.mu0 / (3.0 * moduli.bulk + moduli.mu0);
  return moduli;
}

double relaxation_modulus_ratio(const MaterialRecord& material, double t) {
  double ratio = 1.0;
  for (const Branch& branch : material.branches)
    if (active(branch)) ratio += branch.g * std::exp(-t / branch.tau);
  return ratio;
}

RetardationSpectrum retardation_spectrum(const MaterialRecord& material) {
  double glassy = 0.0;
  std::vector<std::pair<double, double>> terms;  // τ_n, g_n of the finite active branches
  for (const Branch& branch : material.branches) {
    if (!active(branch) || !(branch.g > 0.0)) continue;
    if (std::isinf(branch.tau))
      glassy += branch.g;
    else
      terms.emplace_back(branch.tau, branch.g);
  }
  std::sort(terms.begin(), terms.end());
  // Relative to the modulus at long times, G∞(1 + glassy).
  const double base = 1.0 + glassy;
  double total = 0.0;
  for (auto& term : terms) {
    term.second /= base;
    total += term.second;
  }
  RetardationSpectrum spectrum;
  spectrum.long_term = 1.0 / base;
  // q(λ) = 1 + Σ g_n τ_n/(τ_n − λ) rises from −∞ to +∞ between neighbouring
  // τ_n, and from −∞ to 1 above the longest, where its root is below
  // τ_N (1 + Σg).
  for (std::size_t k = 0; k < terms.size(); ++k) {
    double low = std::log(terms[k].first);
    double high = k + 1 < terms.size() ? std::log(terms[k + 1].first) : std::log(terms[k].first * (1.0 + total)) + 1.0;
    // Newton in u = ln λ on q, whose slope λ Σ g_n τ_n/(τ_n − λ)² is
    // positive, kept inside the bracket by bisection where it would leave it.
    double u = 0.5 * (low + high);
    for (int step = 0; step < ROOT_STEPS; ++step) {
      const double lambda = std::exp(u);
      double value = 1.0, slope = 0.0;
      for (const auto& [tau, g] : terms) {
        const double gap = tau - lambda;
        value += g * tau / gap;
        slope += g * tau * lambda / (gap * gap);
      }
      if (value == 0.0) break;
      (value < 0.0 ? low : high) = u;
      double next = u - value / slope;
      if (!(next > low && next < high)) next = 0.5 * (low + high);
      const bool settled = std::abs(next - u) <= ROOT_TOLERANCE * std::max(1.0, std::abs(u)) || next == low || next == high;
      u = next;
      if (settled) break;
    }
    const double lambda = std::exp(u);
    // Residue at s = −1/λ: 1/(s h'(s)) with h'(s) = Σ g_n τ_n/(1 + sτ_n)².
    const double s = -1.0 / lambda;
    double slope = 0.0;
    for (const auto& [tau, g] : terms) slope += g * tau / ((1.0 + s * tau) * (1.0 + s * tau));
    spectrum.times.push_back(lambda);
    spectrum.weights.push_back(spectrum.long_term * -1.0 / (s * slope));
  }
  return spectrum;
}

double creep_compliance_ratio(const MaterialRecord& material, double t) {
  const RetardationSpectrum spectrum = retardation_spectrum(material);
  double ratio = spectrum.long_term;
  for (std::size_t k = 0; k < spectrum.times.size(); ++k) ratio -= spectrum.weights[k] * std::exp(-t / spectrum.times[k]);
  return ratio;
}

std::complex<double> complex_shear_modulus_ratio(const MaterialRecord& material, double omega) {
  std::complex<double> ratio = 1.0;
  for (const Branch& branch : material.branches) {
    if (!active(branch)) continue;
    // iωτ/(1 + iωτ) → 1 as τ → ∞ (at ω = 0 the branch carries nothing).
    if (std::isinf(branch.tau)) {
      if (omega > 0.0) ratio += branch.g;
      continue;
    }
    const std::complex<double> i_omega_tau(0.0, omega * branch.tau);
    ratio += branch.g * i_omega_tau / (1.0 + i_omega_tau);
  }
  return ratio;
}

std::complex<double> complex_shear_modulus(const MaterialRecord& material, double omega) {
  return initial_shear_modulus(material) * complex_shear_modulus_ratio(material, omega);
}

std::complex<double> complex_tensile_modulus(const MaterialRecord& material, double omega) {
  const std::complex<double> shear = complex_shear_modulus(material, omega);
  return 9.0 * material.bulk * shear / (3.0 * material.bulk + shear);
}

double log10_shift_factor(const TemperatureShift& shift, double temperature) {
  switch (shift.kind) {
    case ShiftKind::none: return 0.0;
    case ShiftKind::wlf: {
      const double above = temperature - shift.reference;
      if (above <= -shift.c2) return INFINITE;
      return -shift.c1 * above / (shift.c2 + above);
    }
    case ShiftKind::arrhenius: {
      const double absolute = temperature + shift.c2;
      if (absolute <= 0.0) return INFINITE;
      return shift.c1 * (1.0 / absolute - 1.0 / (shift.reference + shift.c2)) / std::numbers::ln10;
    }
  }
  return 0.0;
}

bool is_glassy(const TemperatureShift& shift, double temperature) {
  return log10_shift_factor(shift, temperature) == INFINITE;
}

MaterialRecord at_temperature(const MaterialRecord& material, double temperature) {
  MaterialRecord shifted = material;
  shifted.shift = {};
  const double log10_a = log10_shift_factor(material.shift, temperature);
  if (log10_a == 0.0) return shifted;
  const double a = std::pow(10.0, log10_a);
  for (Branch& branch : shifted.branches)
    if (active(branch)) branch.tau *= a;
  return shifted;
}

std::vector<double> long_term_from_instantaneous(std::span<const double> instantaneous) {
  double sum = 0.0;
  for (const double g : instantaneous) sum += g;
  return scaled(instantaneous, 1.0 - sum);
}

std::vector<double> instantaneous_from_long_term(std::span<const double> long_term) {
  double factor = 1.0;  // summed from 1, as instantaneous_factor
  for (const double g : long_term) factor += g;
  return scaled(long_term, factor);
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

}  // namespace viscohyper::driver
