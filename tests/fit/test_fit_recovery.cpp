// Calibration against data generated from known constants, at K/μ0 = 10,
// 10^3 and 10^5, for each kind of test: tension curves give the hyperelastic
// part back, relaxation, creep and dynamic data the spectrum (exactly
// without noise, within three standard errors with 1 % noise). Tension,
// relaxation and creep data come from the driver's host loop on umat_, the
// dynamic data from the small-strain modulus written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>

#include "driver_support.hpp"
#include "fit/calibration.hpp"

namespace viscohyper::driver {
namespace {

using testing::material_library;

// Noise-free data are met to the Newton tolerance of the simulations, which
// moves the constants by far less than this.
constexpr double NOISE_FREE_RTOL = 1e-6;
// With noise, each constant lies within this many standard errors of the
// truth (3σ: a 0.3 % chance per constant for normal errors; the seed is fixed).
constexpr double STANDARD_ERRORS_ALLOWED = 3.0;
constexpr double NOISE = 0.01;  // relative, 1 %
constexpr unsigned NOISE_SEED = 20240501;

const HyperelasticConstants TRUTH{0.25, -0.01, 0.0008, 0.04};
const double TRUTH_MU0 = 2.0 * (TRUTH[0] + TRUTH[3]);
const std::array<double, 3> TRUTH_G{0.3, 0.2, 0.1}, TRUTH_TAU{0.1, 1.0, 10.0};

Material truth_material(double bulk_ratio, bool viscous) {
  Material m = hyperelastic_material(TRUTH, bulk_ratio * TRUTH_MU0);
  for (int n = 0; n < 3 && viscous; ++n) {
    m.constants[G1 + n] = TRUTH_G[n];
    m.constants[TAU1 + n] = TRUTH_TAU[n];
  }
  return m;
}

std::vector<double> spaced(double from, double to, int n) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(from + (to - from) * k / (n - 1));
  return v;
}

std::vector<double> log_spaced(double from, double to, int n) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(from * std::pow(to / from, static_cast<double>(k) / (n - 1)));
  return v;
}

// Standard normal numbers from mt19937 (whose sequence the standard fixes)
// by Box–Muller, so the noise is the same with every standard library.
class Noise {
 public:
  explicit Noise(unsigned seed) : engine_(seed) {}
  double normal() {
    const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967296.0;
    const double u2 = static_cast<double>(engine_()) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  }
  // A measured value with 1 % relative error on its departure from `rest`.
  double apply(double value, double rest = 0.0) { return rest + (value - rest) * (1.0 + NOISE * normal()); }

 private:
  std::mt19937 engine_;
};

TestCurve curve_at(TestKind kind, const std::vector<double>& x) {
  TestCurve curve;
  curve.kind = kind;
  curve.source = std::string(test_kind_name(kind)) + ".csv";
  for (std::size_t i = 0; i < x.size(); ++i) curve.points.push_back({x[i], 0.0, 0.0, static_cast<int>(i) + 2});
  return curve;
}

// The curve's measured values from the material (the driver's own paths).
void measure(TestCurve& curve, const Material& material, Noise* noise) {
  const auto response = simulate_curve(material_library(), material, curve);
  const double rest = curve.kind == TestKind::creep ? 1.0 : 0.0;
  for (std::size_t i = 0; i < curve.points.size(); ++i)
    curve.points[i].measured = noise ? noise->apply(response.values[i], rest) : response.values[i];
}

// E* of a dynamic test in tension, written out from the small-strain
// relations: G*(ω) = μ∞ (1 + Σ g iωτ/(1 + iωτ)), E* = 9KG*/(3K + G*).
std::complex<double> tensile_modulus(const Material& m, double frequency) {
  const double omega = 2.0 * std::numbers::pi * frequency;
  std::complex<double> g = 1.0;
  for (int n = 0; n < 3; ++n) {
    const std::complex<double> x(0.0, omega * m.constants[TAU1 + n]);
    g += m.constants[G1 + n] * x / (1.0 + x);
  }
  const std::complex<double> shear = 2.0 * (m.constants[W1_0] + m.constants[W2_0]) * g;
  const double k = m.constants[BULK];
  return 9.0 * k * shear / (3.0 * k + shear);
}

struct Recovery {
  const char* name;
  TestKind kind;
  double bulk_ratio;  // K/μ0
  bool noisy;
};
void PrintTo(const Recovery& r, std::ostream* os) { *os << r.name; }

// The data of one kind; the constants that kind determines are fitted, the
// others given.
FitInput synthetic_input(const Recovery& r) {
  Noise noise(NOISE_SEED);
  Noise* maybe = r.noisy ? &noise : nullptr;
  const Material truth = truth_material(r.bulk_ratio, r.kind != TestKind::uniaxial);
  FitInput input;
  input.source = r.name;
  input.bulk = truth.constants[BULK];
  switch (r.kind) {
    case TestKind::uniaxial: {
      for (const auto& [kind, to, n] : {std::tuple{TestKind::uniaxial, 5.0, 15}, std::tuple{TestKind::equibiaxial, 2.8, 10},
                                        std::tuple{TestKind::planar, 4.0, 10}}) {
        TestCurve curve = curve_at(kind, spaced(1.1, to, n));
        measure(curve, truth, maybe);
        input.curves.push_back(curve);
      }
      return input;
    }
    case TestKind::relaxation: {
      std::vector<double> times{0.0};
      for (const double t : log_spaced(0.02, 200.0, 33)) times.push_back(t);
      TestCurve curve = curve_at(TestKind::relaxation, times);
      curve.relaxation = {TestKind::uniaxial, 1.5, 0.02};
      measure(curve, truth, maybe);
      input.curves.push_back(curve);
      break;
    }
    case TestKind::creep: {
      std::vector<double> times{0.0};
      for (const double t : log_spaced(0.02, 200.0, 33)) times.push_back(t);
      TestCurve curve = curve_at(TestKind::creep, times);
      curve.creep = {0.5 * TRUTH_MU0, 0.02};
      measure(curve, truth, maybe);
      input.curves.push_back(curve);
      break;
    }
    default: {
      TestCurve curve = curve_at(TestKind::dma, log_spaced(1e-3, 1e2, 26));
      curve.modulus = DynamicModulus::tensile;
      for (auto& p : curve.points) {
        const auto e = tensile_modulus(truth, p.x);
        p.measured = maybe ? maybe->apply(e.real()) : e.real();
        p.loss = maybe ? maybe->apply(e.imag()) : e.imag();
      }
      input.curves.push_back(curve);
      break;
    }
  }
  input.hyperelastic = TRUTH;
  return input;
}

class RecoversTheConstants : public ::testing::TestWithParam<Recovery> {};

TEST_P(RecoversTheConstants, OfTheDataItsTestDetermines) {
  const Recovery& r = GetParam();
  const FitResult result = fit_material(material_library(), synthetic_input(r), {});
  const Material truth = truth_material(r.bulk_ratio, true);
  std::vector<int> slots;
  if (r.kind == TestKind::uniaxial)
    slots = {W1_0, W1_1, W1_2, W2_0};
  else
    slots = {G1, G2, G3, TAU1, TAU2, TAU3};
  double worst_relative = 0.0, worst_in_errors = 0.0;
  for (const int k : slots) {
    const Estimate& e = result.staged.estimates[static_cast<std::size_t>(k)];
    const double expected = truth.constants[k];
    ASSERT_EQ(e.origin, Origin::fitted) << e.name;
    worst_relative = std::max(worst_relative, std::abs(e.value / expected - 1.0));
    worst_in_errors = std::max(worst_in_errors, std::abs(e.value - expected) / e.standard_error);
    if (!r.noisy) {
      EXPECT_NEAR(e.value, expected, NOISE_FREE_RTOL * std::abs(expected)) << e.name;
      continue;
    }
    ASSERT_TRUE(std::isfinite(e.standard_error) && e.standard_error > 0.0) << e.name;
    EXPECT_LE(std::abs(e.value - expected), STANDARD_ERRORS_ALLOWED * e.standard_error)
        << e.name << " = " << e.value << " ± " << e.standard_error << ", true " << expected;
  }
  std::printf("%s: largest relative error %.2g, largest error %.2f standard errors\n", r.name, worst_relative,
              worst_in_errors);
  for (const auto& c : result.staged.curves) {
    if (r.noisy) {
      // The residuals are the noise: about 1 % RMS.
      EXPECT_GT(c.rms_relative, 0.5 * NOISE) << c.source;
      EXPECT_LT(c.rms_relative, 2.0 * NOISE) << c.source;
    } else {
      EXPECT_LT(c.rms_relative, NOISE_FREE_RTOL) << c.source;
    }
  }
  for (const auto& v : result.stability) EXPECT_TRUE(v.stable) << test_kind_name(v.mode);
  EXPECT_FALSE(result.unstable_inside_data);
}

std::vector<Recovery> recoveries() {
  static const char* const NAMES[4][3][2] = {
      {{"tension_k10", "tension_k10_noisy"}, {"tension_k1e3", "tension_k1e3_noisy"}, {"tension_k1e5", "tension_k1e5_noisy"}},
      {{"relaxation_k10", "relaxation_k10_noisy"}, {"relaxation_k1e3", "relaxation_k1e3_noisy"},
       {"relaxation_k1e5", "relaxation_k1e5_noisy"}},
      {{"creep_k10", "creep_k10_noisy"}, {"creep_k1e3", "creep_k1e3_noisy"}, {"creep_k1e5", "creep_k1e5_noisy"}},
      {{"dma_k10", "dma_k10_noisy"}, {"dma_k1e3", "dma_k1e3_noisy"}, {"dma_k1e5", "dma_k1e5_noisy"}}};
  const TestKind kinds[4] = {TestKind::uniaxial, TestKind::relaxation, TestKind::creep, TestKind::dma};
  const double ratios[3] = {10.0, 1e3, 1e5};
  std::vector<Recovery> out;
  for (int k = 0; k < 4; ++k)
    for (int b = 0; b < 3; ++b)
      for (int noisy = 0; noisy < 2; ++noisy) out.push_back({NAMES[k][b][noisy], kinds[k], ratios[b], noisy == 1});
  return out;
}

INSTANTIATE_TEST_SUITE_P(AtEveryCompressibility, RecoversTheConstants, ::testing::ValuesIn(recoveries()),
                         [](const auto& info) { return std::string(info.param.name); });

// Tension that starts at a small strain and compression (λ < 1, negative
// nominal stress) are data like any other: the constants come back from them
// as from the tension curves above.
struct SpanCase {
  const char* name;
  std::vector<std::tuple<TestKind, double, double>> curves;  // mode, first and last stretch
  double bulk_ratio;
  bool poisson;  // K from the default Poisson's ratio and the fitted μ0, not given
};
void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class RecoversTheConstantsOverAnySpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(RecoversTheConstantsOverAnySpan, OfTensionAndCompression) {
  const SpanCase& c = GetParam();
  const double bulk = c.poisson ? bulk_from_poisson(DEFAULT_POISSON, TRUTH_MU0) : c.bulk_ratio * TRUTH_MU0;
  FitInput input;
  for (const auto& [kind, from, to] : c.curves) {
    TestCurve curve = curve_at(kind, spaced(from, to, 15));
    measure(curve, hyperelastic_material(TRUTH, bulk), nullptr);
    input.curves.push_back(curve);
  }
  if (!c.poisson) input.bulk = bulk;
  FitResult result;
  ASSERT_NO_THROW(result = fit_material(material_library(), input, {}));
  EXPECT_TRUE(result.staged.converged) << result.staged.status;
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(result.constants[k], TRUTH[k], 1e-5 * std::abs(TRUTH[k])) << CLASSIC_NAMES[k];
}

const std::vector<SpanCase> SPAN_CASES = {
    {"tension_from_1_02", {{TestKind::uniaxial, 1.02, 5.0}, {TestKind::equibiaxial, 1.02, 2.8}, {TestKind::planar, 1.02, 4.0}}, 1e3, false},
    {"tension_from_1_02_k1e5", {{TestKind::uniaxial, 1.02, 5.0}, {TestKind::equibiaxial, 1.02, 2.8}, {TestKind::planar, 1.02, 4.0}}, 1e5, false},
    {"tension_from_1_02_poisson", {{TestKind::uniaxial, 1.02, 5.0}, {TestKind::equibiaxial, 1.02, 2.8}, {TestKind::planar, 1.02, 4.0}}, 0.0, true},
    {"uniaxial_from_1_02_alone", {{TestKind::uniaxial, 1.02, 3.0}}, 1e3, false},
    {"uniaxial_compression", {{TestKind::uniaxial, 0.98, 0.5}}, 1e3, false},
    {"uniaxial_compression_poisson", {{TestKind::uniaxial, 0.98, 0.5}}, 0.0, true},
    {"compression_and_tension", {{TestKind::uniaxial, 0.98, 0.5}, {TestKind::uniaxial, 1.02, 4.0}}, 1e3, false},
    {"equibiaxial_compression", {{TestKind::equibiaxial, 0.98, 0.6}, {TestKind::uniaxial, 1.02, 4.0}}, 1e3, false},
};

INSTANTIATE_TEST_SUITE_P(FromSmallStrainAndInCompression, RecoversTheConstantsOverAnySpan, ::testing::ValuesIn(SPAN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitRecovery, BulkModulusFromPoissonsRatioFollowsTheFittedShearModulus) {
  constexpr double POISSON = 0.49;
  const double bulk = bulk_from_poisson(POISSON, TRUTH_MU0);
  FitInput input;
  for (const auto& [kind, to] : {std::pair{TestKind::uniaxial, 5.0}, std::pair{TestKind::planar, 4.0}}) {
    TestCurve curve = curve_at(kind, spaced(1.1, to, 12));
    measure(curve, hyperelastic_material(TRUTH, bulk), nullptr);
    input.curves.push_back(curve);
  }
  input.poisson = POISSON;
  const FitResult result = fit_material(material_library(), input, {});
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(result.constants[k], TRUTH[k], NOISE_FREE_RTOL * std::abs(TRUTH[k])) << k;
  EXPECT_NEAR(result.constants[BULK], bulk, NOISE_FREE_RTOL * bulk);
  EXPECT_EQ(result.bulk.source, BulkSource::poisson);
}

// Without tension curves the dynamic data give μ∞ as well (a neo-Hookean
// long-term response), in shear, where the bulk modulus plays no part.
TEST(FitRecovery, DynamicDataAloneGiveTheLongTermShearModulusToo) {
  TestCurve curve = curve_at(TestKind::dma, log_spaced(1e-3, 1e2, 26));
  curve.modulus = DynamicModulus::shear;
  const Material truth = truth_material(1e3, true);
  for (auto& p : curve.points) {
    const auto g = tensile_modulus(truth, p.x);  // E*, turned back into G* below
    const auto shear = 3.0 * truth.constants[BULK] * g / (9.0 * truth.constants[BULK] - g);
    p.measured = shear.real();
    p.loss = shear.imag();
  }
  FitInput input;
  input.curves.push_back(curve);
  const FitResult result = fit_material(material_library(), input, {});
  EXPECT_EQ(result.hyperelastic_source, HyperelasticSource::dynamic);
  EXPECT_NEAR(result.long_term_shear_modulus(), TRUTH_MU0, NOISE_FREE_RTOL * TRUTH_MU0);
  for (int n = 0; n < 3; ++n) {
    EXPECT_NEAR(result.constants[G1 + n], TRUTH_G[n], NOISE_FREE_RTOL * TRUTH_G[n]) << n;
    EXPECT_NEAR(result.constants[TAU1 + n], TRUTH_TAU[n], NOISE_FREE_RTOL * TRUTH_TAU[n]) << n;
  }
  EXPECT_EQ(result.constants[W1_1], 0.0);
  EXPECT_EQ(result.constants[W2_0], 0.0);
}

// All ten constants from tension and relaxation together: the joint
// refinement starts from the staged fit and, on consistent data, stays there.
TEST(FitRecovery, JointRefinementOfConsistentDataKeepsTheConstants) {
  const Material truth = truth_material(1e3, true);
  FitInput input = synthetic_input({"tension", TestKind::uniaxial, 1e3, false});
  FitInput relaxation = synthetic_input({"relaxation", TestKind::relaxation, 1e3, false});
  input.curves.push_back(relaxation.curves.front());
  input.hyperelastic.reset();
  FitSettings settings;
  settings.joint = true;
  const FitResult result = fit_material(material_library(), input, settings);
  ASSERT_TRUE(result.joint.has_value());
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(result.staged.constants[k], truth.constants[k], NOISE_FREE_RTOL * std::abs(truth.constants[k])) << k;
    EXPECT_NEAR(result.joint->constants[k], truth.constants[k], NOISE_FREE_RTOL * std::abs(truth.constants[k])) << k;
    EXPECT_EQ(result.joint->estimates[static_cast<std::size_t>(k)].origin, Origin::fitted) << k;
  }
  EXPECT_EQ(result.constants, result.joint->constants);
  EXPECT_EQ(result.joint->curves.size(), input.curves.size());
}

}  // namespace
}  // namespace viscohyper::driver
