// The driver's law over the decoded record: hand values and closed forms,
// the same numbers as material/facts for classic constants, and G(t) and
// G*(ω) against umat_ run through the driver's host at small strain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "driver_support.hpp"
#include "fit/model.hpp"
#include "host/simulation.hpp"
#include "material/description.hpp"
#include "material/law.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// Sums and quotients of a few doubles.
constexpr double ROUNDING_RTOL = 1e-14;

MaterialRecord rubber(std::vector<Branch> branches, TemperatureShift shift = {}) {
  return {{0.4, -0.04, 0.003, 0.05}, 1000.0, std::move(branches), shift};
}
const std::vector<Branch> THREE{{0.3, 0.1}, {0.2, 1.0}, {0.1, 10.0}};

Constants classic_constants(const MaterialRecord& record) { return encode_constants(record, LayoutChoice::classic); }

TEST(MaterialLaw, SmallStrainModuliByHand) {
  // μ0 = 2(0.4 + 0.05) = 0.9; the branch with τ = 0 is off, so 1 + Σg = 1.6.
  const MaterialRecord m = rubber({{0.3, 0.1}, {0.5, 0.0}, {0.2, 1.0}, {0.1, 10.0}});
  const SmallStrainModuli s = small_strain_moduli(m);
  EXPECT_DOUBLE_EQ(s.mu0, 0.9);
  EXPECT_EQ(s.bulk, 1000.0);
  EXPECT_EQ(s.active, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(s.active_count, 3);
  EXPECT_DOUBLE_EQ(s.instantaneous_factor, 1.6);
  EXPECT_DOUBLE_EQ(s.g0, 1.44);
  EXPECT_DOUBLE_EQ(s.poisson, (3000.0 - 1.8) / (2.0 * 3000.9));
  EXPECT_DOUBLE_EQ(s.young, 8100.0 / 3000.9);
  EXPECT_DOUBLE_EQ(initial_shear_modulus(m), 0.9);
  EXPECT_DOUBLE_EQ(instantaneous_factor(m), 1.6);
}

TEST(MaterialLaw, TheSameFactsAsTheClassicConstants) {
  const MaterialRecord cases[] = {rubber(THREE), rubber({{0.3, 0.0}, {0.2, 1.0}, {0.0, 0.0}}),
                                  rubber({{1.5, 1e-3}, {0.0, 2.0}, {4.0, 1e3}})};
  for (const MaterialRecord& m : cases) {
    // The record written in the eleven-constant layout and read back.
    const Constants c = classic_constants(m);
    const MaterialRecord decoded = decode_constants(c);
    const SmallStrainModuli facts = small_strain_moduli(decoded);
    const SmallStrainModuli moduli = small_strain_moduli(m);
    EXPECT_EQ(moduli.mu0, facts.mu0);
    EXPECT_EQ(moduli.instantaneous_factor, facts.instantaneous_factor);
    EXPECT_EQ(moduli.g0, facts.g0);
    EXPECT_EQ(moduli.poisson, facts.poisson);
    EXPECT_EQ(moduli.young, facts.young);
    EXPECT_EQ(moduli.active_count, facts.active_count);
    for (const double t : {0.0, 1e-3, 0.1, 1.0, 30.0})
      EXPECT_EQ(relaxation_modulus_ratio(m, t), relaxation_modulus_ratio(decoded, t)) << t;
    const std::array<double, 3> g{m.branches[0].g, m.branches[1].g, m.branches[2].g};
    const auto instantaneous = instantaneous_from_long_term(g);
    // ḡ_n = g_n/(1 + Σg), the sum taken from 1 in slot order.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(instantaneous[n], g[n] / (1.0 + g[0] + g[1] + g[2]));
  }
}

struct RelaxationCase {
  const char* name;
  std::vector<Branch> branches;
  double t;
  double ratio;  // G(t)/G∞ by hand
};

TEST(MaterialLaw, RelaxationModulusByHand) {
  const RelaxationCase cases[] = {
      {"no branch", {}, 1.0, 1.0},
      {"at t = 0: 1 + Σg", THREE, 0.0, 1.6},
      {"one branch at t = τ", {{1.0, 2.0}}, 2.0, 1.0 + std::exp(-1.0)},
      {"two branches", {{0.5, 1.0}, {0.25, 4.0}}, 2.0, 1.0 + 0.5 * std::exp(-2.0) + 0.25 * std::exp(-0.5)},
      {"a branch off", {{0.5, 0.0}, {0.25, 4.0}}, 0.0, 1.25},
      {"a glassy branch never relaxes", {{0.5, INF}, {0.25, 4.0}}, 1e6, 1.5},
      {"long after", THREE, 1e4, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(relaxation_modulus_ratio(rubber(c.branches), c.t), c.ratio, ROUNDING_RTOL * c.ratio) << c.name;
}

struct CreepCase {
  const char* name;
  std::vector<Branch> branches;
  double t;
  double ratio;  // G∞ J(t) by hand
};

TEST(MaterialLaw, CreepComplianceByHand) {
  // One branch: G∞ J(t) = 1 − g/(1 + g) exp(−t/(τ(1 + g))), retarded by 1 + g.
  const double g = 0.5, tau = 2.0;
  const CreepCase cases[] = {
      {"no branch", {}, 3.0, 1.0},
      {"one branch at t = 0: 1/(1 + g)", {{g, tau}}, 0.0, 1.0 / (1.0 + g)},
      {"one branch at t = τ(1 + g)", {{g, tau}}, tau * (1.0 + g), 1.0 - g / (1.0 + g) * std::exp(-1.0)},
      {"three at t = 0: 1/(1 + Σg)", THREE, 0.0, 1.0 / 1.6},
      {"a branch off", {{0.5, 0.0}, {g, tau}}, 0.0, 1.0 / (1.0 + g)},
      {"a glassy branch stiffens it for good", {{0.5, INF}}, 1e6, 1.0 / 1.5},
      {"long after", THREE, 1e6, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(creep_compliance_ratio(rubber(c.branches), c.t), c.ratio, 1e-12) << c.name;
}

// Creep and relaxation of one solid are each other's inverse under
// convolution: ∫₀ᵗ G(t − s) J'(s) ds + G(t) J(0) = 1, with J' from the
// retardation spectrum, over twelve decades of widely spread branches.
TEST(MaterialLaw, CreepComplianceInvertsTheRelaxationModulus) {
  const MaterialRecord material = rubber({{3.0, 1e-4}, {1.0, 1e-2}, {0.5, 1.0}, {2.0, 1e2}, {0.3, 1e4}, {0.1, 1e6}});
  const RetardationSpectrum retardation = retardation_spectrum(material);
  ASSERT_EQ(retardation.times.size(), 6u);
  for (const double t : {1e-5, 1e-3, 0.3, 10.0, 1e3, 1e5, 1e7}) {
    // G(t − s) J'(s) = Σ_n Σ_k (g_n e^{−(t−s)/τ_n} + 1)(c_k/λ_k) e^{−s/λ_k}, integrated in closed form.
    double convolution = relaxation_modulus_ratio(material, t) * creep_compliance_ratio(material, 0.0);
    for (std::size_t k = 0; k < retardation.times.size(); ++k) {
      const double c = retardation.weights[k], lambda = retardation.times[k];
      convolution += c * -std::expm1(-t / lambda);
      for (const Branch& b : material.branches) {
        // ∫₀ᵗ e^{−(t−s)/τ} e^{−s/λ} ds = (e^{−t/λ} − e^{−t/τ})/(1/τ − 1/λ)
        convolution += b.g * c / lambda * (std::exp(-t / lambda) - std::exp(-t / b.tau)) / (1.0 / b.tau - 1.0 / lambda);
      }
    }
    EXPECT_NEAR(convolution, 1.0, 1e-9) << "t = " << t;
  }
}

struct DynamicCase {
  const char* name;
  std::vector<Branch> branches;
  double omega;
  std::complex<double> ratio;  // G*(ω)/G∞ by hand
};

TEST(MaterialLaw, ComplexModulusByHand) {
  // At ωτ = 1 a branch adds g(1 + i)/2; at ωτ = 2, g(4 + 2i)/5.
  const DynamicCase cases[] = {
      {"static", THREE, 0.0, 1.0},
      {"ωτ = 1", {{0.4, 0.5}}, 2.0, {1.2, 0.2}},
      {"ωτ = 2 and ωτ = 1", {{0.5, 2.0}, {0.2, 1.0}}, 1.0, {1.0 + 0.4 + 0.1, 0.2 + 0.1}},
      {"a branch off", {{0.5, 0.0}, {0.4, 0.5}}, 2.0, {1.2, 0.2}},
      {"glassy", {{0.5, INF}}, 1e-9, 1.5},
      {"glassy at rest", {{0.5, INF}}, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    const auto ratio = complex_shear_modulus_ratio(rubber(c.branches), c.omega);
    EXPECT_NEAR(ratio.real(), c.ratio.real(), ROUNDING_RTOL) << c.name;
    EXPECT_NEAR(ratio.imag(), c.ratio.imag(), ROUNDING_RTOL) << c.name;
  }
}

TEST(MaterialLaw, ComplexModuliLimits) {
  const MaterialRecord m = rubber(THREE);
  const SmallStrainModuli s = small_strain_moduli(m);
  // Far below every 1/τ the long-term moduli, far above the instantaneous ones.
  EXPECT_NEAR(complex_shear_modulus(m, 0.0).real(), s.mu0, ROUNDING_RTOL);
  EXPECT_NEAR(complex_tensile_modulus(m, 0.0).real(), s.young, ROUNDING_RTOL * s.young);
  EXPECT_EQ(complex_tensile_modulus(m, 0.0).imag(), 0.0);
  EXPECT_NEAR(complex_shear_modulus(m, 1e12).real(), s.g0, 1e-11);
  // Incompressible: E* = 3G*, to O(G/K).
  MaterialRecord stiff = m;
  stiff.bulk = 1e12;
  for (const double omega : {0.1, 1.0, 10.0}) {
    const auto e = complex_tensile_modulus(stiff, omega), g = complex_shear_modulus(stiff, omega);
    EXPECT_NEAR(std::abs(e - 3.0 * g) / std::abs(g), 0.0, 1e-11) << omega;
  }
}

TEST(MaterialLaw, TheSameComplexModuliAsTheFitsModel) {
  // The fit's dynamic modulus takes a frequency in Hz, the law ω = 2πf.
  const MaterialRecord cases[] = {rubber(THREE), rubber({{0.3, 0.0}, {0.2, 1e-3}, {2.0, 1e2}})};
  for (const MaterialRecord& m : cases)
    for (const double frequency : {0.0, 1e-3, 0.5, 1.0, 80.0, 1e5}) {
      const double omega = 2.0 * std::numbers::pi * frequency;
      const Constants c = classic_constants(m);
      EXPECT_EQ(complex_shear_modulus(m, omega), dynamic_modulus(c, DynamicModulus::shear, frequency)) << frequency;
      EXPECT_EQ(complex_tensile_modulus(m, omega), dynamic_modulus(c, DynamicModulus::tensile, frequency)) << frequency;
    }
}

struct ShiftCase {
  const char* name;
  TemperatureShift shift;
  double temperature;
  double log10_a;  // by hand; +∞ when glassy
};

TEST(MaterialLaw, ShiftFactorByHand) {
  const TemperatureShift wlf{ShiftKind::wlf, 0.0, 17.44, 51.6};
  const TemperatureShift celsius{ShiftKind::arrhenius, 20.0, 5000.0, 273.15};
  // c1 = 300 ln 10 K from 300 K to 150 K: ln a_T = ln 10.
  const TemperatureShift kelvin{ShiftKind::arrhenius, 300.0, 300.0 * std::numbers::ln10, 0.0};
  const ShiftCase cases[] = {
      {"no shift", {}, 80.0, 0.0},
      {"WLF at T_ref", wlf, 0.0, 0.0},
      {"WLF hotter: −17.44·10/61.6", wlf, 10.0, -174.4 / 61.6},
      {"WLF colder: 17.44·20/31.6", wlf, -20.0, 348.8 / 31.6},
      {"WLF just above the glassy limit", wlf, -51.5, 17.44 * 51.5 / 0.1},
      {"WLF at the glassy limit", wlf, -51.6, INF},
      {"WLF below it", wlf, -80.0, INF},
      {"Arrhenius at T_ref", celsius, 20.0, 0.0},
      {"Arrhenius in °C: 5000(1/333.15 − 1/293.15)/ln 10", celsius, 60.0,
       5000.0 * (-40.0 / (333.15 * 293.15)) / std::numbers::ln10},
      {"Arrhenius in K, one decade", kelvin, 150.0, 1.0},
      {"Arrhenius at absolute zero", celsius, -273.15, INF},
      {"Arrhenius below it", celsius, -300.0, INF},
  };
  for (const auto& c : cases) {
    const double log10_a = log10_shift_factor(c.shift, c.temperature);
    if (c.log10_a == INF) {
      EXPECT_EQ(log10_a, INF) << c.name;
    } else {
      EXPECT_NEAR(log10_a, c.log10_a, 1e-12 * std::max(1.0, std::abs(c.log10_a))) << c.name;
    }
    EXPECT_EQ(is_glassy(c.shift, c.temperature), c.log10_a == INF) << c.name;
  }
}

TEST(MaterialLaw, TheSpectrumAtATemperature) {
  const TemperatureShift wlf{ShiftKind::wlf, 0.0, 17.44, 51.6};
  const MaterialRecord m = rubber({{0.3, 0.1}, {0.5, 0.0}, {0.1, 10.0}}, wlf);
  // 10 degrees hotter every time shrinks by 10^(−174.4/61.6); the branch that is off stays off.
  const MaterialRecord hot = at_temperature(m, 10.0);
  const double a = std::pow(10.0, -174.4 / 61.6);
  EXPECT_EQ(hot.shift, TemperatureShift{});
  EXPECT_NEAR(hot.branches[0].tau, 0.1 * a, ROUNDING_RTOL * 0.1 * a);
  EXPECT_EQ(hot.branches[1].tau, 0.0);
  EXPECT_NEAR(hot.branches[2].tau, 10.0 * a, ROUNDING_RTOL * 10.0 * a);
  EXPECT_EQ(hot.branches[0].g, 0.3);
  // Time-temperature superposition: G(t) at T is G(t/a_T) at T_ref.
  for (const double t : {1e-4, 1e-2, 1.0})
    EXPECT_NEAR(relaxation_modulus_ratio(hot, t), relaxation_modulus_ratio(at_temperature(m, 0.0), t / a), 1e-13);
  // Glassy: the instantaneous modulus for ever, and G* at every frequency.
  const MaterialRecord glass = at_temperature(m, -60.0);
  EXPECT_EQ(glass.branches[0].tau, INF);
  EXPECT_DOUBLE_EQ(relaxation_modulus_ratio(glass, 1e9), 1.4);
  EXPECT_DOUBLE_EQ(complex_shear_modulus_ratio(glass, 1e-6).real(), 1.4);
  EXPECT_EQ(complex_shear_modulus_ratio(glass, 1e-6).imag(), 0.0);
  // Unshifted: the record itself.
  EXPECT_EQ(at_temperature(rubber(THREE), 123.0), rubber(THREE));
}

TEST(MaterialLaw, RelativeModuliConventions) {
  // ḡ = {0.2, 0.3}: Σḡ = 0.5, so g = ḡ/0.5; and back, g/(1 + Σg) with 1 + Σg = 2.
  const std::vector<double> instantaneous{0.2, 0.3};
  EXPECT_EQ(long_term_from_instantaneous(instantaneous), (std::vector<double>{0.4, 0.6}));
  EXPECT_EQ(instantaneous_from_long_term(std::vector<double>{0.4, 0.6}), (std::vector<double>{0.2, 0.3}));
  const std::vector<double> five{0.05, 0.1, 0.15, 0.02, 0.3};
  const auto back = instantaneous_from_long_term(long_term_from_instantaneous(five));
  for (std::size_t n = 0; n < five.size(); ++n) EXPECT_NEAR(back[n], five[n], ROUNDING_RTOL);
  EXPECT_TRUE(long_term_from_instantaneous({}).empty());
}

// --- against umat_ through the driver's host ----------------------------------

// Engineering shear of the runs: small enough that S12 = G γ to O(γ²).
constexpr double SMALL_SHEAR = 1e-4;
// What is left of the small-strain law at γ = 1e-4: O(γ²) = 1e-8 of S12,
// and the rounding of the branches' increment factors at x = Δt/τ = 1e-5.
constexpr double SMALL_STRAIN_RTOL = 1e-7;

Step shear_step(double gamma, double time, int increments, Spacing spacing = Spacing::linear) {
  return testing::stretch_step(Mode::simple_shear, gamma, time, increments, spacing);
}

TEST(MaterialLawInTheHost, HeldShearRelaxesAsGOfT) {
  const MaterialRecord m = rubber(THREE);
  // A ramp of t_r = 1e-6 in one increment: the branches then hold
  // g τ/t_r (1 − e^(−t_r/τ)) = g e^(−t_r/(2τ)) to (t_r/τ)²/24, so G(t) is
  // met at the time since the middle of the ramp.
  constexpr double RAMP = 1e-6;
  const Case load = testing::make_case(
      classic_constants(m), {shear_step(SMALL_SHEAR, RAMP, 1), shear_step(SMALL_SHEAR, 100.0, 60, Spacing::log)});
  const History h = simulate(testing::material_library(), load);
  ASSERT_EQ(h.samples.size(), 62u);
  const double mu0 = initial_shear_modulus(m);
  for (std::size_t k = 1; k < h.samples.size(); ++k) {
    const Sample& s = h.samples[k];
    const double measured = s.stress[3] / (SMALL_SHEAR * mu0);
    const double law = relaxation_modulus_ratio(m, s.time - RAMP / 2.0);
    EXPECT_NEAR(measured, law, SMALL_STRAIN_RTOL * law) << "t = " << s.time;
  }
  // It relaxed from about 1 + Σg to the long-term modulus.
  EXPECT_NEAR(h.samples[1].stress[3] / (SMALL_SHEAR * mu0), 1.6, 1e-5);
  EXPECT_NEAR(h.samples.back().stress[3] / (SMALL_SHEAR * mu0), 1.0, 1e-4);
}

TEST(MaterialLawInTheHost, SinusoidalShearMeetsGStarInSteadyState) {
  // τ ≤ 1 at ω = 1: after five periods the start transient is e^(−10π) of
  // the response; the sixth period is sampled.
  const MaterialRecord m = rubber({{0.5, 0.1}, {0.4, 0.3}, {0.3, 1.0}});
  constexpr double OMEGA = 1.0;
  constexpr int PER_PERIOD = 400;
  constexpr int PERIODS = 6;
  // The host's steps are chords of the sine: the response's amplitude and
  // phase are off by about (2π/400)²/12 = 2e-5.
  constexpr double CHORD_RTOL = 1e-4;
  const double dt = 2.0 * std::numbers::pi / OMEGA / PER_PERIOD;
  std::vector<Step> steps;
  for (int k = 1; k <= PER_PERIOD * PERIODS; ++k)
    steps.push_back(shear_step(SMALL_SHEAR * std::sin(OMEGA * k * dt), dt, 1));
  const History h = simulate(testing::material_library(), testing::make_case(classic_constants(m), steps));
  ASSERT_EQ(h.samples.size(), static_cast<std::size_t>(PER_PERIOD * PERIODS + 1));
  // S12 = μ0 γ0 (G′ sin ωt + G″ cos ωt)/G∞ in steady state: the discrete
  // Fourier coefficients of the last period.
  double in_phase = 0.0, quadrature = 0.0;
  for (std::size_t k = h.samples.size() - PER_PERIOD; k < h.samples.size(); ++k) {
    const Sample& s = h.samples[k];
    in_phase += s.stress[3] * std::sin(OMEGA * s.time);
    quadrature += s.stress[3] * std::cos(OMEGA * s.time);
  }
  const double scale = 2.0 / PER_PERIOD / (SMALL_SHEAR * initial_shear_modulus(m));
  const std::complex<double> measured(in_phase * scale, quadrature * scale);
  const std::complex<double> law = complex_shear_modulus_ratio(m, OMEGA);
  EXPECT_NEAR(measured.real(), law.real(), CHORD_RTOL * std::abs(law));
  EXPECT_NEAR(measured.imag(), law.imag(), CHORD_RTOL * std::abs(law));
  EXPECT_GT(law.imag(), 0.1);  // the loss is not a rounding of nothing
}

}  // namespace
}  // namespace viscohyper::driver
